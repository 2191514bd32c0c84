#include "fetch/Http.h"

#include "search/CaFile.h"
#include "search/GbkText.h"
#include "search/Host.h"
#include "search/LogText.h"
#include "search/Proxy.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

namespace vendrix::fetch {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using search::TProxy;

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

constexpr auto ToLower = text::AsciiLower;
constexpr auto Trim = text::TrimBlanks;

// Why a fetch failed: the log's English line and the window's Chinese one.
struct TFailure {
    EFailure Kind = EFailure::None;
    std::string Error;
    std::string UserError;
    explicit operator bool() const { return Kind != EFailure::None; }
};

TFailure Fail(EFailure kind, std::string error, std::string userError) {
    return {kind, std::move(error), std::move(userError)};
}

constexpr auto Where = search::HostAndPort;
using search::IsAddress;

// What one request brought back; the body only when it was read.
struct TAnswer {
    TFailure Failure; // none when an answer arrived
    int Status = 0;
    std::optional<std::string> Location;
    bool ProxyAuthenticate = false; // the answer asks for proxy credentials
    std::vector<std::string> SetCookies;
    std::string ContentType;
    std::string Body;
};

} // namespace

std::optional<TUrl> ParseUrl(std::string_view url, std::string* why) {
    const auto refuse = [why](std::string reason) -> std::optional<TUrl> {
        if (why)
            *why = std::move(reason);
        return std::nullopt;
    };
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed ||
        (parsed->scheme_id() != boost::urls::scheme::http &&
         parsed->scheme_id() != boost::urls::scheme::https) ||
        !parsed->has_authority())
        return refuse("not an http:// or https:// address");
    if (parsed->has_userinfo())
        return refuse("the address has user info (user:password@)");
    const boost::urls::url_view& u = *parsed;
    TUrl out;
    out.Tls = u.scheme_id() == boost::urls::scheme::https;
    out.Port = out.Tls ? 443 : 80;
    switch (u.host_type()) {
    case boost::urls::host_type::name:
    case boost::urls::host_type::ipv4:
    case boost::urls::host_type::ipv6:
        out.Host = u.host_address();
        break;
    default:
        return refuse("the host is neither a name nor an address");
    }
    // The decoded host goes into the request line, the Host header and a
    // CONNECT: nothing but a plain name or address may.
    if (std::string reason = search::HostRefusal(out.Host); !reason.empty())
        return refuse(std::move(reason));
    if (u.has_port() && !u.port().empty()) {
        const auto port = search::ParsePort(u.port());
        if (!port)
            return refuse("the port is not from 1 to 65535");
        out.Port = *port;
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

std::string HostHeader(std::string_view host, std::uint16_t port, bool tls) {
    std::string out = search::BracketedHost(host);
    if (port != (tls ? 443 : 80))
        out += ":" + std::to_string(port);
    return out;
}

std::string UrlText(const TUrl& url) {
    return (url.Tls ? "https://" : "http://") + HostHeader(url.Host, url.Port, url.Tls) +
           url.Target;
}

bool IsRedirect(int status, bool hasLocation) {
    return (status >= 300 && status <= 399 && status != 304) || (hasLocation && status != 201);
}

std::optional<TUrl> ResolveLocation(const TUrl& base, std::string_view location, std::string* why) {
    if (why)
        *why = "the Location is not an http:// or https:// address";
    location = Trim(location);
    if (location.empty())
        return std::nullopt;
    // Servers put raw spaces, tabs and non-ASCII bytes into Location; none of
    // them may reach the request line as they are.
    const std::string encoded = EncodeTargetBytes(location);
    const auto reference = boost::urls::parse_uri_reference(encoded);
    if (!reference)
        return std::nullopt;
    // Any scheme but http and https ("ftp:") is one this client cannot follow.
    if (reference->has_scheme() && reference->scheme_id() != boost::urls::scheme::http &&
        reference->scheme_id() != boost::urls::scheme::https)
        return std::nullopt;
    const std::string baseText = UrlText(base);
    const auto baseUrl = boost::urls::parse_uri(baseText);
    if (!baseUrl)
        return std::nullopt;
    boost::urls::url resolved;
    if (!boost::urls::resolve(*baseUrl, *reference, resolved))
        return std::nullopt;
    return ParseUrl(resolved.buffer(), why);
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
        try {
            if (std::optional<std::string> decoded = text::ToUtf8(bytes, charset)) {
                // A decoder may still let through bytes that are no character.
                if (!text::IsValidUtf8(*decoded))
                    return std::nullopt;
                return decoded;
            }
        } catch (const text::TDecodeError&) {
            return std::nullopt;
        }
    }
    return text::Latin1ToUtf8(bytes);
}

