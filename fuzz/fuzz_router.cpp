// The sandbox router on any query: no crash, and every answer is JSON in
// valid UTF-8. Half the inputs get a valid frame (key, method, version,
// time) so the search or the item itself is reached; every input is signed
// correctly.
#include "FuzzCheck.h"

#include "ItemSet.h"
#include "Router.h"
#include "Server.h"
#include "render/Json.h"
#include "search/Query.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace vendrix;

// Takes the first byte as a control byte and the rest as a raw query, signs the parameters the way
// the router checks them, and requires the answer to be valid UTF-8 that parses as JSON. Bit 0 of
// the control byte forces a valid frame and bit 1 picks which method that frame names.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The item set, credentials and clock are built once per process and shared by every input, so
    // each run pays only for the routing, and answers never depend on when the run happens.
    static const auto items = [] {
        return sandbox::TItemSet(sandbox::LoadCatalog(), 2000, sandbox::kDefaultSeed);
    }();
    static const sandbox::TCredentials credentials = sandbox::DefaultCredentials();
    static const QDateTime now = QDateTime::fromString(QStringLiteral("2026-01-02 03:04:05"),
                                                       QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // An empty input has no control byte to read.
    if (size < 1)
        return 0;
    const std::string_view query(reinterpret_cast<const char*>(data) + 1, size - 1);
    sandbox::TParams params = sandbox::ParseQuery(query);
    // Any sign the input carries is dropped, because a correct one is appended below.
    std::erase_if(params, [](const auto& p) { return p.first == "sign"; });
    if (data[0] & 1) {
        // The four frame fields are removed before being added, so copies from the input cannot
        // sit beside them.
        std::erase_if(params, [](const auto& p) {
            return p.first == "app_key" || p.first == "method" || p.first == "v" ||
                   p.first == "timestamp";
        });
        params.emplace_back("app_key", credentials.AppKey);
        params.emplace_back("method", data[0] & 2 ? "taobao.item.get" : "taobao.items.search");
        params.emplace_back("timestamp", "2026-01-02 03:04:05");
        params.emplace_back("v", "2.0");
    }
    // Each entry is name=value followed by '&', the last one included, so {a=1, b=2} joins as
    // "a=1&b=2&" once sorted by CompareParams.
    std::vector<std::string> entries;
    for (const auto& [name, value] : params)
        entries.push_back(name + "=" + value);
    std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        return search::CompareParams(a, b) < 0;
    });
    std::string joined;
    for (const auto& e : entries)
        joined.append(e).push_back('&');
    // The sign is appended only after the joined text is built, so it never signs itself.
    params.emplace_back("sign", search::BuildSign(joined, credentials.AppSecret));

    const sandbox::TRouterAnswer answer =
        sandbox::HandleRouter(items, credentials, params, "127.0.0.1:8930", now);
    FUZZ_CHECK(QByteArrayView(answer.Json.data(), qsizetype(answer.Json.size())).isValidUtf8());
    // Only the ok flag matters here; the parsed value is discarded.
    bool ok = false;
    (void)render::ParseJson(answer.Json, &ok);
    FUZZ_CHECK(ok);
    return 0;
}
