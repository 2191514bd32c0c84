/*
 * Serves a sandbox imitation of the platform's router over a TItemSet. ParseQuery turns the raw
 * query into an ordered name/value list, and Find and Value read the first entry of a name from
 * it. HandleRouter then checks the common parameters in a fixed order, giving each failure its own
 * error JSON. Once a request is wholly valid it asks the optional gate to admit it, and only then
 * dispatches to an item lookup or a search. A search is read by ReadSearchRequest, filtered item
 * by item with Matches along a presorted index, paged by Search and written with highlighted
 * titles. Every error body carries an id from a process-wide counter.
 */
#include "Router.h"

#include "search/PlatformTime.h"
#include "search/Query.h"

#include <boost/url/parse_query.hpp>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

namespace vendrix::sandbox {

namespace {

// The only two method values served; HandleRouter refuses any other with code 22.
constexpr std::string_view kSearchMethod = "taobao.items.search";
constexpr std::string_view kItemGetMethod = "taobao.item.get";
// Allowed distance between the client's timestamp and `now`, tested with an absolute value so it
// holds either way: 600 seconds.
constexpr qint64 kTimestampTolerance = 10 * 60; // seconds either way
// ReadSearchRequest refuses a page_size above this, as well as zero and negatives.
constexpr std::int32_t kMaxPageSize = 200;

// A linear scan that returns the first entry with the name, so a repeated parameter is read by its
// first value; nullptr when no entry has the name.
const std::string* Find(const TParams& params, std::string_view name) {
    for (const auto& [n, v] : params)
        if (n == name)
            return &v;
    return nullptr;
}

// Gives an empty view both for an absent parameter and for one sent empty, so callers that test
// empty() treat the two alike.
std::string_view Value(const TParams& params, std::string_view name) {
    const std::string* v = Find(params, name);
    return v ? std::string_view(*v) : std::string_view();
}

// The whole text must parse. "12a", " 12", an empty text and an overflowing value (which
// from_chars reports as out of range) all give nullopt.
template <class T> std::optional<T> ParseInteger(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A price such as "100" or "99.5" in cents.
std::optional<std::int64_t> ParsePrice(std::string_view text) {
    double value = 0;
    // Fixed format only, so "1e3" stops after "1" and fails the end check. The value is rounded to
    // the nearest cent: "99.5" gives 9950 and "100" gives 10000. The 1e12 bound keeps value * 100
    // far inside int64. Negative prices pass.
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
        std::fabs(value) > 1e12)
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(value * 100));
}

// "true" asks for the flag, "false" or nothing does not; nullopt for anything else.
std::optional<bool> ParseFlag(std::string_view text) {
    if (text.empty() || text == "false")
        return false;
    if (text == "true")
        return true;
    return std::nullopt;
}

bool SignatureMatches(const TParams& params, const TCredentials& credentials,
                      std::string_view sign) {
    // Every parameter but sign goes in as "name=value", including sign_method, fields and any
    // parameter this router ignores. Duplicates are kept.
    std::vector<std::string> entries;
    for (const auto& [name, value] : params)
        if (name != "sign")
            entries.push_back(name + "=" + value);
    const auto matches = [&](const std::vector<std::string>& ordered) {
        // Each entry is followed by '&', the last one too, and BuildSign gets that whole text.
        std::string joined;
        for (const auto& e : ordered)
            joined.append(e).push_back('&');
        const std::string expected = search::BuildSign(joined, credentials.AppSecret);
        // The length is compared first so std::equal never reads past the end of `sign`. Letters
        // compare case-insensitively, so either case of hex digits is accepted.
        return expected.size() == sign.size() &&
               std::equal(expected.begin(), expected.end(), sign.begin(),
                          [](char a, char b) { return std::toupper(a) == std::toupper(b); });
    };
    // The client signs the sorted entries. As sent they are sorted too, but an
    // "&" inside a value splits an entry here, and only the order as received
    // then gives the text the client signed.
    std::vector<std::string> sorted = entries;
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return search::CompareParams(a, b) < 0;
    });
    // The sorted order is tried first and the order as received second; either match is accepted.
    return matches(sorted) || matches(entries);
}

using TWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void WriteString(TWriter& w, std::string_view s) {
    // Passing the length writes views that are not NUL-terminated, and any embedded NUL, whole.
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

// The names of a `fields` value ("a,b,c"), blanks around them dropped.
std::vector<std::string_view> FieldNames(std::string_view fields) {
    // Only spaces are trimmed, and empty names from ",," are dropped: " title , nick,," gives
    // {"title", "nick"}. The views point into the argument, so its text must outlive the result.
    std::vector<std::string_view> names;
    while (!fields.empty()) {
        const std::size_t comma = std::min(fields.find(','), fields.size());
        std::string_view name = fields.substr(0, comma);
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        if (!name.empty())
            names.push_back(name);
        // Taking the min lets the last name, which has no comma after it, empty the view instead
        // of going past its end.
        fields.remove_prefix(std::min(comma + 1, fields.size()));
    }
    return names;
}

bool Asks(const std::vector<std::string_view>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

void WriteLocation(TWriter& w, const TItem& item) {
    const TCity& city = Cities()[item.City];
    w.StartObject();
    w.Key("city");
    WriteString(w, city.City);
    w.Key("state");
    WriteString(w, city.State);
    w.EndObject();
}

// taobao.item.get's answer: the fields asked for that it knows, in its order.
std::string ItemGetJson(const TItem& item, const std::vector<std::string_view>& fields,
                        const std::string& picBase) {
    rapidjson::StringBuffer buffer;
    TWriter w(buffer);
    w.StartObject();
    w.Key("item_get_response");
    w.StartObject();
    w.Key("item");
    w.StartObject();
    // Writes the key only when the name was asked for and reports whether to write its value, so
    // each key and value appear together. The output order is this function's and not the
    // request's. Unknown names are ignored, and a repeated name still gives its field once.
    const auto field = [&](std::string_view name) {
        if (!Asks(fields, name))
            return false;
        w.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
        return true;
    };
    if (field("num_iid"))
        w.Uint64(std::stoull(item.Iid));
    if (field("title"))
        WriteString(w, item.Title);
    if (field("nick"))
        WriteString(w, item.Nick);
    if (field("price"))
        WriteString(w, FormatCents(item.PriceCents));
    if (field("post_fee"))
        WriteString(w, FormatCents(item.PostFeeCents));
    if (field("location"))
        WriteLocation(w, item);
    if (field("pic_url"))
        WriteString(w, picBase + item.Iid + ".jpg");
    if (field("volume"))
        w.Int(item.Volume);
    if (field("score"))
        w.Int(item.Score);
    if (field("approve_status"))
        WriteString(w, item.OnSale ? "onsale" : "instock");
    if (field("list_time"))
        WriteString(w, search::FormatPlatformTime(item.ListTime));
    if (field("delist_time"))
        WriteString(w, search::FormatPlatformTime(item.DelistTime));
    w.EndObject();
    w.EndObject();
    w.EndObject();
    return buffer.GetString();
}

} // namespace

TParams ParseQuery(std::string_view rawQuery, bool* ok) {
    // The result is empty when parsing fails, and *ok (if given) tells that apart from an empty
    // query. For example, "50%off" becomes "50%25off" and decodes back to "50%off".
    TParams params;
    // The client sends "%" as it is (its encoder keeps it), so a "%" that
    // starts no escape stands for itself.
    std::string query;
    query.reserve(rawQuery.size());
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (std::size_t i = 0; i < rawQuery.size(); ++i) {
        query += rawQuery[i];
        // The i + 2 < size test also covers a "%" or "%4" at the very end, which gets "25" added
        // as well.
        if (rawQuery[i] == '%' &&
            !(i + 2 < rawQuery.size() && isHex(rawQuery[i + 1]) && isHex(rawQuery[i + 2])))
            query += "25";
    }
    const auto parsed = boost::urls::parse_query(query);
    if (ok)
        *ok = parsed.has_value();
    if (!parsed)
        return params;
    boost::urls::encoding_opts form;
    form.space_as_plus = true;
    // Entries keep their order as sent. An entry with an empty key and no "=" (as between "&&") is
    // dropped, and "+" decodes to a space.
    for (const boost::urls::param_pct_view p : *parsed)
        if (!p.key.empty() || p.has_value)
            params.emplace_back(p.key.decode(form), p.value.decode(form));
    return params;
}

// Returns the first position at or after `from` where `word` occurs with both of its ends on UTF-8
// character boundaries, or npos when there is none or when `from` is past the end.
std::size_t FindWholeCharacters(std::string_view text, std::string_view word, std::size_t from) {
    const auto isContinuation = [](char c) {
        // UTF-8 continuation bytes have the form 10xxxxxx.
        return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    };
    // glibc's memmem skips ahead by pairs of bytes; find() stops at every
    // occurrence of the first byte, and in UTF-8 Chinese most characters
    // share their first byte.
    const auto find = [&](std::size_t start) -> std::size_t {
        if (start > text.size())
            return std::string_view::npos;
        if (word.empty())
            return start;
        const void* hit =
            ::memmem(text.data() + start, text.size() - start, word.data(), word.size());
        return hit ? std::size_t(static_cast<const char*>(hit) - text.data())
                   : std::string_view::npos;
    };
    // After a hit is rejected the search resumes one byte later, so an overlapping occurrence is
    // still tried.
    for (std::size_t at = find(from); at != std::string_view::npos; at = find(at + 1)) {
        const std::size_t end = at + word.size();
        // Both ends on a character boundary: a lone byte such as "%85" must not
        // match the middle of a character.
        if (!isContinuation(text[at]) && (end == text.size() || !isContinuation(text[end])))
            return at;
    }
    return std::string_view::npos;
}

std::optional<TSearchRequest> ReadSearchRequest(const TItemSet& items, const TParams& params,
                                                std::string* invalid) {
    // On refusal, *invalid gets the name of the first bad parameter. The checks run in a fixed
    // order, so that name does not depend on the order of the parameters. Parameters not read here
    // are ignored.
    const auto refuse = [invalid](std::string_view name) -> std::optional<TSearchRequest> {
        if (invalid)
            *invalid = name;
        return std::nullopt;
    };
    TSearchRequest r;
    {
        // q is split on single spaces, so a run of spaces gives no empty words: "a  b" gives {"a",
        // "b"}. Matches requires every word to appear in the title.
        const std::string_view q = Value(params, "q");
        std::size_t start = 0;
        while (start < q.size()) {
            const std::size_t end = std::min(q.find(' ', start), q.size());
            if (end > start)
                r.Words.emplace_back(q.substr(start, end - start));
            start = end + 1;
        }
    }
    if (const std::string_view cid = Value(params, "cid"); !cid.empty()) {
        r.Category = items.CategoryRange(cid);
        // An unknown cid does not drop the filter. It sets NoCategory, so the search finds
        // nothing.
        r.NoCategory = !r.Category;
    }
    const auto price = [&](std::string_view name, std::optional<std::int64_t>& out) {
        const std::string_view text = Value(params, name);
        // An absent or empty bound stays nullopt, meaning no limit, while a present but unparsable
        // bound fails the request.
        if (text.empty())
            return true;
        out = ParsePrice(text);
        return out.has_value();
    };
    const auto score = [&](std::string_view name, std::optional<std::int32_t>& out) {
        const std::string_view text = Value(params, name);
        if (text.empty())
            return true;
        out = ParseInteger<std::int32_t>(text);
        return out.has_value();
    };
    if (!price("start_price", r.MinPriceCents))
        return refuse("start_price");
    if (!price("end_price", r.MaxPriceCents))
        return refuse("end_price");
    if (!score("start_score", r.MinScore))
        return refuse("start_score");
    if (!score("end_score", r.MaxScore))
        return refuse("end_score");

    if (const std::string_view region = Value(params, "location.city"); !region.empty()) {
        // A per-city mask indexed like Cities(). It is set where either the city or its State
        // equals the value, so a province name selects all of its cities. A name that matches no
        // city leaves the mask all false and nothing is found.
        r.Cities.resize(Cities().size());
        for (std::size_t i = 0; i < Cities().size(); ++i)
            r.Cities[i] = Cities()[i].City == region || Cities()[i].State == region;
    }
    if (const std::string_view stuff = Value(params, "stuff_status"); !stuff.empty())
        r.Stuff = std::string(stuff);

    const std::pair<std::string_view, bool*> flags[] = {
        {"is_mall", &r.Mall},     {"is_cod", &r.Cod},         {"one_station", &r.OneStation},
        {"is_prepay", &r.Prepay}, {"ww_status", &r.WwOnline},
    };
    // "false" reads the same as absent. No value asks for items that lack a flag.
    for (const auto& [name, field] : flags) {
        const auto flag = ParseFlag(Value(params, name));
        if (!flag)
            return refuse(name);
        *field = *flag;
    }
    // These two carry a service number ("4"), not a truth value.
    r.PromotedService = !Value(params, "promoted_service").empty();
    r.GenuineSecurity = !Value(params, "genuine_security").empty();

    // An empty or absent order_by is None; an unknown name is refused.
    const auto order = OrderFromName(Value(params, "order_by"));
    if (!order)
        return refuse("order_by");
    r.Order = *order;

    // page_no has no upper bound. A page past the last match comes back empty while Total still
    // counts every match.
    if (const std::string_view pageNo = Value(params, "page_no"); !pageNo.empty()) {
        const auto n = ParseInteger<std::int32_t>(pageNo);
        if (!n || *n < 1)
            return refuse("page_no");
        r.PageNo = *n;
    }
    if (const std::string_view pageSize = Value(params, "page_size"); !pageSize.empty()) {
        const auto n = ParseInteger<std::int32_t>(pageSize);
        if (!n || *n < 1 || *n > kMaxPageSize)
            return refuse("page_size");
        r.PageSize = *n;
    }
    return r;
}

bool Matches(const TItem& item, const TSearchRequest& r) {
    // An unknown cid or an item taken off sale excludes the item before any other test.
    if (r.NoCategory || !item.OnSale)
        return false;
    // The range is half-open on the depth-first position, so a category matches its own items and
    // those of every category below it.
    if (r.Category && (item.Position < r.Category->first || item.Position >= r.Category->second))
        return false;
    // Both bounds are inclusive. Prices compare in cents and scores as whole numbers.
    if ((r.MinPriceCents && item.PriceCents < *r.MinPriceCents) ||
        (r.MaxPriceCents && item.PriceCents > *r.MaxPriceCents) ||
        (r.MinScore && item.Score < *r.MinScore) || (r.MaxScore && item.Score > *r.MaxScore))
        return false;
    if (!r.Cities.empty() && !r.Cities[item.City])
        return false;
    if (r.Stuff && *r.Stuff != StuffName(item.Stuff))
        return false;
    if ((r.Mall && !item.Mall) || (r.Cod && !item.Cod) || (r.OneStation && !item.OneStation) ||
        (r.Prepay && !item.Prepay) || (r.WwOnline && !item.WwOnline) ||
        (r.PromotedService && !item.PromotedService) ||
        (r.GenuineSecurity && !item.GenuineSecurity))
        return false;
    // The word search, the dearest test, runs only after every field filter has passed.
    for (const std::string& word : r.Words)
        if (FindWholeCharacters(item.Title, word) == std::string_view::npos)
            return false;
    return true;
}

TSearchPage Search(const TItemSet& items, const TSearchRequest& r) {
    TSearchPage page;
    // Zero-based range of matches on this page: page 3 with size 40 keeps matches 80 to 119.
    const std::size_t first = static_cast<std::size_t>(r.PageNo - 1) * r.PageSize;
    const std::size_t last = first + static_cast<std::size_t>(r.PageSize);
    // Walking the presorted index keeps a search linear: no sort per request.
    // The index jumps about the item set, so each item would wait for memory:
    // the one a few steps ahead is fetched meanwhile.
    constexpr std::size_t kAhead = 8;
    const std::vector<std::uint32_t>& sorted = items.Sorted(r.Order);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // A prefetch is only a hint and does not change the result.
        if (i + kAhead < sorted.size())
            __builtin_prefetch(&items.Items()[sorted[i + kAhead]].PriceCents);
        const TItem& item = items.Items()[sorted[i]];
        if (!Matches(item, r))
            continue;
        // Total counts every match, so the whole index is walked even after the page is full. The
        // stored pointers point into items.Items() and are valid only while that set lives.
        if (page.Total >= first && page.Total < last)
            page.Items.push_back(&item);
        ++page.Total;
    }
    return page;
}

