// Watched items read by their own id, one at a time in the checker's line.
#include "desk/core/Checker.h"

#include "desk/core/Item.h"
#include "desk/core/Logging.h"
#include "fetch/Search.h"
#include "fetch/SearchDispatcher.h"
#include "search/Query.h"
#include "search/Settings.h"

#include <QDateTime>
#include <QPointer>

namespace vendrix::desk {

void TChecker::BeginRead(const TWatchedItem& watched) {
    // The item is read through a signed item-get query built from the app's settings. The lease is
    // released later, in FinishRead or ReadStored.
    const search::TSettings& settings = search::Settings();
    const std::string query = search::BuildItemGetQuery(
        watched.Item.Iid, settings.AppKey, settings.AppSecret, QDateTime::currentDateTime());
    const std::string iid = watched.Item.Iid;
    qCDebug(lcDesk, "reading watched item %s", iid.c_str());
    // The guard makes a fetch that ends after the checker is gone do nothing.
    QPointer<TChecker> self(this);
    // With FRunningId at 0, Checking() reports no saved search during a read, while Busy() stays
    // true through FRunning.
    FRunningId = 0;
    FRunningSince = Now();
    FTimedOut = false;
    FRunning = new fetch::TSearch(
        settings.Router, query,
        [self, iid](fetch::TFetchResult&& result) {
            if (!self)
                return;
            // FRunning is cleared before FinishRead, so Busy then depends only on FWriting.
            self->FRunning = nullptr;
            self->FinishRead(iid, result.Ok, result.Body);
        },
        fetch::OptionsFromSettings());
    // FinishRead stops this timer. A read that ends after FTimedOut was set is treated as failed.
    FDeadlineTimer.start(FDeadline);
    // The read counts as a background call as soon as it is sent, whatever its outcome.
    CountCall(true);
}

void TChecker::FinishRead(const std::string& iid, bool ok, const std::string& body) {
    FDeadlineTimer.stop();
    const TTime now = Now();
    // A read past its deadline fails whatever the fetch reported. The flag is reset for the next
    // request.
    if (FTimedOut) {
        ok = false;
        FTimedOut = false;
    }
    std::vector<TAlert> alerts;
    bool failed = !ok;
    TStore::TReadOutcome outcome;
    try {
        const auto watched = FStore.WatchedItem(iid);
        // An item that is no longer watched frees the lease and looks again after the spacing.
        // Nothing is written and ItemRead is not emitted.
        if (!watched) { // no longer watched
            FLease.unlock();
            WakeIn(FSpacing);
            return;
        }
        outcome.Iid = iid;
        outcome.Time = now;
        // A read that did not get the platform's word is tried again later.
        outcome.NextRead = now + std::max<std::int64_t>(FBackoffBase, 600);
        if (ok) {
            const TFoundById read = ReadFoundItem(body, search::Settings().ItemSite);
            // A ban in the answer is noted first, so the failure case below can find it through
            // FBudget.Ban.
            NoteAnswer(read.PlatformError);
            TWatchedItem memory;
            std::optional<EReadResult> result;
            switch (read.Kind) {
            case TFoundById::EKind::Found:
                result = EReadResult::Found;
                outcome.Found = read.Item;
                break;
            case TFoundById::EKind::Delisted:
                result = EReadResult::Delisted;
                break;
            case TFoundById::EKind::NotExist:
                result = EReadResult::Gone;
                break;
            case TFoundById::EKind::PlatformError:
            case TFoundById::EKind::Failed:
                failed = true;
                // Under a ban, the next read waits until the ban ends instead of the back-off.
                if (const auto ban = FBudget.Ban(now, Mono()))
                    outcome.NextRead = ban->Until;
                break;
            }
            // Alerts are evaluated only for a definite answer. EvaluateRead fills the memory that
            // is stored, and the next read comes kWatchedReadInterval later.
            if (result) {
                alerts = EvaluateRead(*watched, *result, outcome.Found ? &*outcome.Found : nullptr,
                                      now, memory, FStore.DropRule());
                outcome.Memory = memory;
                outcome.NextRead = now + kWatchedReadInterval;
            }
        }
    } catch (const TStoreError& e) {
        // A store that cannot be read is handled like a failed write. ReadStored releases the
        // lease and pauses checks.
        ReadStored(iid, true, {}, e);
        return;
    }
    // Written on the writer's thread, as a check's outcome is.
    FWriting = true;
    FWriter->Run([outcome = std::move(outcome)](TStore& store) { store.ApplyRead(outcome); },
                 [this, iid, failed,
                  alerts = std::move(alerts)](const std::optional<TStoreError>& error) mutable {
                     FWriting = false;
                     ReadStored(iid, failed, std::move(alerts), error);
                 },
                 this);
}

void TChecker::ReadStored(const std::string& iid, bool failed, std::vector<TAlert> alerts,
                          const std::optional<TStoreError>& error) {
    FLease.unlock();
    const bool stored = !error;
    // Recovery is told once, on the first outcome stored after a failure.
    if (stored && FStoreFailing) {
        FStoreFailing = false;
        emit StoreRecovered();
    }
    if (error)
        StoreTrouble(*error);
    using std::chrono::milliseconds;
    // The pause is the spacing, or the store pause when nothing was stored, or the back-off base
    // when the read failed without a ban, since a ban has its own wake. For example, a 3 s spacing
    // with a 60 s base after a failure gives 60 s.
    milliseconds pause = FSpacing;
    if (!stored)
        pause = std::max(pause, FStorePause);
    else if (failed && !FBudget.Ban(Now(), Mono()))
        pause = std::max<milliseconds>(pause, std::chrono::seconds(FBackoffBase));
    // The pause becomes the earliest start of the next background work, measured on the monotonic
    // clock.
    FNextStartMs = FClock.elapsed() + pause.count();
    emit ItemRead(QString::fromStdString(iid), !failed);
    // Told only once the store holds what the read found.
    if (stored && !alerts.empty())
        emit AlertsFound(alerts);
    // When CheckNow asks are waiting, the next look comes at once; otherwise it comes after the
    // pause.
    WakeIn(FAsked.empty() ? pause : milliseconds(0));
}

} // namespace vendrix::desk
