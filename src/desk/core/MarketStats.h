#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The market's figures over the landed price (price + post fee) of a sweep's
// or a check's items: pure arithmetic, no widgets, no store.
namespace vendrix::desk {

struct TMarketItem {
    std::string Iid;
    std::string Nick; // the seller
    std::string City;
    std::int64_t PriceCents = 0;
    std::optional<std::int64_t> PostFeeCents; // nullopt: the answer did not give it
    bool Excluded = false;                    // left out of everything
};

enum class EOutlier { Low, High };

// "异常低价" or "异常高价".
std::string_view OutlierLabel(EOutlier kind);

struct TOutlier {
    std::string Iid;
    std::int64_t LandedCents = 0;
    EOutlier Kind = EOutlier::Low;
};

// One city or seller: its items, and the median and lowest of those with a
// landed price (nullopt when none has one).
struct TGroupStats {
    std::string Name;
    int Count = 0;
    std::optional<std::int64_t> MedianCents;
    std::optional<std::int64_t> LowestCents;
};

struct TMarketStats {
    int Count = 0;          // items counted: not excluded
    int Excluded = 0;       // items left out by the exclusion rules
    int WithoutPostFee = 0; // counted, but without a landed price
    int Landed = 0;         // the items behind the figures: Count - WithoutPostFee

    // Fewer than five landed prices: no figures, no outliers, no groups, and
    // TooFewText says so ("样本太少（3 件）").
    bool TooFew = true;
    std::string TooFewText;

    // Quantiles by linear interpolation between order statistics (R's type 7),
    // every figure rounded half away from zero to the cent.
    std::int64_t LowestCents = 0;
    std::int64_t P10Cents = 0;
    std::int64_t Q1Cents = 0;
    std::int64_t MedianCents = 0;
    std::int64_t Q3Cents = 0;
    std::int64_t P90Cents = 0;
    std::int64_t HighestCents = 0;
    std::int64_t MeanLowest5Cents = 0;

    // Landed prices below Q1 - 1.5 IQR or above Q3 + 1.5 IQR (of the unrounded
    // quartiles), lowest first, ties by iid; they stay in the figures above.
    std::vector<TOutlier> Outliers;

    // The ten largest cities and sellers by count, ties by name.
    std::vector<TGroupStats> ByCity;
    std::vector<TGroupStats> BySeller;
};

inline constexpr int kMarketMinSample = 5;
inline constexpr std::size_t kMarketTopGroups = 10;

TMarketStats ComputeMarketStats(const std::vector<TMarketItem>& items);

} // namespace vendrix::desk
