// Background checks against the real vendrix-sandbox with its items drifting:
// new items and drops found, one request at a time, never beside the user's
// own search, and back-off while the platform fails.
#include "ItemSet.h"
#include "Router.h"
#include "SandboxProcess.h"
#include "ScriptedServer.h"
#include "Server.h"
#include "TestPaths.h"

#include "desk/core/Checker.h"
#include "desk/core/Entry.h"
#include "desk/core/Trend.h"
#include "search/Settings.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>
#include <set>
#include <sys/prctl.h>
#include <sys/resource.h>

using namespace vendrix;
using namespace vendrix::desk;

Q_DECLARE_METATYPE(std::vector<vendrix::desk::TAlert>)

namespace {

constexpr int kItems = 1000;
constexpr int kSeed = 7;

// A vendrix-sandbox process with drifting items at a fixed step.
class TSandbox : public testing::TSandboxProcess {
public:
    explicit TSandbox(std::uint64_t step, const QStringList& more = {})
        : TSandboxProcess(QStringList{"--items=" + QString::number(kItems),
                                      "--seed=" + QString::number(kSeed),
                                      "--drift-step=" + QString::number(step)} +
                          more) {}
};

void UseRouter(int port) {
    search::TSettings s = search::DefaultSettings();
    s.Router = "http://127.0.0.1:" + std::to_string(port) + "/router/rest?";
    s.ItemSite = "http://127.0.0.1:" + std::to_string(port);
    s.CallsPerMinute = 600; // the tests' checks follow each other closely
    search::SetSettings(s);
}

// A saved search for every item with `word` in its title, oldest listed first.
TSavedSearch WordSearch(const std::string& word) {
    TSavedSearch s;
    search::TControlSnapshot& c = s.Entry.Controls;
    c.KeyWord = word;
    c.MinPrice.clear();
    c.MaxPrice.clear();
    c.MinCreditIndex = 0;
    c.MaxCreditIndex = 19;
    c.Ticked = {};
    c.OrderIndex = 5; // list_time:asc
    s.Name = word;
    return s;
}

std::vector<const sandbox::TItem*> FirstPage(const sandbox::TItemSet& items,
                                             const std::string& word) {
    sandbox::TSearchRequest r;
    r.Words = {word};
    r.Order = sandbox::EOrder::ListAsc;
    r.PageSize = 200;
    return sandbox::Search(items, r).Items;
}

// The type-7 quantile at `percent` of sorted `x`, rounded half away from zero
// to the cent: worked out here in whole numbers, apart from the desk's.
std::int64_t Percentile(const std::vector<std::int64_t>& x, std::int64_t percent) {
    const std::int64_t h = static_cast<std::int64_t>(x.size() - 1) * percent;
    const auto i = static_cast<std::size_t>(h / 100);
    const std::int64_t scaled = x[i] * 100 + (h % 100 == 0 ? 0 : (h % 100) * (x[i + 1] - x[i]));
    return (2 * scaled + 100) / 200; // prices are positive
}

// Relays each request to the sandbox after a pause, counting how many are
// open at once.
struct TRelay {
    explicit TRelay(int sandboxPort)
        : Server([this, sandboxPort](testing::TPeer& peer) {
              const int now = ++Open;
              for (int max = MaxOpen; now > max && !MaxOpen.compare_exchange_weak(max, now);) {
              }
              const std::string head = peer.ReadRequest();
              ++Requests;
              std::this_thread::sleep_for(std::chrono::milliseconds(150));
              peer.Send(Forward(sandboxPort, head));
              --Open;
          }) {}

    static std::string Forward(int port, const std::string& head) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        std::string answer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            char buffer[65536];
            std::size_t need = std::string::npos;
            for (ssize_t n;
                 answer.size() < need && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
                answer.append(buffer, static_cast<std::size_t>(n));
                const auto end = answer.find("\r\n\r\n");
                const auto length = answer.find("Content-Length: ");
                if (need == std::string::npos && end != std::string::npos &&
                    length != std::string::npos)
                    need = end + 4 + std::stoul(answer.substr(length + 16));
            }
        }
        ::close(fd);
        return answer;
    }

    std::atomic<int> Open = 0;
    std::atomic<int> MaxOpen = 0;
    std::atomic<int> Requests = 0;
    testing::TScriptedServer Server;
};

} // namespace

class TCheckerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<std::vector<TAlert>>(); }
    void init() {
        FDir = std::make_unique<QTemporaryDir>();
        FStore = std::make_unique<TStore>(FDir->filePath("vendrix.sqlite"));
    }
    void cleanup() {
        FStore.reset();
        FDir.reset();
    }

    void drift();
    void driftFollowsTheClock();
    void findsNewItemsAndDrops();
    void oneRequestAtATimeAndNeverBesideTheUser();
    void backsOffWhileFailing();
    void storeThatCannotBeWrittenPausesChecks();
    void drippingAnswerIsGivenUp();
    void failurePausesTheOthers();
    void oneCheckerAcrossStores();
    void banFromTheSandboxKeptAcrossRestart();
    void banEndsAndChecksResume();
    void platformFaultRetriedThreeTimes();
    void daysBudgetStopsBackgroundWork();
    void rulesKeepItemsOutOfNewsAndFigures();
    void newListingsFoundInABigSearch();
    void watchedItemsReadByTheirId();
    void newLowToldOnce();
    void trendFollowsTheDrift();
    void outcomeWaitsForTheStoreOffThisThread();

private:
    bool CheckAndWait(TChecker& checker, std::int64_t id, bool* ok = nullptr) {
        QSignalSpy checked(&checker, &TChecker::Checked);
        checker.CheckNow(id);
        if (!checked.wait(20000))
            return false;
        if (ok)
            *ok = checked.first().at(1).toBool();
        return true;
    }

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TStore> FStore;
};

