/*
 * Drives the real main window end to end against a local sandbox of the search platform, scripted
 * servers and raw sockets, and checks its layout, colours, keyboard, accessibility, searching and
 * failure handling. Before each test, init builds a fresh TMainForm through NewForm, which clears
 * the global SearchState, points the global settings at the sandbox with PointAt and waits until
 * the category tree is filled. Tests then click and type with QTest, count SearchStarted emissions
 * with signal spies, read the status line (Label7) and its tool tip, and query the browser page
 * through e2e::Eval. The settings and SearchState are process-wide, so a test that changes them
 * must do so before the search it starts. PointAt rebuilds the settings from the defaults, so any
 * further setting has to be made after it.
 */
#include "../fetch/ScriptedServer.h"
#include "E2eSupport.h"
#include "WindowSupport.h"

#include "app/BmpButton.h"
#include "app/CollapseSplitter.h"
#include "app/MainForm.h"
#include "browser/Browser.h"
#include "catalog/FillTree.h"
#include "search/SearchState.h"
#include "search/Settings.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QOpenGLContext>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTreeWidget>

using vendrix::app::TMainForm;
using namespace vendrix;
using namespace e2e::window;

namespace {

// `widget`'s rectangle in the coordinates of `container`.
QRect RectIn(const QWidget* widget, const QWidget* container) {
    // The top-left is the widget's origin mapped into the container; the size is unchanged, so for
    // a direct child this equals its geometry.
    return {widget->mapTo(container, QPoint(0, 0)), widget->size()};
}

// A mouse event on a splitter handle, with the left button held for moves.
void SendMouse(QWidget* target, QEvent::Type type, QPoint at) {
    // Press and release carry the left button as the button that changed; a move changes none. The
    // held set is left for press and move and empty after release, so a press, move, release
    // sequence reads as one left-button drag.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held,
                      Qt::NoModifier);
    // Sent straight to the handle rather than posted, so the splitter has moved by the time the
    // call returns and the caller can read the new sizes at once.
    QApplication::sendEvent(target, &event);
}

// The first pane's extent along the splitter.
int FirstPane(const QSplitter* splitter) {
    // Returns -1 when the splitter has no panes, which no expected extent in the tests equals.
    return splitter->sizes().value(0, -1);
}

// Olive and the brownish-olive blends it leaves on an edge: a yellow hue that
// none of the pictures' own colours (blues, greys, oranges) or their blends
// with the light-blue panels have.
bool OliveFamily(QColor c) {
    // Converting to HSV first: hsvHue() is -1 for greys, so any achromatic pixel fails the hue
    // range. Fully transparent pixels are skipped too, and a saturation floor of 64 keeps pale
    // tints out.
    c = c.toHsv();
    return c.alpha() > 0 && c.hsvHue() >= 38 && c.hsvHue() <= 90 && c.hsvSaturation() >= 64;
}

