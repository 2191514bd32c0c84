#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text from outside the program (a server's names and reasons, a setting's
// value, an address) made fit for a log line or a terminal, and addresses
// with their secrets hidden. The client and the sandbox platform share them.
namespace vendrix::search {

// `utf8` with every control character (C0, DEL, C1) written as an escape:
// "\n", "\t", "\r" or "\xNN"; a byte that is no UTF-8 becomes "\xNN" too.
// Nothing else changes, so escaping twice gives what escaping once gave.
// With `maxChars`, cut after that many characters and "…" appended.
std::string EscapeControls(std::string_view utf8, std::size_t maxChars = std::string_view::npos);

// `utf8` in double quotes for a problem line: escaped as EscapeControls
// does, '"' and '\' with a backslash, cut after `maxChars` characters with "…".
std::string Quoted(std::string_view utf8, std::size_t maxChars = std::string_view::npos);

// `url` for a log: the value of every "sign" query parameter replaced by
// "(hidden)" (a signature would let a reader replay the request), and its
// user info ("user:password@") by "****@".
std::string WithoutSign(std::string_view url);

} // namespace vendrix::search