void TCheckerTest::drift() {
    const sandbox::TItemSet base(sandbox::LoadCatalog(), kItems, kSeed);
    const auto step0 = base.Drifted(kSeed, 0);
    QCOMPARE(step0.Items().size(), base.Items().size());
    for (std::size_t i = 0; i < base.Items().size(); ++i) {
        QCOMPARE(step0.Items()[i].Iid, base.Items()[i].Iid);
        QCOMPARE(step0.Items()[i].PriceCents, base.Items()[i].PriceCents);
    }
    const auto step3 = base.Drifted(kSeed, 3);
    const auto again = base.Drifted(kSeed, 3);
    QCOMPARE(step3.Items().size(), base.Items().size() + 3 * base.NewItemsPerStep());
    int moved = 0;
    for (std::size_t i = 0; i < step3.Items().size(); ++i) {
        QCOMPARE(step3.Items()[i].PriceCents, again.Items()[i].PriceCents);
        if (i < base.Items().size())
            moved += step3.Items()[i].PriceCents != base.Items()[i].PriceCents;
        else
            QVERIFY(!base.FindItem(step3.Items()[i].Iid));
    }
    QVERIFY(moved > kItems / 10);
    QVERIFY(moved < kItems);
    // Another seed drifts otherwise.
    const auto other = base.Drifted(kSeed + 1, 3);
    int differ = 0;
    for (std::size_t i = 0; i < base.Items().size(); ++i)
        differ += other.Items()[i].PriceCents != step3.Items()[i].PriceCents;
    QVERIFY(differ > 0);
}

void TCheckerTest::driftFollowsTheClock() {
    auto base = std::make_shared<const sandbox::TItemSet>(sandbox::LoadCatalog(), kItems, kSeed);
    sandbox::TSandboxServer server(base);
    sandbox::TDrift drift;
    drift.On = true;
    drift.Seed = kSeed;
    drift.FirstStep = 4;
    drift.Period = std::chrono::seconds(1);
    server.SetDrift(drift);
    QCOMPARE(server.DriftStep(), 4u);
    QTRY_COMPARE_WITH_TIMEOUT(server.DriftStep(), 5u, 3000);
    // Without drift the step never moves.
    sandbox::TSandboxServer still(base);
    QCOMPARE(still.DriftStep(), 0u);
}

void TCheckerTest::findsNewItemsAndDrops() {
    // Find, with the sandbox's own search, a word whose first page at step 2
    // holds new items and an item that was cheaper at step 1 than at step 2.
    const sandbox::TItemSet base(sandbox::LoadCatalog(), kItems, kSeed);
    const auto step1 = base.Drifted(kSeed, 1);
    const auto step2 = base.Drifted(kSeed, 2);
    std::string word;
    std::set<std::string> expectedNew;
    const sandbox::TItem* dropping = nullptr;
    std::int64_t before = 0;
    for (const char* w : {"包邮", "正品保证", "送礼佳品", "促销", "特惠", "现货", "一件代发",
                          "假一赔十", "厂家直销", "买一送一", "七天退换", "皇冠信誉"}) {
        const auto page1 = FirstPage(step1, w);
        const auto page2 = FirstPage(step2, w);
        if (page1.size() >= 200 || page2.size() >= 200)
            continue;
        std::set<std::string> ids1;
        for (auto* i : page1)
            ids1.insert(i->Iid);
        std::set<std::string> fresh;
        const sandbox::TItem* drop = nullptr;
        for (auto* i : page2) {
            if (!ids1.count(i->Iid))
                fresh.insert(i->Iid);
            else if (const auto* old = step1.FindItem(i->Iid);
                     !drop && old->PriceCents > i->PriceCents)
                drop = i;
        }
        if (!fresh.empty() && drop) {
            word = w;
            expectedNew = fresh;
            dropping = drop;
            before = step1.FindItem(drop->Iid)->PriceCents + drop->PostFeeCents;
            break;
        }
    }
    QVERIFY2(!word.empty(), "no word fits; change the seed");

    TSavedSearch saved = WordSearch(word);
    saved.IntervalSeconds = 3600;
    const std::int64_t id = FStore->AddSavedSearch(saved, 1);
    TChecker checker(*FStore);
    QSignalSpy alerts(&checker, &TChecker::AlertsFound);
    bool ok = false;
    {
        TSandbox sandbox(1);
        QVERIFY(sandbox.Port());
        UseRouter(sandbox.Port());
        QVERIFY(CheckAndWait(checker, id, &ok));
        QVERIFY2(ok, FStore->SavedSearch(id)->LastError.c_str());
        QCOMPARE(alerts.size(), 0); // the first check only learns
        QCOMPARE(FStore->SeenIds(id).size(), FirstPage(step1, word).size());
        TFoundItem watched;
        watched.Iid = dropping->Iid;
        watched.Title = dropping->Title;
        watched.PriceCents = step1.FindItem(dropping->Iid)->PriceCents;
        watched.PostFeeCents = dropping->PostFeeCents;
        FStore->Watch(watched, 2);
    }
    TSandbox sandbox(2);
    QVERIFY(sandbox.Port());
    UseRouter(sandbox.Port());
    QVERIFY(CheckAndWait(checker, id, &ok));
    QVERIFY(ok);
    QCOMPARE(alerts.size(), 1);
    const auto found = alerts.first().first().value<std::vector<TAlert>>();
    QStringList kinds;
    for (const TAlert& a : found) {
        if (a.Kind == EAlert::NewItems) {
            QCOMPARE(a.Count, int(expectedNew.size()));
            QCOMPARE(AlertText(a),
                     "「" + word + "」有 " + std::to_string(expectedNew.size()) + " 件新宝贝");
            kinds << "new";
        } else if (a.Kind == EAlert::PriceDrop) {
            QCOMPARE(a.Iid, dropping->Iid);
            QCOMPARE(a.FromCents, before);
            QCOMPARE(a.ToCents, dropping->PriceCents + dropping->PostFeeCents);
            kinds << "drop";
        }
    }
    QCOMPARE(kinds, (QStringList{"new", "drop"}));
    const auto stored = FStore->SavedSearch(id);
    QCOMPARE(stored->NewSinceLooked, int(expectedNew.size()));
    // The price the desk shows followed the check.
    QCOMPARE(FStore->WatchedItem(dropping->Iid)->Item.PriceCents, dropping->PriceCents);
    // Nothing is news twice.
    QVERIFY(CheckAndWait(checker, id, &ok));
    QVERIFY(ok);
    QCOMPARE(alerts.size(), 1);
}

