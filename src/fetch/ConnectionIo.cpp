// The connection's waits: connecting (straight or to a proxy), the tunnel
// through a proxy, the TLS handshake, writing a request and reading what
// comes back. Each runs one asynchronous operation on the connection's own
// I/O context to its end, bounded by the stream's expiry. Kept apart from the
// exchange itself, as these hold nearly all of the Asio and Beast templates.
#include "fetch/Connection.h"

#include "fetch/Tls.h"
#include "search/Host.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/write.hpp>

#include <openssl/ssl.h>

#include <sstream>

namespace vendrix::fetch {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using search::TProxy;

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

TProblem ProxyRefused(const TProxy& proxy, int status) {
    return {.What = EProblem::ProxyRefused, .Proxy = proxy.Name(), .Status = status};
}

} // namespace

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
    beast::error_code result = Write(request);
    if (!result) {
        beast::flat_buffer buffer;
        http::response_parser<http::empty_body> parser;
        parser.skip(true); // the answer to a CONNECT has no body
        // The head is parsed once it is whole; each read brings more of it.
        while (!result && !parser.is_header_done()) {
            result = ReadSome(buffer);
            if (result)
                break;
            buffer.consume(parser.put(buffer.data(), result));
            if (result == http::error::need_more)
                result = {};
        }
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
    // The request's bytes, made first and written as one buffer: Beast's
    // own message writer over the TLS stream costs the build more than the
    // rest of the connection.
    std::ostringstream wire;
    wire << request;
    const std::string bytes = std::move(wire).str();
    Lowest().expires_after(FOptions.ReadTimeout);
    beast::error_code result = asio::error::would_block;
    const auto done = [&](beast::error_code e, std::size_t) { result = e; };
    if (FSecure)
        asio::async_write(*FSecure, asio::buffer(bytes), done);
    else
        asio::async_write(*FPlain, asio::buffer(bytes), done);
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

} // namespace vendrix::fetch
