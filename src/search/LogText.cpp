/*
 * Makes outside text fit for a log line by walking it one UTF-8 sequence at a time: Sequence
 * validates and decodes, Escape rewrites control characters and malformed bytes while counting
 * characters against a limit, and the two wrappers choose whether quotes and backslashes are
 * escaped too. WithoutSign masks URL user info and sign values.
 */
#include "search/LogText.h"

#include <algorithm>

namespace vendrix::search {

namespace {

// The length of the UTF-8 sequence at `text[i]` and its code point, or 0 when
// the bytes there are no well-formed sequence.
std::size_t Sequence(std::string_view text, std::size_t i, char32_t& code) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // C0 and C1 leads are refused, which rules out two-byte overlong forms; longer overlong forms
    // are caught after decoding.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before any continuation byte is read, so a sequence cut off by the end of the text
    // counts as malformed.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(k) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    // A surrogate such as the bytes ED A0 80 is refused, and each of its three bytes then becomes
    // its own "\xNN" escape.
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

void Hex(std::string& out, unsigned value) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[(value >> 4) & 15];
    out += kHex[value & 15];
}

std::string Escape(std::string_view utf8, std::size_t maxChars, bool quoting) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t shown = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        // Tested before each character, so a text of exactly maxChars characters gets no "…"; a
        // malformed byte counts as one character.
        if (shown == maxChars) {
            out += "…";
            break;
        }
        ++shown;
        char32_t code = 0;
        const std::size_t length = Sequence(utf8, i, code);
        if (length == 0) {
            Hex(out, static_cast<unsigned char>(utf8[i]));
            ++i;
            continue;
        }
        if (code == '\n')
            out += "\\n";
        else if (code == '\t')
            out += "\\t";
        else if (code == '\r')
            out += "\\r";
        else if (code < 0x20 || (code >= 0x7F && code < 0xA0))
            Hex(out, static_cast<unsigned>(code));
        else if (quoting && (code == '"' || code == '\\'))
            out += '\\', out += static_cast<char>(code);
        else
            out.append(utf8.substr(i, length));
        i += length;
    }
    return out;
}

} // namespace

std::string EscapeControls(std::string_view utf8, std::size_t maxChars) {
    return Escape(utf8, maxChars, false);
}

std::string Quoted(std::string_view utf8, std::size_t maxChars) {
    return '"' + Escape(utf8, maxChars, true) + '"';
}

std::string WithoutSign(std::string_view url) {
    std::string out;
    // user:password@ after the scheme: all of it hidden, a name may be a secret too.
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
        const std::size_t from = scheme + 3;
        const std::size_t authorityEnd = std::min(url.find_first_of("/?#", from), url.size());
        const std::size_t at = url.rfind('@', authorityEnd - 1);
        if (at != std::string_view::npos && at >= from && at < authorityEnd) {
            out.append(url.substr(0, from)).append("****");
            url.remove_prefix(at);
        }
    }
    const auto mark = url.find('?');
    if (mark == std::string_view::npos)
        return out.append(url);
    out.append(url.substr(0, mark + 1));
    // Entries between "&" are copied as they are, empty ones included, unless they start with
    // "sign=": "?a=1&sign=ff" becomes "?a=1&sign=(hidden)".
    for (std::size_t start = mark + 1;;) {
        const auto end = url.find('&', start);
        const std::string_view entry = url.substr(start, end == url.npos ? url.npos : end - start);
        out += entry.starts_with("sign=") ? std::string_view("sign=(hidden)") : entry;
        if (end == url.npos)
            return out;
        out += '&';
        start = end + 1;
    }
}

} // namespace vendrix::search
