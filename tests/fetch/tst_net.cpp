// The fetch over TLS and through HTTP proxies, against real servers: nginx as
// the TLS front of the sandbox or of a scripted server, tinyproxy as the proxy.

#include "NetServers.h"
#include "ScriptedServer.h"

#include "Server.h"
#include "fetch/Http.h"
#include "fetch/SearchDispatcher.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <map>
#include <optional>

using namespace vendrix;
using namespace vendrix::fetch;
using vendrix::testing::Answer;
using vendrix::testing::RequestHead;
using vendrix::testing::RunOpenssl;
using vendrix::testing::TCertificates;
using vendrix::testing::TNginx;
using vendrix::testing::TPeer;
using vendrix::testing::TScriptedServer;
using vendrix::testing::TTinyproxy;

namespace {

struct TRecordingView : ISearchView {
    std::vector<std::string> Bodies;
    std::vector<std::string> Reasons;
    void ShowResponse(std::string body, std::string) override { Bodies.push_back(std::move(body)); }
    void ShowFailure(const std::string& reason) override { Reasons.push_back(reason); }
};

THttpOptions Options(const std::string& caFile = {}, const std::string& proxy = {}) {
    THttpOptions options;
    options.ReadTimeout = std::chrono::milliseconds(10000);
    options.CaFile = caFile;
    options.Proxy = proxy;
    return options;
}

// Sets environment variables for the life of the object, and unsets them after.
class TScopedEnvironment {
public:
    explicit TScopedEnvironment(const std::map<QByteArray, QByteArray>& values) {
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
            qunsetenv(name);
        for (const auto& [name, value] : values) {
            qputenv(name.constData(), value);
            FNames << name;
        }
    }
    ~TScopedEnvironment() {
        for (const QByteArray& name : FNames)
            qunsetenv(name.constData());
    }

private:
    QList<QByteArray> FNames;
};

} // namespace

class TestNet : public QObject {
    Q_OBJECT

    std::unique_ptr<TCertificates> FCerts;
    std::unique_ptr<sandbox::TSandboxServer> FSandbox;

    std::string CaFile() const { return FCerts->CaFile().toStdString(); }

private slots:
    void initTestCase() {
        FCerts = std::make_unique<TCertificates>();
        FCerts->Issue("localhost", "DNS:localhost,IP:127.0.0.1");
        FCerts->Issue("other", "DNS:other.example");
        FCerts->Issue("expired", "DNS:localhost,IP:127.0.0.1", -1);
        FSandbox = std::make_unique<sandbox::TSandboxServer>();
        FSandbox->Start();
    }

    // A search over https through nginx with the test CA trusted gets the
    // sandbox's items, through the worker and the dispatcher as the window does.
    void searchOverHttps() {
        TNginx nginx(*FCerts, "localhost", std::uint16_t(FSandbox->Port()));
        TRecordingView view;
        TSearchDispatcher dispatcher(view, Options(CaFile()));
        dispatcher.Start(nginx.Origin() + "/router/rest?", sandbox::StartUpQuery());
        QTRY_COMPARE_WITH_TIMEOUT(dispatcher.Running(), 0, 20000);
        QVERIFY2(view.Reasons.empty(), view.Reasons.empty() ? "" : view.Reasons[0].c_str());
        QCOMPARE(view.Bodies.size(), std::size_t(1));
        QVERIFY(view.Bodies[0].find("\"item\":[{") != std::string::npos);
    }

