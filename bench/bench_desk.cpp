// The desk: recording a shown page's observations (on the UI thread, so it
// must stay small), opening the desk on a big store, to first paint, and the
// market's figures over a sweep, a year of snapshots and a year's trend; the
// market view opened, to first paint, and a sweep's page on the UI thread.
#include "desk/core/Checker.h"
#include "desk/core/Item.h"
#include "desk/core/MarketStats.h"
#include "desk/core/Recorder.h"
#include "desk/core/Rules.h"
#include "desk/core/Store.h"
#include "desk/core/Sweep.h"
#include "desk/core/Trend.h"
#include "desk/window/Desk.h"
#include "desk/window/DeskWindow.h"
#include "desk/window/MarketView.h"
#include "search/Settings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace vendrix::desk;
namespace render = vendrix::render;

namespace {

// A 200-item answer as the platform sends it, prices shifted by `shift` cents.
std::string PageBody(int shift) {
    std::string body =
        R"({"items_search_response":{"total_results":5000,"item_search":{"items":{"item":[)";
    for (int i = 0; i < 200; ++i) {
        if (i)
            body += ',';
        body +=
            R"({"iid":")" + std::to_string(520000000000 + i) +
            R"(","title":"2026新款韩版<span class=H>包包</span>女士单肩斜挎包 时尚百搭真皮小方包 )" +
            std::to_string(i) + R"(","nick":"杭州小店","location":{"city":"杭州"},"price":")" +
            FormatCents(12800 + i * 100 + shift) + R"(","post_fee":"10.00","volume":)" +
            std::to_string(i) + R"(,"score":7,"pic_url":"http://127.0.0.1:8930/pics/)" +
            std::to_string(520000000000 + i) + R"(.jpg"})";
    }
    body += "]}}}}";
    return body;
}

TFoundItem Watched(int i, int shift) {
    TFoundItem f;
    f.Iid = std::to_string(520000000000 + i);
    f.Title = "关注的宝贝 " + std::to_string(i) + " 2026新款韩版包包女士单肩斜挎包 时尚百搭";
    f.Nick = "杭州小店";
    f.City = "杭州";
    f.PriceCents = 12800 + i * 100 + shift;
    f.PostFeeCents = 1000;
    f.Volume = i;
    f.Score = 7;
    f.PicUrl = "http://127.0.0.1:9/pics/" + f.Iid + ".jpg";
    f.Link = "http://127.0.0.1:9/auction/item_detail.jhtml?item_id=" + f.Iid;
    return f;
}

// 1,000 watched items with 100 observations each, built once.
struct TBigStore {
    QTemporaryDir Dir;
    QString Path;
    TBigStore() : Path(Dir.filePath("vendrix.sqlite")) {
        TStore store(Path);
        for (int i = 0; i < 1000; ++i)
            store.Watch(Watched(i, 0), 1000);
        for (int round = 1; round < 100; ++round) {
            std::vector<TFoundItem> page;
            for (int i = 0; i < 1000; ++i)
                page.push_back(Watched(i, (round * 37 + i) % 50 * 10));
            store.RecordObservations(page, 1000 + round * 3600);
        }
    }
};

TBigStore& BigStore() {
    static TBigStore store;
    return store;
}

} // namespace

// A shown page of 200 cards, all watched. Arg 0: nothing changed since the
// last page; 1: every price changed.
//
// On the window's thread: handing the answer to the desk's store writer.
static void BM_DeskRecordPage200_UiThread(benchmark::State& state) {
    QTemporaryDir dir;
    TDesk desk(nullptr, dir.filePath("vendrix.sqlite"), QDBusConnection(QStringLiteral("none")));
    for (int i = 0; i < 200; ++i)
        desk.Store()->Watch(Watched(i, 0), 1);
    const bool change = state.range(0) != 0;
    // The window hands the answer over as it read it for the page.
    const auto read = [](const std::string& body) {
        return std::make_shared<const render::TAnswer>(render::ReadAnswer(body));
    };
    const auto same = read(PageBody(0));
    const std::shared_ptr<const render::TAnswer> answers[2] = {read(PageBody(10)),
                                                               read(PageBody(20))};
    int calls = 0;
    int recorded = 0;
    QObject::connect(&desk, &TDesk::Recorded, [&recorded] { ++recorded; });
    for (auto _ : state) {
        desk.RecordPage(change ? answers[calls % 2] : same);
        ++calls;
        state.PauseTiming();
        // The writer is done before the next page is shown.
        while (recorded < calls)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        state.ResumeTiming();
    }
}
// A fixed count: each page waits (untimed) for the writer, so a time-based
// count of a few microseconds a page would wait for minutes.
BENCHMARK(BM_DeskRecordPage200_UiThread)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

