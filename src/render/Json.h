#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vendrix::render {

// A parsed JSON value. Numbers keep the text they were written with, because
// the text a number is shown with depends on how it was written.
class TJsonValue {
public:
    enum class EKind { Null, Bool, Number, String, Array, Object };

    TJsonValue() = default;
    static TJsonValue MakeString(std::string text);

    EKind Kind() const { return FKind; }
    bool IsObject() const { return FKind == EKind::Object; }
    bool IsArray() const { return FKind == EKind::Array; }

    // The member `name` of an object; nullptr for a missing member or a non-object.
    const TJsonValue* Member(std::string_view name) const;

    // The value at a dotted path of member names, case-sensitive; nullptr when
    // any step is missing. The empty path is missing too.
    const TJsonValue* Find(std::string_view path) const;

    // The text this value is shown with (see Json.cpp for the rules).
    std::string Text() const;

    // Compact JSON text without spaces.
    std::string ToJson() const;

    // Elements of an array in order, or member values of an object; nothing for
    // any other value.
    std::vector<const TJsonValue*> Elements() const;

    // The text at `path`, empty when the path is missing.
    std::string TextAt(std::string_view path) const;

private:
    friend class TJsonBuilder;

    template <typename TWriter> void WriteJson(TWriter& writer) const;

    EKind FKind = EKind::Null;
    bool FBool = false;
    std::string FText; // string contents, or a number's lexeme
    std::vector<TJsonValue> FItems;
    std::vector<std::string> FNames; // member names, parallel to FItems for objects
};

// Deepest nesting of arrays and objects the reader accepts; anything deeper is
// read as not being JSON.
inline constexpr int kMaxJsonDepth = 512;

// Which part of a document to keep while reading it, so that a huge answer
// costs memory only for what is shown. A node either keeps the named members
// (each with what to keep below it), or, with `Elements` set, keeps the first
// `MaxElements` elements of an array (or member values of an object), each
// as `Elements` says. A node with neither keeps everything below it.
struct TJsonKeep {
    std::vector<std::pair<std::string, const TJsonKeep*>> Members;
    const TJsonKeep* Elements = nullptr;
    std::size_t MaxElements = 0;
};

// With a keep filter, an array or object kept whole below the filtered part
// keeps about this many bytes of its text; the rest of it is dropped.
inline constexpr std::size_t kKeptSubtreeBytes = 8 * 1024;

// Parses `text`. A body that is not JSON, broken JSON or JSON nested deeper
// than kMaxJsonDepth becomes one string value holding the whole text, so every
// lookup in it is empty. `ok`, when given, tells which happened. An escape of
// an unpaired UTF-16 surrogate reads as U+FFFD. With `keep`, only that part of
// the document is kept; everything else is checked and dropped.
TJsonValue ParseJson(std::string_view text, bool* ok = nullptr, const TJsonKeep* keep = nullptr);

// `text` with every escape of an unpaired surrogate ("\ud83d" alone, a lone
// "\udc00") replaced by "\ufffd"; nullopt when there is none.
std::optional<std::string> MendLoneSurrogates(std::string_view text);

// The text a number lexeme is shown with.
std::string NumberText(std::string_view lexeme);

// Copies `tmpl`, replacing each "%path%" by the text of that path in `value`;
// a "%" without a partner is copied as it stands.
std::string FormatTemplate(const TJsonValue& value, std::string_view tmpl);

} // namespace vendrix::render