void TCheckerTest::oneRequestAtATimeAndNeverBesideTheUser() {
    TSandbox sandbox(0);
    QVERIFY(sandbox.Port());
    TRelay relay(sandbox.Port());
    UseRouter(relay.Server.Port());
    for (const char* w : {"包邮", "促销", "现货", "特惠"}) {
        TSavedSearch s = WordSearch(w);
        s.IntervalSeconds = 900; // due at once
        FStore->AddSavedSearch(s, 1);
    }
    TSavedSearch off = WordSearch("正品保证"); // checks off: never checked
    FStore->AddSavedSearch(off, 1);

    TChecker checker(*FStore);
    checker.SetSpacing(std::chrono::milliseconds(300));
    QSignalSpy checked(&checker, &TChecker::Checked);
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> starts;
    connect(&checker, &TChecker::CheckStarted, this, [&] { starts.push_back(clock.elapsed()); });
    checker.SetUserSearchRunning(true);
    checker.Start(std::chrono::milliseconds(50));
    QTest::qWait(600);
    QCOMPARE(relay.Requests.load(), 0); // the user's search has the line to itself
    checker.SetUserSearchRunning(false);
    QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 4, 20000);
    QTest::qWait(300); // nothing more is due
    QCOMPARE(checked.size(), 4);
    QCOMPARE(relay.Requests.load(), 4);
    QCOMPARE(relay.MaxOpen.load(), 1);
    // Spaced out, never a burst: the next starts a spacing after the last ended.
    QCOMPARE(starts.size(), 4u);
    for (std::size_t i = 1; i < starts.size(); ++i)
        QVERIFY2(starts[i] - starts[i - 1] >= 300 + 150,
                 qPrintable(QString::number(starts[i] - starts[i - 1])));
    for (const TSavedSearch& s : FStore->SavedSearches()) {
        QCOMPARE(s.LastCheck > 0, s.IntervalSeconds > 0);
        if (s.IntervalSeconds > 0)
            QCOMPARE(s.NextCheck, s.LastCheck + 900);
    }
}

void TCheckerTest::backsOffWhileFailing() {
    QCOMPARE(BackoffSeconds(1, 60, 3600), 60);
    QCOMPARE(BackoffSeconds(3, 60, 3600), 240);
    QCOMPARE(BackoffSeconds(12, 60, 3600), 3600);

    TSavedSearch s = WordSearch("包邮");
    s.IntervalSeconds = 3600;
    const std::int64_t id = FStore->AddSavedSearch(s, 1);
    TChecker checker(*FStore);
    checker.SetBackoffBase(10);
    UseRouter(testing::TScriptedServer::ClosedPort());
    for (int failures = 1; failures <= 4; ++failures) {
        bool ok = true;
        QVERIFY(CheckAndWait(checker, id, &ok));
        QVERIFY(!ok);
        const auto after = FStore->SavedSearch(id);
        QCOMPARE(after->Failures, failures);
        QCOMPARE(after->NextCheck - after->LastCheck, 10 << (failures - 1));
        QVERIFY2(QString::fromStdString(after->LastError).contains("无法连接"),
                 after->LastError.c_str());
    }
    // A platform that answers with an error counts as a failure too.
    search::TSettings bad = search::DefaultSettings();
    TSandbox sandbox(0);
    QVERIFY(sandbox.Port());
    UseRouter(sandbox.Port());
    bad = search::Settings();
    bad.AppSecret = std::string(32, '0');
    search::SetSettings(bad);
    bool ok = true;
    QVERIFY(CheckAndWait(checker, id, &ok));
    QVERIFY(!ok);
    QCOMPARE(FStore->SavedSearch(id)->Failures, 5);
    // The request's own form: said in words, and not asked again before its time.
    QVERIFY2(QString::fromStdString(FStore->SavedSearch(id)->LastError).contains("应用设置有误"),
             FStore->SavedSearch(id)->LastError.c_str());
    QCOMPARE(FStore->SavedSearch(id)->NextCheck, FStore->SavedSearch(id)->LastCheck + 3600);
    // Back again: the failures are forgotten and the interval rules.
    UseRouter(sandbox.Port());
    QVERIFY(CheckAndWait(checker, id, &ok));
    QVERIFY(ok);
    const auto after = FStore->SavedSearch(id);
    QCOMPARE(after->Failures, 0);
    QVERIFY(after->LastError.empty());
    QCOMPARE(after->NextCheck, after->LastCheck + 3600);
}

