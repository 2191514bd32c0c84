/*
 * Builds three things a server hands out: an item's picture, a credit badge and an item's page.
 * The picture is painted pixel by pixel from a hash of the item's iid and the item's price, then
 * compressed with libjpeg into memory. The badge comes from a file name of the form
 * s_<kind>_<n>.gif as n copies of one figure placed side by side. The page links to the picture
 * under /pics/ and to a badge under /newrank/, and it builds that badge's name from the seller's
 * score in the same form BadgeSvg parses. No function keeps state between calls.
 */
#include "Assets.h"

#include "render/ResultPage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace vendrix::sandbox {

namespace {

// Name is matched against the part of a badge file name between "s_" and the last underscore.
// Shape is drawn in a 16-unit box, and BadgeSvg shifts each copy 16 units to the right.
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

struct TRgb {
    double R, G, B; // 0..1
};

// HSL as CSS has it: hue in degrees, saturation and lightness 0..1.
TRgb Hsl(double hue, double s, double l) {
    // Worked example for hue 210, s 0.55, l 0.8: c is 0.22, h is 3.5 (sector 3), x is 0.11 and m
    // is 0.69. Sector 3's entry {0, x, c} then gives (0.69, 0.80, 0.91).
    const double c = (1 - std::abs(2 * l - 1)) * s;
    const double h = std::fmod(hue, 360.0) / 60;
    const double x = c * (1 - std::abs(std::fmod(h, 2.0) - 1));
    const double m = l - c / 2;
    const int sector = int(h);
    const TRgb parts[6] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
    // The clamp keeps the index inside the table even for a negative hue, because fmod keeps the
    // sign of its first argument.
    const TRgb p = parts[std::clamp(sector, 0, 5)];
    return {p.R + m, p.G + m, p.B + m};
}

// Straight-line blend: t = 0 returns a, and t = 1 returns b.
TRgb Mix(TRgb a, TRgb b, double t) {
    return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t};
}

