// The result page from any answer: no crash, at most a page of cards, and
// nothing in the page but our own markup: the fixed tags and attributes, the
// keyword highlight, and only http(s) addresses.
#include "FuzzCheck.h"

#include "render/ResultPage.h"

#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace vendrix::render;

namespace {

constexpr std::array<std::string_view, 10> kTags = {"html", "head", "style", "body", "div",
                                                    "a",    "img",  "span",  "br",   "!DOCTYPE"};
constexpr std::array<std::string_view, 6> kAttributes = {"class", "href", "target",
                                                         "src",   "alt",  "style"};

bool IsWeb(std::string_view url) {
    return url.empty() || IsWebUrlText(url);
}

// Checks every tag of `html`; returns the number of cards.
int CheckMarkup(std::string_view html) {
    int cards = 0;
    std::size_t pos = 0;
    while ((pos = html.find('<', pos)) != std::string_view::npos) {
        const auto end = html.find('>', pos);
        FUZZ_CHECK(end != std::string_view::npos);
        std::string_view tag = html.substr(pos + 1, end - pos - 1);
        pos = end + 1;
        if (tag.starts_with('/'))
            tag.remove_prefix(1);
        if (tag.ends_with('/'))
            tag.remove_suffix(1);
        const auto nameEnd = std::min(tag.find(' '), tag.size());
        const std::string_view name = tag.substr(0, nameEnd);
        FUZZ_CHECK(std::find(kTags.begin(), kTags.end(), name) != kTags.end());
        if (name == "!DOCTYPE" || name == "style")
            continue;
        if (tag == "div class=\"block\"")
            ++cards;
        // Attributes: name="value", values without quotes or angle brackets.
        std::string_view rest = tag.substr(nameEnd);
        while (!rest.empty()) {
            FUZZ_CHECK(rest.front() == ' ');
            rest.remove_prefix(1);
            if (rest.empty())
                break;
            const auto eq = rest.find("=\"");
            FUZZ_CHECK(eq != std::string_view::npos);
            const std::string_view attr = rest.substr(0, eq);
            FUZZ_CHECK(std::find(kAttributes.begin(), kAttributes.end(), attr) !=
                       kAttributes.end());
            const auto close = rest.find('"', eq + 2);
            FUZZ_CHECK(close != std::string_view::npos);
            const std::string_view value = rest.substr(eq + 2, close - eq - 2);
            FUZZ_CHECK(value.find('<') == std::string_view::npos);
            if (attr == "href" || attr == "src")
                FUZZ_CHECK(IsWeb(value));
            if (name == "span")
                FUZZ_CHECK(attr == "class" && value == "H");
            rest = rest.substr(close + 1);
        }
    }
    return cards;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the page size (1..200 as the window offers, 0 as 256).
    const int pageSize = data[0] == 0 ? 256 : data[0];
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const TResultView v =
        ComputeResults(body, pageSize, 1, false, "http://item.example", "http://pic.example");
    FUZZ_CHECK(QByteArrayView(v.Status.data(), qsizetype(v.Status.size())).isValidUtf8());
    if (v.Failed || v.Blank) {
        FUZZ_CHECK(v.Html.empty());
        return 0;
    }
    FUZZ_CHECK(v.PageCount >= 1);
    FUZZ_CHECK(QByteArrayView(v.Html.data(), qsizetype(v.Html.size())).isValidUtf8());
    FUZZ_CHECK(CheckMarkup(v.Html) <= pageSize);
    return 0;
}
