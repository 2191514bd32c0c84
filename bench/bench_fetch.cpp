#include "NetServers.h"
#include "Server.h"

#include "fetch/Http.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace vendrix;

namespace {


void FetchLoop(benchmark::State& st, const std::string& url, const fetch::THttpOptions& options) {
    std::size_t bytes = 0;
    for (auto _ : st) {
        const fetch::THttpResult result = fetch::HttpGet(url, options);
        if (!result.Ok || result.Body.find("\"item\":[") == std::string::npos) {
            st.SkipWithError(("fetch failed: " + result.Error).c_str());
            break;
        }
        bytes = result.Body.size();
    }
    st.counters["body_bytes"] = double(bytes);
}

} // namespace

// One whole fetch of the window's start-up page (40 items) from a sandbox on
// loopback: connect, request, search, answer, decode.
static void BM_FetchPage(benchmark::State& st) {
    sandbox::TSandboxServer server;
    server.Start();
    FetchLoop(st, server.RouterUrl() + sandbox::StartUpQuery(), {});
}
BENCHMARK(BM_FetchPage)->Unit(benchmark::kMillisecond);

// The same over https: the sandbox behind nginx as a TLS front (a throw-away
// CA trusted through ca_file), a fresh connection and handshake each time,
// as the worker makes them.
static void BM_FetchPageTls(benchmark::State& st) {
    sandbox::TSandboxServer server;
    server.Start();
    try {
        testing::TCertificates certs;
        certs.Issue("localhost", "DNS:localhost,IP:127.0.0.1");
        testing::TNginx nginx(certs, "localhost", std::uint16_t(server.Port()));
        fetch::THttpOptions options;
        options.CaFile = certs.CaFile().toStdString();
        FetchLoop(st, nginx.Origin() + "/router/rest?" + sandbox::StartUpQuery(), options);
    } catch (const std::exception& e) {
        st.SkipWithError(e.what()); // nginx-light or openssl missing
    }
}
BENCHMARK(BM_FetchPageTls)->Unit(benchmark::kMillisecond);
