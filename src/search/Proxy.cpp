#include "search/Proxy.h"

#include "search/GbkText.h"

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace vendrix::search {

namespace asio = boost::asio;

namespace {

using text::TrimBlanks;
constexpr auto ToLower = text::AsciiLower;

} // namespace

std::string TProxy::Name() const {
    const std::string host = Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
    return host + ":" + std::to_string(Port);
}

std::optional<TProxy> ParseProxy(std::string_view text) {
    text = TrimBlanks(text);
    std::string full(text);
    if (full.find("://") == std::string::npos)
        full = "http://" + full;
    const auto parsed = boost::urls::parse_uri(full);
    if (!parsed || parsed->scheme_id() != boost::urls::scheme::http || !parsed->has_authority())
        return std::nullopt;
    const boost::urls::url_view& u = *parsed;
    if (u.host_type() != boost::urls::host_type::name &&
        u.host_type() != boost::urls::host_type::ipv4 &&
        u.host_type() != boost::urls::host_type::ipv6)
        return std::nullopt;
    if (!(u.encoded_path().empty() || u.encoded_path() == "/") || u.has_query() || u.has_fragment())
        return std::nullopt;
    TProxy proxy;
    proxy.Host = u.host_address();
    if (proxy.Host.empty())
        return std::nullopt;
    proxy.Port = 1080;
    if (u.has_port()) {
        const std::string_view port = u.port();
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535)
            return std::nullopt;
        proxy.Port = static_cast<std::uint16_t>(value);
    }
    if (u.has_userinfo()) {
        proxy.User = u.user();
        proxy.Password = u.password();
    }
    return proxy;
}

bool BypassesProxy(std::string_view host, std::string_view noProxy) {
    const std::string name = ToLower(host);
    boost::system::error_code hostError;
    const auto hostAddress = asio::ip::make_address(name, hostError);
    std::size_t start = 0;
    while (start <= noProxy.size()) {
        const std::size_t end = std::min(noProxy.find_first_of(", ", start), noProxy.size());
        std::string entry = ToLower(TrimBlanks(noProxy.substr(start, end - start)));
        start = end + 1;
        if (entry == "*")
            return true;
        if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']')
            entry = entry.substr(1, entry.size() - 2);
        while (!entry.empty() && entry.front() == '.')
            entry.erase(0, 1);
        if (entry.empty())
            continue;
        boost::system::error_code entryError;
        const auto entryAddress = asio::ip::make_address(entry, entryError);
        if (!entryError) {
            // An address stands for itself only.
            if (!hostError && hostAddress == entryAddress)
                return true;
            continue;
        }
        // An address is not a name with suffixes.
        if (hostError &&
            (name == entry || (name.size() > entry.size() && name.ends_with("." + entry))))
            return true;
    }
    return false;
}

std::optional<std::string> ProxyVariable(const TVariable& environment, const char* lower,
                                         const char* upper) {
    auto value = environment(lower);
    if (!value || value->empty())
        value = environment(upper);
    return value && !value->empty() ? value : std::nullopt;
}

std::optional<TProxy> ProxyFor(std::string_view setting, bool tls, std::string_view host,
                               const TVariable& environment) {
    if (setting.empty())
        return std::nullopt;
    if (setting != "system") {
        auto proxy = ParseProxy(setting);
        if (!proxy)
            throw std::invalid_argument("the proxy setting is not an http://host:port address");
        return proxy;
    }
    const char* name = tls ? "https_proxy" : "http_proxy";
    const auto value = tls ? ProxyVariable(environment, "https_proxy", "HTTPS_PROXY")
                           : ProxyVariable(environment, "http_proxy", "HTTP_PROXY");
    if (!value)
        return std::nullopt;
    if (const auto noProxy = ProxyVariable(environment, "no_proxy", "NO_PROXY");
        noProxy && BypassesProxy(host, *noProxy))
        return std::nullopt;
    auto proxy = ParseProxy(*value);
    // The value is not quoted: it may hold a password.
    if (!proxy)
        throw std::invalid_argument(std::string("the ") + name +
                                    " variable is not an http://host:port address");
    return proxy;
}

} // namespace vendrix::search
