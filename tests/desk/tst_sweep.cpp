// Market sweeps against the real vendrix-sandbox: the figures recomputed from
// the sandbox's own item set, a cancelled sweep, a rule that removes a seller.
#include "ItemSet.h"
#include "Router.h"
#include "SandboxProcess.h"
#include "Server.h"
#include "TestPaths.h"

#include "desk/core/Checker.h"
#include "desk/core/Store.h"
#include "desk/core/Sweep.h"
#include "search/Settings.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <set>
#include <sys/prctl.h>

#include <csignal>

using namespace vendrix;
using namespace vendrix::desk;

namespace {

// The child sandbox is started with these two values and the tests rebuild the same item set from
// them, so the expected figures match the served ones only while both sides use this pair.
constexpr int kItems = 3000;
constexpr int kSeed = 11;

// The sandbox of these tests: its item set is the one the tests recompute.
class TSandbox : public testing::TSandboxProcess {
public:
    // Passing the item count and seed makes the child generate the same items that
    // sandbox::TItemSet(LoadCatalog(), kItems, kSeed) builds inside the test.
    TSandbox()
        : TSandboxProcess(
              {"--items=" + QString::number(kItems), "--seed=" + QString::number(kSeed)}) {}
};

// Replaces the global search settings so later sweeps talk to the local sandbox. It must run
// before the sweep is made and before Checker() first builds the checker. marketPages caps the
// pages per sweep and perMinute sets the call rate.
void UseRouter(int port, int marketPages, int perMinute = 600,
               const std::string& secret = search::DefaultSettings().AppSecret) {
    search::TSettings s = search::DefaultSettings();
    s.Router = "http://127.0.0.1:" + std::to_string(port) + "/router/rest?";
    s.ItemSite = "http://127.0.0.1:" + std::to_string(port);
    s.CallsPerMinute = perMinute;
    s.MarketPages = marketPages;
    s.AppSecret = secret;
    search::SetSettings(s);
}

// Only the keyword varies: no price bounds, credit index 0 to 19, nothing ticked. Order index 5
// matches EOrder::ListAsc in SandboxPages, so both sides list items in the same order. Equal words
// give equal entries, which is how SnapshotsOfEntry finds an unsaved sweep's snapshot.
search::TSearchEntry WordEntry(const std::string& word) {
    search::TSearchEntry e;
    search::TControlSnapshot& c = e.Controls;
    c.KeyWord = word;
    c.MinPrice.clear();
    c.MaxPrice.clear();
    c.MinCreditIndex = 0;
    c.MaxCreditIndex = 19;
    c.Ticked = {};
    c.OrderIndex = 5; // list_time:asc
    return e;
}

// The pages the sandbox answers for `word`, as its own search gives them.
std::vector<const sandbox::TItem*> SandboxPages(const sandbox::TItemSet& items,
                                                const std::string& word, int pages,
                                                std::size_t* total = nullptr) {
    // Pages of 200 are read through the sandbox's own search, and total is overwritten with
    // found.Total on each page. Example: with 450 matches and five pages asked, pages one and two
    // are full, page three holds 50 and ends the loop, giving 450 items.
    std::vector<const sandbox::TItem*> out;
    for (int page = 1; page <= pages; ++page) {
        sandbox::TSearchRequest r;
        r.Words = {word};
        r.Order = sandbox::EOrder::ListAsc;
        r.PageSize = 200;
        r.PageNo = page;
        const auto found = sandbox::Search(items, r);
        if (total)
            *total = found.Total;
        out.insert(out.end(), found.Items.begin(), found.Items.end());
        // A short page means nothing follows. A full page still asks for the next one, so 400
        // matches cost a third, empty request.
        if (found.Items.size() < 200)
            break;
    }
    return out;
}

// The figures a sweep should come to over `items`, `leaveOut` a seller.
TMarketStats Expected(const std::vector<const sandbox::TItem*>& items,
                      const std::string& leaveOut = {}) {
    // Each sandbox item becomes a TMarketItem whose city name is looked up by index. The last
    // field is true for the items of leaveOut, so ComputeMarketStats sees the same marking that a
    // seller rule gives a real sweep.
    std::vector<TMarketItem> market;
    for (const sandbox::TItem* i : items)
        market.push_back({i->Iid, i->Nick, std::string(sandbox::Cities()[i->City].City),
                          i->PriceCents, i->PostFeeCents, i->Nick == leaveOut});
    return ComputeMarketStats(market);
}

// A word with between 401 and 1000 items: several pages, none left unread at five.
std::string ManyPagesWord(const sandbox::TItemSet& items) {
    // The words are tried in order and the first whose total lies in 401..1000 is returned. That
    // means three to five pages of 200, so a five-page sweep reads every item. An empty result
    // makes the callers' QVERIFY fail.
    for (const char* w : {"包邮", "正品", "新款", "促销", "特惠", "现货", "时尚", "热卖"}) {
        std::size_t total = 0;
        SandboxPages(items, w, 1, &total);
        if (total > 400 && total <= 1000)
            return w;
    }
    return {};
}

} // namespace

