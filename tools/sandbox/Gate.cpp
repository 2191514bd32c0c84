#include "Gate.h"

namespace vendrix::sandbox {

namespace {

// The platform's day turns at midnight in Beijing (UTC+8).
constexpr std::int64_t kBeijingOffset = 8 * 3600;
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kMinute = 60;

// splitmix64 of the seed and the call's number: the same pattern everywhere.
double Draw(std::uint64_t seed, std::uint64_t n) {
    std::uint64_t z = seed ^ 0xFA17FA17FA17FA17ull;
    z += (n + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

// Floor division, so that times before 1970 fall into the right window.
std::int64_t Window(std::int64_t t, std::int64_t length) {
    return t >= 0 ? t / length : -((-t + length - 1) / length);
}

} // namespace

std::optional<TGateRefusal> TGate::Admit(std::string_view appKey, std::int64_t epochSeconds) {
    std::lock_guard lock(FMutex);
    TCount& c = FCounts[std::string(appKey)];
    const std::int64_t minute = Window(epochSeconds, kMinute);
    const std::int64_t day = Window(epochSeconds + kBeijingOffset, kDay);
    if (c.Minute != minute) {
        c.Minute = minute;
        c.InMinute = 0;
    }
    if (c.Day != day) {
        c.Day = day;
        c.InDay = 0;
    }
    // The day's ban is the longer one: it is told first.
    if (FLimits.PerDay > 0 && c.InDay >= FLimits.PerDay)
        return TGateRefusal{EGateRefusal::PerDay, (day + 1) * kDay - kBeijingOffset - epochSeconds};
    if (FLimits.PerMinute > 0 && c.InMinute >= FLimits.PerMinute)
        return TGateRefusal{EGateRefusal::PerMinute, (minute + 1) * kMinute - epochSeconds};
    ++c.InMinute;
    ++c.InDay;
    if (FLimits.FaultRate > 0 && Draw(FLimits.Seed, FCalls++) < FLimits.FaultRate)
        return TGateRefusal{EGateRefusal::Fault, 0};
    return std::nullopt;
}

} // namespace vendrix::sandbox
