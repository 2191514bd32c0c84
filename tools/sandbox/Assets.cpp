#include "Assets.h"

#include "render/ResultPage.h"

#include <algorithm>
#include <array>
#include <functional>

namespace vendrix::sandbox {

namespace {

struct TBadgeKind {
    std::string_view Name;
    std::string_view Shape; // one 16x16 figure
};

constexpr std::array<TBadgeKind, 4> kBadges = {{
    {"red",
     R"(<path d="M8 14.5 1.8 8.4A3.4 3.4 0 0 1 8 3.9a3.4 3.4 0 0 1 6.2 4.5z" fill="#e4393c"/>)"},
    {"blue",
     R"(<path d="M8 1.5 14.5 6.5 8 15 1.5 6.5z" fill="#3a8ee6"/><path d="M8 1.5 11 6.5H5z" fill="#9cc8f5"/>)"},
    {"cap",
     R"(<path d="M1.5 13.5V5l3.5 3.5L8 2.5l3 6L14.5 5v8.5z" fill="#2f6fd0" stroke="#1d4a94" stroke-width=".8"/>)"},
    {"crown",
     R"(<path d="M1.5 13.5V5l3.5 3.5L8 2.5l3 6L14.5 5v8.5z" fill="#f2b01e" stroke="#b8860b" stroke-width=".8"/>)"},
}};

} // namespace

std::string ItemPictureSvg(const TItem& item, std::string_view categoryName) {
    const std::size_t hash = std::hash<std::string>{}(item.Iid);
    const std::string hue = std::to_string(hash % 360);
    const std::string light = std::to_string(78 + (hash / 360) % 12);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"320\" height=\"320\" "
                      "viewBox=\"0 0 320 320\">";
    svg += "<rect width=\"320\" height=\"320\" fill=\"hsl(" + hue + ",55%," + light + "%)\"/>";
    svg += "<rect x=\"20\" y=\"20\" width=\"280\" height=\"280\" rx=\"18\" fill=\"#fff\" "
           "fill-opacity=\".55\"/>";
    svg += "<text x=\"160\" y=\"150\" font-size=\"30\" text-anchor=\"middle\" "
           "font-family=\"sans-serif\" fill=\"hsl(" +
           hue + ",60%,25%)\">" + HtmlEscape(categoryName) + "</text>";
    svg += "<text x=\"160\" y=\"205\" font-size=\"26\" text-anchor=\"middle\" "
           "font-family=\"sans-serif\" fill=\"#f60\">\u00a5" +
           FormatCents(item.PriceCents) + "</text>";
    svg += "<text x=\"160\" y=\"280\" font-size=\"14\" text-anchor=\"middle\" "
           "font-family=\"monospace\" fill=\"#555\">" +
           item.Iid + "</text></svg>";
    return svg;
}

std::optional<std::string> BadgeSvg(std::string_view fileName) {
    constexpr std::string_view kPrefix = "s_";
    constexpr std::string_view kSuffix = ".gif";
    if (!fileName.starts_with(kPrefix) || !fileName.ends_with(kSuffix))
        return std::nullopt;
    const std::string_view stem =
        fileName.substr(kPrefix.size(), fileName.size() - kPrefix.size() - kSuffix.size());
    const auto underscore = stem.rfind('_');
    if (underscore == std::string_view::npos || underscore + 2 != stem.size())
        return std::nullopt;
    const int count = stem.back() - '0';
    if (count < 1 || count > 5)
        return std::nullopt;
    for (const TBadgeKind& kind : kBadges) {
        if (kind.Name != stem.substr(0, underscore))
            continue;
        const std::string width = std::to_string(16 * count);
        std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width +
                          "\" height=\"16\" viewBox=\"0 0 " + width + " 16\">";
        for (int i = 0; i < count; ++i)
            svg += "<g transform=\"translate(" + std::to_string(16 * i) + ",0)\">" +
                   std::string(kind.Shape) + "</g>";
        return svg + "</svg>";
    }
    return std::nullopt;
}

std::string ItemPageHtml(const TItem& item, std::string_view categoryName) {
    const TCity& city = Cities()[item.City];
    const std::string title = HtmlEscape(item.Title);
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
           "</title><style>body{font:14px sans-serif;margin:24px;color:#333}"
           "img{float:left;margin:0 24px 24px 0;border:1px solid #ddd}"
           ".price{color:#f60;font-size:22px;font-weight:bold}</style></head><body>"
           "<img src=\"/pics/" +
           item.Iid + ".svg\" width=\"320\" height=\"320\" alt=\"\"><h1>" + title +
           "</h1><p>类目：" + HtmlEscape(categoryName) + "</p><p class=\"price\">\u00a5" +
           FormatCents(item.PriceCents) + "</p><p>运费：" + FormatCents(item.PostFeeCents) +
           "</p><p>卖家：" + HtmlEscape(item.Nick) + " <img src=\"/newrank/" +
           [&] {
               constexpr std::array<std::string_view, 4> kinds = {"red", "blue", "cap", "crown"};
               const int s = std::clamp(item.Score, 1, 20) - 1;
               return "s_" + std::string(kinds[s / 5]) + "_" + std::to_string(s % 5 + 1) + ".gif";
           }() +
           "\" alt=\"\" style=\"float:none;border:0;margin:0\"></p><p>所在地：" +
           std::string(city.State) + " " + std::string(city.City) + "</p><p>月销量：" +
           std::to_string(item.Volume) + "</p><p>商品编号：" + item.Iid + "</p></body></html>";
}

} // namespace vendrix::sandbox