    // Searches to one gateway resume the TLS session of the one before, as
    // the server sees it: the first handshake is a full one, every later one
    // resumed (a TLS 1.3 ticket serves once: the newest takes its place).
    void searchesResumeTheirSession_data() {
        QTest::addColumn<QString>("protocol");
        QTest::newRow("TLS 1.3") << "TLSv1.3";
        QTest::newRow("TLS 1.2") << "TLSv1.2";
    }
    void searchesResumeTheirSession() {
        QFETCH(QString, protocol);
        TNginx nginx(*FCerts, "localhost", std::uint16_t(FSandbox->Port()), TNginx::EMode::Http,
                     protocol);
        TRecordingView view;
        TSearchDispatcher dispatcher(view, Options(CaFile()));
        for (int i = 0; i < 3; ++i) {
            dispatcher.Start(nginx.Origin() + "/router/rest?", sandbox::StartUpQuery());
            QTRY_COMPARE_WITH_TIMEOUT(dispatcher.Running(), 0, 20000);
        }
        QVERIFY2(view.Reasons.empty(), view.Reasons.empty() ? "" : view.Reasons[0].c_str());
        QCOMPARE(view.Bodies.size(), std::size_t(3));
        const QByteArray full = protocol.toUtf8() + " .\n";
        const QByteArray resumed = protocol.toUtf8() + " r\n";
        QTRY_COMPARE(nginx.TlsLog(), full + resumed + resumed);
    }

    // A session is offered only to the server that made it: the same host
    // name and port, through the same proxy as the same proxy user, under
    // the same trusted CA file. The second search's handshake, as the client
    // and the server saw it, after a first one to localhost.
    void sessionsKeptApart_data() {
        QTest::addColumn<QString>("host");       // the second search's
        QTest::addColumn<bool>("otherServer");   // a second nginx, on another port
        QTest::addColumn<QString>("firstProxy"); // "", "A", "B", "user@A"
        QTest::addColumn<QString>("secondProxy");
        QTest::addColumn<QString>("trust"); // "ca", "copy" (of it, elsewhere), "none"
        QTest::addColumn<bool>("resumed");

        QTest::newRow("same server") << "localhost" << false << ""
                                     << ""
                                     << "ca" << true;
        QTest::newRow("another name for it") << "127.0.0.1" << false << ""
                                             << ""
                                             << "ca" << false;
        QTest::newRow("another port") << "localhost" << true << ""
                                      << ""
                                      << "ca" << false;
        QTest::newRow("through the same proxy") << "localhost" << false << "A"
                                                << "A"
                                                << "ca" << true;
        QTest::newRow("straight, then through a proxy") << "localhost" << false << ""
                                                        << "A"
                                                        << "ca" << false;
        QTest::newRow("through a proxy, then straight") << "localhost" << false << "A"
                                                        << ""
                                                        << "ca" << false;
        QTest::newRow("through another proxy") << "localhost" << false << "A"
                                               << "B"
                                               << "ca" << false;
        QTest::newRow("same proxy user") << "localhost" << false << "u1@A"
                                         << "u1@A"
                                         << "ca" << true;
        QTest::newRow("another proxy user") << "localhost" << false << "u1@A"
                                            << "u2@A"
                                            << "ca" << false;
        QTest::newRow("another CA file") << "localhost" << false << ""
                                         << ""
                                         << "copy" << false;
        // The CA no longer trusted: the certificate check fails, as without a session.
        QTest::newRow("CA not trusted") << "localhost" << false << ""
                                        << ""
                                        << "none" << false;
    }
    void sessionsKeptApart() {
        QFETCH(QString, host);
        QFETCH(bool, otherServer);
        QFETCH(QString, firstProxy);
        QFETCH(QString, secondProxy);
        QFETCH(QString, trust);
        QFETCH(bool, resumed);
        TNginx nginx(*FCerts, "localhost", std::uint16_t(FSandbox->Port()));
        std::optional<TNginx> other;
        if (otherServer)
            other.emplace(*FCerts, "localhost", std::uint16_t(FSandbox->Port()));
        TNginx& second = other ? *other : nginx;
        TTinyproxy proxyA;
        TTinyproxy proxyB;
        const auto proxyAddress = [&](const QString& tag) -> std::string {
            if (tag.isEmpty())
                return {};
            const std::string user = tag.contains('@') ? tag.section('@', 0, 0).toStdString() : "";
            const TTinyproxy& proxy = tag.endsWith('A') ? proxyA : proxyB;
            return "http://" + (user.empty() ? "" : user + ":pw@") +
                   "127.0.0.1:" + std::to_string(proxy.Port());
        };
        std::string caFile = CaFile();
        if (trust == "copy") {
            caFile = FCerts->Path("ca-copy.pem").toStdString();
            QFile::remove(QString::fromStdString(caFile));
            QVERIFY(QFile::copy(FCerts->CaFile(), QString::fromStdString(caFile)));
        } else if (trust == "none") {
            caFile.clear();
        }
        const std::string query = "/router/rest?" + sandbox::StartUpQuery();

        const THttpResult first =
            HttpGet(nginx.Origin() + query, Options(CaFile(), proxyAddress(firstProxy)));
        QVERIFY2(first.Ok, first.Error.c_str());
        QVERIFY(!first.Resumed);
        const THttpResult again = HttpGet(second.Origin(host.toStdString()) + query,
                                          Options(caFile, proxyAddress(secondProxy)));
        if (trust == "none") {
            QCOMPARE(again.Kind, EFailure::Certificate);
            QVERIFY(!again.Resumed);
            return;
        }
        QVERIFY2(again.Ok, again.Error.c_str());
        QCOMPARE(again.Resumed, resumed);
        const int lines = other ? 1 : 2;
        QTRY_COMPARE(second.TlsLog().count('\n'), lines);
        QVERIFY2(second.TlsLog().endsWith(resumed ? " r\n" : " .\n"), second.TlsLog().constData());
    }

