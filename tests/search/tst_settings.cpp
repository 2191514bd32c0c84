#include "search/Settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>

#include <sys/stat.h>

using namespace vendrix::search;

namespace {

const std::string kSecret = "0123456789abcdef0123456789abcdef";
const std::string kOtherSecret = "fedcba9876543210fedcba9876543210";

std::string Field(const TSettings& s, const QString& name) {
    if (name == "remember")
        return s.Remember ? "true" : "false";
    const std::map<QString, int TSettings::*> numbers = {
        {"calls_per_minute", &TSettings::CallsPerMinute},
        {"calls_per_day", &TSettings::CallsPerDay},
        {"check_pages", &TSettings::CheckPages},
        {"market_pages", &TSettings::MarketPages}};
    if (numbers.count(name))
        return std::to_string(s.*numbers.at(name));
    const std::map<QString, std::string TSettings::*> members = {
        {"router", &TSettings::Router},
        {"app_key", &TSettings::AppKey},
        {"app_secret", &TSettings::AppSecret},
        {"pic_host", &TSettings::PicHost},
        {"item_site", &TSettings::ItemSite},
        {"start_page", &TSettings::StartPage},
        {"loading_pic", &TSettings::LoadingPic},
        {"ca_file", &TSettings::CaFile},
        {"proxy", &TSettings::Proxy}};
    return s.*members.at(name);
}

TEnvironment Environment(const QStringList& assignments) {
    std::map<std::string, std::string> values;
    for (const QString& a : assignments)
        values[a.section('=', 0, 0).toStdString()] = a.section('=', 1).toStdString();
    return [values](const char* name) -> std::optional<std::string> {
        const auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    // Where each value comes from, which values are refused and what the
    // refusal says. `problem` is a part of the one expected line, or empty.
    void load_data() {
        QTest::addColumn<QByteArray>("file"); // empty: no file
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expected"); // "<default>": the build-time default
        QTest::addColumn<QString>("problem");

        const QString secret = QString::fromStdString(kSecret);
        const QByteArray privateFile =
            "app_key=12345678\napp_secret=" + QByteArray::fromStdString(kSecret) + "\n";
        QTest::newRow("nothing set") << QByteArray() << 0600 << QStringList() << "router"
                                     << "<default>"
                                     << "";
        QTest::newRow("file") << QByteArray("router=http://gw.example.com/router/rest?\n") << 0644
                              << QStringList() << "router"
                              << "http://gw.example.com/router/rest?"
                              << "";
        QTest::newRow("private file gives the secret")
            << privateFile << 0600 << QStringList() << "app_secret" << secret << "";
        QTest::newRow("read-only private file")
            << privateFile << 0400 << QStringList() << "app_secret" << secret << "";
        QTest::newRow("secret in a file others may read")
            << privateFile << 0644 << QStringList() << "app_secret"
            << "<default>"
            << "app_secret in %1 is refused: other users may read the file (chmod 600 %1)";
        QTest::newRow("secret in a group-readable file")
            << privateFile << 0640 << QStringList() << "app_secret"
            << "<default>"
            << "is refused";
        QTest::newRow("key of a loose file still read")
            << QByteArray("app_key=12345678\n") << 0644 << QStringList() << "app_key"
            << "12345678"
            << "";
        QTest::newRow("environment over the file")
            << privateFile << 0600
            << QStringList{"VENDRIX_APP_SECRET=" + QString::fromStdString(kOtherSecret)}
            << "app_secret" << QString::fromStdString(kOtherSecret) << "";
        QTest::newRow("environment secret, loose file not used")
            << privateFile << 0644 << QStringList{"VENDRIX_APP_SECRET=" + secret} << "app_secret"
            << secret << "";
        QTest::newRow("empty variable does not override")
            << QByteArray("app_key=12345678\n") << 0600 << QStringList{"VENDRIX_APP_KEY="}
            << "app_key"
            << "12345678"
            << "";
        QTest::newRow("upper-case secret")
            << QByteArray() << 0600 << QStringList{"VENDRIX_APP_SECRET=" + secret.toUpper()}
            << "app_secret" << secret.toUpper() << "";
        QTest::newRow("https sites")
            << QByteArray("pic_host=https://img.example.com\n") << 0600
            << QStringList{"VENDRIX_ITEM_SITE=https://item.example.com"} << "item_site"
            << "https://item.example.com"
            << "";
        QTest::newRow("start page as it is") << QByteArray("start_page=file:///srv/start.html\n")
                                             << 0600 << QStringList() << "start_page"
                                             << "file:///srv/start.html"
                                             << "";
        QTest::newRow("comma in a value")
            << QByteArray("start_page=http://h/p?a=1,2\n") << 0600 << QStringList() << "start_page"
            << "http://h/p?a=1,2"
            << "";

        QTest::newRow("router over https")
            << QByteArray("router=https://gw.example.com:8443/router/rest?\n") << 0600
            << QStringList() << "router"
            << "https://gw.example.com:8443/router/rest?"
            << "";
        QTest::newRow("system proxy")
            << QByteArray() << 0600 << QStringList{"VENDRIX_PROXY=system"} << "proxy"
            << "system"
            << "";
        QTest::newRow("proxy with credentials")
            << QByteArray("proxy=http://bob:hunter2@proxy.example.com:3128\n") << 0600
            << QStringList() << "proxy"
            << "http://bob:hunter2@proxy.example.com:3128"
            << "";

        // Bad values: the default stays, one line names the setting and its source.
        QTest::newRow("router over ftp")
            << QByteArray() << 0600
            << QStringList{"VENDRIX_ROUTER=ftp://gw.example.com/router/rest?"} << "router"
            << "<default>"
            << "VENDRIX_ROUTER: \"ftp://gw.example.com/router/rest?\" is not an http:// or "
               "https:// address ending in \"?\"";
        QTest::newRow("router without ?")
            << QByteArray("router=http://gw.example.com/router/rest\n") << 0600 << QStringList()
            << "router"
            << "<default>"
            << "router in %1: \"http://gw.example.com/router/rest\"";
        QTest::newRow("router without host")
            << QByteArray() << 0600 << QStringList{"VENDRIX_ROUTER=http:///router/rest?"}
            << "router"
            << "<default>"
            << "VENDRIX_ROUTER";
        QTest::newRow("empty router in the file")
            << QByteArray("router=\n") << 0600 << QStringList() << "router"
            << "<default>"
            << "router in %1: \"\" is not";
        QTest::newRow("key of 7 digits")
            << QByteArray() << 0600 << QStringList{"VENDRIX_APP_KEY=1234567"} << "app_key"
            << "<default>"
            << "VENDRIX_APP_KEY: \"1234567\" is not 8 digits";
        QTest::newRow("key with a letter")
            << QByteArray("app_key=1234567a\n") << 0600 << QStringList() << "app_key"
            << "<default>"
            << "app_key in %1: \"1234567a\" is not 8 digits";
        QTest::newRow("secret of 31 digits")
            << QByteArray() << 0600 << QStringList{"VENDRIX_APP_SECRET=" + secret.left(31)}
            << "app_secret"
            << "<default>"
            << "VENDRIX_APP_SECRET: the secret is not 32 hexadecimal digits";
        QTest::newRow("secret with a non-hex digit")
            << "app_secret=" + QByteArray::fromStdString(kSecret.substr(1)) + "g\n"
            << 0600 << QStringList() << "app_secret"
            << "<default>"
            << "app_secret in %1: the secret is not 32 hexadecimal digits";
        QTest::newRow("picture host over ftp")
            << QByteArray() << 0600 << QStringList{"VENDRIX_PIC_HOST=ftp://img.example.com"}
            << "pic_host"
            << "<default>"
            << "VENDRIX_PIC_HOST: \"ftp://img.example.com\" is not an http:// or https:// address";
        QTest::newRow("item site not an address")
            << QByteArray("item_site=item.example.com\n") << 0600 << QStringList() << "item_site"
            << "<default>"
            << "item_site in %1: \"item.example.com\"";
        QTest::newRow("socks proxy, password not echoed")
            << QByteArray("proxy=socks5://bob:hunter2@proxy.example.com:1080\n") << 0600
            << QStringList() << "proxy"
            << "<default>"
            << "proxy in %1: \"socks5://bob:****@proxy.example.com:1080\" is neither \"system\" "
               "nor an http://[user:password@]host:port address";
        QTest::newRow("https proxy")
            << QByteArray() << 0600 << QStringList{"VENDRIX_PROXY=https://proxy.example.com:3128"}
            << "proxy"
            << "<default>"
            << "VENDRIX_PROXY: \"https://proxy.example.com:3128\" is neither";
        QTest::newRow("proxy with a path")
            << QByteArray() << 0600 << QStringList{"VENDRIX_PROXY=http://proxy:3128/x"} << "proxy"
            << "<default>"
            << "VENDRIX_PROXY";
        // A host is a plain name or address once decoded: anything else
        // would reach request lines and the web engine's switches.
        QTest::newRow("proxy host with an engine switch")
            << QByteArray() << 0600
            << QStringList{"VENDRIX_PROXY=http://a%20--remote-debugging-port%3D9339%20--x:8080"}
            << "proxy"
            << "<default>"
            << "VENDRIX_PROXY: \"http://a%20--remote-debugging-port%3D9339%20--x:8080\" is "
               "neither \"system\" nor an http://[user:password@]host:port address: the host "
               "holds a space";
        QTest::newRow("proxy host with CR LF, in the file")
            << QByteArray("proxy=http://bob:hunter2@evil%0d%0aX-Injected:8080\n") << 0600
            << QStringList() << "proxy"
            << "<default>"
            << "proxy in %1: \"http://bob:****@evil%0d%0aX-Injected:8080\" is neither";
        QTest::newRow("system proxy, hostile http_proxy")
            << QByteArray() << 0600
            << QStringList{"VENDRIX_PROXY=system", "http_proxy=http://bob:hunter2@a%20--x:8080"}
            << "proxy"
            << "system"
            << "http_proxy (read for proxy=system): \"http://bob:****@a%20--x:8080\" is refused: "
               "the host holds a space";
        QTest::newRow("system proxy, hostile HTTPS_PROXY")
            << QByteArray() << 0600
            << QStringList{"VENDRIX_PROXY=system", "HTTPS_PROXY=a%0a:1", "http_proxy=p:1"}
            << "proxy"
            << "system"
            << "HTTPS_PROXY (read for proxy=system): \"a%0a:1\" is refused: the host holds a "
               "control character";
        QTest::newRow("system proxy, sound variables")
            << QByteArray() << 0600
            << QStringList{"VENDRIX_PROXY=system", "http_proxy=http://p:1", "https_proxy=[::1]:2"}
            << "proxy"
            << "system"
            << "";
        QTest::newRow("router with user info")
            << QByteArray("router=http://bob:hunter2@gw.example.com/router/rest?\n") << 0600
            << QStringList() << "router"
            << "<default>"
            << "router in %1: \"http://bob:****@gw.example.com/router/rest?\" has user info "
               "(user:password@), which the router takes none of";
        QTest::newRow("router with a user name")
            << QByteArray() << 0600
            << QStringList{"VENDRIX_ROUTER=https://bob@gw.example.com/router/rest?"} << "router"
            << "<default>"
            << "VENDRIX_ROUTER: \"https://bob@gw.example.com/router/rest?\" has user info";
        QTest::newRow("router host with CR LF")
            << QByteArray() << 0600
            << QStringList{"VENDRIX_ROUTER=http://evil%0d%0aX:1/router/rest?"} << "router"
            << "<default>"
            << "VENDRIX_ROUTER: \"http://evil%0d%0aX:1/router/rest?\" is";
        QTest::newRow("missing ca_file")
            << QByteArray() << 0600 << QStringList{"VENDRIX_CA_FILE=/nonexistent/ca.pem"}
            << "ca_file"
            << "<default>"
            << "VENDRIX_CA_FILE: \"/nonexistent/ca.pem\" cannot be read";
        QTest::newRow("misspelt name")
            << QByteArray("appkey=12345678\n") << 0600 << QStringList() << "app_key"
            << "<default>"
            << "unknown setting \"appkey\" in %1";
        QTest::newRow("remember off")
            << QByteArray("remember=false\n") << 0644 << QStringList() << "remember"
            << "false"
            << "";
        QTest::newRow("remember on in other words")
            << QByteArray("remember = Yes\n") << 0644 << QStringList() << "remember"
            << "true"
            << "";
        QTest::newRow("remember neither")
            << QByteArray("remember=sometimes\n") << 0644 << QStringList() << "remember"
            << "<default>"
            << "remember in %1: \"sometimes\" is not true or false";
        QTest::newRow("calls per minute from the file")
            << QByteArray("calls_per_minute = 6\n") << 0644 << QStringList() << "calls_per_minute"
            << "6"
            << "";
        QTest::newRow("calls per day from the environment")
            << QByteArray("calls_per_day=100\n") << 0644 << QStringList{"VENDRIX_CALLS_PER_DAY=250"}
            << "calls_per_day"
            << "250"
            << "";
        QTest::newRow("market pages past the most")
            << QByteArray("market_pages=21\n") << 0644 << QStringList() << "market_pages"
            << "<default>"
            << "market_pages in %1: \"21\" is not a whole number from 1 to 20";
        QTest::newRow("check pages not a number")
            << QByteArray() << 0644 << QStringList{"VENDRIX_CHECK_PAGES=3.5"} << "check_pages"
            << "<default>"
            << "VENDRIX_CHECK_PAGES: \"3.5\" is not a whole number from 1 to 20";
        QTest::newRow("names in a group")
            << QByteArray("[platform]\nrouter=http://gw.example.com/router/rest?\n") << 0600
            << QStringList() << "router"
            << "<default>"
            << "unknown setting \"platform/router\"";
    }
    void load() {
        QFETCH(QByteArray, file);
        QFETCH(int, mode);
        QFETCH(QStringList, environment);
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        QFETCH(QString, problem);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("vendrix.conf");
        if (!file.isEmpty()) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
            out.close();
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        }

        const TLoadedSettings loaded = LoadSettings(path.toStdString(), Environment(environment));
        const std::string want =
            expected == "<default>" ? Field(DefaultSettings(), setting) : expected.toStdString();
        QCOMPARE(Field(loaded.Settings, setting), want);

        QStringList lines;
        for (const std::string& line : loaded.Problems)
            lines << QString::fromStdString(line);
        if (problem.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
        } else {
            QCOMPARE(lines.size(), 1);
            // Not arg(): the values hold "%20" and the like.
            QVERIFY2(lines[0].contains(QString(problem).replace("%1", path)), qPrintable(lines[0]));
        }
        // A refused or broken secret, or a proxy's password, is never repeated.
        for (const QString& line : lines) {
            QVERIFY(!line.contains("hunter2"));
            QVERIFY(!line.contains(QString::fromStdString(kSecret.substr(1, 30))));
            QVERIFY(!line.contains(QString::fromStdString(kSecret.substr(0, 31))));
        }
    }

    // Only a regular file of a sane size is read: anything else is refused with
    // one line before it is opened (a FIFO would block start-up for good).
    void fileKinds_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("fifo") << "fifo"
                              << "settings file %1 is not a regular file";
        QTest::newRow("directory") << "directory"
                                   << "settings file %1 is a directory";
        QTest::newRow("link to a fifo") << "link to fifo"
                                        << "settings file %1 is not a regular file";
        QTest::newRow("device") << "device"
                                << "settings file %1 is not a regular file";
        QTest::newRow("over 1 MB") << "large"
                                   << "settings file %1 is larger than 1 MB";
        QTest::newRow("dangling link") << "dangling link"
                                       << "";
    }
    void fileKinds() {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        QString path = dir.filePath("vendrix.conf");
        const QByteArray native = QFile::encodeName(path);
        const QByteArray fifo = QFile::encodeName(dir.filePath("fifo"));
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (kind == "directory") {
            QVERIFY(QDir(dir.path()).mkdir("vendrix.conf"));
        } else if (kind == "link to fifo") {
            QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
            QVERIFY(QFile::link(dir.filePath("fifo"), path));
        } else if (kind == "device") {
            path = "/dev/zero";
        } else if (kind == "dangling link") {
            QVERIFY(QFile::link(dir.filePath("nowhere"), path));
        } else {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("router=http://gw.example.com/router/rest?\n");
            out.write(QByteArray(1 << 20, ';'));
            out.close();
        }
        const TLoadedSettings loaded = LoadSettings(path.toStdString(), Environment({}));
        QCOMPARE(loaded.Settings.Router, DefaultSettings().Router);
        QStringList lines;
        for (const std::string& line : loaded.Problems)
            lines << QString::fromStdString(line);
        QCOMPARE(lines, problem.isEmpty() ? QStringList() : QStringList{problem.arg(path)});
    }