// True inside a rectangle with round corners of radius `r`.
bool InRoundRect(int x, int y, int left, int top, int right, int bottom, int r) {
    if (x < left || x >= right || y < top || y >= bottom)
        return false;
    // Finds the nearest point of the rectangle shrunk by r on every side. Along the straight edges
    // that distance is zero, so only the corners test against the circle. With left = top = 10 and
    // r = 9, the pixel (10,10) is 162 from (19,19) in squared distance, which is over 81, so it is
    // outside.
    const int cx = std::clamp(x, left + r, right - 1 - r);
    const int cy = std::clamp(y, top + r, bottom - 1 - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

std::string EncodeJpeg(const std::vector<unsigned char>& rgb, int width, int height) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    // Replaces libjpeg's default error exit so a failure reaches the caller as an exception. The
    // lambda has no captures, so it converts to the function pointer libjpeg expects.
    err.error_exit = [](j_common_ptr) { throw std::runtime_error("JPEG encoding failed"); };
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer and fills in out and size. The bytes are copied into the
    // string before the buffer is freed.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // rgb must hold width × height × 3 bytes. Each scanline starts width × 3 bytes after the
        // one before it.
        JSAMPROW row = const_cast<unsigned char*>(&rgb[cinfo.next_scanline * width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string jpeg(reinterpret_cast<const char*>(out), size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return jpeg;
}

} // namespace

std::string ItemPictureJpeg(const TItem& item) {
    constexpr int kSize = 160;
    // Separate parts of one hash choose each trait: hash % 360 sets the hue, (hash / 360) % 12
    // sets the lightness (78 to 89 percent), and (hash / 4320) % 16 sets the disc radius (26 to
    // 41).
    const std::size_t hash = std::hash<std::string>{}(item.Iid);
    const double hue = double(hash % 360);
    const TRgb ground = Hsl(hue, 0.55, (78 + (hash / 360) % 12) / 100.0);
    const TRgb panel = Mix(ground, {1, 1, 1}, 0.55);
    const TRgb goods = Hsl(hue, 0.6, 0.35);
    const TRgb price = {1, 0.4, 0}; // #f60
    const TRgb ink = {0.33, 0.33, 0.33};
    const int radius = 26 + int((hash / 4320) % 16);
    // The price as a bar, up to 1000 yuan; the item number as a bar code.
    const int priceWidth = int(std::clamp(item.PriceCents / 100000.0, 0.02, 1.0) * 120);
    // The bar code is 120 pixels wide at 3 pixels per bit, so it shows the 40 lowest bits of the
    // number. A set bit draws a dark column.
    const unsigned long long number = std::strtoull(item.Iid.c_str(), nullptr, 10);
    std::vector<unsigned char> rgb(kSize * kSize * 3);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Each later layer paints over the earlier ones, in this order: ground, panel, disc,
            // price bar, bar code.
            TRgb c = ground;
            if (InRoundRect(x, y, 10, 10, 150, 150, 9))
                c = panel;
            if ((x - 80) * (x - 80) + (y - 70) * (y - 70) <= radius * radius)
                c = goods;
            if (y >= 112 && y < 120 && x >= 20 && x < 20 + priceWidth)
                c = price;
            if (y >= 128 && y < 140 && x >= 20 && x < 140 && (number >> ((x - 20) / 3) & 1))
                c = ink;
            unsigned char* p = &rgb[(y * kSize + x) * 3];
            // Every channel stays within 0..1, so it scales to 0..255 without overflowing a byte.
            p[0] = static_cast<unsigned char>(std::lround(c.R * 255));
            p[1] = static_cast<unsigned char>(std::lround(c.G * 255));
            p[2] = static_cast<unsigned char>(std::lround(c.B * 255));
        }
    return EncodeJpeg(rgb, kSize, kSize);
}

std::optional<std::string> BadgeSvg(std::string_view fileName) {
    constexpr std::string_view kPrefix = "s_";
    constexpr std::string_view kSuffix = ".gif";
    if (!fileName.starts_with(kPrefix) || !fileName.ends_with(kSuffix))
        return std::nullopt;
    const std::string_view stem =
        fileName.substr(kPrefix.size(), fileName.size() - kPrefix.size() - kSuffix.size());
    // underscore + 2 == size means exactly one character follows the last underscore. Example:
    // "s_cap_3.gif" gives the stem "cap_3", a count of 3 and the kind "cap".
    const auto underscore = stem.rfind('_');
    if (underscore == std::string_view::npos || underscore + 2 != stem.size())
        return std::nullopt;
    const int count = stem.back() - '0';
    if (count < 1 || count > 5)
        return std::nullopt;
    for (const TBadgeKind& kind : kBadges) {
        if (kind.Name != stem.substr(0, underscore))
            continue;
        // Three copies give a width of 48, and the copies are translated by 0, 16 and 32.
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
    // item.City must be a valid index into Cities(), because no bounds check is made here.
    const TCity& city = Cities()[item.City];
    const std::string title = HtmlEscape(item.Title);
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
           "</title><style>body{font:14px sans-serif;margin:24px;color:#333}"
           "img{float:left;margin:0 24px 24px 0;border:1px solid #ddd}"
           ".price{color:#f60;font-size:22px;font-weight:bold}"
           ".demo{background:#fff4d6;border:1px solid #e8c66a;padding:6px 10px;margin:0 0 16px}"
           "</style></head><body>"
           // Whoever follows a link here from the window sees that nothing is for sale.
           "<p class=\"demo\">演示数据：本页由本地沙盒平台生成，商品并不存在，不能购买。</p>"
           "<img src=\"/pics/" +
           item.Iid + ".jpg\" width=\"320\" height=\"320\" alt=\"\"><h1>" + title +
           "</h1><p>类目：" + HtmlEscape(categoryName) + "</p><p class=\"price\">\u00a5" +
           FormatCents(item.PriceCents) + "</p><p>运费：" + FormatCents(item.PostFeeCents) +
           "</p><p>卖家：" + HtmlEscape(item.Nick) + " <img src=\"/newrank/" +
           [&] {
               constexpr std::array<std::string_view, 4> kinds = {"red", "blue", "cap", "crown"};
               // Clamping and subtracting one maps the score to 0..19. s / 5 then picks the kind
               // and s % 5 + 1 the count. Score 12 gives s = 11, which becomes "s_cap_2.gif".
               const int s = std::clamp(item.Score, 1, 20) - 1;
               return "s_" + std::string(kinds[s / 5]) + "_" + std::to_string(s % 5 + 1) + ".gif";
           }() +
           "\" alt=\"\" style=\"float:none;border:0;margin:0\"></p><p>所在地：" +
           std::string(city.State) + " " + std::string(city.City) + "</p><p>月销量：" +
           std::to_string(item.Volume) + "</p><p>商品编号：" + item.Iid + "</p></body></html>";
}

} // namespace vendrix::sandbox
