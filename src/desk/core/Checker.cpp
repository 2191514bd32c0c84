#include "desk/core/Checker.h"

#include "desk/core/Entry.h"
#include "desk/core/Item.h"
#include "desk/core/Logging.h"
#include "desk/core/MarketStats.h"
#include "desk/core/Rules.h"
#include "desk/core/Snapshot.h"
#include "desk/core/Verdict.h"
#include "fetch/Search.h"
#include "fetch/SearchDispatcher.h"
#include "search/Query.h"
#include "search/Settings.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <set>

namespace vendrix::desk {

TTime TChecker::Now() {
    return QDateTime::currentSecsSinceEpoch();
}

// What the end of a check needs once its outcome is written.
struct TChecker::TEnd {
    std::int64_t Id = 0;
    bool Ok = false;
    bool Banned = false; // the budget holds everything until the ban ends
    std::int32_t Failures = 0;
    std::int32_t Interval = 0;
    TTime Now = 0;
    std::vector<TAlert> Alerts;
};

std::int64_t BackoffSeconds(int failures, std::int64_t base, std::int64_t interval) {
    std::int64_t wait = base;
    for (int i = 1; i < failures && wait < interval; ++i)
        wait *= 2;
    if (interval > 0)
        wait = std::min(wait, interval);
    return std::max(wait, base);
}

TChecker::TChecker(TStore& store, TStoreWriter* writer, QObject* parent)
    : QObject(parent), FStore(store), FLease(store.Path() + QStringLiteral(".checker-lock")),
      FOwnWriter(writer ? nullptr : std::make_unique<TStoreWriter>(store.Path())),
      FWriter(writer ? writer : FOwnWriter.get()) {
    // Only a lock whose process is gone is stale: a slow check keeps it.
    FLease.setStaleLockTime(0);
    FClock.start();
    FBudget = TCallBudget(search::Settings().CallsPerMinute, search::Settings().CallsPerDay);
    try {
        const std::string day = FStore.Preference("budget.day");
        const std::string calls = FStore.Preference("budget.calls");
        if (!day.empty() && !calls.empty())
            FBudget.Restore(std::stoll(day), std::stoi(calls));
    } catch (const std::exception& e) { // a store that cannot be read, a spoilt number
        qCWarning(lcDesk, "today's calls not read back: %s", e.what());
    }
    SyncBan();
    connect(&FTimer, &QTimer::timeout, this, &TChecker::Look);
    FWake.setSingleShot(true);
    connect(&FWake, &QTimer::timeout, this, &TChecker::Look);
    FDeadlineTimer.setSingleShot(true);
    connect(&FDeadlineTimer, &QTimer::timeout, this, [this] {
        if (!FRunning)
            return;
        FTimedOut = true;
        FRunning->Abort(); // it ends as a failure, in Finish
    });
}

TChecker::~TChecker() {
    // Its completion goes nowhere once we are gone (QPointer), but the
    // connection is closed now rather than at the answer.
    if (FRunning)
        FRunning->Abort();
}

void TChecker::Start(std::chrono::milliseconds tick) {
    FTimer.start(tick);
    QTimer::singleShot(0, this, &TChecker::Look);
}

void TChecker::Stop() {
    FTimer.stop();
    FWake.stop();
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

void TChecker::WakeIn(std::chrono::milliseconds after) {
    if (FWake.isActive() && FWake.remainingTimeAsDuration() <= after)
        return;
    FWake.start(after);
}

void TChecker::Look() {
    if (FRunning || FUserSearch || FWriting)
        return;
    // Nothing goes beyond the platform's limits: a ban, the day's calls, the
    // minute's spread.
    SyncBan();
    const TCallBudget::EWait reason = FBudget.WaitReason(Now(), Mono());
    if (reason != FToldWait) {
        FToldWait = reason;
        emit LimitsChanged();
    }
    if (const std::int64_t gate = FBudget.BackgroundWait(Now(), Mono()); gate > 0) {
        // Woken again at the end; a long wait is looked at again meanwhile
        // by the tick, so a clock that jumps does not hold it.
        WakeIn(std::chrono::milliseconds(std::min<std::int64_t>(gate, 60'000)));
        return;
    }
    // What the user asked for (a check now, a sweep's pages) goes at once;
    // background checks keep their spacing and pauses.
    const std::int64_t wait = FNextStartMs - FClock.elapsed();
    if (FAsked.empty() && FRequests.empty() && wait > 0) {
        WakeIn(std::chrono::milliseconds(wait));
        return;
    }
    if (!FLease.tryLock(0)) {
        if (FLease.error() == QLockFile::LockFailedError) {
            // Another Vendrix is checking: look again once it may be done.
            WakeIn(std::max(FSpacing, std::chrono::milliseconds(2000)));
            return;
        }
        // No lock file can be made where the store is: go on alone.
        qCDebug(lcDesk, "no checker lock file (error %d)", int(FLease.error()));
    }
    try {
        while (!FAsked.empty()) {
            const std::int64_t id = FAsked.front();
            FAsked.pop_front();
            if (const auto search = FStore.SavedSearch(id)) {
                Begin(*search);
                return;
            }
        }
        if (FContinue) {
            const auto [id, page] = *FContinue;
            FContinue.reset();
            if (const auto search = FStore.SavedSearch(id)) {
                Begin(*search, page);
                return;
            }
        }
        if (!FRequests.empty()) {
            SendRequest();
            return;
        }
        const TTime now = Now();
        std::optional<TSavedSearch> due;
        for (TSavedSearch& s : FStore.SavedSearches()) {
            if (const auto kept = FMemory.find(s.Id); kept != FMemory.end())
                s.NextCheck = std::max(s.NextCheck, kept->second.NextCheck);
            if (s.IntervalSeconds > 0 && s.NextCheck <= now &&
                (!due || s.NextCheck < due->NextCheck))
                due = s;
        }
        if (due) {
            Begin(*due);
            return;
        }
        // Then the watched items, each by its own id on its own time.
        std::optional<TWatchedItem> read;
        for (const TWatchedItem& w : FStore.WatchedItems())
            if (w.NextRead <= now && (!read || w.NextRead < read->NextRead))
                read = w;
        if (read) {
            BeginRead(*read);
            return;
        }
    } catch (const TStoreError& e) {
        qCWarning(lcDesk, "cannot read the saved searches: %s", e.what());
    }
    FLease.unlock();
}

void TChecker::Begin(const TSavedSearch& search, std::int32_t page) {
    const search::TSettings& settings = search::Settings();
    const search::TSearchState state = CheckState(search.Entry);
    // Newest listed first, whatever the search's own order: new listings are
    // at the top, and reading stops where the items seen before begin.
    const std::string query = search::BuildNewestFirstQuery(
        state, page, settings.AppKey, settings.AppSecret, QDateTime::currentDateTime());
    const std::int64_t id = search.Id;
    if (page == 1)
        FPageItems.clear();
    FPage = page;
    qCDebug(lcDesk, "checking saved search %lld, page %d", static_cast<long long>(id), page);
    QPointer<TChecker> self(this);
    FRunningId = id;
    FRunningSince = Now();
    FTimedOut = false;
    FRunning = new fetch::TSearch(
        settings.Router, query,
        [self, id](fetch::TFetchResult&& result) {
            if (!self)
                return;
            self->FRunning = nullptr;
            self->Finish(id, result.Ok, result.Body, result.Ok ? std::string() : result.UserError);
        },
        fetch::OptionsFromSettings());
    FDeadlineTimer.start(FDeadline);
    CountCall(true);
    emit CheckStarted(id);
}

void TChecker::SendRequest() {
    TRequest request = std::move(FRequests.front());
    FRequests.pop_front();
    const search::TSettings& settings = search::Settings();
    QPointer<TChecker> self(this);
    FRequestRunning = true;
    FRunningId = 0;
    FRunningSince = Now();
    FTimedOut = false;
    FRunning = new fetch::TSearch(
        settings.Router, request.Query,
        [self, done = std::move(request.Done)](fetch::TFetchResult&& result) {
            if (!self)
                return;
            self->FRunning = nullptr;
            self->FRequestRunning = false;
            self->FDeadlineTimer.stop();
            self->FLease.unlock();
            if (self->FTimedOut) {
                result.Ok = false;
                result.UserError = "平台没有按时答完";
                self->FTimedOut = false;
            }
            if (result.Ok)
                self->NoteAnswer(
                    ReadFoundPage(result.Body, search::Settings().ItemSite, 0).PlatformError);
            self->FNextStartMs = self->FClock.elapsed() + self->FSpacing.count();
            if (done)
                done(std::move(result));
            if (self)
                self->WakeIn(std::chrono::milliseconds(0));
        },
        fetch::OptionsFromSettings());
    FDeadlineTimer.start(FDeadline);
    CountCall(true);
}

std::uint64_t TChecker::QueueRequest(std::string query, TRequestDone done) {
    const std::uint64_t ticket = FNextTicket++;
    FRequests.push_back({ticket, std::move(query), std::move(done)});
    QTimer::singleShot(0, this, &TChecker::Look);
    return ticket;
}

void TChecker::CancelRequest(std::uint64_t ticket) {
    std::erase_if(FRequests, [ticket](const TRequest& r) { return r.Ticket == ticket; });
}

void TChecker::Finish(std::int64_t id, bool ok, const std::string& body, const std::string& why) {
    FDeadlineTimer.stop();
    const TTime now = Now();
    std::string error = why;
    if (FTimedOut) {
        ok = false;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(FDeadline).count();
        error = "平台在 " + std::to_string(seconds) + " 秒内没有答完，已放弃这次检查";
        FTimedOut = false;
    }
    std::vector<TAlert> alerts;
    bool banned = false; // the budget holds everything until the ban ends
    std::int32_t failures = 0;
    std::int32_t interval = 0;
    if (const auto kept = FMemory.find(id); kept != FMemory.end())
        failures = kept->second.Failures;
    try {
        const auto search = FStore.SavedSearch(id);
        if (!search) { // removed while it was checked
            FLease.unlock();
            FMemory.erase(id);
            WakeIn(FSpacing);
            return;
        }
        failures = std::max(failures, search->Failures);
        interval = search->IntervalSeconds;
        TStore::TCheckOutcome outcome;
        outcome.SearchId = id;
        outcome.Time = now;
        std::optional<search::TPlatformError> refusal;
        std::optional<TMarketSnapshot> snapshot;
        std::optional<TAlert> newLow;
        if (ok) {
            TFoundPage page = ReadFoundPage(body, search::Settings().ItemSite, kCheckItems);
            if (page.Ok && !page.PlatformError) {
                // Read on while every item of a full page is unseen, up to the
                // depth the settings give; a search's first look reads one page.
                const auto seenIds = FStore.SeenIds(id);
                const std::set<std::string> seen(seenIds.begin(), seenIds.end());
                const bool metSeen =
                    std::any_of(page.Items.begin(), page.Items.end(),
                                [&](const TFoundItem& f) { return seen.count(f.Iid); });
                const bool first = search->LastCheck == 0 && seen.empty();
                FPageItems.insert(FPageItems.end(), page.Items.begin(), page.Items.end());
                if (!first && !metSeen && page.Items.size() >= kCheckItems &&
                    FPage < search::Settings().CheckPages) {
                    FContinue = std::pair{id, FPage + 1};
                    FNextStartMs = FClock.elapsed();
                    WakeIn(std::chrono::milliseconds(0));
                    return;
                }
                page.Items = std::move(FPageItems);
                FPageItems.clear();
            }
            refusal = page.PlatformError;
            NoteAnswer(refusal);
            if (refusal) {
                ok = false;
                error = search::PlatformErrorSentence(*refusal, search::SettingsFilePath(),
                                                      QDateTime::currentDateTime());
                if (error.empty())
                    error = "平台拒绝了这次检查";
            } else if (!page.Ok) {
                ok = false;
                error = "平台的答复无法读取：" + CutText(PlainText(page.Problem), 100);
            }
            outcome.Found = std::move(page.Items);
        }
        outcome.Ok = ok;
        if (ok) {
            const auto seenIds = FStore.SeenIds(id);
            const std::set<std::string> seen(seenIds.begin(), seenIds.end());
            // Items a rule leaves out stay in the store, but are no news and
            // no part of the market's figures.
            const std::vector<TRule> rules = FStore.Rules(id);
            std::vector<TFoundItem> included;
            std::vector<TMarketItem> market;
            for (const TFoundItem& f : outcome.Found) {
                const bool excluded = ExcludedBy(f, rules, id) != nullptr;
                if (!excluded)
                    included.push_back(f);
                market.push_back({f.Iid, f.Nick, f.City, f.PriceCents,
                                  f.PostFeeKnown ? std::optional(f.PostFeeCents) : std::nullopt,
                                  excluded});
            }
            const TMarketStats stats = ComputeMarketStats(market);
            snapshot = SnapshotOf(stats);
            // A new low: an included item cheaper than anything the search
            // found in the last 30 days; told once, again only for a lower one.
            std::optional<std::int64_t> lowest;
            for (const TMarketItem& m : market)
                if (!m.Excluded && m.PostFeeCents)
                    lowest = std::min(lowest.value_or(m.PriceCents + *m.PostFeeCents),
                                      m.PriceCents + *m.PostFeeCents);
            if (lowest) {
                std::vector<TLowMark> past;
                for (const TMarketSnapshot& p : FStore.Snapshots(id))
                    if (p.LowestCents)
                        past.push_back({p.Time, *p.LowestCents});
                TToldLow told;
                const std::string kept = FStore.Preference("newlow." + std::to_string(id));
                if (const auto colon = kept.find(':'); colon != std::string::npos) {
                    told.Cents = std::stoll(kept.substr(0, colon));
                    told.Time = std::stoll(kept.substr(colon + 1));
                }
                if (IsNewLow(*lowest, now, past, told)) {
                    TAlert a;
                    a.Kind = EAlert::NewLow;
                    a.SearchId = id;
                    a.SearchName = search->Name;
                    a.ToCents = *lowest;
                    if (!stats.TooFew)
                        a.MedianCents = stats.MedianCents;
                    newLow = a;
                }
            }
            snapshot->Time = now;
            snapshot->SearchId = id;
            snapshot->PagesRead = FPage;
            snapshot->Complete =
                outcome.Found.size() < kCheckItems * static_cast<std::size_t>(FPage);
            const TFindings findings =
                Evaluate(*search, seen, included, FStore.WatchedItems(), now, FStore.DropRule());
            outcome.AlertMemory = findings.AlertMemory;
            outcome.Baseline = search->LastCheck == 0 && seen.empty();
            outcome.Failures = 0;
            outcome.NextCheck = search->IntervalSeconds > 0 ? now + search->IntervalSeconds : 0;
            alerts = findings.Alerts;
            if (newLow)
                alerts.push_back(*newLow);
        } else {
            outcome.Error = error.empty() ? std::string("检查失败") : error;
            outcome.Failures = failures + 1;
            outcome.NextCheck =
                now + BackoffSeconds(outcome.Failures, FBackoffBase, search->IntervalSeconds);
            using search::EPlatformErrorClass;
            const auto regular = search->IntervalSeconds > 0 ? now + search->IntervalSeconds : 0;
            if (refusal && refusal->Class == EPlatformErrorClass::Ban) {
                // Not the search's fault: it goes again once the ban is over.
                banned = true;
                outcome.Failures = failures;
                outcome.NextCheck = std::max<TTime>(
                    now, FBudget.Ban(now, Mono()) ? FBudget.Ban(now, Mono())->Until : now);
            } else if (refusal && (refusal->Class == EPlatformErrorClass::Parameter ||
                                   refusal->Class == EPlatformErrorClass::Settings ||
                                   refusal->Class == EPlatformErrorClass::Permission)) {
                // Asking again soon would get the same answer.
                outcome.NextCheck = regular;
            } else if (refusal && refusal->Class == EPlatformErrorClass::PlatformFault &&
                       outcome.Failures > kFaultRetries) {
                outcome.NextCheck = regular;
            }
            qCWarning(lcDesk, "check of saved search %lld failed (%d in a row): %s",
                      static_cast<long long>(id), outcome.Failures, outcome.Error.c_str());
        }
        // Nothing else starts until the outcome is written.
        FWriting = true;
        // A new low told is kept with the outcome: the next one must be lower.
        std::optional<std::string> toldLow;
        if (newLow)
            toldLow = std::to_string(newLow->ToCents) + ":" + std::to_string(now);
        FWriter->Run(
            [outcome = std::move(outcome), snapshot = std::move(snapshot),
             toldLow = std::move(toldLow)](TStore& store) {
                store.ApplyCheck(outcome);
                try { // the check itself is kept either way
                    if (snapshot)
                        store.AddSnapshot(*snapshot);
                    if (toldLow)
                        store.SetPreference("newlow." + std::to_string(outcome.SearchId), *toldLow);
                } catch (const TStoreError& e) {
                    qCWarning(lcDesk, "market snapshot or new low not kept: %s", e.what());
                }
            },
            [this, end = TEnd{id, ok, banned, failures, interval, now, std::move(alerts)}](
                const std::optional<TStoreError>& failed) mutable {
                FWriting = false;
                Stored(std::move(end), failed);
            },
            this);
    } catch (const TStoreError& e) {
        Stored({id, false, banned, failures, interval, now, {}}, e);
    }
}

void TChecker::Stored(TEnd end, const std::optional<TStoreError>& error) {
    // Held until the outcome is in: another process's checker would find
    // the search still due.
    FLease.unlock();
    const bool stored = !error;
    bool ok = end.Ok;
    if (stored) {
        FMemory.erase(end.Id);
        if (FStoreFailing) {
            FStoreFailing = false;
            emit StoreRecovered();
        }
    } else {
        // Nothing of the check was kept: it failed, and it is not asked again
        // before its back-off, which only memory can hold now.
        ok = false;
        FMemory[end.Id] = {end.Failures + 1,
                           end.Now + BackoffSeconds(end.Failures + 1, FBackoffBase, end.Interval)};
        StoreTrouble(*error);
    }
    using std::chrono::milliseconds;
    milliseconds pause = FSpacing;
    if (!stored)
        pause = std::max(pause, FStorePause);
    else if (!ok && !end.Banned) // the platform or the way to it fails: hold the others back too
        pause = std::max<milliseconds>(pause, std::chrono::seconds(FBackoffBase));
    FNextStartMs = FClock.elapsed() + pause.count();
    emit Checked(end.Id, ok);
    // Told only once the store holds what was found: an outcome that could
    // not be kept is found, and told, again by a later check.
    if (stored && !end.Alerts.empty())
        emit AlertsFound(end.Alerts);
    WakeIn(FAsked.empty() ? pause : milliseconds(0));
}

void TChecker::StoreTrouble(const TStoreError& e) {
    qCWarning(lcDesk, "check not stored, checks pause: %s", e.what());
    if (FStoreFailing)
        return;
    FStoreFailing = true;
    const auto minutes = std::max<std::int64_t>(
        1, std::chrono::duration_cast<std::chrono::minutes>(FStorePause).count());
    emit StoreFailed(e.UserMessage() +
                     QStringLiteral("后台检查暂停，%1 分钟后再试。").arg(minutes));
}

} // namespace vendrix::desk
