/*
 * Recomputes a saved search's market figures at every kept check under the current rules: each
 * item's exclusion is settled once, then each check's prices become market items for
 * ComputeMarketStats, giving one trend point per check in the history's order.
 */
#include "desk/core/Trend.h"

namespace vendrix::desk {

std::vector<TTrendPoint> RecomputeTrend(const TMarketHistory& history,
                                        const std::vector<TRule>& rules, std::int64_t searchId) {
    // Each item is judged once, not at every check: folding titles is the costly part.
    std::vector<bool> excluded(history.Items.size());
    for (std::size_t i = 0; i < history.Items.size(); ++i)
        excluded[i] = ExcludedBy(history.Items[i], rules, searchId) != nullptr;
    std::vector<TTrendPoint> trend;
    trend.reserve(history.Checks.size());
    std::vector<TMarketItem> items;
    for (const TMarketHistory::TCheck& check : history.Checks) {
        items.clear();
        for (const TMarketHistory::TPrice& p : check.Prices) {
            // at() throws std::out_of_range if a price's index falls outside Items.
            const TFoundItem& f = history.Items.at(p.Item);
            items.push_back(
                {f.Iid, f.Nick, f.City, p.PriceCents, p.PostFeeCents, excluded[p.Item]});
        }
        trend.push_back({check.Time, ComputeMarketStats(items)});
    }
    return trend;
}

} // namespace vendrix::desk
