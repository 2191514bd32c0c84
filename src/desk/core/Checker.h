#pragma once

#include "desk/core/Alerts.h"
#include "desk/core/Budget.h"
#include "desk/core/Intervals.h"
#include "desk/core/Store.h"
#include "desk/core/StoreWriter.h"
#include "fetch/Search.h"
#include "search/PlatformError.h"

#include <QElapsedTimer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vendrix::desk {

// Items a check reads: the most one request may bring.
inline constexpr std::size_t kCheckItems = 200;
// How often each watched item is read by its own id (6 h).
inline constexpr std::int64_t kWatchedReadInterval = 6 * 3600;
// A platform fault is tried again at most this often before the search waits
// for its regular time.
inline constexpr int kFaultRetries = 3;

// How long to wait after `failures` failed checks in a row: `base` doubled
// for each failure after the first, at most `interval` (a failing check comes
// back no later than it would have anyway) and at least `base`.
std::int64_t BackoffSeconds(int failures, std::int64_t base, std::int64_t interval);

// Checks saved searches in the background, widget-free: each search whose
// interval is on is checked when it is due; a check reads the first page
// through the same signed request as the window's search, one request at a
// time, never while the user's own search runs, and one process at a time
// (a lock file beside the store). Checks are spaced out, a failure pauses the
// others for a while, and a fetch that does not end in time is given up.
// What a check finds goes into the store in one transaction, and every other
// change it makes (the calls counted, a ban, a new low) too, through the
// store's writer (TStoreWriter): this thread never waits on the store's lock. Only once it is there
// do Checked and AlertsFound tell the desk. A store that cannot be written pauses all checks for a
// while (StoreFailed, once), and the failed check's back-off is kept in memory meanwhile: nothing
// is asked again in a loop.
class TChecker : public QObject {
    Q_OBJECT

public:
    // Reads `store`; writes through `writer`, or a writer of its own when none
    // is given.
    explicit TChecker(TStore& store, TStoreWriter* writer = nullptr, QObject* parent = nullptr);
    ~TChecker() override;

    // Starts looking for due searches every `tick` (the first look at once).
    void Start(std::chrono::milliseconds tick = std::chrono::seconds(30));
    void Stop();

    // Checks `searchId` as soon as nothing else runs, due or not.
    void CheckNow(std::int64_t searchId);

    // The first wait after a failure (60 s; tests shorten it). A failed check
    // also holds the other searches back this long.
    void SetBackoffBase(std::int64_t seconds) { FBackoffBase = seconds; }
    // The least time between the starts of two background checks (3 s).
    void SetSpacing(std::chrono::milliseconds spacing) { FSpacing = spacing; }
    // How long a check's fetch may take in all before it is given up (90 s).
    void SetDeadline(std::chrono::milliseconds deadline) { FDeadline = deadline; }
    // How long checks pause after the store could not be written (5 min).
    void SetStorePause(std::chrono::milliseconds pause) { FStorePause = pause; }

    // The platform's limits as background work keeps to them. The user's
    // own searches are counted (CountUserCall) and a ban any answer
    // announces (NoteAnswer) holds background work until it ends; both are
    // kept in the store, so other windows and the next run keep to them.
    const TCallBudget& Budget() const { return FBudget; }
    // Where the checker's changes, and those of work it runs (sweeps), go.
    TStoreWriter& Writer() const { return *FWriter; }
    // The monotonic clock the budget is read with (milliseconds).
    std::int64_t MonotonicMs() const { return FClock.elapsed(); }
    void CountUserCall();
    void NoteAnswer(const std::optional<search::TPlatformError>& error);
    // What the desk says of the limits: today's calls, a ban in force, the
    // day spent, and how much waits ("" parts left out).
    QString LimitsText() const;

    // A background request of another kind (a market sweep's page): sent
    // through the same line as the checks, one at a time, never beside the
    // user's search, paced by the budget, before any due check. `query` is
    // a signed query as search::BuildQuery makes it; `done` runs on this
    // thread with the fetch's result. Returns a ticket for CancelRequest.
    using TRequestDone = std::function<void(fetch::TFetchResult&&)>;
    std::uint64_t QueueRequest(std::string query, TRequestDone done);
    // Takes back a request not yet sent; one already sent ends as it ends.
    void CancelRequest(std::uint64_t ticket);

