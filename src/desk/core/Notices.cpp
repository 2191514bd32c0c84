/*
 * Turns one round's alerts into notices. Notices sorts the alerts by fate in the fixed order
 * notified, muted, paused, and Group handles each fate. Alerts that belong to a saved search's
 * round (InRound) are merged per search by RoundOf, with searches in the order of their first
 * alert; the rest become one notice each through NoticeOf. RecordOf then flattens a notice into
 * its history row, with the summary and body lines joined by newlines.
 */
#include "desk/core/Notices.h"

#include <algorithm>

namespace vendrix::desk {

namespace {

// Kinds for notices of a single alert; RoundOf sets "round" or "new" for merged rounds.
const char* KindName(EAlert kind) {
    switch (kind) {
    case EAlert::NewItems:
        return "new";
    case EAlert::PriceDrop:
        return "drop";
    case EAlert::TargetReached:
        return "target";
    case EAlert::NoLongerFound:
        return "gone";
    case EAlert::Delisted:
        return "delisted";
    case EAlert::NewLow:
        return "newlow";
    }
    return "";
}

EAlertFate FateOf(const TAlert& a, const TAlertSettings& settings) {
    // Pausing overrides every mute.
    if (settings.Paused)
        return EAlertFate::Paused;
    // A search's mute is about what the search finds; a watched item it read
    // has a mute of its own.
    const bool aboutSearch = a.Kind == EAlert::NewItems || a.Kind == EAlert::NewLow;
    if (aboutSearch ? settings.MutedSearches.count(a.SearchId) > 0
                    : settings.MutedItems.count(a.Iid) > 0)
        return EAlertFate::Muted;
    return EAlertFate::Notified;
}

// Alerts told in their search's round: what the check found among the items it read.
bool InRound(const TAlert& a) {
    // SearchId 0 marks an item's own read, so such alerts always stand alone. Delisted, gone and
    // new-low alerts also stand alone, even inside a search.
    return a.SearchId != 0 && (a.Kind == EAlert::NewItems || a.Kind == EAlert::PriceDrop ||
                               a.Kind == EAlert::TargetReached);
}

// alerts must be non-empty and share one SearchId; Group's calls meet both conditions.
TNotice RoundOf(const std::vector<TAlert>& alerts) {
    // A lone NewItems alert still takes the round form, so its titles become body lines.
    if (alerts.size() == 1 && alerts[0].Kind != EAlert::NewItems)
        return NoticeOf(alerts[0]);
    TNotice n;
    n.SearchId = alerts[0].SearchId;
    n.SearchName = alerts[0].SearchName;
    n.Alerts = alerts;
    int fresh = 0, entered = 0, drops = 0, targets = 0;
    std::vector<std::string> changes;
    for (const TAlert& a : alerts) {
        switch (a.Kind) {
        case EAlert::NewItems:
            fresh += a.Count;
            entered += a.Entered;
            n.NewIids.insert(n.NewIids.end(), a.NewIids.begin(), a.NewIids.end());
            for (const std::string& title : a.NewTitles)
                n.Lines.push_back(CutText(PlainText(title), 40));
            break;
        case EAlert::PriceDrop:
            ++drops;
            changes.push_back(AlertText(a, 30));
            break;
        case EAlert::TargetReached:
            ++targets;
            changes.push_back(AlertText(a, 30));
            break;
        default:
            break;
        }
    }
    // A round of new items only is "new"; any drop or target makes it "round".
    n.Kind = drops + targets == 0 ? "new" : "round";
    n.Summary = RoundSummary(n.SearchName, fresh, entered, drops, targets);
    // Changes first: a target or a drop matters more than one more title.
    n.Lines.insert(n.Lines.begin(), changes.begin(), changes.end());
    // Example: 3 changes and 5 titles make 8 lines. rest = 8 - 4 = 4, so four lines are kept and a
    // fifth counts the other 4.
    if (n.Lines.size() > kRoundLines) {
        const std::size_t rest = n.Lines.size() - (kRoundLines - 1);
        n.Lines.resize(kRoundLines - 1);
        n.Lines.push_back("……另有 " + std::to_string(rest) + " 件");
    }
    return n;
}

// The notices of alerts that share a fate, in the order they came.
void Group(const std::vector<TAlert>& alerts, EAlertFate fate, std::vector<TNotice>& out) {
    std::vector<std::int64_t> searches; // in order of their first alert
    for (const TAlert& a : alerts)
        if (InRound(a) && std::find(searches.begin(), searches.end(), a.SearchId) == searches.end())
            searches.push_back(a.SearchId);
    // Round notices go into out before this fate's standalone ones.
    for (const std::int64_t id : searches) {
        std::vector<TAlert> round;
        for (const TAlert& a : alerts)
            if (InRound(a) && a.SearchId == id)
                round.push_back(a);
        out.push_back(RoundOf(round));
        out.back().Fate = fate;
    }
    for (const TAlert& a : alerts)
        if (!InRound(a)) {
            out.push_back(NoticeOf(a));
            out.back().Fate = fate;
        }
}

} // namespace

std::string RoundSummary(const std::string& searchName, int fresh, int entered, int drops,
                         int targets) {
    std::string parts;
    // Zero counts are left out, and every part after the first is preceded by the separator.
    const auto part = [&parts](int count, const char* what) {
        if (count > 0)
            parts += (parts.empty() ? "" : "，") + std::to_string(count) + " 件" + what;
    };
    part(fresh, "新宝贝");
    part(entered, "新进入条件");
    part(drops, "降价");
    part(targets, "到目标价");
    // With all counts zero, the summary ends right after the name.
    return "「" + CutText(PlainText(searchName), 40) + "」：" + parts;
}

TNotice NoticeOf(const TAlert& a) {
    TNotice n;
    n.SearchId = a.SearchId;
    n.SearchName = a.SearchName;
    n.Iid = a.Iid;
    n.Title = a.Title;
    n.Kind = KindName(a.Kind);
    n.Summary = AlertText(a, 40);
    n.NewIids = a.NewIids;
    // Lines stays empty, which NotificationText takes as the sign to use the alert's own text.
    n.Alerts = {a};
    return n;
}

std::vector<TNotice> Notices(const std::vector<TAlert>& round, const TAlertSettings& settings) {
    std::vector<TNotice> out;
    // Every notified notice precedes every muted one, and muted ones precede paused ones.
    for (const EAlertFate fate : {EAlertFate::Notified, EAlertFate::Muted, EAlertFate::Paused}) {
        std::vector<TAlert> alerts;
        for (const TAlert& a : round)
            if (FateOf(a, settings) == fate)
                alerts.push_back(a);
        Group(alerts, fate, out);
    }
    return out;
}

TAlertRecord RecordOf(const TNotice& n, TTime now) {
    TAlertRecord r;
    r.Time = now;
    r.SearchId = n.SearchId;
    r.SearchName = n.SearchName;
    r.Iid = n.Iid;
    r.Title = n.Title;
    r.Kind = n.Kind;
    r.Text = n.Summary;
    // Each body line follows the summary on its own line of Text.
    for (const std::string& line : n.Lines)
        r.Text += "\n" + line;
    r.Fate = n.Fate;
    r.NewIids = n.NewIids;
    return r;
}

} // namespace vendrix::desk
