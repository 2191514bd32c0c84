/*
 * Turns proxy settings into TProxy values and decides which hosts skip the proxy. ParseProxy reads
 * one address through Boost.URL. NoProxyEntries splits a no_proxy list into names, address blocks
 * and "*", and BypassesProxy matches a host against them with Address and SamePrefix. ProxyFor
 * ties these together: an explicit setting is parsed directly, while "system" picks http_proxy or
 * https_proxy through ProxyVariable, consults no_proxy, and only then parses the chosen value.
 */
#include "search/Proxy.h"

#include "search/GbkText.h"
#include "search/Host.h"

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <stdexcept>

namespace vendrix::search {

namespace asio = boost::asio;

namespace {

constexpr auto ToLower = AsciiLower;

} // namespace

std::string TProxy::Name() const {
    return HostAndPort(Host, Port);
}

std::optional<TProxy> ParseProxy(std::string_view text, std::string* why) {
    // Each refusal leaves through this lambda, which fills `why` only when the caller passed one
    // and yields nullopt.
    const auto refuse = [why](std::string reason) -> std::optional<TProxy> {
        if (why)
            *why = std::move(reason);
        return std::nullopt;
    };
    text = TrimBlanks(text);
    std::string full(text);
    if (full.find("://") == std::string::npos)
        full = "http://" + full;
    const auto parsed = boost::urls::parse_uri(full);
    if (!parsed || parsed->scheme_id() != boost::urls::scheme::http || !parsed->has_authority())
        return refuse("it is not an http://[user:password@]host:port address");
    const boost::urls::url_view& u = *parsed;
    if (u.host_type() != boost::urls::host_type::name &&
        u.host_type() != boost::urls::host_type::ipv4 &&
        u.host_type() != boost::urls::host_type::ipv6)
        return refuse("it is not an http://[user:password@]host:port address");
    if (!(u.encoded_path().empty() || u.encoded_path() == "/") || u.has_query() || u.has_fragment())
        return refuse("it has a path, a query or a fragment");
    TProxy proxy;
    proxy.Host = u.host_address();
    // The decoded host goes into request lines and the engine's switches.
    if (std::string reason = HostRefusal(proxy.Host); !reason.empty())
        return refuse(reason + "; a host must be a plain DNS name, an IPv4 address or a [IPv6] "
                               "address");
    proxy.Port = 1080;
    if (u.has_port()) {
        const auto port = ParsePort(u.port());
        if (!port)
            return refuse("its port is not from 1 to 65535");
        proxy.Port = *port;
    }
    if (u.has_userinfo()) {
        // Boost.URL's user() and password() return percent-decoded text, so "a%40b" is stored as
        // "a@b".
        proxy.User = u.user();
        proxy.Password = u.password();
    }
    return proxy;
}

namespace {

// The address `text` names ("10.0.0.1", "::1", "[::1]"), or nullopt.
std::optional<asio::ip::address> Address(std::string_view text) {
    // Brackets are stripped only when something lies between them, so "[]" stays as it is and
    // fails IsAddress.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    // Checked first because make_address without an error code throws on text that is no address.
    if (!IsAddress(text))
        return std::nullopt;
    return asio::ip::make_address(std::string(text));
}

// True when the first `bits` bits of `a` and `b` are the same.
bool SamePrefix(const asio::ip::address& a, const asio::ip::address& b, int bits) {
    // Different families never match, so an IPv4-mapped IPv6 address is not in an IPv4 block.
    if (a.is_v4() != b.is_v4())
        return false;
    std::array<unsigned char, 16> x{};
    std::array<unsigned char, 16> y{};
    if (a.is_v4()) {
        const auto ab = a.to_v4().to_bytes();
        const auto bb = b.to_v4().to_bytes();
        std::copy(ab.begin(), ab.end(), x.begin());
        std::copy(bb.begin(), bb.end(), y.begin());
    } else {
        x = a.to_v6().to_bytes();
        y = b.to_v6().to_bytes();
    }
    for (int i = 0; i < bits; ++i) {
        const int mask = 0x80 >> (i % 8);
        if ((x[std::size_t(i / 8)] & mask) != (y[std::size_t(i / 8)] & mask))
            return false;
    }
    return true;
}

} // namespace

std::vector<TNoProxyEntry> NoProxyEntries(std::string_view noProxy) {
    std::vector<TNoProxyEntry> entries;
    std::size_t start = 0;
    // `<=` lets the last piece be read; when no separator is left, `end` is the size and `start`
    // then passes it, ending the loop.
    while (start <= noProxy.size()) {
        const std::size_t end = std::min(noProxy.find_first_of(", \t", start), noProxy.size());
        std::string entry = ToLower(noProxy.substr(start, end - start));
        start = end + 1;
        // Runs of separators give empty pieces, which are skipped: "a, b" yields "a", "" and "b".
        if (entry.empty())
            continue;
        if (entry == "*") {
            entries.push_back({TNoProxyEntry::EKind::All, "*", 0});
            continue;
        }
        if (const auto slash = entry.find('/'); slash != std::string::npos) {
            const auto address = Address(std::string_view(entry).substr(0, slash));
            const std::string_view digits = std::string_view(entry).substr(slash + 1);
            int bits = -1;
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), bits);
            const int width = address && address->is_v4() ? 32 : 128;
            if (!address || digits.empty() || ec != std::errc{} ||
                end != digits.data() + digits.size() || bits < 0 || bits > width)
                continue;
            // curl compares the whole address for "/0".
            entries.push_back(
                {TNoProxyEntry::EKind::Network, address->to_string(), bits == 0 ? width : bits});
            continue;
        }
        // A bare address is a block of one; to_string stores it without brackets, in the form
        // BypassesProxy later reads back with make_address.
        if (const auto address = Address(entry)) {
            entries.push_back(
                {TNoProxyEntry::EKind::Network, address->to_string(), address->is_v4() ? 32 : 128});
            continue;
        }
        // A name, without the dots around it; "host:port" is no name.
        while (!entry.empty() && entry.front() == '.')
            entry.erase(0, 1);
        // Leading dots all go but only one trailing dot: ".internal." becomes "internal".
        if (entry.ends_with('.'))
            entry.pop_back();
        if (!entry.empty() && HostRefusal(entry).empty())
            entries.push_back({TNoProxyEntry::EKind::Name, entry, 0});
    }
    return entries;
}

