/*
 * Converts between Unix seconds and the platform's "yyyy-MM-dd HH:mm:ss" text in Beijing time, by
 * shifting a fixed eight hours and splitting into whole days and seconds of the day. For
 * four-digit years, text that FormatPlatformTime writes parses back to the same seconds.
 */
#include "search/PlatformTime.h"

#include <chrono>
#include <cstdio>

namespace vendrix::search {

namespace {

// Beijing keeps UTC+8 all year: a fixed offset, no time zone database needed.
constexpr std::int64_t kBeijingOffset = 8 * 3600;
constexpr std::int64_t kDay = 86400;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    // Rounds toward negative infinity, so the second of the day stays between 0 and 86399: -1
    // gives day -1, not 0.
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

} // namespace

std::string FormatPlatformTime(std::int64_t epochSeconds) {
    using namespace std::chrono;
    // Epoch 0 becomes local 28800: day 0, second 28800, so "1970-01-01 08:00:00".
    const std::int64_t local = epochSeconds + kBeijingOffset;
    const std::int64_t days = FloorDiv(local, kDay);
    const std::int64_t second = local - days * kDay;
    const year_month_day date{sys_days{std::chrono::days{days}}};
    char text[40];
    const int n = std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d",
                                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                                static_cast<unsigned>(date.day()), static_cast<int>(second / 3600),
                                static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
    return std::string(text, static_cast<std::size_t>(n));
}

std::optional<std::int64_t> ParsePlatformTime(std::string_view text) {
    using namespace std::chrono;
    // Exactly "dddd-dd-dd dd:dd:dd": sscanf would take signs and blanks.
    constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
    if (text.size() != kShape.size())
        return std::nullopt;
    int field[6] = {};
    int index = 0;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        if (kShape[i] != 'd') {
            if (text[i] != kShape[i])
                return std::nullopt;
            // Each separator moves on to the next field, so the six digit groups land in field[0]
            // to field[5].
            ++index;
            continue;
        }
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        field[index] = field[index] * 10 + (text[i] - '0');
    }
    const year_month_day date{year{field[0]}, month{static_cast<unsigned>(field[1])},
                              day{static_cast<unsigned>(field[2])}};
    // date.ok() rejects days such as 02-30, and hour 24 and second 60 are refused too.
    if (!date.ok() || field[3] > 23 || field[4] > 59 || field[5] > 59)
        return std::nullopt;
    const std::int64_t days = sys_days{date}.time_since_epoch().count();
    // Subtracting the offset turns Beijing time back into UTC: "1970-01-01 08:00:00" gives 0.
    return days * kDay + field[3] * 3600 + field[4] * 60 + field[5] - kBeijingOffset;
}

} // namespace vendrix::search
