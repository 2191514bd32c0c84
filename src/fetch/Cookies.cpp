/*
 * Stores cookies per host and port, set from an answer's Set-Cookie lines and sent back as one
 * Cookie header on the following requests of a fetch. Only the name and value are kept; attributes
 * are read just to decide deletion, and the jar's total size is checked after each answer.
 */
#include "fetch/Cookies.h"

#include "search/GbkText.h"

#include <charconv>
#include <optional>

namespace vendrix::fetch {

namespace {

// The Cookie line the redirects of one fetch may build up; a server that sets
// more than that ends the fetch.
constexpr std::size_t kCookieLimit = 8 * 1024;

} // namespace

void TCookieJar::Clear() {
    FJars.clear();
}

std::string TCookieJar::Header(const TUrl& url) const {
    // Cookies are looked up by host and port only; path and domain attributes play no part.
    const auto jar = FJars.find(url.Host + ":" + std::to_string(url.Port));
    std::string out;
    if (jar == FJars.end())
        return out;
    for (const auto& [name, value] : jar->second) {
        if (!out.empty())
            out += "; ";
        out += name + "=" + value;
    }
    return out;
}

bool TCookieJar::Keep(const TUrl& url, const std::vector<std::string>& setCookies) {
    auto& jar = FJars[url.Host + ":" + std::to_string(url.Port)];
    for (const std::string& line : setCookies) {
        const std::string_view text(line);
        const std::string_view pair = search::TrimBlanks(text.substr(0, text.find(';')));
        const auto eq = pair.find('=');
        // A line without "=" or with an empty name sets nothing.
        if (eq == std::string_view::npos || search::TrimBlanks(pair.substr(0, eq)).empty())
            continue;
        const std::string name(search::TrimBlanks(pair.substr(0, eq)));
        if (IsDeletion(text, std::time(nullptr)))
            jar.erase(name);
        else
            jar[name] = std::string(search::TrimBlanks(pair.substr(eq + 1)));
    }
    // Each cookie counts its name, its value and three more characters for "=" and "; ": a=1
    // counts 5.
    std::size_t size = 0;
    for (const auto& [name, value] : jar)
        size += name.size() + value.size() + 3;
    return size <= kCookieLimit;
}

// Scans each attribute after the first ";"; names are compared without case, and a later Max-Age
// or Expires overrides an earlier one.
bool TCookieJar::IsDeletion(std::string_view setCookie, std::time_t now) {
    std::optional<bool> byMaxAge;
    std::optional<bool> byExpires;
    std::size_t pos = setCookie.find(';');
    while (pos != std::string_view::npos) {
        const std::size_t next = setCookie.find(';', pos + 1);
        const std::string_view attr = search::TrimBlanks(setCookie.substr(pos + 1, next - pos - 1));
        const auto eq = attr.find('=');
        const std::string name = search::AsciiLower(search::TrimBlanks(attr.substr(0, eq)));
        const std::string_view value = eq == std::string_view::npos
                                           ? std::string_view{}
                                           : search::TrimBlanks(attr.substr(eq + 1));
        if (name == "max-age") {
            long long seconds = 0;
            const auto res = std::from_chars(value.data(), value.data() + value.size(), seconds);
            // The number must fill the whole value; when it overflows a long long, a leading minus
            // still counts as deletion and a huge positive does not.
            if (!value.empty() && res.ptr == value.data() + value.size())
                byMaxAge = res.ec != std::errc() ? value.starts_with('-') : seconds <= 0;
        } else if (name == "expires") {
            std::tm tm{};
            const std::string v(value);
            const char* end = strptime(v.c_str(), "%a, %d %b %Y %H:%M:%S", &tm);
            if (!end)
                end = strptime(v.c_str(), "%a, %d-%b-%Y %H:%M:%S", &tm);
            // Both date shapes are read as UTC through timegm; an unreadable date is ignored.
            if (end)
                byExpires = timegm(&tm) <= now;
        }
        pos = next;
    }
    // A readable Max-Age decides; otherwise Expires does; with neither, the cookie is kept.
    return byMaxAge.value_or(byExpires.value_or(false));
}

} // namespace vendrix::fetch
