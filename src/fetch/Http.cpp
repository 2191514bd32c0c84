#include "fetch/Http.h"

#include "search/GbkText.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <charconv>
#include <map>
#include <vector>

namespace vendrix::fetch {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kContentType = "application/x-www-form-urlencoded";
constexpr std::string_view kAccept = "image/gif,image/x-xbitmap,image/jpeg,image/pjpeg,*/*";
constexpr std::string_view kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";
constexpr std::size_t kHeaderLimit = 64 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ToLower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), Lower);
    return out;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ToLower(s.substr(0, prefix.size())) == prefix;
}

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// What one request brought back; the body only when it was read.
struct TAnswer {
    std::string Error; // empty when an answer arrived
    int Status = 0;
    std::optional<std::string> Location;
    std::vector<std::string> SetCookies;
    std::string ContentType;
    std::string Body;
};

} // namespace

std::optional<TUrl> ParseUrl(std::string_view url) {
    constexpr std::string_view kScheme = "http://";
    if (!StartsWithNoCase(url, kScheme))
        return std::nullopt;
    std::string_view rest = url.substr(kScheme.size());
    if (const auto hash = rest.find('#'); hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    const auto authorityEnd = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view target =
        authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);

    TUrl out;
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            port = after.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty() || host.find('@') != std::string_view::npos)
        return std::nullopt;
    if (!port.empty()) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535)
            return std::nullopt;
        out.Port = static_cast<std::uint16_t>(value);
    }
    out.Host = std::string(host);
    out.Target =
        target.empty() || target.front() == '?' ? "/" + std::string(target) : std::string(target);
    return out;
}

std::string HostHeader(std::string_view host, std::uint16_t port) {
    std::string out = host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]"
                                                               : std::string(host);
    if (port != 80)
        out += ":" + std::to_string(port);
    return out;
}

bool IsRedirect(int status, bool hasLocation) {
    return (status >= 300 && status <= 399 && status != 304) || (hasLocation && status != 201);
}

std::optional<TUrl> ResolveLocation(const TUrl& base, std::string_view location) {
    location = Trim(location);
    if (location.empty())
        return std::nullopt;
    if (StartsWithNoCase(location, "http://"))
        return ParseUrl(location);
    if (location.starts_with("//"))
        return ParseUrl("http:" + std::string(location));
    // Any other scheme ("https:", "ftp:") is one this client cannot follow.
    const auto colon = location.find(':');
    const auto slash = location.find_first_of("/?#");
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash))
        return std::nullopt;
    if (const auto hash = location.find('#'); hash != std::string_view::npos)
        location = location.substr(0, hash);

    TUrl out = base;
    if (location.front() == '/') {
        out.Target = std::string(location);
    } else if (location.front() == '?') {
        out.Target = base.Target.substr(0, base.Target.find('?')) + std::string(location);
    } else {
        const std::string path = base.Target.substr(0, base.Target.find('?'));
        out.Target = path.substr(0, path.rfind('/') + 1) + std::string(location);
    }
    return out;
}

