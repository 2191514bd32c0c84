#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// What the sandbox platform refuses before it serves a well-formed call, as
// the platform does: calls past an app key's quota per minute or per day, and
// a share of remote-service faults drawn from the seed so that runs repeat.
namespace vendrix::sandbox {

struct TLimits {
    std::uint64_t PerMinute = 0; // calls per app key and minute; 0: no limit
    std::uint64_t PerDay = 0;    // calls per app key and day (Beijing time); 0: no limit
    double FaultRate = 0;        // the share of calls that fail, 0..1
    std::uint64_t Seed = 1;      // the faults' pattern
};

enum class EGateRefusal { PerMinute, PerDay, Fault };

struct TGateRefusal {
    EGateRefusal Kind = EGateRefusal::Fault;
    std::int64_t SecondsLeft = 0; // quotas: until the window turns
};

// Thread-safe. Admit() counts a call of `appKey` at `epochSeconds` and says
// whether it is served. A refused call does not count against the quotas; the
// n-th admitted call fails when the seed's n-th draw falls below the rate.
class TGate {
public:
    explicit TGate(const TLimits& limits) : FLimits(limits) {}
    std::optional<TGateRefusal> Admit(std::string_view appKey, std::int64_t epochSeconds);

private:
    struct TCount {
        std::int64_t Minute = -1;
        std::uint64_t InMinute = 0;
        std::int64_t Day = -1;
        std::uint64_t InDay = 0;
    };
    TLimits FLimits;
    std::mutex FMutex;
    std::unordered_map<std::string, TCount> FCounts;
    std::uint64_t FCalls = 0;
};

} // namespace vendrix::sandbox
