#include "Server.h"

#include "fetch/Http.h"
#include "search/Mapping.h"
#include "search/Query.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace vendrix;

// One whole fetch of the window's start-up page (40 items) from a sandbox on
// loopback: connect, request, search, answer, decode.
static void BM_FetchPage(benchmark::State& st) {
    sandbox::TSandboxServer server;
    server.Start();
    search::TSearchState state;
    state.PageNo = 1;
    search::ApplyMapping(search::TControlSnapshot{}, state);
    const sandbox::TCredentials credentials = sandbox::DefaultCredentials();
    const std::string url =
        server.RouterUrl() + search::BuildQuery(state, credentials.AppKey, credentials.AppSecret,
                                                QDateTime::currentDateTime());
    std::size_t bytes = 0;
    for (auto _ : st) {
        const fetch::THttpResult result = fetch::HttpGet(url);
        if (!result.Ok || result.Body.find("\"item\":[") == std::string::npos) {
            st.SkipWithError(("fetch failed: " + result.Error).c_str());
            break;
        }
        bytes = result.Body.size();
    }
    st.counters["body_bytes"] = double(bytes);
}
BENCHMARK(BM_FetchPage)->Unit(benchmark::kMillisecond);
