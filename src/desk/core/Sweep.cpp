/*
 * Reads a search's result pages one at a time through the checker and records them through the
 * store writer. Start asks for page one, and each answer goes to TakeAnswer. TakeAnswer hands it
 * to a TSweepState on the writer's thread, which parses the page, drops items met on earlier pages
 * and records the rest. Took then adds the fresh items to FResult and either asks for the next
 * page or calls End. End has the state compute market figures and a snapshot on the writer's
 * thread and emits Finished, or emits Failed when no page was read. The state is shared through a
 * shared_ptr and used only inside writer tasks, which run in the order they were asked for.
 */
#include "desk/core/Sweep.h"

#include "desk/core/Checker.h"
#include "desk/core/Entry.h"
#include "desk/core/Logging.h"
#include "desk/core/Store.h"
#include "render/Answer.h"
#include "search/PlatformError.h"
#include "search/Query.h"
#include "search/Settings.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <unordered_set>

namespace vendrix::desk {

// Builds one TMarketItem per found item for the statistics. A post fee counts as known unless
// postFeeKnown says otherwise at that index; indexes past the end of a shorter vector count as
// known. An item is marked excluded when ExcludedBy finds a rule for it.
std::vector<TMarketItem> MarketItems(const std::vector<TFoundItem>& items,
                                     const std::vector<bool>& postFeeKnown,
                                     const std::vector<TRule>& rules,
                                     std::optional<std::int64_t> searchId) {
    std::vector<TMarketItem> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TFoundItem& f = items[i];
        const bool known = i >= postFeeKnown.size() || postFeeKnown[i];
        out.push_back({f.Iid, f.Nick, f.City, f.PriceCents,
                       known ? std::optional<std::int64_t>(f.PostFeeCents) : std::nullopt,
                       ExcludedBy(f, rules, searchId) != nullptr});
    }
    return out;
}

// One page as the sweep's thread read and recorded it.
struct TSweepPage {
    QString Problem; // the page brought nothing usable: why
    std::int64_t Total = 0;
    std::size_t Count = 0; // items in the answer, those met before included
    // Items not met on an earlier page of this sweep.
    std::vector<TFoundItem> Fresh;
    // Parallel to Fresh: whether each item's post fee text could be parsed.
    std::vector<bool> FreshFeeKnown;
};

// The sweep's work off the window's thread, on the store writer's: each page
// read and recorded, then the figures and the snapshot. It keeps every item
// read, so what it counts is what it recorded, a page taken while the sweep
// was cancelled included.
class TSweepState {
public:
    // Made once per sweep. searchId decides whether pages are recorded as a saved search's sweep
    // or as plain observations.
    TSweepState(std::optional<std::int64_t> searchId, TTime time)
        : FSearchId(searchId), FTime(time) {}

    // Runs on the writer's thread. A failed fetch, an unreadable answer or a platform error
    // returns only a Problem and leaves the counters as they were. Otherwise the page's new items
    // are recorded. Only after recording succeeds does the page count and do its items join
    // FItems.
    TSweepPage Page(TStore& store, bool ok, const std::string& body, const std::string& error,
                    const std::string& itemSite) {
        TSweepPage read;
        if (!ok) {
            read.Problem = QString::fromStdString(error.empty() ? std::string("读取失败") : error);
            return read;
        }
        const render::TAnswer answer = render::ReadAnswer(body, kSweepPageSize);
        if (answer.Kind != render::TAnswer::EKind::Items) {
            std::string why;
            if (answer.Kind == render::TAnswer::EKind::PlatformError)
                why = search::PlatformErrorSentence(answer.Error, search::SettingsFilePath(),
                                                    QDateTime::currentDateTime());
            read.Problem = QString::fromStdString(why.empty() ? "平台的答复无法读取" : why);
            return read;
        }
        // An item whose fee text ParseCents cannot read is marked below as having an unknown fee.
        std::unordered_set<std::string> unknownFee;
        for (const render::TAnswerItem& a : answer.Items)
            if (!ParseCents(a.PostFee))
                unknownFee.insert(a.Iid);
        for (TFoundItem& f : FoundItems(answer, itemSite, kSweepPageSize))
            if (FKnown.insert(f.Iid).second) {
                read.FreshFeeKnown.push_back(!unknownFee.count(f.Iid));
                read.Fresh.push_back(std::move(f));
            }
        read.Total = answer.Total;
        // The raw answer size, repeats included, so a full page of repeats still counts as full.
        read.Count = answer.Items.size();
        try {
            if (FSearchId)
                store.RecordSweep(*FSearchId, read.Fresh, FTime);
            else
                store.RecordObservations(read.Fresh, FTime);
        } catch (const TStoreError& e) {
            qCWarning(lcDesk, "sweep page not recorded: %s", e.what());
            read.Problem = e.UserMessage();
            return read;
        }
        ++FPages;
        FItems.insert(FItems.end(), read.Fresh.begin(), read.Fresh.end());
        FFeeKnown.insert(FFeeKnown.end(), read.FreshFeeKnown.begin(), read.FreshFeeKnown.end());
        return read;
    }

