#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The addresses the fetch goes to: the router's, and those a server
// redirects to. Hosts are checked and written by search/Host.h.
namespace vendrix::fetch {

struct TUrl {
    std::string Host;
    std::uint16_t Port = 80;
    std::string Target; // path and query, at least "/"
    bool Tls = false;   // https
};

// "http[s]://host[:port][/path][?query][#fragment]" (the fragment dropped);
// nullopt for anything else, user info included, and for a host that is not
// a plain name or address once percent-decoded (search::HostRefusal); `why`
// then gets the reason in English.
std::optional<TUrl> ParseUrl(std::string_view url, std::string* why = nullptr);

// The Host header value: the port only when it is not the scheme's own
// (80, or 443 with `tls`).
std::string HostHeader(std::string_view host, std::uint16_t port, bool tls = false);

// The address `url` names, with its scheme ("https://h:8443/p?q").
std::string UrlText(const TUrl& url);

// `text` with every byte a request target may not hold (controls, space,
// non-ASCII, " < > \\ ^ ` { | } and a "%" that starts no escape) percent-encoded.
std::string EncodeTargetBytes(std::string_view text);

// The absolute URL `location` points at, seen from `base`, with the bytes a
// request target may not hold percent-encoded; nullopt when it is neither an
// http nor an https URL, or ParseUrl refuses it (`why` set as there).
std::optional<TUrl> ResolveLocation(const TUrl& base, std::string_view location,
                                    std::string* why = nullptr);

} // namespace vendrix::fetch
