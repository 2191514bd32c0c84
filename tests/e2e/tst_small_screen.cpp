// The window on a small screen (1024 x 600) under a window manager: it fits
// the free area, normal and maximized, with the pager, the status line and
// the search controls on the screen; neither splitter, dragged or remembered,
// hides a search control; no text is cut; a search that finds little names
// the filters in effect. The test starts its own X server of that size and
// openbox on it.

#include "E2eSupport.h"

#include "app/BmpButton.h"
#include "app/CollapseSplitter.h"
#include "app/MainForm.h"
#include "app/StatusLabel.h"
#include "app/WindowState.h"
#include "browser/Browser.h"
#include "search/SearchState.h"
#include "search/Settings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <csignal>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using vendrix::app::TMainForm;
using namespace vendrix;

namespace {

constexpr QSize kScreen(1024, 600);

bool WindowManagerRunning() {
    QProcess p;
    p.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
    p.waitForFinished(5000);
    return p.readAllStandardOutput().contains("window id");
}

// `inner` lies whole within `outer` of the same window, both in the window's coordinates.
QRect InWindow(const QWidget* w) {
    return QRect(w->mapTo(w->window(), QPoint()), w->size());
}

// Every search control whole: inside the tool panel, the tool panel inside the window.
bool ControlsWhole(const TMainForm& f, QString* why) {
    const QRect panel = InWindow(f.ToolPanel);
    const QRect controls = f.ToolPanel->childrenRect().translated(panel.topLeft());
    *why = QString("panel %1,%2 %3x%4, controls %5,%6 %7x%8")
               .arg(panel.x())
               .arg(panel.y())
               .arg(panel.width())
               .arg(panel.height())
               .arg(controls.x())
               .arg(controls.y())
               .arg(controls.width())
               .arg(controls.height());
    return panel.contains(controls) && f.rect().contains(panel) &&
           panel.contains(InWindow(f.SearchBtn));
}

} // namespace

using e2e::Drag;

class TestSmallScreen : public QObject {
    Q_OBJECT

    e2e::TSandbox FSandbox;
    QProcess FWindowManager;
    std::unique_ptr<TMainForm> FForm;

    // A window on the sandbox, shown (maximized when asked) and laid out.
    TMainForm& Show(bool maximized, const QString& stateFile = {}) {
        FForm = std::make_unique<TMainForm>();
        TMainForm& f = *FForm;
        if (!stateFile.isEmpty())
            f.Remember(stateFile);
        else
            f.PlaceAtStart();
        if (maximized)
            f.setWindowState(f.windowState() | Qt::WindowMaximized);
        f.show();
        return f;
    }

