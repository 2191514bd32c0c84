#pragma once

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

// What a failed fetch ran into, for a caller that acts on it (a retry, a hint).
enum class EFailure {
    None,
    Resolve,        // the host name is unknown
    ConnectRefused, // nothing listens at the server's address
    Connect,        // no connection for another reason
    Timeout,        // connecting or a wait for data took too long
    Tls,            // the TLS handshake failed (not for the certificate)
    Certificate,    // the server's certificate is not trusted or not for its name
    Proxy,          // the proxy could not be reached or refused the request
    Status,         // an answer other than 2xx
    Redirect,       // too many redirects, or one that cannot or may not be followed
    BadAnswer,      // not an HTTP answer, or one cut short
    Decode,         // the body does not decode in its charset
    TooLarge,       // the body or the cookies grew past their limit
    Empty,          // a 2xx answer without a body
    Aborted,        // overtaken by a newer search
    Other,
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
};

struct TUrl {
    std::string Host;
    std::uint16_t Port = 80;
    std::string Target; // path and query, at least "/"
    bool Tls = false;   // https
};

// "http[s]://host[:port][/path][?query][#fragment]" (the fragment dropped);
// nullopt for anything else, user info included, and for a host that is not
// a plain name or address once percent-decoded (search::HostRefusal); `why`
// then gets the reason in English.
std::optional<TUrl> ParseUrl(std::string_view url, std::string* why = nullptr);

// The Host header value: the port only when it is not the scheme's own
// (80, or 443 with `tls`).
std::string HostHeader(std::string_view host, std::uint16_t port, bool tls = false);

// The address `url` names, with its scheme ("https://h:8443/p?q").
std::string UrlText(const TUrl& url);

// The answers the client follows: 3xx other than 304, and any answer with a
// Location other than 201.
bool IsRedirect(int status, bool hasLocation);

// `text` with every byte a request target may not hold (controls, space,
// non-ASCII, " < > \\ ^ ` { | } and a "%" that starts no escape) percent-encoded.
std::string EncodeTargetBytes(std::string_view text);

// The absolute URL `location` points at, seen from `base`, with the bytes a
// request target may not hold percent-encoded; nullopt when it is neither an
// http nor an https URL, or ParseUrl refuses it (`why` set as there).
std::optional<TUrl> ResolveLocation(const TUrl& base, std::string_view location,
                                    std::string* why = nullptr);

// The charset parameter of a Content-Type value, lower case and unquoted, or "".
std::string CharsetOf(std::string_view contentType);

// The body decoded to UTF-8 by the charset of `contentType`: UTF-8; GBK, GB2312
// and GB18030 as GB18030; any other charset iconv knows by its name; an unknown
// charset or none as ISO-8859-1. nullopt when the bytes are not valid in the
// named charset.
std::optional<std::string> DecodeBody(std::string_view bytes, std::string_view contentType);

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