    // The figures over everything recorded, kept as a snapshot; `result`
    // takes the items, rules, figures and snapshot (and a store's failure
    // as its problem when it has none).
    void Finish(TStore& store, TSweepResult& result) {
        result.PagesRead = FPages;
        result.Items = FItems;
        result.PostFeeKnown = FFeeKnown;
        try {
            // On failure the rules stay as `result` held them, and the figures are still computed.
            result.Rules = FSearchId ? store.Rules(*FSearchId) : store.Rules();
        } catch (const TStoreError& e) {
            qCWarning(lcDesk, "rules not read for a sweep: %s", e.what());
        }
        result.Stats =
            ComputeMarketStats(MarketItems(FItems, FFeeKnown, result.Rules, result.SearchId));
        TMarketSnapshot& s = result.Snapshot;
        s = SnapshotOf(result.Stats);
        s.Time = result.Time;
        s.PagesRead = result.PagesRead;
        s.Complete = result.Complete;
        // The snapshot is tied to the saved search when there is one, otherwise to the entry
        // searched.
        if (result.SearchId)
            s.SearchId = result.SearchId;
        else
            s.Entry = result.Entry;
        try {
            // A failed save leaves s.Id as it was; the snapshot stays in the result all the same.
            s.Id = store.AddSnapshot(s);
        } catch (const TStoreError& e) {
            qCWarning(lcDesk, "sweep's snapshot not kept: %s", e.what());
            if (result.Problem.isEmpty())
                result.Problem = e.UserMessage();
        }
    }

private:
    std::optional<std::int64_t> FSearchId;
    TTime FTime = 0;
    // Iids met so far in this sweep; FItems and FFeeKnown grow in step, one entry per recorded
    // item.
    std::unordered_set<std::string> FKnown;
    std::vector<TFoundItem> FItems;
    std::vector<bool> FFeeKnown;
    int FPages = 0;
};

// The sweep always starts from page one, whatever page the entry was on.
TSweep::TSweep(TStore& store, TChecker& checker, const search::TSearchEntry& entry,
               std::optional<std::int64_t> searchId, QObject* parent)
    : QObject(parent), FStore(store), FChecker(checker) {
    FResult.Entry = entry;
    FResult.Entry.PageNo = 1;
    FResult.SearchId = searchId;
}

TSweep::~TSweep() {
    // A request still queued or in flight is withdrawn when the sweep goes away.
    if (FRunning)
        FChecker.CancelRequest(FTicket);
}

void TSweep::Start() {
    // A nonzero Time marks a sweep already started, so each TSweep runs at most once, even after
    // it has ended.
    if (FRunning || FResult.Time != 0)
        return;
    FRunning = true;
    FResult.Time = QDateTime::currentSecsSinceEpoch();
    // Only a first guess; Took narrows it after each page from the total the platform reports.
    FResult.PagesWanted = search::Settings().MarketPages;
    FState = std::make_shared<TSweepState>(FResult.SearchId, FResult.Time);
    emit Progress(0, FResult.PagesWanted);
    Ask();
}

void TSweep::Cancel() {
    if (!FRunning)
        return;
    FChecker.CancelRequest(FTicket);
    End(QStringLiteral("已取消"));
}