// On the store writer's thread: take the items of the answer read for the page
// and record what changed.
static void BM_DeskRecordPage200_Recorder(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("vendrix.sqlite");
    {
        TStore store(path);
        for (int i = 0; i < 200; ++i)
            store.Watch(Watched(i, 0), 1);
    }
    TStore store(path);
    const bool change = state.range(0) != 0;
    const render::TAnswer same = render::ReadAnswer(PageBody(0));
    const render::TAnswer answers[2] = {render::ReadAnswer(PageBody(10)),
                                        render::ReadAnswer(PageBody(20))};
    int n = 0;
    for (auto _ : state) {
        ++n;
        RecordAnswer(store, change ? answers[n % 2] : same, "http://127.0.0.1:8930", 1000 + n);
    }
    state.counters["store_bytes"] = static_cast<double>(TStore(path).SizeOnDisk());
}
BENCHMARK(BM_DeskRecordPage200_Recorder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Opening the desk on 1,000 watched items and 100,000 observations: the
// store opened, the searches and items read, the window laid out and painted.
static void BM_DeskOpenToFirstPaint(benchmark::State& state) {
    TBigStore& big = BigStore();
    for (auto _ : state) {
        TStore store(big.Path);
        TDeskWindow window(store);
        window.resize(1100, 760);
        const QPixmap painted = window.grab();
        benchmark::DoNotOptimize(painted.cacheKey());
    }
    TStore store(big.Path);
    state.counters["store_bytes"] = static_cast<double>(store.SizeOnDisk());
    state.counters["watched"] = static_cast<double>(store.WatchedItems().size());
}
BENCHMARK(BM_DeskOpenToFirstPaint)->Unit(benchmark::kMillisecond);

// The market's figures over a sweep of 4,000 items from 300 sellers in 40
// cities, one in twenty without a post fee.
static void BM_MarketStats4000(benchmark::State& state) {
    std::vector<TMarketItem> items(4000);
    std::uint64_t dice = 1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        dice = dice * 6364136223846793005ull + 1442695040888963407ull;
        TMarketItem& item = items[i];
        item.Iid = std::to_string(520000000000 + i);
        item.Nick = "卖家" + std::to_string((dice >> 33) % 300) + "号店";
        item.City = "城市" + std::to_string((dice >> 20) % 40);
        item.PriceCents = 5000 + static_cast<std::int64_t>((dice >> 45) % 20000);
        if (i % 20 != 0)
            item.PostFeeCents = static_cast<std::int64_t>((dice >> 12) % 3) * 500;
    }
    for (auto _ : state) {
        const TMarketStats stats = ComputeMarketStats(items);
        benchmark::DoNotOptimize(stats.MedianCents);
    }
}
BENCHMARK(BM_MarketStats4000)->Unit(benchmark::kMicrosecond);

namespace {

// A check's figures, varied a little from check to check.
TMarketSnapshot YearSnapshot(std::int64_t search, int check) {
    TMarketSnapshot s;
    s.SearchId = search;
    s.Time = 1767225600 + check * 21600;
    s.PagesRead = 5;
    s.Complete = check % 7 != 0;
    s.ItemsRead = 200;
    s.ItemsExcluded = check % 5;
    s.Count = s.ItemsRead - s.ItemsExcluded;
    s.WithoutPostFee = check % 11;
    s.Landed = s.Count - s.WithoutPostFee;
    const std::int64_t level = 12800 + (check * 37 + search * 101) % 900;
    s.LowestCents = level / 3;
    s.P10Cents = level * 6 / 10;
    s.Q1Cents = level * 8 / 10;
    s.MedianCents = level;
    s.Q3Cents = level * 12 / 10;
    s.P90Cents = level * 15 / 10;
    s.HighestCents = level * 4;
    s.MeanLowest5Cents = level * 45 / 100;
    return s;
}

} // namespace