// A full disk (a file size limit): the check that cannot be stored tells
// nothing, the search is not asked again in a loop, the desk hears once;
// with room again the check is stored and its alert told once.
void TCheckerTest::storeThatCannotBeWrittenPausesChecks() {
    TSandbox sandbox(0);
    QVERIFY(sandbox.Port());
    TRelay relay(sandbox.Port());
    UseRouter(relay.Server.Port());
    const sandbox::TItemSet items(sandbox::LoadCatalog(), kItems, kSeed);
    const auto page = FirstPage(items, "包邮");
    QVERIFY(!page.empty());
    TSavedSearch s = WordSearch("包邮");
    s.IntervalSeconds = 900; // due at once
    const std::int64_t id = FStore->AddSavedSearch(s, 1);
    // Watched at a higher price: any stored check finds a drop.
    TFoundItem watched;
    watched.Iid = page[0]->Iid;
    watched.Title = page[0]->Title;
    watched.PriceCents = page[0]->PriceCents + 5000;
    watched.PostFeeCents = page[0]->PostFeeCents;
    FStore->Watch(watched, 1);
    // Its own read is not due: only the search's checks go out here.
    FStore->ApplyRead({watched.Iid, 1, {}, {}, QDateTime::currentSecsSinceEpoch() + 3600});

    TChecker checker(*FStore);
    checker.SetBackoffBase(1);
    checker.SetSpacing(std::chrono::milliseconds(20));
    checker.SetStorePause(std::chrono::milliseconds(2500));
    QSignalSpy alerts(&checker, &TChecker::AlertsFound);
    QSignalSpy failed(&checker, &TChecker::StoreFailed);
    QSignalSpy recovered(&checker, &TChecker::StoreRecovered);
    QSignalSpy checked(&checker, &TChecker::Checked);

    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    tiny.rlim_cur = 1024;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &tiny) == 0);
    checker.Start(std::chrono::milliseconds(20));
    QTest::qWait(1500);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    QCOMPARE(relay.Requests.load(), 1);
    QCOMPARE(checked.size(), 1);
    QCOMPARE(checked[0].at(1).toBool(), false);
    QCOMPARE(alerts.size(), 0);
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed[0].at(0).toString().contains("后台检查暂停"),
             qPrintable(failed[0].at(0).toString()));

    // Room again: after the pause the check is stored, and told.
    QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 2, 10000);
    QCOMPARE(checked[1].at(1).toBool(), true);
    QCOMPARE(relay.Requests.load(), 2);
    QCOMPARE(recovered.size(), 1);
    QCOMPARE(alerts.size(), 1);
    const auto told = alerts[0].at(0).value<std::vector<TAlert>>();
    QCOMPARE(told.size(), 1u);
    QCOMPARE(told[0].Kind, EAlert::PriceDrop);
    QCOMPARE(FStore->SavedSearch(id)->Failures, 0);
    QTest::qWait(300);
    QCOMPARE(relay.Requests.load(), 2);
}

// A platform that sends its head, then a byte now and then: each wait is
// short, but the whole check is given up at its deadline, and the next due
// search is checked.
void TCheckerTest::drippingAnswerIsGivenUp() {
    std::atomic<bool> stop = false;
    testing::TScriptedServer drip([&stop](testing::TPeer& peer) {
        peer.ReadRequest();
        peer.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                  "100000\r\n\r\n{");
        for (int i = 0; i < 200 && !stop; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            peer.Send(" ");
        }
    });
    UseRouter(drip.Port());
    TSavedSearch first = WordSearch("包邮");
    first.IntervalSeconds = 900;
    const std::int64_t a = FStore->AddSavedSearch(first, 1);
    TSavedSearch second = WordSearch("促销");
    second.IntervalSeconds = 900;
    const std::int64_t b = FStore->AddSavedSearch(second, 2);

    TChecker checker(*FStore);
    checker.SetDeadline(std::chrono::milliseconds(1000));
    checker.SetBackoffBase(1);
    checker.SetSpacing(std::chrono::milliseconds(20));
    QSignalSpy checked(&checker, &TChecker::Checked);
    QSignalSpy started(&checker, &TChecker::CheckStarted);
    checker.Start(std::chrono::milliseconds(50));
    QVERIFY(started.wait(5000));
    QCOMPARE(checker.Checking(), started[0].at(0).toLongLong());
    QVERIFY(checker.CheckingSince() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 2, 10000);
    stop = true;
    for (std::int64_t id : {a, b}) {
        const auto after = FStore->SavedSearch(id);
        QCOMPARE(after->Failures, 1);
        QVERIFY2(QString::fromStdString(after->LastError).contains("没有答完"),
                 after->LastError.c_str());
    }
    QCOMPARE(checker.Checking(), 0);
}

// A failing platform holds every due search back: one request, then a pause
// of the first back-off, never the whole list at once.
void TCheckerTest::failurePausesTheOthers() {
    UseRouter(testing::TScriptedServer::ClosedPort());
    for (const char* w : {"包邮", "促销", "现货"}) {
        TSavedSearch s = WordSearch(w);
        s.IntervalSeconds = 900;
        FStore->AddSavedSearch(s, 1);
    }
    TChecker checker(*FStore);
    checker.SetBackoffBase(1);
    checker.SetSpacing(std::chrono::milliseconds(20));
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> starts;
    connect(&checker, &TChecker::CheckStarted, this, [&] { starts.push_back(clock.elapsed()); });
    checker.Start(std::chrono::milliseconds(20));
    QTRY_COMPARE_WITH_TIMEOUT(starts.size(), 3u, 10000);
    for (std::size_t i = 1; i < starts.size(); ++i)
        QVERIFY2(starts[i] - starts[i - 1] >= 1000,
                 qPrintable(QString::number(starts[i] - starts[i - 1])));
}

// Two Vendrix processes on one store (here two stores on one file): one check
// at a time in all, and each due search checked once.
void TCheckerTest::oneCheckerAcrossStores() {
    TSandbox sandbox(0);
    QVERIFY(sandbox.Port());
    TRelay relay(sandbox.Port());
    UseRouter(relay.Server.Port());
    for (const char* w : {"包邮", "促销", "现货"}) {
        TSavedSearch s = WordSearch(w);
        s.IntervalSeconds = 900;
        FStore->AddSavedSearch(s, 1);
    }
    TStore other(FStore->Path());
    TChecker one(*FStore);
    TChecker two(other);
    for (TChecker* c : {&one, &two})
        c->SetSpacing(std::chrono::milliseconds(20));
    QSignalSpy checkedOne(&one, &TChecker::Checked);
    QSignalSpy checkedTwo(&two, &TChecker::Checked);
    one.Start(std::chrono::milliseconds(30));
    two.Start(std::chrono::milliseconds(30));
    QTRY_COMPARE_WITH_TIMEOUT(checkedOne.size() + checkedTwo.size(), 3, 20000);
    QTest::qWait(2500); // the other checker's retry: nothing is due any more
    QCOMPARE(checkedOne.size() + checkedTwo.size(), 3);
    QCOMPARE(relay.Requests.load(), 3);
    QCOMPARE(relay.MaxOpen.load(), 1);
}