namespace {

// Base64 of "user:password", as Basic authentication sends it.
std::string BasicCredentials(const TProxy& proxy) {
    const std::string plain = proxy.User + ":" + proxy.Password;
    std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(plain.data()),
                                  static_cast<int>(plain.size()));
    out.resize(static_cast<std::size_t>(n));
    return "Basic " + out;
}

// The names a certificate is for: its DNS and address alternative names, or
// its common name when it has none.
std::string CertificateNames(X509* cert) {
    std::string names;
    auto add = [&names](std::string name) {
        if (!names.empty())
            names += ", ";
        names += name;
    };
    if (cert == nullptr)
        return names;
    auto* alt =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; alt != nullptr && i < sk_GENERAL_NAME_num(alt); ++i) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(alt, i);
        if (entry->type == GEN_DNS) {
            const ASN1_IA5STRING* dns = entry->d.dNSName;
            add(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                            static_cast<std::size_t>(ASN1_STRING_length(dns))));
        } else if (entry->type == GEN_IPADD) {
            const ASN1_OCTET_STRING* ip = entry->d.iPAddress;
            const unsigned char* bytes = ASN1_STRING_get0_data(ip);
            if (ASN1_STRING_length(ip) == 4)
                add(asio::ip::make_address_v4(
                        asio::ip::address_v4::bytes_type{bytes[0], bytes[1], bytes[2], bytes[3]})
                        .to_string());
            else if (ASN1_STRING_length(ip) == 16) {
                asio::ip::address_v6::bytes_type b;
                std::copy(bytes, bytes + 16, b.begin());
                add(asio::ip::make_address_v6(b).to_string());
            }
        }
    }
    GENERAL_NAMES_free(alt);
    if (names.empty()) {
        char cn[256] = {};
        if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn) >
            0)
            add(cn);
    }
    return names.empty() ? std::string("no name") : names;
}

// What the certificate check found wrong, kept by the verify callback.
struct TCertificateProblem {
    int Error = X509_V_OK; // the chain's first error
    std::string Names;     // set when the certificate is not for the host
};

TFailure CertificateFailure(const TCertificateProblem& problem, const std::string& host) {
    // The names are the server's own text: a new line or a terminal escape in
    // them must not forge a log line.
    const std::string names = search::EscapeControls(problem.Names, 200);
    if (!problem.Names.empty())
        return Fail(EFailure::Certificate, "certificate is for " + names + ", not " + host,
                    "服务器的证书属于 " + names + "，而不是 " + host +
                        "：请检查 router 设置中的主机名。");
    const std::string what = X509_verify_cert_error_string(problem.Error);
    switch (problem.Error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return Fail(EFailure::Certificate,
                    "certificate not trusted: " + what + " (set ca_file to trust a private CA)",
                    "服务器 " + host +
                        " 的证书不受信任（不是由本机信任的证书机构签发）：如果它来自公司或自建的"
                        "证书机构，请在 ca_file 设置中指定该机构的证书文件（PEM）。");
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return Fail(EFailure::Certificate, "certificate not valid now: " + what,
                    "服务器 " + host +
                        " 的证书已过期或尚未生效：请联系服务器的管理员，或检查本机的日期和时间。");
    default:
        return Fail(EFailure::Certificate, "certificate rejected: " + what,
                    "服务器 " + host + " 的证书未通过验证（" + what + "）。");
    }
}