std::string HighlightTitle(std::string_view title, const std::vector<std::string>& words) {
    // One mark per byte, covering every occurrence of every word. Overlapping or touching matches
    // merge into one span: in "abcd", the words "ab" and "cd" give a single span over the whole
    // title.
    std::vector<bool> marked(title.size());
    for (const std::string& word : words) {
        if (word.empty())
            continue;
        for (std::size_t at = FindWholeCharacters(title, word); at != std::string_view::npos;
             at = FindWholeCharacters(title, word, at + word.size()))
            std::fill(marked.begin() + at, marked.begin() + at + word.size(), true);
    }
    std::string out;
    out.reserve(title.size() + 32);
    for (std::size_t i = 0; i < title.size(); ++i) {
        if (marked[i] && (i == 0 || !marked[i - 1]))
            out += "<span class=H>";
        out.push_back(title[i]);
        if (marked[i] && (i + 1 == title.size() || !marked[i + 1]))
            out += "</span>";
    }
    return out;
}

TRouterError GateError(const TGateRefusal& refusal) {
    // Both rate limits give code 7, with a sub_code that tells the daily limit from the per-minute
    // one and the seconds left in sub_msg. Fault leaves the switch and gets code 15.
    switch (refusal.Kind) {
    case EGateRefusal::PerMinute:
    case EGateRefusal::PerDay:
        return {7, "App Call Limited",
                refusal.Kind == EGateRefusal::PerDay ? "accesscontrol.limited-by-app-access-count"
                                                     : "accesscontrol.limited-by-api-access-count",
                "This ban will last for " + std::to_string(refusal.SecondsLeft) + " more seconds"};
    case EGateRefusal::Fault:
        break;
    }
    return {15, "Remote service error", "isp.top-remote-service-unavailable",
            "The remote service is unavailable, try again later"};
}

