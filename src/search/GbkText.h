#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Texts are UTF-8 in memory. GBK appears only where bytes cross a boundary
// (the catalogue resource, HTTP bodies that declare it); these convert there.
// GBK is read and written as GB18030, its superset, so every GBK byte sequence
// decodes and every character can be written.
namespace vendrix::search {

struct TDecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// GBK (GB18030) bytes to UTF-8. Throws TDecodeError on an invalid sequence.
std::string GbkToUtf8(std::string_view gbk);

// UTF-8 to GB18030 bytes. Throws TDecodeError on invalid UTF-8.
std::string Utf8ToGbk(std::string_view utf8);

// `bytes` in `charset` (any name iconv knows) to UTF-8. nullopt when iconv
// does not know the charset; throws TDecodeError on an invalid or cut sequence.
std::optional<std::string> ToUtf8(std::string_view bytes, const std::string& charset);

// ISO-8859-1 bytes to UTF-8: each byte is the character of that code.
std::string Latin1ToUtf8(std::string_view latin1);

// True when `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// `text` with A-Z as a-z, nothing else changed (header names, charset names).
std::string AsciiLower(std::string_view text);

// `text` without the spaces and tabs around it.
std::string_view TrimBlanks(std::string_view text);

// Bytes `utf8` takes in GBK: 1 for ASCII, 2 for a GBK character, 4 for the
// characters only GB18030 holds. Invalid UTF-8 counts its bytes as they are.
std::size_t GbkLength(std::string_view utf8);

// The longest prefix of `utf8` whose GBK length is at most `capacity`, cut
// after a whole character.
std::string_view CutToGbkLength(std::string_view utf8, std::size_t capacity);

} // namespace vendrix::search
