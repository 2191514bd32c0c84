#pragma once

#include <cstdint>
#include <vector>

// Bins for a histogram of landed prices that suit the data: Freedman–Diaconis
// widths, on a log scale when the prices span more than a decade. Pure.
namespace vendrix::desk {

struct TPriceBins {
    bool Log = false; // the edges are evenly spaced in log(price)
    // Bin i holds prices in [Edges[i], Edges[i + 1]); the last one includes
    // its upper edge. Edges.size() == Counts.size() + 1; empty for no prices.
    std::vector<std::int64_t> Edges; // cents
    std::vector<int> Counts;

    // The bin of `cents`, or -1 outside the edges.
    int BinOf(std::int64_t cents) const;
};

// At most this many bins, however narrow the rule would make them.
inline constexpr int kMaxPriceBins = 40;

// Bins over `landedCents` (any order). All prices alike give one bin; a
// spread without an interquartile range falls back to sqrt(n) bins. Log
// scale only for positive prices whose highest is over ten times the lowest.
TPriceBins PriceBins(std::vector<std::int64_t> landedCents);

} // namespace vendrix::desk
