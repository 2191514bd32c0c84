/*
 * Parses JSON into TJsonValue trees and reads values back as text. ParseJson first rewrites lone
 * UTF-16 surrogate escapes to U+FFFD and checks that the bytes are UTF-8. It then drives
 * rapidjson's iterative event reader into TBuilder. TBuilder keeps open containers on an explicit
 * stack and drops whatever the optional TJsonKeep tree does not name. It also caps the text of
 * subtrees kept whole and merges duplicate object members so that the later one wins. Numbers are
 * stored as their lexemes and become display text only through NumberText. Find, TextAt and
 * FormatTemplate walk dotted member paths over the finished tree.
 */
#include "render/Json.h"

#include <QByteArrayView>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

namespace vendrix::render {

namespace {

// Builds our tree from the reader's events. Containers being filled sit on a
// stack and move into their parent when they close, so nothing recurses.
// Values outside the keep filter are counted through and dropped.
class TBuilder {
public:
    // A null `keep` keeps everything. FRootKeep also decides whether byte budgets apply at all
    // (see Open).
    explicit TBuilder(const TJsonKeep* keep) : FRootKeep(keep) {}

    // A value the filter drops still returns true so the reader carries on; only a false from a
    // handler stops the parse.
    bool Null() { return !Admit() || Add(TJsonValue()); }
    bool Bool(bool b) { return !Admit() || Add(Make(TJsonValue::EKind::Bool, {}, b)); }
    // Numbers arrive as their lexemes (kParseNumbersAsStringsFlag).
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }
    // Stored as the raw lexeme, so "1.50" keeps its digits until NumberText reads it.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        if (!Admit())
            return true;
        Spend(n);
        return Add(Make(TJsonValue::EKind::Number, std::string(s, n)));
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        if (!Admit())
            return true;
        Spend(n);
        return Add(Make(TJsonValue::EKind::String, std::string(s, n)));
    }
    // A key is stored only outside dropped containers, in the slot of the innermost open object.
    // It names the next value, and AdmitByFilter matches it against the filter's members.
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        if (FSkipDepth == 0) {
            FKeys.back().assign(s, n);
            Spend(n);
        }
        return true;
    }
    bool StartObject() { return Open(TJsonValue::EKind::Object); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool StartArray() { return Open(TJsonValue::EKind::Array); }
    bool EndArray(rapidjson::SizeType) { return Close(); }

    // FRoot is set by Add when the outermost value completes, so this is meaningful only after a
    // parse that succeeded.
    TJsonValue TakeRoot() { return std::move(FRoot); }

private:
    static TJsonValue Make(TJsonValue::EKind kind, std::string text, bool b = false);

    // Whether the value starting now is kept; sets FAdmitKeep to the filter
    // below it. Inside a dropped value nothing is kept.
    bool Admit() {
        // The filter is asked first and has already counted an element toward MaxElements, even
        // when the budget below then drops it. Each kept scalar costs its length plus 2, and each
        // opened container costs 2. A title sent as an array of one-digit numbers therefore costs
        // 3 per element. Once kKeptSubtreeBytes is passed, later values in that subtree are
        // dropped, though the reader still checks them.
        if (!AdmitByFilter())
            return false;
        // A container kept whole below a filtered part is kept only up to a
        // budget: a member shown in a page needs no more than its first
        // kKeptSubtreeBytes of text, and a hostile answer could otherwise make
        // the tree dozens of times its size (a title as a long list of numbers).
        if (FBudgetDepth >= 0 && FSpent > kKeptSubtreeBytes)
            return false;
        return true;
    }

    // The filter of the innermost open container decides for the value starting now. A null filter
    // keeps everything below it. An element rule keeps the first MaxElements values of an array or
    // object. A member list keeps only the named members of an object, and nothing of an array. An
    // empty filter keeps the value whole.
    bool AdmitByFilter() {
        if (FSkipDepth > 0)
            return false;
        if (FOpen.empty()) {
            FAdmitKeep = FRootKeep;
            return true;
        }
        const TJsonKeep* keep = FKeepStack.back();
        if (!keep) {
            FAdmitKeep = nullptr;
            return true;
        }
        const TJsonValue& parent = FOpen.back();
        if (keep->Elements) {
            FAdmitKeep = keep->Elements;
            // The count goes up before the value is built, so with MaxElements 2 the third and
            // later array elements are dropped; an array admits nothing past the cap.
            if (FKept.back() < keep->MaxElements) {
                ++FKept.back();
                return true;
            }
            // A later member of a name already kept still replaces it.
            return parent.IsObject() && HasName(parent, FKeys.back());
        }
        // An empty filter means keep whole: a null FAdmitKeep turns filtering off below this
        // point.
        if (keep->Members.empty()) {
            FAdmitKeep = nullptr;
            return true;
        }
        if (!parent.IsObject())
            return false;
        for (const auto& [name, below] : keep->Members)
            if (name == FKeys.back()) {
                FAdmitKeep = below;
                return true;
            }
        return false;
    }
    static bool HasName(const TJsonValue& obj, const std::string& name);

    // Skipped containers count toward the depth too, so kMaxJsonDepth bounds nesting whether the
    // levels are kept or dropped; going past it fails the parse.
    bool Open(TJsonValue::EKind kind) {
        if (static_cast<int>(FOpen.size()) + FSkipDepth >= kMaxJsonDepth)
            return false;
        // A refused container is only counted in FSkipDepth; its contents and its close are then
        // passed over.
        if (!Admit()) {
            ++FSkipDepth;
            return true;
        }
        // Charges 2 for this container when it opens inside a budgeted one.
        Spend(0);
        FOpen.push_back(Make(kind, {}));
        FKeys.emplace_back();
        FKeepStack.push_back(FAdmitKeep);
        FKept.push_back(0);
        // A container kept whole starts a budget only under a root filter, and only when no
        // enclosing container already has one. FBudgetDepth records the stack size so that Close
        // can tell when the budgeted container ends.
        const bool keepsAll = !FAdmitKeep || (FAdmitKeep->Members.empty() && !FAdmitKeep->Elements);
        if (FRootKeep && keepsAll && FBudgetDepth < 0) {
            FBudgetDepth = static_cast<int>(FOpen.size());
            FSpent = 0;
        }
        return true;
    }

    // Counts the text a kept value adds inside a budgeted container.
    void Spend(std::size_t bytes) {
        // Example: 100 one-character strings cost 300.
        if (FBudgetDepth >= 0)
            FSpent += bytes + 2;
    }
    // A close inside a dropped container only unwinds FSkipDepth, because opens and closes always
    // pair up.
    bool Close() {
        if (FSkipDepth > 0) {
            --FSkipDepth;
            return true;
        }
        TJsonValue done = std::move(FOpen.back());
        FOpen.pop_back();
        FKeys.pop_back();
        FKeepStack.pop_back();
        FKept.pop_back();
        // The stack falls below the recorded depth only when the budgeted container itself closes.
        // The budget then ends, so a later sibling kept whole starts again at FSpent 0.
        if (static_cast<int>(FOpen.size()) < FBudgetDepth)
            FBudgetDepth = -1;
        // Duplicates are merged as an object closes, before it joins its parent, so Member finds
        // the last value written.
        if (done.IsObject())
            MergeDuplicates(done);
        return Add(std::move(done));
    }
    bool Add(TJsonValue v);
    static void MergeDuplicates(TJsonValue& obj);

    const TJsonKeep* FRootKeep;
    const TJsonKeep* FAdmitKeep = nullptr;
    int FSkipDepth = 0;    // depth inside a dropped container
    int FBudgetDepth = -1; // open containers when a budgeted one began, or -1
    std::size_t FSpent = 0;
    // These are parallel stacks with one entry per open kept container: its value, its pending
    // key, its filter and its count of kept elements.
    std::vector<TJsonValue> FOpen;
    std::vector<std::string> FKeys;
    std::vector<const TJsonKeep*> FKeepStack; // filter of each open container
    std::vector<std::size_t> FKept;           // elements kept so far in each
    TJsonValue FRoot;
};

} // namespace

