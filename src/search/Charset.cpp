/*
 * Finds the charset a Content-Type names and decodes a body by it into UTF-8, returning nullopt
 * when the bytes are not valid in that charset.
 */
#include "search/Charset.h"

#include "search/GbkText.h"

#include <boost/beast/http/rfc7230.hpp>

namespace vendrix::search {

namespace http = boost::beast::http;

std::string CharsetOf(std::string_view contentType) {
    // Without a ';' there are no parameters; param_list parses from the ';' on, and the first
    // charset parameter found wins.
    const auto semi = contentType.find(';');
    if (semi == std::string_view::npos)
        return {};
    for (const auto& [name, value] : http::param_list(contentType.substr(semi)))
        if (AsciiLower(name) == "charset")
            return AsciiLower(TrimBlanks(value));
    return {};
}

std::optional<std::string> DecodeBody(std::string_view bytes, std::string_view contentType) {
    const std::string charset = CharsetOf(contentType);
    // UTF-8 is only validated, not converted, so the bytes come back unchanged.
    if (charset == "utf-8" || charset == "utf8") {
        if (!IsValidUtf8(bytes))
            return std::nullopt;
        return std::string(bytes);
    }
    if (charset == "gbk" || charset == "gb2312" || charset == "gb18030" || charset == "cp936" ||
        charset == "x-gbk") {
        try {
            return GbkToUtf8(bytes);
        } catch (const TDecodeError&) {
            return std::nullopt;
        }
    }
    // Any other charset iconv knows (windows-1252, Big5, UTF-16 ...);
    // ISO-8859-1 for none or one nobody knows.
    if (!charset.empty() && charset.find('/') == std::string::npos) {
        try {
            if (std::optional<std::string> decoded = ToUtf8(bytes, charset)) {
                // A decoder may still let through bytes that are no character.
                if (!IsValidUtf8(*decoded))
                    return std::nullopt;
                return decoded;
            }
        } catch (const TDecodeError&) {
            return std::nullopt;
        }
    }
    // ISO-8859-1 maps every byte to a character, so this path cannot fail.
    return Latin1ToUtf8(bytes);
}

} // namespace vendrix::search
