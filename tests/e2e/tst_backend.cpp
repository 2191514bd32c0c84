// The program's own backend: the sandbox platform started by the window when
// nobody answers at the built-in router, what the window says about it, and
// the boxes and texts a user of the installed program meets first.

#include "E2eSupport.h"

#include "TestPaths.h"
#include "app/AboutBox.h"
#include "app/AppIcon.h"
#include "app/MainForm.h"
#include "app/Messages.h"
#include "app/SandboxStarter.h"
#include "browser/Browser.h"
#include "search/SearchState.h"
#include "search/Settings.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vendrix;
using namespace std::chrono_literals;

namespace {

const QString kSandboxBin = vendrix::testing::BinaryPath(QStringLiteral("bin/vendrix-sandbox"));
const QString kProgramBin = vendrix::testing::BinaryPath(QStringLiteral("bin/vendrix"));

quint16 FreePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool Listens(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(500);
}

// A port that is taken but refuses connections: bound, never listening.
class TBoundPort {
public:
    TBoundPort() {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length);
        FPort = ntohs(address.sin_port);
    }
    ~TBoundPort() { ::close(FSocket); }
    quint16 Port() const { return FPort; }

private:
    int FSocket = -1;
    quint16 FPort = 0;
};

// The first window of process `pid` that is shown, or "" when none is.
QString VisibleWindowOf(qint64 pid) {
    QProcess find;
    find.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)});
    find.waitForFinished();
    return QString::fromLatin1(find.readAllStandardOutput()).section('\n', 0, 0).trimmed();
}

void MakeExecutable(const QString& path, const QByteArray& script = "#!/bin/sh\nexit 0\n") {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// The descriptors of process `pid`: number to what it refers to.
QMap<int, QString> Descriptors(qint64 pid) {
    QMap<int, QString> result;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        result.insert(fd.toInt(), QFile::symLinkTarget(fds.filePath(fd)));
    return result;
}

// The sandbox started on `port`, found by its command line; 0 when none is.
qint64 SandboxOn(quint16 port) {
    const QByteArray wanted = "--port=" + QByteArray::number(port);
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmdline("/proc/" + entry + "/cmdline");
        if (entry.toLongLong() <= 0 || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (args.value(0).endsWith("vendrix-sandbox") && args.contains(wanted))
            return entry.toLongLong();
    }
    return 0;
}

// Whether process `pid` runs (is there and not a zombie).
bool Runs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')'); // the state follows the name
    return end > 0 && text.size() > end + 2 && text.at(end + 2) != 'Z';
}

qint64 ReadPid(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

} // namespace

class TestBackend : public QObject {
    Q_OBJECT

public:
    static void initMain() { vendrix::browser::PrepareEngine(); }

private slots:
    void initTestCase() {
        // The sandboxes started here quit soon after their last request.
        qputenv("VENDRIX_SANDBOX_IDLE_EXIT", "2");
    }

    // Beside the program first, then in its install's libexec or bin.
    void findProgram_data() {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("found"); // relative to the prefix, "" for none
        QTest::newRow("beside") << QStringList{"bin/vendrix-sandbox", "libexec/vendrix-sandbox"}
                                << "bin/vendrix-sandbox";
        QTest::newRow("libexec/vendrix")
            << QStringList{"libexec/vendrix/vendrix-sandbox", "libexec/vendrix-sandbox"}
            << "libexec/vendrix/vendrix-sandbox";
        QTest::newRow("libexec") << QStringList{"libexec/vendrix-sandbox"}
                                 << "libexec/vendrix-sandbox";
        QTest::newRow("not executable") << QStringList{"!bin/vendrix-sandbox"} << "";
        QTest::newRow("a folder of that name") << QStringList{"/bin/vendrix-sandbox"} << "";
        QTest::newRow("none") << QStringList() << "";
    }
    void findProgram() {
        QFETCH(QStringList, present);
        QFETCH(QString, found);
        QTemporaryDir prefix;
        QDir root(prefix.path());
        QVERIFY(root.mkpath("bin"));
        for (QString path : present) {
            if (path.startsWith('/')) {
                QVERIFY(root.mkpath(path.mid(1)));
                continue;
            }
            const bool plain = path.startsWith('!');
            if (plain)
                path = path.mid(1);
            QVERIFY(root.mkpath(QFileInfo(path).path()));
            MakeExecutable(root.filePath(path));
            if (plain)
                QVERIFY(QFile::setPermissions(root.filePath(path), QFile::ReadOwner));
        }
        const QString result = app::FindSandboxProgram(root.filePath("bin"));
        QCOMPARE(result,
                 found.isEmpty() ? QString() : QFileInfo(root.filePath(found)).canonicalFilePath());
    }

