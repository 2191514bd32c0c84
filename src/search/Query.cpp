/*
 * Builds the signed, URL-encoded query strings sent for a search and for reading one item. Each
 * builder lays its entries out as "name=value", and Joined sorts them with CompareParams and
 * appends "&" after each. Signed then computes BuildSign over that text, appends "sign=" and the
 * signature, and URL-encodes the whole. The timestamp is formatted once per query, so the signed
 * text and the sent text carry the same one.
 */
#include "search/Query.h"

#include "search/Settings.h"

#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <cstdio>

namespace vendrix::search {

namespace {

// Sizes the search entry array, so a list with more entries than this does not compile.
constexpr std::size_t kEntryCount = 25;

std::string Entry(std::string_view name, std::string_view value) {
    std::string entry;
    entry.reserve(name.size() + 1 + value.size());
    entry.append(name).append("=").append(value);
    return entry;
}

unsigned char Fold(unsigned char c) {
    // Upper-cases ASCII letters only; bytes above 0x7F, as in UTF-8 text, compare by value.
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

} // namespace

int CompareParams(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    // Bytes compare after folding, so '_' (95) sorts after every letter and '=' (61) before:
    // "page_no=" precedes "page_size=" since 'N' < 'S', and "is_cod=" precedes "is_mall=".
    for (std::size_t i = 0; i < n; ++i) {
        const int d =
            Fold(static_cast<unsigned char>(a[i])) - Fold(static_cast<unsigned char>(b[i]));
        if (d != 0)
            return d;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string DeleteChars(std::string_view text, std::string_view chars) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (chars.find(c) == std::string_view::npos)
            out.push_back(c);
    return out;
}

namespace {

// Bytes sent as they are: "%&-.=_", digits and ASCII letters.
constexpr std::array<bool, 256> MakeUnreserved() {
    // Built at compile time; the letters loop marks each upper-case letter and its lower-case
    // twin.
    std::array<bool, 256> keep{};
    for (int c = '0'; c <= '9'; ++c)
        keep[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c)
        keep[c] = keep[c + ('a' - 'A')] = true;
    for (unsigned char c : std::string_view("%&-.=_"))
        keep[c] = true;
    return keep;
}
constexpr std::array<bool, 256> kUnreserved = MakeUnreserved();

} // namespace

std::string UrlEncode(std::string_view bytes, bool spaceAsPlus) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Three output bytes per input byte is the most any byte can take.
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ') {
            // Kept bytes include '&' and '=', so encoding the joined entries touches only names
            // and values, not the separators.
            out += spaceAsPlus ? "+" : "%20";
        } else if (kUnreserved[c]) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // High nibble then low: byte 0xE4 becomes "%E4".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

std::string FormatTimestamp(const QDateTime& time) {
    const QDate d = time.date();
    const QTime t = time.time();
    char text[32];
    // snprintf returns the characters written, 19 for a four-digit year, and the string takes
    // exactly that many.
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year(),
                                d.month(), d.day(), t.hour(), t.minute(), t.second());
    return std::string(text, static_cast<std::size_t>(n));
}

namespace {

constexpr std::string_view kSearchFields =
    "iid,pic_url,title,nick,location,price,post_fee,volume,score";
constexpr std::string_view kNewestFirstFields =
    "iid,pic_url,title,nick,location,price,post_fee,volume,score,list_time";

// The entries sorted with CompareParams, each followed by "&".
template <std::size_t N> std::string Joined(const std::array<std::string, N>& entries) {
    std::array<const std::string*, N> order;
    std::size_t length = 0;
    for (std::size_t i = 0; i < N; ++i) {
        order[i] = &entries[i];
        length += entries[i].size() + 1;
    }
    // Pointers are sorted rather than the strings, so no entry is copied; CompareParams sees whole
    // "name=value" entries.
    std::sort(order.begin(), order.end(),
              [](const std::string* a, const std::string* b) { return CompareParams(*a, *b) < 0; });
    std::string out;
    out.reserve(length);
    // Every entry is followed by '&', the last one too, which is where Signed appends "sign=".
    for (const std::string* e : order)
        out.append(*e).push_back('&');
    return out;
}

std::string SearchParamString(const TSearchState& s, std::string_view appKey,
                              std::string_view timestamp, std::string_view fields,
                              std::int32_t pageNo, std::string_view orderBy) {
    // Texts are UTF-8 in memory, so q and location.city already carry UTF-8.
    const std::array<std::string, kEntryCount> entries = {
        Entry("api_key", appKey),
        "method=taobao.items.search",
        Entry("fields", fields),
        Entry("q", s.q),
        Entry("cid", s.cid),
        Entry("start_price", s.start_price),
        Entry("end_price", s.end_price),
        Entry("page_no", std::to_string(pageNo)),
        Entry("page_size", std::to_string(s.PageSize)),
        Entry("order_by", orderBy),
        Entry("ww_status", s.ww_status),
        Entry("location.city", s.location_city),
        Entry("start_score", s.start_score),
        Entry("end_score", s.end_score),
        Entry("is_mall", s.is_mall),
        Entry("one_station", s.one_station),
        Entry("is_prepay", s.is_prepay),
        Entry("genuine_security", s.genuine_security),
        Entry("promoted_service", s.promoted_service),
        Entry("stuff_status", s.stuff_status),
        "format=json",
        "sign_method=md5",
        Entry("timestamp", timestamp),
        "v=2.0",
        Entry("is_cod", s.is_cod),
    };
    return Joined(entries);
}

std::string Signed(const std::string& params, std::string_view appSecret) {
    // The signature is computed over the raw, unencoded entries; only the final text, signature
    // included, is URL-encoded with spaces as '+'.
    return UrlEncode(params + "sign=" + BuildSign(params, appSecret), true);
}

} // namespace

std::string BuildParamString(const TSearchState& s, std::string_view appKey,
                             std::string_view timestamp) {
    return SearchParamString(s, appKey, timestamp, kSearchFields, s.PageNo, s.order_by);
}

std::string BuildItemGetParamString(std::string_view numIid, std::string_view appKey,
                                    std::string_view timestamp) {
    const std::array<std::string, 8> entries = {
        Entry("app_key", appKey),
        "method=taobao.item.get",
        Entry("fields", kItemGetFields),
        Entry("num_iid", numIid),
        "format=json",
        "sign_method=md5",
        Entry("timestamp", timestamp),
        "v=2.0",
    };
    return Joined(entries);
}

std::string BuildSign(std::string_view paramString, std::string_view appSecret) {
    // '=' and '&' are removed before hashing: "a=1&b=2&" is hashed as "a1b2" between two copies of
    // the secret.
    const std::string stripped = DeleteChars(paramString, "=&");
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(QByteArrayView(appSecret.data(), static_cast<qsizetype>(appSecret.size())));
    md5.addData(QByteArrayView(stripped.data(), static_cast<qsizetype>(stripped.size())));
    md5.addData(QByteArrayView(appSecret.data(), static_cast<qsizetype>(appSecret.size())));
    // The 16-byte digest becomes 32 upper-case hex digits.
    return md5.result().toHex().toUpper().toStdString();
}

std::string BuildQuery(const TSearchState& state, std::string_view appKey,
                       std::string_view appSecret, const QDateTime& now) {
    return Signed(BuildParamString(state, appKey, FormatTimestamp(now)), appSecret);
}

std::string BuildNewestFirstQuery(const TSearchState& state, std::int32_t pageNo,
                                  std::string_view appKey, std::string_view appSecret,
                                  const QDateTime& now) {
    return Signed(SearchParamString(state, appKey, FormatTimestamp(now), kNewestFirstFields, pageNo,
                                    "list_time:desc"),
                  appSecret);
}

std::string BuildItemGetQuery(std::string_view numIid, std::string_view appKey,
                              std::string_view appSecret, const QDateTime& now) {
    return Signed(BuildItemGetParamString(numIid, appKey, FormatTimestamp(now)), appSecret);
}

std::string BuildQuery() {
    // Takes its values from the process-wide settings and search state.
    const TSettings& settings = Settings();
    return BuildQuery(SearchState(), settings.AppKey, settings.AppSecret,
                      QDateTime::currentDateTime());
}

} // namespace vendrix::search
