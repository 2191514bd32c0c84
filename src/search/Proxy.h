#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The proxy setting read the way curl and wget read theirs: an address of
// its own, or "system" for the conventional environment variables. Both the
// search fetch and the web engine go through what it names.
namespace vendrix::search {

// A proxy to send requests through.
struct TProxy {
    std::string Host;
    std::uint16_t Port = 0;
    std::string User; // with Password: sent as Proxy-Authorization: Basic
    std::string Password;
    // "host:port", never the credentials: for logs and messages.
    std::string Name() const;
};

// "http://[user:password@]host[:port][/]" (the port 1080 when left out, as
// curl has it; a scheme-less "host:port" as curl takes it too); nullopt for
// anything else, `why` then set to the reason ("it is not ...", "the host
// holds a space; ...": English, without the text, which may hold a password). User and password are
// percent-decoded; the host must be a plain name or address (see HostRefusal) once decoded.
std::optional<TProxy> ParseProxy(std::string_view text, std::string* why = nullptr);

// One entry of a no_proxy list that can match a host.
struct TNoProxyEntry {
    enum class EKind { All, Name, Network };
    EKind Kind = EKind::Name;
    std::string Text; // Name: lower case, without the dots around; Network: the address
    int Bits = 0;     // Network: the prefix length; 32 or 128 for a single address
    bool operator==(const TNoProxyEntry&) const = default;
};

// The entries of `noProxy` ("example.com,.internal,10.0.0.1,127.0.0.0/8,*"),
// split at commas and blanks, read as curl reads no_proxy: "*" is every
// host, an address or a CIDR block ("/0" as curl reads it: the whole
// address) stands for the addresses in it, a name for itself and its
// subdomains. What matches no host for curl either ("host:port", anything
// that is neither a name nor an address) is left out.
std::vector<TNoProxyEntry> NoProxyEntries(std::string_view noProxy);

// True when `host` is one `noProxy` says to reach directly (see NoProxyEntries).
bool BypassesProxy(std::string_view host, std::string_view noProxy);

// A variable's value, or nullopt when it is not set.
using TVariable = std::function<std::optional<std::string>(const char* name)>;

// The process environment's variable `name`, as its bytes; the one reader
// of the environment for settings and proxies.
std::optional<std::string> ProcessVariable(const char* name);

// The first of `lower` and `upper` that is set and not empty.
std::optional<std::string> ProxyVariable(const TVariable& environment, const char* lower,
                                         const char* upper);

// The proxy `setting` ("", "system" or an address) names for a request to
// `host` over https (`tls`) or http, with `environment` giving the variables
// for "system": http_proxy/HTTP_PROXY, https_proxy/HTTPS_PROXY and
// no_proxy/NO_PROXY. nullopt: straight to the server. Throws
// std::invalid_argument for a setting or a variable that is no proxy address
// (its text, which may hold a password, not quoted).
std::optional<TProxy> ProxyFor(std::string_view setting, bool tls, std::string_view host,
                               const TVariable& environment);

} // namespace vendrix::search