// The one class here that writes TJsonValue's fields directly; both the parser and MakeString
// build values through it.
class TJsonBuilder {
public:
    static TJsonValue Make(TJsonValue::EKind kind, std::string text, bool b) {
        TJsonValue v;
        v.FKind = kind;
        v.FText = std::move(text);
        v.FBool = b;
        return v;
    }
    // For an object, the pending key moves in with the value, which keeps FNames and FItems
    // index-aligned; arrays use FItems only.
    static void Append(TJsonValue& container, std::string* key, TJsonValue v) {
        if (container.IsObject())
            container.FNames.push_back(std::move(*key));
        container.FItems.push_back(std::move(v));
    }
    static bool HasName(const TJsonValue& obj, const std::string& name) {
        return std::find(obj.FNames.begin(), obj.FNames.end(), name) != obj.FNames.end();
    }
    // A later member of the same name replaces an earlier one, in its place.
    static void MergeDuplicates(TJsonValue& obj) {
        auto& names = obj.FNames;
        auto& items = obj.FItems;
        const std::size_t n = names.size();
        std::vector<bool> drop;
        // Example: names a, b, a with values 1, 2, 3 become a=3, b=2. The later value moves into
        // the first slot, and the later slot is marked and then compacted out.
        auto dropLater = [&](std::size_t first, std::size_t later) {
            items[first] = std::move(items[later]);
            if (drop.empty())
                drop.assign(n, false);
            drop[later] = true;
        };
        if (n <= 16) {
            // Small objects, the usual kind: a plain scan beats hashing.
            for (std::size_t i = 1; i < n; ++i)
                for (std::size_t j = 0; j < i; ++j)
                    if (!(!drop.empty() && drop[j]) && names[j] == names[i]) {
                        dropLater(j, i);
                        break;
                    }
        } else {
            // The keys view the names in place, which is sound because the names move only in the
            // compaction after this map is done.
            std::unordered_map<std::string_view, std::size_t> first;
            first.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                auto [it, fresh] = first.emplace(names[i], i);
                if (!fresh)
                    dropLater(it->second, i);
            }
        }
        if (drop.empty())
            return;
        // The compaction is stable: survivors keep their order, so members stay in the order they
        // first appeared.
        std::size_t out = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (drop[i])
                continue;
            if (out != i) {
                names[out] = std::move(names[i]);
                items[out] = std::move(items[i]);
            }
            ++out;
        }
        names.resize(out);
        items.resize(out);
    }
};

