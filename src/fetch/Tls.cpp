#include "fetch/Tls.h"

#include "search/CaFile.h"
#include "search/Host.h"

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/error.hpp>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>

namespace vendrix::fetch {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;

namespace {

// At most this many servers' sessions are kept; the longest unused goes first.
constexpr std::size_t kMaxSessions = 32;

// The sessions of one context, one per key; used from every fetching thread.
class TSessionCache {
public:
    TSessionCache() = default;
    TSessionCache(const TSessionCache&) = delete;
    TSessionCache& operator=(const TSessionCache&) = delete;
    ~TSessionCache() { Clear(); }

    // Keeps `session` (its reference taken over) under `key`, in place of
    // what was there: the newest ticket is the one to use.
    void Put(const TSessionKey& key, SSL_SESSION* session) {
        const std::lock_guard guard(FLock);
        auto it = FEntries.find(key);
        if (it != FEntries.end()) {
            SSL_SESSION_free(it->second.Session);
        } else {
            if (FEntries.size() >= kMaxSessions)
                EraseOldest();
            it = FEntries.emplace(key, TEntry{}).first;
        }
        it->second = {session, ++FClock};
    }

    // A reference to the session kept under `key`, or null; a TLS 1.3
    // session leaves the cache, an expired one is dropped.
    SSL_SESSION* Take(const TSessionKey& key) {
        const std::lock_guard guard(FLock);
        const auto it = FEntries.find(key);
        if (it == FEntries.end())
            return nullptr;
        SSL_SESSION* session = it->second.Session;
        const long made = SSL_SESSION_get_time(session);
        const long lasts = SSL_SESSION_get_timeout(session);
        if (!SSL_SESSION_is_resumable(session) || std::time(nullptr) - made >= lasts) {
            SSL_SESSION_free(session);
            FEntries.erase(it);
            return nullptr;
        }
        if (SSL_SESSION_get_protocol_version(session) >= TLS1_3_VERSION) {
            FEntries.erase(it);
            return session;
        }
        it->second.Used = ++FClock;
        SSL_SESSION_up_ref(session);
        return session;
    }

    void Drop(const TSessionKey& key) {
        const std::lock_guard guard(FLock);
        if (const auto it = FEntries.find(key); it != FEntries.end()) {
            SSL_SESSION_free(it->second.Session);
            FEntries.erase(it);
        }
    }

    void Clear() {
        const std::lock_guard guard(FLock);
        for (const auto& [key, entry] : FEntries)
            SSL_SESSION_free(entry.Session);
        FEntries.clear();
    }

private:
    struct TEntry {
        SSL_SESSION* Session = nullptr;
        std::uint64_t Used = 0; // FClock when put or last offered
    };

    void EraseOldest() {
        const auto oldest =
            std::min_element(FEntries.begin(), FEntries.end(), [](const auto& a, const auto& b) {
                return a.second.Used < b.second.Used;
            });
        SSL_SESSION_free(oldest->second.Session);
        FEntries.erase(oldest);
    }

