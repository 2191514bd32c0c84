// The web engine goes through the proxy setting's proxy: pages and pictures
// from a loopback server reach it through tinyproxy, credentials included.
// One engine per process, so one proxy setting for the whole test.

#include "../fetch/NetServers.h"
#include "../fetch/ScriptedServer.h"

#include "browser/Browser.h"
#include "search/Settings.h"

#include <QSignalSpy>
#include <QTest>

#include <map>
#include <memory>

using namespace vendrix;
using vendrix::testing::Answer;
using vendrix::testing::TPeer;
using vendrix::testing::TScriptedServer;
using vendrix::testing::TTinyproxy;

namespace {

std::unique_ptr<TTinyproxy>& Proxy() {
    static std::unique_ptr<TTinyproxy> proxy;
    return proxy;
}

std::unique_ptr<TScriptedServer>& Site() {
    static std::unique_ptr<TScriptedServer> site;
    return site;
}

} // namespace

class TestEngineProxy : public QObject {
    Q_OBJECT

public:
    // Before the engine starts: the proxy (wanting credentials), the site,
    // and the setting that names the proxy with them.
    static void initMain() {
        Proxy() = std::make_unique<TTinyproxy>("pic", "pic-pw");
        Site() = std::make_unique<TScriptedServer>([](TPeer& peer) {
            if (peer.Target() == "/page.html")
                peer.Send(Answer(200,
                                 "<html><body><img src=\"/item.png\" width=10 height=10>"
                                 "</body></html>",
                                 "Content-Type: text/html\r\nConnection: close\r\n"));
            else
                peer.Send(Answer(200, "not really a picture",
                                 "Content-Type: image/png\r\nConnection: close\r\n"));
        });
        search::TSettings settings = search::DefaultSettings();
        settings.Proxy = "http://pic:pic-pw@127.0.0.1:" + std::to_string(Proxy()->Port());
        search::SetSettings(settings);
        browser::PrepareEngine();
    }

private slots:
    void pageAndPictureThroughTheProxy() {
        browser::TWebView view;
        view.resize(400, 300);
        view.show();
        QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
        const QString site = QStringLiteral("http://127.0.0.1:%1").arg(Site()->Port());
        view.Navigate(QUrl(site + "/page.html"));
        QVERIFY(loaded.wait(30000));
        QVERIFY(loaded.first().first().toBool());
        const QByteArray want = "GET " + site.toLatin1() + "/item.png";
        QTRY_VERIFY_WITH_TIMEOUT(Proxy()->Log().contains(want), 10000);
        QVERIFY2(Proxy()->Log().contains("GET " + site.toLatin1() + "/page.html"),
                 Proxy()->Log().constData());
        // The proxy let them through (credentials given) and forwarded them.
        bool picture = false;
        for (const std::string& request : Site()->Requests(2))
            picture = picture || (request.starts_with("GET /item.png ") &&
                                  request.find("(tinyproxy/") != std::string::npos);
        QVERIFY2(picture, Site()->Requests(2).back().c_str());
    }

    void proxyFlags_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("flags");
        QTest::newRow("none") << "" << QStringList{"http_proxy=http://p:1"} << "";
        QTest::newRow("address, credentials left out")
            << "http://u:pw@proxy.example:3128" << QStringList()
            << "--proxy-server=http://proxy.example:3128 --proxy-bypass-list=<-loopback>";
        QTest::newRow("system")
            << "system"
            << QStringList{"http_proxy=http://hp:1", "HTTPS_PROXY=sp:2",
                           "no_proxy=.corp.example, 10.0.0.1,intranet"}
            << "--proxy-server=http=hp:1;https=sp:2 --proxy-bypass-list=corp.example;"
               "*.corp.example;10.0.0.1;intranet;*.intranet;<-loopback>";
        QTest::newRow("system, https only")
            << "system" << QStringList{"https_proxy=http://sp:2"}
            << "--proxy-server=https=sp:2 --proxy-bypass-list=<-loopback>";
        QTest::newRow("system, everything bypassed")
            << "system" << QStringList{"http_proxy=http://hp:1", "NO_PROXY=*"}
            << "--no-proxy-server";
        QTest::newRow("system, nothing set") << "system" << QStringList() << "";
        // A host that is no plain name once decoded builds no switch at all.
        QTest::newRow("encoded switches in the host")
            << "http://a%20--remote-debugging-port%3D9339%20--x:8080" << QStringList() << "";
        QTest::newRow("system, encoded switches in http_proxy")
            << "system"
            << QStringList{"http_proxy=http://a%20--remote-debugging-port%3D9339:1",
                           "https_proxy=sp:2"}
            << "--proxy-server=https=sp:2 --proxy-bypass-list=<-loopback>";
        // no_proxy as curl reads it, so the engine and the fetch go the same
        // way: CIDR blocks kept, entries with a port or odd bytes left out.
        QTest::newRow("system, CIDR, ports and odd entries")
            << "system"
            << QStringList{"http_proxy=hp:1",
                           "no_proxy=127.0.0.0/8,fe80::/10,[::1],intranet:8080,10.0.0.1:80,"
                           "a\t--remote-debugging-port=9339,b;c,example.com."}
            << "--proxy-server=http=hp:1 --proxy-bypass-list=127.0.0.0/8;fe80::/10;[::1];a;*.a;"
               "example.com;*.example.com;<-loopback>";
    }
    void proxyFlags() {
        QFETCH(QString, setting);
        QFETCH(QStringList, environment);
        QFETCH(QString, flags);
        std::map<std::string, std::string> values;
        for (const QString& a : environment)
            values[a.section('=', 0, 0).toStdString()] = a.section('=', 1).toStdString();
        const search::TVariable variable = [&](const char* name) -> std::optional<std::string> {
            const auto it = values.find(name);
            return it == values.end() ? std::nullopt : std::optional(it->second);
        };
        QCOMPARE(QString::fromLatin1(browser::EngineProxyFlags(setting.toStdString(), variable)),
                 flags);
    }

    // A proxy the user gives the engine directly is left alone.
    void usersProxyWins() {
        const QByteArray proxy = "--proxy-server=http://p:1 --proxy-bypass-list=<-loopback>";
        QCOMPARE(browser::EngineFlags("--proxy-server=socks5://s:9", proxy),
                 QByteArray("--proxy-server=socks5://s:9 --js-flags=--expose-gc "
                            "--no-unsandboxed-zygote"));
        QCOMPARE(browser::EngineFlags({}, proxy),
                 "--js-flags=--expose-gc --no-unsandboxed-zygote " + proxy);
    }

    void cleanupTestCase() {
        Site().reset();
        Proxy().reset();
    }
};

QTEST_MAIN(TestEngineProxy)
#include "tst_engine_proxy.moc"
