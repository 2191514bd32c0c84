#pragma once

#include "fetch/Http.h"

#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vendrix::fetch {

// What one search fetch ends with. Each worker carries its own.
struct TFetchResult {
    bool Ok = false;         // a 2xx answer with a non-empty body that decoded
    std::string Body;        // UTF-8, only when Ok
    std::string ContentType; // the answer's, only when Ok
    EFailure Kind = EFailure::None;
    std::string Error;     // technical, English, for the log
    std::string UserError; // Chinese, for the window
};

// One search's GET on its own thread. Created running; its completion runs on
// the thread that created it (the UI thread), after which it deletes itself.
class TSearch : public QThread {
    Q_OBJECT

public:
    using TCompletion = std::function<void(TFetchResult&&)>;

    TSearch(std::string url, std::string param, TCompletion completion, THttpOptions options = {});
    ~TSearch() override;

    const std::string& Url() const { return FUrl; }
    const std::string& Param() const { return FParam; }

    // Closes the connection of a fetch that is no longer wanted; it then ends
    // as a failure. Any thread.
    void Abort();

protected:
    void run() override { Execute(); }

private:
    void Execute();
    void ThreadUpload();
    void AfterThreadTerminate();

    std::string FUrl;   // the router endpoint, ending in "/router/rest?"
    std::string FParam; // the encoded query
    THttpOptions FOptions;
    TCompletion FCompletion;
    TFetchResult FResult;
    std::mutex FClientLock; // guards IdHttp (Abort comes from another thread) and FResult
    bool FAborted = false;
    std::unique_ptr<THttpClient> IdHttp; // lives only while the fetch runs
};

} // namespace vendrix::fetch