std::string NextRequestId() {
    // A random start per process, then a counter: ids differ between calls and
    // between runs, as the platform's do.
    static std::atomic<std::uint64_t> next{std::random_device{}() * 0x9E3779B97F4A7C15ull};
    // The fetch_add is atomic, so concurrent calls get different values. The step is odd, so the
    // sequence repeats only after 2^64 calls.
    std::uint64_t n = next.fetch_add(0x2545F4914F6CDD1Dull);
    // 13 base-36 digits, least significant first. 36^13 exceeds 2^64, so distinct values give
    // distinct ids.
    std::string id(13, '0');
    for (char& c : id) {
        c = "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
        n /= 36;
    }
    return id;
}

std::string ErrorJson(const TRouterError& error) {
    // Each call draws a fresh request id.
    return ErrorJson(error, NextRequestId());
}

// The fields are written in a fixed order: code, msg, sub_code, sub_msg, request_id.
std::string ErrorJson(const TRouterError& error, std::string_view requestId) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("error_response");
    w.StartObject();
    w.Key("code");
    w.Int(error.Code);
    w.Key("msg");
    WriteString(w, error.Msg);
    w.Key("sub_code");
    WriteString(w, error.SubCode);
    w.Key("sub_msg");
    WriteString(w, error.SubMsg);
    w.Key("request_id");
    WriteString(w, requestId);
    w.EndObject();
    w.EndObject();
    return buffer.GetString();
}

