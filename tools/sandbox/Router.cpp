#include "Router.h"

#include "search/Query.h"

#include <boost/url/parse_query.hpp>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vendrix::sandbox {

namespace {

constexpr std::string_view kMethod = "taobao.items.search";
constexpr qint64 kTimestampTolerance = 10 * 60; // seconds either way
constexpr std::int32_t kMaxPageSize = 200;

const std::string* Find(const TParams& params, std::string_view name) {
    for (const auto& [n, v] : params)
        if (n == name)
            return &v;
    return nullptr;
}

std::string_view Value(const TParams& params, std::string_view name) {
    const std::string* v = Find(params, name);
    return v ? std::string_view(*v) : std::string_view();
}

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
    std::vector<std::string> entries;
    for (const auto& [name, value] : params)
        if (name != "sign")
            entries.push_back(name + "=" + value);
    const auto matches = [&](const std::vector<std::string>& ordered) {
        std::string joined;
        for (const auto& e : ordered)
            joined.append(e).push_back('&');
        const std::string expected = search::BuildSign(joined, credentials.AppSecret);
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
    return matches(sorted) || matches(entries);
}

void WriteString(rapidjson::Writer<rapidjson::StringBuffer>& w, std::string_view s) {
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

} // namespace

TParams ParseQuery(std::string_view rawQuery, bool* ok) {
    TParams params;
    // The client sends "%" as it is (its encoder keeps it), so a "%" that
    // starts no escape stands for itself.
    std::string query;
    query.reserve(rawQuery.size());
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (std::size_t i = 0; i < rawQuery.size(); ++i) {
        query += rawQuery[i];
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
    for (const boost::urls::param_pct_view p : *parsed)
        if (!p.key.empty() || p.has_value)
            params.emplace_back(p.key.decode(form), p.value.decode(form));
    return params;
}

std::size_t FindWholeCharacters(std::string_view text, std::string_view word, std::size_t from) {
    const auto isContinuation = [](char c) {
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
    for (std::size_t at = find(from); at != std::string_view::npos; at = find(at + 1)) {
        const std::size_t end = at + word.size();
        // Both ends on a character boundary: a lone byte such as "%85" must not
        // match the middle of a character.
        if (!isContinuation(text[at]) && (end == text.size() || !isContinuation(text[end])))
            return at;
    }
    return std::string_view::npos;
}

std::optional<TSearchRequest> ReadSearchRequest(const TItemSet& items, const TParams& params) {
    TSearchRequest r;
    {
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
        r.NoCategory = !r.Category;
    }
    const auto price = [&](std::string_view name, std::optional<std::int64_t>& out) {
        const std::string_view text = Value(params, name);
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
    if (!price("start_price", r.MinPriceCents) || !price("end_price", r.MaxPriceCents) ||
        !score("start_score", r.MinScore) || !score("end_score", r.MaxScore))
        return std::nullopt;

    if (const std::string_view region = Value(params, "location.city"); !region.empty()) {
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
    for (const auto& [name, field] : flags) {
        const auto flag = ParseFlag(Value(params, name));
        if (!flag)
            return std::nullopt;
        *field = *flag;
    }
    // These two carry a service number ("4"), not a truth value.
    r.PromotedService = !Value(params, "promoted_service").empty();
    r.GenuineSecurity = !Value(params, "genuine_security").empty();

    const auto order = OrderFromName(Value(params, "order_by"));
    if (!order)
        return std::nullopt;
    r.Order = *order;

    if (const std::string_view pageNo = Value(params, "page_no"); !pageNo.empty()) {
        const auto n = ParseInteger<std::int32_t>(pageNo);
        if (!n || *n < 1)
            return std::nullopt;
        r.PageNo = *n;
    }
    if (const std::string_view pageSize = Value(params, "page_size"); !pageSize.empty()) {
        const auto n = ParseInteger<std::int32_t>(pageSize);
        if (!n || *n < 1 || *n > kMaxPageSize)
            return std::nullopt;
        r.PageSize = *n;
    }
    return r;
}

bool Matches(const TItem& item, const TSearchRequest& r) {
    if (r.NoCategory)
        return false;
    if (r.Category && (item.Position < r.Category->first || item.Position >= r.Category->second))
        return false;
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
    for (const std::string& word : r.Words)
        if (FindWholeCharacters(item.Title, word) == std::string_view::npos)
            return false;
    return true;
}

TSearchPage Search(const TItemSet& items, const TSearchRequest& r) {
    TSearchPage page;
    const std::size_t first = static_cast<std::size_t>(r.PageNo - 1) * r.PageSize;
    const std::size_t last = first + static_cast<std::size_t>(r.PageSize);
    // Walking the presorted index keeps a search linear: no sort per request.
    // The index jumps about the item set, so each item would wait for memory:
    // the one a few steps ahead is fetched meanwhile.
    constexpr std::size_t kAhead = 8;
    const std::vector<std::uint32_t>& sorted = items.Sorted(r.Order);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i + kAhead < sorted.size())
            __builtin_prefetch(&items.Items()[sorted[i + kAhead]].PriceCents);
        const TItem& item = items.Items()[sorted[i]];
        if (!Matches(item, r))
            continue;
        if (page.Total >= first && page.Total < last)
            page.Items.push_back(&item);
        ++page.Total;
    }
    return page;
}

std::string HighlightTitle(std::string_view title, const std::vector<std::string>& words) {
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

std::string ErrorJson(int code, std::string_view message) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("error_response");
    w.StartObject();
    w.Key("code");
    w.Int(code);
    w.Key("msg");
    WriteString(w, message);
    w.EndObject();
    w.EndObject();
    return buffer.GetString();
}

TRouterAnswer HandleRouter(const TItemSet& items, const TCredentials& credentials,
                           const TParams& params, std::string_view host, const QDateTime& now) {
    const auto error = [](int code, std::string_view message) {
        return TRouterAnswer{code, ErrorJson(code, message)};
    };
    const std::string* key = Find(params, "api_key");
    if (!key)
        key = Find(params, "app_key");
    if (!key || key->empty())
        return error(28, "Missing app key");
    if (*key != credentials.AppKey)
        return error(29, "Invalid app key");
    const std::string* method = Find(params, "method");
    if (!method || method->empty())
        return error(21, "Missing method");
    if (*method != kMethod)
        return error(22, "Invalid method");
    if (const std::string_view format = Value(params, "format");
        !format.empty() && format != "json")
        return error(23, "Invalid format");
    const std::string* timestamp = Find(params, "timestamp");
    if (!timestamp || timestamp->empty())
        return error(30, "Missing timestamp");
    const QDateTime sent = QDateTime::fromString(QString::fromStdString(*timestamp),
                                                 QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!sent.isValid() || std::llabs(sent.secsTo(now)) > kTimestampTolerance)
        return error(31, "Invalid timestamp");
    const std::string* version = Find(params, "v");
    if (!version || version->empty())
        return error(32, "Missing version");
    if (*version != "2.0")
        return error(34, "Unsupported version");
    const std::string* sign = Find(params, "sign");
    if (!sign || sign->empty())
        return error(24, "Missing signature");
    if (const std::string_view method = Value(params, "sign_method");
        (!method.empty() && method != "md5") || !SignatureMatches(params, credentials, *sign))
        return error(25, "Invalid signature");

    const std::optional<TSearchRequest> request = ReadSearchRequest(items, params);
    if (!request)
        return error(41, "Invalid arguments");
    const TSearchPage page = Search(items, *request);

    const std::string picBase = "http://" + std::string(host) + "/pics/";
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("items_search_response");
    w.StartObject();
    w.Key("total_results");
    w.Uint64(page.Total);
    if (!page.Items.empty()) {
        w.Key("item_search");
        w.StartObject();
        w.Key("items");
        w.StartObject();
        w.Key("item");
        w.StartArray();
        for (const TItem* item : page.Items) {
            const TCity& city = Cities()[item->City];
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
            w.StartObject();
            w.Key("city");
            WriteString(w, city.City);
            w.Key("state");
            WriteString(w, city.State);
            w.EndObject();
            w.Key("price");
            WriteString(w, FormatCents(item->PriceCents));
            w.Key("post_fee");
            WriteString(w, FormatCents(item->PostFeeCents));
            w.Key("volume");
            w.Int(item->Volume);
            w.Key("score");
            w.Int(item->Score);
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
