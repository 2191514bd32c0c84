#include "catalog/CatalogResource.h"
#include "catalog/CategoryRec.h"
#include "catalog/CategoryTree.h"

#include <benchmark/benchmark.h>

using namespace vendrix::catalog;

namespace {

// The shipped catalogue `times` over: later copies get fresh ids (a digit in
// front) so they form separate trees under the same groups, as a catalogue of
// that size would.
std::vector<std::string> CatalogueLines(int times) {
    const std::vector<std::string> shipped = GetResourceLines();
    std::vector<std::string> lines = shipped;
    for (int copy = 1; copy < times; ++copy)
        for (std::size_t i = kGroupCount; i < shipped.size(); ++i) {
            TCategoryRec r = ParseCategoryLine(shipped[i]);
            const std::string prefix = std::to_string(copy);
            const std::string parent = IsGroupId(r.ParentId) ? r.ParentId : prefix + r.ParentId;
            lines.push_back(prefix + r.Id + "," + parent + "," + r.Name);
        }
    return lines;
}

void Run(benchmark::State& st, const std::vector<std::string>& lines) {
    for (auto _ : st) {
        TCategoryList records = ParseCatalog(lines);
        benchmark::DoNotOptimize(BuildCategoryTree(records));
    }
    st.counters["lines"] = double(lines.size());
}

} // namespace

// Start-up work off the widgets: every line parsed into a record, then the
// three-level tree built from the records.
static void BM_CatalogParseAndBuildTree(benchmark::State& st) {
    Run(st, GetResourceLines());
}
BENCHMARK(BM_CatalogParseAndBuildTree)->Unit(benchmark::kMicrosecond);

// The same for a catalogue of about six thousand lines.
static void BM_CatalogParseAndBuildTree4x(benchmark::State& st) {
    Run(st, CatalogueLines(4));
}
BENCHMARK(BM_CatalogParseAndBuildTree4x)->Unit(benchmark::kMicrosecond);

static void BM_CatalogParse(benchmark::State& st) {
    const std::vector<std::string> lines = GetResourceLines();
    for (auto _ : st)
        benchmark::DoNotOptimize(ParseCatalog(lines));
}
BENCHMARK(BM_CatalogParse)->Unit(benchmark::kMicrosecond);

static void BM_CatalogBuildTree(benchmark::State& st) {
    const TCategoryList parsed = ParseCatalog(GetResourceLines());
    for (auto _ : st) {
        st.PauseTiming();
        TCategoryList records = parsed;
        st.ResumeTiming();
        benchmark::DoNotOptimize(BuildCategoryTree(records));
    }
}
BENCHMARK(BM_CatalogBuildTree)->Unit(benchmark::kMicrosecond);

// Reading the resource into lines: the part of start-up on the UI thread.
static void BM_CatalogReadResource(benchmark::State& st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(GetResourceLines());
}
BENCHMARK(BM_CatalogReadResource)->Unit(benchmark::kMicrosecond);