    // Started on a free port it listens, outlives nothing it was not asked
    // to, and quits once nobody has asked it anything for its idle time.
    void startAndIdleExit() {
        const app::TSandboxAddress address{QStringLiteral("127.0.0.1"), FreePort()};
        const fetch::TBackendStart started = app::StartSandbox(kSandboxBin, address, 5s);
        QVERIFY2(started.Ok, started.Error.c_str());
        QVERIFY(Listens(address.Port));
        QTRY_VERIFY_WITH_TIMEOUT(!Listens(address.Port), 20000);
    }

    // A sandbox that cannot start says why, in the log's words and the user's.
    void startFailures() {
        const app::TSandboxAddress nowhere{QStringLiteral("127.0.0.1"), FreePort()};
        const fetch::TBackendStart missing = app::StartSandbox(QString(), nowhere, 1s);
        QVERIFY(!missing.Ok);
        QVERIFY2(QString::fromStdString(missing.UserError).contains("vendrix-sandbox"),
                 missing.UserError.c_str());

        const TBoundPort taken;
        const app::TSandboxAddress busy{QStringLiteral("127.0.0.1"), taken.Port()};
        QVERIFY(!Listens(busy.Port));
        const fetch::TBackendStart refused = app::StartSandbox(kSandboxBin, busy, 3s);
        QVERIFY(!refused.Ok);
        const QString why = QString::fromStdString(refused.Error);
        QVERIFY2(why.contains(QString::number(busy.Port)), qPrintable(why));
        QVERIFY2(why.contains("in use"), qPrintable(why)); // the sandbox's own words
        QVERIFY2(QString::fromStdString(refused.UserError).startsWith("本地沙盒平台未能在"),
                 refused.UserError.c_str());
    }

    // The sandbox gets stdin, stdout and stderr and no other descriptor of
    // this process, inheritable or not; it runs in a session of its own and
    // has the key and secret in its environment, never on its command line.
    void sandboxDescriptors() {
        QTemporaryDir dir;
        const QString marker = dir.filePath("leaked");
        MakeExecutable(marker);
        const int file = ::open(QFile::encodeName(marker).constData(), O_RDONLY);
        const int closing = ::open(QFile::encodeName(marker).constData(), O_RDONLY | O_CLOEXEC);
        int pair[2] = {-1, -1};
        int pipeEnds[2] = {-1, -1};
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        QCOMPARE(::pipe(pipeEnds), 0);
        const TBoundPort bound;
        QVERIFY(file >= 0 && closing >= 0);
        // What could only have come from here: files, sockets and pipes.
        QSet<QString> ours;
        for (const QString& target : Descriptors(::getpid()))
            if ((target.startsWith('/') && target != "/dev/null") ||
                target.startsWith("socket:[") || target.startsWith("pipe:["))
                ours.insert(target);
        QVERIFY(ours.contains(marker));

        const app::TSandboxAddress address{QStringLiteral("127.0.0.1"), FreePort()};
        const fetch::TBackendStart started = app::StartSandbox(kSandboxBin, address, 5s);
        for (int fd : {file, closing, pair[0], pair[1], pipeEnds[0], pipeEnds[1]})
            ::close(fd);
        QVERIFY2(started.Ok, started.Error.c_str());
        const qint64 pid = SandboxOn(address.Port);
        QVERIFY(pid > 0);
        const QMap<int, QString> fds = Descriptors(pid);
        QCOMPARE(fds.value(0), QStringLiteral("/dev/null"));
        QCOMPARE(fds.value(1), QStringLiteral("/dev/null"));
        QVERIFY(fds.contains(2));
        for (auto it = fds.begin(); it != fds.end(); ++it)
            QVERIFY2(it.key() <= 2 || !ours.contains(it.value()),
                     qPrintable(QStringLiteral("%1 -> %2").arg(it.key()).arg(it.value())));
        QCOMPARE(qint64(::getsid(pid_t(pid))), pid);

        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QVERIFY(environment.open(QIODevice::ReadOnly) && cmdline.open(QIODevice::ReadOnly));
        const QByteArray secret = QByteArray::fromStdString(search::Settings().AppSecret);
        QVERIFY(!secret.isEmpty());
        QVERIFY(environment.readAll().split('\0').contains("VENDRIX_APP_SECRET=" + secret));
        QVERIFY(!cmdline.readAll().contains(secret));
        QTRY_VERIFY_WITH_TIMEOUT(!Listens(address.Port), 20000);
    }

