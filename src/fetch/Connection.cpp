#include "fetch/Connection.h"

#include "fetch/Redirect.h"
#include "fetch/Tls.h"
#include "search/Host.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <openssl/evp.h>
#include <openssl/ssl.h>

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
// Interim (1xx) answers skipped before the real one.
constexpr int kMaxInterimAnswers = 16;

TProblem BadAnswer(std::string why) {
    return {.What = EProblem::BadAnswer, .Reason = std::move(why)};
}

TProblem ProxyRefused(const TProxy& proxy, int status) {
    return {.What = EProblem::ProxyRefused, .Proxy = proxy.Name(), .Status = status};
}

} // namespace

std::string BasicCredentials(const TProxy& proxy) {
    const std::string plain = proxy.User + ":" + proxy.Password;
    std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(plain.data()),
                                  static_cast<int>(plain.size()));
    out.resize(static_cast<std::size_t>(n));
    return "Basic " + out;
}

TConnection::TConnection(const THttpOptions& options) : FOptions(options) {}

// Runs the queued operation to its end (the stream's expiry included).
void TConnection::RunIo() {
    FIo.restart();
    FIo.run();
}

TConnection::TPlain& TConnection::Lowest() {
    return FSecure ? beast::get_lowest_layer(*FSecure) : *FPlain;
}