namespace {

TJsonValue TBuilder::Make(TJsonValue::EKind kind, std::string text, bool b) {
    return TJsonBuilder::Make(kind, std::move(text), b);
}

// With no open container, the finished value is the document's root; otherwise it joins the
// innermost container under its pending key.
bool TBuilder::Add(TJsonValue v) {
    if (FOpen.empty())
        FRoot = std::move(v);
    else
        TJsonBuilder::Append(FOpen.back(), &FKeys.back(), std::move(v));
    return true;
}

void TBuilder::MergeDuplicates(TJsonValue& obj) {
    TJsonBuilder::MergeDuplicates(obj);
}

bool TBuilder::HasName(const TJsonValue& obj, const std::string& name) {
    return TJsonBuilder::HasName(obj, name);
}

// The lexeme as a double. from_chars ignores the process locale, which may
// use "," as its separator; a lexeme out of range gives the infinity (or zero)
// it rounds to, as strtod would.
double ParseDouble(std::string_view s) {
    double v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // Out-of-range values are split by the sign of the exponent: "1e-400" gives 0.0, and
        // "-1e400" gives minus infinity.
        const auto e = s.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && s.substr(e + 1).starts_with('-');
        const bool negative = s.starts_with('-');
        if (tiny)
            return negative ? -0.0 : 0.0;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    return v;
}

// Up to 15 significant digits; fixed notation while the integer part has at
// most 15 digits and the value is at least 0.00001, otherwise "1.5E-7" form.
std::string GeneralText(double v) {
    if (std::isnan(v))
        return "NAN";
    if (std::isinf(v))
        return v < 0 ? "-INF" : "INF";
    if (v == 0)
        return "0";
    char buf[64];
    // Fourteen digits after the point give 15 significant digits. For example, 1234.5 prints
    // "1.23450000000000e+03". That leaves the digits "12345" after trimming, with exponent 3, and
    // the fixed branch writes "1234.5".
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    std::string_view sci(buf, res.ptr - buf);
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto e = sci.find('e');
    std::string digits;
    for (char ch : sci.substr(0, e))
        if (ch != '.')
            digits += ch;
    int exp = 0;
    std::string_view es = sci.substr(e + 1);
    if (es.front() == '+')
        es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    // Example: 1.5e-7 has exponent -7, below -5, so it prints "1.5E-7". 0.00012 has exponent -4,
    // so it takes the last branch and prints "0.00012".
    if (exp >= 15 || exp < -5) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'E';
        out += std::to_string(exp);
    } else if (exp >= 0) {
        const auto intLen = static_cast<std::size_t>(exp) + 1;
        // An integer part wider than the digits is padded: 1.2e5 has the digits "12" and exponent
        // 5, giving "120000".
        if (digits.size() <= intLen) {
            out += digits;
            out.append(intLen - digits.size(), '0');
        } else {
            out.append(digits, 0, intLen);
            out += '.';
            out.append(digits, intLen);
        }
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out += digits;
    }
    return out;
}

} // namespace

