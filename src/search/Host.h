#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Host names and ports as every part of the program writes and checks them:
// the proxy setting, the router and the addresses a server redirects to.
namespace vendrix::search {

// Why `host` (percent-decoded, an IPv6 address without its brackets) is not
// a plain DNS name, an IPv4 address or an IPv6 address, in English; "" when
// it is one. A host goes into request lines, headers and the web engine's
// switches: a "%", a space, a control character or any other byte no host
// name holds could forge a header or a switch there.
std::string HostRefusal(std::string_view host);

// True for an IPv4 or IPv6 address (no name to resolve, no SNI to send).
bool IsAddress(std::string_view host);

// `host` as an address writes it: an IPv6 address in brackets.
std::string BracketedHost(std::string_view host);

// "host:port", the port always written and an IPv6 address bracketed.
std::string HostAndPort(std::string_view host, std::uint16_t port);

// The port `text` gives: decimal digits only, 1 to 65535.
std::optional<std::uint16_t> ParsePort(std::string_view text);

} // namespace vendrix::search