class TSweepTest : public QObject {
    Q_OBJECT

private slots:
    // Each test gets a fresh temporary directory and SQLite store, so snapshots, rules and budget
    // counts never carry over between tests.
    void init() {
        FDir = std::make_unique<QTemporaryDir>();
        FStore = std::make_unique<TStore>(FDir->filePath("vendrix.sqlite"));
    }
    // Teardown runs in reverse order of making: the checker was built from *FStore, and the
    // store's file lives in FDir.
    void cleanup() {
        FChecker.reset();
        FStore.reset();
        FDir.reset();
    }

    void sweepMatchesTheSandbox_data();
    void sweepMatchesTheSandbox();
    void cancelledSweepKeepsWhatItRead();
    void sellerRuleChangesTheMedian();
    void refusedSweepFails();

private:
    // Runs a sweep to its end; false when it neither finished nor failed in time.
    bool Sweep(TSweep& sweep) {
        // The spies are attached before Start so a signal sent during Start is still caught. The
        // result is true for either outcome, so callers must check Problem or the spies
        // themselves.
        QSignalSpy finished(&sweep, &TSweep::Finished);
        QSignalSpy failed(&sweep, &TSweep::Failed);
        sweep.Start();
        return QTest::qWaitFor([&] { return !finished.isEmpty() || !failed.isEmpty(); }, 30000);
    }

    // The checker reads the budget from the settings: made after UseRouter.
    TChecker& Checker() {
        // The checker is made lazily, after the test has called UseRouter, and is then shared by
        // every sweep of that test. Its budget therefore counts calls across sweeps.
        if (!FChecker)
            FChecker = std::make_unique<TChecker>(*FStore);
        return *FChecker;
    }

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TStore> FStore;
    std::unique_ptr<TChecker> FChecker;
};

// Depth 5 reads all pages and stores under a saved search. Depth 2 stops early, leaving the sweep
// incomplete, and the snapshot is stored by entry.
void TSweepTest::sweepMatchesTheSandbox_data() {
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("saved");
    QTest::newRow("every page, saved search") << 5 << true;
    QTest::newRow("two pages deep, unsaved search") << 2 << false;
}

