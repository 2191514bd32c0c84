#pragma once

#include "desk/core/Store.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vendrix::desk {

enum class EAlert { NewItems, PriceDrop, TargetReached, NoLongerFound, Delisted, NewLow };

// Something a check found that the user is told about.
struct TAlert {
    EAlert Kind = EAlert::NewItems;
    std::int64_t SearchId = 0;
    std::string SearchName;
    std::string Iid;            // the watched item (all but NewItems)
    std::string Title;          // its plain title
    int Count = 0;              // NewItems: how many newly listed
    int Entered = 0;            // NewItems: older listings that newly match the search
    std::int64_t FromCents = 0; // PriceDrop: landed price before
    std::int64_t ToCents = 0;   // PriceDrop, TargetReached: landed price now
    // TargetReached: the target; FromCents is set too when a drop reached it.
    std::int64_t TargetCents = 0;
    // NewLow: the search's lowest counted landed price now (ToCents) and the
    // median of its check, when there was one.
    std::optional<std::int64_t> MedianCents;
    // NewItems: the items, new ones first, then those newly matching, in
    // the order read, with their titles.
    std::vector<std::string> NewIids;
    std::vector<std::string> NewTitles;
};

struct TFindings {
    std::vector<TAlert> Alerts;
    std::vector<std::string> NewIids;      // listed since the search's last check, never seen
    std::vector<std::string> EnteredIids;  // never seen, but listed before: newly matching
    std::vector<TWatchedItem> AlertMemory; // watched items whose alert memory changed
};

// A drop worth telling under `rule` (the user's minimum drop, TDropRule).
// A target reached is told whatever the drop.
bool DropWorthTelling(std::int64_t fromCents, std::int64_t toCents, const TDropRule& rule = {});

// What one successful check of `search` found: `found` are the items read
// (newest listed first), `seenBefore` the ids the search had seen, `watched`
// every watched item with its last known price and alert memory. A search's
// first check only learns what is there: nothing in it is new. An unseen item
// listed after the newest item the search had seen is new; one listed before
// it (a price now in range) newly matches and is counted apart. Each alert fires once: a
// drop again only for a lower price, or once the price has risen above the
// alerted one; the target again only after the price went back above it; a
// drop that reaches the target is one alert saying both. An
// item that is not among those read is not gone: only reading it by its id
// tells that (EvaluateRead). Drops are told under `drop`.
TFindings Evaluate(const TSavedSearch& search, const std::set<std::string>& seenBefore,
                   const std::vector<TFoundItem>& found, const std::vector<TWatchedItem>& watched,
                   TTime now, const TDropRule& drop = {});

// What reading watched item `w` by its id found: `found` it (on sale),
// delisted or gone. Drops and the target as for a check; "已下架" and
// "已找不到了" once each until it is on sale again. `memory` gets the item's
// new alert memory; true when it changed.
enum class EReadResult { Found, Delisted, Gone };
std::vector<TAlert> EvaluateRead(const TWatchedItem& w, EReadResult result, const TFoundItem* found,
                                 TTime now, TWatchedItem& memory, const TDropRule& drop = {});

// "¥129" or "¥129.50".
std::string Yuan(std::int64_t cents);

// The notification's one-line text: "「手机」有 3 件新宝贝", "「手机」有 3 件新宝贝，
// 另有 2 件新进入条件", "「…」降价 ¥129 → ¥99", "「…」已到目标价：¥129（目标 ¥130）",
// "「…」降价 ¥150 → ¥129，已到目标价：¥129（目标 ¥130）",
// "「…」已下架", "「…」已找不到了", "「手机」30 天新低 ¥899（中位 ¥1,299）". Names and titles are
// cut to `maxTitleChars` characters.
std::string AlertText(const TAlert& alert, std::size_t maxTitleChars = 40);

} // namespace vendrix::desk