// The sandbox's quota of two calls a day: the third call is banned. The
// checker then sends nothing, keeps the ban in the store, and a checker
// started afresh on the store (a restart) keeps to it.
void TCheckerTest::banFromTheSandboxKeptAcrossRestart() {
    TSandbox sandbox(0, {"--quota-per-day=2"});
    QVERIFY(sandbox.Port());
    TRelay relay(sandbox.Port());
    UseRouter(relay.Server.Port());
    TSavedSearch s = WordSearch("包邮");
    s.IntervalSeconds = 900;
    const std::int64_t id = FStore->AddSavedSearch(s, 1);
    {
        TChecker checker(*FStore);
        checker.SetSpacing(std::chrono::milliseconds(20));
        bool ok = false;
        for (int i = 0; i < 2; ++i) {
            QVERIFY(CheckAndWait(checker, id, &ok));
            QVERIFY2(ok, FStore->SavedSearch(id)->LastError.c_str());
        }
        QVERIFY(CheckAndWait(checker, id, &ok));
        QVERIFY(!ok);
        const auto banned = FStore->SavedSearch(id);
        QVERIFY2(QString::fromStdString(banned->LastError).contains("平台限制了调用频率"),
                 banned->LastError.c_str());
        QVERIFY(checker.Budget().Ban(QDateTime::currentSecsSinceEpoch(), checker.MonotonicMs()));
        QVERIFY2(checker.LimitsText().contains("平台限流中"), qPrintable(checker.LimitsText()));
        // Not the search's fault, and it goes again when the ban is over.
        QCOMPARE(banned->Failures, 0);
        QVERIFY(banned->NextCheck > banned->LastCheck);
        const int before = relay.Requests.load();
        checker.CheckNow(id);
        checker.Start(std::chrono::milliseconds(20));
        QTest::qWait(800);
        QCOMPARE(relay.Requests.load(), before);
    }
    const int before = relay.Requests.load();
    TStore reopened(FStore->Path());
    TChecker restarted(reopened);
    QVERIFY(restarted.Budget().Ban(QDateTime::currentSecsSinceEpoch(), restarted.MonotonicMs()));
    restarted.CheckNow(id);
    restarted.Start(std::chrono::milliseconds(20));
    QTest::qWait(800);
    QCOMPARE(relay.Requests.load(), before);
}

// A ban of two seconds (a platform that bans the first call and then
// answers from the sandbox): checks hold, then resume by themselves.
void TCheckerTest::banEndsAndChecksResume() {
    TSandbox sandbox(0);
    QVERIFY(sandbox.Port());
    std::atomic<int> requests = 0;
    testing::TScriptedServer platform([&](testing::TPeer& peer) {
        const std::string head = peer.ReadRequest();
        if (++requests == 1) {
            const std::string body =
                R"({"error_response":{"code":7,"msg":"App Call Limited","sub_code":)"
                R"("accesscontrol.limited-by-app-access-count","sub_msg":)"
                R"("This ban will last for 2 more seconds","request_id":"r1"}})";
            peer.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body);
            return;
        }
        peer.Send(TRelay::Forward(sandbox.Port(), head));
    });
    UseRouter(platform.Port());
    for (const char* w : {"包邮", "促销"}) {
        TSavedSearch s = WordSearch(w);
        s.IntervalSeconds = 900;
        FStore->AddSavedSearch(s, 1);
    }
    TChecker checker(*FStore);
    checker.SetSpacing(std::chrono::milliseconds(20));
    QSignalSpy checked(&checker, &TChecker::Checked);
    QElapsedTimer clock;
    clock.start();
    checker.Start(std::chrono::milliseconds(20));
    QVERIFY(checked.wait(5000));
    QCOMPARE(checked[0].at(1).toBool(), false);
    QTest::qWait(1000);
    QCOMPARE(requests.load(), 1); // nothing during the ban
    QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 3, 15000);
    QVERIFY(clock.elapsed() >= 2000);
    QCOMPARE(requests.load(), 3);
    for (const TSavedSearch& s : FStore->SavedSearches()) {
        QVERIFY2(s.LastError.empty(), s.LastError.c_str());
        QCOMPARE(s.NextCheck, s.LastCheck + 900);
    }
}

// Every answer a platform fault: tried again three times with back-off, then
// the search waits for its regular time, the fault shown on it.
void TCheckerTest::platformFaultRetriedThreeTimes() {
    TSandbox sandbox(0, {"--fault-rate=1"});
    QVERIFY(sandbox.Port());
    TRelay relay(sandbox.Port());
    UseRouter(relay.Server.Port());
    TSavedSearch s = WordSearch("包邮");
    s.IntervalSeconds = 900;
    const std::int64_t id = FStore->AddSavedSearch(s, 1);
    TChecker checker(*FStore);
    checker.SetBackoffBase(1);
    checker.SetSpacing(std::chrono::milliseconds(20));
    QSignalSpy checked(&checker, &TChecker::Checked);
    checker.Start(std::chrono::milliseconds(50));
    QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 4, 20000);
    QTest::qWait(2500);
    QCOMPARE(checked.size(), 4);
    QCOMPARE(relay.Requests.load(), 4);
    const auto after = FStore->SavedSearch(id);
    QCOMPARE(after->Failures, 4);
    QCOMPARE(after->NextCheck, after->LastCheck + 900);
    QVERIFY2(QString::fromStdString(after->LastError).contains("平台服务暂时出错"),
             after->LastError.c_str());
}

// A day's allowance of two calls: the third check waits for the next
// platform day, and the desk says so.
void TCheckerTest::daysBudgetStopsBackgroundWork() {
    TSandbox sandbox(0);
    QVERIFY(sandbox.Port());
    TRelay relay(sandbox.Port());
    UseRouter(relay.Server.Port());
    search::TSettings settings = search::Settings();
    settings.CallsPerDay = 2;
    search::SetSettings(settings);
    for (const char* w : {"包邮", "促销", "现货"}) {
        TSavedSearch s = WordSearch(w);
        s.IntervalSeconds = 900;
        FStore->AddSavedSearch(s, 1);
    }
    TChecker checker(*FStore);
    checker.SetSpacing(std::chrono::milliseconds(20));
    QSignalSpy checked(&checker, &TChecker::Checked);
    checker.Start(std::chrono::milliseconds(20));
    QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 2, 10000);
    QTest::qWait(1000);
    QCOMPARE(checked.size(), 2);
    QCOMPARE(relay.Requests.load(), 2);
    QCOMPARE(checker.Budget().WaitReason(QDateTime::currentSecsSinceEpoch(), checker.MonotonicMs()),
             TCallBudget::EWait::Day);
    QVERIFY2(checker.LimitsText().contains("今日调用 2 / 2"), qPrintable(checker.LimitsText()));
    QVERIFY2(checker.LimitsText().contains("今日的调用已用完"), qPrintable(checker.LimitsText()));
    QVERIFY2(checker.LimitsText().contains("等待中：1 项"), qPrintable(checker.LimitsText()));
    // The count is the store's: another window's checker knows it.
    TStore other(FStore->Path());
    TChecker second(other);
    QCOMPARE(second.Budget().CallsToday(QDateTime::currentSecsSinceEpoch()), 2);
}

