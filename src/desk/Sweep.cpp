/*
 * Reads a search's results page by page through the checker's request queue, stores each page's
 * new items, and ends with market statistics and a saved snapshot. Start asks for page 1. Each
 * answer goes to TakeAnswer, which either asks for the next page or calls End. End emits Failed
 * when no page was read and Finished otherwise.
 */
#include "desk/Sweep.h"

#include "desk/Checker.h"
#include "desk/Entry.h"
#include "desk/Logging.h"
#include "desk/Store.h"
#include "render/Answer.h"
#include "search/PlatformError.h"
#include "search/Query.h"
#include "search/Settings.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <unordered_set>

namespace vendrix::desk {

// Items past the end of postFeeKnown count as having a known fee. An item is marked excluded when
// ExcludedBy finds a rule for it.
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

TSweep::TSweep(TStore& store, TChecker& checker, const search::TSearchEntry& entry,
               std::optional<std::int64_t> searchId, QObject* parent)
    : QObject(parent), FStore(store), FChecker(checker) {
    FResult.Entry = entry;
    // The kept entry names page 1; the page actually asked for is set in Ask from PagesRead.
    FResult.Entry.PageNo = 1;
    FResult.SearchId = searchId;
}

TSweep::~TSweep() {
    // A page still queued or in flight is withdrawn from the checker.
    if (FRunning)
        FChecker.CancelRequest(FTicket);
}

void TSweep::Start() {
    // A sweep runs once: a nonzero Time means Start already ran.
    if (FRunning || FResult.Time != 0)
        return;
    FRunning = true;
    FResult.Time = QDateTime::currentSecsSinceEpoch();
    // PagesWanted starts at the setting and is narrowed once the first answer gives a total.
    FResult.PagesWanted = search::Settings().MarketPages;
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
    state.PageNo = FResult.PagesRead + 1;
    const search::TSettings& settings = search::Settings();
    // Signed when sent, not when queued: the platform takes a timestamp
    // within minutes, and a budget's wait could outlast that.
    std::string query = search::BuildQuery(state, settings.AppKey, settings.AppSecret,
                                           QDateTime::currentDateTime());
    QPointer<TSweep> self(this);
    // The callback drops an answer when the sweep is gone, has ended, or has moved past that page.
    const std::uint64_t ticket = FChecker.QueueRequest(
        std::move(query), [self, page = state.PageNo](fetch::TFetchResult&& result) {
            // A cancelled sweep's page still in flight ends here unheard.
            if (!self || !self->FRunning || self->FResult.PagesRead + 1 != page)
                return;
            self->TakeAnswer(result.Ok, result.Body, result.Ok ? std::string() : result.UserError);
        });
    FTicket = ticket;
}

void TSweep::TakeAnswer(bool ok, const std::string& body, const std::string& error) {
    if (!ok) {
        End(QString::fromStdString(error.empty() ? std::string("读取失败") : error));
        return;
    }
    const render::TAnswer answer = render::ReadAnswer(body, kSweepPageSize);
    if (answer.Kind != render::TAnswer::EKind::Items) {
        std::string why;
        if (answer.Kind == render::TAnswer::EKind::PlatformError)
            why = search::PlatformErrorSentence(answer.Error, search::SettingsFilePath(),
                                                QDateTime::currentDateTime());
        if (why.empty())
            why = "平台的答复无法读取";
        End(QString::fromStdString(why));
        return;
    }
    std::vector<TFoundItem> items = FoundItems(answer, search::Settings().ItemSite, kSweepPageSize);
    // Items whose post fee text does not parse are remembered, so their fee counts as unknown in
    // the statistics.
    std::unordered_set<std::string> unknownFee;
    for (const render::TAnswerItem& a : answer.Items)
        if (!ParseCents(a.PostFee))
            unknownFee.insert(a.Iid);
    std::unordered_set<std::string> known;
    known.reserve(FResult.Items.size() + items.size());
    for (const TFoundItem& f : FResult.Items)
        known.insert(f.Iid);
    std::vector<TFoundItem> fresh;
    // The insert fails for an iid seen on an earlier page or earlier on this page, so each item is
    // kept once.
    for (TFoundItem& f : items)
        if (known.insert(f.Iid).second)
            fresh.push_back(std::move(f));
    try {
        // Only the page's new items are stored, and before they join the result, so a page that
        // fails to store is not counted.
        if (FResult.SearchId)
            FStore.RecordSweep(*FResult.SearchId, fresh, FResult.Time);
        else
            FStore.RecordObservations(fresh, FResult.Time);
    } catch (const TStoreError& e) {
        qCWarning(lcDesk, "sweep page not recorded: %s", e.what());
        End(e.UserMessage());
        return;
    }
    for (TFoundItem& f : fresh) {
        FResult.PostFeeKnown.push_back(!unknownFee.count(f.Iid));
        FResult.Items.push_back(std::move(f));
    }
    ++FResult.PagesRead;
    FResult.Total = answer.Total;
    // Rounds the total up to pages. With pages of 100, a total of 230 gives 3; MarketPages 2 then
    // makes PagesWanted 2, and Complete stays false after two full pages. A total of 0 gives 0
    // pages, PagesWanted 1 and Complete true.
    const std::int64_t pages = (answer.Total + kSweepPageSize - 1) / kSweepPageSize;
    FResult.PagesWanted = static_cast<int>(
        std::max<std::int64_t>(1, std::min<std::int64_t>(search::Settings().MarketPages, pages)));
    FResult.Complete = FResult.PagesRead >= pages;
    emit Progress(FResult.PagesRead, FResult.PagesWanted);
    // A short page is the last, whatever the total said.
    if (FResult.PagesRead >= FResult.PagesWanted || answer.Items.size() < kSweepPageSize) {
        FResult.Complete = FResult.Complete || answer.Items.size() < kSweepPageSize;
        End({});
        return;
    }
    Ask();
}

void TSweep::End(const QString& problem) {
    FRunning = false;
    FResult.Problem = problem;
    // Any problem marks the result incomplete, even after the last page.
    if (!problem.isEmpty())
        FResult.Complete = false;
    // With no page read there is nothing to sum, so Failed is emitted instead of Finished.
    if (FResult.PagesRead == 0) {
        emit Failed(problem.isEmpty() ? QStringLiteral("没有读到任何一页") : problem);
        return;
    }
    try {
        FResult.Rules = FResult.SearchId ? FStore.Rules(*FResult.SearchId) : FStore.Rules();
    } catch (const TStoreError& e) {
        // A failed rules read only logs; the statistics use whatever rules the result already
        // holds.
        qCWarning(lcDesk, "rules not read for a sweep: %s", e.what());
    }
    FResult.Stats = ComputeMarketStats(
        MarketItems(FResult.Items, FResult.PostFeeKnown, FResult.Rules, FResult.SearchId));
    TMarketSnapshot& s = FResult.Snapshot;
    s = SnapshotOf(FResult.Stats);
    s.Time = FResult.Time;
    s.PagesRead = FResult.PagesRead;
    s.Complete = FResult.Complete;
    // A snapshot is tied to the saved search or, when there is none, to the entry itself.
    if (FResult.SearchId)
        s.SearchId = FResult.SearchId;
    else
        s.Entry = FResult.Entry;
    try {
        s.Id = FStore.AddSnapshot(s);
    } catch (const TStoreError& e) {
        qCWarning(lcDesk, "sweep's snapshot not kept: %s", e.what());
        // A problem from the pages is kept over the store's message.
        if (FResult.Problem.isEmpty())
            FResult.Problem = e.UserMessage();
    }
    emit Finished();
}

} // namespace vendrix::desk
