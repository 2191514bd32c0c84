/*
 * Chooses histogram bins for landed prices and finds the bin of a single price. PriceBins sorts
 * its copy of the prices and picks a bin count by the Freedman–Diaconis rule on raw or log values.
 * It then rounds the edges to whole cents and counts every price through BinOf, so the counts
 * follow the same edge rule callers use.
 */
#include "desk/core/Histogram.h"

#include <algorithm>
#include <cmath>

namespace vendrix::desk {

int TPriceBins::BinOf(std::int64_t cents) const {
    if (Counts.empty() || cents < Edges.front() || cents > Edges.back())
        return -1;
    // The first edge above `cents`; the top edge belongs to the last bin.
    const auto above = std::upper_bound(Edges.begin(), Edges.end(), cents);
    // For example, with edges {100, 300, 500}, 200 gives bin 0 and 300 gives bin 1. For 500 no
    // edge lies above, so the result is 2, capped to the last bin, 1.
    const auto bin = static_cast<int>(above - Edges.begin()) - 1;
    return std::min(bin, static_cast<int>(Counts.size()) - 1);
}

namespace {

// Type-7 quantile of sorted `x`.
double Quantile(const std::vector<double>& x, double p) {
    // x must be sorted and non-empty. For example, {1, 2, 3, 4} at p = 0.25 gives h = 0.75, i = 0
    // and 1 + 0.75 × 1 = 1.75.
    const double h = double(x.size() - 1) * p;
    const auto i = static_cast<std::size_t>(h);
    return i + 1 < x.size() ? x[i] + (h - double(i)) * (x[i + 1] - x[i]) : x[i];
}

} // namespace

TPriceBins PriceBins(std::vector<std::int64_t> landedCents) {
    TPriceBins bins;
    if (landedCents.empty())
        return bins;
    std::sort(landedCents.begin(), landedCents.end());
    const std::int64_t lo = landedCents.front(), hi = landedCents.back();
    if (lo == hi) {
        bins.Edges = {lo, hi};
        bins.Counts = {static_cast<int>(landedCents.size())};
        return bins;
    }
    bins.Log = lo > 0 && hi > 10 * lo;
    std::vector<double> x;
    x.reserve(landedCents.size());
    for (std::int64_t c : landedCents)
        x.push_back(bins.Log ? std::log(double(c)) : double(c));
    const double n = double(x.size());
    const double width = 2.0 * (Quantile(x, 0.75) - Quantile(x, 0.25)) / std::cbrt(n);
    const double span = x.back() - x.front();
    // For example, {100, 200, 300, 400, 500} is not log scale (500 ≤ 1000). Its quartiles are 200
    // and 400, so width = 400 / ∛5 ≈ 234 and count = ⌈400 / 234⌉ = 2.
    int count = width > 0 ? static_cast<int>(std::ceil(span / width))
                          : static_cast<int>(std::ceil(std::sqrt(n)));
    count = std::clamp(count, 1, kMaxPriceBins);
    // Edges on whole cents, strictly rising: a bin narrower than a cent is merged.
    bins.Edges.push_back(lo);
    for (int i = 1; i < count; ++i) {
        const double at = x.front() + span * double(i) / double(count);
        const auto edge = static_cast<std::int64_t>(std::llround(bins.Log ? std::exp(at) : at));
        if (edge > bins.Edges.back() && edge < hi)
            bins.Edges.push_back(edge);
    }
    bins.Edges.push_back(hi);
    // Every price lies in [lo, hi], so BinOf never returns -1 here. The example gives edges {100,
    // 300, 500} and counts {2, 3}.
    bins.Counts.assign(bins.Edges.size() - 1, 0);
    for (std::int64_t c : landedCents)
        ++bins.Counts[static_cast<std::size_t>(bins.BinOf(c))];
    return bins;
}

} // namespace vendrix::desk
