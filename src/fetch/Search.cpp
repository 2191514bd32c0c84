#include "fetch/Search.h"

#include "fetch/Backend.h"
#include "fetch/Logging.h"

namespace vendrix::fetch {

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
        if (answer.Kind == EFailure::ConnectRefused && HaveBackendStarter()) {
            // The built-in sandbox is not running (yet, or any more): start it and ask again.
            const TBackendStart started = StartBackend();
            if (started.Ok) {
                qCDebug(lcFetch, "backend started");
                answer = IdHttp->Get(FUrl + FParam);
            } else {
                answer.Kind = EFailure::Other;
                answer.Error = started.Error;
                answer.UserError = started.UserError;
            }
        }
        if (!answer.Ok) {
            result.Kind = answer.Kind;
            result.Error = std::move(answer.Error);
            result.UserError = std::move(answer.UserError);
        } else if (answer.Body.empty()) {
            // Nothing to show would leave the loading page up.
            result.Kind = EFailure::Empty;
            result.Error = "empty answer";
            result.UserError = "服务器的应答是空的：请稍后重试。";
        } else {
            result.Ok = true;
            result.Body = std::move(answer.Body);
            result.ContentType = std::move(answer.ContentType);
        }
    } catch (const std::exception& e) {
        result.Kind = EFailure::Other;
        result.Error = e.what();
        result.UserError = "数据获取失败，请重试。";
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