// The TLS client set-up for `caFile`, made once and shared by every fetch:
// the system's trust store alone takes tens of milliseconds to read, more
// than a whole fetch on loopback. Null (and `error` set) when the file does
// not load.
std::shared_ptr<ssl::context> SharedContext(const std::string& caFile, std::string& error) {
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<ssl::context>> made;
    const std::lock_guard guard(lock);
    if (const auto it = made.find(caFile); it != made.end())
        return it->second;
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    beast::error_code ec;
    context->set_default_verify_paths(ec);
    if (!caFile.empty()) {
        // Read without blocking under the lock: a FIFO put in its place
        // would hang every search otherwise.
        const search::TCaFile file = search::ReadCaFile(caFile);
        if (!file.Refusal.empty()) {
            error = file.Refusal;
            return nullptr;
        }
        context->add_certificate_authority(asio::buffer(file.Pem), ec);
        if (ec) {
            error = ec.message();
            return nullptr;
        }
    }
    context->set_verify_mode(ssl::verify_peer);
    made[caFile] = context;
    return context;
}

// A context to hand back with a failure; never used for a connection.
const std::shared_ptr<ssl::context>& FallbackContext() {
    static const auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    return context;
}

} // namespace

struct THttpClient::TImpl {
    THttpOptions Options;
    asio::io_context Io;
    // One of them holds the connection: the plain one, or TLS over it.
    std::optional<beast::tcp_stream> Plain;
    std::optional<beast::ssl_stream<beast::tcp_stream>> Secure;
    std::shared_ptr<ssl::context> TlsContext; // taken for the first https request
    // Cookies by "host:port", name to value; they live for one Get only.
    std::map<std::string, std::map<std::string, std::string>> Cookies;
    std::atomic<bool> Aborted{false};

    explicit TImpl(THttpOptions options) : Options(std::move(options)) {}

    // Runs the queued operation to its end (the stream's expiry included).
    void RunIo() {
        Io.restart();
        Io.run();
    }

    bool Connected() const { return Plain || Secure; }

    beast::tcp_stream& Lowest() { return Secure ? beast::get_lowest_layer(*Secure) : *Plain; }

    template <class F> void WithStream(F&& f) {
        if (Secure)
            f(*Secure);
        else
            f(*Plain);
    }

    void Close() {
        if (!Connected())
            return;
        beast::error_code ignored;
        Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        Lowest().socket().close(ignored);
        Secure.reset();
        Plain.reset();
    }

    // The connection to `host`, the server or a proxy (`proxy` set).
    TFailure Connect(const std::string& host, std::uint16_t port, const TProxy* proxy) {
        const std::string where = Where(host, port);
        const std::string toWhom = proxy ? "proxy " + proxy->Name() : host;
        const std::string toWhomZh = proxy ? "代理服务器 " + proxy->Name() : where;
        tcp::resolver resolver(Io);
        beast::error_code ec;
        const auto endpoints = resolver.resolve(host, std::to_string(port), ec);
        if (ec)
            return Fail(proxy ? EFailure::Proxy : EFailure::Resolve,
                        "cannot connect to " + toWhom + ": " + ec.message(),
                        "找不到" + toWhomZh + "（" + host + "）：请检查" +
                            (proxy ? "proxy" : "router") + " 设置中的主机名和网络连接。");
        Plain.emplace(Io);
        Plain->expires_after(Options.ConnectTimeout);
        beast::error_code result = asio::error::would_block;
        Plain->async_connect(endpoints,
                             [&](beast::error_code e, const tcp::endpoint&) { result = e; });
        RunIo();
        if (!result)
            return {};
        const std::string error = "cannot connect to " + toWhom + ": " + result.message();
        if (proxy) {
            return Fail(EFailure::Proxy, error,
                        "无法连接到代理服务器 " + proxy->Name() +
                            "：请检查 proxy 设置，并确认代理服务器正在运行。");
        }
        if (result == asio::error::connection_refused)
            return Fail(EFailure::ConnectRefused, error,
                        "无法连接到 " + where +
                            "：连接被拒绝。请确认该地址上的服务正在运行，或检查 router 设置。");
        if (result == beast::error::timeout)
            return Fail(EFailure::Timeout, error,
                        "连接 " + where + " 超时：请检查网络连接和 router 设置，稍后重试。");
        return Fail(EFailure::Connect, error,
                    "无法连接到 " + where + "（" + result.message() +
                        "）：请检查网络连接和 router 设置。");
    }

