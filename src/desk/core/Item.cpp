/*
 * Turns platform answers into plain-text TFoundItem values and supplies the money and text helpers
 * they use. ReadFoundPage and ReadFoundItem sort an answer from the render readers by kind.
 * PlainItem converts each answer item: it rejects ids that are not numeric, cleans text with
 * PlainText and CutText, parses money with ParseCents and keeps numbers only within their ranges.
 * ParseItems wraps ReadFoundPage for callers that want just the items and an error string.
 */
#include "desk/core/Item.h"

#include "render/ResultPage.h"
#include "search/PlatformTime.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <charconv>

namespace vendrix::desk {

std::optional<std::int64_t> ParseCents(std::string_view text) {
    // Only the first dot splits the text. For example, "39.9" gives whole "39" and frac "9", while
    // "1.2.3" fails because its frac "2.3" is too long.
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view frac = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    // At most 15 whole digits keeps yuan × 100 within int64; empty text or ".5" fails here.
    if (whole.empty() || whole.size() > 15 || frac.size() > 2)
        return std::nullopt;
    // A trailing dot, as in "12.", is rejected.
    if (dot != std::string_view::npos && frac.empty())
        return std::nullopt;
    std::int64_t yuan = 0;
    auto res = std::from_chars(whole.data(), whole.data() + whole.size(), yuan);
    // from_chars accepts a leading minus for a signed type, so the minus is refused separately; a
    // plus sign or any other non-digit fails the ec or ptr check.
    if (res.ec != std::errc() || res.ptr != whole.data() + whole.size() || whole[0] == '-')
        return std::nullopt;
    std::int64_t fen = 0;
    // Missing decimals count as zero: "39.9" gives fen 90 and 3990 cents, and "12" gives 1200.
    for (std::size_t i = 0; i < 2; ++i) {
        fen *= 10;
        if (i < frac.size()) {
            if (frac[i] < '0' || frac[i] > '9')
                return std::nullopt;
            fen += frac[i] - '0';
        }
    }
    return yuan * 100 + fen;
}

std::string FormatCents(std::int64_t cents) {
    const bool negative = cents < 0;
    // Negating in unsigned arithmetic works even for the most negative int64. For example, -350
    // gives v = 350 and "-3.50".
    const std::uint64_t v = negative ? 0 - static_cast<std::uint64_t>(cents) : cents;
    std::string out = negative ? "-" : "";
    out += std::to_string(v / 100);
    out += '.';
    out += static_cast<char>('0' + v % 100 / 10);
    out += static_cast<char>('0' + v % 10);
    return out;
}

namespace {

// Control and bidirectional-formatting characters. The zero-width joiner and
// non-joiner stay: emoji sequences (👨‍👩‍👧) and some scripts need them.
bool IsHidden(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x200B || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF ||
           c == 0x2028 || c == 0x2029;
}

} // namespace

std::string PlainText(std::string_view title) {
    const QString text =
        QString::fromStdString(render::DecodeCharacterReferences(render::WithoutHighlight(title)));
    QString out;
    out.reserve(text.size());
    bool space = false;
    // `space` is set only after some text and written only before the next visible character, so
    // leading and trailing white space vanish and each run becomes one space. For example, "  a \t
    // b  " gives "a b".
    for (char32_t c : text.toUcs4()) {
        const bool white = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x3000 ||
                           c == 0x2028 || c == 0x2029 || c == 0xA0;
        if (white) {
            space = !out.isEmpty();
            continue;
        }
        // Hidden characters are dropped without clearing a pending space, so white space on both
        // sides of one still collapses to a single space.
        if (IsHidden(c))
            continue;
        if (space)
            out += ' ';
        space = false;
        out += QString::fromUcs4(&c, 1);
    }
    return out.toStdString();
}

std::string CutText(std::string_view text, std::size_t maxChars) {
    // Counting code points, not bytes or UTF-16 units, keeps multi-byte characters whole.
    const QList<uint> chars = QString::fromUtf8(text.data(), text.size()).toUcs4();
    if (static_cast<std::size_t>(chars.size()) <= maxChars)
        return std::string(text);
    if (maxChars == 0)
        return {};
    // Keeps maxChars - 1 code points and adds the ellipsis, so the result is exactly maxChars
    // long. For example, "abcdef" with 4 gives "abc…".
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.data()),
                             static_cast<qsizetype>(maxChars - 1))
               .toStdString() +
           "…";
}