std::string CharsetOf(std::string_view contentType) {
    std::size_t pos = contentType.find(';');
    while (pos != std::string_view::npos) {
        const std::size_t next = contentType.find(';', pos + 1);
        const std::string_view param = Trim(contentType.substr(pos + 1, next - pos - 1));
        const auto eq = param.find('=');
        if (eq != std::string_view::npos && ToLower(Trim(param.substr(0, eq))) == "charset") {
            std::string_view value = Trim(param.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return ToLower(Trim(value));
        }
        pos = next;
    }
    return {};
}

std::optional<std::string> DecodeBody(std::string_view bytes, std::string_view contentType) {
    const std::string charset = CharsetOf(contentType);
    if (charset == "utf-8" || charset == "utf8") {
        if (!text::IsValidUtf8(bytes))
            return std::nullopt;
        return std::string(bytes);
    }
    if (charset == "gbk" || charset == "gb2312" || charset == "gb18030" || charset == "cp936" ||
        charset == "x-gbk") {
        try {
            return text::GbkToUtf8(bytes);
        } catch (const text::TDecodeError&) {
            return std::nullopt;
        }
    }
    return text::Latin1ToUtf8(bytes);
}

struct THttpClient::TImpl {
    THttpOptions Options;
    asio::io_context Io;
    std::optional<beast::tcp_stream> Stream;
    // Cookies by "host:port", name to value; they live for one Get only.
    std::map<std::string, std::map<std::string, std::string>> Cookies;

    explicit TImpl(THttpOptions options) : Options(options) {}

    // Runs the queued operation to its end (the stream's expiry included).
    void RunIo() {
        Io.restart();
        Io.run();
    }

    beast::error_code Connect(const TUrl& url) {
        tcp::resolver resolver(Io);
        beast::error_code ec;
        const auto endpoints = resolver.resolve(url.Host, std::to_string(url.Port), ec);
        if (ec)
            return ec;
        Stream.emplace(Io);
        Stream->expires_after(Options.ConnectTimeout);
        beast::error_code result = asio::error::would_block;
        Stream->async_connect(endpoints,
                              [&](beast::error_code e, const tcp::endpoint&) { result = e; });
        RunIo();
        return result;
    }

    beast::error_code Write(const http::request<http::empty_body>& request) {
        Stream->expires_after(Options.ReadTimeout);
        beast::error_code result = asio::error::would_block;
        http::async_write(*Stream, request, [&](beast::error_code e, std::size_t) { result = e; });
        RunIo();
        return result;
    }

    // One wait for incoming data, bounded by the read timeout.
    beast::error_code ReadSome(beast::flat_buffer& buffer) {
        Stream->expires_after(Options.ReadTimeout);
        beast::error_code result = asio::error::would_block;
        std::size_t got = 0;
        Stream->async_read_some(buffer.prepare(kReadChunk),
                                [&](beast::error_code e, std::size_t n) {
                                    result = e;
                                    got = n;
                                });
        RunIo();
        buffer.commit(got);
        return result;
    }

    std::string CookieHeader(const TUrl& url) const {
        const auto jar = Cookies.find(url.Host + ":" + std::to_string(url.Port));
        std::string out;
        if (jar == Cookies.end())
            return out;
        for (const auto& [name, value] : jar->second) {
            if (!out.empty())
                out += "; ";
            out += name + "=" + value;
        }
        return out;
    }

    void KeepCookies(const TUrl& url, const std::vector<std::string>& setCookies) {
        for (const std::string& line : setCookies) {
            const std::string_view pair = Trim(std::string_view(line).substr(0, line.find(';')));
            const auto eq = pair.find('=');
            if (eq == std::string_view::npos || Trim(pair.substr(0, eq)).empty())
                continue;
            Cookies[url.Host + ":" + std::to_string(url.Port)]
                   [std::string(Trim(pair.substr(0, eq)))] = std::string(Trim(pair.substr(eq + 1)));
        }
    }

    TAnswer Exchange(const TUrl& url) {
        TAnswer answer;
        if (const auto ec = Connect(url)) {
            answer.Error = "cannot connect to " + url.Host + ": " + ec.message();
            return answer;
        }

        // Fields go on the wire in the order they are set; nothing is added.
        http::request<http::empty_body> request{http::verb::get, url.Target, 11};
        request.set("Connection", "Keep-Alive");
        request.set("Content-Type", kContentType);
        request.set("Cache-control", "no-cache");
        request.set("Host", HostHeader(url.Host, url.Port));
        request.set("Accept", kAccept);
        request.set("Accept-Encoding", "identity");
        request.set("User-Agent", kUserAgent);
        if (const std::string cookie = CookieHeader(url); !cookie.empty())
            request.set("Cookie", cookie);
        if (const auto ec = Write(request)) {
            answer.Error = "cannot send the request: " + ec.message();
            return answer;
        }

        http::response_parser<http::string_body> parser;
        parser.eager(true);
        parser.header_limit(kHeaderLimit);
        parser.body_limit(Options.BodyLimit);
        beast::flat_buffer buffer;
        bool headerSeen = false;
        bool closed = false;
        for (;;) {
            while (buffer.size() > 0 && !parser.is_done()) {
                beast::error_code ec;
                const std::size_t used = parser.put(buffer.data(), ec);
                buffer.consume(used);
                if (ec == http::error::need_more)
                    break;
                if (ec) {
                    answer.Error = "bad answer: " + ec.message();
                    return answer;
                }
                if (used == 0)
                    break;
            }
            if (parser.is_header_done() && !headerSeen) {
                headerSeen = true;
                const auto& header = parser.get();
                answer.Status = static_cast<int>(header.result_int());
                if (const auto it = header.find(http::field::location); it != header.end())
                    answer.Location = std::string(it->value());
                const auto [first, last] = header.equal_range(http::field::set_cookie);
                for (auto it = first; it != last; ++it)
                    answer.SetCookies.emplace_back(it->value());
                answer.ContentType = std::string(header[http::field::content_type]);
                // Only a 2xx body is ever used.
                if (answer.Status < 200 || answer.Status > 299 ||
                    IsRedirect(answer.Status, answer.Location.has_value()))
                    return answer;
            }
            if (parser.is_done())
                break;
            if (closed) {
                // What came with the close has been parsed; the message ends here.
                if (!parser.is_header_done()) {
                    answer.Error = "connection closed before the headers";
                    return answer;
                }
                beast::error_code eofError;
                parser.put_eof(eofError);
                if (eofError) {
                    answer.Error = "connection closed inside the body";
                    return answer;
                }
                break;
            }

            const beast::error_code ec = ReadSome(buffer);
            if (ec == beast::error::timeout) {
                answer.Error = "read timed out";
                return answer;
            }
            if (ec == asio::error::eof || ec == asio::error::connection_reset)
                closed = true;
            else if (ec) {
                answer.Error = "read failed: " + ec.message();
                return answer;
            }
        }
        answer.Body = parser.release().body();
        return answer;
    }
};

THttpClient::THttpClient(THttpOptions options) : FImpl(std::make_unique<TImpl>(options)) {}

THttpClient::~THttpClient() {
    Disconnect();
}

void THttpClient::Disconnect() {
    if (!FImpl->Stream)
        return;
    beast::error_code ignored;
    FImpl->Stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
    FImpl->Stream->socket().close(ignored);
    FImpl->Stream.reset();
}

THttpResult THttpClient::Get(const std::string& url) {
    THttpResult result;
    std::optional<TUrl> target = ParseUrl(url);
    if (!target) {
        result.Error = "not an http URL: " + url;
        return result;
    }
    FImpl->Cookies.clear();
    for (;;) {
        TAnswer answer = FImpl->Exchange(*target);
        Disconnect();
        result.Status = answer.Status;
        result.ContentType = answer.ContentType;
        if (!answer.Error.empty()) {
            result.Error = answer.Error;
            break;
        }
        if (IsRedirect(answer.Status, answer.Location.has_value())) {
            if (result.Redirects >= FImpl->Options.MaxRedirects) {
                result.Error = "too many redirects";
                break;
            }
            FImpl->KeepCookies(*target, answer.SetCookies);
            const std::optional<TUrl> next = ResolveLocation(*target, answer.Location.value_or(""));
            if (!next) {
                result.Error = "redirect without a followable Location";
                break;
            }
            target = next;
            ++result.Redirects;
            continue;
        }
        if (answer.Status < 200 || answer.Status > 299) {
            result.Error = "HTTP status " + std::to_string(answer.Status);
            break;
        }
        std::optional<std::string> body = DecodeBody(answer.Body, answer.ContentType);
        if (!body) {
            result.Error = "the body does not decode as " + CharsetOf(answer.ContentType);
            break;
        }
        result.Ok = true;
        result.Body = std::move(*body);
        break;
    }
    FImpl->Cookies.clear();
    return result;
}

THttpResult HttpGet(const std::string& url, const THttpOptions& options) {
    THttpClient client(options);
    return client.Get(url);
}

} // namespace vendrix::fetch
