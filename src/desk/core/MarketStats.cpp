/*
 * Computes the market figures from items' landed prices in integer cents. ComputeMarketStats
 * counts the items and sorts the landed prices of those not excluded. Given at least
 * kMarketMinSample of them, it takes quantiles through Scaled and Quantile, the mean of the lowest
 * five, outliers against the interquartile fences, and per-city and per-seller groups through
 * Largest. Quantile positions are kept in twentieths, so interpolation stays in integers until the
 * final rounding.
 */
#include "desk/core/MarketStats.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace vendrix::desk {

namespace {

// Quantile positions in twentieths, so that interpolation stays exact in
// integers: p = kTwentieths / 20.
constexpr std::int64_t kScale = 20;
// Example: kMedian 10 is p = 10/20 = 0.5, and kP10 2 is p = 0.1.
constexpr std::int64_t kP10 = 2, kQ1 = 5, kMedian = 10, kQ3 = 15, kP90 = 18;

// a / b rounded half away from zero, b > 0.
std::int64_t RoundDiv(std::int64_t a, std::int64_t b) {
    // Example: 25/10 gives (50+10)/20 = 3, -25/10 gives -3, and 24/10 gives 58/20 = 2.
    return a >= 0 ? (2 * a + b) / (2 * b) : -((-2 * a + b) / (2 * b));
}

// The type-7 quantile at p = twentieths / 20 of sorted `x`, times 20.
std::int64_t Scaled(const std::vector<std::int64_t>& x, std::int64_t twentieths) {
    // h is the type-7 position (n-1)p times 20; x must be non-empty and sorted. Example: prices
    // 100, 200, … at kP10 give h = 8, i = 0, rest 8, so 2000 + 8*100 = 2800, which Quantile turns
    // into 140.
    const std::int64_t h = static_cast<std::int64_t>(x.size() - 1) * twentieths;
    const auto i = static_cast<std::size_t>(h / kScale);
    const std::int64_t rest = h % kScale;
    const std::int64_t low = x[i] * kScale;
    // x[i+1] is read only when rest is non-zero, which means h < (n-1)*20 and so i + 1 < n.
    return rest == 0 ? low : low + rest * (x[i + 1] - x[i]);
}

std::int64_t Quantile(const std::vector<std::int64_t>& x, std::int64_t twentieths) {
    return RoundDiv(Scaled(x, twentieths), kScale);
}

// Count covers every counted item of a city or seller; Landed holds only those with a post fee.
struct TGroup {
    int Count = 0;
    std::vector<std::int64_t> Landed;
};

// Takes the map by non-const reference because each kept group's Landed is sorted in place.
std::vector<TGroupStats> Largest(std::unordered_map<std::string_view, TGroup>& groups) {
    std::vector<std::pair<std::string_view, TGroup*>> order;
    order.reserve(groups.size());
    for (auto& [name, group] : groups)
        order.emplace_back(name, &group);
    // Larger count first, ties broken by name in ascending order.
    const auto before = [](const auto& a, const auto& b) {
        return a.second->Count != b.second->Count ? a.second->Count > b.second->Count
                                                  : a.first < b.first;
    };
    // Only the first kMarketTopGroups need ordering, hence partial_sort.
    const std::size_t keep = std::min(order.size(), kMarketTopGroups);
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                      before);
    std::vector<TGroupStats> out;
    out.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) {
        auto& [name, group] = order[i];
        TGroupStats s{std::string(name), group->Count, std::nullopt, std::nullopt};
        // A group whose items all lack a post fee keeps a nullopt median and lowest.
        if (!group->Landed.empty()) {
            std::sort(group->Landed.begin(), group->Landed.end());
            s.MedianCents = Quantile(group->Landed, kMedian);
            s.LowestCents = group->Landed.front();
        }
        out.push_back(std::move(s));
    }
    return out;
}

} // namespace

std::string_view OutlierLabel(EOutlier kind) {
    return kind == EOutlier::Low ? "异常低价" : "异常高价";
}

TMarketStats ComputeMarketStats(const std::vector<TMarketItem>& items) {
    TMarketStats s;
    std::vector<std::int64_t> landed;
    landed.reserve(items.size());
    for (const TMarketItem& item : items) {
        if (item.Excluded) {
            ++s.Excluded;
            continue;
        }
        ++s.Count;
        if (item.PostFeeCents)
            landed.push_back(item.PriceCents + *item.PostFeeCents);
        else
            ++s.WithoutPostFee;
    }
    s.Landed = static_cast<int>(landed.size());
    // Below the minimum the figures stay zero and Outliers and the groups stay empty, so TooFew
    // must be checked before any of them is read.
    s.TooFew = s.Landed < kMarketMinSample;
    if (s.TooFew) {
        s.TooFewText = "样本太少（" + std::to_string(s.Landed) + " 件）";
        return s;
    }

    std::sort(landed.begin(), landed.end());
    s.LowestCents = landed.front();
    s.HighestCents = landed.back();
    s.P10Cents = Quantile(landed, kP10);
    s.Q1Cents = Quantile(landed, kQ1);
    s.MedianCents = Quantile(landed, kMedian);
    s.Q3Cents = Quantile(landed, kQ3);
    s.P90Cents = Quantile(landed, kP90);
    // The first kMarketMinSample values exist, because TooFew returned early otherwise. Example:
    // 100, 110, 120, 130 and 145 sum to 605, giving a mean of 121.
    s.MeanLowest5Cents = RoundDiv(
        std::accumulate(landed.begin(), landed.begin() + kMarketMinSample, std::int64_t{0}),
        kMarketMinSample);

    // The fences in fortieths: 1.5 IQR over quartiles in twentieths stays whole.
    const std::int64_t q1 = Scaled(landed, kQ1);
    const std::int64_t q3 = Scaled(landed, kQ3);
    // Both fences are 40 times the real ones. With quartiles 100 and 200 (q1 2000, q3 4000), the
    // low fence is 4000 - 6000 = -2000, i.e. -50, and the high fence is 14000, i.e. 350.
    const std::int64_t lowFence = 2 * q1 - 3 * (q3 - q1);
    const std::int64_t highFence = 2 * q3 + 3 * (q3 - q1);

    // The keys view the items' strings, which live as long as items does.
    std::unordered_map<std::string_view, TGroup> cities, sellers;
    for (const TMarketItem& item : items) {
        if (item.Excluded)
            continue;
        // Groups also count items without a post fee; only their landed lists skip them.
        TGroup& city = cities[item.City];
        TGroup& seller = sellers[item.Nick];
        ++city.Count;
        ++seller.Count;
        if (!item.PostFeeCents)
            continue;
        const std::int64_t cents = item.PriceCents + *item.PostFeeCents;
        city.Landed.push_back(cents);
        seller.Landed.push_back(cents);
        // Scaled by 40 like the fences. The comparisons are strict, so a price exactly on a fence
        // is not an outlier.
        const std::int64_t at = cents * 2 * kScale;
        if (at < lowFence)
            s.Outliers.push_back({item.Iid, cents, EOutlier::Low});
        else if (at > highFence)
            s.Outliers.push_back({item.Iid, cents, EOutlier::High});
    }
    std::sort(s.Outliers.begin(), s.Outliers.end(), [](const TOutlier& a, const TOutlier& b) {
        return a.LandedCents != b.LandedCents ? a.LandedCents < b.LandedCents : a.Iid < b.Iid;
    });
    s.ByCity = Largest(cities);
    s.BySeller = Largest(sellers);
    return s;
}

} // namespace vendrix::desk