    // A start that fails leaves nothing behind: a stand-in that never listens
    // is ended, with what it started, when the wait is over; one that exits at
    // once fails the start at once, with its first line on stderr as the
    // reason (long before its left-behind child would mark the file ".late").
    void startFailsCleanly_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("wait"); // ms
        QTest::addColumn<QString>("reason");
        QTest::newRow("never listens") << QByteArray("#!/bin/sh\n"
                                                     "echo $$ > \"$0.pid\"\n"
                                                     "sleep 300 &\n"
                                                     "echo $! > \"$0.child\"\n"
                                                     "wait\n")
                                       << 3000 << "it did not listen within 3000 ms";
        QTest::newRow("exits at once")
            << QByteArray("#!/bin/sh\n"
                          "echo $$ > \"$0.pid\"\n"
                          "(sleep 20; touch \"$0.late\") </dev/null >/dev/null 2>&1 &\n"
                          "echo $! > \"$0.child\"\n"
                          "echo 'no assets here' >&2\n"
                          "echo 'and more' >&2\n"
                          "exit 1\n")
            << 60000 << "no assets here";
    }
    void startFailsCleanly() {
        QFETCH(QByteArray, script);
        QFETCH(int, wait);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString program = dir.filePath("stand-in");
        MakeExecutable(program, script);
        const app::TSandboxAddress address{QStringLiteral("127.0.0.1"), FreePort()};
        const fetch::TBackendStart started =
            app::StartSandbox(program, address, std::chrono::milliseconds(wait));
        QVERIFY(!QFileInfo::exists(program + ".late"));
        QVERIFY(!started.Ok);
        QCOMPARE(QString::fromStdString(started.Error),
                 QStringLiteral("the sandbox platform did not start on 127.0.0.1:%1: %2")
                     .arg(address.Port)
                     .arg(reason));
        const qint64 pid = ReadPid(program + ".pid");
        const qint64 child = ReadPid(program + ".child");
        QVERIFY(pid > 0 && child > 0);
        QVERIFY(!Runs(pid));
        QTRY_VERIFY_WITH_TIMEOUT(!Runs(child), 5000);
    }

    // The window on the built-in router: its start page says where the items
    // come from; the first search starts the sandbox and shows its cards.
    void windowStartsTheSandbox() {
        const quint16 port = FreePort();
        const std::string router = "http://127.0.0.1:" + std::to_string(port) + "/router/rest?";
        search::TSettings settings = search::DefaultSettings();
        settings.Router = router;
        settings.PicHost = settings.ItemSite = "http://127.0.0.1:" + std::to_string(port);
        search::SetSettings(settings);
        search::SearchState() = {};
        app::InstallSandboxStarter(QFileInfo(kSandboxBin).path(), router);

        app::TMainForm form;
        const QString note = app::SandboxNote(app::SandboxAddress(router));
        QCOMPARE(note, QStringLiteral("演示数据：本地沙盒平台 127.0.0.1:%1").arg(port));
        form.SetSourceNote(note);
        QSignalSpy filled(&form, &app::TMainForm::TreeFilled);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(filled.count() > 0 || filled.wait(15000));
        QTRY_VERIFY_WITH_TIMEOUT(
            e2e::Eval(form.Browser(), "document.body ? document.body.innerText : ''")
                .toString()
                .contains(note),
            15000);
        const QString status = form.Label7->text();

        QVERIFY(!Listens(port));
        QTest::keyClick(form.KeyWordEdit, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(e2e::BlockCount(form.Browser()), 40, 20000);
        QVERIFY(Listens(port));
        QVERIFY(form.Label7->text() != status);
        e2e::Screenshot("backend-started");

        // The About box says it too, with the router and never the secret.
        // Its picture is the program's icon, as main() sets it.
        QApplication::setWindowIcon(app::AppIcon());
        const e2e::TMessage about = e2e::CatchMessage([&] { form.ShowAboutBox(); });
        QCOMPARE(about.Caption, QStringLiteral("关于速览客"));
        QCOMPARE(about.UnnamedPictures, 0);
        QVERIFY2(about.Text.contains(note), qPrintable(about.Text));
        QVERIFY2(about.Text.contains(QStringLiteral("127.0.0.1:%1/router/rest").arg(port)),
                 qPrintable(about.Text));
        QVERIFY(!about.Text.contains(QString::fromStdString(settings.AppSecret)));

        fetch::SetBackendStarter({});
        form.close();
        // Nobody asks any more: it goes away by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!Listens(port), 20000);
    }

    // A router of the user's shows no note and starts nothing.
    void userRouterStartsNothing() {
        const quint16 port = FreePort();
        search::TSettings settings = search::DefaultSettings();
        settings.Router = "http://127.0.0.1:" + std::to_string(port) + "/router/rest?";
        search::SetSettings(settings);
        search::SearchState() = {};
        fetch::SetBackendStarter({});
        app::TMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::keyClick(form.KeyWordEdit, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(form.Label7->text(), QStringLiteral("数据加载失败，请重试。"),
                                  15000);
        QVERIFY(!Listens(port));
        QVERIFY(!e2e::Eval(form.Browser(), "document.body ? document.body.innerText : ''")
                     .toString()
                     .contains(QStringLiteral("演示数据")));
    }

    // What the About box shows is escaped, and the router without anything
    // that could be a credential.
    void aboutText() {
        app::TAboutFacts facts;
        facts.Version = "1.0";
        facts.Router = "http://<b>gw</b>/router/rest";
        facts.SettingsFile = "/home/a&b/.config/Vendrix/vendrix.conf";
        const QString text = app::AboutText(facts);
        QVERIFY(text.contains("http://&lt;b&gt;gw&lt;/b&gt;/router/rest"));
        QVERIFY(text.contains("/home/a&amp;b/"));
        QVERIFY(!text.contains(QStringLiteral("演示数据")));

        search::TSettings settings = search::DefaultSettings();
        settings.Router = "https://user:pass@gw.example.com/router/rest?app_key=1";
        search::SetSettings(settings);
        const app::TAboutFacts current = app::CurrentAboutFacts({});
        QCOMPARE(current.Router, QStringLiteral("https://gw.example.com/router/rest"));
        QVERIFY(current.EngineVersion.contains("Chromium"));
    }

    // Qt's own texts are Chinese like the window's.
    void qtSpeaksChinese() {
        QVERIFY(app::InstallQtTranslations(*QCoreApplication::instance()));
        QMessageBox box(QMessageBox::Information, "提示", "x", QMessageBox::Ok);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    }

    // The program itself on a bad setting, with a display: the box names the
    // setting and the file, its button reads 确定, and it exits 1 once answered.
    void badSettingBox() {
        QTemporaryDir config;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("XDG_STATE_HOME", config.path()); // the window state stays out of the user's
        env.insert("XDG_DATA_HOME", config.path());  // and so does the desk's store
        // No session bus: no notification service, and none autolaunched for the program.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + config.filePath("no-bus"));
        env.insert("VENDRIX_APP_KEY", "12");
        env.insert("LANG", "C");
        env.insert("QT_LOGGING_RULES", "vendrix.app.debug=true");
        program.setProcessEnvironment(env);
        program.start(kProgramBin, {});
        QVERIFY(program.waitForStarted());
        QByteArray err;
        QElapsedTimer timer;
        timer.start();
        while (!err.contains("buttons:") && timer.elapsed() < 20000 &&
               program.state() == QProcess::Running) {
            program.waitForReadyRead(200);
            err += program.readAllStandardError();
        }
        const QString said = QString::fromUtf8(err);
        QVERIFY2(said.startsWith("vendrix: VENDRIX_APP_KEY: \"12\" is not 8 digits\n"),
                 qPrintable(said));
        QVERIFY2(said.contains("message box 提示: 设置有误"), qPrintable(said));
        QVERIFY2(said.contains("VENDRIX_APP_KEY"), qPrintable(said));
        QVERIFY2(said.contains("buttons: 确定"), qPrintable(said));
        QTest::qWait(300);
        e2e::Screenshot("settings-problem-box");
        // The one visible window of the program is the box: Return answers it.
        const QString window = VisibleWindowOf(program.processId());
        QVERIFY(!window.isEmpty());
        QProcess::execute("xdotool", {"windowfocus", window, "key", "Return"});
        if (!program.waitForFinished(10000)) {
            program.kill();
            QFAIL("the box did not close on Return");
        }
        QCOMPARE(program.exitCode(), 1);
    }

    // As root the engine cannot keep its sandbox: the window comes up without
    // it, with one line saying so, instead of the engine's abort.
    void asRoot() {
        if (::geteuid() != 0)
            QSKIP("needs root");
        QTemporaryDir config;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("XDG_STATE_HOME", config.path()); // the window state stays out of the user's
        env.insert("XDG_DATA_HOME", config.path());  // and so does the desk's store
        // No session bus: no notification service, and none autolaunched for the program.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + config.filePath("no-bus"));
        env.remove("QTWEBENGINE_DISABLE_SANDBOX");
        env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        program.setProcessEnvironment(env);
        program.start(kProgramBin, {});
        QVERIFY(program.waitForStarted());
        QString window;
        QElapsedTimer timer;
        timer.start();
        while (window.isEmpty() && timer.elapsed() < 20000 &&
               program.state() == QProcess::Running) {
            QTest::qWait(200);
            window = VisibleWindowOf(program.processId());
        }
        QTest::qWait(1000); // an engine that refuses root aborts as its first page loads
        const bool running = program.state() == QProcess::Running;
        program.terminate();
        program.waitForFinished(10000);
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(running && !window.isEmpty(), qPrintable(err));
        QVERIFY2(err.startsWith("vendrix: warning: running as root"), qPrintable(err));
        QCOMPARE(err.count("running as root"), 1);
    }

    // `vendrix KEYWORD` searches at once.
    void keywordOnTheCommandLine() {
        e2e::TSandbox sandbox;
        QVERIFY(sandbox.Start({"--log"}));
        QTemporaryDir config;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("XDG_STATE_HOME", config.path()); // the window state stays out of the user's
        env.insert("XDG_DATA_HOME", config.path());  // and so does the desk's store
        // No session bus: no notification service, and none autolaunched for the program.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + config.filePath("no-bus"));
        env.insert("VENDRIX_ROUTER", sandbox.Base() + "/router/rest?");
        program.setProcessEnvironment(env);
        program.start(kProgramBin, {"phone"});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.Log().contains("q=phone"), 30000);
        program.terminate();
        if (!program.waitForFinished(10000))
            program.kill();
    }
};

QTEST_MAIN(TestBackend)
#include "tst_backend.moc"
