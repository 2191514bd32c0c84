#pragma once

#include "desk/Alerts.h"
#include "desk/Store.h"
#include "fetch/Search.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

namespace vendrix::desk {

// The check intervals a saved search may have, in seconds; 0 is off (the default).
inline constexpr std::int32_t kCheckIntervals[] = {0, 15 * 60, 3600, 6 * 3600, 24 * 3600};

// How long to wait after `failures` failed checks in a row: `base` doubled
// for each failure after the first, at most `interval` (a failing check comes
// back no later than it would have anyway) and at least `base`.
std::int64_t BackoffSeconds(int failures, std::int64_t base, std::int64_t interval);

// Checks saved searches in the background, widget-free: each search whose
// interval is on is checked when it is due; a check reads the first page
// through the same signed request as the window's search, one request at a
// time, never while the user's own search runs; a failure backs off
// exponentially and keeps its reason in the store. What a check finds goes
// into the store in one transaction, then Alerts() tells the desk.
class TChecker : public QObject {
    Q_OBJECT

public:
    explicit TChecker(TStore& store, QObject* parent = nullptr);
    ~TChecker() override;

    // Starts looking for due searches every `tick` (the first look at once).
    void Start(std::chrono::milliseconds tick = std::chrono::seconds(30));
    void Stop();

    // Checks `searchId` as soon as nothing else runs, due or not.
    void CheckNow(std::int64_t searchId);

    // The first wait after a failure (60 s; tests shorten it).
    void SetBackoffBase(std::int64_t seconds) { FBackoffBase = seconds; }

    bool Busy() const { return FRunning != nullptr; }

public slots:
    // The window's own search started (true) or ended (false).
    void SetUserSearchRunning(bool running);

signals:
    void CheckStarted(qint64 searchId);
    // A check ended; `ok` false with the reason kept in the store.
    void Checked(qint64 searchId, bool ok);
    void AlertsFound(const std::vector<vendrix::desk::TAlert>& alerts);
    // The store could not take a check's outcome (full disk...).
    void StoreFailed(const QString& message);

private:
    void Look();
    void Begin(const TSavedSearch& search);
    void Finish(std::int64_t searchId, bool ok, const std::string& body, const std::string& error);

    TStore& FStore;
    QTimer FTimer;
    std::deque<std::int64_t> FAsked; // CheckNow requests, in order
    QPointer<fetch::TSearch> FRunning;
    bool FUserSearch = false;
    std::int64_t FBackoffBase = 60;
};

} // namespace vendrix::desk
