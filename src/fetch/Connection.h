#pragma once

#include "fetch/Failure.h"
#include "fetch/Http.h"
#include "fetch/Redirect.h"
#include "fetch/Url.h"
#include "search/Proxy.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One connection and one request on it: connecting (straight, or to a proxy
// and through its tunnel), the TLS handshake, the request's bytes and the
// reading of its answer, each wait bounded by the options' timeouts.
namespace vendrix::fetch {

// What one request brought back; the body only when it was read.
struct TAnswer : TAnswerHead {
    TProblem Failure; // none when an answer arrived
    std::string ContentType;
    std::string Body;
    bool Resumed = false; // its TLS handshake resumed a kept session
};

// Base64 of "user:password", as Basic authentication sends it.
std::string BasicCredentials(const search::TProxy& proxy);

class TConnection {
public:
    explicit TConnection(const THttpOptions& options);

    // One request to `url`, straight or through `proxy`, with `cookie` as its
    // Cookie header when not empty, and its answer. The connection stays open
    // until Close().
    TAnswer Exchange(const TUrl& url, const std::optional<search::TProxy>& proxy,
                     const std::string& cookie);
    void Close();
    // Ends the current or next wait at once; safe from any thread.
    void Abort();
    bool Aborted() const { return FAborted; }

private:
    using TPlain = boost::beast::tcp_stream;
    using TSecure = boost::beast::ssl_stream<boost::beast::tcp_stream>;

    void RunIo();
    bool Connected() const { return FPlain || FSecure; }
    TPlain& Lowest();
    TProblem Connect(const std::string& host, std::uint16_t port, const search::TProxy* proxy);
    TProblem OpenTunnel(const TUrl& url, const search::TProxy& proxy);
    TProblem Handshake(const TUrl& url, const search::TProxy* tunnel);
    boost::beast::error_code
    Write(const boost::beast::http::request<boost::beast::http::empty_body>& request);
    // One wait for incoming data, bounded by the read timeout.
    boost::beast::error_code ReadSome(boost::beast::flat_buffer& buffer);
    static TProblem Overtaken() { return {EProblem::Overtaken}; }

    const THttpOptions& FOptions;
    boost::asio::io_context FIo;
    // One of them holds the connection: the plain one, or TLS over it.
    std::optional<TPlain> FPlain;
    std::optional<TSecure> FSecure;
    std::shared_ptr<boost::asio::ssl::context> FTlsContext; // taken for the first https request
    std::atomic<bool> FAborted{false};
    bool FAnswered = false; // the last Exchange read its answer to the end
};

} // namespace vendrix::fetch