    // What the file says is echoed quoted, escaped and cut, and a file full
    // of mistakes gives a few lines, not one per mistake.
    void echoedText() {
        QTemporaryDir dir;
        const QString path = dir.filePath("vendrix.conf");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("app_key=\x1b[31mred\x07\n");
        out.write("pic_host=" + QByteArray(5000, 'x') + "\n");
        for (int i = 0; i < 40; ++i)
            out.write("unknown" + QByteArray::number(i) + "=1\n");
        out.close();
        const TLoadedSettings loaded = LoadSettings(path.toStdString(), Environment({}));
        QCOMPARE(int(loaded.Problems.size()), 6);
        QCOMPARE(QString::fromStdString(loaded.Problems.back()), QStringLiteral("… and 37 more"));
        for (const std::string& line : loaded.Problems) {
            QVERIFY2(line.size() < 200 + std::size_t(path.size()), line.c_str());
            QVERIFY2(std::none_of(line.begin(), line.end(),
                                  [](unsigned char c) { return c < 0x20 || c == 0x7f; }),
                     line.c_str());
        }
        QStringList lines;
        for (const std::string& line : loaded.Problems)
            lines << QString::fromStdString(line);
        const QString all = lines.join('\n');
        QVERIFY2(all.contains("\"\\x1b[31mred\\x07\" is not 8 digits"), qPrintable(all));
        QVERIFY2(all.contains('"' + QString(60, 'x') + "…\" is not an http"), qPrintable(all));
    }

