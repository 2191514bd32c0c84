/*
 * Turns a search answer into the result view: a status line, pager flags and an HTML document of
 * item cards. ComputeResults takes either raw response text, read with ReadAnswer, or an answer
 * already read. An answer without items becomes a failure view, and a zero total becomes a blank
 * "nothing found" view. Each card field is first cut to kMaxShownValue bytes and then escaped, and
 * links survive only when they are http or https URLs. Titles have their character references
 * decoded before escaping, and recognised highlight tags become span class H. WithSampleCards puts
 * inert sample cards into an existing page right after its body tag.
 */
#include "render/ResultPage.h"

#include "render/Answer.h"
#include "render/Json.h"
#include "render/LoadingPage.h"
#include "search/Options.h"
#include "search/Settings.h"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>

#include <QDateTime>

namespace vendrix::render {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// The result page's style sheet, a line each.
constexpr std::array<std::string_view, 5> kStyleLines = {
    "html{overflow-x:hidden;overflow-y:auto;}.H{font-weight:bold;}.block{float:left;width:160px;"
    "margin:10px 26px 15px 5px;}.pic{border:#ddd 1px solid;padding:2px;}.pic img{width:160px;"
    "height:160px;border:0px;}",
    ".postfee{line-height:24px;}.title{width:164px;height:40px;line-height:20px;overflow:hidden;"
    "padding:3px 0 0;}.nick{width:164px;white-space:nowrap;overflow:hidden;}",
    ".nick span{line-height:28px;}.score{margin:5px 0 0;}.score span{vertical-align:middle}"
    ".clear{clear:both;line-height:0;height:0;font-size:1px;}",
    ".price span{font-size:16px;color:#f60;font-weight:bold;font-family:Tahoma,simhei;"
    "line-height:27px;}",
    ".clr_blue{color:#36c;text-decoration:none;}a.clr_blue{color:#36c;text-decoration:none;}"
    "a.clr_blue:hover{color:#f50;}",
};

// Shared by the result page body and the sample box in WithSampleCards, so sample cards are laid
// out like real ones.
constexpr std::string_view kBodyStyle = "margin:0;padding:0;border:0;background:#ffffff;"
                                        "font-size:12px;color:#444;text-align:left;"
                                        "font-family:simsun,Arial;";

constexpr std::string_view kClosingLine = "<div class=\"clear\"></div></body></html>";

// The style element, a rule line each.
void AppendStyleSheet(std::string& html) {
    // Also written inside the sample box in the body, not only into the head.
    html += "<style>";
    html += kCrLf;
    for (auto line : kStyleLines) {
        html += line;
        html += kCrLf;
    }
    html += "</style>";
}

// Four rows of five badge images. A score of 1 to 20 picks row (score-1)/5 and image
// (score-1)%5+1; e.g. score 7 gives "s_blue_2.gif".
constexpr std::array<std::string_view, 4> kBadgeRows = {"s_red_", "s_blue_", "s_cap_", "s_crown_"};

constexpr bool IsHtmlSpecial(char c) {
    // 0xE2 counts as special only because every bidi control below starts with it; AppendEscaped
    // stops there to check and passes other such sequences through.
    return c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c == '\xE2';
}

// U+200E, U+200F, U+202A-U+202E and U+2066-U+2069 in UTF-8: the marks,
// embeddings, overrides and isolates by which a title could reorder what
// stands beside it on the card (a seller, a price, "exe.png").
constexpr bool IsBidiControl(std::string_view s) {
    // A lead byte with fewer than two bytes after it cannot be a control and is kept as it is.
    if (s.size() < 3 || s[0] != '\xE2')
        return false;
    const auto b1 = static_cast<unsigned char>(s[1]);
    const auto b2 = static_cast<unsigned char>(s[2]);
    // E.g. U+202E is E2 80 AE (b1 0x80, b2 0xAE in range) and U+2066 is E2 81 A6, while "…" (E2 80
    // A6) matches neither branch.
    return (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) ||
           (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
}

// Copies each run of ordinary bytes in one append, replaces the five HTML specials with references
// and drops bidi controls entirely.
void AppendEscaped(std::string& out, std::string_view text) {
    std::size_t pos = 0;
    while (true) {
        auto special = pos;
        while (special < text.size() && !IsHtmlSpecial(text[special]))
            ++special;
        // Mapping the end to npos makes the substr below take the rest and ends the loop.
        if (special == text.size())
            special = std::string_view::npos;
        out.append(text.substr(pos, special - pos));
        if (special == std::string_view::npos)
            return;
        switch (text[special]) {
        case '\xE2':
            if (IsBidiControl(text.substr(special))) {
                pos = special + 3;
                // continue skips the one-byte advance below, because all three bytes of the
                // control are dropped.
                continue;
            }
            // Any other 0xE2 sequence is kept: the lead byte here, and its continuation bytes in
            // the next ordinary run.
            out += text[special];
            break;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // The only remaining special is the apostrophe.
            out += "&#39;";
            break;
        }
        pos = special + 1;
    }
}

std::string StatusText(std::string_view total, std::int64_t pageCount, std::int32_t pageNo) {
    // E.g. total "45", 3 pages, page 2 gives 找到【45】个宝贝 共【3】页 当前第【2】页; the total is shown as its
    // answer text, not as a number.
    std::string s = "找到【";
    s += total;
    s += "】个宝贝 共【";
    s += std::to_string(pageCount);
    s += "】页 当前第【";
    s += std::to_string(pageNo);
    s += "】页";
    return s;
}

// `value` cut to kMaxShownValue bytes at a character boundary.
std::string Shown(std::string_view value) {
    std::string text(value);
    if (text.size() > kMaxShownValue) {
        // text[cut] exists because the size exceeds the limit. If it is a continuation byte, cut
        // backs up to that character's lead, so a character spanning the limit is dropped whole.
        std::size_t cut = kMaxShownValue;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
    }
    return text;
}

void AppendCard(std::string& html, const TAnswerItem& item, std::string_view itemSite,
                std::string_view picHost) {
    // The title is cut once and used twice: without tags in the alt attribute, and with highlights
    // in the link text.
    const std::string title = Shown(item.Title);
    // The link is built once for both anchors, and becomes href="" unless ItemLink yields an http
    // or https URL.
    const std::string linkAttr = SafeUrlAttribute(ItemLink(itemSite, Shown(item.Iid)));

    html += "<div class=\"block\">";
    html += kCrLf;
    html += "<div class=\"pic\"><a href=\"";
    html += linkAttr;
    html += "\" target=\"_blank\"><img src=\"";
    html += SafeUrlAttribute(Shown(item.PicUrl));
    html += "\" alt=\"";
    html += TitleAttribute(title);
    html += "\" /></a></div>";
    html += kCrLf;
    html += "<div class=\"price\">价格：<span>";
    // Price, post fee and city are escaped without decoding, so a reference in them shows
    // literally.
    AppendEscaped(html, Shown(item.Price));
    html += "</span></div>";
    html += kCrLf;
    html += "<div class=\"postfee\">运费：";
    AppendEscaped(html, Shown(item.PostFee));
    html += "</div>";
    html += kCrLf;
    html += "<div class=\"title\"><a class=\"clr_blue\" href=\"";
    html += linkAttr;
    html += "\" target=\"_blank\">";
    html += HighlightedTitleHtml(title);
    html += "</a></div>";
    html += kCrLf;
    html += "<div class=\"nick\">卖家：<span>";
    // The nick is decoded first and then escaped, so "&amp;" shows as "&" and a decoded "<" is
    // escaped again.
    AppendEscaped(html, DecodeCharacterReferences(Shown(item.Nick)));
    html += "</span></div>";
    html += kCrLf;
    html += "<div class=\"postfee\">城市：";
    AppendEscaped(html, Shown(item.City));
    html += "</div>";
    html += kCrLf;
    html += "<div class=\"score\"><span>信用：</span><span>";
    // A score outside 1 to 20 gives no image and leaves the span empty.
    html += ScoreImage(item.Score, picHost);
    html += "</span></div>";
    html += kCrLf;
    html += "</div>";
    html += kCrLf;
}

} // namespace

bool ReadInteger(std::string_view text, std::int64_t& value) {
    // Only a whole decimal int64 reads: "12" and "-3" pass, while "+12", " 12", "12a", "" and
    // out-of-range values fail and return false.
    if (text.empty() || text.front() == '+')
        return false;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text);
    return out;
}

