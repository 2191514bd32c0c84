/*
 * Copies market statistics into a storable snapshot; the caller fills time, search, pages and
 * completeness.
 */
#include "desk/core/Snapshot.h"

namespace vendrix::desk {

TMarketSnapshot SnapshotOf(const TMarketStats& stats) {
    TMarketSnapshot s;
    s.ItemsRead = stats.Count + stats.Excluded;
    s.ItemsExcluded = stats.Excluded;
    s.Count = stats.Count;
    s.Landed = stats.Landed;
    s.WithoutPostFee = stats.WithoutPostFee;
    // Too few landed prices: counts are kept but every price figure stays nullopt, e.g. Count 2,
    // Excluded 1 gives ItemsRead 3.
    if (stats.TooFew)
        return s;
    s.LowestCents = stats.LowestCents;
    s.P10Cents = stats.P10Cents;
    s.Q1Cents = stats.Q1Cents;
    s.MedianCents = stats.MedianCents;
    s.Q3Cents = stats.Q3Cents;
    s.P90Cents = stats.P90Cents;
    s.HighestCents = stats.HighestCents;
    s.MeanLowest5Cents = stats.MeanLowest5Cents;
    return s;
}

} // namespace vendrix::desk
