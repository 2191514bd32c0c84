/*
 * Builds the market list. MarketRows pairs each found item with its post-fee flag and with either
 * the first exclusion rule that catches it or, failing that, its outlier mark from the stats, then
 * sorts the rows. RuleText and MarkText turn a row's rule and mark into the list's text.
 */
#include "desk/core/MarketList.h"

#include <algorithm>
#include <unordered_map>

namespace vendrix::desk {

std::vector<TMarketRow> MarketRows(const std::vector<TFoundItem>& items,
                                   const std::vector<bool>& postFeeKnown,
                                   const std::vector<TRule>& rules,
                                   std::optional<std::int64_t> searchId,
                                   const TMarketStats& stats) {
    // Outlier kinds by iid; the keys view strings inside stats, which outlives this lookup table.
    std::unordered_map<std::string_view, EOutlier> outliers;
    for (const TOutlier& o : stats.Outliers)
        outliers.emplace(o.Iid, o.Kind);
    std::vector<TMarketRow> rows;
    rows.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        TMarketRow row;
        row.Item = items[i];
        // An index past the end of postFeeKnown counts as known, so an empty vector means every
        // fee is known.
        row.PostFeeKnown = i >= postFeeKnown.size() || postFeeKnown[i];
        // Exclusion wins: an excluded row never also gets an outlier mark.
        if (const TRule* rule = ExcludedBy(row.Item, rules, searchId))
            row.ExcludedBy = *rule;
        else if (const auto o = outliers.find(row.Item.Iid); o != outliers.end())
            row.Outlier = o->second;
        rows.push_back(std::move(row));
    }
    // Known post fees come first, ordered by landed price, then unknown ones by price alone; equal
    // amounts fall back to iid, so the order never depends on input order.
    std::sort(rows.begin(), rows.end(), [](const TMarketRow& a, const TMarketRow& b) {
        if (a.PostFeeKnown != b.PostFeeKnown)
            return a.PostFeeKnown;
        const std::int64_t x = a.PostFeeKnown ? a.Item.LandedCents() : a.Item.PriceCents;
        const std::int64_t y = b.PostFeeKnown ? b.Item.LandedCents() : b.Item.PriceCents;
        return x != y ? x < y : a.Item.Iid < b.Item.Iid;
    });
    return rows;
}

std::string RuleText(const TRule& rule) {
    std::string text =
        rule.Kind == ERuleKind::Seller ? "卖家 " + rule.Text : "含“" + rule.Text + "”";
    return rule.SearchId ? text + "（此搜索）" : text;
}

std::string MarkText(const TMarketRow& row) {
    if (row.ExcludedBy)
        return "已排除：" + RuleText(*row.ExcludedBy);
    if (row.Outlier)
        return std::string(OutlierLabel(*row.Outlier));
    return row.PostFeeKnown ? std::string() : std::string("运费未知");
}

} // namespace vendrix::desk