std::string HighlightedTitleHtml(std::string_view title) {
    // Splits the title at each '<'. Text between splits is decoded and escaped; a tag that
    // HighlightTagAt accepts opens or closes a highlight span; any other '<' becomes &lt; and the
    // scan resumes one byte later.
    std::string out;
    out.reserve(title.size() + 16);
    int open = 0;
    std::size_t pos = 0;
    while (pos < title.size()) {
        const auto lt = title.find('<', pos);
        // A count of npos takes the rest. Decoding happens after the split on '<', so "&lt;"
        // inside a title shows as text and can never form a tag.
        AppendEscaped(out, DecodeCharacterReferences(
                               title.substr(pos, lt == std::string_view::npos ? lt : lt - pos)));
        if (lt == std::string_view::npos)
            break;
        bool opens = false;
        if (const auto len = HighlightTagAt(title.substr(lt), opens)) {
            if (opens) {
                out += "<span class=\"H\">";
                ++open;
            } else if (open > 0) {
                out += "</span>";
                --open;
            }
            pos = lt + len;
        } else {
            out += "&lt;";
            pos = lt + 1;
        }
    }
    // E.g. two opens and one close leave one span, closed here.
    for (; open > 0; --open)
        out += "</span>";
    return out;
}

// Same scan as HighlightedTitleHtml, but recognised highlight tags are dropped, leaving escaped
// plain text fit for an attribute.
std::string TitleAttribute(std::string_view title) {
    std::string out;
    out.reserve(title.size());
    std::size_t pos = 0;
    while (pos < title.size()) {
        const auto lt = title.find('<', pos);
        AppendEscaped(out, DecodeCharacterReferences(
                               title.substr(pos, lt == std::string_view::npos ? lt : lt - pos)));
        if (lt == std::string_view::npos)
            break;
        bool opens = false;
        if (const auto len = HighlightTagAt(title.substr(lt), opens)) {
            pos = lt + len;
        } else {
            out += "&lt;";
            pos = lt + 1;
        }
    }
    return out;
}