namespace {

// An answer's item in plain text; nullopt without a numeric id.
std::optional<TFoundItem> PlainItem(const render::TAnswerItem& v, std::string_view itemSite) {
    TFoundItem f;
    f.Iid = v.Iid;
    // Ids are numbers; anything else would end up in a link.
    if (f.Iid.empty() || f.Iid.size() > 20 ||
        f.Iid.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    f.Title = CutText(PlainText(v.Title), 500);
    // A picture URL that is not web URL text leaves PicUrl empty.
    if (render::IsWebUrlText(v.PicUrl))
        f.PicUrl = v.PicUrl;
    f.Nick = CutText(PlainText(v.Nick), 100);
    f.City = CutText(PlainText(v.City), 50);
    // An unreadable price becomes 0; only the post fee records whether it parsed.
    f.PriceCents = ParseCents(v.Price).value_or(0);
    const auto postFee = ParseCents(v.PostFee);
    f.PostFeeCents = postFee.value_or(0);
    f.PostFeeKnown = postFee.has_value();
    std::int64_t n = 0;
    // Volume and score stay 0 when unreadable or out of range: volume must be below 2^31 and score
    // within 0 to 1000.
    if (render::ReadInteger(v.Volume, n) && n >= 0 && n < (1ll << 31))
        f.Volume = static_cast<std::int32_t>(n);
    if (render::ReadInteger(v.Score, n) && n >= 0 && n <= 1000)
        f.Score = static_cast<std::int32_t>(n);
    f.Link = render::ItemLink(itemSite, f.Iid);
    // Before 1970 is no listing time either.
    f.ListTime = std::max<std::int64_t>(0, search::ParsePlatformTime(v.ListTime).value_or(0));
    return f;
}

} // namespace

std::vector<TFoundItem> FoundItems(const render::TAnswer& answer, std::string_view itemSite,
                                   std::size_t maxItems) {
    std::vector<TFoundItem> out;
    for (const render::TAnswerItem& v : answer.Items) {
        // The limit counts kept items, so items dropped for a bad id do not use it up.
        if (out.size() >= maxItems)
            break;
        if (auto f = PlainItem(v, itemSite))
            out.push_back(std::move(*f));
    }
    return out;
}

TFoundById ReadFoundItem(std::string_view body, std::string_view itemSite) {
    const render::TItemAnswer answer = render::ReadItemAnswer(body);
    TFoundById found;
    switch (answer.Kind) {
    case render::TItemAnswer::EKind::Item:
        if (auto f = PlainItem(answer.Item, itemSite)) {
            found.Item = std::move(*f);
            // Only the platform's own word makes an item gone; a status it
            // did not send, or one unknown here, leaves it on sale.
            found.Item.OnSale = answer.ApproveStatus != "instock";
            found.Kind = found.Item.OnSale ? TFoundById::EKind::Found : TFoundById::EKind::Delisted;
        } else {
            found.Problem = "no item id";
        }
        break;
    case render::TItemAnswer::EKind::PlatformError:
        found.PlatformError = answer.Error;
        found.Problem = answer.Error.Msg.empty() ? "error_response" : answer.Error.Msg;
        // Only this sub-code prefix marks the id as unknown; every other error answer is
        // PlatformError.
        found.Kind = answer.Error.SubCode.starts_with("isv.item-not-exist")
                         ? TFoundById::EKind::NotExist
                         : TFoundById::EKind::PlatformError;
        break;
    case render::TItemAnswer::EKind::NoItem:
        found.Problem = "no item";
        break;
    case render::TItemAnswer::EKind::NotJson:
        found.Problem = "not JSON";
        break;
    }
    return found;
}

TFoundPage ReadFoundPage(std::string_view body, std::string_view itemSite, std::size_t maxItems) {
    const render::TAnswer answer = render::ReadAnswer(body, maxItems);
    TFoundPage page;
    switch (answer.Kind) {
    // Ok is set only for an Items answer; every other kind leaves Items empty and gives a Problem.
    case render::TAnswer::EKind::Items:
        page.Ok = true;
        page.Items = FoundItems(answer, itemSite, maxItems);
        break;
    case render::TAnswer::EKind::PlatformError:
        page.PlatformError = answer.Error;
        page.Problem = answer.Error.Msg.empty() ? "error_response" : answer.Error.Msg;
        break;
    case render::TAnswer::EKind::NoTotal:
        page.Problem = "no total_results";
        break;
    case render::TAnswer::EKind::NotJson:
        page.Problem = "not JSON";
        break;
    }
    return page;
}

std::vector<TFoundItem> ParseItems(std::string_view body, std::string_view itemSite,
                                   std::size_t maxItems, std::string* error) {
    TFoundPage page = ReadFoundPage(body, itemSite, maxItems);
    // The error is set only on failure and only when the caller passed a pointer; the items are
    // then empty.
    if (!page.Ok && error)
        *error = page.Problem;
    return std::move(page.Items);
}

} // namespace vendrix::desk