TJsonValue TJsonValue::MakeString(std::string text) {
    return TJsonBuilder::Make(EKind::String, std::move(text), false);
}

// A linear scan, returning null for non-objects, arrays included. In a tree from ParseJson the
// names are unique after MergeDuplicates.
const TJsonValue* TJsonValue::Member(std::string_view name) const {
    if (FKind != EKind::Object)
        return nullptr;
    for (std::size_t i = 0; i < FNames.size(); ++i)
        if (FNames[i] == name)
            return &FItems[i];
    return nullptr;
}

// Walks dot-separated member names. An empty segment ("a..b", a leading or trailing dot, an empty
// path) or a missing member gives null, array elements cannot be reached, and a name that contains
// a dot cannot be reached either.
const TJsonValue* TJsonValue::Find(std::string_view path) const {
    const TJsonValue* v = this;
    std::size_t start = 0;
    while (v) {
        const auto dot = path.find('.', start);
        const auto name = path.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (name.empty())
            return nullptr;
        v = v->Member(name);
        if (dot == std::string_view::npos)
            return v;
        start = dot + 1;
    }
    return nullptr;
}

// Scalars give display text: numbers through NumberText, and strings unquoted. Containers give
// compact JSON, so TextAt on an object yields text such as {"a":1}.
std::string TJsonValue::Text() const {
    switch (FKind) {
    case EKind::Null:
        return "null";
    case EKind::Bool:
        return FBool ? "true" : "false";
    case EKind::Number:
        return NumberText(FText);
    case EKind::String:
        return FText;
    case EKind::Array:
    case EKind::Object:
        return ToJson();
    }
    return {};
}

std::string TJsonValue::TextAt(std::string_view path) const {
    const TJsonValue* v = Find(path);
    return v ? v->Text() : std::string();
}