    // Asks the proxy for a tunnel to `url`'s server: CONNECT host:port.
    TFailure OpenTunnel(const TUrl& url, const TProxy& proxy) {
        const std::string authority = Where(url.Host, url.Port);
        http::request<http::empty_body> request{http::verb::connect, authority, 11};
        request.set(http::field::host, authority);
        if (!proxy.User.empty() || !proxy.Password.empty())
            request.set(http::field::proxy_authorization, BasicCredentials(proxy));
        Plain->expires_after(Options.ReadTimeout);
        beast::error_code result = asio::error::would_block;
        http::async_write(*Plain, request, [&](beast::error_code e, std::size_t) { result = e; });
        RunIo();
        if (!result) {
            beast::flat_buffer buffer;
            http::response_parser<http::empty_body> parser;
            parser.skip(true); // the answer to a CONNECT has no body
            result = asio::error::would_block;
            Plain->expires_after(Options.ReadTimeout);
            http::async_read_header(*Plain, buffer, parser,
                                    [&](beast::error_code e, std::size_t) { result = e; });
            RunIo();
            if (!result) {
                const int status = static_cast<int>(parser.get().result_int());
                if (status >= 200 && status <= 299)
                    return {};
                return ProxyRefused(proxy, status);
            }
        }
        if (Aborted)
            return Fail(EFailure::Aborted, "overtaken by a newer search", "已被新的搜索取代。");
        return Fail(EFailure::Proxy,
                    "proxy " + proxy.Name() + " did not open a tunnel: " + result.message(),
                    "代理服务器 " + proxy.Name() + " 没有建立到 " + Where(url.Host, url.Port) +
                        " 的通道：请检查 proxy 设置。");
    }

    static TFailure ProxyRefused(const TProxy& proxy, int status) {
        const std::string error = "proxy " + proxy.Name() + " answered " + std::to_string(status);
        if (status == 407 || status == 401)
            return Fail(EFailure::Proxy, error,
                        "代理服务器 " + proxy.Name() +
                            " 要求登录（407）：请在 proxy 设置中写上用户名和密码，"
                            "如 http://用户名:密码@主机:端口。");
        return Fail(EFailure::Proxy, error,
                    "代理服务器 " + proxy.Name() + " 拒绝了请求（" + std::to_string(status) +
                        "）：请检查 proxy 设置，或确认代理能访问平台地址。");
    }

    ssl::context& Context(TFailure& failure) {
        if (!TlsContext) {
            std::string error;
            TlsContext = SharedContext(Options.CaFile, error);
            if (!TlsContext) {
                failure = Fail(
                    EFailure::Certificate,
                    "cannot read ca_file " + search::EscapeControls(Options.CaFile) + ": " + error,
                    "无法读取 ca_file 设置的证书文件 " + search::EscapeControls(Options.CaFile) +
                        "：请确认它存在且是 PEM 格式。");
                return *FallbackContext();
            }
        }
        return *TlsContext;
    }

