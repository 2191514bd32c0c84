#pragma once

#include "desk/core/Item.h"
#include "desk/core/MarketStats.h"
#include "desk/core/Rules.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The market view's list as data: every item read, with its landed price,
// its outlier mark and the rule that leaves it out. Pure.
namespace vendrix::desk {

struct TMarketRow {
    TFoundItem Item;
    bool PostFeeKnown = true;
    std::optional<EOutlier> Outlier;
    std::optional<TRule> ExcludedBy; // the first rule that catches it
};

// The rows of `items` (postFeeKnown as in TSweepResult; empty: all known)
// under `rules` for saved search `searchId`, marked with the outliers of
// `stats`, sorted by landed price across all pages (the platform cannot sort
// by price and post fee), then by iid; those without a known post fee go
// last, by price.
std::vector<TMarketRow> MarketRows(const std::vector<TFoundItem>& items,
                                   const std::vector<bool>& postFeeKnown,
                                   const std::vector<TRule>& rules,
                                   std::optional<std::int64_t> searchId, const TMarketStats& stats);

// What the list's mark column says: "异常低价", "异常高价", "已排除：卖家 xx" /
// "已排除：含“xx”", "运费未知"; the exclusion first, "" for none.
std::string MarkText(const TMarketRow& row);
// "卖家 xx" or "含“xx”" (with "（此搜索）" for a saved search's own rule).
std::string RuleText(const TRule& rule);

} // namespace vendrix::desk
