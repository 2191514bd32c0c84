#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A plain synchronous HTTP/1.1 GET, as the search fetch sends it: fixed
// headers in a fixed order, redirects followed by hand, the body decoded by
// its announced charset to UTF-8. Usable on any thread, without Qt.
namespace vendrix::fetch {

struct THttpOptions {
    std::chrono::milliseconds ReadTimeout{30000}; // each wait for incoming data
    std::chrono::milliseconds ConnectTimeout{15000};
    int MaxRedirects = 14; // in a row; one more ends the fetch as a failure
    std::uint64_t BodyLimit = 64ull << 20;
};

struct THttpResult {
    bool Ok = false;         // a 2xx answer whose body decoded
    int Status = 0;          // status of the last answer, 0 when none arrived
    std::string Body;        // UTF-8, only when Ok
    std::string ContentType; // of the last answer
    std::string Error;
    int Redirects = 0; // redirects followed
};

struct TUrl {
    std::string Host;
    std::uint16_t Port = 80;
    std::string Target; // path and query, at least "/"
};

// "http://host[:port][/path][?query][#fragment]" (the fragment dropped);
// nullopt for anything else, user info included.
std::optional<TUrl> ParseUrl(std::string_view url);

// The Host header value: the port only when it is not 80.
std::string HostHeader(std::string_view host, std::uint16_t port);

// The answers the client follows: 3xx other than 304, and any answer with a
// Location other than 201.
bool IsRedirect(int status, bool hasLocation);

// `text` with every byte a request target may not hold (controls, space,
// non-ASCII, " < > \\ ^ ` { | } and a "%" that starts no escape) percent-encoded.
std::string EncodeTargetBytes(std::string_view text);

// The absolute URL `location` points at, seen from `base`, with the bytes a
// request target may not hold percent-encoded; nullopt when it is not an http URL.
std::optional<TUrl> ResolveLocation(const TUrl& base, std::string_view location);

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