bool BypassesProxy(std::string_view host, std::string_view noProxy) {
    // Host and entries are both passed through ToLower; a trailing dot is dropped from names only,
    // so "example.com." compares as "example.com".
    std::string name = ToLower(host);
    const auto hostAddress = Address(name);
    if (!hostAddress && name.ends_with('.'))
        name.pop_back();
    // The list is split again on every call, and the loop returns at the first entry that matches.
    for (const TNoProxyEntry& entry : NoProxyEntries(noProxy)) {
        switch (entry.Kind) {
        case TNoProxyEntry::EKind::All:
            return true;
        case TNoProxyEntry::EKind::Network:
            // An address stands for the addresses of its block only.
            if (hostAddress &&
                SamePrefix(*hostAddress, asio::ip::make_address(entry.Text), entry.Bits))
                return true;
            break;
        case TNoProxyEntry::EKind::Name:
            // A name is not an address with suffixes.
            if (!hostAddress && (name == entry.Text || (name.size() > entry.Text.size() &&
                                                        name.ends_with("." + entry.Text))))
                return true;
            break;
        }
    }
    return false;
}

std::optional<std::string> ProcessVariable(const char* name) {
    const char* text = std::getenv(name);
    return text ? std::optional<std::string>(text) : std::nullopt;
}

std::optional<std::string> ProxyVariable(const TVariable& environment, const char* lower,
                                         const char* upper) {
    auto value = environment(lower);
    // An empty lower-case variable counts as unset: http_proxy="" with HTTP_PROXY="p:8080" gives
    // "p:8080".
    if (!value || value->empty())
        value = environment(upper);
    return value && !value->empty() ? value : std::nullopt;
}

std::optional<TProxy> ProxyFor(std::string_view setting, bool tls, std::string_view host,
                               const TVariable& environment) {
    if (setting.empty())
        return std::nullopt;
    // An explicit address ignores `tls`, `host` and no_proxy.
    if (setting != "system") {
        std::string why;
        auto proxy = ParseProxy(setting, &why);
        if (!proxy)
            throw std::invalid_argument("the proxy setting is refused: " + why);
        return proxy;
    }
    const char* name = tls ? "https_proxy" : "http_proxy";
    const auto value = tls ? ProxyVariable(environment, "https_proxy", "HTTPS_PROXY")
                           : ProxyVariable(environment, "http_proxy", "HTTP_PROXY");
    if (!value)
        return std::nullopt;
    // no_proxy is consulted before the value is parsed, so a bypassed host goes direct without the
    // proxy variable ever being checked.
    if (const auto noProxy = ProxyVariable(environment, "no_proxy", "NO_PROXY");
        noProxy && BypassesProxy(host, *noProxy))
        return std::nullopt;
    std::string why;
    auto proxy = ParseProxy(*value, &why);
    // The value is not quoted: it may hold a password.
    if (!proxy)
        throw std::invalid_argument(std::string("the ") + name + " variable is refused: " + why);
    return proxy;
}

} // namespace vendrix::search
