/*
 * Turns what a saved-search check or a read of one watched item by its id found into alerts and
 * updated alert memory, and renders each alert as one line of text. Evaluate splits unseen found
 * items into newly listed and newly matching by their list time, makes at most one NewItems alert,
 * then runs PriceAlerts for each watched item present on the page. EvaluateRead runs the same
 * price logic for one item and tracks its on-sale, delisted and gone state. PriceAlerts reads the
 * old state from the watched item and writes the new one into a copy, so callers can compare the
 * two.
 */
#include "desk/core/Alerts.h"

#include "desk/core/Verdict.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace vendrix::desk {

namespace {

// Fills only the fields every per-item alert shares; callers add the prices.
TAlert AlertFor(const TWatchedItem& w, EAlert kind, std::int64_t searchId,
                const std::string& searchName) {
    TAlert a;
    a.Kind = kind;
    a.SearchId = searchId;
    a.SearchName = searchName;
    a.Iid = w.Item.Iid;
    a.Title = w.Item.Title;
    return a;
}

// Drops and the target for watched item `w` found at `landed`; `m` is its
// alert memory, changed as told.
void PriceAlerts(const TWatchedItem& w, std::int64_t landed, std::int64_t searchId,
                 const std::string& searchName, const TDropRule& rule, TWatchedItem& m,
                 std::vector<TAlert>& out) {
    // Example: before 15000, landed 12900, AlertedDropCents 13000: 12900 is lower than the drop
    // already told, so it is told again if the rule allows; with AlertedDropCents 12900 nothing is
    // told.
    const std::int64_t before = w.Item.LandedCents();
    std::optional<TAlert> drop;
    if (landed < before) {
        if ((!w.AlertedDropCents || landed < *w.AlertedDropCents) &&
            DropWorthTelling(before, landed, rule)) {
            drop = AlertFor(w, EAlert::PriceDrop, searchId, searchName);
            drop->FromCents = before;
            drop->ToCents = landed;
            m.AlertedDropCents = landed;
        }
    } else if (landed > before && w.AlertedDropCents && landed > *w.AlertedDropCents) {
        m.AlertedDropCents.reset(); // risen: the next fall is news again
    }
    // With no target this goes to the else branch, so TargetAlerted stays false. Example: target
    // 13000, landed 12900 fires once; it stays quiet until a price above 13000 clears the flag.
    if (w.TargetCents && landed <= *w.TargetCents) {
        if (!w.TargetAlerted) {
            TAlert a = AlertFor(w, EAlert::TargetReached, searchId, searchName);
            a.ToCents = landed;
            a.TargetCents = *w.TargetCents;
            if (drop) // one notification saying both
                a.FromCents = drop->FromCents;
            // A drop merged into the target alert must not also be pushed below.
            drop.reset();
            out.push_back(a);
            m.TargetAlerted = true;
        }
    } else {
        m.TargetAlerted = false;
    }
    if (drop)
        out.push_back(*drop);
}

// Compares only the four memory fields; Evaluate reports an item only when one of them differs.
bool MemoryChanged(const TWatchedItem& a, const TWatchedItem& b) {
    return a.AlertedDropCents != b.AlertedDropCents || a.TargetAlerted != b.TargetAlerted ||
           a.MissingSince != b.MissingSince || a.Listing != b.Listing;
}

} // namespace

// Uses integer cross-multiplication instead of division. Example: 10000 to 9000 with MinCents 500
// and MinPercent 5: the drop is 1000, and 1000*100 = 100000 >= 10000*5 = 50000, so it is told.
bool DropWorthTelling(std::int64_t fromCents, std::int64_t toCents, const TDropRule& rule) {
    const std::int64_t drop = fromCents - toCents;
    // A rule of nothing still wants a drop.
    return drop > 0 && drop >= rule.MinCents && drop * 100 >= fromCents * rule.MinPercent;
}

