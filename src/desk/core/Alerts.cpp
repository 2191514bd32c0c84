#include "desk/core/Alerts.h"

#include <unordered_map>

namespace vendrix::desk {

TFindings Evaluate(const TSavedSearch& search, const std::set<std::string>& seenBefore,
                   const std::vector<TFoundItem>& found, const std::vector<TWatchedItem>& watched,
                   TTime now) {
    TFindings out;
    const bool firstCheck = search.LastCheck == 0 && seenBefore.empty();
    std::unordered_map<std::string, const TFoundItem*> byIid;
    for (const TFoundItem& f : found) {
        if (!byIid.emplace(f.Iid, &f).second)
            continue; // the same item twice on a page counts once
        if (!firstCheck && !seenBefore.count(f.Iid))
            out.NewIids.push_back(f.Iid);
    }
    if (!out.NewIids.empty()) {
        TAlert a;
        a.Kind = EAlert::NewItems;
        a.SearchId = search.Id;
        a.SearchName = search.Name;
        a.Count = static_cast<int>(out.NewIids.size());
        out.Alerts.push_back(a);
    }

    for (const TWatchedItem& w : watched) {
        TWatchedItem m = w;
        const auto it = byIid.find(w.Item.Iid);
        const auto alert = [&](EAlert kind) {
            TAlert a;
            a.Kind = kind;
            a.SearchId = search.Id;
            a.SearchName = search.Name;
            a.Iid = w.Item.Iid;
            a.Title = w.Item.Title;
            return a;
        };
        if (it == byIid.end()) {
            // Missing only where this search had found it before.
            if (seenBefore.count(w.Item.Iid) && w.MissingSince == 0) {
                m.MissingSince = now;
                out.Alerts.push_back(alert(EAlert::NoLongerFound));
            }
        } else {
            m.MissingSince = 0;
            const std::int64_t before = w.Item.LandedCents();
            const std::int64_t landed = it->second->LandedCents();
            if (landed < before) {
                if (!w.AlertedDropCents || landed < *w.AlertedDropCents) {
                    TAlert a = alert(EAlert::PriceDrop);
                    a.FromCents = before;
                    a.ToCents = landed;
                    out.Alerts.push_back(a);
                    m.AlertedDropCents = landed;
                }
            } else if (landed > before && w.AlertedDropCents && landed > *w.AlertedDropCents) {
                m.AlertedDropCents.reset(); // risen: the next fall is news again
            }
            if (w.TargetCents && landed <= *w.TargetCents) {
                if (!w.TargetAlerted) {
                    TAlert a = alert(EAlert::TargetReached);
                    a.ToCents = landed;
                    out.Alerts.push_back(a);
                    m.TargetAlerted = true;
                }
            } else {
                m.TargetAlerted = false;
            }
        }
        if (m.AlertedDropCents != w.AlertedDropCents || m.TargetAlerted != w.TargetAlerted ||
            m.MissingSince != w.MissingSince)
            out.AlertMemory.push_back(m);
    }
    return out;
}

std::string Yuan(std::int64_t cents) {
    std::string text = FormatCents(cents);
    if (text.size() > 3 && text.compare(text.size() - 3, 3, ".00") == 0)
        text.resize(text.size() - 3);
    return "¥" + text;
}

std::string AlertText(const TAlert& a, std::size_t maxTitleChars) {
    const auto quoted = [maxTitleChars](const std::string& text) {
        return "「" + CutText(PlainText(text), maxTitleChars) + "」";
    };
    switch (a.Kind) {
    case EAlert::NewItems:
        return quoted(a.SearchName) + "有 " + std::to_string(a.Count) + " 件新宝贝";
    case EAlert::PriceDrop:
        return quoted(a.Title) + "降价 " + Yuan(a.FromCents) + " → " + Yuan(a.ToCents);
    case EAlert::TargetReached:
        return quoted(a.Title) + "已到目标价 " + Yuan(a.ToCents);
    case EAlert::NoLongerFound:
        return quoted(a.Title) + "已找不到了";
    }
    return {};
}

} // namespace vendrix::desk
