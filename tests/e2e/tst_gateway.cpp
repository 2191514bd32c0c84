// The window searching through what stands between it and the platform: an
// HTTPS gateway (nginx with a certificate from a private authority) and an
// HTTP proxy (tinyproxy). The proxy is named in the settings before the web
// engine starts, as the program does, so the engine's pictures go through
// it in every case; only the search's own fetch changes from row to row.

#include "E2eSupport.h"
#include "NetServers.h"
#include "WindowSupport.h"

#include "app/MainForm.h"
#include "browser/Browser.h"
#include "search/SearchState.h"
#include "search/Settings.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace vendrix;
using namespace e2e::window;
using vendrix::testing::TCertificates;
using vendrix::testing::TNginx;
using vendrix::testing::TTinyproxy;

namespace {

std::unique_ptr<TTinyproxy>& Proxy() {
    static std::unique_ptr<TTinyproxy> proxy;
    return proxy;
}

} // namespace

class TestGateway : public QObject {
    Q_OBJECT

public:
    // The engine takes its proxy from the settings once, when it starts.
    static void initMain() {
        Proxy() = std::make_unique<TTinyproxy>();
        search::TSettings settings = search::DefaultSettings();
        settings.Proxy = Proxy()->Address();
        search::SetSettings(settings);
        browser::PrepareEngine();
    }

    e2e::TSandbox FSandbox;
    std::unique_ptr<TCertificates> FCerts;
    std::unique_ptr<TNginx> FNginx;
    std::unique_ptr<TMainForm> FForm;

    // A fresh window whose search goes to `router`, through `proxy` when set,
    // trusting `caFile` besides the system's certificates.
    void Open(const QString& router, const QString& proxy, const QString& caFile) {
        search::SearchState() = {};
        search::TSettings settings = search::DefaultSettings();
        settings.Router = router.toStdString();
        settings.PicHost = FSandbox.Base().toStdString();
        settings.ItemSite = FSandbox.Base().toStdString();
        settings.Proxy = proxy.toStdString();
        settings.CaFile = caFile.toStdString();
        search::SetSettings(settings);
        FForm = std::make_unique<TMainForm>();
        FForm->PlaceAtStart();
        ShowAndWait(*FForm);
    }

    void Search() {
        FForm->KeyWordEdit->setFocus();
        QTest::keyClick(FForm->KeyWordEdit, Qt::Key_Return);
    }

private slots:
    void initTestCase() {
        QVERIFY2(FSandbox.Start(), "vendrix-sandbox did not start");
        FCerts = std::make_unique<TCertificates>();
        FCerts->Issue("localhost", "DNS:localhost,IP:127.0.0.1");
        FNginx = std::make_unique<TNginx>(*FCerts, "localhost",
                                          std::uint16_t(QUrl(FSandbox.Base()).port()));
    }

    void cleanup() {
        if (FForm)
            FForm->close();
        FForm.reset();
    }

    void cleanupTestCase() {
        FNginx.reset();
        Proxy().reset();
    }

    void searchShowsCards_data() {
        QTest::addColumn<bool>("throughNginx"); // else through the proxy
        QTest::newRow("https through nginx, private authority in ca_file") << true;
        QTest::newRow("http through the proxy") << false;
    }

    void searchShowsCards() {
        QFETCH(bool, throughNginx);
        const QString router =
            (throughNginx ? QString::fromStdString(FNginx->Origin()) : FSandbox.Base()) +
            "/router/rest?";
        const QString sandboxLine = "GET " + FSandbox.Base() + "/router/rest?";
        const qsizetype proxied = Proxy()->Log().count(sandboxLine.toLatin1());
        if (throughNginx)
            Open(router, {}, FCerts->CaFile());
        else
            Open(router, QString::fromStdString(Proxy()->Address()), {});
        Search();
        TMainForm& f = *FForm;
        QTRY_VERIFY_WITH_TIMEOUT(!f.Searching(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(ReadStatus(f).Page, 1, 20000);
        const TStatus status = ReadStatus(f);
        QVERIFY2(status.Total > 40, qPrintable(f.Label7->text()));
        QCOMPARE(search::SearchState().PageSize, 40);
        QTRY_COMPARE_WITH_TIMEOUT(e2e::BlockCount(f.Browser()), 40, 15000);
        QCOMPARE(f.Label7->toolTip(), QString());
        // The pictures came too, through the proxy the engine was started with.
        QTRY_VERIFY2_WITH_TIMEOUT(
            e2e::Eval(f.Browser(), QStringLiteral("[...document.images].every("
                                                  "i => i.complete && i.naturalWidth > 0)"))
                .toBool(),
            Proxy()->Log().right(3000).constData(), 15000);
        QVERIFY(Proxy()->Log().contains("GET " + FSandbox.Base().toLatin1() + "/newrank/"));
        e2e::Screenshot(throughNginx ? "gateway-https" : "gateway-proxy");

        const QByteArray nginxLog = vendrix::testing::ReadAll(FNginx->Folder() + "/access.log");
        if (throughNginx) {
            // nginx took it over TLS, and the proxy did not see it.
            QVERIFY2(nginxLog.contains("\"GET /router/rest?"), nginxLog.constData());
            QCOMPARE(Proxy()->Log().count(sandboxLine.toLatin1()), proxied);
        } else {
            // An absolute-form request line, as a forward proxy wants.
            QTRY_VERIFY2_WITH_TIMEOUT(Proxy()->Log().count(sandboxLine.toLatin1()) > proxied,
                                      Proxy()->Log().constData(), 5000);
        }
    }

    // Without the private authority the window fails and says why.
    void untrustedCertificate() {
        Open(QString::fromStdString(FNginx->Origin()) + "/router/rest?", {}, {});
        Search();
        TMainForm& f = *FForm;
        QTRY_COMPARE_WITH_TIMEOUT(f.Label7->text(), QStringLiteral("数据加载失败，请重试。"),
                                  20000);
        const QString tip = ShownTip(f.Label7->toolTip());
        QVERIFY2(tip.contains(QStringLiteral("localhost 的证书不受信任")), qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("ca_file")), qPrintable(tip));
        QVERIFY2(tip.endsWith(QStringLiteral("\n按 F5 重试")), qPrintable(tip));
        QCOMPARE(e2e::BlockCount(f.Browser()), 0);
        e2e::Screenshot("gateway-untrusted");
    }
};

QTEST_MAIN(TestGateway)
#include "tst_gateway.moc"