    // Inside TLS the request is byte for byte what goes over plain HTTP.
    void requestBytesInsideTls() {
        TScriptedServer server([](TPeer& peer) { peer.Send(Answer(200, "ok")); });
        TNginx nginx(*FCerts, "localhost", server.Port(), TNginx::EMode::Stream);
        const THttpResult result =
            HttpGet(nginx.Origin() + "/router/rest?api_key=1&sign=AB", Options(CaFile()));
        QVERIFY2(result.Ok, result.Error.c_str());
        QCOMPARE(result.Body, "ok");
        QCOMPARE(server.Requests(1), std::vector<std::string>{
                                         RequestHead("/router/rest?api_key=1&sign=AB",
                                                     "localhost:" + std::to_string(nginx.Port()))});
    }

    // What an untrusted, misnamed or expired certificate, or no TLS at all, ends with.
    void tlsFailures_data() {
        QTest::addColumn<QString>("certificate"); // "": a plain HTTP server
        QTest::addColumn<bool>("trustCa");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("error");     // the English reason, its start
        QTest::addColumn<QString>("userError"); // a part of the Chinese one

        QTest::newRow("CA not trusted")
            << "localhost" << false << "localhost"
            << "certificate not trusted: unable to get local issuer certificate (set ca_file "
               "to trust a private CA)"
            << "请在 ca_file 设置中指定";
        QTest::newRow("certificate for another name")
            << "other" << true << "localhost"
            << "certificate is for other.example, not localhost"
            << "证书属于 other.example，而不是 localhost";
        QTest::newRow("address not in the certificate")
            << "other" << true << "127.0.0.1"
            << "certificate is for other.example, not 127.0.0.1"
            << "而不是 127.0.0.1";
        QTest::newRow("expired") << "expired" << true << "localhost"
                                 << "certificate not valid now: certificate has expired"
                                 << "证书已过期或尚未生效";
        QTest::newRow("plain HTTP server") << "" << true << "localhost"
                                           << "TLS handshake failed: "
                                           << "建立加密连接（TLS）失败";
    }
    void tlsFailures() {
        QFETCH(QString, certificate);
        QFETCH(bool, trustCa);
        QFETCH(QString, host);
        QFETCH(QString, error);
        QFETCH(QString, userError);
        TScriptedServer server([](TPeer& peer) { peer.Send(Answer(200, "ok")); });
        std::unique_ptr<TNginx> nginx;
        // A plain HTTP server answers the TLS hello as a bad request.
        std::string origin =
            "https://" + host.toStdString() + ":" + std::to_string(FSandbox->Port());
        if (!certificate.isEmpty()) {
            nginx = std::make_unique<TNginx>(*FCerts, certificate, server.Port(),
                                             TNginx::EMode::Stream);
            origin = nginx->Origin(host.toStdString());
        }
        const THttpResult result =
            HttpGet(origin + "/router/rest?q=1", Options(trustCa ? CaFile() : ""));
        QVERIFY(!result.Ok);
        QCOMPARE(result.Kind, certificate.isEmpty() ? EFailure::Tls : EFailure::Certificate);
        QVERIFY2(QString::fromStdString(result.Error).startsWith(error), result.Error.c_str());
        QVERIFY2(QString::fromStdString(result.UserError).contains(userError),
                 result.UserError.c_str());
        // Nothing was sent to a server that could not prove who it is.
        if (nginx)
            QCOMPARE(server.Requests(0), std::vector<std::string>{});
    }

