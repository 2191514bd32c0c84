#include "render/ResultPage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

// A 200-item answer of about 100 KB, shaped like the platform's.
std::string LargeResponse() {
    std::string items;
    for (int i = 0; i < 200; ++i) {
        const std::string n = std::to_string(i);
        if (i)
            items += ',';
        items += R"({"iid":)" + std::to_string(3000000000LL + i) +
                 R"(,"title":"2010新款韩版<span class=H>包包</span>女士单肩斜挎手提大包 第)" + n +
                 R"(号 & 正品保证","pic_url":"http://img01.taobaocdn.com/bao/uploaded/i1/)" + n +
                 R"(/T1abcdefghijklmnopqrstuvwxyz_160x160.jpg","price":")" + n +
                 R"(.50","post_fee":10.00,"nick":"韩流时尚小铺_)" + n +
                 R"(","location":{"state":"浙江","city":"杭州"},"score":)" +
                 std::to_string(i % 22) + R"(,"cid":50006842,"num":)" + n +
                 R"(,"type":"fixed","stuff_status":"new","props":"20000:3275069;1627207:28326;)"
                 R"(20021:105255;20551:22252803;20608:40656","delist_time":"2010-03-01 12:00:00"})";
    }
    return R"({"items_search_response":{"total_results":123456,"item_search":{"items":{"item":[)" +
           items + "]}}}}";
}

} // namespace

static void BM_ShowResults(benchmark::State& st) {
    const std::string body = LargeResponse();
    for (auto _ : st) {
        auto view = vendrix::render::ComputeResults(body, 200, 3, true, "http://item.taobao.com",
                                                    "http://pics.taobao.com");
        benchmark::DoNotOptimize(view);
    }
    st.counters["body_bytes"] = static_cast<double>(body.size());
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * body.size()));
}
BENCHMARK(BM_ShowResults)->Unit(benchmark::kMicrosecond);

namespace {

// A 20 MB answer with 200 items. Shape 0: the bulk is in members the page
// never reads (a long description and a list of numbers per item); shape 1:
// the bulk is in the titles themselves; shape 2: each title is a long list of
// small numbers (the costliest shape for a value tree).
std::string BigAnswer(int shape) {
    constexpr std::size_t kTarget = 20u << 20;
    constexpr int kItems = 200;
    const std::size_t perItem = kTarget / kItems;
    std::string items;
    items.reserve(kTarget + 4096);
    for (int i = 0; i < kItems; ++i) {
        if (i)
            items += ',';
        const std::string n = std::to_string(i);
        std::string title = "2010新款韩版<span class=H>包包</span> &amp; 正品 " + n;
        std::string extra;
        if (shape == 0) {
            extra = R"(,"desc":")" + std::string(perItem / 2, 'd') + R"(","props":[)";
            while (extra.size() < perItem - 16)
                extra += "12.50,7,";
            extra += "0]";
        } else if (shape == 1) {
            while (title.size() < perItem - 200)
                title += " 韩版包包女士单肩斜挎手提大包";
        }
        std::string titleJson = "\"" + title + "\"";
        if (shape == 2) {
            titleJson = "[";
            while (titleJson.size() < perItem - 200)
                titleJson += "1,";
            titleJson += "0]";
        }
        items += R"({"iid":)" + std::to_string(3000000000LL + i) + R"(,"title":)" + titleJson +
                 R"(,"pic_url":"http://img01.example/)" + n +
                 R"(.jpg","price":"12.50",)"
                 R"("post_fee":10.00,"nick":"小铺_)" +
                 n + R"(","location":{"city":"杭州"},"score":)" + std::to_string(i % 21) + extra +
                 "}";
    }
    return R"({"items_search_response":{"total_results":123456,"item_search":{"items":{"item":[)" +
           items + "]}}}}";
}

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// Extra resident memory at the peak of `work`, in bytes (Linux: the peak is
// reset through /proc/self/clear_refs first).
template <typename F> double PeakExtraBytes(F&& work) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKb("VmRSS:");
    work();
    return static_cast<double>(StatusKb("VmHWM:") - before) * 1024.0;
}

} // namespace

// The work a pool thread does for one answer: read it, build the page, turn
// it into the text the browser gets.
static void BM_BigAnswer(benchmark::State& st) {
    const std::string body = BigAnswer(static_cast<int>(st.range(0)));
    const auto read = [&] {
        auto view = vendrix::render::ComputeResults(body, 200, 1, false, "http://item.example",
                                                    "http://pic.example");
        QString html = QString::fromUtf8(view.Html.data(), qsizetype(view.Html.size()));
        benchmark::DoNotOptimize(html);
        return html.size();
    };
    const double peak = PeakExtraBytes(read);
    for (auto _ : st)
        benchmark::DoNotOptimize(read());
    st.counters["answer_MB"] = static_cast<double>(body.size()) / (1 << 20);
    st.counters["peak_extra_MB"] = peak / (1 << 20);
    st.counters["peak_extra_x_answer"] = peak / static_cast<double>(body.size());
}
BENCHMARK(BM_BigAnswer)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the UI thread does with a built page: the answer moved into the
// search state, the pager resolved, and the page turned into the script
// literal the browser writer sends (the same JSON encoding the writer uses).
static void BM_BigAnswerUiShare(benchmark::State& st) {
    const std::string answer = BigAnswer(static_cast<int>(st.range(0)));
    auto view = vendrix::render::ComputeResults(answer, 200, 1, false, "http://item.example",
                                                "http://pic.example");
    const QString html = QString::fromUtf8(view.Html.data(), qsizetype(view.Html.size()));
    view.Html.clear();
    std::string body = answer;
    std::string state;
    for (auto _ : st) {
        state = std::move(body);
        vendrix::render::ResolvePager(view, 1, false, false);
        const QByteArray literal = QJsonDocument(QJsonArray{html}).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(literal.size());
        body = std::move(state);
    }
    st.counters["page_MB"] = static_cast<double>(html.size()) * 2 / (1 << 20);
}
BENCHMARK(BM_BigAnswerUiShare)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