void TSweep::Ask() {
    search::TSearchState state = CheckState(FResult.Entry);
    state.PageSize = kSweepPageSize;
    // The next page asked is always the one after those already read.
    state.PageNo = FResult.PagesRead + 1;
    const search::TSettings& settings = search::Settings();
    std::string query = search::BuildQuery(state, settings.AppKey, settings.AppSecret,
                                           QDateTime::currentDateTime());
    // The callback may outlive the sweep; the QPointer turns null once the sweep is destroyed.
    QPointer<TSweep> self(this);
    FTicket = FChecker.QueueRequest(
        std::move(query), [self, page = state.PageNo](fetch::TFetchResult&& result) {
            // A cancelled sweep's page still in flight ends here unheard.
            if (!self || !self->FRunning || self->FResult.PagesRead + 1 != page)
                return;
            self->TakeAnswer(result.Ok, std::move(result.Body),
                             result.Ok ? std::string() : result.UserError);
        });
}

void TSweep::TakeAnswer(bool ok, std::string body, const std::string& error) {
    // FState exists only after Start.
    if (!FRunning || !FState)
        return;
    // Read where the settings are: the item site goes along.
    FChecker.Writer().Ask<TSweepPage>(
        [state = FState, ok, body = std::move(body), error, site = search::Settings().ItemSite](
            TStore& store) { return state->Page(store, ok, body, error, site); },
        [this](TSweepPage read, const std::optional<TStoreError>& failed) {
            if (failed) // the store could not be opened
                read.Problem = failed->UserMessage();
            Took(std::move(read));
        },
        this);
}

void TSweep::Took(TSweepPage&& read) {
    if (!FRunning)
        return; // cancelled meanwhile: the writer counts it
    if (!read.Problem.isEmpty()) {
        End(read.Problem);
        return;
    }
    // FreshFeeKnown has one entry per Fresh item, since Page builds them in pairs.
    for (std::size_t i = 0; i < read.Fresh.size(); ++i) {
        FResult.Items.push_back(std::move(read.Fresh[i]));
        FResult.PostFeeKnown.push_back(read.FreshFeeKnown[i]);
    }
    ++FResult.PagesRead;
    FResult.Total = read.Total;
    // Rounded up. With pages of 20 and a total of 95, pages is 5; a MarketPages of 3 makes
    // PagesWanted 3, and the sweep ends after the third full page with Complete false. A total of
    // 0 gives pages 0, PagesWanted 1 and Complete true.
    const std::int64_t pages = (read.Total + kSweepPageSize - 1) / kSweepPageSize;
    FResult.PagesWanted = static_cast<int>(
        std::max<std::int64_t>(1, std::min<std::int64_t>(search::Settings().MarketPages, pages)));
    // A short page is the last, whatever the total said.
    FResult.Complete = FResult.PagesRead >= pages || read.Count < kSweepPageSize;
    emit Progress(FResult.PagesRead, FResult.PagesWanted);
    if (FResult.PagesRead >= FResult.PagesWanted || read.Count < kSweepPageSize)
        End({});
    else
        Ask();
}

// Reached from Took, from Cancel and on a page's problem; any problem marks the result incomplete.
void TSweep::End(const QString& problem) {
    FRunning = false;
    FResult.Problem = problem;
    if (!problem.isEmpty())
        FResult.Complete = false;
    // Nothing read, or never started: no figures or snapshot are made.
    if (FResult.PagesRead == 0 || !FState) {
        emit Failed(problem.isEmpty() ? QStringLiteral("没有读到任何一页") : problem);
        return;
    }
    // After every page handed over: the writer's queue keeps the order.
    FChecker.Writer().Ask<TSweepResult>(
        [state = FState, result = FResult](TStore& store) {
            // A copy of FResult as it stood at End. Finish replaces its items with every item the
            // state recorded, including pages recorded after a cancel.
            TSweepResult finished = result;
            state->Finish(store, finished);
            return finished;
        },
        [this](TSweepResult finished, const std::optional<TStoreError>& failed) {
            // A store that could not be opened finished nothing: what was read stays.
            if (!failed)
                FResult = std::move(finished);
            else if (FResult.Problem.isEmpty())
                FResult.Problem = failed->UserMessage();
            // Emitted whether or not the snapshot was kept; Problem then carries the reason.
            emit Finished();
        },
        this);
}

} // namespace vendrix::desk