    // http -> https is followed over TLS; https -> http is refused.
    void redirectsAcrossSchemes() {
        TScriptedServer secureServer([](TPeer& peer) { peer.Send(Answer(200, "secure")); });
        TNginx nginx(*FCerts, "localhost", secureServer.Port(), TNginx::EMode::Stream);
        const std::string secureUrl = nginx.Origin() + "/router/rest?q=1";
        TScriptedServer plainServer([secureUrl](TPeer& peer) {
            if (peer.Target().starts_with("/up"))
                peer.Send(Answer(302, "", "Location: " + secureUrl + "\r\n"));
            else
                peer.Send(Answer(200, "plain"));
        });

        const THttpResult up = HttpGet(plainServer.Url("/up"), Options(CaFile()));
        QVERIFY2(up.Ok, up.Error.c_str());
        QCOMPARE(up.Body, "secure");
        QCOMPARE(up.Redirects, 1);

        TScriptedServer downServer([&plainServer](TPeer& peer) {
            peer.Send(Answer(301, "", "Location: " + plainServer.Url("/down") + "\r\n"));
        });
        TNginx downFront(*FCerts, "localhost", downServer.Port(), TNginx::EMode::Stream);
        const THttpResult down = HttpGet(downFront.Origin() + "/r?q=1", Options(CaFile()));
        QVERIFY(!down.Ok);
        QCOMPARE(down.Kind, EFailure::Redirect);
        QCOMPARE(down.Error, "refused to follow a redirect from https to http");
        QVERIFY(!down.UserError.empty());
        QCOMPARE(plainServer.Requests(1).size(), std::size_t(1)); // only the first fetch's
    }

    // Through tinyproxy: plain HTTP as an absolute-form request, https
    // through a CONNECT tunnel; both get the sandbox's items.
    void searchThroughProxy_data() {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("logged"); // the proxy's log line for the request, %1 the port
        QTest::newRow("http")
            << false
            << R"(Request \(file descriptor \d+\): GET http://127\.0\.0\.1:%1/router/rest\?)";
        QTest::newRow("https")
            << true << R"(Request \(file descriptor \d+\): CONNECT localhost:%1 HTTP/1\.1)";
    }
    void searchThroughProxy() {
        QFETCH(bool, tls);
        QFETCH(QString, logged);
        TTinyproxy proxy;
        TNginx nginx(*FCerts, "localhost", std::uint16_t(FSandbox->Port()));
        const std::string router = tls ? nginx.Origin() + "/router/rest?" : FSandbox->RouterUrl();
        const THttpResult result =
            HttpGet(router + sandbox::StartUpQuery(), Options(CaFile(), proxy.Address()));
        QVERIFY2(result.Ok, result.Error.c_str());
        QVERIFY(result.Body.find("\"item\":[{") != std::string::npos);
        const QString log = QString::fromUtf8(proxy.Log());
        const QRegularExpression line(logged.arg(tls ? nginx.Port() : FSandbox->Port()));
        QVERIFY2(log.contains(line), qPrintable(log));
    }

