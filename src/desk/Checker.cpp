/*
 * Schedules and runs background checks of saved searches. Look picks the next search, asked ones
 * first and then the earliest due one, and Begin sends its signed query. The request's callback
 * clears FRunning and calls Finish. When the search still exists, Finish records the outcome and
 * schedules the next Look. FRunning and FUserSearch make Look a no-op, so one check runs at a time
 * and none while the user searches.
 */
#include "desk/Checker.h"

#include "desk/Entry.h"
#include "desk/Logging.h"
#include "fetch/Search.h"
#include "fetch/SearchDispatcher.h"
#include "search/Query.h"
#include "search/Settings.h"

#include <QDateTime>

#include <algorithm>
#include <set>

namespace vendrix::desk {

namespace {

TTime Now() {
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

// Example: base 60, interval 900, 3 failures: the loop doubles twice to 240, which is below 900,
// so the result is 240. With interval 0 the loop never runs and base is returned.
std::int64_t BackoffSeconds(int failures, std::int64_t base, std::int64_t interval) {
    std::int64_t wait = base;
    for (int i = 1; i < failures && wait < interval; ++i)
        wait *= 2;
    if (interval > 0)
        wait = std::min(wait, interval);
    return std::max(wait, base);
}

TChecker::TChecker(TStore& store, QObject* parent) : QObject(parent), FStore(store) {
    connect(&FTimer, &QTimer::timeout, this, &TChecker::Look);
}

TChecker::~TChecker() {
    // Its completion goes nowhere once we are gone (QPointer), but the
    // connection is closed now rather than at the answer.
    if (FRunning)
        FRunning->Abort();
}

void TChecker::Start(std::chrono::milliseconds tick) {
    FTimer.start(tick);
    // A zero-delay shot makes the first look run from the event loop, after Start returns.
    QTimer::singleShot(0, this, &TChecker::Look);
}

void TChecker::Stop() {
    FTimer.stop();
}

void TChecker::CheckNow(std::int64_t searchId) {
    if (std::find(FAsked.begin(), FAsked.end(), searchId) == FAsked.end())
        FAsked.push_back(searchId);
    QTimer::singleShot(0, this, &TChecker::Look);
}

void TChecker::SetUserSearchRunning(bool running) {
    FUserSearch = running;
    if (!running)
        QTimer::singleShot(0, this, &TChecker::Look);
}

void TChecker::Look() {
    if (FRunning || FUserSearch)
        return;
    try {
        while (!FAsked.empty()) {
            const std::int64_t id = FAsked.front();
            FAsked.pop_front();
            // Asked ids the store no longer holds are dropped, and the next one is tried.
            if (const auto search = FStore.SavedSearch(id)) {
                Begin(*search);
                return;
            }
        }
        const TTime now = Now();
        std::optional<TSavedSearch> due;
        // Among due searches with an interval, the strictly earliest NextCheck wins; on ties the
        // first listed stays.
        for (const TSavedSearch& s : FStore.SavedSearches())
            if (s.IntervalSeconds > 0 && s.NextCheck <= now &&
                (!due || s.NextCheck < due->NextCheck))
                due = s;
        if (due)
            Begin(*due);
    } catch (const TStoreError& e) {
        qCWarning(lcDesk, "cannot read the saved searches: %s", e.what());
    }
}

void TChecker::Begin(const TSavedSearch& search) {
    const search::TSettings& settings = search::Settings();
    const search::TSearchState state = CheckState(search.Entry);
    // The query is built and signed with the time the check starts.
    const std::string query = search::BuildQuery(state, settings.AppKey, settings.AppSecret,
                                                 QDateTime::currentDateTime());
    const std::int64_t id = search.Id;
    qCDebug(lcDesk, "checking saved search %lld", static_cast<long long>(id));
    QPointer<TChecker> self(this);
    FRunning = new fetch::TSearch(
        settings.Router, query,
        [self, id](fetch::TFetchResult&& result) {
            if (!self)
                return;
            // FRunning is cleared before Finish so the Look it schedules can start the next check.
            self->FRunning = nullptr;
            self->Finish(id, result.Ok, result.Body, result.Ok ? std::string() : result.UserError);
        },
        fetch::OptionsFromSettings());
    emit CheckStarted(id);
}

void TChecker::Finish(std::int64_t id, bool ok, const std::string& body, const std::string& why) {
    const TTime now = Now();
    std::vector<TAlert> alerts;
    try {
        const auto search = FStore.SavedSearch(id);
        if (!search) // removed while it was checked
            return;
        TStore::TCheckOutcome outcome;
        outcome.SearchId = id;
        outcome.Time = now;
        std::string error = why;
        if (ok) {
            std::string platformError;
            outcome.Found = ParseItems(body, search::Settings().ItemSite, 200, &platformError);
            // A platform error in the answer's body turns a delivered answer into a failed check,
            // with its text cut to 100.
            if (!platformError.empty()) {
                ok = false;
                error = "平台返回错误：" + CutText(PlainText(platformError), 100);
            }
        }
        outcome.Ok = ok;
        if (ok) {
            const auto seenIds = FStore.SeenIds(id);
            const std::set<std::string> seen(seenIds.begin(), seenIds.end());
            const TFindings findings =
                Evaluate(*search, seen, outcome.Found, FStore.WatchedItems(), now);
            outcome.AlertMemory = findings.AlertMemory;
            // Baseline marks a first check with nothing yet seen for this search.
            outcome.Baseline = search->LastCheck == 0 && seen.empty();
            outcome.Failures = 0;
            // NextCheck stays 0 when the interval is off; such searches run only through CheckNow.
            outcome.NextCheck = search->IntervalSeconds > 0 ? now + search->IntervalSeconds : 0;
            alerts = findings.Alerts;
        } else {
            outcome.Error = error.empty() ? std::string("检查失败") : error;
            // Failures counts the run of failed checks. A success resets it to 0, and the backoff
            // grows with it: a second failure with base 60 waits 120.
            outcome.Failures = search->Failures + 1;
            outcome.NextCheck =
                now + BackoffSeconds(outcome.Failures, FBackoffBase, search->IntervalSeconds);
            qCWarning(lcDesk, "check of saved search %lld failed (%d in a row): %s",
                      static_cast<long long>(id), outcome.Failures, outcome.Error.c_str());
        }
        FStore.ApplyCheck(outcome);
    } catch (const TStoreError& e) {
        emit StoreFailed(e.UserMessage());
        ok = false;
    }
    emit Checked(id, ok);
    if (!alerts.empty())
        emit AlertsFound(alerts);
    // Looking again picks up a CheckNow request or a search that fell due meanwhile.
    QTimer::singleShot(0, this, &TChecker::Look);
}

} // namespace vendrix::desk