std::string TJsonValue::ToJson() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    WriteJson(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Numbers are written back as the lexemes that were read, not as NumberText gives them.
template <typename TWriter> void TJsonValue::WriteJson(TWriter& writer) const {
    auto size = [](const std::string& s) { return static_cast<rapidjson::SizeType>(s.size()); };
    switch (FKind) {
    case EKind::Null:
        writer.Null();
        break;
    case EKind::Bool:
        writer.Bool(FBool);
        break;
    case EKind::Number:
        writer.RawValue(FText.data(), FText.size(), rapidjson::kNumberType);
        break;
    case EKind::String:
        writer.String(FText.data(), size(FText));
        break;
    case EKind::Array:
        writer.StartArray();
        for (const auto& item : FItems)
            item.WriteJson(writer);
        writer.EndArray();
        break;
    case EKind::Object:
        writer.StartObject();
        for (std::size_t i = 0; i < FItems.size(); ++i) {
            writer.Key(FNames[i].data(), size(FNames[i]));
            FItems[i].WriteJson(writer);
        }
        writer.EndObject();
        break;
    }
}

// The pointers point into FItems and hold only while this value lives unchanged. An object's
// members come in order without their names, and a scalar gives an empty list.
std::vector<const TJsonValue*> TJsonValue::Elements() const {
    std::vector<const TJsonValue*> out;
    if (FKind == EKind::Array || FKind == EKind::Object) {
        out.reserve(FItems.size());
        for (const auto& v : FItems)
            out.push_back(&v);
    }
    return out;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of the "\uXXXX" escape at `pos`, or -1.
long EscapeAt(std::string_view text, std::size_t pos) {
    // Needs the backslash, the "u" and four hex digits within bounds. A result is 0 to 0xFFFF, so
    // -1 cannot be mistaken for a code unit.
    if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u')
        return -1;
    long v = 0;
    for (std::size_t i = pos + 2; i < pos + 6; ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

} // namespace

std::optional<std::string> MendLoneSurrogates(std::string_view text) {
    std::optional<std::string> out;
    std::size_t pos = text.find('\\');
    while (pos != std::string_view::npos) {
        const long unit = EscapeAt(text, pos);
        std::size_t next = pos + 2; // any other escape is two characters or more
        bool lone = false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = EscapeAt(text, pos + 6);
            if (low >= 0xDC00 && low <= 0xDFFF)
                next = pos + 12;
            else {
                lone = true;
                next = pos + 6;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            lone = true;
            next = pos + 6;
        } else if (unit >= 0) {
            next = pos + 6;
        }
        if (lone) {
            if (!out)
                out.emplace(text);
            // The replacement has the same length, so `pos` and `next`, found on the unchanged
            // text, stay valid.
            out->replace(pos, 6, "\\ufffd");
        }
        pos = next < text.size() ? text.find('\\', next) : std::string_view::npos;
    }
    return out;
}

// On failure, *ok is false and the result is a String of the original, unmended text; ReadAnswer
// and ReadItemAnswer then treat the body as not JSON.
TJsonValue ParseJson(std::string_view text, bool* ok, const TJsonKeep* keep) {
    // Same length as the original: only the escapes' four digits change.
    const std::optional<std::string> mended = MendLoneSurrogates(text);
    const std::string_view source = mended ? std::string_view(*mended) : text;
    TBuilder builder(keep);
    rapidjson::Reader reader;
    rapidjson::MemoryStream stream(source.data(), source.size());
    // Iterative parsing keeps deep input off the call stack, and numbers read as strings let
    // RawNumber keep the lexemes exactly.
    constexpr unsigned kFlags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    // Qt's check is far quicker than the reader's own, character by character.
    const bool parsed =
        QByteArrayView(source.data(), static_cast<qsizetype>(source.size())).isValidUtf8() &&
        !reader.Parse<kFlags>(stream, builder).IsError();
    if (ok)
        *ok = parsed;
    if (!parsed)
        return TJsonValue::MakeString(std::string(text));
    return builder.TakeRoot();
}

// Three cases. An integer lexeme that fits in int64 prints as is, with "-0" giving "0". A decimal
// with one to four fraction digits keeps those digits exactly, trailing zeros trimmed: "2.500"
// gives "2.5", "3.00" gives "3." and "-0.0" gives "0.". Anything else goes through double and
// GeneralText: "1e3" gives "1000", "0.123456" gives "0.123456", and a 20-digit integer takes the
// "E" form.
std::string NumberText(std::string_view lexeme) {
    std::string_view body = lexeme;
    const bool negative = !body.empty() && body.front() == '-';
    if (negative)
        body.remove_prefix(1);
    const auto dot = body.find('.');
    const bool hasExp = body.find_first_of("eE") != std::string_view::npos;

    if (dot == std::string_view::npos && !hasExp) {
        std::int64_t n = 0;
        const auto res = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), n);
        if (res.ec == std::errc() && res.ptr == lexeme.data() + lexeme.size())
            return std::to_string(n);
    } else if (dot != std::string_view::npos && !hasExp) {
        auto frac = body.substr(dot + 1);
        if (!frac.empty() && frac.size() <= 4) {
            // Exact decimal: keep the digits, drop trailing zeros, keep the "."
            const auto intPart = body.substr(0, dot);
            while (!frac.empty() && frac.back() == '0')
                frac.remove_suffix(1);
            std::string out;
            if (negative && !(intPart == "0" && frac.empty()))
                out += '-';
            out += intPart;
            out += '.';
            out += frac;
            return out;
        }
    }
    return GeneralText(ParseDouble(lexeme));
}

// Each %path% is replaced by TextAt(path) on `value`, and a missing path gives nothing. "%%" looks
// up an empty path and so also gives nothing. A "%" with no partner is copied with the rest of the
// text as it is. For example, "%a% km" with {"a":5} gives "5 km".
std::string FormatTemplate(const TJsonValue& value, std::string_view tmpl) {
    std::string out;
    out.reserve(tmpl.size());
    std::size_t pos = 0;
    while (pos < tmpl.size()) {
        const auto open = tmpl.find('%', pos);
        if (open == std::string_view::npos) {
            out.append(tmpl.substr(pos));
            break;
        }
        const auto close = tmpl.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(tmpl.substr(pos));
            break;
        }
        out.append(tmpl.substr(pos, open - pos));
        out += value.TextAt(tmpl.substr(open + 1, close - open - 1));
        pos = close + 1;
    }
    return out;
}

} // namespace vendrix::render
