#pragma once

#include "fetch/Failure.h"
#include "fetch/Redirect.h"
#include "fetch/Url.h"
#include "search/Charset.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A plain synchronous HTTP/1.1 GET, as the search fetch sends it: fixed
// headers in a fixed order, redirects followed by hand, the body decoded by
// its announced charset to UTF-8; over TLS for https:// addresses, and
// through an HTTP proxy when one is set. Usable on any thread, without Qt.
namespace vendrix::fetch {

struct THttpOptions {
    std::chrono::milliseconds ReadTimeout{30000}; // each wait for incoming data
    std::chrono::milliseconds ConnectTimeout{15000};
    int MaxRedirects = 14; // in a row; one more ends the fetch as a failure
    std::uint64_t BodyLimit = 64ull << 20;
    // PEM certificates trusted besides the system's; empty: the system's only.
    std::string CaFile;
    // "" (straight to the server), "system" (http_proxy, https_proxy and
    // no_proxy of the environment) or "http://[user:password@]host:port".
    std::string Proxy;
};

struct THttpResult {
    bool Ok = false;         // a 2xx answer whose body decoded
    int Status = 0;          // status of the last answer, 0 when none arrived
    std::string Body;        // UTF-8, only when Ok
    std::string ContentType; // of the last answer
    EFailure Kind = EFailure::None;
    std::string Error;     // technical, English, for the log
    std::string UserError; // Chinese, for the window: what happened and what to do
    int Redirects = 0;     // redirects followed
    bool Resumed = false;  // the last request's TLS handshake resumed an earlier session
};

// The URL helpers (ParseUrl, ResolveLocation ...) and IsRedirect come with
// fetch/Url.h and fetch/Redirect.h; the charset helpers live with the text
// helpers and are named here for the fetch's callers.
using search::CharsetOf;
using search::DecodeBody;

// One client per fetch. Cookies set by an answer go on the redirected requests
// of the same Get, to the host that set them, and nowhere else.
class THttpClient {
public:
    explicit THttpClient(THttpOptions options = {});
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    THttpResult Get(const std::string& url);
    void Disconnect();
    // Ends a Get running on another thread as soon as possible, as a failure;
    // safe to call from any thread while the client exists.
    void Abort();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

THttpResult HttpGet(const std::string& url, const THttpOptions& options = {});

} // namespace vendrix::fetch