    // TLS over the open connection, the certificate checked for `url.Host`.
    TFailure Handshake(const TUrl& url) {
        TFailure failure;
        ssl::context& context = Context(failure);
        if (failure)
            return failure;
        Secure.emplace(std::move(*Plain), context);
        Plain.reset();
        if (!IsAddress(url.Host))
            SSL_set_tlsext_host_name(Secure->native_handle(), url.Host.c_str());
        TCertificateProblem problem;
        Secure->set_verify_callback([&problem, nameCheck = ssl::host_name_verification(url.Host)](
                                        bool preverified, ssl::verify_context& context) mutable {
            X509_STORE_CTX* store = context.native_handle();
            if (!preverified) {
                if (problem.Error == X509_V_OK)
                    problem.Error = X509_STORE_CTX_get_error(store);
                return false;
            }
            if (X509_STORE_CTX_get_error_depth(store) > 0)
                return true;
            if (!nameCheck(true, context)) {
                problem.Names = CertificateNames(X509_STORE_CTX_get_current_cert(store));
                return false;
            }
            return true;
        });
        Lowest().expires_after(Options.ReadTimeout);
        beast::error_code result = asio::error::would_block;
        Secure->async_handshake(ssl::stream_base::client, [&](beast::error_code e) { result = e; });
        RunIo();
        if (!result)
            return {};
        if (Aborted)
            return Fail(EFailure::Aborted, "overtaken by a newer search", "已被新的搜索取代。");
        if (problem.Error != X509_V_OK || !problem.Names.empty())
            return CertificateFailure(problem, url.Host);
        if (result == beast::error::timeout)
            return Fail(EFailure::Timeout, "TLS handshake timed out",
                        "与 " + Where(url.Host, url.Port) +
                            " 建立加密连接超时：请检查 router 设置中的地址和端口，稍后重试。");
        std::string why = result.message();
        if (result.category() == asio::error::get_ssl_category()) {
            // OpenSSL's own reason, without the library and function around it.
            char text[256] = {};
            ERR_error_string_n(static_cast<unsigned long>(result.value()), text, sizeof text);
            if (const char* reason =
                    ERR_reason_error_string(static_cast<unsigned long>(result.value())))
                why = reason;
            else if (*text)
                why = text;
        }
        return Fail(EFailure::Tls, "TLS handshake failed: " + why,
                    "与 " + Where(url.Host, url.Port) + " 建立加密连接（TLS）失败（" + why +
                        "）：请确认 router 设置中的地址确实是 https 服务，端口正确。");
    }

    beast::error_code Write(const http::request<http::empty_body>& request) {
        Lowest().expires_after(Options.ReadTimeout);
        beast::error_code result = asio::error::would_block;
        WithStream([&](auto& stream) {
            http::async_write(stream, request,
                              [&](beast::error_code e, std::size_t) { result = e; });
        });
        RunIo();
        return result;
    }