    // With proxy=system the conventional variables choose the proxy, and
    // no_proxy sends a request around it.
    void systemProxy_data() {
        QTest::addColumn<QString>("noProxy");
        QTest::addColumn<bool>("throughProxy");
        QTest::newRow("no no_proxy") << "" << true;
        QTest::newRow("address listed") << "example.com, 127.0.0.1" << false;
        QTest::newRow("another address") << "127.0.0.2" << true;
        QTest::newRow("star") << "*" << false;
        // As curl reads no_proxy: CIDR blocks count, entries with a port never match.
        QTest::newRow("CIDR block") << "127.0.0.0/8" << false;
        QTest::newRow("address with a port") << "127.0.0.1:" << true; // the port added below
    }
    void systemProxy() {
        QFETCH(QString, noProxy);
        QFETCH(bool, throughProxy);
        TTinyproxy proxy;
        std::map<QByteArray, QByteArray> variables{
            {"http_proxy", QByteArray::fromStdString(proxy.Address())}};
        if (noProxy.endsWith(':'))
            noProxy += QString::number(FSandbox->Port());
        if (!noProxy.isEmpty())
            variables["NO_PROXY"] = noProxy.toUtf8();
        TScopedEnvironment environment(variables);
        const THttpResult result =
            HttpGet(FSandbox->RouterUrl() + sandbox::StartUpQuery(), Options({}, "system"));
        QVERIFY2(result.Ok, result.Error.c_str());
        QCOMPARE(proxy.Log().contains("GET http://127.0.0.1:"), throughProxy);
    }

    // A proxy that wants credentials answers 407, for plain requests and for
    // CONNECT alike; with user:password@ in the address the search goes through.
    // The password shows nowhere.
    void proxyCredentials_data() {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }
    void proxyCredentials() {
        QFETCH(bool, tls);
        TTinyproxy proxy("vendrix", "s3cret-pw");
        TNginx nginx(*FCerts, "localhost", std::uint16_t(FSandbox->Port()));
        const std::string url = (tls ? nginx.Origin() + "/router/rest?" : FSandbox->RouterUrl()) +
                                sandbox::StartUpQuery();

        const THttpResult refused = HttpGet(url, Options(CaFile(), proxy.Address()));
        QVERIFY(!refused.Ok);
        QCOMPARE(refused.Kind, EFailure::Proxy);
        QCOMPARE(refused.Error,
                 "proxy 127.0.0.1:" + std::to_string(proxy.Port()) + " answered 407");
        QVERIFY(refused.UserError.find("407") != std::string::npos);

        const std::string withCredentials =
            "http://vendrix:s3cret-pw@127.0.0.1:" + std::to_string(proxy.Port());
        const THttpResult wrong = HttpGet(url, Options(CaFile(), "http://vendrix:wrong@127.0.0.1:" +
                                                                     std::to_string(proxy.Port())));
        // tinyproxy answers a wrong password with 401 (and CONNECT with 407).
        QVERIFY(!wrong.Ok);
        QVERIFY(wrong.Error.find("wrong") == std::string::npos);
        QVERIFY(wrong.UserError.find("wrong") == std::string::npos);

        const THttpResult passed = HttpGet(url, Options(CaFile(), withCredentials));
        QVERIFY2(passed.Ok, passed.Error.c_str());
        QVERIFY(passed.Body.find("\"item\":[{") != std::string::npos);
    }

    // The request a proxy gets for a plain-HTTP fetch: the absolute-form
    // target, the same seven lines, then the credentials.
    void requestBytesToProxy() {
        TScriptedServer fakeProxy([](TPeer& peer) { peer.Send(Answer(200, "ok")); });
        const THttpResult result = HttpGet(
            "http://router.example:8080/router/rest?q=1",
            Options({}, "http://user:p%40ss@127.0.0.1:" + std::to_string(fakeProxy.Port())));
        QVERIFY2(result.Ok, result.Error.c_str());
        QCOMPARE(fakeProxy.Requests(1),
                 std::vector<std::string>{RequestHead(
                     "http://router.example:8080/router/rest?q=1", "router.example:8080",
                     "Proxy-Authorization: Basic dXNlcjpwQHNz\r\n")});
    }

