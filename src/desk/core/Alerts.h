#pragma once

#include "desk/core/Store.h"

#include <set>
#include <string>
#include <vector>

namespace vendrix::desk {

enum class EAlert { NewItems, PriceDrop, TargetReached, NoLongerFound };

// Something a check found that the user is told about.
struct TAlert {
    EAlert Kind = EAlert::NewItems;
    std::int64_t SearchId = 0;
    std::string SearchName;
    std::string Iid;            // the watched item (all but NewItems)
    std::string Title;          // its plain title
    int Count = 0;              // NewItems: how many
    std::int64_t FromCents = 0; // PriceDrop: landed price before
    std::int64_t ToCents = 0;   // PriceDrop, TargetReached: landed price now
};

struct TFindings {
    std::vector<TAlert> Alerts;
    std::vector<std::string> NewIids;      // found now, never seen by this search
    std::vector<TWatchedItem> AlertMemory; // watched items whose alert memory changed
};

// What one successful check of `search` found: `found` is the first page,
// `seenBefore` the ids the search had seen, `watched` every watched item with
// its last known price and alert memory. A search's first check only learns
// what is there: nothing in it is new. Each alert fires once: a drop again only
// for a lower price, or once the price has risen above the alerted one; the
// target again only after the price went back above it; a missing item once
// until it is found again.
TFindings Evaluate(const TSavedSearch& search, const std::set<std::string>& seenBefore,
                   const std::vector<TFoundItem>& found, const std::vector<TWatchedItem>& watched,
                   TTime now);

// "¥129" or "¥129.50".
std::string Yuan(std::int64_t cents);

// The notification's one-line text: "「手机」有 3 件新宝贝", "「…」降价 ¥129 → ¥99",
// "「…」已到目标价 ¥99", "「…」已找不到了". Names and titles are cut to
// `maxTitleChars` characters.
std::string AlertText(const TAlert& alert, std::size_t maxTitleChars = 40);

} // namespace vendrix::desk
