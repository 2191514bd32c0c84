#pragma once

#include "desk/core/Item.h"
#include "desk/core/MarketStats.h"
#include "desk/core/Rules.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A saved search's market over its past checks, recomputed from what the
// store kept, so that rules added or removed since apply to the whole trend.
// Pure: the store gives the history, this gives the figures.
namespace vendrix::desk {

// What a saved search's checks found, as kept.
struct TMarketHistory {
    // Every item the search has seen: its shown values as last found, its
    // price and post fee those of its latest observation.
    std::vector<TFoundItem> Items;

    struct TPrice {
        std::size_t Item = 0; // index in Items
        std::int64_t PriceCents = 0;
        std::int64_t PostFeeCents = 0;
    };
    struct TCheck {
        std::int64_t Time = 0;
        // The items found then, each at its price then (the latest
        // observation not after the check).
        std::vector<TPrice> Prices;
    };
    std::vector<TCheck> Checks; // oldest first
};

struct TTrendPoint {
    std::int64_t Time = 0;
    TMarketStats Stats;
};

// The market's figures at each of the history's checks, items caught by
// `rules` (as ExcludedBy for saved search `searchId`) left out.
std::vector<TTrendPoint> RecomputeTrend(const TMarketHistory& history,
                                        const std::vector<TRule>& rules, std::int64_t searchId);

} // namespace vendrix::desk
