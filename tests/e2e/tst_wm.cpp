// The window under a real window manager (openbox in the test's X display):
// captions as the window manager reads them, maximize and restore, a border
// that cannot be dragged, and the start position at twice the scale.

#include "E2eSupport.h"

#include "TestPaths.h"
#include "app/BmpButton.h"
#include "app/CollapseSplitter.h"
#include "app/MainForm.h"
#include "browser/Browser.h"
#include "search/SearchState.h"
#include "search/Settings.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileInfo>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using vendrix::app::TMainForm;
using namespace vendrix;

namespace {

// Runs a command line tool and returns what it printed.
QString Run(const QString& program, const QStringList& args) {
    QProcess p;
    // Texts in the X server's compound encoding are printed as UTF-8 only in a UTF-8 locale.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString Prop(WId window, const QString& name) {
    return Run("xprop", {"-id", QString::number(window), "-notype", name}).trimmed();
}

// "name = value" of a UTF-8 or compound-text property, unquoted.
QString TextProp(WId window, const QString& name) {
    const QString line = Prop(window, name);
    const int eq = line.indexOf(" = \"");
    return eq < 0 ? QString() : line.mid(eq + 4).chopped(1);
}

QList<int> Numbers(const QString& text) {
    QList<int> out;
    static const QRegularExpression number("-?\\d+");
    for (auto it = number.globalMatch(text.section('=', 1)); it.hasNext();)
        out << it.next().captured().toInt();
    return out;
}

// Top-level windows of process `pid` with their titles, as the window manager lists them.
QList<std::pair<WId, QString>> WindowsOf(qint64 pid) {
    QList<std::pair<WId, QString>> out;
    const QStringList lines = Run("wmctrl", {"-lp"}).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList f = line.simplified().split(' ');
        if (f.size() >= 4 && f[2].toLongLong() == pid)
            out.append({f[0].toULongLong(nullptr, 16),
                        TextProp(f[0].toULongLong(nullptr, 16), "_NET_WM_NAME")});
    }
    return out;
}

bool WindowManagerRunning() {
    return Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
}

// The client area's top-left on the screen.
QPoint ClientOrigin(WId window) {
    const QString info = Run("xwininfo", {"-id", QString::number(window)});
    static const QRegularExpression x("Absolute upper-left X:\\s+(-?\\d+)");
    static const QRegularExpression y("Absolute upper-left Y:\\s+(-?\\d+)");
    return {x.match(info).captured(1).toInt(), y.match(info).captured(1).toInt()};
}

} // namespace

using e2e::Drag;

class TestWindowManager : public QObject {
    Q_OBJECT
public:
    // The browser composes its frames as the program has it do.
    static void initMain() { vendrix::browser::PrepareEngine(); }

    e2e::TSandbox FSandbox;
    QTemporaryDir FStateHome;
    QProcess FWindowManager;
    std::unique_ptr<TMainForm> FForm;

    void PointAtSandbox() {
        search::TSettings settings = search::DefaultSettings();
        settings.Router = (FSandbox.Base() + "/router/rest?").toStdString();
        settings.PicHost = FSandbox.Base().toStdString();
        settings.ItemSite = FSandbox.Base().toStdString();
        search::SetSettings(settings);
    }

    // The real program, on the sandbox, until it is stopped.
    bool StartProgram(QProcess& program, const QStringList& extraEnv = {},
                      const QStringList& args = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The window's remembered state and the desk's store stay out of the user's own.
        env.insert("XDG_STATE_HOME", FStateHome.path());
        env.insert("XDG_DATA_HOME", FStateHome.path());
        // No session bus: no notification service, and none autolaunched for the program.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + FStateHome.filePath("no-bus"));
        env.insert("VENDRIX_ROUTER", FSandbox.Base() + "/router/rest?");
        env.insert("VENDRIX_PIC_HOST", FSandbox.Base());
        env.insert("VENDRIX_ITEM_SITE", FSandbox.Base());
        for (const QString& pair : extraEnv) {
            if (pair.endsWith('=')) // "NAME=": not set at all
                env.remove(pair.chopped(1));
            else
                env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        }
        program.setProcessEnvironment(env);
        program.setProgram(vendrix::testing::BinaryPath(QStringLiteral("bin/vendrix")));
        program.setArguments(args);
        program.start();
        return program.waitForStarted(5000);
    }

    static void StopProgram(QProcess& program) {
        program.terminate();
        if (!program.waitForFinished(5000))
            program.kill();
        program.waitForFinished(2000);
    }

