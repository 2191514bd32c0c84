#include "render/Json.h"

#include <QByteArrayView>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>
#include <unordered_map>

namespace vendrix::render {

namespace {

// Builds our tree from the reader's events. Containers being filled sit on a
// stack and move into their parent when they close, so nothing recurses.
class TBuilder {
public:
    bool Null() { return Add(TJsonValue()); }
    bool Bool(bool b) { return Add(Make(TJsonValue::EKind::Bool, {}, b)); }
    // Numbers arrive as their lexemes (kParseNumbersAsStringsFlag).
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        return Add(Make(TJsonValue::EKind::Number, std::string(s, n)));
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        return Add(Make(TJsonValue::EKind::String, std::string(s, n)));
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        FKeys.back().assign(s, n);
        return true;
    }
    bool StartObject() { return Open(TJsonValue::EKind::Object); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool StartArray() { return Open(TJsonValue::EKind::Array); }
    bool EndArray(rapidjson::SizeType) { return Close(); }

    TJsonValue TakeRoot() { return std::move(FRoot); }

private:
    static TJsonValue Make(TJsonValue::EKind kind, std::string text, bool b = false);
    bool Open(TJsonValue::EKind kind) {
        if (static_cast<int>(FOpen.size()) >= kMaxJsonDepth)
            return false;
        FOpen.push_back(Make(kind, {}));
        FKeys.emplace_back();
        return true;
    }
    bool Close() {
        TJsonValue done = std::move(FOpen.back());
        FOpen.pop_back();
        FKeys.pop_back();
        if (done.IsObject())
            MergeDuplicates(done);
        return Add(std::move(done));
    }
    bool Add(TJsonValue v);
    static void MergeDuplicates(TJsonValue& obj);

    std::vector<TJsonValue> FOpen;
    std::vector<std::string> FKeys;
    TJsonValue FRoot;
};

} // namespace

class TJsonBuilder {
public:
    static TJsonValue Make(TJsonValue::EKind kind, std::string text, bool b) {
        TJsonValue v;
        v.FKind = kind;
        v.FText = std::move(text);
        v.FBool = b;
        return v;
    }
    static void Append(TJsonValue& container, std::string* key, TJsonValue v) {
        if (container.IsObject())
            container.FNames.push_back(std::move(*key));
        container.FItems.push_back(std::move(v));
    }
    // A later member of the same name replaces an earlier one, in its place.
    static void MergeDuplicates(TJsonValue& obj) {
        auto& names = obj.FNames;
        auto& items = obj.FItems;
        const std::size_t n = names.size();
        std::vector<bool> drop;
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

void AppendJsonString(std::string& out, std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// strtod in the "C" locale: the process locale may use "," as separator.
double ParseDouble(const std::string& s) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(s.c_str(), nullptr, c);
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

const TJsonValue* TJsonValue::Member(std::string_view name) const {
    if (FKind != EKind::Object)
        return nullptr;
    for (std::size_t i = 0; i < FNames.size(); ++i)
        if (FNames[i] == name)
            return &FItems[i];
    return nullptr;
}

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
    std::string out;
    AppendJson(out);
    return out;
}

void TJsonValue::AppendJson(std::string& out) const {
    switch (FKind) {
    case EKind::Null:
        out += "null";
        break;
    case EKind::Bool:
        out += FBool ? "true" : "false";
        break;
    case EKind::Number:
        out += FText;
        break;
    case EKind::String:
        AppendJsonString(out, FText);
        break;
    case EKind::Array:
        out += '[';
        for (std::size_t i = 0; i < FItems.size(); ++i) {
            if (i)
                out += ',';
            FItems[i].AppendJson(out);
        }
        out += ']';
        break;
    case EKind::Object:
        out += '{';
        for (std::size_t i = 0; i < FItems.size(); ++i) {
            if (i)
                out += ',';
            AppendJsonString(out, FNames[i]);
            out += ':';
            FItems[i].AppendJson(out);
        }
        out += '}';
        break;
    }
}

std::vector<const TJsonValue*> TJsonValue::Elements() const {
    std::vector<const TJsonValue*> out;
    if (FKind == EKind::Array || FKind == EKind::Object) {
        out.reserve(FItems.size());
        for (const auto& v : FItems)
            out.push_back(&v);
    }
    return out;
}

TJsonValue ParseJson(std::string_view text, bool* ok) {
    TBuilder builder;
    rapidjson::Reader reader;
    rapidjson::MemoryStream stream(text.data(), text.size());
    constexpr unsigned kFlags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    // Qt's check is far quicker than the reader's own, character by character.
    const bool parsed =
        QByteArrayView(text.data(), static_cast<qsizetype>(text.size())).isValidUtf8() &&
        !reader.Parse<kFlags>(stream, builder).IsError();
    if (ok)
        *ok = parsed;
    if (!parsed)
        return TJsonValue::MakeString(std::string(text));
    return builder.TakeRoot();
}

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
    return GeneralText(ParseDouble(std::string(lexeme)));
}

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
