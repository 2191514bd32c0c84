/*
 * Turns address text into TUrl values and back. ParseUrl accepts only http and https URIs with a
 * plain host, fills in the scheme's default port and keeps the encoded path and query as the
 * request target. HostHeader and UrlText write a TUrl back as text. ResolveLocation
 * percent-encodes a redirect's Location with EncodeTargetBytes and resolves it against the base as
 * UrlText writes it. It then runs the result through ParseUrl again, so a redirect target passes
 * the same host and port checks as the first address.
 */
#include "fetch/Url.h"

#include "search/GbkText.h"
#include "search/Host.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <cctype>

namespace vendrix::fetch {

std::optional<TUrl> ParseUrl(std::string_view url, std::string* why) {
    // Each refusal sets `why` only when the caller passed one; with a null `why` the caller just
    // gets nullopt.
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
    // Registered names and both IP forms are taken; any other host type, such as an IPvFuture
    // literal, is refused.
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

// Goes byte by byte. A "%" followed by two hex digits is kept as an existing escape, and any other
// "%" is encoded itself. For example, "a b%zz" becomes "a%20b%25zz".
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
            // The high nibble comes before the low one, in upper-case hex, so the byte 0xE4
            // becomes "%E4".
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
    // Only a port that differs from the default is written: port 8080 over http gives "h:8080",
    // and 443 over https gives "h".
    if (port != (tls ? 443 : 80))
        out += ":" + std::to_string(port);
    return out;
}

std::string UrlText(const TUrl& url) {
    return (url.Tls ? "https://" : "http://") + HostHeader(url.Host, url.Port, url.Tls) +
           url.Target;
}

std::optional<TUrl> ResolveLocation(const TUrl& base, std::string_view location, std::string* why) {
    // `why` is set before any check, so each early nullopt below carries this reason; only the
    // final ParseUrl replaces it.
    if (why)
        *why = "the Location is not an http:// or https:// address";
    location = search::TrimBlanks(location);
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
    // The base is written out as text and parsed again, because resolve works on a parsed URL. A
    // default port is left out of that text, as HostHeader does.
    const std::string baseText = UrlText(base);
    const auto baseUrl = boost::urls::parse_uri(baseText);
    if (!baseUrl)
        return std::nullopt;
    boost::urls::url resolved;
    // Relative references such as "../x", "?q" or "//other/p" are resolved against the base's
    // authority and path by RFC 3986 rules.
    if (!boost::urls::resolve(*baseUrl, *reference, resolved))
        return std::nullopt;
    // The resolved address goes through ParseUrl again, so a redirect to user info, a refused host
    // or a bad port is turned down just as a first address would be.
    return ParseUrl(resolved.buffer(), why);
}

} // namespace vendrix::fetch
