#pragma once

#include "desk/core/Alerts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vendrix::desk {

// One notification meant for the user, made of a round's alerts: a saved
// search's round ("「包包」：3 件新宝贝，2 件降价") or one alert of its own.
struct TNotice {
    std::int64_t SearchId = 0; // 0: an item's own read
    std::string SearchName;
    std::string Iid; // an item's own notice; empty for a search's round
    std::string Title;
    std::string Kind;    // "round", "new", "drop", "target", "delisted", "gone", "newlow"
    std::string Summary; // the one line
    // A round's body: the first new titles, then its items' changes; never
    // the summary again. Empty for an alert of its own (its title is the body).
    std::vector<std::string> Lines;
    std::vector<std::string> NewIids; // the round's new items
    std::vector<TAlert> Alerts;       // what it was made of
    EAlertFate Fate = EAlertFate::Notified;
    std::int64_t RecordId = 0; // its row in the alert history, once stored
};

// Body lines a round's notification carries at most; the rest are counted.
inline constexpr std::size_t kRoundLines = 5;

// The notifications one round's alerts (one check, or one watched item's
// read) make: the alerts of a saved search's round (new listings, newly
// matching, drops, targets) one notification per search; an item's change
// (a drop or a target outside a search's round, 已下架, 已找不到了) and a
// search's new low one each. A search's round of a single item change is
// that change's own notification. Under `settings` an alert is kept back
// (Paused, or Muted: a muted search's new items and new low, a muted item's
// changes); kept-back alerts are grouped the same way among themselves, so
// that the history shows them as they would have been told.
std::vector<TNotice> Notices(const std::vector<TAlert>& round, const TAlertSettings& settings);

// The notice that tells one alert alone.
TNotice NoticeOf(const TAlert& alert);

// "「包包」：3 件新宝贝，2 件新进入条件，1 件降价，1 件到目标价", the parts that are there.
std::string RoundSummary(const std::string& searchName, int fresh, int entered, int drops,
                         int targets);

// The alert history's row for `notice`, made at `now`.
TAlertRecord RecordOf(const TNotice& notice, TTime now);

} // namespace vendrix::desk