void TSweepTest::sweepMatchesTheSandbox() {
    QFETCH(int, depth);
    QFETCH(bool, saved);
    // The sandbox's items are rebuilt in-process to work out what the sweep should return before
    // the child starts.
    const sandbox::TItemSet items(sandbox::LoadCatalog(), kItems, kSeed);
    const std::string word = ManyPagesWord(items);
    QVERIFY2(!word.empty(), "no word with two to five pages of items");
    std::size_t total = 0;
    const auto expectedItems = SandboxPages(items, word, depth, &total);
    // The page count is depth capped by ceil(total / 200). With 450 matches, (450 + 199) / 200 =
    // 3, so depth 5 gives 3 pages and depth 2 gives 2.
    const int pages = std::min<int>(depth, int((total + 199) / 200));

    TSandbox sandbox;
    QVERIFY(sandbox.Port() > 0);
    UseRouter(sandbox.Port(), depth);
    const search::TSearchEntry entry = WordEntry(word);
    std::optional<std::int64_t> id;
    if (saved) {
        TSavedSearch s;
        s.Entry = entry;
        s.Name = word;
        // Only the saved case gets an id; the unsaved sweep passes nullopt and its snapshot is
        // found by entry instead.
        id = FStore->AddSavedSearch(s, 1);
    }
    TSweep sweep(*FStore, Checker(), entry, id);
    QSignalSpy progress(&sweep, &TSweep::Progress);
    QVERIFY(Sweep(sweep));
    const TSweepResult& r = sweep.Result();
    QVERIFY2(r.Problem.isEmpty(), qPrintable(r.Problem));
    QCOMPARE(r.PagesRead, pages);
    QCOMPARE(r.Total, std::int64_t(total));
    // Complete holds when the pages read cover the total. Example: depth 2 with 450 matches gives
    // 400 >= 450, which is false.
    QCOMPARE(r.Complete, pages * 200 >= int(total));
    QCOMPARE(progress.last().at(0).toInt(), pages);
    QCOMPARE(progress.last().at(1).toInt(), pages);

    // Items must arrive in the sandbox's order, and each landed cost is its price plus postage.
    QCOMPARE(r.Items.size(), expectedItems.size());
    for (std::size_t i = 0; i < r.Items.size(); ++i) {
        QCOMPARE(r.Items[i].Iid, expectedItems[i]->Iid);
        QCOMPARE(r.Items[i].LandedCents(),
                 expectedItems[i]->PriceCents + expectedItems[i]->PostFeeCents);
    }
    const TMarketStats want = Expected(expectedItems);
    QVERIFY(!want.TooFew);
    QCOMPARE(r.Stats.MedianCents, want.MedianCents);
    QCOMPARE(r.Stats.Outliers.size(), want.Outliers.size());
    // The expected snapshot comes from the expected stats. Fields only the sweep knows are copied
    // in before the whole records are compared. Entry is set only when unsaved, since a saved
    // snapshot is linked through SearchId.
    TMarketSnapshot snapshot = SnapshotOf(want);
    snapshot.Time = r.Time;
    snapshot.PagesRead = pages;
    snapshot.Complete = r.Complete;
    snapshot.SearchId = id;
    if (!saved)
        snapshot.Entry = entry;
    const auto kept = saved ? FStore->Snapshots(*id) : FStore->SnapshotsOfEntry(entry);
    QCOMPARE(kept.size(), std::size_t(1));
    snapshot.Id = kept[0].Id;
    QCOMPARE(kept[0], snapshot);

    if (saved) {
        // Seen by the saved search, never new, each with its observation.
        const auto seen = FStore->FoundItems(*id);
        QCOMPARE(seen.size(), expectedItems.size());
        for (const auto& s : seen) {
            QCOMPARE(s.FirstSeen, TTime(0));
            QCOMPARE(s.Observed, r.Time);
        }
        QCOMPARE(FStore->SavedSearch(*id)->NewSinceLooked, 0);
    } else {
        // An unsaved sweep leaves no observation for its items.
        QVERIFY(FStore->Observations(r.Items.front().Iid).empty());
    }
}

void TSweepTest::cancelledSweepKeepsWhatItRead() {
    TSandbox sandbox;
    QVERIFY(sandbox.Port() > 0);
    // Twenty calls a minute: the second page waits three seconds for its turn.
    UseRouter(sandbox.Port(), 5, 20);
    const sandbox::TItemSet items(sandbox::LoadCatalog(), kItems, kSeed);
    const std::string word = ManyPagesWord(items);
    QVERIFY(!word.empty());
    TSweep sweep(*FStore, Checker(), WordEntry(word), std::nullopt);
    QSignalSpy progress(&sweep, &TSweep::Progress);
    QSignalSpy finished(&sweep, &TSweep::Finished);
    sweep.Start();
    // After two Progress signals the last one reports one page read, while page two is still held
    // by the rate limit.
    QTRY_VERIFY_WITH_TIMEOUT(progress.size() >= 2, 20000);
    QCOMPARE(progress.last().at(0).toInt(), 1);
    // Cancel stops Running at once, yet Finished still follows, carrying the cancel text in
    // Problem and the page already read.
    sweep.Cancel();
    QVERIFY(!sweep.Running());
    QVERIFY(finished.wait(5000));
    const TSweepResult& r = sweep.Result();
    QCOMPARE(r.Problem, QStringLiteral("已取消"));
    QVERIFY(!r.Complete);
    QCOMPARE(r.PagesRead, 1);
    QCOMPARE(r.Items.size(), std::size_t(200));
    QCOMPARE(r.Stats.Count, 200);
    const auto kept = FStore->SnapshotsOfEntry(WordEntry(word));
    QCOMPARE(kept.size(), std::size_t(1));
    QCOMPARE(kept[0].PagesRead, 1);
    QVERIFY(!kept[0].Complete);
    // The page that waited is never sent.
    QTest::qWait(4000);
    // Waiting past the three-second slot shows the held call never went out, because the budget
    // counts one call today.
    QCOMPARE(Checker().Budget().CallsToday(QDateTime::currentSecsSinceEpoch()), 1);
    QVERIFY(!sweep.Running());
}

