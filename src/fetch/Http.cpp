#include "fetch/Http.h"

#include "search/GbkText.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <ctime>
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
// The Cookie line the redirects of one fetch may build up; a server that sets
// more than that ends the fetch.
constexpr std::size_t kCookieLimit = 8 * 1024;
// Interim (1xx) answers skipped before the real one.
constexpr int kMaxInterimAnswers = 16;

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ToLower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), Lower);
    return out;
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
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed || parsed->scheme_id() != boost::urls::scheme::http || !parsed->has_authority() ||
        parsed->has_userinfo())
        return std::nullopt;
    const boost::urls::url_view& u = *parsed;
    TUrl out;
    switch (u.host_type()) {
    case boost::urls::host_type::name:
    case boost::urls::host_type::ipv4:
    case boost::urls::host_type::ipv6:
        out.Host = u.host_address();
        break;
    default:
        return std::nullopt;
    }
    if (out.Host.empty() || out.Host.find_first_of("@/?#") != std::string::npos)
        return std::nullopt;
    if (u.has_port() && !u.port().empty()) {
        const std::string_view port = u.port();
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535)
            return std::nullopt;
        out.Port = static_cast<std::uint16_t>(value);
    }
    out.Target = u.encoded_path().empty() ? "/" : std::string(u.encoded_path());
    if (u.has_query())
        out.Target += "?" + std::string(u.encoded_query());
    return out;
}

std::string EncodeTargetBytes(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool strayPercent =
            c == '%' && !(i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]));
        if (c <= 0x20 || c >= 0x7F ||
            std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos ||
            strayPercent) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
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
    // Servers put raw spaces, tabs and non-ASCII bytes into Location; none of
    // them may reach the request line as they are.
    const std::string encoded = EncodeTargetBytes(location);
    const auto reference = boost::urls::parse_uri_reference(encoded);
    if (!reference)
        return std::nullopt;
    // Any scheme but http ("https:", "ftp:") is one this client cannot follow.
    if (reference->has_scheme() && reference->scheme_id() != boost::urls::scheme::http)
        return std::nullopt;
    const std::string baseText = "http://" + HostHeader(base.Host, base.Port) + base.Target;
    const auto baseUrl = boost::urls::parse_uri(baseText);
    if (!baseUrl)
        return std::nullopt;
    boost::urls::url resolved;
    if (!boost::urls::resolve(*baseUrl, *reference, resolved))
        return std::nullopt;
    return ParseUrl(resolved.buffer());
}

std::string CharsetOf(std::string_view contentType) {
    const auto semi = contentType.find(';');
    if (semi == std::string_view::npos)
        return {};
    for (const auto& [name, value] : http::param_list(contentType.substr(semi)))
        if (ToLower(name) == "charset")
            return ToLower(Trim(value));
    return {};
}