// The checks run in order: key, method, format, timestamp, v, sign, sign_method, signature, then
// the method's own arguments. The first failure decides the answer. The gate is asked only once
// all of these pass. Its refusal, or an unknown item, still comes back as an error body.
TRouterAnswer HandleRouter(const TItemSet& items, const TCredentials& credentials,
                           const TParams& params, std::string_view host, const QDateTime& now,
                           TGate* gate) {
    const auto error = [](TRouterError e) { return TRouterAnswer{e.Code, ErrorJson(e)}; };
    const auto missing = [&](int code, std::string msg, std::string_view name) {
        return error({code, std::move(msg), "isv.missing-parameter:" + std::string(name),
                      "The parameter " + std::string(name) + " is missing"});
    };
    const auto invalid = [&](int code, std::string msg, std::string_view name, std::string subMsg) {
        return error({code, std::move(msg), "isv.invalid-parameter:" + std::string(name),
                      std::move(subMsg)});
    };
    // api_key is taken ahead of app_key when both are sent.
    const std::string* key = Find(params, "api_key");
    if (!key)
        key = Find(params, "app_key");
    if (!key || key->empty())
        return missing(28, "Missing app key", "app_key");
    if (*key != credentials.AppKey)
        return error(
            {29, "Invalid app key", "isv.appkey-not-exists", "No application has this key"});
    const std::string* method = Find(params, "method");
    if (!method || method->empty())
        return missing(21, "Missing method", "method");
    if (*method != kSearchMethod && *method != kItemGetMethod)
        return error({22, "Invalid method", "isv.method-not-exists",
                      "Only taobao.items.search and taobao.item.get are served"});
    if (const std::string_view format = Value(params, "format");
        !format.empty() && format != "json")
        return invalid(23, "Invalid format", "format", "Only the json format is served");
    const std::string* timestamp = Find(params, "timestamp");
    if (!timestamp || timestamp->empty())
        return missing(30, "Missing timestamp", "timestamp");
    // Only the exact "yyyy-MM-dd HH:mm:ss" form parses. Anything else is invalid and gets its own
    // sub_msg.
    const QDateTime sent = QDateTime::fromString(QString::fromStdString(*timestamp),
                                                 QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!sent.isValid() || std::llabs(sent.secsTo(now)) > kTimestampTolerance)
        return invalid(31, "Invalid timestamp", "timestamp",
                       sent.isValid() ? "The timestamp is more than 10 minutes from the server's"
                                      : "The timestamp is not yyyy-MM-dd HH:mm:ss");
    const std::string* version = Find(params, "v");
    if (!version || version->empty())
        return missing(32, "Missing version", "v");
    if (*version != "2.0")
        return invalid(34, "Unsupported version", "v", "Only version 2.0 is served");
    const std::string* sign = Find(params, "sign");
    if (!sign || sign->empty())
        return missing(24, "Missing signature", "sign");
    // This `method` shadows the pointer above only inside the if. The later *method still reads
    // the pointer.
    if (const std::string_view method = Value(params, "sign_method");
        !method.empty() && method != "md5")
        return invalid(25, "Invalid signature", "sign_method", "Only md5 signatures are served");
    // The signature covers every parameter but sign, so changing any of them, ignored ones
    // included, breaks the match.
    if (!SignatureMatches(params, credentials, *sign))
        return error({25, "Invalid signature", "isv.invalid-signature",
                      "The signature does not match the parameters"});

    // A lambda, so each branch can run its own argument checks before the gate is asked.
    const auto admitted = [&]() -> std::optional<TRouterAnswer> {
        if (gate)
            if (const auto refused = gate->Admit(*key, now.toSecsSinceEpoch()))
                return error(GateError(*refused));
        return std::nullopt;
    };
    const std::string picBase = "http://" + std::string(host) + "/pics/";
    // The views point into the fields parameter's text, which lives in `params` for the whole
    // call.
    const std::vector<std::string_view> fields = FieldNames(Value(params, "fields"));

    if (*method == kItemGetMethod) {
        const std::string_view numIid = Value(params, "num_iid");
        if (numIid.empty())
            return missing(40, "Missing required arguments", "num_iid");
        if (fields.empty())
            return missing(40, "Missing required arguments", "fields");
        // Leading zeros are dropped by the round trip through a number: "007" looks up "7". A
        // sign, as in "-1" or "+1", fails the parse.
        const auto number = ParseInteger<std::uint64_t>(numIid);
        if (!number || *number == 0)
            return invalid(41, "Invalid arguments", "num_iid",
                           "The value of num_iid is not a positive whole number");
        // The item is looked up only after admission, so a request for an unknown id still passes
        // the gate.
        if (auto refused = admitted())
            return std::move(*refused);
        // Taken off sale by drift, an item is still found and says so; an id
        // that was never listed (or not yet) does not exist.
        const TItem* item = items.FindItem(std::to_string(*number));
        if (!item)
            return error({15, "Remote service error", "isv.item-not-exist:invalid-numIid",
                          "The item " + std::to_string(*number) + " does not exist"});
        return {0, ItemGetJson(*item, fields, picBase)};
    }

    std::string bad;
    const std::optional<TSearchRequest> request = ReadSearchRequest(items, params, &bad);
    if (!request)
        return invalid(41, "Invalid arguments", bad, "The value of " + bad + " is invalid");
    if (auto refused = admitted())
        return std::move(*refused);
    const TSearchPage page = Search(items, *request);
    // list_time is the only search field that depends on `fields`; the other fields are always
    // written.
    const bool withListTime = Asks(fields, "list_time");

    rapidjson::StringBuffer buffer;
    TWriter w(buffer);
    w.StartObject();
    w.Key("items_search_response");
    w.StartObject();
    w.Key("total_results");
    w.Uint64(page.Total);
    // On an empty page item_search is left out, while total_results is still written and can be
    // nonzero.
    if (!page.Items.empty()) {
        w.Key("item_search");
        w.StartObject();
        w.Key("items");
        w.StartObject();
        w.Key("item");
        w.StartArray();
        for (const TItem* item : page.Items) {
            w.StartObject();
            w.Key("iid");
            WriteString(w, item->Iid);
            w.Key("pic_url");
            WriteString(w, picBase + item->Iid + ".jpg");
            w.Key("title");
            WriteString(w, HighlightTitle(item->Title, request->Words));
            w.Key("nick");
            WriteString(w, item->Nick);
            w.Key("location");
            WriteLocation(w, *item);
            w.Key("price");
            WriteString(w, FormatCents(item->PriceCents));
            w.Key("post_fee");
            WriteString(w, FormatCents(item->PostFeeCents));
            w.Key("volume");
            w.Int(item->Volume);
            w.Key("score");
            w.Int(item->Score);
            if (withListTime) {
                w.Key("list_time");
                WriteString(w, search::FormatPlatformTime(item->ListTime));
            }
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
        w.EndObject();
    }
    w.EndObject();
    w.EndObject();
    return {0, buffer.GetString()};
}

} // namespace vendrix::sandbox