void TSweepTest::sellerRuleChangesTheMedian() {
    const sandbox::TItemSet items(sandbox::LoadCatalog(), kItems, kSeed);
    const std::string word = ManyPagesWord(items);
    QVERIFY(!word.empty());
    const auto all = SandboxPages(items, word, 5);
    // The seller whose leaving moves the median most.
    std::map<std::string, int> bySeller;
    for (const auto* i : all)
        ++bySeller[i->Nick];
    const TMarketStats before = Expected(all);
    std::string seller;
    std::int64_t moved = 0;
    for (const auto& [nick, n] : bySeller) {
        const auto without = Expected(all, nick);
        if (std::abs(without.MedianCents - before.MedianCents) > moved) {
            moved = std::abs(without.MedianCents - before.MedianCents);
            seller = nick;
        }
    }
    QVERIFY2(moved > 0, "no seller's items move the median");
    const TMarketStats after = Expected(all, seller);

    TSandbox sandbox;
    QVERIFY(sandbox.Port() > 0);
    UseRouter(sandbox.Port(), 5);
    TSavedSearch s;
    s.Entry = WordEntry(word);
    s.Name = word;
    const std::int64_t id = FStore->AddSavedSearch(s, 1);
    // A first sweep with no rule gives the baseline median and excludes nothing.
    TSweep first(*FStore, Checker(), s.Entry, id);
    QVERIFY(Sweep(first));
    QCOMPARE(first.Result().Stats.MedianCents, before.MedianCents);
    QCOMPARE(first.Result().Stats.Excluded, 0);

    // Typed in full width and upper case where the nick has Latin letters.
    QString typed;
    // ASCII letters and digits are upper-cased and shifted by 0xFEE0 into full-width forms, for
    // example 'a' (0x61) to 'A' (0x41) to 0xFF21. Other characters stay as they are. The checks
    // below pass only if the rule still matches the nick.
    for (QChar c : QString::fromStdString(seller))
        typed +=
            c.isLetterOrNumber() && c.unicode() < 0x80 ? QChar(c.toUpper().unicode() + 0xFEE0) : c;
    // The rule is scoped to saved search id, and a positive return is the stored rule's id.
    QVERIFY(FStore->AddRule(MakeRule(ERuleKind::Seller, typed.toStdString(), id), 2) > 0);
    TSweep second(*FStore, Checker(), s.Entry, id);
    QVERIFY(Sweep(second));
    const TSweepResult& r = second.Result();
    // The seller's items are counted as excluded, and Count and the median cover only the rest,
    // matching the recomputed figures.
    QCOMPARE(r.Stats.Excluded, bySeller[seller]);
    QCOMPARE(r.Stats.Count, int(all.size()) - bySeller[seller]);
    QCOMPARE(r.Stats.MedianCents, after.MedianCents);
    QCOMPARE(r.Snapshot.ItemsExcluded, bySeller[seller]);
    QCOMPARE(r.Snapshot.MedianCents, std::optional<std::int64_t>(after.MedianCents));
    // Another saved search's sweep is not caught by this search's rule.
    TSweep unsaved(*FStore, Checker(), s.Entry, std::nullopt);
    QVERIFY(Sweep(unsaved));
    QCOMPARE(unsaved.Result().Stats.Excluded, 0);
}

void TSweepTest::refusedSweepFails() {
    TSandbox sandbox;
    QVERIFY(sandbox.Port() > 0);
    // The secret is replaced by 32 'a' characters, and this sweep is expected to be refused.
    UseRouter(sandbox.Port(), 5, 600, std::string(32, 'a'));
    TSweep sweep(*FStore, Checker(), WordEntry("包邮"), std::nullopt);
    QSignalSpy failed(&sweep, &TSweep::Failed);
    QSignalSpy finished(&sweep, &TSweep::Finished);
    // Sweep is true on failure too. The checks then require one Failed, no Finished, a non-empty
    // message, and no stored snapshot.
    QVERIFY(Sweep(sweep));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(finished.size(), 0);
    QVERIFY(!failed.first().at(0).toString().isEmpty());
    QVERIFY(FStore->SnapshotsOfEntry(WordEntry("包邮")).empty());
    QVERIFY(!sweep.Running());
}

QTEST_GUILESS_MAIN(TSweepTest)
#include "tst_sweep.moc"