    // One wait for incoming data, bounded by the read timeout.
    beast::error_code ReadSome(beast::flat_buffer& buffer) {
        Lowest().expires_after(Options.ReadTimeout);
        beast::error_code result = asio::error::would_block;
        std::size_t got = 0;
        WithStream([&](auto& stream) {
            stream.async_read_some(buffer.prepare(kReadChunk),
                                   [&](beast::error_code e, std::size_t n) {
                                       result = e;
                                       got = n;
                                   });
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

    static TFailure Overtaken() {
        return Fail(EFailure::Aborted, "overtaken by a newer search", "已被新的搜索取代。");
    }

    static TFailure BadAnswer(const std::string& error) {
        return Fail(EFailure::BadAnswer, error,
                    "服务器的应答不完整或不是 HTTP 应答：请检查 router 设置中的地址、端口和"
                    "协议（http 或 https），稍后重试。");
    }

    // One request to `url`, straight or through `proxy`, and its answer.
    TAnswer Exchange(const TUrl& url, const std::optional<TProxy>& proxy) {
        TAnswer answer;
        const bool tunnel = proxy && url.Tls;
        if (proxy)
            answer.Failure = Connect(proxy->Host, proxy->Port, &*proxy);
        else
            answer.Failure = Connect(url.Host, url.Port, nullptr);
        if (!answer.Failure && tunnel)
            answer.Failure = OpenTunnel(url, *proxy);
        if (!answer.Failure && url.Tls)
            answer.Failure = Handshake(url);
        if (Aborted && answer.Failure)
            answer.Failure = Overtaken();
        if (answer.Failure)
            return answer;

        // Fields go on the wire in the order they are set; nothing is added.
        // A proxy forwarding plain HTTP gets the whole address as the target.
        const bool forwarded = proxy && !url.Tls;
        http::request<http::empty_body> request{http::verb::get,
                                                forwarded ? UrlText(url) : url.Target, 11};
        request.set("Connection", "Keep-Alive");
        request.set("Content-Type", kContentType);
        request.set("Cache-control", "no-cache");
        request.set("Host", HostHeader(url.Host, url.Port, url.Tls));
        request.set("Accept", kAccept);
        request.set("Accept-Encoding", "identity");
        request.set("User-Agent", kUserAgent);
        if (forwarded && (!proxy->User.empty() || !proxy->Password.empty()))
            request.set("Proxy-Authorization", BasicCredentials(*proxy));
        if (const std::string cookie = CookieHeader(url); !cookie.empty())
            request.set("Cookie", cookie);
        if (const auto ec = Write(request)) {
            answer.Failure =
                Aborted ? Overtaken()
                        : Fail(EFailure::Connect, "cannot send the request: " + ec.message(),
                               "请求没能发送到 " + Where(url.Host, url.Port) +
                                   "（连接中断）：请稍后重试。");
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
                if (ec == http::error::body_limit) {
                    answer.Failure =
                        Fail(EFailure::TooLarge, "bad answer: " + ec.message(),
                             "服务器的应答太大，超过了 " + std::to_string(Options.BodyLimit >> 20) +
                                 " MB：请检查 router 设置中的地址。");
                    return answer;
                }
                if (ec) {
                    answer.Failure = BadAnswer("bad answer: " + ec.message());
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
                        answer.Failure = BadAnswer("too many interim answers");
                        return answer;
                    }
                    freshParser();
                }
            }
            if (parser->is_header_done()) {
                const auto& header = parser->get();
                answer.Status = static_cast<int>(header.result_int());
                if (answer.Status >= 100 && answer.Status <= 199) {
                    answer.Failure = BadAnswer("HTTP status " + std::to_string(answer.Status));
                    return answer;
                }
                if (const auto it = header.find(http::field::location); it != header.end())
                    answer.Location = std::string(it->value());
                answer.SetCookies.clear();
                const auto [first, last] = header.equal_range(http::field::set_cookie);
                for (auto it = first; it != last; ++it)
                    answer.SetCookies.emplace_back(it->value());
                answer.ContentType = std::string(header[http::field::content_type]);
                answer.ProxyAuthenticate =
                    header.find(http::field::proxy_authenticate) != header.end();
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
                    answer.Failure = BadAnswer("connection closed before the headers");
                    return answer;
                }
                beast::error_code eofError;
                parser->put_eof(eofError);
                if (eofError) {
                    answer.Failure = BadAnswer("connection closed inside the body");
                    return answer;
                }
                break;
            }

            const std::size_t before = buffer.size();
            const beast::error_code ec = ReadSome(buffer);
            if (buffer.size() > before)
                starved = false;
            if (Aborted) {
                answer.Failure = Overtaken();
                return answer;
            }
            if (ec == beast::error::timeout) {
                answer.Failure =
                    Fail(EFailure::Timeout, "read timed out",
                         "服务器 " + Where(url.Host, url.Port) + " 长时间没有应答：请稍后重试。");
                return answer;
            }
            // A TLS peer that closes without saying so ends the body the same way.
            if (ec == asio::error::eof || ec == asio::error::connection_reset ||
                ec == ssl::error::stream_truncated)
                closed = true;
            else if (ec) {
                answer.Failure = BadAnswer("read failed: " + ec.message());
                return answer;
            }
        }
        answer.Body = parser->release().body();
        return answer;
    }
};

THttpClient::THttpClient(THttpOptions options)
    : FImpl(std::make_unique<TImpl>(std::move(options))) {}

THttpClient::~THttpClient() {
    Disconnect();
}

void THttpClient::Abort() {
    FImpl->Aborted = true;
    // Runs on the fetching thread, inside its next or current wait.
    asio::post(FImpl->Io, [impl = FImpl.get()] {
        if (impl->Connected()) {
            beast::error_code ignored;
            impl->Lowest().socket().close(ignored);
        }
    });
}

void THttpClient::Disconnect() {
    FImpl->Close();
}

namespace {

std::optional<std::string> ProcessVariable(const char* name) {
    const char* text = std::getenv(name);
    return text ? std::optional<std::string>(text) : std::nullopt;
}

void SetFailure(THttpResult& result, TFailure failure) {
    result.Kind = failure.Kind;
    result.Error = std::move(failure.Error);
    result.UserError = std::move(failure.UserError);
}

} // namespace

