// The proxy value (a setting or an environment variable) and a no_proxy list
// on any bytes: no crash, and whatever is taken is a plain host that can go
// into a request line or the web engine's switches unchanged. The log's
// escaping is checked on the same bytes.
#include "FuzzCheck.h"

#include "search/Host.h"
#include "search/LogText.h"
#include "search/Proxy.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

using namespace vendrix::search;

namespace {

// No byte that could end a header line or split the engine's switches.
bool IsPlain(std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || c == ';' || c == ',' || c == '%' || c == '=')
            return false;
    }
    return true;
}

bool HasControls(std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::string why;
    if (const auto proxy = ParseProxy(text, &why)) {
        FUZZ_CHECK(HostRefusal(proxy->Host).empty());
        FUZZ_CHECK(IsPlain(proxy->Name()));
        FUZZ_CHECK(proxy->Port != 0);
    } else {
        FUZZ_CHECK(!why.empty());
    }

    // The same bytes as http_proxy for proxy=system: taken the same way or refused.
    const auto environment = [&](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "http_proxy")
            return std::string(text);
        return std::nullopt;
    };
    try {
        if (const auto proxy = ProxyFor("system", false, "gw.example.com", environment))
            FUZZ_CHECK(HostRefusal(proxy->Host).empty());
    } catch (const std::invalid_argument&) {
        FUZZ_CHECK(!ParseProxy(text) || text.empty());
    }

    // As a no_proxy list: every entry kept is plain enough for the engine.
    for (const TNoProxyEntry& entry : NoProxyEntries(text)) {
        FUZZ_CHECK(!entry.Text.empty());
        FUZZ_CHECK(!HasControls(entry.Text));
        FUZZ_CHECK(entry.Text.find_first_of(" ,;=%") == std::string::npos);
        if (entry.Kind == TNoProxyEntry::EKind::Network)
            FUZZ_CHECK(entry.Bits > 0 && entry.Bits <= 128);
    }
    const std::size_t half = size / 2;
    (void)BypassesProxy(text.substr(0, half), text.substr(half));

    // The log's escaping: no control byte left, and escaping twice changes nothing.
    const std::string escaped = EscapeControls(text);
    FUZZ_CHECK(!HasControls(escaped));
    FUZZ_CHECK(EscapeControls(escaped) == escaped);
    FUZZ_CHECK(!HasControls(Quoted(text, 60)));
    (void)WithoutSign(text);
    return 0;
}