    std::mutex FLock;
    std::map<TSessionKey, TEntry> FEntries;
    std::uint64_t FClock = 0;
};

// The context's session cache and a connection's key live in OpenSSL's
// extra data (asio keeps its verify callback in the "app data" slot).
int CacheIndex() {
    static const int index = SSL_CTX_get_ex_new_index(
        0, nullptr, nullptr, nullptr, [](void*, void* cache, CRYPTO_EX_DATA*, int, long, void*) {
            delete static_cast<TSessionCache*>(cache);
        });
    return index;
}

int KeyIndex() {
    static const int index = SSL_get_ex_new_index(
        0, nullptr, nullptr, nullptr, [](void*, void* key, CRYPTO_EX_DATA*, int, long, void*) {
            delete static_cast<TSessionKey*>(key);
        });
    return index;
}

TSessionCache* CacheOf(SSL_CTX* context) {
    return static_cast<TSessionCache*>(SSL_CTX_get_ex_data(context, CacheIndex()));
}

// OpenSSL's word that a session arrived: at the end of a TLS 1.2 handshake,
// or as a TLS 1.3 ticket after it (read with the answer). Kept only for a
// peer whose certificate was verified.
int KeepNewSession(SSL* ssl, SSL_SESSION* session) {
    const auto* key = static_cast<const TSessionKey*>(SSL_get_ex_data(ssl, KeyIndex()));
    TSessionCache* cache = CacheOf(SSL_get_SSL_CTX(ssl));
    if (key == nullptr || cache == nullptr || SSL_get_verify_result(ssl) != X509_V_OK ||
        !SSL_SESSION_is_resumable(session))
        return 0;
    cache->Put(*key, session);
    return 1; // the reference is the cache's now
}

} // namespace

void OfferSession(SSL* ssl, const TSessionKey& key) {
    TSessionCache* cache = CacheOf(SSL_get_SSL_CTX(ssl));
    if (cache == nullptr)
        return;
    delete static_cast<TSessionKey*>(SSL_get_ex_data(ssl, KeyIndex()));
    SSL_set_ex_data(ssl, KeyIndex(), new TSessionKey(key));
    if (SSL_SESSION* session = cache->Take(key)) {
        SSL_set_session(ssl, session);
        SSL_SESSION_free(session);
    }
}

void ForgetSession(SSL* ssl) {
    TSessionCache* cache = CacheOf(SSL_get_SSL_CTX(ssl));
    const auto* key = static_cast<const TSessionKey*>(SSL_get_ex_data(ssl, KeyIndex()));
    if (cache != nullptr && key != nullptr)
        cache->Drop(*key);
}

void ForgetSessions(ssl::context& context) {
    if (TSessionCache* cache = CacheOf(context.native_handle()))
        cache->Clear();
}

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
    // Sessions are kept by TSessionCache, by server, not in OpenSSL's own
    // store (which a client never looks in).
    SSL_CTX* native = context->native_handle();
    SSL_CTX_set_session_cache_mode(native,
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(native, KeepNewSession);
    SSL_CTX_set_ex_data(native, CacheIndex(), new TSessionCache);
    made[caFile] = context;
    return context;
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

bool CertificateIsFor(X509* cert, const std::string& host) {
    if (cert == nullptr)
        return false;
    if (search::IsAddress(host))
        return X509_check_ip_asc(cert, host.c_str(), 0) == 1;
    char* peername = nullptr;
    const int result = X509_check_host(cert, host.c_str(), host.size(), 0, &peername);
    OPENSSL_free(peername);
    return result == 1;
}

std::function<bool(bool, ssl::verify_context&)> CertificateVerifier(TCertificateCheck& check,
                                                                    std::string host) {
    return [&check, host = std::move(host)](bool preverified, ssl::verify_context& context) {
        X509_STORE_CTX* store = context.native_handle();
        if (!preverified) {
            if (check.Error == X509_V_OK)
                check.Error = X509_STORE_CTX_get_error(store);
            return false;
        }
        // Only the server's own certificate, at the end of the chain, names it.
        if (X509_STORE_CTX_get_error_depth(store) > 0)
            return true;
        X509* cert = X509_STORE_CTX_get_current_cert(store);
        if (!CertificateIsFor(cert, host)) {
            check.Names = CertificateNames(cert);
            return false;
        }
        return true;
    };
}

TProblem CertificateProblem(const TCertificateCheck& check, const std::string& host) {
    TProblem problem;
    problem.Host = host;
    if (!check.Names.empty()) {
        problem.What = EProblem::CertificateName;
        problem.Names = check.Names;
        return problem;
    }
    problem.Reason = X509_verify_cert_error_string(check.Error);
    switch (check.Error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        problem.What = EProblem::CertificateUntrusted;
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        problem.What = EProblem::CertificateExpired;
        break;
    default:
        problem.What = EProblem::CertificateRejected;
        break;
    }
    return problem;
}

TProblem HandshakeProblem(const boost::system::error_code& error, const std::string& host,
                          std::uint16_t port) {
    TProblem problem;
    problem.Host = host;
    problem.Port = port;
    if (error == beast::error::timeout) {
        problem.What = EProblem::TlsTimeout;
        return problem;
    }
    std::string why = error.message();
    if (error.category() == asio::error::get_ssl_category()) {
        // OpenSSL's own reason, without the library and function around it.
        char text[256] = {};
        ERR_error_string_n(static_cast<unsigned long>(error.value()), text, sizeof text);
        if (const char* reason = ERR_reason_error_string(static_cast<unsigned long>(error.value())))
            why = reason;
        else if (*text)
            why = text;
    }
    problem.What = EProblem::Tls;
    problem.Reason = why;
    return problem;
}

} // namespace vendrix::fetch