// A year of four checks a day for twenty saved searches: 29,200 snapshots,
// one transaction each, as the checks store them. The counters are the
// store's bytes without and with them, the journal folded in.
static void BM_MarketSnapshotsYear(benchmark::State& state) {
    constexpr int kSearches = 20, kChecks = 4 * 365;
    double before = 0, after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.filePath("vendrix.sqlite");
        std::vector<std::int64_t> ids;
        {
            TStore store(path);
            for (int i = 0; i < kSearches; ++i) {
                TSavedSearch s;
                s.Name = "搜索 " + std::to_string(i);
                s.Entry.Controls.KeyWord = s.Name;
                s.IntervalSeconds = 21600;
                ids.push_back(store.AddSavedSearch(s, 1767225600));
            }
        }
        before = static_cast<double>(QFileInfo(path).size());
        state.ResumeTiming();
        {
            TStore store(path);
            for (int check = 0; check < kChecks; ++check)
                for (std::int64_t id : ids)
                    store.AddSnapshot(YearSnapshot(id, check));
        }
        // The last connection closed has folded the journal into the file.
        after = static_cast<double>(QFileInfo(path).size());
    }
    state.counters["snapshots"] = kSearches * kChecks;
    state.counters["store_bytes_before"] = before;
    state.counters["store_bytes_after"] = after;
    state.counters["bytes_per_snapshot"] = (after - before) / (kSearches * kChecks);
}
BENCHMARK(BM_MarketSnapshotsYear)->Iterations(1)->Unit(benchmark::kMillisecond);

namespace {

// A year of one saved search's checks, four a day, 100 items each: two
// items replaced and ten prices changed at every check.
struct TYearOfChecks {
    QTemporaryDir Dir;
    QString Path;
    std::int64_t Id = 0;
    TYearOfChecks() : Path(Dir.filePath("vendrix.sqlite")) {
        TStore store(Path);
        TSavedSearch s;
        s.Name = "包包";
        Id = store.AddSavedSearch(s, 1767225600);
        std::vector<TFoundItem> found;
        for (int i = 0; i < 100; ++i)
            found.push_back(Watched(i, 0));
        int next = 100;
        for (int check = 0; check < 4 * 365; ++check) {
            const TTime time = 1767225600 + check * 21600;
            if (check > 0)
                for (int k = 0; k < 2; ++k)
                    found[(check * 7 + k * 50) % 100] = Watched(next++, 0);
            for (int k = 0; k < 10; ++k)
                found[(check * 13 + k * 10) % 100].PriceCents += (check + k) % 2 ? 100 : -100;
            TStore::TCheckOutcome o;
            o.SearchId = Id;
            o.Time = time;
            o.Ok = true;
            o.Found = found;
            o.Baseline = check == 0;
            store.ApplyCheck(o);
            TMarketSnapshot snapshot = YearSnapshot(Id, check);
            snapshot.Time = time;
            store.AddSnapshot(snapshot);
        }
    }
};

TYearOfChecks& YearOfChecks() {
    static TYearOfChecks year;
    return year;
}

} // namespace

// The trend recomputed under today's rules, a word and a seller: the kept
// history read from the store, then the figures at each of 1,460 checks.
static void BM_MarketTrendYear(benchmark::State& state) {
    TYearOfChecks& year = YearOfChecks();
    TStore store(year.Path);
    const std::vector<TRule> rules = {MakeRule(ERuleKind::Word, "关注的宝贝 7"),
                                      MakeRule(ERuleKind::Seller, "某家小店", year.Id)};
    std::size_t points = 0, items = 0;
    for (auto _ : state) {
        const TMarketHistory history = store.MarketHistory(year.Id);
        const auto trend = RecomputeTrend(history, rules, year.Id);
        points = trend.size();
        items = history.Items.size();
        benchmark::DoNotOptimize(trend.back().Stats.MedianCents);
    }
    state.counters["checks"] = static_cast<double>(points);
    state.counters["items"] = static_cast<double>(items);
    state.counters["store_bytes"] = static_cast<double>(store.SizeOnDisk());
}
BENCHMARK(BM_MarketTrendYear)->Unit(benchmark::kMillisecond);

namespace {

// A saved search whose last sweep found 4,000 items (300 sellers, 40
// cities, prices over two decades), with a snapshot a day for a year.
struct TSweptSearch {
    QTemporaryDir Dir;
    QString Path;
    std::int64_t Id = 0;
    TSweptSearch() : Path(Dir.filePath("vendrix.sqlite")) {
        TStore store(Path);
        TSavedSearch s;
        s.Name = "包包";
        Id = store.AddSavedSearch(s, 1767225600);
        std::vector<TFoundItem> found;
        for (int i = 0; i < 4000; ++i) {
            TFoundItem f = Watched(i, 0);
            f.Nick = "小店 " + std::to_string(i % 300);
            f.City = "城市 " + std::to_string(i % 40);
            f.PriceCents = 1000 + (i * 7919) % 200000;
            found.push_back(std::move(f));
        }
        const TTime last = 1767225600 + 364 * 86400;
        store.RecordSweep(Id, found, last);
        for (int day = 0; day < 365; ++day) {
            TMarketSnapshot snapshot = YearSnapshot(Id, day);
            snapshot.Time = 1767225600 + day * 86400;
            store.AddSnapshot(snapshot);
        }
    }
};

} // namespace