void TConnection::Close() {
    if (!Connected())
        return;
    // OpenSSL spoils the session of a TLS connection dropped without a
    // close_notify. One whose answer the client took (read to its end, or
    // the head of a redirect or a refusal) ended as well as a close_notify
    // would end it, and its session stays resumable; nothing more is sent.
    if (FSecure && FAnswered)
        SSL_set_shutdown(FSecure->native_handle(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    beast::error_code ignored;
    Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    Lowest().socket().close(ignored);
    FSecure.reset();
    FPlain.reset();
}

void TConnection::Abort() {
    FAborted = true;
    // Runs on the fetching thread, inside its next or current wait.
    asio::post(FIo, [this] {
        if (Connected()) {
            beast::error_code ignored;
            Lowest().socket().close(ignored);
        }
    });
}

// The connection to `host`, the server or a proxy (`proxy` set).
TProblem TConnection::Connect(const std::string& host, std::uint16_t port, const TProxy* proxy) {
    TProblem problem{.Host = host, .Port = port, .Proxy = proxy ? proxy->Name() : std::string()};
    tcp::resolver resolver(FIo);
    beast::error_code ec;
    const auto endpoints = resolver.resolve(host, std::to_string(port), ec);
    if (ec) {
        problem.What = proxy ? EProblem::ProxyResolve : EProblem::Resolve;
        problem.Reason = ec.message();
        return problem;
    }
    FPlain.emplace(FIo);
    FPlain->expires_after(FOptions.ConnectTimeout);
    beast::error_code result = asio::error::would_block;
    FPlain->async_connect(endpoints,
                          [&](beast::error_code e, const tcp::endpoint&) { result = e; });
    RunIo();
    if (!result) {
        // What is written goes at once: after a TLS client's Finished the
        // request would otherwise wait for the server's acknowledgement.
        beast::error_code ignored;
        FPlain->socket().set_option(tcp::no_delay(true), ignored);
        return {};
    }
    problem.Reason = result.message();
    if (proxy)
        problem.What = EProblem::ProxyConnect;
    else if (result == asio::error::connection_refused)
        problem.What = EProblem::ConnectRefused;
    else if (result == beast::error::timeout)
        problem.What = EProblem::ConnectTimeout;
    else
        problem.What = EProblem::Connect;
    return problem;
}

// Asks the proxy for a tunnel to `url`'s server: CONNECT host:port.
TProblem TConnection::OpenTunnel(const TUrl& url, const TProxy& proxy) {
    const std::string authority = search::HostAndPort(url.Host, url.Port);
    http::request<http::empty_body> request{http::verb::connect, authority, 11};
    request.set(http::field::host, authority);
    if (!proxy.User.empty() || !proxy.Password.empty())
        request.set(http::field::proxy_authorization, BasicCredentials(proxy));
    FPlain->expires_after(FOptions.ReadTimeout);
    beast::error_code result = asio::error::would_block;
    http::async_write(*FPlain, request, [&](beast::error_code e, std::size_t) { result = e; });
    RunIo();
    if (!result) {
        beast::flat_buffer buffer;
        http::response_parser<http::empty_body> parser;
        parser.skip(true); // the answer to a CONNECT has no body
        result = asio::error::would_block;
        FPlain->expires_after(FOptions.ReadTimeout);
        http::async_read_header(*FPlain, buffer, parser,
                                [&](beast::error_code e, std::size_t) { result = e; });
        RunIo();
        if (!result) {
            const int status = static_cast<int>(parser.get().result_int());
            if (status >= 200 && status <= 299)
                return {};
            return ProxyRefused(proxy, status);
        }
    }
    if (FAborted)
        return Overtaken();
    return {.What = EProblem::TunnelFailed,
            .Host = url.Host,
            .Port = url.Port,
            .Proxy = proxy.Name(),
            .Reason = result.message()};
}

// TLS over the open connection (through `tunnel` when set), the certificate
// checked for `url.Host`, or the session kept for the same server resumed.
TProblem TConnection::Handshake(const TUrl& url, const TProxy* tunnel) {
    if (!FTlsContext) {
        std::string error;
        FTlsContext = SharedContext(FOptions.CaFile, error);
        if (!FTlsContext)
            return {.What = EProblem::CaFile, .Reason = error, .Subject = FOptions.CaFile};
    }
    FSecure.emplace(std::move(*FPlain), *FTlsContext);
    FPlain.reset();
    if (!search::IsAddress(url.Host))
        SSL_set_tlsext_host_name(FSecure->native_handle(), url.Host.c_str());
    TCertificateCheck check;
    FSecure->set_verify_callback(CertificateVerifier(check, url.Host));
    OfferSession(FSecure->native_handle(), {.Host = url.Host,
                                            .Port = url.Port,
                                            .Proxy = tunnel ? tunnel->Name() : std::string(),
                                            .ProxyUser = tunnel ? tunnel->User : std::string()});
    Lowest().expires_after(FOptions.ReadTimeout);
    beast::error_code result = asio::error::would_block;
    FSecure->async_handshake(ssl::stream_base::client, [&](beast::error_code e) { result = e; });
    RunIo();
    if (!result)
        return {};
    ForgetSession(FSecure->native_handle());
    if (FAborted)
        return Overtaken();
    if (check.Failed())
        return CertificateProblem(check, url.Host);
    return HandshakeProblem(result, url.Host, url.Port);
}

beast::error_code TConnection::Write(const http::request<http::empty_body>& request) {
    Lowest().expires_after(FOptions.ReadTimeout);
    beast::error_code result = asio::error::would_block;
    const auto done = [&](beast::error_code e, std::size_t) { result = e; };
    if (FSecure)
        http::async_write(*FSecure, request, done);
    else
        http::async_write(*FPlain, request, done);
    RunIo();
    return result;
}

// One wait for incoming data, bounded by the read timeout.
beast::error_code TConnection::ReadSome(beast::flat_buffer& buffer) {
    Lowest().expires_after(FOptions.ReadTimeout);
    beast::error_code result = asio::error::would_block;
    std::size_t got = 0;
    const auto done = [&](beast::error_code e, std::size_t n) {
        result = e;
        got = n;
    };
    if (FSecure)
        FSecure->async_read_some(buffer.prepare(kReadChunk), done);
    else
        FPlain->async_read_some(buffer.prepare(kReadChunk), done);
    RunIo();
    buffer.commit(got);
    return result;
}

TAnswer TConnection::Exchange(const TUrl& url, const std::optional<TProxy>& proxy,
                              const std::string& cookie) {
    TAnswer answer;
    FAnswered = false;
    const bool tunnel = proxy && url.Tls;
    if (proxy)
        answer.Failure = Connect(proxy->Host, proxy->Port, &*proxy);
    else
        answer.Failure = Connect(url.Host, url.Port, nullptr);
    if (!answer.Failure && tunnel)
        answer.Failure = OpenTunnel(url, *proxy);
    if (!answer.Failure && url.Tls) {
        answer.Failure = Handshake(url, tunnel ? &*proxy : nullptr);
        answer.Resumed = !answer.Failure && SSL_session_reused(FSecure->native_handle()) == 1;
    }
    if (FAborted && answer.Failure)
        answer.Failure = Overtaken();
    if (answer.Failure)
        return answer;

    // Fields go on the wire in the order they are set; nothing is added.
    // A proxy forwarding plain HTTP gets the whole address as the target.
    const bool forwarded = proxy && !url.Tls;
    http::request<http::empty_body> request{http::verb::get, forwarded ? UrlText(url) : url.Target,
                                            11};
    request.set("Connection", "Keep-Alive");
    request.set("Content-Type", kContentType);
    request.set("Cache-control", "no-cache");
    request.set("Host", HostHeader(url.Host, url.Port, url.Tls));
    request.set("Accept", kAccept);
    request.set("Accept-Encoding", "identity");
    request.set("User-Agent", kUserAgent);
    if (forwarded && (!proxy->User.empty() || !proxy->Password.empty()))
        request.set("Proxy-Authorization", BasicCredentials(*proxy));
    if (!cookie.empty())
        request.set("Cookie", cookie);
    if (const auto ec = Write(request)) {
        answer.Failure = FAborted ? Overtaken()
                                  : TProblem{.What = EProblem::SendFailed,
                                             .Host = url.Host,
                                             .Port = url.Port,
                                             .Reason = ec.message()};
        return answer;
    }

    std::optional<http::response_parser<http::string_body>> parser;
    auto freshParser = [&] {
        parser.emplace();
        parser->eager(true);
        parser->header_limit(kHeaderLimit);
        parser->body_limit(FOptions.BodyLimit);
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
                answer.Failure = {.What = EProblem::BodyTooLarge,
                                  .Reason = ec.message(),
                                  .Limit = FOptions.BodyLimit};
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
            answer.ProxyAuthenticate = header.find(http::field::proxy_authenticate) != header.end();
            // Only a 2xx body is ever used.
            if (answer.Status < 200 || answer.Status > 299 ||
                IsRedirect(answer.Status, answer.Location.has_value())) {
                FAnswered = true;
                return answer;
            }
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
        if (FAborted) {
            answer.Failure = Overtaken();
            return answer;
        }
        if (ec == beast::error::timeout) {
            answer.Failure = {.What = EProblem::ReadTimeout, .Host = url.Host, .Port = url.Port};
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
    FAnswered = true;
    return answer;
}

} // namespace vendrix::fetch
