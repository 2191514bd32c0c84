// The desk: recording a shown page's observations (on the UI thread, so it
// must stay small), opening the desk on a big store, to first paint, and the
// market's figures over a sweep.
#include "desk/Desk.h"
#include "desk/DeskWindow.h"
#include "desk/Item.h"
#include "desk/MarketStats.h"
#include "desk/Recorder.h"
#include "desk/Store.h"

#include <QCoreApplication>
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
// On the window's thread: handing the answer to the desk's recorder thread.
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
        // The recorder is done before the next page is shown.
        while (recorded < calls)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeskRecordPage200_UiThread)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// On the recorder's thread: take the items of the answer read for the page
// and record what changed.
static void BM_DeskRecordPage200_Recorder(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("vendrix.sqlite");
    {
        TStore store(path);
        for (int i = 0; i < 200; ++i)
            store.Watch(Watched(i, 0), 1);
    }
    TRecorder recorder(path);
    const bool change = state.range(0) != 0;
    const render::TAnswer same = render::ReadAnswer(PageBody(0));
    const render::TAnswer answers[2] = {render::ReadAnswer(PageBody(10)),
                                        render::ReadAnswer(PageBody(20))};
    int n = 0;
    for (auto _ : state) {
        ++n;
        recorder.Record(change ? answers[n % 2] : same, "http://127.0.0.1:8930", 1000 + n);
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
