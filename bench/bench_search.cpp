#include "search/Mapping.h"
#include "search/Query.h"

#include <benchmark/benchmark.h>

using namespace vendrix::search;

// One whole query for the window's start-up search: mapping already applied,
// 25 entries sorted, signed and encoded.
static void BM_BuildQuery(benchmark::State& st) {
    TSearchState state;
    state.PageNo = 3;
    ApplyMapping(TControlSnapshot{}, state);
    state.location_city = "杭州";
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : st)
        benchmark::DoNotOptimize(
            BuildQuery(state, "21047321", "5d1f3c9a7e2b4d6f8a0c1e3b5d7f9a2c", now));
}
BENCHMARK(BM_BuildQuery);