// Opening the market view on it: the store opened, the items, rules and
// snapshots read, the figures, list and histogram made, the window laid out
// and painted. Arg 1 also runs what follows the first paint: the trend
// recomputed under today's rules from the kept observations.
static void BM_MarketViewOpenToFirstPaint(benchmark::State& state) {
    static TSweptSearch swept;
    for (auto _ : state) {
        TStore store(swept.Path);
        TMarketView view(store);
        view.resize(900, 760);
        view.ShowSearch(swept.Id);
        const QPixmap painted = view.grab();
        benchmark::DoNotOptimize(painted.cacheKey());
        if (state.range(0))
            QCoreApplication::processEvents();
    }
    TStore store(swept.Path);
    TMarketView view(store);
    view.ShowSearch(swept.Id);
    state.counters["items"] = static_cast<double>(view.Rows().size());
    state.counters["snapshots"] = static_cast<double>(view.Snapshots().size());
}
BENCHMARK(BM_MarketViewOpenToFirstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

namespace {

// A 200-item answer of new items, their ids from `first` on.
std::string SweepPageBody(std::int64_t first) {
    std::string body =
        R"({"items_search_response":{"total_results":4000,"item_search":{"items":{"item":[)";
    for (int i = 0; i < 200; ++i) {
        if (i)
            body += ',';
        const std::string iid = std::to_string(first + i);
        body +=
            R"({"iid":")" + iid +
            R"(","title":"2026新款韩版<span class=H>包包</span>女士单肩斜挎包 时尚百搭真皮小方包",)"
            R"("nick":"小店 )" +
            std::to_string(i % 30) + R"(","location":{"city":"杭州"},"price":")" +
            FormatCents(12800 + i * 100) + R"(","post_fee":"10.00","volume":)" + std::to_string(i) +
            R"(,"score":7,"pic_url":"http://127.0.0.1:8930/pics/)" + iid + R"(.jpg"})";
    }
    body += "]}}}}";
    return body;
}

} // namespace

// What one page of a sweep costs the window's thread: the answer handed to
// the sweep's thread, its 200 new items taken back, the next page asked for.
// The CPU column is the window's thread alone; the wall time includes the
// sweep's thread reading and recording the page meanwhile. Arg 0: an unsaved
// search (only watched or searched items are observed); 1: a saved search's
// sweep (its items seen, shown values and observations kept).
static void BM_SweepPage200_UiThread(benchmark::State& state) {
    QTemporaryDir dir;
    TStore store(dir.filePath("vendrix.sqlite"));
    // Held by a long ban: the pages asked for are queued, never sent, so
    // that what is timed is the sweep's part alone.
    TChecker checker(store);
    vendrix::search::TPlatformError ban;
    ban.Class = vendrix::search::EPlatformErrorClass::Ban;
    ban.BanSeconds = 86400;
    checker.NoteAnswer(ban);
    vendrix::search::TSettings settings = vendrix::search::Settings();
    settings.MarketPages = 20;
    vendrix::search::SetSettings(settings);
    std::optional<std::int64_t> id;
    if (state.range(0)) {
        TSavedSearch s;
        s.Name = "包包";
        id = store.AddSavedSearch(s, 1);
    }
    std::int64_t next = 520000000000;
    std::unique_ptr<TSweep> sweep;
    for (auto _ : state) {
        state.PauseTiming();
        if (!sweep || !sweep->Running()) {
            sweep = std::make_unique<TSweep>(store, checker, vendrix::search::TSearchEntry{}, id);
            sweep->Start();
        }
        std::string body = SweepPageBody(next);
        next += 200;
        const int read = sweep->Result().PagesRead;
        state.ResumeTiming();
        sweep->TakeAnswer(true, std::move(body), {});
        // The page comes back from the sweep's thread; the thread waits
        // meanwhile, without spinning.
        QEventLoop loop;
        QObject::connect(sweep.get(), &TSweep::Progress, &loop, &QEventLoop::quit);
        QObject::connect(sweep.get(), &TSweep::Failed, &loop, &QEventLoop::quit);
        loop.exec();
        if (sweep->Result().PagesRead == read)
            state.SkipWithError("the page was not taken");
    }
    sweep.reset();
}
BENCHMARK(BM_SweepPage200_UiThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
