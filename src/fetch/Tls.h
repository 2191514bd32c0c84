#pragma once

#include "fetch/Failure.h"

#include <boost/asio/ssl.hpp>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// TLS for the fetch: the shared client set-up with its trust store and its
// kept sessions, the check that a certificate is for the host asked for, and
// what a failed handshake or certificate comes down to.
namespace vendrix::fetch {

// The TLS client set-up for `caFile`, made once and shared by every fetch:
// the system's trust store alone takes tens of milliseconds to read, more
// than a whole fetch on loopback. Null (and `error` set) when the file is
// refused (see search::ReadCaFile).
std::shared_ptr<boost::asio::ssl::context> SharedContext(const std::string& caFile,
                                                         std::string& error);

// Session resumption. Every search opens a new connection, so to the same
// gateway most of a fetch over https is the full handshake; the shared
// context keeps the newest session of each server and offers it on the next
// connection there, which then skips the certificate exchange (the session
// keeps the verified result of the handshake that made it).
//
// Sessions are kept apart by everything that names the peer: the host as
// asked for (also the certificate's name checked), the port, and the proxy
// (and its user) a tunnel goes through, so that a ticket never links
// connections made through different proxies. A context is made per trusted
// CA file, so sessions never cross trust stores either.
struct TSessionKey {
    std::string Host;
    std::uint16_t Port = 0;
    std::string Proxy; // "host:port" of the tunnelling proxy, empty when straight
    std::string ProxyUser;
    auto operator<=>(const TSessionKey&) const = default;
};

// Before `ssl`'s handshake: offers it the session kept for `key`, if any (a
// TLS 1.3 one is taken out: tickets are for one use), and has the sessions
// the server sends on it kept under `key`. `ssl` must come from a context
// made by SharedContext.
void OfferSession(SSL* ssl, const TSessionKey& key);
// After `ssl`'s handshake failed: drops what is kept under its key.
void ForgetSession(SSL* ssl);
// Drops every session `context` keeps (the next handshakes are full ones).
void ForgetSessions(boost::asio::ssl::context& context);

// The names a certificate is for: its DNS and address alternative names, or
// its common name when it has none; "no name" when it has neither. As the
// certificate has them: outside text, to be escaped before it is shown.
std::string CertificateNames(X509* cert);

// True when `cert` is for `host`: an address among its address names, a
// name matching one of its DNS names (a "*." wildcard covers one label), or
// its common name when it has no DNS names, as OpenSSL checks them.
bool CertificateIsFor(X509* cert, const std::string& host);

// What the certificate check of one handshake found wrong.
struct TCertificateCheck {
    int Error = X509_V_OK; // the chain's first error
    std::string Names;     // set when the certificate is not for the host
    bool Failed() const { return Error != X509_V_OK || !Names.empty(); }
};

// The verify callback of a handshake with `host`: the chain as OpenSSL
// verified it, then the server's own certificate checked for `host`; what
// fails is noted in `check`, which must outlive the handshake.
std::function<bool(bool, boost::asio::ssl::verify_context&)>
CertificateVerifier(TCertificateCheck& check, std::string host);

// The problem a failed `check` is, for a server at `host`.
TProblem CertificateProblem(const TCertificateCheck& check, const std::string& host);

// The problem a handshake with host:port ended in when the certificate was
// not the cause: a timeout, or OpenSSL's own reason.
TProblem HandshakeProblem(const boost::system::error_code& error, const std::string& host,
                          std::uint16_t port);

} // namespace vendrix::fetch