// A seller rule: that seller's new items are no news, and every check
// keeps a market snapshot that leaves them out of its figures.
void TCheckerTest::rulesKeepItemsOutOfNewsAndFigures() {
    const sandbox::TItemSet base(sandbox::LoadCatalog(), kItems, kSeed);
    const auto step1 = base.Drifted(kSeed, 1);
    const auto step2 = base.Drifted(kSeed, 2);
    std::string word;
    std::vector<const sandbox::TItem*> fresh;
    std::vector<const sandbox::TItem*> page2;
    for (const char* w : {"包邮", "正品保证", "送礼佳品", "促销", "特惠", "现货", "一件代发",
                          "假一赔十", "厂家直销", "买一送一", "七天退换", "皇冠信誉"}) {
        const auto page1 = FirstPage(step1, w);
        page2 = FirstPage(step2, w);
        if (page1.size() >= 200 || page2.size() >= 200)
            continue;
        std::set<std::string> ids1;
        for (auto* i : page1)
            ids1.insert(i->Iid);
        fresh.clear();
        for (auto* i : page2)
            if (!ids1.count(i->Iid))
                fresh.push_back(i);
        if (!fresh.empty()) {
            word = w;
            break;
        }
    }
    QVERIFY2(!word.empty(), "no word fits; change the seed");
    const std::string seller = fresh[0]->Nick;
    int sellersNew = 0;
    int sellersOnPage = 0;
    for (auto* i : fresh)
        sellersNew += i->Nick == seller;
    for (auto* i : page2)
        sellersOnPage += i->Nick == seller;

    TSavedSearch saved = WordSearch(word);
    saved.IntervalSeconds = 3600;
    const std::int64_t id = FStore->AddSavedSearch(saved, 1);
    TChecker checker(*FStore);
    QSignalSpy alerts(&checker, &TChecker::AlertsFound);
    bool ok = false;
    {
        TSandbox sandbox(1);
        QVERIFY(sandbox.Port());
        UseRouter(sandbox.Port());
        QVERIFY(CheckAndWait(checker, id, &ok));
        QVERIFY(ok);
    }
    QVERIFY(FStore->AddRule(MakeRule(ERuleKind::Seller, seller), 5) > 0);
    TSandbox sandbox(2);
    QVERIFY(sandbox.Port());
    UseRouter(sandbox.Port());
    QVERIFY(CheckAndWait(checker, id, &ok));
    QVERIFY(ok);
    const int expectedNew = int(fresh.size()) - sellersNew;
    if (expectedNew == 0) {
        QCOMPARE(alerts.size(), 0);
    } else {
        QCOMPARE(alerts.size(), 1);
        const auto told = alerts[0].at(0).value<std::vector<TAlert>>();
        QCOMPARE(told[0].Kind, EAlert::NewItems);
        QCOMPARE(told[0].Count, expectedNew);
    }
    // Excluded items are still kept as seen.
    QCOMPARE(FStore->SeenIds(id).size() >= page2.size(), true);
    const auto snapshots = FStore->Snapshots(id);
    QCOMPARE(snapshots.size(), 2u);
    QCOMPARE(snapshots[1].ItemsRead, int(page2.size()));
    QCOMPARE(snapshots[1].ItemsExcluded, sellersOnPage);
    QCOMPARE(snapshots[1].Count, int(page2.size()) - sellersOnPage);
    QCOMPARE(snapshots[0].ItemsExcluded, 0);
    QVERIFY(snapshots[1].Time > 0 && snapshots[1].Complete);
}

// A search of more than a page, in its own (oldest first) order: the new
// listings at the next step are found, since a check reads newest first.
void TCheckerTest::newListingsFoundInABigSearch() {
    const sandbox::TItemSet base(sandbox::LoadCatalog(), kItems, kSeed);
    const auto step1 = base.Drifted(kSeed, 1);
    const auto step2 = base.Drifted(kSeed, 2);
    const auto all = [](const sandbox::TItemSet& items, const std::string& word,
                        sandbox::EOrder order) {
        sandbox::TSearchRequest r;
        r.Words = {word};
        r.Order = order;
        r.PageSize = 200;
        return sandbox::Search(items, r);
    };
    std::string word;
    std::set<std::string> expected;
    for (const char* w : {"包", "正品", "款", "新款", "新"}) {
        const auto before = all(step1, w, sandbox::EOrder::ListAsc);
        if (before.Total <= 200)
            continue;
        std::set<std::string> had;
        for (int page = 1; page <= int((before.Total + 199) / 200); ++page) {
            sandbox::TSearchRequest r;
            r.Words = {w};
            r.Order = sandbox::EOrder::ListAsc;
            r.PageSize = 200;
            r.PageNo = page;
            for (auto* i : sandbox::Search(step1, r).Items)
                had.insert(i->Iid);
        }
        expected.clear();
        for (auto* i : all(step2, w, sandbox::EOrder::ListDesc).Items)
            if (!had.count(i->Iid))
                expected.insert(i->Iid);
        if (!expected.empty()) {
            word = w;
            break;
        }
    }
    QVERIFY2(!word.empty(), "no word fits; change the seed");
    TSavedSearch saved = WordSearch(word); // oldest first, as the window's default
    saved.IntervalSeconds = 3600;
    const std::int64_t id = FStore->AddSavedSearch(saved, 1);
    TChecker checker(*FStore);
    QSignalSpy alerts(&checker, &TChecker::AlertsFound);
    bool ok = false;
    {
        TSandbox sandbox(1);
        QVERIFY(sandbox.Port());
        UseRouter(sandbox.Port());
        QVERIFY(CheckAndWait(checker, id, &ok));
        QVERIFY(ok);
    }
    TSandbox sandbox(2);
    QVERIFY(sandbox.Port());
    UseRouter(sandbox.Port());
    QVERIFY(CheckAndWait(checker, id, &ok));
    QVERIFY(ok);
    QCOMPARE(alerts.size(), 1);
    const auto told = alerts[0].at(0).value<std::vector<TAlert>>();
    QCOMPARE(told[0].Kind, EAlert::NewItems);
    QCOMPARE(told[0].Count + told[0].Entered, int(expected.size()));
}

