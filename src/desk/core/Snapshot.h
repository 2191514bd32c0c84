#pragma once

#include "desk/core/MarketStats.h"
#include "search/SearchEntry.h"

#include <cstdint>
#include <optional>

// One check's or sweep's market as the store keeps it: what was read and the
// figures over it, in cents. Plain data, no store.
namespace vendrix::desk {

struct TMarketSnapshot {
    std::int64_t Id = 0;   // row id, 0 before it is stored
    std::int64_t Time = 0; // seconds since the epoch; a check's own time
    // The saved search checked, or the search of an unsaved sweep: one of the two.
    std::optional<std::int64_t> SearchId;
    std::optional<search::TSearchEntry> Entry;
    int ItemsRead = 0; // excluded ones included
    int ItemsExcluded = 0;
    int PagesRead = 0;
    bool Complete = false; // every page of the search was read
    int Count = 0;         // as TMarketStats
    int Landed = 0;
    int WithoutPostFee = 0;
    // nullopt when too few items had a landed price.
    std::optional<std::int64_t> LowestCents;
    std::optional<std::int64_t> P10Cents;
    std::optional<std::int64_t> Q1Cents;
    std::optional<std::int64_t> MedianCents;
    std::optional<std::int64_t> Q3Cents;
    std::optional<std::int64_t> P90Cents;
    std::optional<std::int64_t> HighestCents;
    std::optional<std::int64_t> MeanLowest5Cents;

    bool operator==(const TMarketSnapshot&) const = default;
};

// The counts and figures of `stats` (ItemsRead: counted and excluded);
// time, search, pages and completeness are left to the caller.
TMarketSnapshot SnapshotOf(const TMarketStats& stats);

} // namespace vendrix::desk