    // Frame extents: left, right, top, bottom.
    static QList<int> Frame(WId window) {
        const QList<int> e = Numbers(Prop(window, "_NET_FRAME_EXTENTS"));
        return e.size() == 4 ? e : QList<int>{0, 0, 0, 0};
    }

private slots:
    void initTestCase() {
        QVERIFY2(FSandbox.Start(), "vendrix-sandbox did not start");
        if (!WindowManagerRunning()) {
            FWindowManager.start("openbox", {"--sm-disable"});
            QVERIFY2(FWindowManager.waitForStarted(5000), "openbox did not start");
            QTRY_VERIFY_WITH_TIMEOUT(WindowManagerRunning(), 10000);
        }
    }

    void cleanupTestCase() {
        FForm.reset();
        if (FWindowManager.state() != QProcess::NotRunning) {
            FWindowManager.terminate();
            if (!FWindowManager.waitForFinished(5000))
                FWindowManager.kill();
        }
    }

    void init() {
        search::SearchState() = {};
        PointAtSandbox();
    }

    void cleanup() { FForm.reset(); }

    // The real program's captions, as the window manager reads them.
    void captions() {
        QProcess program;
        QVERIFY(StartProgram(program));
        const qint64 pid = program.processId();
        QTRY_COMPARE_WITH_TIMEOUT(WindowsOf(pid).size(), 1, 15000);
        const WId main = WindowsOf(pid).first().first;
        const QString caption = QStringLiteral("速览客Vendrix  V1.0  —  淘宝搜索客户端");
        QCOMPARE(TextProp(main, "_NET_WM_NAME"), caption);
        QCOMPARE(TextProp(main, "WM_NAME"), caption);
        QTest::qWait(1000); // the browser has taken its place
        e2e::Screenshot("wm-program");

        // An empty keyword and Enter: the message box's caption.
        QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(main)});
        QProcess::execute("xdotool", {"key", "--clearmodifiers", "ctrl+a", "BackSpace", "Return"});
        QTRY_COMPARE_WITH_TIMEOUT(WindowsOf(pid).size(), 2, 10000);
        QString boxCaption;
        for (const auto& [id, title] : WindowsOf(pid))
            if (id != main)
                boxCaption = title;
        e2e::Screenshot("wm-message");
        QCOMPARE(boxCaption, QStringLiteral("提示"));
        QProcess::execute("xdotool", {"key", "Return"});
        QTRY_COMPARE_WITH_TIMEOUT(WindowsOf(pid).size(), 1, 10000);
        StopProgram(program);
    }

    // The real program's title says when the items are the sandbox's own:
    // with the built-in router, and never with a router of the user's.
    void titleSaysWhereResultsComeFrom_data() {
        QTest::addColumn<bool>("builtIn");
        QTest::addColumn<QString>("title");
        const QString plain = QStringLiteral("速览客Vendrix  V1.0  —  淘宝搜索客户端");
        QTest::newRow("built-in sandbox") << true << plain + QStringLiteral("  —  演示数据");
        QTest::newRow("another router") << false << plain;
    }

    void titleSaysWhereResultsComeFrom() {
        QFETCH(bool, builtIn);
        QFETCH(QString, title);
        QTemporaryDir config; // no settings file of the user's
        QStringList env{"XDG_CONFIG_HOME=" + config.path()};
        if (builtIn) // nothing is searched, so the sandbox is never started
            env << "VENDRIX_ROUTER="
                << "VENDRIX_PIC_HOST="
                << "VENDRIX_ITEM_SITE=";
        QProcess program;
        QVERIFY(StartProgram(program, env, {"--no-remember"}));
        const qint64 pid = program.processId();
        QTRY_COMPARE_WITH_TIMEOUT(WindowsOf(pid).size(), 1, 15000);
        const WId main = WindowsOf(pid).first().first;
        QCOMPARE(TextProp(main, "_NET_WM_NAME"), title);
        StopProgram(program);
    }

    // Maximized through the window manager (its command and a double-click on
    // the title bar), the panels and the pager follow; restored, 1000 x 665.
    void maximizeAndRestore_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("window manager command") << "command";
        QTest::newRow("double-click on the title bar") << "title";
    }

    void maximizeAndRestore() {
        QFETCH(QString, way);
        FForm = std::make_unique<TMainForm>();
        TMainForm& f = *FForm;
        QSignalSpy filled(&f, &TMainForm::TreeFilled);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QVERIFY(filled.count() > 0 || filled.wait(15000));
        QTRY_VERIFY(f.Web);
        const WId id = f.winId();
        QTRY_VERIFY(Prop(id, "_NET_WM_ALLOWED_ACTIONS").contains("_NET_WM_ACTION_MAXIMIZE_HORZ"));
        QVERIFY(Prop(id, "_NET_WM_ALLOWED_ACTIONS").contains("_NET_WM_ACTION_MAXIMIZE_VERT"));
        QCOMPARE(f.size(), QSize(1000, 665));

        auto toggle = [&](bool on) {
            if (way == "command") {
                QProcess::execute(
                    "wmctrl", {"-i", "-r", QString::number(id), "-b",
                               QString(on ? "add" : "remove") + ",maximized_vert,maximized_horz"});
            } else {
                const QList<int> frame = Frame(id);
                const QPoint title = f.mapToGlobal(QPoint(f.width() / 2, -frame[2] / 2));
                QProcess::execute("xdotool", {"mousemove", QString::number(title.x()),
                                              QString::number(title.y())});
                QTest::qWait(100);
                QProcess::execute("xdotool", {"click", "--repeat", "2", "--delay", "80", "1"});
            }
        };

        toggle(true);
        // The frame changes with the state (a maximized window may lose its
        // borders), so the room left for the window is read as it settles.
        const QRect area = f.screen()->availableGeometry();
        auto room = [&] {
            const QList<int> frame = Frame(id);
            return QSize(area.width() - frame[0] - frame[1], area.height() - frame[2] - frame[3]);
        };
        QTRY_VERIFY_WITH_TIMEOUT(f.isMaximized(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(f.size(), room(), 5000);
        const QSize full = room();
        QVERIFY(Prop(id, "_NET_WM_STATE").contains("_NET_WM_STATE_MAXIMIZED_HORZ"));
        // The docked panels re-lay; the tool panel and the tree keep their sizes.
        QCOMPARE(f.LeftPanel->width(), 180);
        QCOMPARE(f.ToolPanel->height(), 97);
        const int width = f.BottomPanel->width();
        QCOMPARE(width, full.width() - 189);
        QCOMPARE(f.NextPageBtn->x(), width - 75 - 16);
        QCOMPARE(f.LastPageBtn->x(), width - 150 - 26);
        QCOMPARE(f.BottomPanel->y() + 40, f.RightPanel->height());
        if (way == "command")
            e2e::Screenshot("wm-maximized");

        toggle(false);
        QTRY_VERIFY_WITH_TIMEOUT(!f.isMaximized(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(f.size(), QSize(1000, 665), 5000);
        QCOMPARE(f.NextPageBtn->x(), 811 - 75 - 16);
        QCOMPARE(f.LastPageBtn->x(), 811 - 150 - 26);
        QCOMPARE(f.ToolPanel->height(), 97);
    }

    // A drag on the border's corner grip leaves the window at 1000 x 665,
    // where the same drag resizes an ordinary window.
    void borderCannotBeDragged() {
        QWidget plain;
        plain.resize(300, 200);
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        QTest::qWait(300);
        QList<int> frame = Frame(plain.winId());
        QPoint corner = plain.mapToGlobal(QPoint(plain.width(), plain.height())) +
                        QPoint(frame[1] / 2, frame[3] / 2);
        Drag(corner, QPoint(120, 90));
        QTRY_VERIFY2(plain.width() > 300 && plain.height() > 200,
                     "the drag did not reach the window manager's grip");
        plain.close();

        FForm = std::make_unique<TMainForm>();
        TMainForm& f = *FForm;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QTRY_VERIFY(f.Web);
        QTest::qWait(300);
        frame = Frame(f.winId());
        corner = f.mapToGlobal(QPoint(f.width(), f.height())) + QPoint(frame[1] / 2, frame[3] / 2);
        Drag(corner, QPoint(120, 90));
        QTest::qWait(300);
        QCOMPARE(f.size(), QSize(1000, 665));
        QVERIFY(!f.isMaximized());
    }

    // Screenshots under the window manager: the start, the city list open,
    // the tool panel collapsed.
    void looksUnderTheWindowManager() {
        FForm = std::make_unique<TMainForm>();
        TMainForm& f = *FForm;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QTRY_VERIFY(f.Web);
        QTest::qWait(800);
        e2e::Screenshot("wm-normal");
        f.LocalChk->showPopup();
        QTRY_VERIFY(f.LocalChk->view()->isVisible());
        QTest::qWait(300);
        e2e::Screenshot("wm-city-list");
        // The list stays on the screen: 30 rows of 18 pixels, not the whole list.
        const QRect popup = f.LocalChk->view()->window()->geometry();
        QVERIFY2(f.screen()->geometry().contains(popup), qPrintable(QString("%1,%2 %3x%4")
                                                                        .arg(popup.x())
                                                                        .arg(popup.y())
                                                                        .arg(popup.width())
                                                                        .arg(popup.height())));
        QVERIFY(popup.height() < 30 * 18 + 20);
        f.LocalChk->hidePopup();
        f.DFSSplitter1->ToggleCollapsed();
        QCOMPARE(f.ToolPanel->height(), 1);
        QTest::qWait(300);
        e2e::Screenshot("wm-tool-panel-collapsed");
    }

    // The program remembers its window in the state file unless told not to,
    // on the command line or in the settings file.
    void rememberSwitch_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("settings"); // the settings file, "" for none
        QTest::addColumn<bool>("written");
        QTest::newRow("remembered") << QStringList() << QByteArray() << true;
        QTest::newRow("--no-remember") << QStringList{"--no-remember"} << QByteArray() << false;
        QTest::newRow("remember=false") << QStringList() << QByteArray("remember=false\n") << false;
    }

    void rememberSwitch() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, settings);
        QFETCH(bool, written);
        QTemporaryDir config;
        QDir(config.path()).mkpath("Vendrix");
        if (!settings.isEmpty()) {
            QFile file(config.filePath("Vendrix/vendrix.conf"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(settings);
        }
        const QString stateFile = FStateHome.filePath("Vendrix/state.json");
        QFile::remove(stateFile);
        QProcess program;
        QVERIFY(StartProgram(program, {"XDG_CONFIG_HOME=" + config.path()}, args));
        const qint64 pid = program.processId();
        QTRY_COMPARE_WITH_TIMEOUT(WindowsOf(pid).size(), 1, 15000);
        const WId main = WindowsOf(pid).first().first;
        QTest::qWait(1000);
        // Closed as the user closes it.
        QProcess::execute("wmctrl", {"-i", "-c", QString::number(main)});
        QVERIFY(program.waitForFinished(15000));
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(QFileInfo::exists(stateFile), written);
    }

    // Ctrl+Q closes the window as its close button does: the program ends
    // and remembers the window.
    void ctrlQEnds() {
        const QString stateFile = FStateHome.filePath("Vendrix/state.json");
        QFile::remove(stateFile);
        QProcess program;
        QVERIFY(StartProgram(program));
        const qint64 pid = program.processId();
        QTRY_COMPARE_WITH_TIMEOUT(WindowsOf(pid).size(), 1, 15000);
        const WId main = WindowsOf(pid).first().first;
        QTest::qWait(1000);
        QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(main)});
        QProcess::execute("xdotool", {"key", "--clearmodifiers", "ctrl+q"});
        const bool ended = program.waitForFinished(15000);
        if (!ended)
            StopProgram(program);
        QVERIFY(ended);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(QFileInfo::exists(stateFile));
    }

    // The real program's desk: Ctrl+Shift+O opens it beside the main window,
    // its store in the data folder; closing the main window ends the program
    // with the desk still open.
    void deskOfTheProgram() {
        QFile::remove(FStateHome.filePath("Vendrix/vendrix.sqlite"));
        QProcess program;
        QVERIFY(StartProgram(program));
        const qint64 pid = program.processId();
        QTRY_COMPARE_WITH_TIMEOUT(WindowsOf(pid).size(), 1, 15000);
        const WId main = WindowsOf(pid).first().first;
        QVERIFY(QFileInfo::exists(FStateHome.filePath("Vendrix/vendrix.sqlite")));
        QTest::qWait(1000); // the browser has taken its place
        QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(main)});
        QProcess::execute("xdotool", {"key", "--clearmodifiers", "ctrl+shift+o"});
        QTRY_COMPARE_WITH_TIMEOUT(WindowsOf(pid).size(), 2, 10000);
        QString deskCaption;
        for (const auto& [id, title] : WindowsOf(pid))
            if (id != main)
                deskCaption = title;
        QVERIFY2(deskCaption.contains(QStringLiteral("关注")), qPrintable(deskCaption));
        QTest::qWait(500);
        e2e::Screenshot("wm-desk");
        QProcess::execute("wmctrl", {"-i", "-c", QString::number(main)});
        QVERIFY(program.waitForFinished(15000));
        QCOMPARE(program.exitCode(), 0);
    }

    // At twice the scale on this screen the window is larger than the screen:
    // it opens with its caption and top-left corner on the screen.
    void startAtTwiceTheScale() {
        QProcess program;
        QVERIFY(StartProgram(program, {"QT_SCALE_FACTOR=2"}));
        const qint64 pid = program.processId();
        QTRY_COMPARE_WITH_TIMEOUT(WindowsOf(pid).size(), 1, 15000);
        const WId main = WindowsOf(pid).first().first;
        QTest::qWait(3000); // painted, for the screenshot
        const QPoint origin = ClientOrigin(main);
        const QList<int> frame = Frame(main);
        e2e::Screenshot("wm-scale-2x");
        StopProgram(program);
        QVERIFY2(origin.x() - frame[0] >= 0 && origin.y() - frame[2] >= 0,
                 qPrintable(QString("client at %1,%2").arg(origin.x()).arg(origin.y())));
    }
};

QTEST_MAIN(TestWindowManager)
#include "tst_wm.moc"
