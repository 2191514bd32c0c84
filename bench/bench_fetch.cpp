#include "NetServers.h"
#include "Server.h"

#include "fetch/Http.h"
#include "fetch/Tls.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <stdexcept>

using namespace vendrix;

namespace {

// `before` runs ahead of each fetch; with `resumed` set every fetch must
// have resumed its TLS session.
void FetchLoop(benchmark::State& st, const std::string& url, const fetch::THttpOptions& options,
               const std::function<void()>& before = {}, bool resumed = false) {
    std::size_t bytes = 0;
    for (auto _ : st) {
        if (before)
            before();
        const fetch::THttpResult result = fetch::HttpGet(url, options);
        if (!result.Ok || result.Body.find("\"item\":[") == std::string::npos) {
            st.SkipWithError(("fetch failed: " + result.Error).c_str());
            break;
        }
        if (result.Resumed != resumed) {
            st.SkipWithError(resumed ? "handshake not resumed" : "handshake resumed");
            break;
        }
        bytes = result.Body.size();
    }
    st.counters["body_bytes"] = double(bytes);
}

// The sandbox behind nginx as a TLS front (a throw-away CA trusted through
// ca_file), fetched over a fresh connection each time, as the worker does;
// `resume` says whether the client keeps its sessions between fetches.
void FetchOverTls(benchmark::State& st, bool resume) {
    sandbox::TSandboxServer server;
    server.Start();
    try {
        testing::TCertificates certs;
        certs.Issue("localhost", "DNS:localhost,IP:127.0.0.1");
        testing::TNginx nginx(certs, "localhost", std::uint16_t(server.Port()));
        fetch::THttpOptions options;
        options.CaFile = certs.CaFile().toStdString();
        std::string error;
        const auto context = fetch::SharedContext(options.CaFile, error);
        if (!context)
            throw std::runtime_error(error);
        fetch::ForgetSessions(*context);
        const std::string url = nginx.Origin() + "/router/rest?" + sandbox::StartUpQuery();
        if (resume) {
            if (!fetch::HttpGet(url, options).Ok) // the first search, with its full handshake
                throw std::runtime_error("first fetch failed");
            FetchLoop(st, url, options, {}, true);
        } else {
            FetchLoop(st, url, options, [&context] { fetch::ForgetSessions(*context); });
        }
    } catch (const std::exception& e) {
        st.SkipWithError(e.what()); // nginx-light or openssl missing
    }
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

// The same through nginx as a plain-HTTP front: what the https fetches below
// cost besides TLS (nginx's own connection to the sandbox for each request).
static void BM_FetchPageFronted(benchmark::State& st) {
    sandbox::TSandboxServer server;
    server.Start();
    try {
        testing::TCertificates certs;
        testing::TNginx nginx(certs, "", std::uint16_t(server.Port()));
        FetchLoop(st,
                  "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/router/rest?" +
                      sandbox::StartUpQuery(),
                  {});
    } catch (const std::exception& e) {
        st.SkipWithError(e.what()); // nginx-light missing
    }
}
BENCHMARK(BM_FetchPageFronted)->Unit(benchmark::kMillisecond);

// The same over https with a full handshake each time: the first search to
// a gateway (no session kept for it).
static void BM_FetchPageTls(benchmark::State& st) {
    FetchOverTls(st, false);
}
BENCHMARK(BM_FetchPageTls)->Unit(benchmark::kMillisecond);

// Repeated searches to one gateway: each new connection resumes the TLS
// session of the search before.
static void BM_FetchPageTlsResumed(benchmark::State& st) {
    FetchOverTls(st, true);
}
BENCHMARK(BM_FetchPageTlsResumed)->Unit(benchmark::kMillisecond);