// Watched items are read by their own id: one that went off sale is told
// "已下架", one that got cheaper is told as a drop, and neither depends on a
// saved search finding it.
void TCheckerTest::watchedItemsReadByTheirId() {
    const sandbox::TItemSet base(sandbox::LoadCatalog(), kItems, kSeed);
    const std::uint64_t step = 60;
    const auto later = base.Drifted(kSeed, step);
    const sandbox::TItem* delisted = nullptr;
    const sandbox::TItem* cheaper = nullptr;
    for (std::size_t i = 0; i < base.Items().size() && (!delisted || !cheaper); ++i) {
        const sandbox::TItem& now = later.Items()[i];
        if (!now.OnSale && !delisted)
            delisted = &base.Items()[i];
        else if (now.OnSale && now.PriceCents < base.Items()[i].PriceCents && !cheaper)
            cheaper = &base.Items()[i];
    }
    QVERIFY(delisted && cheaper);
    for (const sandbox::TItem* item : {delisted, cheaper}) {
        TFoundItem f;
        f.Iid = item->Iid;
        f.Title = item->Title;
        f.PriceCents = item->PriceCents;
        f.PostFeeCents = item->PostFeeCents;
        FStore->Watch(f, 1);
    }
    TSandbox sandbox(step);
    QVERIFY(sandbox.Port());
    TRelay relay(sandbox.Port());
    UseRouter(relay.Server.Port());
    TChecker checker(*FStore);
    checker.SetSpacing(std::chrono::milliseconds(20));
    QSignalSpy read(&checker, &TChecker::ItemRead);
    QSignalSpy alerts(&checker, &TChecker::AlertsFound);
    checker.Start(std::chrono::milliseconds(50));
    QTRY_COMPARE_WITH_TIMEOUT(read.size(), 2, 10000);
    QTest::qWait(300);
    QCOMPARE(relay.Requests.load(), 2); // read once each, then not before their time
    QStringList told;
    for (const auto& round : alerts)
        for (const TAlert& a : round.at(0).value<std::vector<TAlert>>())
            told << QString::fromStdString(a.Iid + " " + AlertText(a).substr(0, 0)) +
                        QString::number(int(a.Kind));
    told.sort();
    QStringList expected{
        QString::fromStdString(delisted->Iid + " ") + QString::number(int(EAlert::Delisted)),
        QString::fromStdString(cheaper->Iid + " ") + QString::number(int(EAlert::PriceDrop))};
    expected.sort();
    QCOMPARE(told, expected);
    const auto gone = FStore->WatchedItem(delisted->Iid);
    QCOMPARE(gone->Listing, EListing::Delisted);
    QVERIFY(gone->LastRead > 0);
    QCOMPARE(gone->NextRead, gone->LastRead + kWatchedReadInterval);
    const auto drop = FStore->WatchedItem(cheaper->Iid);
    QCOMPARE(drop->Listing, EListing::OnSale);
    QCOMPARE(drop->Item.PriceCents, later.FindItem(cheaper->Iid)->PriceCents);
}

// A platform whose lowest price falls, stays, then falls again: a 30-day
// low is told at the first fall and the second, never for the same low.
void TCheckerTest::newLowToldOnce() {
    std::atomic<int> round = 0;
    const int lows[] = {100, 90, 90, 80};
    testing::TScriptedServer platform([&](testing::TPeer& peer) {
        peer.ReadRequest();
        const int low = lows[std::min(round.load(), 3)];
        std::string items;
        for (int i = 0; i < 6; ++i) {
            if (i)
                items += ',';
            items += R"({"iid":")" + std::to_string(1000 + i) + R"(","title":"壶 )" +
                     std::to_string(i) + R"(","nick":"店","price":")" +
                     std::to_string(i == 0 ? low : 150 + i) + R"(.00","post_fee":"0.00"})";
        }
        const std::string body = R"({"items_search_response":{"total_results":6,)"
                                 R"("item_search":{"items":{"item":[)" +
                                 items + "]}}}}";
        peer.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    UseRouter(platform.Port());
    TSavedSearch s = WordSearch("壶");
    s.IntervalSeconds = 3600;
    const std::int64_t id = FStore->AddSavedSearch(s, 1);
    TChecker checker(*FStore);
    QSignalSpy alerts(&checker, &TChecker::AlertsFound);
    QStringList told;
    for (round = 0; round < 4; ++round) {
        if (round > 0)
            QTest::qWait(1100); // checks a second apart at least, as they are hours apart
        bool ok = false;
        QVERIFY(CheckAndWait(checker, id, &ok));
        QVERIFY(ok);
        QString lows;
        for (const auto& a : alerts)
            for (const TAlert& x : a.at(0).value<std::vector<TAlert>>())
                if (x.Kind == EAlert::NewLow)
                    lows = QString::fromStdString(AlertText(x));
        told << lows;
        alerts.clear();
    }
    QCOMPARE(told, (QStringList{"", "「壶」30 天新低 ¥90（中位 ¥152.50）", "",
                                "「壶」30 天新低 ¥80（中位 ¥152.50）"}));
}