TFindings Evaluate(const TSavedSearch& search, const std::set<std::string>& seenBefore,
                   const std::vector<TFoundItem>& found, const std::vector<TWatchedItem>& watched,
                   TTime now, const TDropRule& drop) {
    (void)now;
    TFindings out;
    // On a first check every found item is skipped below, so it yields no NewItems alert.
    const bool firstCheck = search.LastCheck == 0 && seenBefore.empty();
    // The newest listing among the items seen before: an unseen item listed
    // no later than it was there at the last check, and newly matches now.
    std::int64_t newestSeen = 0;
    // Stays 0 when no found item was seen before; then every unseen item counts as new.
    for (const TFoundItem& f : found)
        if (seenBefore.count(f.Iid))
            newestSeen = std::max(newestSeen, f.ListTime);
    std::unordered_map<std::string, const TFoundItem*> byIid;
    for (const TFoundItem& f : found) {
        // Keeps a pointer to the first copy of each id; the pointers stay valid because `found` is
        // not changed here.
        if (!byIid.emplace(f.Iid, &f).second)
            continue; // the same item twice on a page counts once
        if (firstCheck || seenBefore.count(f.Iid))
            continue;
        // Example: newestSeen 1000; an unseen item listed at 900 is entered, one at 1100 is new,
        // and one with ListTime 0 is new.
        if (f.ListTime > 0 && f.ListTime <= newestSeen)
            out.EnteredIids.push_back(f.Iid);
        else
            out.NewIids.push_back(f.Iid);
    }
    if (!out.NewIids.empty() || !out.EnteredIids.empty()) {
        TAlert a;
        a.Kind = EAlert::NewItems;
        a.SearchId = search.Id;
        a.SearchName = search.Name;
        a.Count = static_cast<int>(out.NewIids.size());
        a.Entered = static_cast<int>(out.EnteredIids.size());
        for (const auto* ids : {&out.NewIids, &out.EnteredIids})
            for (const std::string& iid : *ids) {
                a.NewIids.push_back(iid);
                // at() cannot miss: every id in both lists was inserted into byIid.
                a.NewTitles.push_back(byIid.at(iid)->Title);
            }
        out.Alerts.push_back(a);
    }

    for (const TWatchedItem& w : watched) {
        const auto it = byIid.find(w.Item.Iid);
        if (it == byIid.end())
            continue; // not among those read: that says nothing of the item
        // PriceAlerts reads the old memory from w and writes the new memory into m.
        TWatchedItem m = w;
        PriceAlerts(w, it->second->LandedCents(), search.Id, search.Name, drop, m, out.Alerts);
        if (MemoryChanged(m, w))
            out.AlertMemory.push_back(m);
    }
    return out;
}

std::vector<TAlert> EvaluateRead(const TWatchedItem& w, EReadResult result, const TFoundItem* found,
                                 TTime now, TWatchedItem& memory, const TDropRule& drop) {
    std::vector<TAlert> out;
    // Starting from a copy carries over every field a branch does not set.
    memory = w;
    switch (result) {
    case EReadResult::Found:
        memory.Listing = EListing::OnSale;
        memory.MissingSince = 0;
        if (found)
            PriceAlerts(w, found->LandedCents(), 0, {}, drop, memory, out);
        break;
    case EReadResult::Delisted:
        if (w.Listing != EListing::Delisted)
            out.push_back(AlertFor(w, EAlert::Delisted, 0, {}));
        memory.Listing = EListing::Delisted;
        break;
    case EReadResult::Gone:
        if (w.Listing != EListing::Gone) {
            out.push_back(AlertFor(w, EAlert::NoLongerFound, 0, {}));
            // Set only on the first move to Gone, so repeated Gone reads keep the first time.
            memory.MissingSince = now;
        }
        memory.Listing = EListing::Gone;
        break;
    }
    return out;
}

std::string Yuan(std::int64_t cents) {
    std::string text = FormatCents(cents);
    // The size check leaves something before the dropped ".00".
    if (text.size() > 3 && text.compare(text.size() - 3, 3, ".00") == 0)
        text.resize(text.size() - 3);
    return "¥" + text;
}

std::string AlertText(const TAlert& a, std::size_t maxTitleChars) {
    // Cleans the text with PlainText, cuts it to maxTitleChars and wraps it in corner brackets.
    const auto quoted = [maxTitleChars](const std::string& text) {
        return "「" + CutText(PlainText(text), maxTitleChars) + "」";
    };
    switch (a.Kind) {
    case EAlert::NewItems: {
        // A count of 0 means only entered items, which gets a sentence of its own.
        if (a.Count == 0)
            return quoted(a.SearchName) + "有 " + std::to_string(a.Entered) + " 件宝贝新进入条件";
        std::string text = quoted(a.SearchName) + "有 " + std::to_string(a.Count) + " 件新宝贝";
        if (a.Entered > 0)
            text += "，另有 " + std::to_string(a.Entered) + " 件新进入条件";
        return text;
    }
    case EAlert::PriceDrop:
        return quoted(a.Title) + "降价 " + Yuan(a.FromCents) + " → " + Yuan(a.ToCents);
    case EAlert::TargetReached:
        return quoted(a.Title) +
               (a.FromCents > 0 ? "降价 " + Yuan(a.FromCents) + " → " + Yuan(a.ToCents) + "，"
                                : std::string()) +
               "已到目标价：" + Yuan(a.ToCents) + "（目标 " + Yuan(a.TargetCents) + "）";
    case EAlert::NoLongerFound:
        return quoted(a.Title) + "已找不到了";
    case EAlert::Delisted:
        return quoted(a.Title) + "已下架";
    case EAlert::NewLow:
        return NewLowText(CutText(PlainText(a.SearchName), maxTitleChars), a.ToCents,
                          a.MedianCents);
    }
    // Reached only for a Kind value outside the listed cases; it gives an empty string.
    return {};
}

} // namespace vendrix::desk
