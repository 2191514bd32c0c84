#pragma once

// How often a saved search may be checked in the background, with each
// choice's name as the desk shows it: one table for the checker and the
// window alike.

#include <cstdint>
#include <string>

namespace vendrix::desk {

struct TCheckInterval {
    std::int32_t Seconds; // 0: off
    const char* Name;     // UTF-8
};

// The choices, in the order the desk offers them; off is the default.
inline constexpr TCheckInterval kCheckIntervals[] = {
    {0, "不检查"},           {15 * 60, "每 15 分钟"}, {3600, "每小时"},
    {6 * 3600, "每 6 小时"}, {24 * 3600, "每天"},
};

// The name of `seconds`: the table's, or "每 N 分钟" for an interval the
// table does not hold (one a store written elsewhere kept).
std::string CheckIntervalName(std::int32_t seconds);

} // namespace vendrix::desk
