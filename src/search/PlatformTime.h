#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The platform's times ("yyyy-MM-dd HH:mm:ss", Beijing wall clock, as it writes
// list_time and delist_time) to and from seconds since the epoch. Pure.
namespace vendrix::search {

// "2026-03-14 15:09:26" for the instant `epochSeconds`, told in Beijing time.
std::string FormatPlatformTime(std::int64_t epochSeconds);

// The instant a Beijing time such as "2026-03-14 15:09:26" names; nullopt for
// any other shape or a date or time that does not exist.
std::optional<std::int64_t> ParsePlatformTime(std::string_view text);

} // namespace vendrix::search
