#pragma once

#include "desk/core/Item.h"
#include "desk/core/Rules.h"
#include "desk/core/Schema.h"
#include "desk/core/Snapshot.h"
#include "desk/core/StoreEvents.h"
#include "desk/core/Trend.h"
#include "search/SearchHistory.h"

#include <QString>

class QSqlDatabase;

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vendrix::desk {

// A change or read of the store that failed. Nothing of the change was kept.
class TStoreError : public std::runtime_error {
public:
    TStoreError(const std::string& technical, QString userMessage)
        : std::runtime_error(technical), FUserMessage(std::move(userMessage)) {}
    // Chinese, says what failed and what to do.
    const QString& UserMessage() const { return FUserMessage; }

private:
    QString FUserMessage;
};

// Seconds since the epoch, UTC.
using TTime = std::int64_t;

struct TSavedSearch {
    std::int64_t Id = 0;
    std::string Name;
    search::TSearchEntry Entry;
    std::string CategoryName;         // the selected category's name, for the summary
    std::int32_t IntervalSeconds = 0; // 0: not checked in the background
    TTime Created = 0;
    TTime LastCheck = 0;             // 0: never
    TTime NextCheck = 0;             // earliest time of the next check (back-off included)
    std::int32_t Failures = 0;       // checks failed in a row
    std::string LastError;           // why the last check failed (Chinese), empty after a success
    TTime LastLooked = 0;            // the user last looked at its new items
    std::int32_t NewSinceLooked = 0; // items first seen after LastLooked (read only)
};

// A watched item as the platform last said: on sale, delisted ("已下架"),
// or no longer existing ("已找不到了").
enum class EListing { OnSale, Delisted, Gone };

struct TWatchedItem {
    TFoundItem Item;
    TTime Added = 0;
    std::optional<std::int64_t> TargetCents; // landed price to wait for
    std::string Note;
    // Alert memory: the landed price the last drop alert named, and whether
    // the target alert was given for the current stretch at or below it.
    std::optional<std::int64_t> AlertedDropCents;
    bool TargetAlerted = false;
    TTime MissingSince = 0; // when it was found gone (the platform says it does not exist)
    // As the item's own last read found it, and when it is read next.
    EListing Listing = EListing::OnSale;
    TTime LastRead = 0; // 0: never read by its id
    TTime NextRead = 0;

    // Read only, from the observations.
    std::optional<std::int64_t> LowestLandedCents;
    std::optional<std::int64_t> FirstLandedCents;
    TTime FirstSeen = 0;
    TTime LastSeen = 0;
    // The volume of the observation before the latest: the platform's volume
    // counts recent sales, so its change says how the item sells.
    std::optional<std::int32_t> PreviousVolume;
};

struct TObservation {
    std::string Iid;
    TTime Time = 0;
    std::int64_t PriceCents = 0;
    std::int64_t PostFeeCents = 0;
    std::int32_t Volume = 0;
    std::int64_t Id = 0; // row id, 0 before it is stored

    std::int64_t LandedCents() const { return PriceCents + PostFeeCents; }
};

// A drop worth telling: at least MinCents and at least MinPercent of the
// price before (by default a ¥1 drop on a ¥124 item is not news).
inline constexpr std::int64_t kMinDropCents = 200;
inline constexpr int kMinDropPercent = 1;
struct TDropRule {
    std::int64_t MinCents = kMinDropCents;
    int MinPercent = kMinDropPercent;
    bool operator==(const TDropRule&) const = default;
};

// What the user lets alerts tell.
struct TAlertSettings {
    TDropRule Drop;
    bool Paused = false; // 暂停提醒: nothing is notified
    std::set<std::int64_t> MutedSearches;
    std::set<std::string> MutedItems;
};

// What became of a notification.
enum class EAlertFate { Notified, Undelivered, Muted, Paused };

// One line of the alert history (提醒记录).
struct TAlertRecord {
    std::int64_t Id = 0; // 0 before it is stored
    TTime Time = 0;
    std::int64_t SearchId = 0; // 0: an item's own read
    std::string SearchName;
    std::string Iid; // empty for a search's round
    std::string Title;
    std::string Kind; // as the alerts name it ("round", "drop"...)
    std::string Text; // what the notification said
    EAlertFate Fate = EAlertFate::Notified;
    TTime Opened = 0;                 // when the user opened it, 0: not yet
    std::vector<std::string> NewIids; // the round's new items
};
// Rows of the alert history kept; older ones are dropped as new ones come.
inline constexpr int kAlertRecordsKept = 2000;

// Observations kept per item; beyond it the history is thinned.
inline constexpr int kMaxObservationsPerItem = 256;

// The row ids of `history` (oldest first) to drop so that at most `keep`
// remain: the first, the lowest landed price (its earliest row) and the most
// recent are always kept; of the rest, evenly spread rows stay. Nothing when
// the history is short enough.
std::vector<std::int64_t> ThinObservations(const std::vector<TObservation>& history, int keep);

// Where the store lives: $XDG_DATA_HOME/Vendrix/vendrix.sqlite, usually
// ~/.local/share/Vendrix/vendrix.sqlite.
QString DefaultStorePath();

// The user's desk data in one SQLite file, shared by every running Vendrix
// (WAL journal, busy timeout). Every change is one transaction, announced
// through TStoreEvents once committed. One object per thread: it owns a
// connection of its own.
class TStore {
public:
    // Opens (creating it and its folder as needed) and migrates the store at
    // `path`. A file that is no SQLite database, a damaged one or another
    // program's database is renamed "<path>.broken-<yyyyMMdd-hhmmss>" and a
    // fresh store started: BrokenFile() then names it; its journal files go
    // with it, and nothing is written to either before the move. The folder
    // (when the store's own) and the files are made private to the user.
    // Throws TStoreError when
    // no store can be opened at all (a folder that cannot be written, a store
    // written by a newer Vendrix).
    explicit TStore(const QString& path = DefaultStorePath());
    ~TStore();
    TStore(const TStore&) = delete;
    TStore& operator=(const TStore&) = delete;

    const QString& Path() const { return FPath; }
    // The damaged file moved aside at opening, empty when there was none.
    const QString& BrokenFile() const { return FBrokenFile; }

    // Saved searches, in the order they were saved.
    std::vector<TSavedSearch> SavedSearches() const;
    std::optional<TSavedSearch> SavedSearch(std::int64_t id) const;
    // Stores a new saved search and returns its id (Id of `search` is ignored).
    std::int64_t AddSavedSearch(const TSavedSearch& search, TTime now);
    void RenameSavedSearch(std::int64_t id, const std::string& name);
    void SetCheckInterval(std::int64_t id, std::int32_t seconds, TTime now);
    void RemoveSavedSearch(std::int64_t id);
    void MarkLooked(std::int64_t id, TTime now);

    // Watched items, by when they were added.
    std::vector<TWatchedItem> WatchedItems() const;
    std::optional<TWatchedItem> WatchedItem(const std::string& iid) const;
    bool IsWatched(const std::string& iid) const;
    // Watches `item` as shown (again: its shown values are updated, target and
    // note kept) and records its first observation.
    void Watch(const TFoundItem& item, TTime now);
    void Unwatch(const std::vector<std::string>& iids);
    void SetTarget(const std::string& iid, std::optional<std::int64_t> cents);
    void SetNote(const std::string& iid, const std::string& note);

    // Records one observation for each item that is watched or was found by a
    // saved search, written only when price, post fee or volume changed since
    // its last one; returns the rows written. One transaction.
    int RecordObservations(const std::vector<TFoundItem>& items, TTime now);
    // An item's observations, oldest first.
    std::vector<TObservation> Observations(const std::string& iid) const;

    // Everything one background check found, applied in one transaction: the
    // ids saved search `id` has now seen, the check's time, the observations,
    // the watched items' alert memory and the outcome.
    struct TCheckOutcome {
        std::int64_t SearchId = 0;
        TTime Time = 0;
        bool Ok = false;
        std::string Error; // when !Ok
        TTime NextCheck = 0;
        std::int32_t Failures = 0;
        std::vector<TFoundItem> Found;         // when Ok
        bool Baseline = false;                 // the search's first look: what it finds is not new
        std::vector<TWatchedItem> AlertMemory; // watched items whose alert memory changed
    };
    void ApplyCheck(const TCheckOutcome& outcome);

    // What reading one watched item by its id found, applied in one
    // transaction: its state and next read, its alert memory, and its
    // observation when it was found.
    struct TReadOutcome {
        std::string Iid;
        TTime Time = 0;
        std::optional<TFoundItem> Found;    // read and on sale
        std::optional<TWatchedItem> Memory; // its new state and alert memory
        TTime NextRead = 0;
    };
    void ApplyRead(const TReadOutcome& outcome);

    // For each watched item a saved search has found, the latest snapshot
    // with a median of such a search (the most recent among them).
    std::map<std::string, TMarketSnapshot> LatestSnapshotsOfWatched() const;
    // What a market sweep of saved search `id` read, in one transaction: the
    // items seen by it (never counted as new: the user looks at them in the
    // market view) with their shown values, and their observations at `time`.
    void RecordSweep(std::int64_t id, const std::vector<TFoundItem>& items, TTime time);
    // The ids saved search `id` has seen.
    std::vector<std::string> SeenIds(std::int64_t id) const;

    // Small values of the desk's own (the export folder); "" when unset.
    std::string Preference(const std::string& key) const;
    void SetPreference(const std::string& key, const std::string& value);
    // Counts one call to the platform on platform day `day` and returns the
    // day's count, shared by every window (a new day starts again at 1).
    int CountCall(std::int64_t day);

    // Bytes of the store's file and its journal.
    std::int64_t SizeOnDisk() const;

    // Exclusion rules. Stores `rule` (its folded text made here, its Id and
    // Created ignored) and returns its id: that of the same rule (kind,
    // folded text, search) when there is one already; 0, nothing stored, for
    // a text that folds to nothing.
    std::int64_t AddRule(const TRule& rule, TTime now);
    void RemoveRule(std::int64_t id);
    // Every rule, in the order added.
    std::vector<TRule> Rules() const;
    // The rules that apply to saved search `searchId`: the global ones and its own.
    std::vector<TRule> Rules(std::int64_t searchId) const;

    // Market snapshots: stores one and returns its id. One of SearchId and
    // Entry must be set.
    std::int64_t AddSnapshot(const TMarketSnapshot& snapshot);
    // A saved search's snapshots, oldest first.
    std::vector<TMarketSnapshot> Snapshots(std::int64_t searchId) const;
    // The snapshots of unsaved sweeps of `entry` (as EntryToJson writes it), oldest first.
    std::vector<TMarketSnapshot> SnapshotsOfEntry(const search::TSearchEntry& entry) const;

    // An item a saved search found, with its latest observation's price,
    // post fee and volume, and when: FirstSeen 0 for the search's first look,
    // LastSeen the last check that found it.
    struct TSeenItem {
        TFoundItem Item;
        TTime FirstSeen = 0;
        TTime LastSeen = 0;
        TTime Observed = 0;
    };
    // The items saved search `searchId` has found, most recently found first, then by iid.
    std::vector<TSeenItem> FoundItems(std::int64_t searchId) const;
    // Its checks (the times of its snapshots) with the items found around
    // each and their prices then: an item counts from the check that first
    // found it to the last one that did (a gap between is not kept), at its
    // latest observation not after the check (thinned histories keep fewer).
    TMarketHistory MarketHistory(std::int64_t searchId) const;
    // What undoing a removal needs.
    struct TSeenMark {
        std::string Iid;
        TTime FirstSeen = 0;
    };
    // The items saved search `id` has seen, with when each was first seen.
    std::vector<TSeenMark> SeenItems(std::int64_t id) const;
    // Puts a removed saved search back with what it had seen, under its old id
    // when that is still free; returns its id. One transaction.
    std::int64_t RestoreSavedSearch(const TSavedSearch& search, const std::vector<TSeenMark>& seen);
    // Puts removed watched items back as they were (added, target, note, alert
    // memory) with any of `observations` no longer stored. An item watched
    // again meanwhile keeps its shown values and gets its target and note back.
    void RestoreWatched(const std::vector<TWatchedItem>& items,
                        const std::vector<TObservation>& observations);
    // A number that changes whenever another connection (another window, the
    // recorder) has committed a change to the store since the last call.
    std::int64_t DataVersion() const;

    // What alerts may tell: the minimum drop and the pause (preferences),
    // the muted searches and items.
    TAlertSettings AlertSettings() const;
    TDropRule DropRule() const;
    void SetDropRule(const TDropRule& rule);
    void SetAlertsPaused(bool paused);
    void SetSearchMuted(std::int64_t id, bool muted);
    void SetItemMuted(const std::string& iid, bool muted);
    // The alert history: stores a record (its Id ignored) and returns its
    // id; the oldest beyond kAlertRecordsKept go.
    std::int64_t AddAlertRecord(const TAlertRecord& record);
    void SetAlertFate(std::int64_t id, EAlertFate fate);
    void MarkAlertOpened(std::int64_t id, TTime when);
    // The latest `limit` records, newest first.
    std::vector<TAlertRecord> AlertRecords(int limit = kAlertRecordsKept) const;

private:
    // Reads the file without writing to it; the reason it cannot be used,
    // empty when it can. Throws TStoreError for a newer store or a file that
    // cannot be read at all.
    QString Look();
    QString LookInto(const QSqlDatabase& db) const;
    void Open();
    void Close();
    void Migrate();
    void MoveAside(const QString& why);
    // Runs `change` in one transaction; once committed, announces `changes`
    // (TStoreEvents), or what `change` returns when it returns them.
    template <typename F> void Transaction(const char* what, TStoreChanges changes, F&& change);
    template <typename F> void Transaction(const char* what, F&& change) {
        Transaction(what, kEveryStoreChange, std::forward<F>(change));
    }

    QString FPath;
    QString FConnection;
    QString FBrokenFile;
};

} // namespace vendrix::desk