    // A proxy that is not there is named, and no sandbox is thought missing.
    void proxyNotListening() {
        const std::uint16_t port = TScriptedServer::ClosedPort();
        const THttpResult result = HttpGet(
            FSandbox->RouterUrl(), Options({}, "http://user:pw@127.0.0.1:" + std::to_string(port)));
        QCOMPARE(result.Kind, EFailure::Proxy);
        QVERIFY2(result.Error.starts_with(
                     "cannot connect to proxy 127.0.0.1:" + std::to_string(port) + ": "),
                 result.Error.c_str());
        QVERIFY(result.UserError.find("proxy") != std::string::npos);
    }

    // A redirect to a host that is no plain name once decoded goes nowhere:
    // the proxy, which gets the user's proxy password with every request,
    // sees the first request only, and no injected line.
    void hostileRedirectThroughProxy_data() {
        QTest::addColumn<QString>("location");
        QTest::newRow("http") << "http://evil%0d%0aX-Injected%3a%20yes/router/rest?a=1";
        QTest::newRow("https") << "https://evil%0d%0aX-Injected%3a%20yes/router/rest?a=1";
    }
    void hostileRedirectThroughProxy() {
        QFETCH(QString, location);
        TTinyproxy proxy("vendrix", "s3cret-pw");
        TScriptedServer server([location](TPeer& peer) {
            peer.Send(Answer(302, "", "Location: " + location.toStdString() + "\r\n"));
        });
        const THttpResult result =
            HttpGet(server.Url("/up"), Options(CaFile(), "http://vendrix:s3cret-pw@127.0.0.1:" +
                                                             std::to_string(proxy.Port())));
        QCOMPARE(result.Kind, EFailure::Redirect);
        QCOMPARE(result.Error, "redirect without a followable Location: the host holds a "
                               "control character");
        QVERIFY(result.UserError.find('\n') == std::string::npos);
        QCOMPARE(server.Requests(1).size(), std::size_t(1));
        proxy.Stop(); // its log is complete
        const QByteArray log = proxy.Log();
        QCOMPARE(log.count("Request (file descriptor"), 1);
        QVERIFY2(log.contains("GET http://127.0.0.1:" + QByteArray::number(server.Port()) + "/up"),
                 log.constData());
        QVERIFY2(!log.contains("evil") && !log.contains("Injected"), log.constData());
    }

    // A certificate's names are the server's text: a new line or a terminal
    // escape in them is escaped in the reason, never passed on.
    void certificateNamesEscaped() {
        RunOpenssl(FCerts->Path(""), {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                      "-nodes", "-subj", "/CN=a\nforged line\x1b[31mred", "-keyout",
                                      "evil.key", "-out", "evil.csr"});
        RunOpenssl(FCerts->Path(""),
                   {"x509", "-req", "-in", "evil.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                    "-CAcreateserial", "-days", "2", "-out", "evil.pem"});
        TScriptedServer server([](TPeer& peer) { peer.Send(Answer(200, "ok")); });
        TNginx nginx(*FCerts, "evil", server.Port(), TNginx::EMode::Stream);
        const THttpResult result = HttpGet(nginx.Origin() + "/r?q=1", Options(CaFile()));
        QCOMPARE(result.Kind, EFailure::Certificate);
        QCOMPARE(result.Error, "certificate is for a\\nforged line\\x1b[31mred, not localhost");
        for (const std::string& text : {result.Error, result.UserError})
            QVERIFY2(std::none_of(text.begin(), text.end(),
                                  [](unsigned char c) { return c < 0x20 || c == 0x7f; }),
                     text.c_str());
    }

    void cleanupTestCase() {
        FSandbox.reset();
        FCerts.reset();
    }
};

QTEST_GUILESS_MAIN(TestNet)
#include "tst_net.moc"
