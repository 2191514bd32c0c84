/*
 * End-to-end checks of the main window's convenience features: paging, history, retry, cancel,
 * keyword completion, links, zoom, find, and remembered window state. A sandbox server is started
 * once and serves every test. Before each test the state file is removed and a fresh window is
 * built, pointed at the sandbox and shown. Tests that need a failure, an odd answer or a hung
 * request point the router at a scripted or local server for a while, then point it back at the
 * sandbox. Request texts are compared after `Search` strips the items that change per send, and
 * `WaitForPage` waits until a page is fully shown.
 */
#include "../fetch/ScriptedServer.h"
#include "E2eSupport.h"
#include "WindowSupport.h"

#include "app/BmpButton.h"
#include "app/CollapseSplitter.h"
#include "app/MainForm.h"
#include "app/Placement.h"
#include "app/WindowState.h"
#include "browser/Browser.h"
#include "browser/FindBar.h"
#include "catalog/FillTree.h"
#include "search/SearchState.h"
#include "search/Settings.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <QUrlQuery>

#include <sys/stat.h>

using vendrix::app::TMainForm;
using namespace vendrix;
using namespace e2e::window;

namespace {

// A request without what changes from one sending to the next.
QString Search(const QString& target) {
    // The query is taken fully encoded, so escaped characters in values stay inside their items
    // while it is split into pairs.
    QUrlQuery query(QUrl(target).query(QUrl::FullyEncoded));
    // timestamp and sign change with every send, so two sends of the same search only compare
    // equal once both are removed.
    query.removeAllQueryItems(QStringLiteral("timestamp"));
    query.removeAllQueryItems(QStringLiteral("sign"));
    // The decoded form is only for comparison and for readable failure output; it is never sent
    // anywhere.
    return query.toString(QUrl::FullyDecoded);
}

// Checks that `tip` shows as plain text: no underline, colour, size or picture
// from markup, and no line longer than `maxChars`.
QString PlainTipProblem(const QString& tip, int maxChars) {
    // The tip is parsed as a tooltip label would show it: as HTML only when Qt guesses it is
    // markup, otherwise as literal text, so escaped markup passes.
    QTextDocument doc;
    if (Qt::mightBeRichText(tip))
        doc.setHtml(tip);
    else
        doc.setPlainText(tip);
    // The character format of an empty default document gives the plain weight to compare against,
    // so no fixed weight number is assumed.
    const QTextCharFormat plain = QTextDocument().begin().charFormat();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // Any of these properties on a fragment means markup took effect. For example, a bold
            // tag changes the weight and an img tag yields an image format.
            if (f.isImageFormat() || f.fontUnderline() ||
                f.hasProperty(QTextFormat::ForegroundBrush) ||
                f.hasProperty(QTextFormat::FontPointSize) ||
                f.hasProperty(QTextFormat::FontSizeAdjustment) ||
                f.fontWeight() != plain.fontWeight() || f.isAnchor())
                return "formatted text: " + it.fragment().text();
        }
    }
    // Lengths are counted on the plain text after markup is gone. With maxChars 120, a
    // 3,000-character host on one line is reported.
    for (const QString& line : doc.toPlainText().split('\n'))
        if (line.size() > maxChars)
            return QStringLiteral("a line of %1 characters").arg(line.size());
    // An empty result means no problem was found; callers test it with isEmpty.
    return {};
}

} // namespace

// QtTest runs the private slots in declaration order. It calls init before each slot and cleanup
// after it, and runs the _data slots first to supply rows for the slot of the same name.
class TestConveniences : public QObject {
    Q_OBJECT
public:
    // QTEST_MAIN calls initMain before the application object exists, so the engine is prepared
    // before any window or web view is made.
    static void initMain() { vendrix::browser::PrepareEngine(); }

    // Started once in initTestCase and shared by every test. Its Base() address serves as router,
    // picture host and item site.
    e2e::TSandbox FSandbox;
    QTemporaryDir FStateHome; // XDG_STATE_HOME of every window here
    // The window under test. NewForm replaces it and cleanup destroys it; a test may close it
    // early to make it write its state.
    std::unique_ptr<TMainForm> FForm;

    // Asked anew each time, so it follows the XDG_STATE_HOME set in initTestCase.
    QString StateFile() const { return app::WindowStateFilePath(); }

    // Writes the global search settings. Only the router varies; pictures and item links always
    // stay on the sandbox. Later searches pick up the new router.
    void PointAt(const QString& router) {
        search::TSettings settings = search::DefaultSettings();
        settings.Router = router.toStdString();
        settings.PicHost = FSandbox.Base().toStdString();
        settings.ItemSite = FSandbox.Base().toStdString();
        search::SetSettings(settings);
    }

    // A fresh window on the sandbox, shown, active and with its tree filled;
    // with `remember`, as the program makes it.
    void NewForm(bool remember = false) {
        // The window is closed before it is destroyed, so its close handling, including writing
        // remembered state, runs first.
        if (FForm)
            FForm->close();
        FForm.reset();
        // Clearing the global search state keeps a previous test's page number and page count from
        // leaking into the new window.
        search::SearchState() = {};
        PointAt(FSandbox.Base() + "/router/rest?");
        FForm = std::make_unique<TMainForm>();
        // Remember makes the window read and later write the state file. PlaceAtStart only
        // positions it and leaves the file alone, as nothingRememberedUnlessAsked checks.
        if (remember)
            FForm->Remember(StateFile());
        else
            FForm->PlaceAtStart();
        ShowAndWait(*FForm);
    }