// Counts the pixels of `image` for which `test` holds, visiting every pixel once; an empty image
// gives 0.
int CountPixels(const QImage& image, const std::function<bool(QColor)>& test) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += test(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

// Every native window id a widget has had, in order.
class TWinIds : public QObject {
public:
    // Zero ids are not recorded, so a widget whose native window is destroyed and re-created shows
    // as two entries, not three.
    QList<WId> Ids;
    // Only WinIdChange events are looked at; the base eventFilter is returned so no event is ever
    // swallowed.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WinIdChange) {
            const WId id = static_cast<QWidget*>(watched)->internalWinId();
            if (id)
                Ids << id;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Test object for the main window; every private slot runs on a freshly built window, and the
// sandbox runs for the whole run.
class TestWindow : public QObject {
    Q_OBJECT
public:
    // The browser composes its frames as the program has it do.
    static void initMain() { vendrix::browser::PrepareEngine(); }

    // One sandbox shared by all tests; started once in initTestCase.
    e2e::TSandbox FSandbox;
    // Owned here so it can be replaced per test; reset before a new form is built so two main
    // windows never exist at once.
    std::unique_ptr<TMainForm> FForm;
    TWinIds FWinIds; // of the current form, from before it is first shown

    // Every call starts from DefaultSettings, so it also undoes any setting a previous call or
    // test changed; picture host and item site always point at the shared sandbox, whatever router
    // is given.
    void PointAt(const QString& router) {
        search::TSettings settings = search::DefaultSettings();
        settings.Router = router.toStdString();
        settings.PicHost = FSandbox.Base().toStdString();
        settings.ItemSite = FSandbox.Base().toStdString();
        search::SetSettings(settings);
    }

    // A fresh window on the sandbox, shown and with its tree filled.
    void NewForm() {
        // The old window goes first, so nothing it still has running can write into the
        // SearchState cleared on the next line.
        FForm.reset();
        search::SearchState() = {};
        // Set before the form exists, so whatever search the window starts on its own already goes
        // to the sandbox.
        PointAt(FSandbox.Base() + "/router/rest?");
        FForm = std::make_unique<TMainForm>();
        // Cleared and installed before show, so the id created by the first show is the first
        // entry; startState relies on that.
        FWinIds.Ids.clear();
        FForm->installEventFilter(&FWinIds);
        // The spy is created before show: the tree may be filled during show, and a signal emitted
        // before the spy existed would be missed. Hence the count check before waiting.
        QSignalSpy filled(FForm.get(), &TMainForm::TreeFilled);
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        QVERIFY(filled.count() > 0 || filled.wait(15000));
    }

    // Waits for the status line to show page `page` and the page to hold its cards.
    void WaitForPage(int page) {
        // The status line is read repeatedly until it reports `page`, with a 15-second limit; the
        // card count is checked only after that, so it belongs to the right page.
        QTRY_COMPARE_WITH_TIMEOUT(ReadStatus(*FForm).Page, page, 15000);
        const TStatus status = ReadStatus(*FForm);
        QVERIFY(status.Total > 0);
        // The expected number of cards is derived from the total and page size, so the last page
        // of a result may hold fewer than a full page.
        const int cards = CardsOnPage(status, search::SearchState().PageSize);
        QTRY_COMPARE_WITH_TIMEOUT(e2e::BlockCount(FForm->Browser()), cards, 15000);
    }

private slots:
    // A sandbox that fails to start aborts every test, since all of them talk to it.
    void initTestCase() { QVERIFY2(FSandbox.Start(), "vendrix-sandbox did not start"); }

    // Each test gets a new window and cleared search state, so no test depends on what an earlier
    // one left behind.
    void init() { NewForm(); }
    // The window is destroyed while the sandbox and application still exist.
    void cleanupTestCase() { FForm.reset(); }

    void startState() {
        TMainForm& f = *FForm;
        QCOMPARE(f.windowTitle(), QStringLiteral("速览客Vendrix  V1.0  —  淘宝搜索客户端"));
        QCOMPARE(f.size(), QSize(1000, 665));
        // Both pager buttons start disabled; nothing has been searched yet.
        QVERIFY(!f.LastPageBtn->isEnabled());
        QVERIFY(!f.NextPageBtn->isEnabled());
        QCOMPARE(f.Label7->text(), QString());
        QCOMPARE(f.KeyWordEdit->text(), QStringLiteral("包包"));
        QCOMPARE(f.focusWidget(), f.KeyWordEdit);
        QCOMPARE(f.OrderChk->currentText(), QStringLiteral("默认排序"));
        QCOMPARE(f.PageSizeChk->currentText(), QStringLiteral("每页40条"));
        QCOMPARE(f.MaxCreditChk->currentText(), QStringLiteral("五皇冠"));
        // The city list holds 63 entries; rowsShown checks that 30 of them fit when it opens.
        QCOMPARE(f.LocalChk->count(), 63);
        QVERIFY(f.NewgoodsChk->isChecked());
        QCOMPARE(search::SearchState().PageNo, 1);
        // The browser takes its place after the first paint and shows the start page.
        QTRY_VERIFY(f.Web);
        QTRY_COMPARE_WITH_TIMEOUT(
            e2e::Eval(f.Web, QStringLiteral("document.querySelector('h1') ? "
                                            "document.querySelector('h1').textContent : ''"))
                .toString(),
            QStringLiteral("速览客 Vendrix"), 10000);
        // It is one native window from the first show on: inserting the browser
        // does not make it destroy and re-create its window.
        QTest::qWait(300);
        QCOMPARE(FWinIds.Ids.size(), 1);
        QCOMPARE(f.internalWinId(), FWinIds.Ids.first());
        // And a plain raster one: a repaint of the status line redraws the
        // status line, not the whole window through OpenGL.
        QVERIFY(f.Browser());
        QCOMPARE(f.windowHandle()->surfaceType(), QSurface::RasterSurface);
        // Nor is OpenGL loaded for the browser's sake.
        const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
        // Passes whether no share context exists or one exists without being valid.
        QVERIFY(!shared || !shared->isValid());

        // The price boxes take digits only from the keyboard.
        f.MinPriceEdit->clear();
        // Letters, the minus sign and the space are dropped; of "1a2-3 " only the digits 1, 2 and
        // 3 remain.
        QTest::keyClicks(f.MinPriceEdit, "1a2-3 ");
        QCOMPARE(f.MinPriceEdit->text(), QStringLiteral("123"));

        // The tree: nine groups, the first selected, all collapsed.
        QCOMPARE(f.TreeView->topLevelItemCount(), 9);
        QCOMPARE(f.TreeView->currentItem(), f.TreeView->topLevelItem(0));
        QCOMPARE(f.TreeView->currentItem()->text(0), QStringLiteral("服饰/鞋/包"));
        for (int i = 0; i < 9; ++i)
            QVERIFY(!f.TreeView->topLevelItem(i)->isExpanded());
        e2e::Screenshot("start");
    }

    void enterSearchesAndPages() {
        TMainForm& f = *FForm;
        QSignalSpy started(&f, &TMainForm::SearchStarted);
        f.KeyWordEdit->setFocus();
        // Return in the keyword box starts exactly one search synchronously: the count is checked
        // right after the key.
        QTest::keyClick(f.KeyWordEdit, Qt::Key_Return);
        // The spy counts SearchStarted emissions, whose first argument is the request URL, as
        // later tests read it.
        QCOMPARE(started.count(), 1);
        WaitForPage(1);
        const TStatus status = ReadStatus(f);
        QVERIFY2(status.Pages >= 3, "the start-up search should find several pages");
        QVERIFY(!f.LastPageBtn->isEnabled());
        QVERIFY(f.NextPageBtn->isEnabled());
        // Checks that the highlight class on the results page is drawn bold; weight 700 is the
        // computed value of bold.
        QCOMPARE(e2e::Eval(f.Browser(),
                           "document.querySelector('.H') ? "
                           "getComputedStyle(document.querySelector('.H')).fontWeight : ''")
                     .toString(),
                 QStringLiteral("700"));
        e2e::Screenshot("results");

        QTest::mouseClick(f.NextPageBtn, Qt::LeftButton);
        WaitForPage(2);
        QVERIFY(f.LastPageBtn->isEnabled());
        QTest::mouseClick(f.LastPageBtn, Qt::LeftButton);
        WaitForPage(1);
        QVERIFY(!f.LastPageBtn->isEnabled());
        // Next and previous each started one search, on top of the Return: 1 + 1 + 1 = 3.
        QCOMPARE(started.count(), 3);
        // On page 1 the previous-page button only disables itself.
        f.LastPageBtn->setEnabled(true);
        QTest::mouseClick(f.LastPageBtn, Qt::LeftButton);
        QVERIFY(!f.LastPageBtn->isEnabled());
        QCOMPARE(started.count(), 3);
    }

    void lastPageOnlyDisablesNext() {
        TMainForm& f = *FForm;
        f.KeyWordEdit->setText(QStringLiteral("包包"));
        // Index 4 of the page-size list, 200 a page, keeps the number of pages to walk through
        // small.
        f.PageSizeChk->setCurrentIndex(4); // 200 a page
        f.SearchBtnClick();
        WaitForPage(1);
        const TStatus status = ReadStatus(f);
        // Paged through to the last page, as a user gets there.
        for (int page = 2; page <= status.Pages; ++page) {
            f.NextPageBtnClick();
            WaitForPage(page);
        }
        // PageCount is a 64-bit count; it is narrowed to int here because PageNo is an int.
        search::SearchState().PageNo = int(search::SearchState().PageCount);
        QSignalSpy started(&f, &TMainForm::SearchStarted);
        f.NextPageBtn->setEnabled(true);
        // Next is forced on at the last page; the click only disables it and starts no search.
        QTest::mouseClick(f.NextPageBtn, Qt::LeftButton);
        QVERIFY(!f.NextPageBtn->isEnabled());
        QCOMPARE(started.count(), 0);
    }

    void inputMessages_data() {
        QTest::addColumn<QString>("keyword");
        // Index into ClassChk: 0 searches everywhere, 1 the category selected in the tree, as
        // currentClassSearchesTheSelectedCategory shows.
        QTest::addColumn<int>("classIndex");
        // Credit columns are list indices: 0 and 14 give a valid low-to-high pair, 14 and 0 the
        // reversed one.
        QTest::addColumn<int>("minCredit");
        QTest::addColumn<int>("maxCredit");
        QTest::addColumn<QString>("minPrice");
        QTest::addColumn<QString>("maxPrice");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty keyword") << "" << 0 << 0 << 14 << "100"
                                       << "500"
                                       << "请输入搜索关键字";
        // The current item after start-up is the first top-level group, which is no category, so
        // searching the current class is refused.
        QTest::newRow("current class on a group") << "包包" << 1 << 0 << 14 << "100"
                                                  << "500"
                                                  << "请展开左侧分类列表选择类目。";
        QTest::newRow("credit reversed") << "包包" << 0 << 14 << 0 << "100"
                                         << "500"
                                         << "最低信用不能大于最高信用，请重新选择。";
        QTest::newRow("price reversed") << "包包" << 0 << 0 << 14 << "500"
                                        << "100"
                                        << "最低价格不能大于最高价格，请重新输入。";
        // Eleven digits are all digits but exceed the 32-bit maximum 2147483647, and the expected
        // message is the not-an-integer one.
        QTest::newRow("price not an integer") << "包包" << 0 << 0 << 14 << "99999999999"
                                              << "100"
                                              << "价格必须是整数，请重新输入。";
    }

    void inputMessages() {
        QFETCH(QString, keyword);
        QFETCH(int, classIndex);
        QFETCH(int, minCredit);
        QFETCH(int, maxCredit);
        QFETCH(QString, minPrice);
        QFETCH(QString, maxPrice);
        QFETCH(QString, message);
        TMainForm& f = *FForm;
        f.KeyWordEdit->setText(keyword);
        f.ClassChk->setCurrentIndex(classIndex);
        f.MinCreditChk->setCurrentIndex(minCredit);
        f.MaxCreditChk->setCurrentIndex(maxCredit);
        f.MinPriceEdit->setText(minPrice);
        f.MaxPriceEdit->setText(maxPrice);
        QSignalSpy started(&f, &TMainForm::SearchStarted);
        // CatchMessage runs the click and returns the caption and text of the message box it
        // raised, so the modal box cannot block the test.
        const e2e::TMessage shown =
            e2e::CatchMessage([&] { QTest::mouseClick(f.SearchBtn, Qt::LeftButton); });
        QCOMPARE(shown.Caption, QStringLiteral("提示"));
        QCOMPARE(shown.Text, message);
        // A refused input never emits SearchStarted, and the window is left enabled afterwards.
        QCOMPARE(started.count(), 0);
        QVERIFY(f.isEnabled());
    }

    void priceChecksOnlyWithBothPrices() {
        TMainForm& f = *FForm;
        f.MinPriceEdit->clear();
        f.MaxPriceEdit->setText("100");
        // A keyword of three spaces is not empty, so the search goes ahead.
        f.KeyWordEdit->setText("   "); // spaces are a keyword too
        QSignalSpy started(&f, &TMainForm::SearchStarted);
        const e2e::TMessage shown = e2e::CatchMessage([&] { f.SearchBtnClick(); });
        // With only the maximum price given no price message appears; an empty text means no
        // message box was raised.
        QCOMPARE(shown.Text, QString());
        QCOMPARE(started.count(), 1);
        // Each space is sent as a plus, so the query parameter reads q=+++ between its neighbours.
        QVERIFY(started.first().first().toString().contains("&q=+++&"));
    }

    void interlocks_data() {
        QTest::addColumn<QString>("clicked");
        // Each string has one character per box in the order of `boxes` below, 1 for ticked.
        QTest::addColumn<QString>("before"); // ticks of 全新 二手 闲置 正品 如实 七天
        QTest::addColumn<QString>("after");
        // Ticking new goods clears second-hand and unused: 011000 becomes 100000.
        QTest::newRow("tick new") << "NewgoodsChk"
                                  << "011000"
                                  << "100000";
        // Unticking new goods ticks second-hand in its place, so one of the two is always ticked.
        QTest::newRow("untick new") << "NewgoodsChk"
                                    << "100000"
                                    << "010000";
        QTest::newRow("tick second") << "SecondgoodsChk"
                                     << "101000"
                                     << "010000";
        QTest::newRow("untick second") << "SecondgoodsChk"
                                       << "010000"
                                       << "100000";
        // Unused goods is independent of new goods: 100000 becomes 101000.
        QTest::newRow("tick unused leaves the others") << "UnusedgoodsChk"
                                                       << "100000"
                                                       << "101000";
        // Ticking genuine also ticks prepay and service: 100000 becomes 100111.
        QTest::newRow("tick genuine") << "GensecurityChk"
                                      << "100000"
                                      << "100111";
        // Unticking genuine from 100100 still ticks prepay and service, giving 100011.
        QTest::newRow("untick genuine still ticks") << "GensecurityChk"
                                                    << "100100"
                                                    << "100011";
    }

    void interlocks() {
        QFETCH(QString, clicked);
        QFETCH(QString, before);
        QFETCH(QString, after);
        TMainForm& f = *FForm;
        QCheckBox* boxes[] = {f.NewgoodsChk,    f.SecondgoodsChk, f.UnusedgoodsChk,
                              f.GensecurityChk, f.IsprepayChk,    f.ProserviceChk};
        for (int i = 0; i < 6; ++i) {
            // Signals are blocked while the starting ticks are set, so the interlocks do not
            // rewrite `before` before the click.
            QSignalBlocker quiet(boxes[i]);
            boxes[i]->setChecked(before[i] == '1');
        }
        // The click lands at (6, 8), near the box's left edge where the tick mark is, so it hits
        // the box whatever its width.
        QTest::mouseClick(f.findChild<QCheckBox*>(clicked), Qt::LeftButton, {}, QPoint(6, 8));
        QString got;
        for (QCheckBox* box : boxes)
            got += box->isChecked() ? '1' : '0';
        QCOMPARE(got, after);
    }

    void failureStates_data() {
        QTest::addColumn<QString>("router");
        QTest::addColumn<QString>("reason"); // beside the status line
        // Port 9 on the loopback address has no listener here, so the connection is refused at
        // once.
        QTest::newRow("nothing listening") << "http://127.0.0.1:9/router/rest?"
                                           << "无法连接到 127.0.0.1:9：连接被拒绝";
        // Placeholder replaced below by the address of a sandbox that has been stopped; its port
        // differs per run, so only the start of the reason is compared.
        QTest::newRow("sandbox stopped") << "STOPPED/router/rest?"
                                         << "无法连接到 127.0.0.1:";
        // Placeholder replaced by the running sandbox, whose path is wrong so it answers 404.
        QTest::newRow("404") << "SANDBOX/no/such/path?"
                             << "服务器拒绝了请求（HTTP 404）";
    }

    void failureStates() {
        QFETCH(QString, router);
        QFETCH(QString, reason);
        TMainForm& f = *FForm;
        if (router.startsWith("STOPPED")) {
            // Started and stopped at once, so its address is a port that no longer accepts
            // connections.
            e2e::TSandbox gone;
            QVERIFY(gone.Start());
            router.replace("STOPPED", gone.Base());
            gone.Stop();
        }
        PointAt(router.replace("SANDBOX", FSandbox.Base()));
        // Both pager buttons are forced on so the test can see that a failed search turns them
        // off.
        f.LastPageBtn->setEnabled(true);
        f.NextPageBtn->setEnabled(true);
        f.SearchBtnClick();
        QTRY_COMPARE_WITH_TIMEOUT(f.Label7->text(), QStringLiteral("数据加载失败，请重试。"),
                                  20000);
        // ShownTip extracts the tip text as displayed; the reason leads and the F5 retry hint ends
        // it.
        const QString tip = ShownTip(f.Label7->toolTip());
        QVERIFY2(tip.startsWith(reason), qPrintable(tip));
        QVERIFY2(tip.endsWith(QStringLiteral("\n按 F5 重试")), qPrintable(tip));
        QVERIFY(!f.LastPageBtn->isEnabled());
        QVERIFY(!f.NextPageBtn->isEnabled());
        // After a failure the page is left blank, with an empty body, rather than keeping the
        // earlier results.
        QTRY_COMPARE_WITH_TIMEOUT(f.Browser()->url().toString(), QStringLiteral("about:blank"),
                                  10000);
        QTRY_COMPARE_WITH_TIMEOUT(
            e2e::Eval(f.Browser(), "document.body ? document.body.innerText : ''").toString(),
            QString(), 10000);
        e2e::Screenshot("failure");

        // The next answer takes the reason away.
        PointAt(FSandbox.Base() + "/router/rest?");
        f.SearchBtnClick();
        WaitForPage(1);
        QCOMPARE(f.Label7->toolTip(), QString());
    }

    void loadingPageWhileTheAnswerIsLate() {
        // A platform that takes the request and answers only when told to.
        QTcpServer late;
        // The accepted sockets are kept open and unanswered; they are children of `late`, so they
        // go away with it at the end of the test.
        QList<QTcpSocket*> held;
        connect(&late, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* s = late.nextPendingConnection())
                held << s;
        });
        // Any free port on the loopback address; the port is read back with serverPort.
        QVERIFY(late.listen(QHostAddress::LocalHost));
        TMainForm& f = *FForm;
        // Results first, so the loading page has something to replace.
        f.SearchBtnClick();
        WaitForPage(1);
        PointAt(QStringLiteral("http://127.0.0.1:%1/router/rest?").arg(late.serverPort()));
        const auto bodyText = [&] {
            return e2e::Eval(f.Browser(), "document.body ? document.body.innerText : ''")
                .toString();
        };
        // This search goes to the silent server, so the loading page stays up until the test
        // answers.
        f.SearchBtnClick();
        QTRY_VERIFY_WITH_TIMEOUT(bodyText().contains(QStringLiteral("数据加载中")), 10000);
        // While loading, the earlier cards are gone: the loading page replaces them.
        QCOMPARE(e2e::BlockCount(f.Browser()), 0);
        QTest::qWait(500); // the screen follows the page a frame or two later
        e2e::Screenshot("loading");
        // The answer comes: an empty result replaces the loading page.
        QTRY_VERIFY(!held.isEmpty());
        // No Content-Length: with Connection: close, the body ends when the socket is closed on
        // the next line.
        held.first()->write("HTTP/1.1 200 OK\r\nContent-Type: text/javascript;charset=UTF-8\r\n"
                            "Connection: close\r\n\r\n"
                            "{\"items_search_response\":{\"total_results\":0}}");
        held.first()->disconnectFromHost();
        // A total of 0 is a valid answer with nothing found, so the status says so instead of
        // showing the failure text.
        QTRY_COMPARE_WITH_TIMEOUT(f.Label7->text(), QStringLiteral("没有找到您要的宝贝"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(bodyText(), QString(), 10000);
    }

    // Answers a sloppy or hostile server might give, through the real window.
    void hostileAnswers_data() {
        // Each row is the complete byte stream the scripted server sends back.
        QTest::addColumn<QByteArray>("answer");  // whole HTTP answer
        QTest::addColumn<QString>("status");     // the status line
        // A negative count means the failure state is expected, with no cards to count.
        QTest::addColumn<int>("cards");          // -1: the failure state
        QTest::addColumn<QString>("firstTitle"); // shown text of the first title ("" unchecked)

        // Builds a 200 answer whose Content-Length is the body's byte count, so the body's end is
        // known without closing the socket.
        auto http = [](const QByteArray& body,
                       const QByteArray& contentType = "text/javascript;charset=UTF-8") {
            return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
                   "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        // Wraps `items` in the platform's search-response envelope with the given total, both as
        // raw JSON text.
        auto answer = [](const QByteArray& total, const QByteArray& items) {
            return "{\"items_search_response\":{\"total_results\":" + total +
                   ",\"item_search\":{\"items\":{\"item\":" + items + "}}}}";
        };
        auto item = [](int i, const QByteArray& title = "t") {
            return "{\"iid\":" + QByteArray::number(i) + ",\"title\":\"" + title +
                   "\",\"price\":\"1.00\",\"score\":3}";
        };
        // Builds `n` items as a JSON array, or as an object whose members are named m0, m1, and so
        // on; 48 bytes per item is a reserve estimate, not a limit.
        auto many = [&](int n, bool object) {
            QByteArray list(object ? "{" : "[");
            list.reserve(n * 48);
            for (int i = 0; i < n; ++i) {
                if (i)
                    list += ',';
                if (object)
                    list += "\"m" + QByteArray::number(i) + "\":";
                list += item(i);
            }
            return list + (object ? "}" : "]");
        };
        const QString failed = QStringLiteral("数据加载失败，请重试。");

        // Twenty thousand items at the default 40 a page: 20000 / 40 = 500 pages, and only page
        // one's 40 cards are shown.
        QTest::newRow("20,000 items: one page of cards")
            << http(answer("20000", many(20000, false)))
            << QStringLiteral("找到【20000】个宝贝 共【500】页 当前第【1】页") << 40 << "";
        // An object where a list is expected still yields items; 100000 / 40 = 2500 pages.
        QTest::newRow("100,000-member object in place of the list")
            << http(answer("100000", many(100000, true)))
            << QStringLiteral("找到【100000】个宝贝 共【2500】页 当前第【1】页") << 40 << "";
        // A high surrogate with no low one after it and a lone low surrogate each become U+FFFD,
        // so the first title reads a, replacement character, b.
        QTest::newRow("lone surrogates in titles")
            << http(answer("2", "[" + item(1, "a\\ud83db") + "," + item(2, "\\udc00") + "]"))
            << QStringLiteral("找到【2】个宝贝 共【1】页 当前第【1】页") << 2
            << QStringLiteral("a\uFFFDb");
        // Character references are decoded and the highlight span is reduced to its text, so the
        // title shows as plain characters.
        QTest::newRow("character references shown as characters")
            << http(answer("1", "[" + item(1, "A &amp; B &lt;3 <span class=H>包</span>") + "]"))
            << QStringLiteral("找到【1】个宝贝 共【1】页 当前第【1】页") << 1
            << QStringLiteral("A & B <3 包");
        // Byte 0x80 is the euro sign in windows-1252, so the declared charset is honoured over
        // UTF-8.
        QTest::newRow("windows-1252 answer")
            << http(answer("1", "[" + item(1, "\x80 5") + "]"), "text/plain; charset=windows-1252")
            << QStringLiteral("找到【1】个宝贝 共【1】页 当前第【1】页") << 1
            << QStringLiteral("€ 5");
        // The interim 100 answer is skipped and the 200 answer after it is read.
        QTest::newRow("100 Continue before the answer")
            << "HTTP/1.1 100 Continue\r\n\r\n" + http(answer("1", "[" + item(1) + "]"))
            << QStringLiteral("找到【1】个宝贝 共【1】页 当前第【1】页") << 1 << "";
        // A negative total counts as a broken answer and leads to the failure state.
        QTest::newRow("negative total")
            << http(answer("-5", "[" + item(1) + "]")) << failed << -1 << "";
        // The status shows only the first line of the message, without the right-to-left override,
        // cut to 100 characters ("line one" is 8, plus 92 x's) and ended with an ellipsis.
        QTest::newRow("huge multi-line error message")
            << http("{\"error_response\":{\"code\":1,\"msg\":\"\\u202eline one" +
                    QByteArray(200000, 'x') + "\\nline two\"}}")
            << QStringLiteral("line one") + QString(92, 'x') + QStringLiteral("…") << -1 << "";
    }

    void hostileAnswers() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, status);
        QFETCH(int, cards);
        QFETCH(QString, firstTitle);
        TMainForm& f = *FForm;
        const std::string bytes = answer.toStdString();
        // The bytes are captured by value, so the callback holds its own copy of the answer.
        testing::TScriptedServer server([bytes](testing::TPeer& peer) { peer.Send(bytes); });
        PointAt(QString::fromStdString(server.Url("/router/rest?")));
        f.SearchBtnClick();
        // Long timeouts because the largest rows parse tens of thousands of items.
        QTRY_COMPARE_WITH_TIMEOUT(f.Label7->text(), status, 30000);
        // The failure rows end here: the next button is off and the page has gone blank.
        if (cards < 0) {
            QVERIFY(!f.NextPageBtn->isEnabled());
            QTRY_COMPARE_WITH_TIMEOUT(f.Browser()->url().toString(), QStringLiteral("about:blank"),
                                      10000);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(e2e::BlockCount(f.Browser()), cards, 30000);
        // An empty title in the row means the first card's text is not compared.
        if (!firstTitle.isEmpty())
            QCOMPARE(e2e::Eval(f.Browser(), "document.querySelector('.title').innerText")
                         .toString()
                         .trimmed(),
                     firstTitle);
    }

    // How the platform says no, and what is no answer of the platform's, in
    // the status line's words; the tool tip gives what came.
    void answersInWords_data() {
        // An empty answer selects the sandbox itself, with a wrong secret, instead of the scripted
        // server.
        QTest::addColumn<QByteArray>("answer"); // whole HTTP answer; empty: the sandbox
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("tip"); // lines the tool tip holds
        auto http = [](const QByteArray& contentType, const QByteArray& body) {
            return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
                   "\r\nContent-Length: " + QByteArray::number(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + body;
        };
        // The status names the settings file, whose path comes from SettingsFilePath so it holds
        // on any machine.
        QTest::newRow("wrong app secret, from the sandbox")
            << QByteArray()
            << QStringLiteral("应用设置有误（签名、App Key 或时间）：请检查设置文件 ") +
                   QString::fromStdString(search::SettingsFilePath())
            << QStringList{"平台的答复：code 25，sub_code isv.invalid-signature",
                           "msg：Invalid signature"};
        // The seconds in sub_msg reappear in the status: "3 more seconds" becomes a wait of 3
        // seconds.
        QTest::newRow("a ban of seconds")
            << http("text/javascript;charset=UTF-8",
                    R"({"error_response":{"code":7,"msg":"App Call Limited","sub_code":)"
                    R"("accesscontrol.limited-by-app-access-count","sub_msg":)"
                    R"("This ban will last for 3 more seconds","request_id":"zq7"}})")
            << QStringLiteral("平台限制了调用频率，请在 3 秒后再试")
            << QStringList{"平台的答复：code 7，sub_code accesscontrol.limited-by-app-access-count",
                           "msg：App Call Limited", "request_id：zq7"};
        // An HTML page with status 200 is not taken as the platform's answer; the tip shows its
        // content type and its opening text.
        QTest::newRow("a proxy's page with status 200")
            << http("text/html", "<html><body><h1>Access denied</h1></body></html>")
            << QStringLiteral("服务器的答复不是平台的答复")
            << QStringList{"Content-Type：text/html",
                           "开头：<html><body><h1>Access denied</h1></body></html>"};
    }
    void answersInWords() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, status);
        QFETCH(QStringList, tip);
        TMainForm& f = *FForm;
        const std::string bytes = answer.toStdString();
        // Built for every row, though the sandbox row never sends a request to it.
        testing::TScriptedServer server([bytes](testing::TPeer& peer) { peer.Send(bytes); });
        if (answer.isEmpty()) {
            // PointAt resets the settings, so the wrong secret must be set after it or it would be
            // lost.
            PointAt(FSandbox.Base() + "/router/rest?");
            search::TSettings settings = search::Settings();
            // A 32-character secret the sandbox does not know, so its signature check fails.
            settings.AppSecret = std::string(32, 'a');
            search::SetSettings(settings);
        } else {
            PointAt(QString::fromStdString(server.Url("/router/rest?")));
        }
        f.SearchBtnClick();
        QTRY_COMPARE_WITH_TIMEOUT(f.Label7->text(), status, 20000);
        QVERIFY(!f.NextPageBtn->isEnabled());
        // The tip is compared line by line, so the rows need not list every line it holds.
        const QStringList shown = ShownTip(f.Label7->toolTip()).split('\n');
        for (const QString& line : tip)
            QVERIFY2(shown.contains(line), qPrintable(line + " not in " + shown.join(" | ")));
        // Whatever the reason, the last line is always the F5 retry hint.
        QCOMPARE(shown.last(), QStringLiteral("按 F5 重试"));
        e2e::Screenshot(
            QStringLiteral("answer-in-words-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    }

    // The sandbox's own quota of two calls a day: the third search is
    // refused with the platform's ban, said in words with when to try again.
    void searchesPastTheSandboxQuota() {
        TMainForm& f = *FForm;
        e2e::TSandbox limited;
        // A second sandbox with a quota of two calls a day, separate from the shared one.
        QVERIFY(limited.Start({"--quota-per-day", "2"}));
        PointAt(limited.Base() + "/router/rest?");
        for (int i = 0; i < 2; ++i) {
            // A fresh spy per search, so its last entry belongs to this search; the search is over
            // once RunningChanged last reported false.
            QSignalSpy running(&f.Session(), &app::TSearchSession::RunningChanged);
            f.SearchBtnClick();
            QTRY_VERIFY_WITH_TIMEOUT(!running.isEmpty() && !running.last().at(0).toBool(), 20000);
            QVERIFY2(f.Label7->text().startsWith(QStringLiteral("找到")),
                     qPrintable(f.Label7->text()));
        }
        // The third call exceeds the quota of two and must be refused with the ban.
        f.SearchBtnClick();
        QTRY_VERIFY_WITH_TIMEOUT(
            f.Label7->text().startsWith(QStringLiteral("平台限制了调用频率，请在 ")), 20000);
        // The wait is not compared exactly, since the sandbox chooses how many seconds remain.
        QVERIFY2(f.Label7->text().endsWith(QStringLiteral("后再试")), qPrintable(f.Label7->text()));
        const QString tip = ShownTip(f.Label7->toolTip());
        QVERIFY2(tip.contains(QStringLiteral("code 7，sub_code accesscontrol.")), qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("msg：App Call Limited")), qPrintable(tip));
    }

    void nothingFoundKeepsThePageCount() {
        TMainForm& f = *FForm;
        f.SearchBtnClick();
        WaitForPage(1);
        const qint64 pages = search::SearchState().PageCount;
        // At least three pages, so the next-page button is enabled and a page turn is possible.
        QVERIFY(pages >= 3);
        testing::TScriptedServer empty([](testing::TPeer& peer) {
            peer.Send(testing::Answer(200, "{\"items_search_response\":{\"total_results\":0}}",
                                      "Content-Type: text/javascript;charset=UTF-8\r\n"));
        });
        PointAt(QString::fromStdString(empty.Url("/router/rest?")));
        // The next page comes from a server that finds nothing; the page count from the earlier
        // answer must survive it.
        QTest::mouseClick(f.NextPageBtn, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.Label7->text(), QStringLiteral("没有找到您要的宝贝"), 20000);
        QCOMPARE(search::SearchState().PageCount, pages);
    }

    void rendererCrashRecovers() {
        TMainForm& f = *FForm;
        f.SearchBtnClick();
        WaitForPage(1);
        // The spy is created before the crash is triggered, hence the count check before waiting.
        QSignalSpy ended(f.Browser()->page(), &QWebEnginePage::renderProcessTerminated);
        // Loading the engine's crash URL kills the renderer process; the window must fall back to
        // its failure state.
        f.Browser()->load(QUrl(QStringLiteral("chrome://crash")));
        QVERIFY(ended.count() > 0 || ended.wait(20000));
        QTRY_COMPARE_WITH_TIMEOUT(f.Label7->text(), QStringLiteral("数据加载失败，请重试。"),
                                  10000);
        QVERIFY(!f.NextPageBtn->isEnabled());
        // The next search shows its cards in a new renderer.
        f.SearchBtnClick();
        WaitForPage(1);
    }

    void quickPageTurnsShowTheNewest() {
        TMainForm& f = *FForm;
        f.SearchBtnClick();
        WaitForPage(1);
        QSignalSpy started(&f, &TMainForm::SearchStarted);
        // Two page turns in a row, the second before the first answer arrives; each emits
        // SearchStarted.
        f.NextPageBtnClick();
        f.NextPageBtnClick(); // before page 2 has arrived
        QCOMPARE(started.count(), 2);
        WaitForPage(3);
        // What the page shows is page 3's answer.
        const QString firstLink =
            e2e::Eval(f.Browser(), "document.querySelector('.block a').getAttribute('href')")
                .toString();
        // The raw text of the last answer the window accepted.
        const std::string& shown = search::SearchState().ResponseText;
        // The first card's link carries the item id; it must appear in page 3's answer, with the
        // id quoted or as a bare number.
        const QString iid = QRegularExpression("item_id=(\\d+)").match(firstLink).captured(1);
        QVERIFY(!iid.isEmpty());
        QVERIFY(QString::fromStdString(shown).contains("\"iid\":\"" + iid + "\"") ||
                QString::fromStdString(shown).contains("\"iid\":" + iid));
        // Gives a stale page-2 answer time to arrive; the status must still say page 3.
        QTest::qWait(500); // the overtaken page 2 answer must not replace it later
        QCOMPARE(ReadStatus(f).Page, 3);
    }

    void categorySearch() {
        TMainForm& f = *FForm;
        QTreeWidgetItem* ssd = FindNode(f.TreeView, QStringLiteral("固态硬盘"));
        QVERIFY(ssd);
        // The tree stores the category id in its own role; 50013151 is the value the searches
        // below must send.
        QCOMPARE(ssd->data(0, catalog::kCategoryIdRole).toInt(), 50013151);
        // Pages enough to turn: no price bounds, 20 items a page.
        f.MinPriceEdit->clear();
        f.MaxPriceEdit->clear();
        f.PageSizeChk->setCurrentIndex(0);
        QSignalSpy started(&f, &TMainForm::SearchStarted);

        // A group searches nothing.
        QTreeWidgetItem* group = f.TreeView->topLevelItem(1);
        f.TreeView->setCurrentItem(group);
        // Double-clicking a group starts no search.
        f.TreeViewDblClick();
        QCOMPARE(started.count(), 0);

        // RevealAndClick expands the ancestors, clicks the node and returns where it clicked, so
        // the double-click below lands on it.
        const QPoint at = RevealAndClick(f.TreeView, ssd);
        QCOMPARE(f.TreeView->currentItem(), ssd);
        QTest::mouseDClick(f.TreeView->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(started.count(), 1);
        // takeFirst empties the spy, so the next count starts again from zero.
        const QString url = started.takeFirst().first().toString();
        QVERIFY2(url.contains("&cid=50013151&"), qPrintable(url));
        // A tree search sends an empty keyword with the category id.
        QVERIFY2(url.contains("&q=&"), qPrintable(url));
        QCOMPARE(f.KeyWordEdit->text(), QString());
        QVERIFY(search::SearchState().FromTree);
        WaitForPage(1);
        e2e::Screenshot("category");

        // A page turn pages the category shown, whatever is selected now,
        // and the selection goes back to it.
        QTreeWidgetItem* other =
            ssd->parent()->child(0) == ssd ? ssd->parent()->child(1) : ssd->parent()->child(0);
        f.TreeView->setCurrentItem(other);
        QVERIFY2(ReadStatus(f).Pages >= 2, qPrintable(f.Label7->text()));
        // The page turn pages the category that was searched, not the one now selected, and moves
        // the selection back to it.
        f.NextPageBtnClick();
        QCOMPARE(started.count(), 1);
        const QString paged = started.takeFirst().first().toString();
        QVERIFY2(paged.contains("&cid=50013151&") && paged.contains("&page_no=2&"),
                 qPrintable(paged));
        QCOMPARE(f.TreeView->currentItem(), ssd);
        WaitForPage(2);

        // The keyword is empty now: Search stops at once and FromTree stays.
        const e2e::TMessage shown = e2e::CatchMessage([&] { f.SearchBtnClick(); });
        QCOMPARE(shown.Text, QStringLiteral("请输入搜索关键字"));
        QVERIFY(search::SearchState().FromTree);
        QCOMPARE(started.count(), 0);
    }

    void currentClassSearchesTheSelectedCategory() {
        TMainForm& f = *FForm;
        QTreeWidgetItem* ssd = FindNode(f.TreeView, QStringLiteral("固态硬盘"));
        QVERIFY(ssd);
        f.TreeView->setCurrentItem(ssd);
        // Index 1 searches the category current in the tree, so the request carries its id and the
        // search does not count as from the tree.
        f.ClassChk->setCurrentIndex(1);
        QSignalSpy started(&f, &TMainForm::SearchStarted);
        f.SearchBtnClick();
        QCOMPARE(started.count(), 1);
        QVERIFY(started.first().first().toString().contains("&cid=50013151&"));
        QVERIFY(!search::SearchState().FromTree);
    }

    void pagerFollowsTheWindowWidth() {
        TMainForm& f = *FForm;
        // Maximized, the border no longer holds the size; the window manager's
        // new size is played by a resize, since the test X server has none.
        f.setWindowState(Qt::WindowMaximized);
        // The test X server has no window manager, so the size a manager would give a maximized
        // window is applied by hand.
        f.resize(1200, 800);
        QTRY_VERIFY(f.BottomPanel->width() > 811);
        const int width = f.BottomPanel->width();
        // The pager is laid out from the panel's right edge: for a 1011-pixel panel, next sits at
        // 1011 - 75 - 16 = 920 and previous at 1011 - 150 - 26 = 835.
        QCOMPARE(f.NextPageBtn->x(), width - 75 - 16);
        QCOMPARE(f.LastPageBtn->x(), width - 150 - 26);
    }

    // The window's layout, as the layout tables give it, on the real window.
    void layoutTable_data() {
        QTest::addColumn<QString>("name"); // object name, or "<splitter>.handle"
        QTest::addColumn<QString>("container");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<int>("fontPx"); // 0: not checked
        // The object name doubles as the data tag, so a failing row names its widget.
        auto row = [](const char* name, const char* container, QRect rect, int fontPx = 0) {
            QTest::newRow(name) << name << container << rect << fontPx;
        };
        row("TopPanel", "MainForm", {0, 0, 1000, 65});
        row("Image2", "TopPanel", {0, 0, 295, 65});
        row("Image1", "TopPanel", {295, 0, 705, 65});
        row("LeftPanel", "MainForm", {0, 65, 180, 600});
        row("TreeView", "LeftPanel", {0, 0, 180, 600}, 14);
        // The tree pane is 180 wide, then a 9-pixel handle, so the right panel starts at 189 and
        // is 1000 - 189 = 811 wide.
        row("DFSSplitter21.handle", "MainForm", {180, 65, 9, 600});
        row("RightPanel", "MainForm", {189, 65, 811, 600});
        row("ToolPanel", "RightPanel", {0, 0, 811, 97});
        row("DFSSplitter1.handle", "RightPanel", {0, 97, 811, 9});
        // Between the 97-pixel tool panel plus its 9-pixel handle and the 40-pixel bottom panel:
        // 106 down and 600 - 106 - 40 = 454 high.
        row("Web", "RightPanel", {0, 106, 811, 454});
        row("BottomPanel", "RightPanel", {0, 560, 811, 40});
        // The pager buttons as BottomPanelResize places them on an 811-wide panel.
        row("LastPageBtn", "BottomPanel", {811 - 150 - 26, 9, 75, 23});
        row("NextPageBtn", "BottomPanel", {811 - 75 - 16, 9, 75, 23});
        row("KeyWordEdit", "ToolPanel", {55, 10, 75, 20}, 12);
        row("ClassChk", "ToolPanel", {141, 10, 76, 20}, 12);
        row("MinPriceEdit", "ToolPanel", {55, 38, 75, 20}, 12);
        row("MaxPriceEdit", "ToolPanel", {141, 38, 76, 20}, 12);
        row("MinCreditChk", "ToolPanel", {55, 66, 75, 20}, 12);
        row("MaxCreditChk", "ToolPanel", {141, 66, 76, 20}, 12);
        row("IscodChk", "ToolPanel", {280, 13, 97, 17}, 12);
        row("IsmallChk", "ToolPanel", {359, 13, 97, 17}, 12);
        row("OnestationChk", "ToolPanel", {435, 13, 85, 17}, 12);
        row("IsprepayChk", "ToolPanel", {280, 40, 97, 17}, 12);
        row("ProserviceChk", "ToolPanel", {359, 40, 97, 17}, 12);
        row("GensecurityChk", "ToolPanel", {435, 40, 77, 17}, 12);
        row("NewgoodsChk", "ToolPanel", {280, 68, 50, 17}, 12);
        row("SecondgoodsChk", "ToolPanel", {331, 68, 50, 17}, 12);
        row("UnusedgoodsChk", "ToolPanel", {382, 68, 50, 17}, 12);
        row("WwStatusChk", "ToolPanel", {435, 68, 77, 17}, 12);
        row("LocalChk", "ToolPanel", {567, 10, 100, 20}, 12);
        row("OrderChk", "ToolPanel", {567, 38, 100, 20}, 12);
        row("PageSizeChk", "ToolPanel", {567, 66, 100, 20}, 12);
        row("SearchBtn", "ToolPanel", {683, 10, 109, 76});
    }

    void layoutTable() {
        QFETCH(QString, name);
        QFETCH(QString, container);
        QFETCH(QRect, rect);
        QFETCH(int, fontPx);
        TMainForm& f = *FForm;
        QTRY_VERIFY(f.Web); // the browser has taken its place
        // "MainForm" means the window itself rather than a child of that name.
        QWidget* box = container == "MainForm" ? &f : f.findChild<QWidget*>(container);
        QVERIFY(box);
        QWidget* widget = nullptr;
        if (name.endsWith(".handle")) {
            auto* splitter = f.findChild<QSplitter*>(name.section('.', 0, 0));
            QVERIFY(splitter);
            // Handle 0 of a QSplitter is never shown; handle 1 is the bar between the two panes.
            widget = splitter->handle(1);
        } else {
            widget = f.findChild<QWidget*>(name);
        }
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(RectIn(widget, box), rect);
        // A 0 in the row skips the font check; QFontInfo gives the pixel size actually used.
        if (fontPx)
            QCOMPARE(QFontInfo(widget->font()).pixelSize(), fontPx);
    }

    // The tool panel's captions: the top-left of each box is its table place,
    // and the characters start at that top, level with the text in the boxes.
    void labelPlaces_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPoint>("place");
        QTest::addColumn<QString>("buddy");
        const struct {
            const char* Text;
            QPoint Place;
            // An empty buddy means the caption labels no control; the dashes between the pairs are
            // like that.
            const char* Buddy;
        } rows[] = {{"搜索：", {16, 15}, "KeyWordEdit"},
                    {"价格：", {16, 43}, "MinPriceEdit"},
                    {"-", {133, 43}, ""},
                    {"信用：", {16, 71}, "MinCreditChk"},
                    {"-", {133, 71}, ""},
                    {"服务：", {238, 15}, "IscodChk"},
                    {"保障：", {238, 43}, "IsprepayChk"},
                    {"新旧：", {238, 71}, "NewgoodsChk"},
                    {"城市：", {527, 15}, "LocalChk"},
                    {"排序：", {527, 43}, "OrderChk"},
                    {"显示：", {527, 71}, "PageSizeChk"}};
        for (const auto& r : rows)
            QTest::addRow("%s at %d,%d", r.Text, r.Place.x(), r.Place.y())
                << QString::fromUtf8(r.Text) << r.Place << r.Buddy;
    }

    void labelPlaces() {
        QFETCH(QString, text);
        QFETCH(QPoint, place);
        QFETCH(QString, buddy);
        TMainForm& f = *FForm;
        QLabel* label = nullptr;
        // Text alone does not identify a caption, as two dashes exist, so the position is matched
        // too; if several matched, the last would be taken.
        for (QLabel* l : f.ToolPanel->findChildren<QLabel*>())
            if (l->text() == text && l->pos() == place)
                label = l;
        QVERIFY2(label, "no caption with this text at its table place");
        QCOMPARE(label->buddy(), buddy.isEmpty() ? nullptr : f.findChild<QWidget*>(buddy));
        // A dash's ink sits mid-height, so its top says nothing about alignment.
        if (text == "-")
            return; // a dash has no character top to line up
        // The first row of ink in the caption is its top, as it is in the keyword box.
        const QImage image = label->grab().toImage();
        int inkTop = -1;
        for (int y = 0; y < image.height() && inkTop < 0; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 160) {
                    inkTop = y;
                    break;
                }
        QVERIFY(inkTop >= 0);
        // The ink may begin in row 0 or row 1; any lower and the caption sits below the text in
        // its box.
        QVERIFY2(inkTop <= 1,
                 qPrintable(QString("characters start %1 px below the top").arg(inkTop)));
    }

    // Both splitters: the button folds the first pane to one pixel and brings
    // it back; a drag moves the bar. Dragged far back, the tree keeps one
    // pixel, the search controls' panel its controls' height (only the button
    // folds it further); dragged far on, the tree stops short of the controls.
    void splitters_data() {
        QTest::addColumn<QString>("splitter");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("openMinimum");
        QTest::addColumn<int>("step");  // a drag within the limits
        QTest::addColumn<int>("farOn"); // where a long drag forward stops
        // 1000 - 9 - (the 搜索 button's right edge, 792, and 8 pixels)
        QTest::newRow("DFSSplitter21 (tree)") << "DFSSplitter21" << 180 << 1 << -30 << 191;
        // The controls end at 86; 4 pixels below them.
        QTest::newRow("DFSSplitter1 (tool panel)")
            << "DFSSplitter1" << 97 << 90 << 30 << 0 /* the page's own limit */;
    }

    void splitters() {
        QFETCH(QString, splitter);
        QFETCH(int, start);
        QFETCH(int, openMinimum);
        QFETCH(int, step);
        QFETCH(int, farOn);
        TMainForm& f = *FForm;
        QTRY_VERIFY(f.Web);
        auto* s = f.findChild<vendrix::app::TCollapseSplitter*>(splitter);
        QVERIFY(s);
        auto* handle = static_cast<vendrix::app::TCollapseHandle*>(s->handle(1));
        const bool across = s->orientation() == Qt::Horizontal;
        QCOMPARE(FirstPane(s), start);
        // While open, the first pane's minimum lies along the splitter's direction only: width for
        // the tree, height for the tool panel.
        QCOMPARE(s->widget(0)->minimumSize(),
                 across ? QSize(openMinimum, 0) : QSize(0, openMinimum));

        const QPoint button = handle->ButtonRect().center();
        // The first click folds the pane to one pixel and sets Collapsed; the second click at the
        // same spot restores the starting extent.
        QTest::mouseClick(handle, Qt::LeftButton, {}, button);
        QCOMPARE(FirstPane(s), 1);
        QVERIFY(s->Collapsed());
        QTest::mouseClick(handle, Qt::LeftButton, {}, button);
        QCOMPARE(FirstPane(s), start);

        // A drag away from the button.
        const QPoint grip = across ? QPoint(4, 10) : QPoint(10, 4);
        auto drag = [&](int by) {
            const QPoint to = grip + (across ? QPoint(by, 0) : QPoint(0, by));
            SendMouse(handle, QEvent::MouseButtonPress, grip);
            SendMouse(handle, QEvent::MouseMove, to);
            SendMouse(handle, QEvent::MouseButtonRelease, to);
        };
        // A drag within the limits moves the bar by exactly its length: 180 - 30 = 150 for the
        // tree, 97 + 30 = 127 for the tool panel.
        drag(step);
        QCOMPARE(FirstPane(s), start + step);

        // Dragged far past the start, the pane keeps its minimum.
        drag(-2000);
        QCOMPARE(FirstPane(s), openMinimum);
        QVERIFY(s->widget(0)->isVisible());
        // No control of the tool panel is cut off by the panel's edge.
        QVERIFY(f.ToolPanel->rect().contains(f.ToolPanel->childrenRect()));
        e2e::Screenshot("collapsed-" + splitter);
        if (farOn > 0) {
            drag(2000);
            QCOMPARE(FirstPane(s), farOn);
            QVERIFY(f.ToolPanel->rect().contains(f.ToolPanel->childrenRect()));
        }
    }

    // Rows shown when a list opens: the row limit holds, 18-pixel rows, and a
    // scroll bar only where the list is longer.
    void rowsShown_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("scrolls");
        // 63 entries, more than the 30-row limit, so 30 show and a scroll bar appears.
        QTest::newRow("LocalChk: 63 cities, 30 shown") << "LocalChk" << 30 << true;
        QTest::newRow("ClassChk: 2 items") << "ClassChk" << 2 << false;
        QTest::newRow("MinCreditChk: 20 items within 25") << "MinCreditChk" << 20 << false;
        QTest::newRow("MaxCreditChk: 20 items within 25") << "MaxCreditChk" << 20 << false;
        QTest::newRow("OrderChk") << "OrderChk" << 6 << false;
        QTest::newRow("PageSizeChk") << "PageSizeChk" << 5 << false;
    }

    void rowsShown() {
        QFETCH(QString, list);
        QFETCH(int, rows);
        QFETCH(bool, scrolls);
        TMainForm& f = *FForm;
        auto* box = f.findChild<QComboBox*>(list);
        QVERIFY(box);
        box->setCurrentIndex(0);
        box->showPopup();
        QAbstractItemView* view = box->view();
        QTRY_VERIFY(view->isVisible());
        // Scrolled to the top so the counted rows are the first ones.
        view->scrollToTop();
        const QRect shown = view->viewport()->rect();
        int visible = 0;
        // Only rows lying wholly inside the viewport are counted, and each of them must be 18
        // pixels high.
        for (int i = 0; i < box->count(); ++i) {
            const QRect row = view->visualRect(box->model()->index(i, 0));
            if (shown.contains(row)) {
                QCOMPARE(row.height(), 18);
                ++visible;
            }
        }
        if (list == "LocalChk")
            e2e::Screenshot("city-list-open");
        // Read while the list is open, since hiding it would hide the scroll bar too.
        const bool scrollBar = view->verticalScrollBar()->isVisible();
        box->hidePopup();
        QCOMPARE(visible, rows);
        QCOMPARE(scrollBar, scrolls);
    }

    // "The selected node" is the selection, which can differ from the current item.
    void selectedNode_data() {
        QTest::addColumn<QString>("action"); // current-class, double-click, return
        // Ctrl+click on the selected node clears the selection but keeps it current.
        QTest::addColumn<bool>("deselect");  // Ctrl+click on the selected node first
        QTest::addColumn<QString>("sent");   // cid sent, or "" for no request
        QTest::addColumn<QString>("message");
        // With the selection kept but the current item moved, all three actions search the
        // selected node, SSD.
        QTest::newRow("current class, selection moved off the current item")
            << "current-class" << false << "50013151"
            << "";
        QTest::newRow("double-click on empty space, selection moved off the current item")
            << "double-click" << false << "50013151"
            << "";
        QTest::newRow("Return, selection moved off the current item")
            << "return" << false << "50013151"
            << "";
        // With nothing selected, the current class is refused with the choose-a-category message,
        // while the tree actions do nothing and say nothing.
        QTest::newRow("current class, nothing selected") << "current-class" << true << ""
                                                         << "请展开左侧分类列表选择类目。";
        QTest::newRow("double-click on empty space, nothing selected")
            << "double-click" << true << ""
            << "";
        QTest::newRow("Return, nothing selected") << "return" << true << ""
                                                  << "";
    }

    void selectedNode() {
        QFETCH(QString, action);
        QFETCH(bool, deselect);
        QFETCH(QString, sent);
        QFETCH(QString, message);
        TMainForm& f = *FForm;
        QTreeWidgetItem* ssd = FindNode(f.TreeView, QStringLiteral("固态硬盘"));
        QVERIFY(ssd);
        const QPoint at = RevealAndClick(f.TreeView, ssd);
        QVERIFY(ssd->isSelected());
        if (deselect) {
            QTest::mouseClick(f.TreeView->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
            QVERIFY(f.TreeView->selectedItems().isEmpty());
            QCOMPARE(f.TreeView->currentItem(), ssd); // still current, not selected
        } else {
            // The current item moves to a sibling while the selection stays.
            QTreeWidgetItem* other = ssd->parent()->child(ssd->parent()->indexOfChild(ssd) == 0);
            // NoUpdate moves the current item without touching the selection.
            f.TreeView->setCurrentItem(other, 0, QItemSelectionModel::NoUpdate);
            QCOMPARE(f.TreeView->currentItem(), other);
            QCOMPARE(f.TreeView->selectedItems(), QList<QTreeWidgetItem*>{ssd});
        }

        QSignalSpy started(&f, &TMainForm::SearchStarted);
        e2e::TMessage shown;
        if (action == "current-class") {
            f.ClassChk->setCurrentIndex(1);
            shown = e2e::CatchMessage([&] { f.SearchBtnClick(); });
        } else if (action == "double-click") {
            // Collapsing every group leaves blank space below the nine groups, which the
            // double-click below aims at.
            f.TreeView->collapseAll(); // leaves empty space below the nine groups
            // Three pixels above the viewport's bottom, halfway across.
            const QPoint empty(f.TreeView->viewport()->width() / 2,
                               f.TreeView->viewport()->height() - 3);
            QVERIFY(!f.TreeView->itemAt(empty));
            QTest::mouseDClick(f.TreeView->viewport(), Qt::LeftButton, {}, empty);
        } else {
            f.TreeView->setFocus();
            QTest::keyClick(f.TreeView, Qt::Key_Return);
        }
        // A default TMessage has empty text, so rows without a message box compare against the
        // empty string.
        QCOMPARE(shown.Text, message);
        if (sent.isEmpty()) {
            QCOMPARE(started.count(), 0);
        } else {
            QCOMPARE(started.count(), 1);
            const QString url = started.first().first().toString();
            QVERIFY2(url.contains("&cid=" + sent + "&"), qPrintable(url));
        }
    }

    // The skin's colours, read from pixels.
    void skinColours() {
        TMainForm& f = *FForm;
        // The form's own background, without the panels over it.
        QImage own(f.size(), QImage::Format_ARGB32);
        own.fill(Qt::black);
        f.render(&own, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        QCOMPARE(own.pixelColor(500, 300), QColor(214, 231, 255));
        // Panels, at places no control covers.
        QCOMPARE(f.ToolPanel->grab().toImage().pixelColor(805, 5), QColor(231, 240, 252));
        QCOMPARE(f.BottomPanel->grab().toImage().pixelColor(5, 35), QColor(231, 240, 252));
        QCOMPARE(f.DFSSplitter21->handle(1)->grab().toImage().pixelColor(4, 5),
                 QColor(214, 231, 255));
        // The status line's text is in its own blue, not the caption blue of the panel.
        f.Label7->setText(QStringLiteral("数据加载失败，请重试。"));
        // Resized to its text, so the grab holds the characters.
        f.Label7->adjustSize();
        const QImage status = f.Label7->grab().toImage();
        // Exact colour matches: more than 20 pixels of the status blue, and none of the panel's
        // caption blue.
        const int own7 = CountPixels(status, [](QColor c) { return c == QColor(26, 83, 162); });
        const int panel7 = CountPixels(status, [](QColor c) { return c == QColor(26, 61, 110); });
        QVERIFY2(own7 > 20, qPrintable(QString::number(own7)));
        QCOMPARE(panel7, 0);
    }

    // No olive, nor any blend with it, on the picture buttons in any look.
    void noOliveOnPictureButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("look");
        // Three buttons in four looks each give 12 rows.
        for (const char* button : {"SearchBtn", "LastPageBtn", "NextPageBtn"})
            for (const char* look : {"normal", "hot", "pressed", "disabled"})
                QTest::addRow("%s %s", button, look) << button << look;
    }

    void noOliveOnPictureButtons() {
        QFETCH(QString, button);
        QFETCH(QString, look);
        TMainForm& f = *FForm;
        auto* b = f.findChild<vendrix::app::TBmpButton*>(button);
        QVERIFY(b);
        // Without focus, so a focus frame does not colour the image.
        b->clearFocus();
        b->setEnabled(look != "disabled");
        b->setDown(look == "pressed");
        // The mouse entering is sent as an event, which makes the button hot without moving the
        // real pointer.
        if (look == "hot") {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(b->mapToGlobal(QPoint(5, 5))));
            QApplication::sendEvent(b, &enter);
        }
        // On the panel, as the window shows it.
        const QImage image = b->parentWidget()->grab(b->geometry()).toImage();
        const int olive = CountPixels(image, OliveFamily);
        QVERIFY2(olive == 0, qPrintable(QString("%1 olive-family pixels").arg(olive)));
        // The corners are the panel's own colour: the transparent colour is keyed out.
        QCOMPARE(image.pixelColor(0, 0), QColor(231, 240, 252));
        QCOMPARE(image.pixelColor(image.width() - 1, image.height() - 1), QColor(231, 240, 252));
    }

    // Keyboard: the picture buttons are in the tab order and show their focus;
    // Return and Space press them.
    void pictureButtonKeys_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    void pictureButtonKeys() {
        QFETCH(int, key);
        TMainForm& f = *FForm;
        QTRY_VERIFY(f.Web);
        // The window must be active before focus moves by keyboard.
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.PageSizeChk->setFocus();
        QTRY_VERIFY(f.PageSizeChk->hasFocus());
        // The picture before the focus arrives, compared below to show the focus is drawn.
        const QImage before = f.SearchBtn->grab().toImage();
        QTest::keyClick(f.PageSizeChk, Qt::Key_Tab);
        QTRY_VERIFY(f.SearchBtn->hasFocus());
        QVERIFY2(f.SearchBtn->grab().toImage() != before, "the focus is not shown");
        QTest::keyClick(f.SearchBtn, Qt::Key_Tab);
        // A disabled button is skipped by Tab, so either the previous button has focus or it is
        // off.
        QTRY_VERIFY(f.LastPageBtn->hasFocus() || !f.LastPageBtn->isEnabled());

        QSignalSpy clicked(f.SearchBtn, &QAbstractButton::clicked);
        f.SearchBtn->setFocus();
        // With no keyword a press raises the message instead of starting a search.
        f.KeyWordEdit->setText(QString()); // a click shows a message instead of searching
        const e2e::TMessage shown = e2e::CatchMessage([&] {
            QTest::keyClick(f.SearchBtn, Qt::Key(key),
                            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        });
        QTRY_COMPARE(clicked.count(), 1);
        QCOMPARE(shown.Text, QStringLiteral("请输入搜索关键字"));
    }

    // A drop-down list shows that it has the focus.
    void listShowsFocus() {
        TMainForm& f = *FForm;
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.KeyWordEdit->setFocus();
        QTRY_VERIFY(f.KeyWordEdit->hasFocus());
        // The picture without focus; taking focus must change it.
        const QImage before = f.LocalChk->grab().toImage();
        f.LocalChk->setFocus();
        QTRY_VERIFY(f.LocalChk->hasFocus());
        QVERIFY(f.LocalChk->grab().toImage() != before);
    }

    // Accessible names: boxes are labelled by their captions, the picture
    // buttons and the tree are named, the pairs say which end they are. A
    // list's name is its current item here, so what it is for is its
    // description.
    void accessibleNames_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("label"); // the caption it is labelled by, or ""
        QTest::addColumn<QString>("called");
        const struct {
            const char* Control;
            const char* Label;
            const char* Called;
        } rows[] = {{"KeyWordEdit", "搜索：", "搜索："},
                    {"MinPriceEdit", "价格：", "最低价格"},
                    {"MaxPriceEdit", "", "最高价格"},
                    {"MinCreditChk", "信用：", "最低信用"},
                    {"MaxCreditChk", "", "最高信用"},
                    {"ClassChk", "", "分类范围"},
                    {"LocalChk", "城市：", "城市"},
                    {"OrderChk", "排序：", "排序"},
                    {"PageSizeChk", "显示：", "每页条数"},
                    {"IscodChk", "服务：", "货到付款"},
                    {"SearchBtn", "", "搜索"},
                    {"LastPageBtn", "", "上一页"},
                    {"NextPageBtn", "", "下一页"},
                    {"TreeView", "", "商品分类"}};
        for (const auto& r : rows)
            QTest::newRow(r.Control)
                << r.Control << QString::fromUtf8(r.Label) << QString::fromUtf8(r.Called);
    }

    void accessibleNames() {
        QFETCH(QString, control);
        QFETCH(QString, label);
        QFETCH(QString, called);
        TMainForm& f = *FForm;
        QWidget* widget = f.findChild<QWidget*>(control);
        QVERIFY(widget);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(face);
        QStringList labels;
        // Collects the names of the captions that label the control; a single caption is expected,
        // or none.
        for (const auto& [other, relation] : face->relations(QAccessible::Label))
            labels << other->text(QAccessible::Name);
        QCOMPARE(labels, label.isEmpty() ? QStringList() : QStringList{label});
        const bool list = qobject_cast<QComboBox*>(widget);
        // A list's accessible name is its current item, so what the list is for is read from its
        // description.
        const QString name = face->text(list ? QAccessible::Description : QAccessible::Name);
        if (!called.isEmpty())
            QCOMPARE(name, called);
        // Every control is either labelled by a caption or named itself.
        QVERIFY2(!labels.isEmpty() || !name.isEmpty(), "neither labelled nor named");
    }

    void closingFreesTheCatalogue() {
        TMainForm& f = *FForm;
        QVERIFY(f.SourceList && !f.SourceList->empty());
        QVERIFY(f.TargetList && !f.TargetList->empty());
        // Closing drops both catalogue lists to null and sends the browser to a blank page; the
        // form object itself lives on until the next init or cleanup.
        f.close();
        QVERIFY(!f.SourceList);
        QVERIFY(!f.TargetList);
        QTRY_COMPARE(f.Browser()->url().toString(), QStringLiteral("about:blank"));
    }
};

// Creates the application, having called initMain first, and runs every private slot with init
// before each.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