    // Framed by the window manager, fitted into the free area, `maximized` or
    // not, and the browser in place. The window looks for its frame for up to
    // 3 s, so this waits for the state itself rather than for a time.
    bool Settled(TMainForm& f, bool maximized = false) {
        if (!QTest::qWaitForWindowExposed(&f))
            return false;
        const auto settled = [&f, maximized] {
            const QMargins m = f.windowHandle()->frameMargins();
            const bool framed = m.top() > 0 && m.left() >= 0 && m.right() >= 0 && m.bottom() >= 0 &&
                                f.frameGeometry() == f.geometry().marginsAdded(m);
            return f.Web && framed && f.isMaximized() == maximized &&
                   f.screen()->availableGeometry().contains(f.frameGeometry());
        };
        if (!QTest::qWaitFor(settled, 10000))
            return false;
        // The layouts the last resize asked for, done.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return settled();
    }

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), kScreen);
        QVERIFY2(FSandbox.Start(), "vendrix-sandbox did not start");
        search::TSettings settings = search::DefaultSettings();
        settings.Router = (FSandbox.Base() + "/router/rest?").toStdString();
        settings.PicHost = settings.ItemSite = FSandbox.Base().toStdString();
        search::SetSettings(settings);
        FWindowManager.start("openbox", {"--sm-disable"});
        QVERIFY2(FWindowManager.waitForStarted(5000), "openbox did not start");
        QTRY_VERIFY_WITH_TIMEOUT(WindowManagerRunning(), 10000);
    }

    void cleanupTestCase() {
        FForm.reset();
        FWindowManager.terminate();
        if (!FWindowManager.waitForFinished(5000))
            FWindowManager.kill();
    }

    void init() { search::SearchState() = {}; }
    void cleanup() { FForm.reset(); }

    // The whole window on the screen, its frame included, the pager and the
    // status line in it; the width as designed, the page giving up height.
    void fitsTheScreen_data() {
        QTest::addColumn<bool>("maximized");
        QTest::newRow("normal") << false;
        QTest::newRow("maximized") << true;
    }

    void fitsTheScreen() {
        QFETCH(bool, maximized);
        TMainForm& f = Show(maximized);
        QVERIFY(Settled(f, maximized));
        QTRY_COMPARE(f.isMaximized(), maximized);
        const QRect free = f.screen()->availableGeometry();
        QTRY_VERIFY2(free.contains(f.frameGeometry()),
                     qPrintable(QString("frame %1,%2 %3x%4")
                                    .arg(f.frameGeometry().x())
                                    .arg(f.frameGeometry().y())
                                    .arg(f.frameGeometry().width())
                                    .arg(f.frameGeometry().height())));
        for (const QWidget* w :
             {static_cast<QWidget*>(f.NextPageBtn), static_cast<QWidget*>(f.LastPageBtn),
              static_cast<QWidget*>(f.Label7), static_cast<QWidget*>(f.BottomPanel)}) {
            const QRect onScreen(w->mapToGlobal(QPoint()), w->size());
            QVERIFY2(free.contains(onScreen), qPrintable(w->objectName()));
            QVERIFY2(f.rect().contains(InWindow(w)), qPrintable(w->objectName()));
        }
        QString why;
        QVERIFY2(ControlsWhole(f, &why), qPrintable(why));
        // The tool panel and the tree keep their sizes; the page is what is shorter.
        QCOMPARE(f.ToolPanel->height(), 97);
        QCOMPARE(f.LeftPanel->width(), 180);
        QVERIFY(f.Web->height() < 665 - 65 - 97 - 9 - 40);
        if (maximized) {
            QCOMPARE(f.frameGeometry().width(), free.width());
        } else {
            QCOMPARE(f.width(), 1000);
            QVERIFY(f.height() < 665);
        }
        e2e::Screenshot(maximized ? "small-screen-maximized" : "small-screen-normal");
    }

    // Each splitter dragged as far as it goes leaves every search control whole.
    void splitterDraggedToItsEnd_data() {
        QTest::addColumn<bool>("tree"); // the tree's splitter, else the tool panel's
        QTest::addColumn<bool>("maximized");
        QTest::newRow("tree to the right") << true << false;
        QTest::newRow("tree to the right, maximized") << true << true;
        QTest::newRow("tool panel up") << false << false;
    }

    void splitterDraggedToItsEnd() {
        QFETCH(bool, tree);
        QFETCH(bool, maximized);
        TMainForm& f = Show(maximized);
        QVERIFY(Settled(f, maximized));
        QTRY_COMPARE(f.isMaximized(), maximized);
        const QRect free = f.screen()->availableGeometry();
        QTRY_VERIFY2(free.contains(f.frameGeometry()),
                     qPrintable(QString("frame %1,%2 %3x%4, client %5,%6")
                                    .arg(f.frameGeometry().x())
                                    .arg(f.frameGeometry().y())
                                    .arg(f.frameGeometry().width())
                                    .arg(f.frameGeometry().height())
                                    .arg(f.geometry().x())
                                    .arg(f.geometry().y())));
        app::TCollapseSplitter* splitter = tree ? f.DFSSplitter21 : f.DFSSplitter1;
        const QWidget* handle = splitter->handle(1);
        // On the bar, clear of its fold button in the middle.
        const QPoint grip = handle->mapToGlobal(tree ? QPoint(handle->width() / 2, 20)
                                                     : QPoint(20, handle->height() / 2));
        Drag(grip, tree ? QPoint(900, 0) : QPoint(0, -300));
        // The drag reached the splitter: the pane moved up to its limit.
        if (tree)
            QVERIFY2(f.LeftPanel->width() > 180, qPrintable(QString::number(f.LeftPanel->width())));
        else
            QVERIFY2(f.ToolPanel->height() < 97,
                     qPrintable(QString::number(f.ToolPanel->height())));
        QVERIFY(!splitter->Collapsed());
        QString why;
        QVERIFY2(ControlsWhole(f, &why), qPrintable(why));
        e2e::Screenshot(QString("small-screen-dragged-%1%2")
                            .arg(tree ? "tree" : "tools", maximized ? "-maximized" : ""));
    }

    // No control's text is cut at the default fonts (the CJK fonts this
    // system has): every item of every list, every caption and label.
    void textsWhole() {
        TMainForm& f = Show(false);
        QVERIFY(Settled(f));
        QStringList cut;
        for (QWidget* panel : {f.ToolPanel, f.BottomPanel}) {
            for (QComboBox* list : panel->findChildren<QComboBox*>()) {
                // The list's own measure of its widest item, frame and arrow included.
                list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
                if (list->sizeHint().width() > list->width())
                    cut << QString("%1 needs %2, has %3")
                               .arg(list->objectName())
                               .arg(list->sizeHint().width())
                               .arg(list->width());
            }
            for (QWidget* w : panel->findChildren<QWidget*>()) {
                if (!qobject_cast<QCheckBox*>(w) && !qobject_cast<QLabel*>(w))
                    continue;
                if (w == f.Label7) // the status line is cut on purpose, its text in the tip
                    continue;
                if (w->sizeHint().width() > w->width())
                    cut << QString("%1 (%2) needs %3, has %4")
                               .arg(w->objectName(), qobject_cast<QCheckBox*>(w)
                                                         ? qobject_cast<QCheckBox*>(w)->text()
                                                         : qobject_cast<QLabel*>(w)->text())
                               .arg(w->sizeHint().width())
                               .arg(w->width());
            }
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    }

    // A search that finds less than a page while filters are set: the status
    // line's tip names them; 重置筛选 (its key) clears them, and the same
    // keyword then finds more, with no filter named.
    void littleFoundNamesTheFilters() {
        TMainForm& f = Show(false);
        QVERIFY(Settled(f));
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        const auto search = [&](const QString& keyword) {
            const QString before = f.Label7->text();
            f.KeyWordEdit->setText(keyword);
            QTest::keyClick(f.KeyWordEdit, Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(!f.Searching() && f.Label7->text() != before, 20000);
        };
        search(QStringLiteral("T恤"));
        const int narrowed = e2e::BlockCount(f.Browser());
        QVERIFY2(narrowed < 40, qPrintable(f.Label7->text()));
        const QString tip = f.Label7->toolTip();
        QVERIFY2(tip.contains(QStringLiteral("筛选条件：价格 100–500；信用 一心–五皇冠；全新")),
                 qPrintable(tip));
        const QString key = f.ResetFiltersAction()->shortcut().toString(QKeySequence::NativeText);
        QVERIFY2(tip.contains(QStringLiteral("按 %1 重置筛选").arg(key)), qPrintable(tip));
        QVERIFY(f.ResetFiltersAction()->toolTip().contains(key));

        QTest::keyClick(f.KeyWordEdit, Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(f.MinPriceEdit->text(), QString());
        QCOMPARE(f.MaxPriceEdit->text(), QString());
        QCOMPARE(f.MinCreditChk->currentIndex(), 0);
        QCOMPARE(f.MaxCreditChk->currentIndex(), f.MaxCreditChk->count() - 1);
        QCOMPARE(f.LocalChk->currentIndex(), 0);
        for (auto [check, box] : f.CheckBoxes())
            QVERIFY2(!box->isChecked(), qPrintable(box->text()));
        QCOMPARE(f.KeyWordEdit->text(), QStringLiteral("T恤")); // the search itself stays

        search(QStringLiteral("T恤"));
        QTRY_VERIFY(e2e::BlockCount(f.Browser()) > narrowed);
        QVERIFY2(!f.Label7->toolTip().contains(QStringLiteral("筛选条件")),
                 qPrintable(f.Label7->toolTip()));
    }

    // Sizes remembered from a bigger screen (or written by hand) are held to
    // the same limits: the tree never hides the controls, the tool panel never
    // cuts them or takes the whole page.
    void rememberedSizesClamped_data() {
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<int>("tree");
        QTest::addColumn<int>("tools");
        QTest::newRow("over-wide tree, cut tool panel") << false << 700 << 30;
        QTest::newRow("over-wide tree, maximized") << true << 700 << 97;
        QTest::newRow("tool panel taller than the window") << false << 180 << 2000;
    }

    void rememberedSizesClamped() {
        QFETCH(bool, maximized);
        QFETCH(int, tree);
        QFETCH(int, tools);
        QTemporaryDir dir;
        const QString file = dir.filePath("state.json");
        app::TWindowState state;
        state.Maximized = maximized;
        state.Tree = {tree, false};
        state.Tools = {tools, false};
        QVERIFY(app::SaveWindowState(file, state));
        TMainForm& f = Show(false, file);
        QVERIFY(Settled(f, maximized));
        QTRY_COMPARE(f.isMaximized(), maximized);
        QString why;
        QVERIFY2(ControlsWhole(f, &why), qPrintable(why));
        // As wide as the controls allow: no wider, and no narrower than that either.
        const int treeRoom = f.DFSSplitter21->width() - f.DFSSplitter21->handleWidth() -
                             f.RightPanel->minimumWidth();
        // Maximized, the window first shows at its normal size, where the limit is set.
        if (maximized)
            QVERIFY2(f.LeftPanel->width() > 180 && f.LeftPanel->width() <= treeRoom,
                     qPrintable(QString::number(f.LeftPanel->width())));
        else
            QCOMPARE(f.LeftPanel->width(), std::min(tree, treeRoom));
        QVERIFY(f.ToolPanel->height() >= f.ToolPanel->childrenRect().bottom() + 1);
        QVERIFY(f.Web->height() >= 60);
        e2e::Screenshot(QString("small-screen-remembered-%1-%2%3")
                            .arg(tree)
                            .arg(tools)
                            .arg(maximized ? "-maximized" : ""));
    }
};

// The X server is started before the application connects to one.
int main(int argc, char* argv[]) {
    int fds[2];
    if (::pipe(fds) != 0)
        return 2;
    const pid_t server = ::fork();
    if (server == 0) {
        ::close(fds[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlives a test that crashed
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x600x24",
                 "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string display;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        display += c;
    ::close(fds[0]);
    if (server < 0 || display.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 2;
    }
    ::setenv("DISPLAY", (":" + display).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int result = 0;
    {
        browser::PrepareEngine();
        QApplication app(argc, argv);
        TestSmallScreen test;
        result = QTest::qExec(&test, argc, argv);
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return result;
}

#include "tst_small_screen.moc"
