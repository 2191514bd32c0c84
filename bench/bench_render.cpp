#include "render/ResultPage.h"

#include <benchmark/benchmark.h>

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
