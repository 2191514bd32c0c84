#pragma once

#include <optional>
#include <string>
#include <string_view>

// Bodies in the charset their Content-Type announces, as UTF-8.
namespace vendrix::search {

// The charset parameter of a Content-Type value, lower case and unquoted, or "".
std::string CharsetOf(std::string_view contentType);

// The body decoded to UTF-8 by the charset of `contentType`: UTF-8; GBK, GB2312
// and GB18030 as GB18030; any other charset iconv knows by its name; an unknown
// charset or none as ISO-8859-1. nullopt when the bytes are not valid in the
// named charset.
std::optional<std::string> DecodeBody(std::string_view bytes, std::string_view contentType);

} // namespace vendrix::search