std::string SafeUrlAttribute(std::string_view url) {
    // Returns the escaped URL, or an empty string for anything that is not an http or https URL.
    return IsWebUrlText(url) ? HtmlEscape(url) : std::string();
}

bool IsWebUrlText(std::string_view url) {
    auto startsNoCase = [&](std::string_view prefix) {
        if (url.size() < prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    return startsNoCase("http://") || startsNoCase("https://");
}

namespace {

void AppendUtf8(std::string& out, char32_t cp) {
    // Standard UTF-8 encoding; e.g. U+00E9 gives 0xC0|3 = C3 and then 0x80|0x29 = A9.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The character the reference "&...;" at the start of `s` stands for, and
// its length; 0 when `s` does not start with a complete reference.
std::size_t ReferenceAt(std::string_view s, char32_t& cp) {
    // The first ';' ends the reference. semi < 2 rejects an empty body as in "&;", and semi > 40
    // allows a body of at most 39 bytes.
    const auto semi = s.find(';');
    // Names are short; a long run before ";" is no reference (numbers may
    // carry leading zeros, so they get more room).
    if (semi == std::string_view::npos || semi < 2 || semi > 40)
        return 0;
    const std::string_view body = s.substr(1, semi - 1);
    // A numeric reference such as "&#65;" or "&#x41;" gives 'A'. "&#;", "&#x;" and "&#65a;" are
    // not references.
    if (body.front() == '#') {
        std::string_view digits = body.substr(1);
        int base = 10;
        if (!digits.empty() && (digits.front() == 'x' || digits.front() == 'X')) {
            base = 16;
            digits.remove_prefix(1);
        }
        std::uint32_t value = 0;
        const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        if (digits.empty() || res.ec == std::errc::invalid_argument ||
            res.ptr != digits.data() + digits.size())
            return 0;
        // A complete numeric reference is always consumed. An overflowing value, zero, a value
        // above U+10FFFF or a surrogate becomes U+FFFD instead of being rejected.
        const bool bad = res.ec != std::errc() || value == 0 || value > 0x10FFFF ||
                         (value >= 0xD800 && value <= 0xDFFF);
        cp = bad ? U'\uFFFD' : static_cast<char32_t>(value);
        return semi + 1;
    }
    const std::string name(body);
    // Names are looked up in libxml2's HTML entity table; an unknown name is no reference, so its
    // '&' stays literal.
    const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()));
    if (!entity)
        return 0;
    cp = static_cast<char32_t>(entity->value);
    return semi + 1;
}

bool IsHiddenControl(char32_t cp) {
    // C0 controls, DEL, C1 controls, the Arabic letter mark and the bidi marks, embeddings,
    // overrides and isolates; StatusLineText drops these without counting them.
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E ||
           cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

} // namespace

std::string DecodeCharacterReferences(std::string_view text) {
    // Without any '&' the text is returned as a copy.
    std::size_t amp = text.find('&');
    if (amp == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    // Scanning resumes after each decoded reference, so "&amp;lt;" decodes once to "&lt;" and not
    // again to "<". The result is unescaped, and callers escape it.
    while (amp != std::string_view::npos) {
        out.append(text.substr(pos, amp - pos));
        char32_t cp = 0;
        if (const std::size_t len = ReferenceAt(text.substr(amp), cp)) {
            AppendUtf8(out, cp);
            pos = amp + len;
        } else {
            out += '&';
            pos = amp + 1;
        }
        amp = text.find('&', pos);
    }
    out.append(text.substr(pos));
    return out;
}

std::string StatusLineText(std::string_view text, std::size_t maxChars) {
    // Keeps only the first line, counting characters rather than bytes, and drops hidden controls
    // and broken UTF-8 byte by byte. E.g. with maxChars 3, "abcd" gives "abc…", while "abc" and
    // "abc\n" give "abc" with no ellipsis.
    std::string out;
    std::size_t chars = 0;
    std::size_t pos = 0;
    // Leading blank lines do not count as the line.
    while (pos < text.size() &&
           (text[pos] == ' ' || text[pos] == '\r' || text[pos] == '\n' || text[pos] == '\t'))
        ++pos;
    while (pos < text.size()) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        const std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // A continuation byte, an 0xC0 or 0xC1 lead, a lead of 0xF5 or above, or a sequence
        // running past the end is not a whole character.
        bool whole = pos + len <= text.size() && !(lead >= 0x80 && lead < 0xC2) && lead < 0xF5;
        char32_t cp = lead;
        for (std::size_t i = 1; whole && i < len; ++i) {
            const auto next = static_cast<unsigned char>(text[pos + i]);
            whole = (next & 0xC0) == 0x80;
            // The first continuation byte masks the lead's payload with 0x3F>>(len-1) (0x1F, 0x0F,
            // 0x07); e.g. C3 A9 gives (3<<6)|0x29 = U+00E9.
            cp = (i == 1 ? lead & (0x3F >> (len - 1)) : cp) << 6 | (next & 0x3F);
        }
        if (!whole) {
            ++pos; // not a character: dropped
            continue;
        }
        if (cp == '\r' || cp == '\n' || cp == 0x2028 || cp == 0x2029)
            break;
        if (!IsHiddenControl(cp)) {
            // The ellipsis is added only when a visible character beyond the limit actually
            // follows.
            if (chars == maxChars) {
                out += "…";
                break;
            }
            out.append(text.substr(pos, len));
            ++chars;
        }
        pos += len;
    }
    return out;
}

std::vector<std::pair<std::string, std::string_view>> ScoreNames() {
    // Pairs each badge file name with its credit name, using the same row and number mapping as
    // ScoreImage; e.g. the sixth credit item maps to "s_blue_1.gif".
    std::vector<std::pair<std::string, std::string_view>> names;
    for (std::size_t score = 1; score <= search::kCreditItems.size(); ++score)
        names.emplace_back(std::string(kBadgeRows[(score - 1) / 5]) +
                               std::to_string((score - 1) % 5 + 1) + ".gif",
                           search::kCreditItems[score - 1]);
    return names;
}

std::string_view ScoreName(std::string_view fileName) {
    // Linear search that builds the list on every call. The view returned refers to
    // search::kCreditItems' text, not to the temporary list; an unknown file gives an empty view.
    for (const auto& [file, name] : ScoreNames())
        if (file == fileName)
            return name;
    return {};
}

std::string ScoreImage(std::string_view scoreText, std::string_view picHost) {
    // E.g. score 20 gives row 19/5 = 3 and image 19%5+1 = 5, so "s_crown_5.gif" under
    // picHost/newrank/. A picHost that is not http or https leaves src empty.
    std::int64_t score = 0;
    if (!ReadInteger(scoreText, score) || score < 1 || score > 20)
        return {};
    const auto row = static_cast<std::size_t>((score - 1) / 5);
    const auto n = (score - 1) % 5 + 1;
    std::string tag = "<img src=\"";
    tag += SafeUrlAttribute(std::string(picHost) + "/newrank/" + std::string(kBadgeRows[row]) +
                            std::to_string(n) + ".gif");
    tag += "\" />";
    return tag;
}

void ResolvePager(TResultView& v, std::int32_t pageNo, bool lastEnabledNow, bool nextEnabledNow) {
    // Failed and blank views keep their pager flags untouched.
    if (v.Failed || v.Blank)
        return;
    v.LastEnabled = lastEnabledNow;
    v.NextEnabled = nextEnabledNow;
    // E.g. 3 pages on page 3: Last on, Next on and then off below. With one page, the incoming
    // Last state stays and Next is off on page 1.
    if (v.PageCount > 1) {
        v.LastEnabled = pageNo >= 2;
        v.NextEnabled = true;
    }
    if (pageNo == v.PageCount)
        v.NextEnabled = false;
}

TResultView FailureView(std::string_view detail) {
    // Marked both Failed and Blank, so ResolvePager leaves it alone; a detail is appended in
    // full-width brackets.
    TResultView v;
    v.Failed = true;
    v.Blank = true;
    v.Status = kLoadFailedText;
    if (!detail.empty()) {
        v.Status += "（";
        v.Status += detail;
        v.Status += "）";
    }
    return v;
}

TResultView AnswerFailureView(const TAnswer& answer, std::string_view settingsFile,
                              const QDateTime& now) {
    // Items and NoTotal, and any kind not listed, get the plain failure view.
    switch (answer.Kind) {
    case TAnswer::EKind::Items:
    case TAnswer::EKind::NoTotal:
        break;
    case TAnswer::EKind::PlatformError: {
        TResultView v = FailureView();
        const std::string sentence = search::PlatformErrorSentence(answer.Error, settingsFile, now);
        // The platform's sentence replaces the generic failure text only when it is non-empty.
        if (!sentence.empty())
            v.Status = sentence;
        v.Details = search::PlatformErrorTip(answer.Error);
        return v;
    }
    case TAnswer::EKind::NotJson: {
        TResultView v = FailureView();
        v.Status = search::kNotPlatformAnswerText;
        v.Details = search::NotPlatformAnswerTip(answer.ContentType, answer.Head);
        return v;
    }
    }
    return FailureView();
}

TResultView ComputeResults(const TAnswer& answer, std::int32_t pageSize, std::int32_t pageNo,
                           bool lastEnabledNow, std::string_view itemSite, std::string_view picHost,
                           bool nextEnabledNow) {
    // A page size below 1 would make the page count below divide by zero.
    if (pageSize < 1)
        throw std::invalid_argument("page size must be at least 1");
    if (!answer.HasItems())
        return AnswerFailureView(answer, search::SettingsFilePath(), QDateTime::currentDateTime());

    TResultView v;
    v.TotalResults = answer.TotalResults;
    const std::int64_t n = answer.Total;
    // A zero total leaves the view without HTML or a page count.
    if (n == 0) {
        v.Blank = true;
        v.Status = kNothingFoundText;
        return v;
    }

    // Rounded-up division that cannot overflow for any 64-bit total.
    v.PageCount = n / pageSize + ((n % pageSize) > 0 ? 1 : 0);
    // The status shows the answer's total text, while the count uses its numeric total.
    v.Status = StatusText(v.TotalResults, v.PageCount, pageNo);
    ResolvePager(v, pageNo, lastEnabledNow, nextEnabledNow);

    std::string& html = v.Html;
    html.reserve(4096);
    html += kHtml401StrictDoctype;
    html += "<html><head>";
    AppendStyleSheet(html);
    html += "</head><body style=\"";
    html += kBodyStyle;
    html += "\">";
    html += kCrLf;
    // A page holds at most a page of cards, however many the answer has.
    const std::size_t count = std::min(answer.Items.size(), static_cast<std::size_t>(pageSize));
    for (std::size_t i = 0; i < count; ++i)
        AppendCard(html, answer.Items[i], itemSite, picHost);
    html += kClosingLine;
    html += kCrLf;
    return v;
}

TResultView ComputeResults(std::string_view responseText, std::int32_t pageSize,
                           std::int32_t pageNo, bool lastEnabledNow, std::string_view itemSite,
                           std::string_view picHost, bool nextEnabledNow) {
    // Checked here too so the size_t cast below never turns a negative size into a huge one.
    if (pageSize < 1)
        throw std::invalid_argument("page size must be at least 1");
    return ComputeResults(ReadAnswer(responseText, static_cast<std::size_t>(pageSize)), pageSize,
                          pageNo, lastEnabledNow, itemSite, picHost, nextEnabledNow);
}

namespace {

// What sample cards are made of: the kinds of text a result card carries.
constexpr std::string_view kSampleAnswer =
    R"({"items_search_response":{"total_results":4,"item_search":{"items":{"item":[)"
    R"({"title":"2026新款<span class=H>包包</span>女士单肩斜挎包 时尚百搭真皮小方包","nick":"杭州小店",)"
    R"("location":{"city":"杭州"},"price":"128.00","post_fee":"10.00"},)"
    R"({"title":"夏季纯棉短袖T恤男 宽松<span class=H>潮流</span>半袖上衣 正品包邮","nick":"广州服饰",)"
    R"("location":{"city":"广州"},"price":"39.90","post_fee":"0.00"},)"
    R"({"title":"家用电热水壶 304不锈钢自动断电烧水壶 1.8L 大容量","nick":"上海家电城",)"
    R"("location":{"city":"上海"},"price":"59.00","post_fee":"6.00"},)"
    R"({"title":"儿童益智积木玩具 拼装 3-6岁 男孩女孩 生日礼物","nick":"玩具总汇",)"
    R"("location":{"city":"义乌"},"price":"88.50","post_fee":"12.00"}]}}}})";

// Placed behind the page at z-index -1 and 340px high; overflow is hidden, so cards beyond that
// height are clipped.
constexpr std::string_view kSampleBox = "position:absolute;z-index:-1;left:0;top:0;width:100%;"
                                        "height:340px;overflow:hidden;";

// Case-insensitive "<body" followed by the end of the tag name.
std::size_t BodyTagEnd(std::string_view page) {
    // E.g. "<BODY class=x>" matches and returns the index after its '>'. "<bodyx>" does not match,
    // because the fifth byte must end the tag name.
    for (std::size_t at = page.find('<'); at != std::string_view::npos;
         at = page.find('<', at + 1)) {
        const std::string_view rest = page.substr(at + 1);
        // Fewer than five bytes after '<' cannot hold "body" and a terminator, and no later '<'
        // can either.
        if (rest.size() < 5)
            break;
        bool body = true;
        for (std::size_t i = 0; i < 4 && body; ++i)
            body = (rest[i] | 0x20) == "body"[i];
        const char next = rest[4];
        if (body && (next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n' ||
                     next == '/')) {
            const auto close = page.find('>', at);
            return close == std::string_view::npos ? close : close + 1;
        }
    }
    return std::string_view::npos;
}

} // namespace

std::string WithSampleCards(std::string_view page, int count) {
    const std::size_t at = BodyTagEnd(page);
    // A page without a body tag, or a count below 1, is returned unchanged.
    if (at == std::string_view::npos || count < 1)
        return std::string(page);
    // Read once on first use. Cards cycle through the four sample items, e.g. count 6 uses items
    // 0,1,2,3,0,1.
    static const TAnswer samples = ReadAnswer(kSampleAnswer);

    std::string out(page.substr(0, at));
    out += "<div inert aria-hidden=\"true\" style=\"";
    out += kSampleBox;
    out += kBodyStyle;
    out += "\">";
    AppendStyleSheet(out);
    out += kCrLf;
    for (int i = 0; i < count; ++i)
        AppendCard(out, samples.Items[static_cast<std::size_t>(i) % samples.Items.size()], {}, {});
    // After the inert sample box comes a second box at the same place and size with a white
    // background; the rest of the page follows from the body tag's end.
    out += "<div class=\"clear\"></div></div><div style=\"";
    out += kSampleBox;
    out += "background:#ffffff;\"></div>";
    out += page.substr(at);
    return out;
}

} // namespace vendrix::render
