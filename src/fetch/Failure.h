#pragma once

#include <cstdint>
#include <string>

// Why a fetch failed, as the transport finds it: what went wrong and the
// facts around it. Describe() is the one place that turns them into words.
namespace vendrix::fetch {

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

enum class EProblem {
    None,
    NotHttpUrl,           // Subject: the address; Reason: why
    ProxySetting,         // Reason: why the setting or variable is refused
    Overtaken,            // a newer search took over
    Resolve,              // Host unknown; Reason: the resolver's
    ProxyResolve,         // Proxy's host (Host) unknown
    ProxyConnect,         // no connection to Proxy
    ConnectRefused,       // nothing listens at Host:Port
    ConnectTimeout,       // connecting to Host:Port took too long
    Connect,              // no connection to Host:Port for another Reason
    ProxyRefused,         // Proxy answered Status instead
    TunnelFailed,         // Proxy opened no tunnel to Host:Port; Reason
    CaFile,               // Subject: the ca_file; Reason: why it is not used
    CertificateName,      // the certificate is for Names, not Host
    CertificateUntrusted, // Reason: the verifier's
    CertificateExpired,   // Reason: the verifier's
    CertificateRejected,  // Reason: the verifier's
    TlsTimeout,           // the handshake with Host:Port took too long
    Tls,                  // the handshake with Host:Port failed; Reason
    SendFailed,           // the request did not reach Host:Port; Reason
    ReadTimeout,          // Host:Port went quiet
    BadAnswer,            // Reason: what was wrong with the answer
    BodyTooLarge,         // over Limit bytes; Reason
    TooManyRedirects,
    TooManyCookies,
    RedirectUnfollowable, // Reason: why the Location is not followed
    RedirectToPlain,      // https to http
    Status,               // a final answer other than 2xx: Status
    Decode,               // Subject: the charset the body is not in
};

struct TProblem {
    EProblem What = EProblem::None;
    std::string Host{};     // the server's (the proxy's for ProxyResolve)
    std::uint16_t Port = 0; // the server's
    std::string Proxy{};    // the proxy's "host:port"
    int Status = 0;
    std::string Reason{};  // a system's or library's reason, or a refusal
    std::string Names{};   // the names a certificate is for (the server's text)
    std::string Subject{}; // an address, a file or a charset (outside text)
    std::uint64_t Limit = 0;
    explicit operator bool() const { return What != EProblem::None; }
};

// The kind a caller acts on.
EFailure KindOf(EProblem what);

struct TFailureText {
    EFailure Kind = EFailure::None;
    std::string Error;     // English, for the log; outside text escaped
    std::string UserError; // Chinese, for the window: what happened and what to do
};

TFailureText Describe(const TProblem& problem);

} // namespace vendrix::fetch
