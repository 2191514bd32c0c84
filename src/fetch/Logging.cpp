#include "fetch/Logging.h"

Q_LOGGING_CATEGORY(lcFetch, "vendrix.fetch", QtInfoMsg)

namespace vendrix::fetch {

std::string WithoutSign(std::string_view url) {
    const auto mark = url.find('?');
    if (mark == std::string_view::npos)
        return std::string(url);
    std::string out(url.substr(0, mark + 1));
    for (std::size_t start = mark + 1;;) {
        const auto end = url.find('&', start);
        const std::string_view entry = url.substr(start, end == url.npos ? url.npos : end - start);
        out += entry.starts_with("sign=") ? std::string_view("sign=(hidden)") : entry;
        if (end == url.npos)
            return out;
        out += '&';
        start = end + 1;
    }
}

} // namespace vendrix::fetch