    bool Busy() const { return FRunning != nullptr || FWriting; }
    // The saved search being checked and since when (seconds since the
    // epoch); 0 when none.
    std::int64_t Checking() const { return FRunning ? FRunningId : 0; }
    TTime CheckingSince() const { return FRunning ? FRunningSince : 0; }

public slots:
    // The window's own search started (true) or ended (false).
    void SetUserSearchRunning(bool running);

signals:
    void CheckStarted(qint64 searchId);
    // A check ended; `ok` false with the reason kept in the store (or, when
    // the store could not take it, in memory).
    void Checked(qint64 searchId, bool ok);
    void AlertsFound(const std::vector<vendrix::desk::TAlert>& alerts);
    // The store could not take a check's outcome (full disk...): checks
    // pause. Said once until a check's outcome is stored again.
    void StoreFailed(const QString& message);
    // A check's outcome was stored again after StoreFailed.
    void StoreRecovered();
    // The budget or a ban changed what waits (LimitsText has the words).
    void LimitsChanged();
    // A watched item was read by its own id; `ok` false when the platform's
    // word did not come (it is read again later).
    void ItemRead(const QString& iid, bool ok);

private:
    struct TMemory {
        std::int32_t Failures = 0;
        TTime NextCheck = 0;
    };

    void Look();
    // Looks again no sooner than `after` from now (keeps an earlier wake).
    void WakeIn(std::chrono::milliseconds after);
    void Begin(const TSavedSearch& search, std::int32_t page = 1);
    void BeginRead(const TWatchedItem& watched);
    void FinishRead(const std::string& iid, bool ok, const std::string& body);
    void ReadStored(const std::string& iid, bool failed, std::vector<TAlert> alerts,
                    const std::optional<TStoreError>& error);
    void Finish(std::int64_t searchId, bool ok, const std::string& body, const std::string& error);
    // A check's end once its outcome was written, or could not be (`error`).
    struct TEnd;
    void Stored(TEnd end, const std::optional<TStoreError>& error);
    void StoreTrouble(const TStoreError& e);
    void SendRequest();
    // The wall and monotonic clocks the budget reads.
    std::int64_t Mono() const { return FClock.elapsed(); }
    // Counts a call (a background one, or the user's) here and in the store.
    void CountCall(bool background);
    // The wall clock the store's times are in.
    static TTime Now();
    // Reads a ban another window kept since; keeps one announced here.
    void SyncBan();
    void KeepBan();

    struct TRequest {
        std::uint64_t Ticket = 0;
        std::string Query;
        TRequestDone Done;
    };
    std::deque<TRequest> FRequests;
    // A check reading on: the search and its next page; the pages read so far.
    std::optional<std::pair<std::int64_t, std::int32_t>> FContinue;
    std::int32_t FPage = 1;
    std::vector<TFoundItem> FPageItems;
    std::uint64_t FNextTicket = 1;
    bool FRequestRunning = false;
    TCallBudget FBudget;
    TCallBudget::EWait FToldWait = TCallBudget::EWait::None;

    TStore& FStore;
    QTimer FTimer;
    QTimer FWake; // the next look after a pause or the spacing
    QTimer FDeadlineTimer;
    QLockFile FLease;                // one checker across processes
    std::deque<std::int64_t> FAsked; // CheckNow requests, in order
    QPointer<fetch::TSearch> FRunning;
    std::int64_t FRunningId = 0;
    TTime FRunningSince = 0;
    bool FTimedOut = false;
    bool FUserSearch = false;
    std::int64_t FBackoffBase = 60;
    std::chrono::milliseconds FSpacing = std::chrono::seconds(3);
    std::chrono::milliseconds FDeadline = std::chrono::seconds(90);
    std::chrono::milliseconds FStorePause = std::chrono::minutes(5);
    // Monotonic: the earliest start of the next background check.
    QElapsedTimer FClock;
    std::int64_t FNextStartMs = 0;
    bool FStoreFailing = false;
    std::map<std::int64_t, TMemory> FMemory; // outcomes the store could not take
    bool FWriting = false;                   // a check's outcome is being written
    std::unique_ptr<TStoreWriter> FOwnWriter;
    TStoreWriter* FWriter;
};

} // namespace vendrix::desk
