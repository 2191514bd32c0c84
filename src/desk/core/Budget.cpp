/*
 * Keeps count of platform calls per platform day and per sliding minute, and holds bans against a
 * wall clock and a monotonic clock together. Count feeds the day counter and the deque of the
 * minute's calls. WaitReason checks the ban, then the day, then the minute, in that order, and
 * BackgroundWait turns that reason into milliseconds. SetBan and RestoreBan set the ban and its
 * monotonic end, and BanWait takes whichever end is later. Helpers format call counts and ban
 * notices.
 */
#include "desk/core/Budget.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>

namespace vendrix::desk {

namespace {

// Shifting by eight hours before dividing makes the day turn at Beijing midnight.
constexpr std::int64_t kBeijingOffset = 8 * 3600;
constexpr std::int64_t kDay = 24 * 3600;
constexpr std::int64_t kMinuteMs = 60'000;
// A ban that gives no time holds background work this long.
constexpr std::int64_t kUnknownBanSeconds = 300;

// Rounds toward negative infinity: -1/86400 gives -1, not 0, because a nonzero remainder with
// unlike signs subtracts 1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

// Example: wall 57600 (16:00 UTC) plus 28800 gives 86400, so it is day 1.
std::int64_t PlatformDay(std::int64_t wallSeconds) {
    return FloorDiv(wallSeconds + kBeijingOffset, kDay);
}

std::int64_t NextPlatformDay(std::int64_t wallSeconds) {
    // Example: wall 0 is day 0; the next day starts at 86400 - 28800 = 57600.
    return (PlatformDay(wallSeconds) + 1) * kDay - kBeijingOffset;
}

// Clamping to at least 1 keeps kMinuteMs / FPerMinute from dividing by zero.
TCallBudget::TCallBudget(int perMinute, int perDay)
    : FPerMinute(std::max(1, perMinute)), FPerDay(std::max(1, perDay)) {}

void TCallBudget::Count(std::int64_t wall, std::int64_t monoMs, bool background) {
    const std::int64_t day = PlatformDay(wall);
    // The day count resets only when a call arrives on a new day; CallsToday covers reads made
    // before that.
    if (day != FDay) {
        FDay = day;
        FToday = 0;
    }
    ++FToday;
    FLastMinute.push_back(monoMs);
    // Pruning from the front relies on calls being counted in rising monoMs order.
    while (!FLastMinute.empty() && FLastMinute.front() <= monoMs - kMinuteMs)
        FLastMinute.pop_front();
    // Only background calls set the spacing anchor; the user's calls fill only the minute window.
    if (background)
        FLastBackground = monoMs;
}

void TCallBudget::Restore(std::int64_t day, int calls) {
    FDay = day;
    FToday = std::max(0, calls);
}

int TCallBudget::CallsToday(std::int64_t wall) const {
    return PlatformDay(wall) == FDay ? FToday : 0;
}

TCallBudget::EWait TCallBudget::WaitReason(std::int64_t wall, std::int64_t monoMs) const {
    if (BanWait(wall, monoMs) > 0)
        return EWait::Ban;
    if (CallsToday(wall) >= FPerDay)
        return EWait::Day;
    const std::int64_t spacing = kMinuteMs / FPerMinute;
    std::int64_t inWindow = 0;
    // Counts again against `monoMs`, because the deque is pruned only when Count runs.
    for (std::int64_t t : FLastMinute)
        inWindow += t > monoMs - kMinuteMs;
    if (inWindow >= FPerMinute || (FLastBackground >= 0 && monoMs - FLastBackground < spacing))
        return EWait::Minute;
    return EWait::None;
}

std::int64_t TCallBudget::BackgroundWait(std::int64_t wall, std::int64_t monoMs) const {
    switch (WaitReason(wall, monoMs)) {
    case EWait::None:
        return 0;
    case EWait::Ban:
        return BanWait(wall, monoMs);
    case EWait::Day:
        return (NextPlatformDay(wall) - wall) * 1000;
    case EWait::Minute:
        break;
    }
    // Spread evenly: a spacing after the last background call, and never
    // more than the minute's number of calls in any minute.
    std::int64_t wait = 0;
    // Example: 20 a minute gives a 3000 ms spacing; last background call at 10000, now 11000, so
    // the wait is 2000.
    if (FLastBackground >= 0)
        wait = FLastBackground + kMinuteMs / FPerMinute - monoMs;
    std::deque<std::int64_t> window;
    for (std::int64_t t : FLastMinute)
        if (t > monoMs - kMinuteMs)
            window.push_back(t);
    if (static_cast<int>(window.size()) >= FPerMinute)
        wait = std::max(wait, window[window.size() - FPerMinute] + kMinuteMs - monoMs);
    // At least 1, so a wait reason never reads as "go now".
    return std::max<std::int64_t>(wait, 1);
}

void TCallBudget::SetBan(const TBan& announced, std::int64_t wall, std::int64_t monoMs) {
    TBan ban = announced;
    if (ban.Seconds <= 0)
        ban.Seconds = kUnknownBanSeconds;
    ban.Until = wall + ban.Seconds;
    // A later announcement that ends sooner does not shorten the one in force.
    if (FBan && BanWait(wall, monoMs) > ban.Seconds * 1000)
        return;
    FBan = ban;
    FBanMonoEnd = monoMs + ban.Seconds * 1000;
}

void TCallBudget::RestoreBan(const TBan& kept, std::int64_t wall, std::int64_t monoMs) {
    if (kept.Until <= wall)
        return;
    TBan ban = kept;
    // A clock set back since it was kept must not stretch it: at most its
    // announced time from now.
    const std::int64_t left = std::min(kept.Until - wall, std::max<std::int64_t>(kept.Seconds, 1));
    ban.Until = wall + left;
    FBan = ban;
    FBanMonoEnd = monoMs + left * 1000;
}

std::int64_t TCallBudget::BanWait(std::int64_t wall, std::int64_t monoMs) const {
    if (!FBan)
        return 0;
    return std::max<std::int64_t>({0, (FBan->Until - wall) * 1000, FBanMonoEnd - monoMs});
}

std::optional<TBan> TCallBudget::Ban(std::int64_t wall, std::int64_t monoMs) const {
    if (BanWait(wall, monoMs) <= 0)
        return std::nullopt;
    TBan ban = *FBan;
    // The later of the two ends, on the wall clock.
    ban.Until = std::max(ban.Until, wall + (FBanMonoEnd - monoMs + 999) / 1000);
    return ban;
}

std::string Thousands(std::int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Puts a comma before each group of three digits counted from the right: "1234567" becomes
        // "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

std::string CallsNotice(int calls, int perDay) {
    return "今日调用 " + Thousands(calls) + " / " + Thousands(perDay);
}

std::string BanNotice(const TBan& ban, std::int64_t now) {
    const QDateTime end = QDateTime::fromSecsSinceEpoch(ban.Until);
    // QDateTime uses the machine's local time here, unlike the Beijing platform day.
    const bool today = end.date() == QDateTime::fromSecsSinceEpoch(now).date();
    std::string text =
        "平台限流中，" +
        end.toString(today ? QStringLiteral("HH:mm") : QStringLiteral("M月d日 HH:mm"))
            .toStdString() +
        " 恢复";
    if (!ban.Reason.empty())
        text += "（" + ban.Reason + "）";
    return text;
}

} // namespace vendrix::desk
