#include "fetch/Search.h"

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
    FResult = {};
    IdHttp = std::make_unique<THttpClient>(FOptions);
    try {
        THttpResult answer = IdHttp->Get(FUrl + FParam);
        if (!answer.Ok)
            FResult.Error = std::move(answer.Error);
        else if (answer.Body.empty())
            FResult.Error = "empty answer"; // nothing to show would leave the loading page up
        else {
            FResult.Ok = true;
            FResult.Body = std::move(answer.Body);
        }
    } catch (const std::exception& e) {
        FResult.Error = e.what();
    }
    IdHttp->Disconnect();
    IdHttp.reset();
}

void TSearch::AfterThreadTerminate() {
    wait(); // `finished` comes just before the thread is really gone
    if (FCompletion)
        FCompletion(FResult);
    deleteLater();
}

} // namespace vendrix::fetch
