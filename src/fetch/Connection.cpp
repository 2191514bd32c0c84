// One exchange on a connection: the request's fields as they go on the wire
// and the answer read, parsed and checked as it comes. The waits themselves
// are in ConnectionIo.cpp.
#include "fetch/Connection.h"

#include "fetch/Redirect.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <openssl/evp.h>
#include <openssl/ssl.h>

namespace vendrix::fetch {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using search::TProxy;

namespace {

constexpr std::string_view kContentType = "application/x-www-form-urlencoded";
constexpr std::string_view kAccept = "image/gif,image/x-xbitmap,image/jpeg,image/pjpeg,*/*";
constexpr std::string_view kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";
// Caps the answer's head at 64 KiB; a longer head ends the parse with an error, which is reported
// as a bad answer.
constexpr std::size_t kHeaderLimit = 64 * 1024;
// Interim (1xx) answers skipped before the real one.
constexpr int kMaxInterimAnswers = 16;

// A bad-answer problem carries only its reason; the host and port are not filled in.
TProblem BadAnswer(std::string why) {
    return {.What = EProblem::BadAnswer, .Reason = std::move(why)};
}

} // namespace

// EVP_EncodeBlock writes four characters for every three bytes, padded, plus a closing NUL, so the
// buffer is sized for that and then cut back to the count it returns: "ab:cd" is 5 bytes, the
// buffer 4*((5+2)/3)+1 = 9, the encoding 8 characters.
std::string BasicCredentials(const TProxy& proxy) {
    const std::string plain = proxy.User + ":" + proxy.Password;
    std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(plain.data()),
                                  static_cast<int>(plain.size()));
    out.resize(static_cast<std::size_t>(n));
    return "Basic " + out;
}

TAnswer TConnection::Exchange(const TUrl& url, const std::optional<TProxy>& proxy,
                              const std::string& cookie) {
    TAnswer answer;
    // Cleared first, so a failed exchange never leaves Close treating the TLS session as properly
    // ended.
    FAnswered = false;
    // Only https through a proxy needs a CONNECT tunnel; plain http goes to the proxy as a
    // forwarded request.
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
    // Abort closes the socket under a wait, so whatever error that caused is reported as Overtaken
    // instead.
    if (FAborted && answer.Failure)
        answer.Failure = Overtaken();
    if (answer.Failure)
        return answer;

    // Fields go on the wire in the order they are set; nothing is added.
    // A proxy forwarding plain HTTP gets the whole address as the target.
    const bool forwarded = proxy && !url.Tls;
    // The version 11 is HTTP/1.1.
    http::request<http::empty_body> request{http::verb::get, forwarded ? UrlText(url) : url.Target,
                                            11};
    request.set("Connection", "Keep-Alive");
    request.set("Content-Type", kContentType);
    request.set("Cache-control", "no-cache");
    request.set("Host", HostHeader(url.Host, url.Port, url.Tls));
    request.set("Accept", kAccept);
    request.set("Accept-Encoding", "identity");
    request.set("User-Agent", kUserAgent);
    // Proxy credentials ride on the request only when forwarding; a tunnel sends them once, in its
    // CONNECT.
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
    // Each parser takes one message, so every interim answer needs a new one; eager makes a put
    // parse body bytes in the same call as the head.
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
            // The buffered bytes cannot finish the next piece; they stay, and starved stops this
            // loop until a read appends more.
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
            // No bytes taken and no error: the parser cannot advance on what is buffered, so the
            // loop waits for a read.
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
        // The head fields are refilled on every pass once the head is whole, which is why
        // SetCookies is cleared before the Set-Cookie lines are added.
        if (parser->is_header_done()) {
            const auto& header = parser->get();
            answer.Status = static_cast<int>(header.result_int());
            // Interim answers were replaced above, so a 1xx here is 101, and it fails the
            // exchange.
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
        // put_eof ends a body that runs to the close, and errors when the head promised more bytes
        // than came.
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

        // starved clears only when the read added bytes, so an empty read does not re-offer the
        // same bytes.
        const std::size_t before = buffer.size();
        const beast::error_code ec = ReadSome(buffer);
        if (buffer.size() > before)
            starved = false;
        // Checked before the read's error, since an abort shows up as whatever error closing the
        // socket produced.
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
    // Moves the body out of the parser rather than copying it.
    answer.Body = parser->release().body();
    FAnswered = true;
    return answer;
}

} // namespace vendrix::fetch