THttpResult THttpClient::Get(const std::string& url) {
    THttpResult result;
    std::string why;
    std::optional<TUrl> target = ParseUrl(url, &why);
    if (!target) {
        // The address may hold a password and the signature.
        SetFailure(result,
                   Fail(EFailure::Other,
                        "not an http URL: " + search::EscapeControls(search::WithoutSign(url)) +
                            " (" + why + ")",
                        "平台地址不是 http:// 或 https:// 地址：请检查 router 设置。"));
        return result;
    }
    FImpl->Cookies.clear();
    for (;;) {
        std::optional<TProxy> proxy;
        try {
            proxy =
                search::ProxyFor(FImpl->Options.Proxy, target->Tls, target->Host, ProcessVariable);
        } catch (const std::invalid_argument& e) {
            SetFailure(result, Fail(EFailure::Proxy, e.what(),
                                    "代理设置不是 http://主机:端口 形式的地址：请检查 proxy "
                                    "设置或 http_proxy、https_proxy 环境变量。"));
            break;
        }
        TAnswer answer = FImpl->Exchange(*target, proxy);
        Disconnect();
        if (FImpl->Aborted) {
            SetFailure(result, TImpl::Overtaken());
            break;
        }
        result.Status = answer.Status;
        result.ContentType = answer.ContentType;
        if (answer.Failure) {
            SetFailure(result, std::move(answer.Failure));
            break;
        }
        // A proxy forwarding plain HTTP answers for itself when it will not
        // or cannot: it wants credentials, or the server is out of its reach.
        if (proxy && !target->Tls &&
            (answer.Status == 407 || answer.Status == 502 || answer.Status == 504 ||
             answer.ProxyAuthenticate)) {
            SetFailure(result, TImpl::ProxyRefused(*proxy, answer.Status));
            break;
        }
        if (IsRedirect(answer.Status, answer.Location.has_value())) {
            if (result.Redirects >= FImpl->Options.MaxRedirects) {
                SetFailure(result, Fail(EFailure::Redirect, "too many redirects",
                                        "服务器重定向的次数太多：请检查 router 设置中的地址。"));
                break;
            }
            if (!FImpl->KeepCookies(*target, answer.SetCookies)) {
                SetFailure(result, Fail(EFailure::TooLarge, "too many cookies",
                                        "服务器设置的 Cookie 太多：请检查 router 设置中的地址。"));
                break;
            }
            const std::optional<TUrl> next =
                ResolveLocation(*target, answer.Location.value_or(""), &why);
            if (!next) {
                SetFailure(result, Fail(EFailure::Redirect,
                                        "redirect without a followable Location: " + why,
                                        "服务器把请求转到了无法访问的地址：请检查 router 设置。"));
                break;
            }
            if (target->Tls && !next->Tls) {
                SetFailure(result,
                           Fail(EFailure::Redirect,
                                "refused to follow a redirect from https to http",
                                "服务器要把加密的 https 请求转到不加密的 http 地址，已拒绝："
                                "请检查 router 设置，或联系平台的管理员。"));
                break;
            }
            target = next;
            ++result.Redirects;
            continue;
        }
        if (answer.Status < 200 || answer.Status > 299) {
            const std::string status = std::to_string(answer.Status);
            SetFailure(result, Fail(EFailure::Status, "HTTP status " + status,
                                    answer.Status >= 500
                                        ? "服务器出错（HTTP " + status + "）：请稍后重试。"
                                        : "服务器拒绝了请求（HTTP " + status +
                                              "）：请检查 router、app_key 和 app_secret 设置。"));
            break;
        }
        std::optional<std::string> body = DecodeBody(answer.Body, answer.ContentType);
        if (!body) {
            SetFailure(result, Fail(EFailure::Decode,
                                    "the body does not decode as " +
                                        search::EscapeControls(CharsetOf(answer.ContentType)),
                                    "服务器的应答与它声明的字符编码不符，无法显示：请稍后重试，"
                                    "或联系平台的管理员。"));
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
