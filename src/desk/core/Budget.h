#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace vendrix::desk {

// The platform's day: it turns at midnight Beijing time (UTC+8), whatever the
// machine's time zone. Days are counted from the epoch.
std::int64_t PlatformDay(std::int64_t wallSeconds);
// The first second of the next platform day after `wallSeconds`.
std::int64_t NextPlatformDay(std::int64_t wallSeconds);

// A ban the platform announced: background work sends nothing until it ends.
struct TBan {
    std::int64_t Until = 0;   // wall clock, seconds since the epoch
    std::int64_t Seconds = 0; // as announced (0: no time was given)
    std::string SubCode;
    std::string Reason; // the platform's sub_msg or msg, plain text
};

// What background work (checks, sweeps) may spend of the platform's calls:
// a number a minute, spread evenly, and a number a day; and a ban, which
// holds everything back until it ends. The user's own searches are counted
// but never held back. Times come from the caller: a wall clock (seconds
// since the epoch) and a monotonic one (milliseconds, any origin) together,
// so that a clock that jumps neither ends a ban early nor holds it forever:
// a ban lasts until both its wall and its monotonic end have passed, and a
// ban read back after a restart lasts at most its announced time from then.
class TCallBudget {
public:
    TCallBudget(int perMinute = 20, int perDay = 4000);

    int PerMinute() const { return FPerMinute; }
    int PerDay() const { return FPerDay; }

    // A call went out (the user's or a background one).
    void Count(std::int64_t wall, std::int64_t monoMs, bool background);
    // Today's count as kept in the store, for platform day `day`.
    void Restore(std::int64_t day, int calls);
    int CallsToday(std::int64_t wall) const;
    // The platform day CallsToday counts (for keeping it).
    std::int64_t Day() const { return FDay; }

    // Milliseconds until a background call may go; 0 when it may go now.
    std::int64_t BackgroundWait(std::int64_t wall, std::int64_t monoMs) const;
    // Why background work waits, for the desk; "" when it does not.
    enum class EWait { None, Ban, Day, Minute };
    EWait WaitReason(std::int64_t wall, std::int64_t monoMs) const;

    // A ban announced now, lasting its Seconds (five minutes when the
    // platform gave no time); a shorter one never cuts the ban in force.
    void SetBan(const TBan& announced, std::int64_t wall, std::int64_t monoMs);
    // A ban kept in the store, read back at start.
    void RestoreBan(const TBan& kept, std::int64_t wall, std::int64_t monoMs);
    // The ban in force, if any.
    std::optional<TBan> Ban(std::int64_t wall, std::int64_t monoMs) const;
    // Milliseconds until the ban in force ends; 0 when none.
    std::int64_t BanWait(std::int64_t wall, std::int64_t monoMs) const;

private:
    int FPerMinute;
    int FPerDay;
    std::int64_t FDay = 0;
    int FToday = 0;
    std::deque<std::int64_t> FLastMinute; // monotonic times of the calls of the last minute
    std::int64_t FLastBackground = -1;    // monotonic time of the last background call
    std::optional<TBan> FBan;
    std::int64_t FBanMonoEnd = 0;
};

// "平台限流中，14:05 恢复（This ban will last…）", the date too when not today.
std::string BanNotice(const TBan& ban, std::int64_t now);
// "今日调用 1,234 / 4,000".
std::string CallsNotice(int calls, int perDay);
// A number with thousands separators: "1,234".
std::string Thousands(std::int64_t n);

} // namespace vendrix::desk
