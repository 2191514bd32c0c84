#include "Assets.h"
#include "Router.h"
#include "Server.h"


#include <benchmark/benchmark.h>

using namespace vendrix;
using namespace vendrix::sandbox;

namespace {

// The window's start-up search: keyword "包包", prices 100 to 500 and new
// goods (credit 1 to 15 and order as the window sets them), 40 a page.
TParams StartUpParams(const QDateTime& now) {
    return ParseQuery(StartUpQuery(1, now));
}

} // namespace

// The whole router over the default item set: checks, signature, search and
// the JSON answer.
static void BM_SandboxRouterSearch(benchmark::State& st) {
    const auto items = DefaultItemSet();
    const TCredentials credentials = DefaultCredentials();
    const QDateTime now = QDateTime::currentDateTime();
    const TParams params = StartUpParams(now);
    std::size_t bytes = 0;
    for (auto _ : st) {
        const TRouterAnswer answer =
            HandleRouter(*items, credentials, params, "127.0.0.1:8930", now);
        bytes = answer.Json.size();
        benchmark::DoNotOptimize(answer);
    }
    st.counters["items"] = double(items->Items().size());
    st.counters["answer_bytes"] = double(bytes);
}
BENCHMARK(BM_SandboxRouterSearch)->Unit(benchmark::kMillisecond);

// The search alone: one pass over the presorted index with the filters.
static void BM_SandboxSearch(benchmark::State& st) {
    const auto items = DefaultItemSet();
    const auto request = ReadSearchRequest(*items, StartUpParams(QDateTime::currentDateTime()));
    std::size_t total = 0;
    for (auto _ : st) {
        const TSearchPage page = Search(*items, *request);
        total = page.Total;
        benchmark::DoNotOptimize(page);
    }
    st.counters["matches"] = double(total);
}
BENCHMARK(BM_SandboxSearch)->Unit(benchmark::kMillisecond);

// Building the default item set from the embedded catalogue (start-up cost).
static void BM_SandboxGenerate(benchmark::State& st) {
    const auto records = LoadCatalog();
    for (auto _ : st)
        benchmark::DoNotOptimize(TItemSet(records, kDefaultItemCount, kDefaultSeed));
}
BENCHMARK(BM_SandboxGenerate)->Unit(benchmark::kMillisecond);

// One item picture, drawn and encoded as the picture host answers it; a
// page of results asks for 40 of them.
static void BM_SandboxPicture(benchmark::State& st) {
    const auto items = DefaultItemSet();
    std::size_t i = 0;
    std::size_t bytes = 0;
    for (auto _ : st) {
        const std::string jpeg = ItemPictureJpeg(items->Items()[i++ % items->Items().size()]);
        bytes = jpeg.size();
        benchmark::DoNotOptimize(jpeg);
    }
    st.counters["jpeg_bytes"] = double(bytes);
}
BENCHMARK(BM_SandboxPicture)->Unit(benchmark::kMicrosecond);