    // Only a router the user set is a router of the user's.
    void routerIsDefault() {
        QTemporaryDir dir;
        const std::string none = dir.filePath("none.conf").toStdString();
        QVERIFY(LoadSettings(none, Environment({})).RouterIsDefault);
        QVERIFY(LoadSettings(none, Environment({"VENDRIX_APP_KEY=12345678"})).RouterIsDefault);
        const QString same = "VENDRIX_ROUTER=" + QString::fromStdString(DefaultSettings().Router);
        QVERIFY(!LoadSettings(none, Environment({same})).RouterIsDefault);
        const QString path = dir.filePath("vendrix.conf");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("router=http://gw.example.com/router/rest?\n");
        out.close();
        QVERIFY(!LoadSettings(path.toStdString(), Environment({})).RouterIsDefault);
    }

    // ca_file must hold PEM certificates and nothing else.
    void caFile_data() {
        QTest::addColumn<QString>("content"); // "<cert>": a real certificate
        QTest::addColumn<QString>("problem");
        QTest::newRow("certificate") << "<cert>"
                                     << "";
        QTest::newRow("two certificates") << "<cert><cert>"
                                          << "";
        QTest::newRow("not PEM") << "hello\n"
                                 << "is not a PEM file of certificates";
        QTest::newRow("empty") << ""
                               << "is not a PEM file of certificates";
        QTest::newRow("a key, no certificate")
            << "<key>"
            << "holds a private key: ca_file takes certificates only";
        QTest::newRow("a certificate and its key")
            << "<cert><key>"
            << "holds a private key: ca_file takes certificates only";
        QTest::newRow("over 4 MB") << "<large>"
                                   << "is larger than 4 MB";
        QTest::newRow("a fifo") << "<fifo>"
                                << "is not a regular file";
        QTest::newRow("broken certificate after a good one")
            << "<cert>-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n-----END CERTIFICATE-----\n"
            << "is not a PEM file of certificates";
        QTest::newRow("a directory") << "<dir>"
                                     << "cannot be read";
    }
    void caFile() {
        QFETCH(QString, content);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString key = dir.filePath("key.pem");
        const QString cert = dir.filePath("cert.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                                  "/CN=Test CA", "-days", "2", "-keyout", key, "-out", cert});
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);
        auto read = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
        };
        const QString path = dir.filePath("ca.pem");
        if (content == "<dir>") {
            QVERIFY(QDir(dir.path()).mkdir("ca.pem"));
        } else if (content == "<fifo>") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (content == "<large>") {
            // Certificates, then more: refused for its size, not its text.
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            while (out.size() <= (4 << 20))
                out.write(read(cert).toLatin1());
        } else {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(QString(content)
                          .replace("<cert>", read(cert))
                          .replace("<key>", read(key))
                          .toLatin1());
        }
        const TLoadedSettings loaded = LoadSettings(dir.filePath("none.conf").toStdString(),
                                                    Environment({"VENDRIX_CA_FILE=" + path}));
        QStringList lines;
        for (const std::string& line : loaded.Problems)
            lines << QString::fromStdString(line);
        if (problem.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
            QCOMPARE(loaded.Settings.CaFile, path.toStdString());
        } else {
            QCOMPARE(lines, QStringList{"VENDRIX_CA_FILE: \"" + path + "\" " + problem});
            QCOMPARE(loaded.Settings.CaFile, std::string());
        }
    }

    // Every setting can come from the file; the defaults fill the rest.
    void fileGivesEverySetting() {
        QTemporaryDir dir;
        const QString path = dir.filePath("vendrix.conf");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("; the real platform\n"
                  "router=http://gw.example.com/router/rest?\n"
                  "app_key=12345678\n"
                  "app_secret=" +
                  QByteArray::fromStdString(kSecret) +
                  "\n"
                  "pic_host=http://pics.example.com\n"
                  "item_site=https://item.example.com\n"
                  "start_page=http://www.example.com/start.html\n"
                  "loading_pic=http://www.example.com/loading.gif\n");
        out.close();
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);

        const TLoadedSettings loaded = LoadSettings(path.toStdString(), Environment({}));
        QVERIFY(loaded.Problems.empty());
        const TSettings& s = loaded.Settings;
        QCOMPARE(s.Router, "http://gw.example.com/router/rest?");
        QCOMPARE(s.AppKey, "12345678");
        QCOMPARE(s.AppSecret, kSecret);
        QCOMPARE(s.PicHost, "http://pics.example.com");
        QCOMPARE(s.ItemSite, "https://item.example.com");
        QCOMPARE(s.StartPage, "http://www.example.com/start.html");
        QCOMPARE(s.LoadingPic, "http://www.example.com/loading.gif");
    }

    // The build-time defaults pass the checks a user's values go through.
    void defaultsAreValid() {
        const TSettings d = DefaultSettings();
        QTemporaryDir dir;
        const TLoadedSettings loaded =
            LoadSettings(dir.filePath("none.conf").toStdString(),
                         Environment({QString::fromStdString("VENDRIX_ROUTER=" + d.Router),
                                      QString::fromStdString("VENDRIX_APP_KEY=" + d.AppKey),
                                      QString::fromStdString("VENDRIX_APP_SECRET=" + d.AppSecret),
                                      QString::fromStdString("VENDRIX_PIC_HOST=" + d.PicHost),
                                      QString::fromStdString("VENDRIX_ITEM_SITE=" + d.ItemSite)}));
        QVERIFY(loaded.Problems.empty());
    }

    void filePathFollowsXdgConfigHome() {
        qputenv("XDG_CONFIG_HOME", "/tmp/vendrix-config-test");
        QCOMPARE(SettingsFilePath(), "/tmp/vendrix-config-test/Vendrix/vendrix.conf");
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
