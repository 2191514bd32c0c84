#include "fetch/Search.h"

#include "fetch/Backend.h"
#include "fetch/Logging.h"

namespace vendrix::fetch {

namespace {

// Nothing listens at the router's address.
bool NobodyListens(const THttpResult& answer) {
    return answer.Status == 0 && answer.Error.starts_with("cannot connect to ") &&
           answer.Error.ends_with("Connection refused");
}

} // namespace

TSearch::TSearch(std::string url, std::string param, TCompletion completion, THttpOptions options)
    : FUrl(std::move(url)), FParam(std::move(param)), FOptions(options),
      FCompletion(std::move(completion)) {
    // Queued: this object lives on the creating thread, `finished` is emitted on the worker.
    connect(this, &QThread::finished, this, &TSearch::AfterThreadTerminate, Qt::QueuedConnection);
    start();
}

TSearch::~TSearch() {
    wait();
}

void TSearch::Execute() {
    qCDebug(lcFetch, "fetch running");
    ThreadUpload();
    qCDebug(lcFetch, "fetch ended");
}

void TSearch::ThreadUpload() {
    TFetchResult result;
    {
        std::lock_guard lock(FClientLock);
        IdHttp = std::make_unique<THttpClient>(FOptions);
        if (FAborted)
            IdHttp->Abort();
    }
    try {
        THttpResult answer = IdHttp->Get(FUrl + FParam);
        if (NobodyListens(answer) && HaveBackendStarter()) {
            // The built-in sandbox is not running (yet, or any more): start it and ask again.
            const TBackendStart started = StartBackend();
            if (started.Ok) {
                qCDebug(lcFetch, "backend started");
                answer = IdHttp->Get(FUrl + FParam);
            } else {
                answer.Error = started.Error;
            }
        }
        if (!answer.Ok)
            result.Error = std::move(answer.Error);
        else if (answer.Body.empty())
            result.Error = "empty answer"; // nothing to show would leave the loading page up
        else {
            result.Ok = true;
            result.Body = std::move(answer.Body);
        }
    } catch (const std::exception& e) {
        result.Error = e.what();
    }
    std::lock_guard lock(FClientLock);
    FResult = std::move(result);
    IdHttp->Disconnect();
    IdHttp.reset();
}

void TSearch::Abort() {
    std::lock_guard lock(FClientLock);
    FAborted = true;
    if (IdHttp)
        IdHttp->Abort();
}

void TSearch::AfterThreadTerminate() {
    wait(); // `finished` comes just before the thread is really gone
    TFetchResult result;
    {
        // The lock orders the hand-over in a way thread checkers can see too.
        std::lock_guard lock(FClientLock);
        result = std::move(FResult);
    }
    if (FCompletion)
        FCompletion(std::move(result));
    deleteLater();
}

} // namespace vendrix::fetch