namespace {

// `bytes` converted from `charset` to UTF-8 by iconv. nullopt when iconv does
// not know the charset (`known` false) or the bytes are not valid in it.
std::optional<std::string> IconvToUtf8(std::string_view bytes, const std::string& charset,
                                       bool& known) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    known = cd != reinterpret_cast<iconv_t>(-1);
    if (!known)
        return std::nullopt;
    std::string out;
    out.resize(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t used = 0;
    bool ok = true;
    for (bool flushing = false;;) {
        char* dst = out.data() + used;
        std::size_t dstLeft = out.size() - used;
        const std::size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &dstLeft)
                                       : iconv(cd, &in, &inLeft, &dst, &dstLeft);
        used = out.size() - dstLeft;
        if (r != static_cast<std::size_t>(-1)) {
            if (flushing)
                break;
            flushing = true; // a stateful charset may have a last shift to write
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false; // EILSEQ or EINVAL: a bad or cut sequence
        break;
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    out.resize(used);
    return out;
}

} // namespace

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
    // Any other charset iconv knows (windows-1252, Big5, UTF-16 ...);
    // ISO-8859-1 for none or one nobody knows.
    if (!charset.empty() && charset.find('/') == std::string::npos) {
        bool known = false;
        std::optional<std::string> decoded = IconvToUtf8(bytes, charset, known);
        if (known) {
            // A decoder may still let through bytes that are no character.
            if (decoded && !text::IsValidUtf8(*decoded))
                return std::nullopt;
            return decoded;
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
    std::atomic<bool> Aborted{false};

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

    // Keeps what the Set-Cookie lines of an answer from `url` set, and drops
    // what they delete (Max-Age zero or less, or an Expires in the past; a
    // valid Max-Age wins over Expires). False when the cookies grow past the limit.
    bool KeepCookies(const TUrl& url, const std::vector<std::string>& setCookies) {
        auto& jar = Cookies[url.Host + ":" + std::to_string(url.Port)];
        for (const std::string& line : setCookies) {
            const std::string_view text(line);
            const std::string_view pair = Trim(text.substr(0, text.find(';')));
            const auto eq = pair.find('=');
            if (eq == std::string_view::npos || Trim(pair.substr(0, eq)).empty())
                continue;
            const std::string name(Trim(pair.substr(0, eq)));
            if (IsDeletion(text))
                jar.erase(name);
            else
                jar[name] = std::string(Trim(pair.substr(eq + 1)));
        }
        std::size_t size = 0;
        for (const auto& [name, value] : jar)
            size += name.size() + value.size() + 3;
        return size <= kCookieLimit;
    }

    static bool IsDeletion(std::string_view setCookie) {
        std::optional<bool> byMaxAge;
        std::optional<bool> byExpires;
        std::size_t pos = setCookie.find(';');
        while (pos != std::string_view::npos) {
            const std::size_t next = setCookie.find(';', pos + 1);
            const std::string_view attr = Trim(setCookie.substr(pos + 1, next - pos - 1));
            const auto eq = attr.find('=');
            const std::string name = ToLower(Trim(attr.substr(0, eq)));
            const std::string_view value =
                eq == std::string_view::npos ? std::string_view{} : Trim(attr.substr(eq + 1));
            if (name == "max-age") {
                long long seconds = 0;
                const auto res =
                    std::from_chars(value.data(), value.data() + value.size(), seconds);
                if (!value.empty() && res.ptr == value.data() + value.size())
                    byMaxAge = res.ec != std::errc() ? value.starts_with('-') : seconds <= 0;
            } else if (name == "expires") {
                std::tm tm{};
                const std::string v(value);
                const char* end = strptime(v.c_str(), "%a, %d %b %Y %H:%M:%S", &tm);
                if (!end)
                    end = strptime(v.c_str(), "%a, %d-%b-%Y %H:%M:%S", &tm);
                if (end)
                    byExpires = timegm(&tm) <= std::time(nullptr);
            }
            pos = next;
        }
        return byMaxAge.value_or(byExpires.value_or(false));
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

        std::optional<http::response_parser<http::string_body>> parser;
        auto freshParser = [&] {
            parser.emplace();
            parser->eager(true);
            parser->header_limit(kHeaderLimit);
            parser->body_limit(Options.BodyLimit);
        };
        freshParser();
        beast::flat_buffer buffer;
        int interim = 0;
        bool closed = false;
        // The parser has seen all of `buffer` and wants more: it must not be
        // given the same bytes again, only with more behind them.
        bool starved = false;
        for (;;) {
            while (buffer.size() > 0 && !parser->is_done() && !starved) {
                beast::error_code ec;
                const std::size_t used = parser->put(buffer.data(), ec);
                buffer.consume(used);
                if (ec == http::error::need_more) {
                    starved = true;
                    break;
                }
                if (ec) {
                    answer.Error = "bad answer: " + ec.message();
                    return answer;
                }
                if (used == 0)
                    break;
                if (!parser->is_header_done())
                    continue;
                const int status = static_cast<int>(parser->get().result_int());
                // An interim answer (100 Continue, 102, 103) comes before the
                // real one and has no body; 101 would switch protocols.
                if (status >= 100 && status <= 199 && status != 101) {
                    if (++interim > kMaxInterimAnswers) {
                        answer.Error = "too many interim answers";
                        return answer;
                    }
                    freshParser();
                }
            }
            if (parser->is_header_done()) {
                const auto& header = parser->get();
                answer.Status = static_cast<int>(header.result_int());
                if (answer.Status >= 100 && answer.Status <= 199) {
                    answer.Error = "HTTP status " + std::to_string(answer.Status);
                    return answer;
                }
                if (const auto it = header.find(http::field::location); it != header.end())
                    answer.Location = std::string(it->value());
                answer.SetCookies.clear();
                const auto [first, last] = header.equal_range(http::field::set_cookie);
                for (auto it = first; it != last; ++it)
                    answer.SetCookies.emplace_back(it->value());
                answer.ContentType = std::string(header[http::field::content_type]);
                // Only a 2xx body is ever used.
                if (answer.Status < 200 || answer.Status > 299 ||
                    IsRedirect(answer.Status, answer.Location.has_value()))
                    return answer;
            }
            if (parser->is_done())
                break;
            if (closed) {
                // What came with the close has been parsed; the message ends here.
                if (!parser->is_header_done()) {
                    answer.Error = "connection closed before the headers";
                    return answer;
                }
                beast::error_code eofError;
                parser->put_eof(eofError);
                if (eofError) {
                    answer.Error = "connection closed inside the body";
                    return answer;
                }
                break;
            }

            const std::size_t before = buffer.size();
            const beast::error_code ec = ReadSome(buffer);
            if (buffer.size() > before)
                starved = false;
            if (Aborted) {
                answer.Error = "overtaken by a newer search";
                return answer;
            }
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
        answer.Body = parser->release().body();
        return answer;
    }
};

THttpClient::THttpClient(THttpOptions options) : FImpl(std::make_unique<TImpl>(options)) {}

THttpClient::~THttpClient() {
    Disconnect();
}

void THttpClient::Abort() {
    FImpl->Aborted = true;
    // Runs on the fetching thread, inside its next or current wait.
    asio::post(FImpl->Io, [impl = FImpl.get()] {
        if (impl->Stream) {
            beast::error_code ignored;
            impl->Stream->socket().close(ignored);
        }
    });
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
        if (FImpl->Aborted) {
            result.Error = "overtaken by a newer search";
            break;
        }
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
            if (!FImpl->KeepCookies(*target, answer.SetCookies)) {
                result.Error = "too many cookies";
                break;
            }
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
