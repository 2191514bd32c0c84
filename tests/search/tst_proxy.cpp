// The proxy setting and the variables "system" reads, as curl reads them.

#include "search/Proxy.h"

#include <QTest>

#include <map>

using namespace vendrix::search;

namespace {

std::optional<std::string> NoVariable(const char*) {
    return std::nullopt;
}

} // namespace

class TestProxy : public QObject {
    Q_OBJECT

private slots:
    void parseProxy_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // "host port user password", "" for none
        QTest::newRow("address") << "http://proxy.example:3128"
                                 << "proxy.example 3128  ";
        QTest::newRow("trailing slash") << "http://proxy.example:3128/"
                                        << "proxy.example 3128  ";
        QTest::newRow("credentials, escaped") << "http://u%20x:p%3Aw@10.0.0.1:8080"
                                              << "10.0.0.1 8080 u x p:w";
        QTest::newRow("no scheme") << "proxy:3128"
                                   << "proxy 3128  ";
        QTest::newRow("no port") << "http://proxy"
                                 << "proxy 1080  ";
        QTest::newRow("ipv6") << "http://[::1]:3128"
                              << "::1 3128  ";
        QTest::newRow("https scheme") << "https://proxy:3128"
                                      << "";
        QTest::newRow("path") << "http://proxy:3128/x"
                              << "";
        QTest::newRow("bad port") << "http://proxy:99999"
                                  << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("encoded letters decode to a name") << "http://pr%6Fxy:3128"
                                                          << "proxy 3128  ";
        QTest::newRow("underscore") << "http://my_proxy.lan:3128"
                                    << "my_proxy.lan 3128  ";
    }
    void parseProxy() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const auto proxy = ParseProxy(text.toStdString());
        const QString got =
            proxy ? QString::fromStdString(proxy->Host + " " + std::to_string(proxy->Port) + " " +
                                           proxy->User + " " + proxy->Password)
                  : QString();
        QCOMPARE(got, expected);
        if (proxy)
            QVERIFY(proxy->Name().find(proxy->Password.empty() ? "\x01" : proxy->Password) ==
                    std::string::npos);
    }

    // A host that is no plain name or address once decoded is refused: it
    // would go into request lines and the web engine's switches.
    void hostileProxyHost_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("why");
        QTest::newRow("engine switch") << "http://a%20--remote-debugging-port%3D9339%20--x:8080"
                                       << "the host holds a space";
        QTest::newRow("CR LF") << "http://evil%0d%0aX-Injected%3a%20yes:8080"
                               << "the host holds a control character";
        QTest::newRow("NUL") << "http://a%00b:8080"
                             << "the host holds a control character";
        QTest::newRow("tab") << "a%09b:3128"
                             << "the host holds a control character";
        QTest::newRow("escaped percent") << "http://a%25b:8080"
                                         << "the host holds \"%\"";
        QTest::newRow("semicolon") << "http://a%3Bb:8080"
                                   << "the host holds a character no host name holds";
        QTest::newRow("equals") << "http://a%3Db:8080"
                                << "the host holds a character no host name holds";
        QTest::newRow("non-ASCII") << "http://ex%C3%A4mple.com:8080"
                                   << "the host holds a character no host name holds";
        QTest::newRow("empty label") << "http://a..b:8080"
                                     << "the host has an empty or overlong label";
        QTest::newRow("IPv6 scope") << "http://[fe80::1%25eth0]:8080"
                                    << "";
    }
    void hostileProxyHost() {
        QFETCH(QString, text);
        QFETCH(QString, why);
        std::string reason;
        QVERIFY(!ParseProxy(text.toStdString(), &reason));
        QVERIFY2(QString::fromStdString(reason).startsWith(why), reason.c_str());
        // "system" reads the variables the same way, before anything is sent.
        const TVariable environment = [&](const char* name) -> std::optional<std::string> {
            return std::string_view(name) == "http_proxy" ? std::optional(text.toStdString())
                                                          : std::nullopt;
        };
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 ProxyFor("system", false, "gw.example.com", environment));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 ProxyFor(text.toStdString(), true, "gw.example.com", NoVariable));
    }

    void bypassesProxy_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("noProxy");
        QTest::addColumn<bool>("bypass");
        QTest::newRow("same name") << "gw.example.com"
                                   << "gw.example.com" << true;
        QTest::newRow("subdomain of a suffix") << "gw.example.com"
                                               << "example.com" << true;
        QTest::newRow("leading dot") << "gw.example.com"
                                     << ".example.com" << true;
        QTest::newRow("suffix is not a label") << "gw.badexample.com"
                                               << "example.com" << false;
        QTest::newRow("case") << "GW.Example.COM"
                              << "example.com" << true;
        QTest::newRow("list with spaces") << "intranet"
                                          << "example.com, intranet ,x" << true;
        QTest::newRow("star") << "anything"
                              << "*" << true;
        QTest::newRow("address") << "10.1.2.3"
                                 << "10.1.2.3" << true;
        QTest::newRow("address is no suffix") << "110.1.2.3"
                                              << "10.1.2.3,1.2.3" << false;
        QTest::newRow("ipv6") << "::1"
                              << "[::1]" << true;
        QTest::newRow("empty list") << "gw.example.com"
                                    << "" << false;
        // As curl reads them: CIDR blocks for addresses, no ports at all.
        QTest::newRow("CIDR") << "127.1.2.3"
                              << "127.0.0.0/8" << true;
        QTest::newRow("outside the CIDR") << "128.0.0.1"
                                          << "127.0.0.0/8" << false;
        QTest::newRow("CIDR /0 is the whole address") << "10.0.0.2"
                                                      << "10.0.0.1/0" << false;
        QTest::newRow("IPv6 CIDR") << "fe80::1"
                                   << "fe80::/10" << true;
        QTest::newRow("IPv6 outside") << "fec0::1"
                                      << "fe80::/10" << false;
        QTest::newRow("CIDR is no name") << "gw.example.com"
                                         << "127.0.0.0/8" << false;
        QTest::newRow("bad prefix") << "10.0.0.1"
                                    << "10.0.0.0/33" << false;
        QTest::newRow("name with a port") << "gw.example.com"
                                          << "gw.example.com:8080" << false;
        QTest::newRow("address with a port") << "10.0.0.1"
                                             << "10.0.0.1:8080" << false;
        QTest::newRow("trailing dots") << "gw.example.com."
                                       << "example.com." << true;
    }
    void bypassesProxy() {
        QFETCH(QString, host);
        QFETCH(QString, noProxy);
        QFETCH(bool, bypass);
        QCOMPARE(BypassesProxy(host.toStdString(), noProxy.toStdString()), bypass);
    }

    // Which variable "system" reads for which scheme; "" and an address
    // ignore the environment.
    void proxyFor_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected"); // "host:port", "" for none, "!" for a throw
        QTest::newRow("none") << "" << false << "gw"
                              << "";
        QTest::newRow("address for http") << "http://p:1" << false << "gw"
                                          << "p:1";
        QTest::newRow("address for https") << "http://p:1" << true << "gw"
                                           << "p:1";
        QTest::newRow("bad address") << "socks5://p:1" << false << "gw"
                                     << "!";
        QTest::newRow("system, http") << "system" << false << "gw"
                                      << "hp:1";
        QTest::newRow("system, https") << "system" << true << "gw"
                                       << "sp:2";
        QTest::newRow("system, bypassed") << "system" << false << "local.lan"
                                          << "";
    }
    void proxyFor() {
        QFETCH(QString, setting);
        QFETCH(bool, tls);
        QFETCH(QString, host);
        QFETCH(QString, expected);
        const std::map<std::string, std::string> variables{
            {"http_proxy", "http://hp:1"}, {"HTTPS_PROXY", "sp:2"}, {"no_proxy", ".lan"}};
        const TVariable environment = [&](const char* name) -> std::optional<std::string> {
            const auto it = variables.find(name);
            return it == variables.end() ? std::nullopt : std::optional(it->second);
        };
        QString got;
        try {
            const auto proxy = ProxyFor(setting.toStdString(), tls, host.toStdString(),
                                        setting.isEmpty() ? TVariable(NoVariable) : environment);
            got = proxy ? QString::fromStdString(proxy->Name()) : QString();
        } catch (const std::invalid_argument&) {
            got = "!";
        }
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(TestProxy)
#include "tst_proxy.moc"
