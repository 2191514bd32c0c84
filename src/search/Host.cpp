/*
 * Checks and formats the hosts and ports that settings name. HostRefusal gives an English reason,
 * or "" for a host it accepts: an IPv6 address without a scope, or a name of letters, digits, '-',
 * '.' and '_' within the length limits. BracketedHost and HostAndPort bracket any host holding ':'
 * before a port is joined to it, and ParsePort reads a port from 1 to 65535.
 */
#include "search/Host.h"

#include <boost/asio/ip/address.hpp>

#include <charconv>

namespace vendrix::search {

namespace {

bool IsNameByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

} // namespace

bool IsAddress(std::string_view host) {
    boost::system::error_code ec;
    // make_address parses both IPv4 and IPv6 text; any parse failure sets ec.
    boost::asio::ip::make_address(std::string(host), ec);
    // A scope ("fe80::1%eth0") is no part of an address a setting may name.
    return !ec && host.find('%') == std::string_view::npos;
}

std::string HostRefusal(std::string_view host) {
    if (host.empty())
        return "the host is empty";
    for (const char ch : host) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            return "the host holds a control character";
        if (c == ' ')
            return "the host holds a space";
        if (c == '%')
            return "the host holds \"%\"";
    }
    // Any ':' means the host must be an IPv6 address; a dotted IPv4 address has no ':' and passes
    // the name checks below.
    if (host.find(':') != std::string_view::npos)
        return IsAddress(host) ? std::string() : "the host is not an IPv6 address";
    for (const char ch : host)
        if (!IsNameByte(static_cast<unsigned char>(ch)))
            return "the host holds a character no host name holds";
    if (host.size() > 253)
        return "the host is longer than 253 characters";
    // Labels of 1 to 63 characters; one dot may end the name.
    std::string_view rest = host.ends_with('.') ? host.substr(0, host.size() - 1) : host;
    // For example "example.com." is checked as "example.com", while "a..b" has an empty label and
    // is refused.
    for (;;) {
        const std::size_t dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        if (label.empty() || label.size() > 63)
            return "the host has an empty or overlong label";
        if (dot == std::string_view::npos)
            return {};
        rest.remove_prefix(dot + 1);
    }
}

std::string BracketedHost(std::string_view host) {
    // For example "::1" with port 443 becomes "[::1]:443" through HostAndPort.
    return host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]"
                                                    : std::string(host);
}

std::string HostAndPort(std::string_view host, std::uint16_t port) {
    return BracketedHost(host) + ":" + std::to_string(port);
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
    unsigned value = 0;
    // Signs are refused outright; from_chars reports text that is too large, and 0 or values above
    // 65535 are refused below, while leading zeros pass, so "0080" reads as 80.
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace vendrix::search