    // A page counts as shown only after three waits: the search has ended, the status line names
    // the page, and the browser holds the number of cards the status implies.
    void WaitForPage(int page) {
        QTRY_VERIFY_WITH_TIMEOUT(!FForm->Searching(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(ReadStatus(*FForm).Page, page, 15000);
        const TStatus status = ReadStatus(*FForm);
        // Requiring a positive total keeps an empty result from passing with zero expected cards.
        QVERIFY(status.Total > 0);
        // The expected card count comes from the status read above and the page size in the global
        // search state.
        const int cards = CardsOnPage(status, search::SearchState().PageSize);
        QTRY_COMPARE_WITH_TIMEOUT(e2e::BlockCount(FForm->Browser()), cards, 15000);
    }

    // Runs `action` and returns the one search request the sandbox then answered.
    QString RequestOf(const std::function<void()>& action) {
        return e2e::window::RequestOf(FSandbox, action);
    }

    // Where a window with nothing remembered should land, computed as the program does from its
    // current size and the primary screen's free area.
    QPoint StartPlace() const {
        return app::StartPosition(FForm->size(),
                                  QGuiApplication::primaryScreen()->availableGeometry());
    }

    // The centre of the first element matching `selector` in the page, and its attribute
    // `attribute`.
    std::pair<QPoint, QString> PagePoint(const QString& selector, const QString& attribute = {}) {
        // The script returns an empty list when nothing matches. Otherwise it returns the
        // element's centre in viewport pixels and the attribute, or '' when the attribute is
        // absent.
        const QVariantList r =
            e2e::Eval(
                FForm->Browser(),
                QStringLiteral("(function(){var e=document.querySelector('%1');if(!e)return [];"
                               "var r=e.getBoundingClientRect();return [r.left+r.width/2,"
                               "r.top+r.height/2,e.getAttribute('%2')||''];})()")
                    .arg(selector, attribute))
                .toList();
        // With no match the result is a null point and an empty string; callers test those with
        // isNull and isEmpty.
        if (r.size() < 3)
            return {};
        // Fractional coordinates are truncated toward zero.
        return {QPoint(int(r[0].toDouble()), int(r[1].toDouble())), r[2].toString()};
    }

    // Keys and mouse events are sent to the web view's focus proxy when it has one, otherwise to
    // the view itself.
    QWidget* PageWidget() const {
        return FForm->Web->focusProxy() ? FForm->Web->focusProxy() : FForm->Web;
    }

private slots:
    // The environment variable is set before any window asks for the state file path.
    void initTestCase() {
        QVERIFY(FStateHome.isValid());
        qputenv("XDG_STATE_HOME", QFile::encodeName(FStateHome.path()));
        QVERIFY2(FSandbox.Start({"--log"}), "vendrix-sandbox did not start");
    }

    void init() {
        // Removing the file first means no test sees a position, zoom or history a previous test
        // left behind.
        QFile::remove(StateFile());
        NewForm();
    }

    void cleanup() {
        if (FForm)
            FForm->close();
        FForm.reset();
    }

    // Edited controls do not leak into a page turn: it pages the search shown.
    void pagerPagesTheShownSearch() {
        TMainForm& f = *FForm;
        // The first search uses the controls as a new window starts them. Later checks show that
        // means keyword 包包, minimum price 100 and the starting order.
        const QString first = RequestOf([&] { f.SearchBtnClick(); });
        WaitForPage(1);
        f.KeyWordEdit->setText(QStringLiteral("手机"));
        f.MinPriceEdit->setText("600"); // above the highest price
        f.IscodChk->setChecked(true);
        f.OrderChk->setCurrentIndex(2);
        // Next page is clicked after every control was edited, and it must still page the search
        // shown.
        const QString paged = RequestOf([&] { QTest::mouseClick(f.NextPageBtn, Qt::LeftButton); });
        QCOMPARE(Param(paged, "page_no"), QStringLiteral("2"));
        QCOMPARE(Param(paged, "q"), QStringLiteral("包包"));
        // Apart from page_no, the paged request must match the first one item for item, so no
        // edited control leaked in.
        QUrlQuery a(Search(first)), b(Search(paged));
        a.removeAllQueryItems("page_no");
        b.removeAllQueryItems("page_no");
        QCOMPARE(b.toString(), a.toString());
        WaitForPage(2);
        // The controls show the search paged.
        QCOMPARE(f.KeyWordEdit->text(), QStringLiteral("包包"));
        QCOMPARE(f.MinPriceEdit->text(), QStringLiteral("100"));
        QVERIFY(!f.IscodChk->isChecked());
        QCOMPARE(f.OrderChk->currentIndex(), search::kOrderStart);
        // A search the user starts takes the controls as they are.
        f.KeyWordEdit->setText(QStringLiteral("手机"));
        const QString fresh = RequestOf([&] { f.SearchBtnClick(); });
        QCOMPARE(Param(fresh, "q"), QStringLiteral("手机"));
        QCOMPARE(Param(fresh, "page_no"), QStringLiteral("1"));
    }

    void backAndForward() {
        TMainForm& f = *FForm;
        // The category node is found before any search, so later checks can test that the tree's
        // selection returns to it.
        QTreeWidgetItem* ssd = FindNode(f.TreeView, QStringLiteral("固态硬盘"));
        QVERIFY(ssd);
        // Three searches build the history a, b, c: default keyword, then 手机 with order 2, then
        // the tree category.
        const QString a = RequestOf([&] { f.SearchBtnClick(); });
        WaitForPage(1);
        f.KeyWordEdit->setText(QStringLiteral("手机"));
        f.OrderChk->setCurrentIndex(2);
        const QString b = RequestOf([&] { f.SearchBtnClick(); });
        WaitForPage(1);
        f.TreeView->setCurrentItem(ssd);
        const QString c = RequestOf([&] { f.TreeViewDblClick(); });
        WaitForPage(1);
        // A tree search sends the category id of the node double-clicked.
        QCOMPARE(Param(c, "cid"), QStringLiteral("50013151"));

        // Alt+Left: the second search again, sent afresh, controls as they were.
        f.KeyWordEdit->setFocus();
        // Going back sends the earlier request again. Only timestamp and sign may differ, so the
        // comparison strips them.
        QCOMPARE(Search(RequestOf(
                     [&] { QTest::keyClick(f.KeyWordEdit, Qt::Key_Left, Qt::AltModifier); })),
                 Search(b));
        QCOMPARE(f.KeyWordEdit->text(), QStringLiteral("手机"));
        QCOMPARE(f.OrderChk->currentIndex(), 2);
        WaitForPage(1);
        // The mouse's back button over the page: the first search.
        const QPoint middle = PageWidget()->rect().center();
        QCOMPARE(
            Search(RequestOf([&] { QTest::mouseClick(PageWidget(), Qt::BackButton, {}, middle); })),
            Search(a));
        QCOMPARE(f.KeyWordEdit->text(), QStringLiteral("包包"));
        QCOMPARE(f.OrderChk->currentIndex(), search::kOrderStart);
        WaitForPage(1);
        // Nothing before the first.
        QSignalSpy started(&f, &TMainForm::SearchStarted);
        QTest::keyClick(f.KeyWordEdit, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(started.count(), 0);
        // Forward twice, by key and by the mouse's forward button over the
        // tree; the tree's selection comes back to the category searched.
        QCOMPARE(Search(RequestOf(
                     [&] { QTest::keyClick(f.KeyWordEdit, Qt::Key_Right, Qt::AltModifier); })),
                 Search(b));
        WaitForPage(1);
        // The tree's selection is moved away first, so restoring c must set it back to the
        // category node.
        f.TreeView->setCurrentItem(f.TreeView->topLevelItem(0));
        QCOMPARE(Search(RequestOf([&] {
                     QTest::mouseClick(f.TreeView->viewport(), Qt::ForwardButton, {}, QPoint(5, 5));
                 })),
                 Search(c));
        QCOMPARE(f.TreeView->currentItem(), ssd);
        QVERIFY(ssd->isSelected());
        QCOMPARE(f.KeyWordEdit->text(), QString());
        // The restored entry remembers that it came from the tree, not only its request.
        QVERIFY(search::SearchState().FromTree);
        WaitForPage(1);

        // A new search after going back drops the entries ahead.
        RequestOf([&] { QTest::keyClick(f.KeyWordEdit, Qt::Key_Left, Qt::AltModifier); });
        WaitForPage(1);
        f.KeyWordEdit->setText(QStringLiteral("鞋"));
        RequestOf([&] { f.SearchBtnClick(); });
        WaitForPage(1);
        started.clear();
        // Nothing lies ahead of the newest entry once c is dropped, so forward starts no search.
        QTest::keyClick(f.KeyWordEdit, Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(started.count(), 0);
        // Back from 鞋 lands on b, which shows that c is gone from the history.
        QCOMPARE(Search(RequestOf([&] { f.GoBack(); })), Search(b));
    }

    void retryAfterAFailure() {
        TMainForm& f = *FForm;
        RequestOf([&] { f.SearchBtnClick(); });
        WaitForPage(1);
        // This server answers every request with the platform's call-limit error, code 7, in an
        // otherwise well-formed reply.
        testing::TScriptedServer refusing([](testing::TPeer& peer) {
            peer.Send(testing::Answer(200,
                                      R"({"error_response":{"code":7,"msg":"App Call Limited"}})",
                                      "Content-Type: text/javascript;charset=UTF-8\r\n"));
        });
        // Only the router moves to the refusing server; the shown page stays from the sandbox.
        PointAt(QString::fromStdString(refusing.Url("/router/rest?")));
        f.KeyWordEdit->setFocus();
        // Ctrl+PgDn asks for page 2 and gets the error, so the status line shows the call-limit
        // message.
        QTest::keyClick(f.KeyWordEdit, Qt::Key_PageDown, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(f.Label7->text(),
                                  QStringLiteral("平台限制了调用频率，请稍后再试"), 15000);
        // After a failure Next is disabled, so only F5 or a new search goes on.
        QVERIFY(!f.NextPageBtn->isEnabled());
        QVERIFY2(ShownTip(f.Label7->toolTip()).endsWith(QStringLiteral("按 F5 重试")),
                 qPrintable(f.Label7->toolTip()));
        // F5 sends page 2 again, now answered.
        PointAt(FSandbox.Base() + "/router/rest?");
        // F5 resends the failed request, page 2 of 包包, now to the sandbox again.
        const QString again = RequestOf([&] { QTest::keyClick(f.KeyWordEdit, Qt::Key_F5); });
        QCOMPARE(Param(again, "page_no"), QStringLiteral("2"));
        QCOMPARE(Param(again, "q"), QStringLiteral("包包"));
        WaitForPage(2);
        // Success clears the failure tip, so the F5 hint no longer shows.
        QCOMPARE(f.Label7->toolTip(), QString());
        // Ctrl+R sends the search shown again.
        const QString reload =
            RequestOf([&] { QTest::keyClick(f.KeyWordEdit, Qt::Key_R, Qt::ControlModifier); });
        // Ctrl+R resends the shown search, page 2, the same as the retry apart from timestamp and
        // sign.
        QCOMPARE(Search(reload), Search(again));
        WaitForPage(2);
    }

    void escapeCancels() {
        TMainForm& f = *FForm;
        f.KeyWordEdit->setFocus();
        // Nothing runs: Escape does nothing.
        QSignalSpy started(&f, &TMainForm::SearchStarted);
        // Escape with no search running leaves the status line empty and starts nothing.
        QTest::keyClick(f.KeyWordEdit, Qt::Key_Escape);
        QCOMPARE(f.Label7->text(), QString());
        QCOMPARE(started.count(), 0);

        RequestOf([&] { f.SearchBtnClick(); });
        WaitForPage(1);
        const QString status = f.Label7->text();
        const int cards = e2e::BlockCount(f.Browser());
        // This server accepts connections and never answers. Sockets are kept in held so they stay
        // open until the program closes them.
        QTcpServer late;
        QList<QTcpSocket*> held;
        connect(&late, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* s = late.nextPendingConnection())
                held << s;
        });
        QVERIFY(late.listen(QHostAddress::LocalHost));
        // The router now points at that local port, so the next search hangs.
        PointAt(QStringLiteral("http://127.0.0.1:%1/router/rest?").arg(late.serverPort()));
        QTest::keyClick(f.KeyWordEdit, Qt::Key_PageDown, Qt::ControlModifier);
        // Searching is already true when the key returns, before any reply.
        QVERIFY(f.Searching());
        // While the request hangs, the page shows its loading text.
        QTRY_VERIFY_WITH_TIMEOUT(
            e2e::Eval(f.Browser(), "document.body ? document.body.innerText : ''")
                .toString()
                .contains(QStringLiteral("数据加载中")),
            10000);
        QTRY_VERIFY(!held.isEmpty());
        QVERIFY(ShownTip(f.Label7->toolTip()).contains(QStringLiteral("按 Esc 取消")));
        // The first socket is kept to check afterwards that cancelling closed it from the
        // program's side.
        QTcpSocket* socket = held.first();
        QTest::keyClick(f.KeyWordEdit, Qt::Key_Escape);
        QVERIFY(!f.Searching());
        QVERIFY(!ShownTip(f.Label7->toolTip()).contains(QStringLiteral("按 Esc 取消")));
        // The connection is closed, and the page, status line and pager are as before.
        QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(f.Label7->text(), status);
        // The pager is as it was on page 1: previous disabled and next enabled, since the
        // cancelled page 2 never counted.
        QVERIFY(!f.LastPageBtn->isEnabled());
        QVERIFY(f.NextPageBtn->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(e2e::BlockCount(f.Browser()), cards, 10000);
        // PageNo stays 1, so the next Ctrl+PgDn asks for page 2 again.
        QCOMPARE(search::SearchState().PageNo, 1);
        // A second held search whose answer comes after Escape: ignored.
        QTest::keyClick(f.KeyWordEdit, Qt::Key_PageDown, Qt::ControlModifier);
        QTRY_COMPARE(held.size(), 2);
        QTest::keyClick(f.KeyWordEdit, Qt::Key_Escape);
        // A full reply with zero results is written only if the socket is still open. If the
        // program still handled it, the status and card count would change.
        if (held.last()->state() == QAbstractSocket::ConnectedState)
            held.last()->write("HTTP/1.1 200 OK\r\nContent-Type: text/javascript;charset=UTF-8\r\n"
                               "Connection: close\r\n\r\n"
                               "{\"items_search_response\":{\"total_results\":0}}");
        // The fixed wait gives a late reply time to be processed before the page is checked as
        // unchanged.
        QTest::qWait(700);
        QCOMPARE(f.Label7->text(), status);
        QCOMPARE(e2e::BlockCount(f.Browser()), cards);
        // And the next search works.
        PointAt(FSandbox.Base() + "/router/rest?");
        // page_no 2 shows that neither cancelled attempt moved the page number.
        QCOMPARE(Param(RequestOf([&] {
                           QTest::keyClick(f.KeyWordEdit, Qt::Key_PageDown, Qt::ControlModifier);
                       }),
                       "page_no"),
                 QStringLiteral("2"));
        WaitForPage(2);
    }

    // Ctrl+PgDn and Ctrl+PgUp from anywhere, the page included.
    void keyboardPaging() {
        TMainForm& f = *FForm;
        // The buttons' tooltips name their shortcuts in the platform's own spelling, so the check
        // builds the same native text.
        QVERIFY(f.NextPageBtn->toolTip().contains(
            QKeySequence(Qt::CTRL | Qt::Key_PageDown).toString(QKeySequence::NativeText)));
        QVERIFY(f.LastPageBtn->toolTip().contains(
            QKeySequence(Qt::CTRL | Qt::Key_PageUp).toString(QKeySequence::NativeText)));
        RequestOf([&] { f.SearchBtnClick(); });
        WaitForPage(1);
        QSignalSpy started(&f, &TMainForm::SearchStarted);
        QTest::keyClick(f.KeyWordEdit, Qt::Key_PageUp, Qt::ControlModifier); // on page 1: nothing
        QCOMPARE(started.count(), 0);
        // The page widget gets focus, so the shortcut must work from inside the page too.
        QWidget* page = PageWidget();
        page->setFocus();
        QTRY_VERIFY(page->hasFocus());
        QCOMPARE(
            Param(RequestOf([&] { QTest::keyClick(page, Qt::Key_PageDown, Qt::ControlModifier); }),
                  "page_no"),
            QStringLiteral("2"));
        WaitForPage(2);
        // The tree has its own use for PageUp, so Ctrl+PgUp there must still reach the pager.
        f.TreeView->setFocus();
        QCOMPARE(Param(RequestOf([&] {
                           QTest::keyClick(f.TreeView, Qt::Key_PageUp, Qt::ControlModifier);
                       }),
                       "page_no"),
                 QStringLiteral("1"));
        WaitForPage(1);
    }

    void keywordHistory() {
        // A remembering window is needed, since the history is kept with the window's state.
        NewForm(true);
        TMainForm& f = *FForm;
        // Searching 包包 twice keeps one entry, moved to the front. The history becomes 包包, 新款手机,
        // 手机壳, three entries as checked after the restart.
        for (const QString& keyword : {QStringLiteral("包包"), QStringLiteral("手机壳"),
                                       QStringLiteral("新款手机"), QStringLiteral("包包")}) {
            f.KeyWordEdit->setText(keyword);
            f.SearchBtnClick();
        }
        WaitForPage(1);
        const QStringList all{QStringLiteral("包包"), QStringLiteral("新款手机"),
                              QStringLiteral("手机壳")};
        // Lists the completer popup's rows in the order shown.
        auto listed = [&] {
            QStringList rows;
            QAbstractItemModel* model = FForm->KeywordCompleter()->popup()->model();
            for (int i = 0; i < model->rowCount(); ++i)
                rows << model->index(i, 0).data().toString();
            return rows;
        };
        auto typed = [&](const QString& text) {
            FForm->KeyWordEdit->clear();
            FForm->KeyWordEdit->setFocus();
            // Chinese comes from an input method.
            QInputMethodEvent typing;
            typing.setCommitString(text);
            QApplication::sendEvent(FForm->KeyWordEdit, &typing);
            QTRY_VERIFY(FForm->KeywordCompleter()->popup()->isVisible());
        };
        // 包包 does not contain 手机, so only two rows show, newest first.
        typed(QStringLiteral("手机")); // anywhere in the word, most recent first
        QCOMPARE(listed(), (QStringList{QStringLiteral("新款手机"), QStringLiteral("手机壳")}));
        QTest::qWait(300);
        e2e::Screenshot("completer");
        // Choosing one puts it in the box; Return then searches it.
        QSignalSpy started(&f, &TMainForm::SearchStarted);
        QAbstractItemView* popup = f.KeywordCompleter()->popup();
        // Down highlights the first row and Return accepts it into the box; accepting alone must
        // start no search.
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
        QTRY_VERIFY(!popup->isVisible());
        QCOMPARE(f.KeyWordEdit->text(), QStringLiteral("新款手机"));
        QCOMPARE(started.count(), 0);
        QTest::keyClick(f.KeyWordEdit, Qt::Key_Return);
        QCOMPARE(started.count(), 1);
        // The signal's first argument is the request, checked for the q item of the chosen
        // keyword.
        QVERIFY(started.first().first().toString().contains(
            "&q=%E6%96%B0%E6%AC%BE%E6%89%8B%E6%9C%BA&"));
        QTRY_VERIFY_WITH_TIMEOUT(!f.Searching(), 15000);

        // After a restart the same.
        NewForm(true);
        QCOMPARE(FForm->KeyWordEdit->text(), QStringLiteral("包包")); // the controls start afresh
        typed(QStringLiteral("包"));
        QCOMPARE(listed(), QStringList{QStringLiteral("包包")});
        FForm->KeywordCompleter()->popup()->hide();
        // Three entries, because the repeated 包包 was stored once.
        QCOMPARE(FForm->KeywordHistory().Keywords().size(), std::size_t(3));

        // The keyword box's menu clears it, for good.
        const QStringList entries = CatchMenu(
            [&] {
                // The context menu event is sent straight to the box, at a point inside it given
                // in local and global coordinates.
                QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                                        FForm->KeyWordEdit->mapToGlobal(QPoint(5, 5)));
                QApplication::sendEvent(FForm->KeyWordEdit, &click);
            },
            QStringLiteral("清除搜索历史"), "keyword-menu");
        QVERIFY2(entries.contains(QStringLiteral("清除搜索历史")), qPrintable(entries.join(',')));
        // Clearing is immediate; the next window checks that the file holds no history either.
        QVERIFY(FForm->KeywordHistory().Keywords().empty());
        NewForm(true);
        QVERIFY(FForm->KeywordHistory().Keywords().empty());
    }

    // Enter on a keyword searched before, with its list left open over the
    // box as a user leaves it: one Enter searches, and the list closes.
    void enterWithTheListOpen() {
        TMainForm& f = *FForm;
        // The default keyword 包包 is searched once, so it is in the history for the completer to
        // offer.
        f.SearchBtnClick(); // 包包
        WaitForPage(1);
        f.KeyWordEdit->clear();
        f.KeyWordEdit->setFocus();
        QInputMethodEvent typing;
        typing.setCommitString(QStringLiteral("包包"));
        QApplication::sendEvent(f.KeyWordEdit, &typing);
        QAbstractItemView* popup = f.KeywordCompleter()->popup();
        QTRY_VERIFY(popup->isVisible());
        QSignalSpy started(&f, &TMainForm::SearchStarted);
        // The key goes where a user's goes while the list is open.
        QTest::keyClick(popup, Qt::Key_Return);
        // Exactly one search: accepting in the popup and pressing Return in the box must not both
        // search.
        QCOMPARE(started.count(), 1);
        QVERIFY(started.first().first().toString().contains("&q=%E5%8C%85%E5%8C%85&"));
        QVERIFY(!popup->isVisible());
        WaitForPage(1);
    }

    void itemLinks() {
        TMainForm& f = *FForm;
        RequestOf([&] { f.SearchBtnClick(); });
        WaitForPage(1);
        // A title with the keyword marked in it.
        const QString selector = QStringLiteral(".block .title a");
        // The keyword marking in the title is waited for before the link's place is read, so the
        // page has finished writing its cards.
        QTRY_VERIFY(e2e::Eval(f.Browser(), "document.querySelector('.block .title a .H') !== null")
                        .toBool());
        const auto [titleAt, href] = PagePoint(QStringLiteral(".block .title a"), "href");
        QVERIFY(!href.isEmpty());
        const QString title =
            e2e::Eval(f.Browser(), "document.querySelector('.block .title a').innerText")
                .toString()
                .trimmed();
        // innerText of the title has no markup, so the copied title must contain no angle bracket.
        QVERIFY(!title.contains('<'));
        const QString status = f.Label7->text();

        // Hovering a link shows its address; the status line stays.
        QTest::mouseMove(PageWidget(), titleAt);
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 5000);
        QCOMPARE(ShownTip(QToolTip::text()), href);
        // Hovering must leave the status line's own text alone.
        QCOMPARE(f.Label7->text(), status);
        // The page replaced under a pointer that stays put: the tip goes with it.
        f.Retry();
        QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 5000);
        WaitForPage(1);
        // Off the link and back: the tip again.
        QTest::mouseMove(PageWidget(), PagePoint(QStringLiteral(".block .price")).first);
        QTest::qWait(300);
        QTest::mouseMove(PageWidget(), titleAt);
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 5000);
        QCOMPARE(ShownTip(QToolTip::text()), href);

        // The clipboard is cleared first, so the comparison proves the menu copied the link.
        QGuiApplication::clipboard()->clear();
        const QStringList entries =
            CatchMenu([&] { QTest::mouseClick(PageWidget(), Qt::RightButton, {}, titleAt); },
                      QStringLiteral("复制链接"), "item-menu");
        // The menu holds exactly these three entries in this order.
        QCOMPARE(entries, (QStringList{QStringLiteral("在浏览器中打开"), QStringLiteral("复制链接"),
                                       QStringLiteral("复制标题")}));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), href);

        // The picture's link belongs to the same card: its title is copied.
        const QPoint pictureAt = PagePoint(QStringLiteral(".block .pic a")).first;
        CatchMenu([&] { QTest::mouseClick(PageWidget(), Qt::RightButton, {}, pictureAt); },
                  QStringLiteral("复制标题"));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), title);

        // Opened as a click would, by the desktop's xdg-open.
        TXdgOpen opener(0);
        CatchMenu([&] { QTest::mouseClick(PageWidget(), Qt::RightButton, {}, titleAt); },
                  QStringLiteral("在浏览器中打开"));
        QTRY_COMPARE_WITH_TIMEOUT(opener.Opened(), href, 5000);

        // Anywhere else in the page, no menu at all.
        const QPoint priceAt = PagePoint(QStringLiteral(".block .price")).first;
        QVERIFY(!priceAt.isNull());
        QCOMPARE(CatchMenu([&] { QTest::mouseClick(PageWidget(), Qt::RightButton, {}, priceAt); },
                           QString(), {}, 1500),
                 QStringList());
    }

    void rememberedAcrossRestarts() {
        NewForm(true);
        QCOMPARE(FForm->pos(), StartPlace()); // nothing remembered yet
        FForm->move(60, 70);
        QTRY_COMPARE(FForm->pos(), QPoint(60, 70));
        // The two panes' sizes together give the splitter's total, so the first pane can be set to
        // 150 and the second to the rest.
        const int total =
            FForm->DFSSplitter21->sizes().value(0) + FForm->DFSSplitter21->sizes().value(1);
        // Narrower than at the start: wider than 191 would cut the search controls.
        FForm->DFSSplitter21->setSizes({150, total - 150});
        FForm->DFSSplitter1->ToggleCollapsed();
        FForm->KeyWordEdit->setFocus();
        // Two zoom-in steps reach 1.25. zoomLevelShown shows that the first step goes to 1.1.
        QTest::keyClick(FForm->KeyWordEdit, Qt::Key_Equal, Qt::ControlModifier);
        QTest::keyClick(FForm->KeyWordEdit, Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(FForm->Zoom(), 1.25);
        // Ctrl+wheel over the page zooms, Ctrl+- and Ctrl+0 too.
        QWheelEvent up(QPointF(50, 50), FForm->Web->mapToGlobal(QPointF(50, 50)), {},
                       QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(PageWidget(), &up);
        QCOMPARE(FForm->Zoom(), 1.5);
        QTRY_COMPARE(FForm->Web->zoomFactor(), 1.5);
        // Ctrl+- goes back one step, to the 1.25 that the restart should restore.
        QTest::keyClick(FForm->KeyWordEdit, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(FForm->Zoom(), 1.25);
        // The edited keyword and price, and a search with them, must not be remembered.
        FForm->KeyWordEdit->setText(QStringLiteral("手机"));
        FForm->MinPriceEdit->setText("7");
        FForm->SearchBtnClick();
        WaitForPage(1);
        // Closing a remembering window writes the state file.
        FForm->close();
        QVERIFY(QFileInfo(StateFile()).isFile());

        NewForm(true);
        TMainForm& f = *FForm;
        QCOMPARE(f.pos(), QPoint(60, 70));
        QCOMPARE(f.DFSSplitter21->sizes().value(0), 150);
        QVERIFY(f.DFSSplitter1->Collapsed());
        // The web view's zoom is set asynchronously, so it is waited for.
        QTRY_COMPARE(f.Web->zoomFactor(), 1.25);
        // The controls start as always.
        QCOMPARE(f.KeyWordEdit->text(), QStringLiteral("包包"));
        QCOMPARE(f.MinPriceEdit->text(), QStringLiteral("100"));
        QCOMPARE(f.Label7->text(), QString());
        QTest::qWait(500);
        e2e::Screenshot("restored");
        // The zoom holds for the pages written, and Ctrl+0 resets it.
        f.SearchBtnClick();
        WaitForPage(1);
        // Pages written after the restart keep the restored zoom.
        QCOMPARE(f.Web->zoomFactor(), 1.25);
        f.DFSSplitter1->ToggleCollapsed();
        QCOMPARE(f.DFSSplitter1->sizes().value(0), 97); // opens at its former size
        // Ctrl+0 sets the zoom back to 1.0.
        QTest::keyClick(f.KeyWordEdit, Qt::Key_0, Qt::ControlModifier);
        QTRY_COMPARE(f.Web->zoomFactor(), 1.0);

        // Maximized comes back maximized.
        f.setWindowState(Qt::WindowMaximized);
        f.close();
        NewForm(true);
        QVERIFY(FForm->windowState() & Qt::WindowMaximized);
    }

    // Without being asked to remember, a window reads and writes no state.
    void nothingRememberedUnlessAsked() {
        // The window is moved and closed without Remember, so no file may appear.
        FForm->move(30, 40);
        FForm->close();
        QVERIFY(!QFileInfo::exists(StateFile()));
        // A valid state with another position and zoom 2.0 is written, so the next window has
        // something it could wrongly read.
        QDir().mkpath(QFileInfo(StateFile()).path());
        app::TWindowState saved;
        saved.Position = QPoint(30, 40);
        saved.Zoom = 2.0;
        QVERIFY(app::SaveWindowState(StateFile(), saved));
        NewForm(false);
        // The window ignores the file: start position and zoom 1.0.
        QCOMPARE(FForm->pos(), StartPlace());
        QCOMPARE(FForm->Zoom(), 1.0);
    }

    // State files that cannot be used: the window starts as at first, says so
    // once, and writes a good file at exit.
    void unusableStateFiles_data() {
        QTest::addColumn<QByteArray>("content"); // "FIFO": a named pipe
        QTest::addColumn<bool>("logged");
        // JSON cut off in the middle of a value.
        QTest::newRow("corrupt") << QByteArray("{\"version\":1,\"window\":{\"x\":6") << true;
        // The length is given because the literal holds zero bytes, which would end a plain C
        // string early.
        QTest::newRow("binary") << QByteArray("\x7f"
                                              "ELF\x02\x01\x01\0\0\0",
                                              10)
                                << true;
        // The number 7 is not the version 1 used by the other rows, so the file is dropped even
        // though its position is fine.
        QTest::newRow("another version")
            << QByteArray(R"({"version":7,"window":{"x":60,"y":70}})") << true;
        QTest::newRow("unreadable: a FIFO") << QByteArray("FIFO") << true;
        // A readable file whose position lies off every screen is not warned about, but the window
        // still starts at the start position.
        QTest::newRow("off every screen")
            << QByteArray(R"({"version":1,"window":{"x":-9000,"y":-9000}})") << false;
    }

    void unusableStateFiles() {
        QFETCH(QByteArray, content);
        QFETCH(bool, logged);
        QDir().mkpath(QFileInfo(StateFile()).path());
        // A named pipe in place of the file; the window must neither hang nor fail on it.
        if (content == "FIFO") {
            QCOMPARE(::mkfifo(QFile::encodeName(StateFile()).constData(), 0600), 0);
        } else {
            QFile out(StateFile());
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        // ignoreMessage both silences the expected warning and makes the test fail if it never
        // comes.
        if (logged)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^state file .*state.json ignored: "));
        NewForm(true);
        QCOMPARE(FForm->pos(), StartPlace());
        FForm->close();
        const QFileInfo written(StateFile());
        // A regular file now stands where the corrupt file, binary bytes or pipe were.
        QVERIFY(written.isFile());
        QFile in(StateFile());
        QVERIFY(in.open(QIODevice::ReadOnly));
        // The file written at exit parses as a window state.
        QVERIFY(app::ReadWindowState(in.readAll()).has_value());
    }

    // Text from outside in the status line's tooltip: plain, one line each, cut.
    void outsideTextInTheStatusTip_data() {
        QTest::addColumn<QByteArray>("answer");
        // Each answer carries Content-Length, so the body ends where the program expects.
        auto http = [](const QByteArray& head, const QByteArray& body) {
            return "HTTP/1.1 " + head + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                   "\r\n\r\n" + body;
        };
        // A charset with markup in it, and a body of bytes that are not valid UTF-8.
        QTest::newRow("charset") << http(
            "200 OK\r\nContent-Type: text/javascript; charset=\"<u>tf-8\"",
            "{\"a\":\"\xff\xfe\xfd\"}");
        QTest::newRow("redirect to a host in markup")
            << http("302 Found\r\nLocation: http://<font color=red size=7>RED<font>/x", "");
        QTest::newRow("picture host") << http("302 Found\r\nLocation: http://<img src=x>/x", "");
        // The 3,000-character host tests the 120-character line cut in the tooltip.
        QTest::newRow("3,000-character host")
            << http("302 Found\r\nLocation: http://" + QByteArray(3000, 'h') + "/x", "");
        // The platform's error message carries bold, picture and font tags and 300 more
        // characters, all of which must reach the tip as plain text.
        QTest::newRow("platform message in markup") << http(
            "200 OK\r\nContent-Type: text/javascript;charset=UTF-8",
            "{\"error_response\":{\"code\":7,\"msg\":\"<b>bold</b><img src=x><font size=7>" +
                QByteArray(300, 'm') + "\"}}");
    }

    void outsideTextInTheStatusTip() {
        QFETCH(QByteArray, answer);
        TMainForm& f = *FForm;
        const std::string bytes = answer.toStdString();
        // The scripted server sends the same raw bytes to every connection.
        testing::TScriptedServer server([bytes](testing::TPeer& peer) { peer.Send(bytes); });
        PointAt(QString::fromStdString(server.Url("/router/rest?")));
        f.SearchBtnClick();
        // Whatever the status line says of it, the failure's tip offers F5.
        QTRY_VERIFY_WITH_TIMEOUT(
            ShownTip(f.Label7->toolTip()).endsWith(QStringLiteral("按 F5 重试")), 20000);
        const QString tip = f.Label7->toolTip();
        // Every line of the tip must be at most 120 characters and free of markup effects.
        const QString problem = PlainTipProblem(tip, 120);
        QVERIFY2(problem.isEmpty(), qPrintable(problem + " in " + tip));
        QVERIFY(ShownTip(tip).endsWith(QStringLiteral("按 F5 重试")));
        // The status line stays short of the pager, whatever it says.
        QVERIFY(f.Label7->geometry().right() < f.LastPageBtn->x());
        QTest::qWait(200);
        // The tip is shown by hand only for the screenshot; the checks above read the label's
        // tooltip text.
        QToolTip::showText(f.Label7->mapToGlobal(QPoint(5, 5)), tip, f.Label7);
        QTest::qWait(300);
        e2e::Screenshot(
            QStringLiteral("outside-tip-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
        QToolTip::hideText();
    }

    // Only the left button's double-click searches a category.
    // Ctrl+L, Alt+D and F6 put the focus in the keyword box with its text
    // selected, from anywhere: what is typed then replaces it and Enter searches it.
    void keywordBoxKeys_data() {
        QTest::addColumn<QKeySequence>("key");
        QTest::newRow("Ctrl+L") << QKeySequence(Qt::CTRL | Qt::Key_L);
        QTest::newRow("Alt+D") << QKeySequence(Qt::ALT | Qt::Key_D);
        QTest::newRow("F6") << QKeySequence(Qt::Key_F6);
    }

    void keywordBoxKeys() {
        QFETCH(QKeySequence, key);
        TMainForm& f = *FForm;
        RequestOf([&] { f.SearchBtnClick(); });
        WaitForPage(1);
        QWidget* page = PageWidget();
        page->setFocus();
        QTRY_VERIFY(page->hasFocus());
        // The shortcut is sent while the page has focus, to show it works from inside the page.
        QTest::keySequence(page, key);
        QTRY_VERIFY(f.KeyWordEdit->hasFocus());
        // The whole text is selected, so typing replaces it rather than appending.
        QCOMPARE(f.KeyWordEdit->selectedText(), QStringLiteral("包包"));
        QTest::keyClicks(f.KeyWordEdit, "shoes");
        QCOMPARE(f.KeyWordEdit->text(), QStringLiteral("shoes"));
        // Return in the box searches the new text from page 1.
        const QString sent = RequestOf([&] { QTest::keyClick(f.KeyWordEdit, Qt::Key_Return); });
        QCOMPARE(Param(sent, "q"), QStringLiteral("shoes"));
        QCOMPARE(Param(sent, "page_no"), QStringLiteral("1"));
    }

    // Ctrl+G: a page of the search shown, through the dialog, from 1 to its count.
    void jumpToPage() {
        TMainForm& f = *FForm;
        QSignalSpy started(&f, &TMainForm::SearchStarted);
        // With no search shown, Ctrl+G opens no dialog and starts nothing.
        QTest::keyClick(f.KeyWordEdit, Qt::Key_G, Qt::ControlModifier); // nothing shown: nothing
        QTest::qWait(200);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(started.count(), 0);
        RequestOf([&] { f.SearchBtnClick(); });
        WaitForPage(1);
        const TStatus status = ReadStatus(f);
        // At least three pages are needed, so page 3 is within the dialog's range.
        QVERIFY2(status.Pages >= 3, qPrintable(f.Label7->text()));
        f.KeyWordEdit->setText(QStringLiteral("手机")); // edited since: the shown search is paged
        int minimum = 0, maximum = 0;
        QString caption;
        // The dialog runs its own event loop. A zero-delay timer set before the key fires inside
        // that loop, finds the dialog, records its caption and range, then answers it.
        auto answer = [&](int page, bool accept) {
            QTimer::singleShot(0, this, [&, page, accept] {
                QTRY_VERIFY(qobject_cast<QInputDialog*>(QApplication::activeModalWidget()));
                auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
                caption = dialog->windowTitle();
                minimum = dialog->intMinimum();
                maximum = dialog->intMaximum();
                dialog->setIntValue(page);
                accept ? dialog->accept() : dialog->reject();
            });
        };
        // Cancelling sends nothing; the count stays at the 1 left by the search above.
        answer(2, false); // cancelled: nothing sent
        QTest::keyClick(PageWidget(), Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(started.count(), 1);
        answer(3, true);
        const QString sent =
            RequestOf([&] { QTest::keyClick(PageWidget(), Qt::Key_G, Qt::ControlModifier); });
        QCOMPARE(caption, QStringLiteral("跳到第…页"));
        QCOMPARE(minimum, 1);
        // The range runs from 1 to the page count the status line gave.
        QCOMPARE(maximum, int(status.Pages));
        QCOMPARE(Param(sent, "page_no"), QStringLiteral("3"));
        // The jump pages the shown search, 包包, not the edited 手机, and puts 包包 back in the box.
        QCOMPARE(Param(sent, "q"), QStringLiteral("包包"));
        WaitForPage(3);
        QCOMPARE(f.KeyWordEdit->text(), QStringLiteral("包包"));
        QVERIFY(f.LastPageBtn->isEnabled());
    }

    // Ctrl+F: the find bar over the page's foot finds a card's word, counts
    // it, steps through the matches and closes with Escape.
    void findInPage() {
        TMainForm& f = *FForm;
        RequestOf([&] { f.SearchBtnClick(); });
        WaitForPage(1);
        // Splitting the page text on the word gives one more part than the word occurs, so n
        // matches give n+1 parts.
        const int inPage =
            e2e::Eval(f.Browser(), "document.body.innerText.split('包包').length - 1").toInt();
        QVERIFY(inPage > 1);
        QTest::keyClick(PageWidget(), Qt::Key_F, Qt::ControlModifier);
        browser::TFindBar* bar = f.FindBar();
        QVERIFY(bar && bar->isVisible());
        QTRY_VERIFY(bar->Edit()->hasFocus());
        // Over the page, at its foot.
        const QRect inWeb(bar->mapTo(f.Web, QPoint(0, 0)), bar->size());
        QVERIFY(f.Web->rect().contains(inWeb));
        // The bar's bottom lies within three bar heights of the view's bottom, so it sits at the
        // page's foot.
        QVERIFY(inWeb.bottom() > f.Web->height() - 3 * inWeb.height());
        QSignalSpy found(bar, &browser::TFindBar::Found);
        QInputMethodEvent typing;
        typing.setCommitString(QStringLiteral("包包"));
        QApplication::sendEvent(bar->Edit(), &typing);
        QTRY_VERIFY_WITH_TIMEOUT(bar->Matches() > 0, 5000);
        // The bar's count must equal the count taken from the page's text.
        QCOMPARE(bar->Matches(), inPage);
        QTRY_COMPARE(bar->Active(), 1);
        const QString count = bar->findChild<QLabel*>("FindCount")->text();
        QCOMPARE(count, QStringLiteral("第 1/%1 个").arg(inPage));
        QTest::qWait(300);
        e2e::Screenshot("find-bar");
        found.clear();
        // Return moves to the next match and Shift+Return to the previous one. From 1,
        // Shift+Return wraps to the last, inPage.
        QTest::keyClick(bar->Edit(), Qt::Key_Return);
        QTRY_COMPARE(bar->Active(), 2);
        QTest::keyClick(bar->Edit(), Qt::Key_Return, Qt::ShiftModifier);
        QTRY_COMPARE(bar->Active(), 1);
        QTest::keyClick(bar->Edit(), Qt::Key_Return, Qt::ShiftModifier); // wraps to the last
        QTRY_COMPARE(bar->Active(), inPage);
        // A word not in the page.
        bar->Edit()->setText("zzzqqq");
        QTRY_COMPARE(bar->Matches(), 0);
        QCOMPARE(bar->findChild<QLabel*>("FindCount")->text(), QStringLiteral("无匹配"));
        QTest::keyClick(bar->Edit(), Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        // Opened again: the last text, selected, found again.
        QTest::keyClick(PageWidget(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(bar->isVisible());
        // Reopening the bar selects the last text, so typing replaces it.
        QCOMPARE(bar->Edit()->selectedText(), QStringLiteral("zzzqqq"));
        bar->Edit()->setText(QStringLiteral("包包"));
        QTRY_COMPARE(bar->Matches(), inPage);
        // While a search runs Escape is the bar's: the search goes on.
        QTest::keyClick(PageWidget(), Qt::Key_PageDown, Qt::ControlModifier);
        bar->Edit()->setFocus();
        QTest::keyClick(bar->Edit(), Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        WaitForPage(2);
    }

    // A zoom step shows the level for a moment over the page.
    void zoomLevelShown() {
        TMainForm& f = *FForm;
        // The zoom label may not exist before the first zoom step.
        QWidget* tip = f.Web->findChild<QWidget*>("ZoomTip");
        QVERIFY(!tip || !tip->isVisible());
        // One step from 100% shows 110%.
        QTest::keyClick(f.KeyWordEdit, Qt::Key_Equal, Qt::ControlModifier);
        auto* label = f.Web->findChild<QLabel*>("ZoomTip");
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->text(), QStringLiteral("缩放 110%"));
        QTest::keyClick(f.KeyWordEdit, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(label->text(), QStringLiteral("缩放 100%"));
        // The label hides by itself within five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!label->isVisible(), 5000);
    }

    // Shift+Delete on an entry of the keyword list takes it out, for good.
    void shiftDeleteInTheCompleter() {
        NewForm(true);
        TMainForm& f = *FForm;
        // Searched in this order, the history lists 包包, 新款手机, 手机壳, newest first. 手机 matches the
        // last two.
        for (const QString& keyword :
             {QStringLiteral("手机壳"), QStringLiteral("新款手机"), QStringLiteral("包包")}) {
            f.KeyWordEdit->setText(keyword);
            f.SearchBtnClick();
        }
        WaitForPage(1);
        f.KeyWordEdit->clear();
        f.KeyWordEdit->setFocus();
        QInputMethodEvent typing;
        typing.setCommitString(QStringLiteral("手机"));
        QApplication::sendEvent(f.KeyWordEdit, &typing);
        QAbstractItemView* popup = f.KeywordCompleter()->popup();
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(popup->model()->rowCount(), 2);
        // Down puts the first match, 新款手机, into the box.
        QTest::keyClick(popup, Qt::Key_Down);
        QCOMPARE(f.KeyWordEdit->text(), QStringLiteral("新款手机"));
        QTest::keyClick(popup, Qt::Key_Delete, Qt::ShiftModifier);
        // Gone from the list, which stays open on what was typed.
        QCOMPARE(f.KeyWordEdit->text(), QStringLiteral("手机"));
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(popup->model()->rowCount(), 1);
        QCOMPARE(popup->model()->index(0, 0).data().toString(), QStringLiteral("手机壳"));
        // The stored history keeps its order, newest first, minus the deleted entry.
        const std::vector<std::string> left{"包包", "手机壳"};
        QCOMPARE(f.KeywordHistory().Keywords(), left);
        // Shift+Delete with no entry chosen is the box's own (cut): the list stays.
        popup->hide();
        f.KeyWordEdit->selectAll();
        // With the popup hidden, Shift+Delete cuts the selected text in the box and leaves the
        // history alone.
        QTest::keyClick(f.KeyWordEdit, Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(f.KeywordHistory().Keywords(), left);
        // The last entry of the list: the list closes.
        QApplication::sendEvent(f.KeyWordEdit, &typing);
        QTRY_VERIFY(popup->isVisible());
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Delete, Qt::ShiftModifier);
        QTRY_VERIFY(!popup->isVisible());
        QCOMPARE(f.KeywordHistory().Keywords(), std::vector<std::string>{"包包"});
        // Remembered so.
        NewForm(true);
        QCOMPARE(FForm->KeywordHistory().Keywords(), std::vector<std::string>{"包包"});
    }

    // With no browser to open an item's link, a message says so, with the
    // link to copy; the window never waits for xdg-open.
    void linkThatCannotOpen() {
        TMainForm& f = *FForm;
        RequestOf([&] { f.SearchBtnClick(); });
        WaitForPage(1);
        const auto [titleAt, href] = PagePoint(QStringLiteral(".block .title a"), "href");
        QVERIFY(!href.isEmpty());
        TXdgOpen opener(3, 1500);
        // A left click on the title opens the item's link.
        QTest::mouseClick(PageWidget(), Qt::LeftButton, {}, titleAt);
        QTRY_COMPARE_WITH_TIMEOUT(opener.Opened(), href, 5000);
        // xdg-open still runs, and the window goes on.
        QVERIFY(!QApplication::activeModalWidget());
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()),
                                 10000);
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QCOMPARE(box->windowTitle(), QStringLiteral("提示"));
        QVERIFY2(box->text().contains(href), qPrintable(box->text()));
        QVERIFY(box->text().contains(QStringLiteral("无法在浏览器中打开")));
        // The message text can be selected with the mouse, so the link can be copied from it.
        QVERIFY(box->textInteractionFlags() & Qt::TextSelectableByMouse);
        QTest::qWait(300);
        e2e::Screenshot("link-failed");
        box->accept();
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }

    // On page 3, a search the checks refuse puts the state at page 1 of
    // none; the pager then pages the search shown, from its page 3.
    void pagerAfterARefusedSearch() {
        TMainForm& f = *FForm;
        // Index 0 is 20 items a page, as the page_size checked below shows, so the result has
        // enough pages.
        f.PageSizeChk->setCurrentIndex(0); // 20 a page: pages enough
        RequestOf([&] { f.SearchBtnClick(); });
        WaitForPage(1);
        QVERIFY2(ReadStatus(f).Pages >= 4, qPrintable(f.Label7->text()));
        for (int page : {2, 3}) {
            RequestOf([&] { QTest::mouseClick(f.NextPageBtn, Qt::LeftButton); });
            WaitForPage(page);
        }
        // A minimum credit above the maximum is refused with a message. No request is sent, and
        // the state drops to page 1 with a page count of 0.
        auto refuse = [&] {
            f.MinCreditChk->setCurrentIndex(5);
            f.MaxCreditChk->setCurrentIndex(2);
            f.KeyWordEdit->setFocus();
            const e2e::TMessage message =
                e2e::CatchMessage([&] { QTest::keyClick(f.KeyWordEdit, Qt::Key_Return); });
            QCOMPARE(message.Text, QStringLiteral("最低信用不能大于最高信用，请重新选择。"));
            QCOMPARE(search::SearchState().PageNo, 1);
            QCOMPARE(search::SearchState().PageCount, 0);
        };
        refuse();
        // Next still pages the search shown, from its page 3 to 4, at 20 a page, despite the
        // refused state.
        const QString next = RequestOf([&] { QTest::mouseClick(f.NextPageBtn, Qt::LeftButton); });
        QCOMPARE(Param(next, "page_no"), QStringLiteral("4"));
        QCOMPARE(Param(next, "page_size"), QStringLiteral("20"));
        WaitForPage(4);
        // After paging, the credit boxes show the paged search's values again, its starting
        // values.
        QCOMPARE(f.MinCreditChk->currentIndex(), search::kMinCreditStart);
        QCOMPARE(f.MaxCreditChk->currentIndex(), search::kMaxCreditStart);
        refuse();
        // After a second refusal, previous goes from 4 to 3.
        const QString last = RequestOf([&] { QTest::mouseClick(f.LastPageBtn, Qt::LeftButton); });
        QCOMPARE(Param(last, "page_no"), QStringLiteral("3"));
        WaitForPage(3);
    }

    void doubleClickButtons_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("searches");
        QTest::newRow("left") << Qt::LeftButton << true;
        QTest::newRow("right") << Qt::RightButton << false;
        QTest::newRow("middle") << Qt::MiddleButton << false;
    }

    void doubleClickButtons() {
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, searches);
        TMainForm& f = *FForm;
        QTreeWidgetItem* ssd = FindNode(f.TreeView, QStringLiteral("固态硬盘"));
        QVERIFY(ssd);
        // The node is made visible and clicked first; the returned point is where the double-click
        // goes.
        const QPoint at = RevealAndClick(f.TreeView, ssd);
        QSignalSpy started(&f, &TMainForm::SearchStarted);
        QTest::mouseDClick(f.TreeView->viewport(), button, {}, at);
        QCOMPARE(started.count(), searches ? 1 : 0);
        // A left double-click searches the category and empties the keyword box; other buttons
        // leave the default 包包.
        QCOMPARE(f.KeyWordEdit->text(), searches ? QString() : QStringLiteral("包包"));
    }
};

// QTEST_MAIN builds the application, calls initMain first and runs the slots; the moc include is
// needed because the Q_OBJECT class is defined in this file.
QTEST_MAIN(TestConveniences)
#include "tst_conveniences.moc"