// Checks of a saved search against the sandbox at drift steps far apart:
// each check's snapshot, and the trend recomputed from what the store kept,
// hold the figures of that step's own answer (price + post fee of every item
// the check read), not those of another check.
void TCheckerTest::trendFollowsTheDrift() {
    const sandbox::TItemSet base(sandbox::LoadCatalog(), kItems, kSeed);
    const std::uint64_t steps[] = {0, 8, 20, 45};
    struct TFigures {
        int Count = 0;
        std::int64_t Lowest = 0, P10 = 0, Median = 0, P90 = 0;
    };
    // A word whose items fit on one page at every step: each check reads them all.
    std::string word;
    std::vector<TFigures> expected;
    for (const char* w : {"包邮", "正品保证", "送礼佳品", "促销", "特惠", "现货"}) {
        expected.clear();
        for (std::uint64_t step : steps) {
            const auto drifted = base.Drifted(kSeed, step);
            const auto found = FirstPage(drifted, w);
            if (found.size() >= 200 || found.size() < 20)
                break;
            std::vector<std::int64_t> landed;
            for (const sandbox::TItem* i : found)
                landed.push_back(i->PriceCents + i->PostFeeCents);
            std::sort(landed.begin(), landed.end());
            expected.push_back({int(landed.size()), landed.front(), Percentile(landed, 10),
                                Percentile(landed, 50), Percentile(landed, 90)});
        }
        if (expected.size() == std::size(steps)) {
            word = w;
            break;
        }
    }
    QVERIFY2(!word.empty(), "no word fits; change the seed");
    // Every step's median its own, so that a check's figures cannot pass for another's.
    std::set<std::int64_t> medians;
    for (const TFigures& f : expected)
        medians.insert(f.Median);
    QCOMPARE(medians.size(), std::size(steps));

    TSavedSearch saved = WordSearch(word);
    saved.IntervalSeconds = 3600;
    const std::int64_t id = FStore->AddSavedSearch(saved, 1);
    TChecker checker(*FStore);
    for (std::uint64_t step : steps) {
        // Checks a second apart at least, as they are hours apart.
        const auto kept = FStore->Snapshots(id);
        if (!kept.empty())
            QTRY_VERIFY(QDateTime::currentSecsSinceEpoch() > kept.back().Time);
        TSandbox sandbox(step);
        QVERIFY(sandbox.Port());
        UseRouter(sandbox.Port());
        bool ok = false;
        QVERIFY(CheckAndWait(checker, id, &ok));
        QVERIFY2(ok, FStore->SavedSearch(id)->LastError.c_str());
    }

    const auto snapshots = FStore->Snapshots(id);
    QCOMPARE(snapshots.size(), std::size(steps));
    const auto trend = RecomputeTrend(FStore->MarketHistory(id), FStore->Rules(id), id);
    QCOMPARE(trend.size(), std::size(steps));
    for (std::size_t k = 0; k < std::size(steps); ++k) {
        const TFigures& want = expected[k];
        const TMarketSnapshot& s = snapshots[k];
        const QByteArray at = "step " + QByteArray::number(qulonglong(steps[k]));
        QVERIFY2(s.Complete, at.constData());
        QCOMPARE(s.ItemsRead, want.Count);
        QCOMPARE(s.Count, want.Count);
        QCOMPARE(s.Landed, want.Count);
        QCOMPARE(s.LowestCents, std::optional(want.Lowest));
        QCOMPARE(s.P10Cents, std::optional(want.P10));
        QCOMPARE(s.MedianCents, std::optional(want.Median));
        QCOMPARE(s.P90Cents, std::optional(want.P90));

        const TTrendPoint& p = trend[k];
        QCOMPARE(p.Time, s.Time);
        QCOMPARE(p.Stats.Count, want.Count);
        QVERIFY2(!p.Stats.TooFew, at.constData());
        QCOMPARE(p.Stats.LowestCents, want.Lowest);
        QCOMPARE(p.Stats.P10Cents, want.P10);
        QCOMPARE(p.Stats.MedianCents, want.Median);
        QCOMPARE(p.Stats.P90Cents, want.P90);
    }
}

// Another connection holding the store's write lock (another window's
// change): the check's outcome waits for it on a thread of its own while
// this one goes on; once the lock is let go the check is stored, then told.
void TCheckerTest::outcomeWaitsForTheStoreOffThisThread() {
    std::atomic<bool> answer = false;
    testing::TScriptedServer platform([&answer](testing::TPeer& peer) {
        peer.ReadRequest();
        while (!answer)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        peer.Send(testing::Answer(
            200,
            R"({"items_search_response":{"total_results":1,"item_search":{"items":)"
            R"({"item":[{"iid":"1","title":"壶","price":"1.00","post_fee":"0.00"}]}}}})",
            "Content-Type: application/json\r\n"));
    });
    UseRouter(platform.Port());
    const std::int64_t id = FStore->AddSavedSearch(WordSearch("包邮"), 1);
    TChecker checker(*FStore);
    QSignalSpy checked(&checker, &TChecker::Checked);
    checker.CheckNow(id);
    QTRY_COMPARE(checker.Checking(), id); // asked, the call counted
    const QString holder = QStringLiteral("holder");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holder);
        other.setDatabaseName(FDir->filePath("vendrix.sqlite"));
        QVERIFY(other.open());
        QSqlQuery hold(other);
        QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
        answer = true;
        // The answer read and its outcome handed over; this thread runs on.
        QTRY_VERIFY_WITH_TIMEOUT(checker.Busy() && checker.Checking() == 0, 10000);
        QTest::qWait(200);
        QVERIFY(checked.isEmpty());
        QCOMPARE(FStore->SavedSearch(id)->LastCheck, 0);
        QVERIFY(hold.exec(QStringLiteral("COMMIT")));
    }
    QSqlDatabase::removeDatabase(holder);
    QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 1, 10000);
    QVERIFY(checked[0].at(1).toBool());
    QVERIFY(FStore->SavedSearch(id)->LastCheck > 0);
    QCOMPARE(FStore->SeenIds(id), std::vector<std::string>{"1"});
}

QTEST_GUILESS_MAIN(TCheckerTest)
#include "tst_checker.moc"
