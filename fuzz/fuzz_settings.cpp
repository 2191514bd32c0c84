// The settings file on any bytes: no crash, no hang, every problem line fit
// for a terminal, and every value taken passes the checks the program relies
// on (a proxy and a router with a plain host, no user info in the router).
#include "FuzzCheck.h"

#include "search/Host.h"
#include "search/Proxy.h"
#include "search/Settings.h"

#include <boost/url/parse.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vendrix::search;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_settings";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("vendrix.conf"));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    }
    const TLoadedSettings loaded =
        LoadSettings(path.toStdString(), [](const char*) { return std::optional<std::string>(); });
    for (const std::string& line : loaded.Problems)
        for (const char ch : line)
            FUZZ_CHECK(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F);
    const TSettings& s = loaded.Settings;
    if (!s.Proxy.empty() && s.Proxy != "system") {
        const auto proxy = ParseProxy(s.Proxy);
        FUZZ_CHECK(proxy && HostRefusal(proxy->Host).empty());
    }
    const auto router = boost::urls::parse_uri(s.Router);
    FUZZ_CHECK(router && !router->has_userinfo() && HostRefusal(router->host_address()).empty());
    return 0;
}
