// The shopper's desk from the real main window, on the sandbox platform:
// watching from the card menu, 保存此搜索 (Ctrl+D), the desk opened with
// Ctrl+Shift+O and from the logo's menu, a saved search run from the desk,
// 导出当前结果 (Ctrl+E) read back, and the window's search seen by the desk.
#include "E2eSupport.h"
#include "WindowSupport.h"

#include "app/DeskWiring.h"
#include "app/MainForm.h"
#include "browser/Browser.h"
#include "desk/core/Sweep.h"
#include "desk/window/Desk.h"
#include "desk/window/DeskWindow.h"
#include "desk/window/MarketView.h"
#include "search/SearchState.h"
#include "search/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrlQuery>

using vendrix::app::TMainForm;
using vendrix::desk::TDesk;
using namespace vendrix::desk;
using namespace vendrix;
using namespace e2e::window;

class TestDeskE2e : public QObject {
    Q_OBJECT
public:
    static void initMain() { vendrix::browser::PrepareEngine(); }

private:
    e2e::TSandbox FSandbox;
    QTemporaryDir FHome; // XDG_STATE_HOME and XDG_DATA_HOME of every window here
    std::unique_ptr<QTemporaryDir> FData;
    std::unique_ptr<TMainForm> FForm;
    TDesk* FDesk = nullptr;   // the form's child
    QStringList FAskedStarts; // where each export's file dialog started
    QString FExportTo;        // what the "dialog" answers

    QWidget* PageWidget() const {
        return FForm->Web->focusProxy() ? FForm->Web->focusProxy() : FForm->Web;
    }

    void WaitForPage() {
        QTRY_VERIFY_WITH_TIMEOUT(!FForm->Searching(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(ReadStatus(*FForm).Total > 0, 15000);
        const int cards = CardsOnPage(ReadStatus(*FForm), search::SearchState().PageSize);
        QTRY_COMPARE_WITH_TIMEOUT(e2e::BlockCount(FForm->Browser()), cards, 15000);
    }

    // Runs `action` and returns the one search request the sandbox then answered.
    QString RequestOf(const std::function<void()>& action) {
        return e2e::window::RequestOf(FSandbox, action);
    }

    // The centre of the first card's title link and the link.
    std::pair<QPoint, QString> FirstTitle() {
        const QVariantList r =
            e2e::Eval(FForm->Browser(),
                      "(function(){var e=document.querySelector('.block .title a');if(!e)return [];"
                      "var r=e.getBoundingClientRect();return [r.left+r.width/2,"
                      "r.top+r.height/2,e.href];})()")
                .toList();
        if (r.size() < 3)
            return {};
        return {QPoint(int(r[0].toDouble()), int(r[1].toDouble())), r[2].toString()};
    }

    // A window on the sandbox with its desk on the store at `storePath`, as
    // the program makes it (no session bus), shown and active.
    void NewForm(const QString& storePath) {
        search::SearchState() = {};
        search::TSettings settings = search::DefaultSettings();
        settings.Router = (FSandbox.Base() + "/router/rest?").toStdString();
        settings.PicHost = FSandbox.Base().toStdString();
        settings.ItemSite = FSandbox.Base().toStdString();
        settings.MarketPages = 2; // a sweep's second page waits its turn a few seconds
        search::SetSettings(settings);
        FForm = std::make_unique<TMainForm>();
        FDesk = new TDesk(FForm.get(), storePath, QDBusConnection(QStringLiteral("none")));
        app::WireDesk(*FForm, *FDesk);
        FAskedStarts.clear();
        FDesk->SetSaveFileAsker(
            [this](QWidget*, const QString&, const QString& start, const QString&) {
                FAskedStarts << start;
                return FExportTo;
            });
        FForm->PlaceAtStart();
        ShowAndWait(*FForm);
    }

    // The window active again after a message box (no window manager hands
    // the focus back), with the focus in the page: the keys work from there.
    void Reactivate() {
        FForm->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
        PageWidget()->setFocus();
        QTRY_VERIFY(PageWidget()->hasFocus());
    }

    // The short confirmation the window shows by its status line, "" when none shows.
    QString Confirmation() const {
        const auto* label = FForm->findChild<QLabel*>(QStringLiteral("Confirmation"));
        return label && label->isVisible() ? label->text() : QString();
    }

    void Key(QKeyCombination key) {
        QTest::keyClick(PageWidget(), key.key(), key.keyboardModifiers());
    }

private slots:
    void initTestCase() {
        QVERIFY(FHome.isValid());
        qputenv("XDG_STATE_HOME", QFile::encodeName(FHome.path()));
        // Nothing of these tests reaches the user's own store.
        qputenv("XDG_DATA_HOME", QFile::encodeName(FHome.path()));
        QVERIFY2(FSandbox.Start({"--log"}), "vendrix-sandbox did not start");
    }

    void init() {
        FData = std::make_unique<QTemporaryDir>();
        NewForm(FData->filePath("vendrix.sqlite"));
        QVERIFY(FDesk->Available());
    }

    void cleanup() {
        if (FForm)
            FForm->close();
        FForm.reset(); // the desk and its window with it
        FDesk = nullptr;
    }

    // The card's menu watches the item under the mouse, as shown, and then
    // offers to stop watching it; the shown pages are recorded.
    void watchFromTheCardMenu() {
        TMainForm& f = *FForm;
        f.SearchBtnClick();
        WaitForPage();
        const auto [at, href] = FirstTitle();
        QVERIFY(!href.isEmpty());
        const QString iid = QUrlQuery(QUrl(href).query()).queryItemValue("item_id");
        QVERIFY(!iid.isEmpty());
        const QString title =
            e2e::Eval(f.Browser(), "document.querySelector('.block .title a').innerText")
                .toString()
                .simplified();
        QVERIFY(!FDesk->IsWatched(iid.toStdString()));

        const QStringList entries =
            CatchMenu([&] { QTest::mouseClick(PageWidget(), Qt::RightButton, {}, at); },
                      QStringLiteral("关注此宝贝"), "desk-item-menu");
        QCOMPARE(entries, (QStringList{QStringLiteral("在浏览器中打开"), QStringLiteral("复制链接"),
                                       QStringLiteral("复制标题"), QStringLiteral("不看此卖家"),
                                       QStringLiteral("关注此宝贝")}));
        QVERIFY(FDesk->IsWatched(iid.toStdString()));
        // Said where it is seen, and still there a moment after the menu has gone.
        QTRY_VERIFY(Confirmation().contains(QStringLiteral("已关注")));
        QTest::qWait(400);
        QVERIFY(Confirmation().contains(QStringLiteral("已关注")));
        e2e::Screenshot("desk-watched");
        const auto item = FDesk->Store()->WatchedItem(iid.toStdString());
        QVERIFY(item);
        QCOMPARE(QString::fromStdString(item->Item.Title), title);
        QCOMPARE(QString::fromStdString(item->Item.Link), href);
        QVERIFY(item->Item.PriceCents > 0);
        QCOMPARE(FDesk->Store()->Observations(iid.toStdString()).size(), std::size_t(1));

        // The page shown again is recorded: nothing moved, so no new row.
        QSignalSpy recorded(FDesk, &TDesk::Recorded);
        Key(Qt::Key_F5);
        WaitForPage();
        QTRY_COMPARE_WITH_TIMEOUT(recorded.count(), 1, 10000);
        QCOMPARE(recorded.first().first().toInt(), 0);
        QCOMPARE(FDesk->Store()->Observations(iid.toStdString()).size(), std::size_t(1));

        const QStringList again =
            CatchMenu([&] { QTest::mouseClick(PageWidget(), Qt::RightButton, {}, at); },
                      QStringLiteral("取消关注"));
        QCOMPARE(again.value(4), QStringLiteral("取消关注"));
        QVERIFY(!FDesk->IsWatched(iid.toStdString()));
    }

    // Ctrl+Shift+M sweeps the search shown into the market view; 不看此卖家
    // on a card leaves its seller out of that market at once.
    void marketFromTheWindow() {
        TMainForm& f = *FForm;
        const e2e::TMessage early =
            e2e::CatchMessage([&] { Key(Qt::CTRL | Qt::SHIFT | Qt::Key_M); });
        QVERIFY2(early.Text.contains(QStringLiteral("搜索之后再分析行情")), qPrintable(early.Text));
        f.SearchBtnClick();
        WaitForPage();
        Reactivate(); // after the message box
        Key(Qt::CTRL | Qt::SHIFT | Qt::Key_M);
        QTRY_VERIFY(FDesk->Market() && FDesk->Market()->isVisible());
        QVERIFY(FDesk->Sweep());
        QTRY_VERIFY_WITH_TIMEOUT(!FDesk->Sweep(), 30000);
        TMarketView* market = FDesk->Market();
        QCOMPARE(market->Snapshots().size(), std::size_t(1));
        QCOMPARE(market->Snapshots()[0].PagesRead, 2);
        QCOMPARE(market->Rows().size(), std::size_t(2 * kSweepPageSize));
        QVERIFY2(market->HeadText().contains(QStringLiteral("读了 2 页")),
                 qPrintable(market->HeadText()));
        QCOMPARE(market->Stats().Excluded, 0);

        Reactivate();
        const auto [at, href] = FirstTitle();
        const std::string iid =
            QUrlQuery(QUrl(href).query()).queryItemValue("item_id").toStdString();
        CatchMenu([&] { QTest::mouseClick(PageWidget(), Qt::RightButton, {}, at); },
                  QStringLiteral("不看此卖家"));
        const auto rules = FDesk->Store()->Rules();
        QCOMPARE(rules.size(), std::size_t(1));
        QCOMPARE(rules[0].Kind, ERuleKind::Seller);
        QVERIFY(!rules[0].SearchId);
        int bySeller = 0;
        for (const TMarketRow& row : market->Rows()) {
            if (row.Item.Iid == iid)
                QCOMPARE(row.Item.Nick, rules[0].Text);
            bySeller += row.Item.Nick == rules[0].Text;
        }
        QVERIFY(bySeller > 0);
        // The market view follows the store's announcement of the rule.
        QTRY_COMPARE(market->Stats().Excluded, bySeller);
    }

    // Enter on a watched item in the desk opens its link as the page does:
    // through xdg-open, and "提示" over the desk when no browser opened it.
    void linkFromTheDesk() {
        TMainForm& f = *FForm;
        f.SearchBtnClick();
        WaitForPage();
        const QString href = FirstTitle().second;
        const QString iid = QUrlQuery(QUrl(href).query()).queryItemValue("item_id");
        QVERIFY(!iid.isEmpty());
        QVERIFY(f.Session().ShownAnswer());
        QVERIFY(FDesk->Watch(*f.Session().ShownAnswer(), iid.toStdString()));
        desk::TDeskWindow* w = FDesk->ShowWindow();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->ShowEntry(0, iid);
        w->Table()->setFocus();
        QCOMPARE(w->Table()->selectionModel()->selectedRows().size(), 1);
        {
            TXdgOpen opener(0);
            QTest::keyClick(w->Table(), Qt::Key_Return);
            QTRY_COMPARE_WITH_TIMEOUT(opener.Opened(), href, 5000);
            QTest::qWait(300); // its end seen: no message
            QVERIFY(!w->findChild<QMessageBox*>("LinkFailedBox"));
        }
        TXdgOpen opener(3);
        QTest::keyClick(w->Table(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(opener.Opened(), href, 5000);
        QMessageBox* box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = w->findChild<QMessageBox*>("LinkFailedBox")), 10000);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->windowTitle(), QStringLiteral("提示"));
        QVERIFY2(box->text().contains(href), qPrintable(box->text()));
        box->accept();
    }

    // Ctrl+D saves the search shown (not the controls edited since); the desk
    // opens with Ctrl+Shift+O and lists it; run from there, it fills the
    // controls and searches; a category search keeps its node.
    void saveOpenAndRun() {
        TMainForm& f = *FForm;
        // Before anything is shown there is nothing to save.
        const e2e::TMessage early = e2e::CatchMessage([&] { Key(Qt::CTRL | Qt::Key_D); });
        QVERIFY2(early.Text.contains(QStringLiteral("搜索之后")), qPrintable(early.Text));
        QVERIFY(FDesk->Store()->SavedSearches().empty());
        Reactivate();

        f.KeyWordEdit->setText(QStringLiteral("手机"));
        f.MinPriceEdit->setText("150");
        f.OrderChk->setCurrentIndex(2);
        const QString shown = RequestOf([&] { f.SearchBtnClick(); });
        WaitForPage();
        f.KeyWordEdit->setText(QStringLiteral("包包")); // edited, not searched
        Key(Qt::CTRL | Qt::Key_D);
        auto saved = FDesk->Store()->SavedSearches();
        QCOMPARE(saved.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(saved[0].Name), QStringLiteral("手机"));
        QCOMPARE(QString::fromStdString(saved[0].Entry.Controls.KeyWord), QStringLiteral("手机"));
        QCOMPARE(QString::fromStdString(saved[0].Entry.Controls.MinPrice), QStringLiteral("150"));
        QCOMPARE(saved[0].Entry.Controls.OrderIndex, 2);
        QTRY_VERIFY(Confirmation().contains(QStringLiteral("已保存此搜索「手机」")));

        // A category from the tree: its name goes with it.
        QTreeWidgetItem* ssd = FindNode(f.TreeView, QStringLiteral("固态硬盘"));
        QVERIFY(ssd);
        RevealAndClick(f.TreeView, ssd);
        const QString fromTree = RequestOf([&] { f.TreeViewDblClick(); });
        QVERIFY(!Param(fromTree, "cid").isEmpty());
        WaitForPage();
        Key(Qt::CTRL | Qt::Key_D);
        saved = FDesk->Store()->SavedSearches();
        QCOMPARE(saved.size(), std::size_t(2));
        QCOMPARE(QString::fromStdString(saved[1].CategoryName), QStringLiteral("固态硬盘"));
        QVERIFY(saved[1].Entry.FromTree);

        Key(Qt::CTRL | Qt::SHIFT | Qt::Key_O);
        desk::TDeskWindow* w = FDesk->Window();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(w->windowTitle().contains(QStringLiteral("关注")));
        // Its first size shows every column of the watched items.
        QCOMPARE(w->Table()->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(w->Searches()->topLevelItemCount(), 2);
        QCOMPARE(w->Searches()->topLevelItem(0)->text(0), QStringLiteral("手机"));
        QVERIFY(w->Searches()->topLevelItem(1)->text(0).contains(QStringLiteral("固态硬盘")));
        w->move(f.x() + 260, f.y() + 120);
        QTest::qWait(500);
        e2e::Screenshot("desk-over-main");

        // Run 手机 from the desk: the same request as shown before, the
        // controls back as they were, and the main window in front.
        f.MinPriceEdit->setText("100");
        f.OrderChk->setCurrentIndex(0);
        w->Searches()->setCurrentItem(w->Searches()->topLevelItem(0));
        const QString run = RequestOf([&] { QTest::keyClick(w->Searches(), Qt::Key_Return); });
        for (const char* name : {"q", "start_price", "end_price", "order_by", "page_no"})
            QCOMPARE(Param(run, name), Param(shown, name));
        QCOMPARE(f.KeyWordEdit->text(), QStringLiteral("手机"));
        QCOMPARE(f.MinPriceEdit->text(), QStringLiteral("150"));
        QCOMPARE(f.OrderChk->currentIndex(), 2);
        QVERIFY(!search::SearchState().FromTree);
        WaitForPage();
        QTRY_VERIFY(f.isActiveWindow());

        // The category search from the desk selects its node again.
        f.TreeView->clearSelection();
        w->Searches()->setCurrentItem(w->Searches()->topLevelItem(1));
        const QString runTree = RequestOf([&] { QTest::keyClick(w->Searches(), Qt::Key_Return); });
        QCOMPARE(Param(runTree, "cid"), Param(fromTree, "cid"));
        QVERIFY(f.SelectedNode());
        QCOMPARE(f.SelectedNode()->text(0), QStringLiteral("固态硬盘"));
        WaitForPage();
    }

    // The logo's menu has the desk's entries with their keys, 关于速览客 last.
    void logoMenu() {
        TMainForm& f = *FForm;
        QStringList keys;
        for (QAction* a : f.Image2->actions())
            if (!a->isSeparator())
                keys << a->text() + "|" + a->shortcut().toString();
        QCOMPARE(keys, (QStringList{QStringLiteral("打开关注窗口|Ctrl+Shift+O"),
                                    QStringLiteral("保存此搜索|Ctrl+D"),
                                    QStringLiteral("导出当前结果…|Ctrl+E"),
                                    QStringLiteral("分析行情|Ctrl+Shift+M"),
                                    QStringLiteral("关于速览客|")}));
        const QPoint at(20, 20);
        const QStringList entries = CatchMenu(
            [&] {
                QContextMenuEvent click(QContextMenuEvent::Mouse, at, f.Image2->mapToGlobal(at));
                QApplication::sendEvent(f.Image2, &click);
            },
            QStringLiteral("打开关注窗口"), "logo-menu");
        QCOMPARE(entries.size(), 5);
        QTRY_VERIFY(FDesk->Window() && FDesk->Window()->isVisible());
    }

    // Ctrl+E writes the page shown; the dialog starts where the last export went.
    void exportThePageShown() {
        TMainForm& f = *FForm;
        FExportTo = FData->filePath("out/page.csv");
        QDir().mkpath(FData->filePath("out"));
        const e2e::TMessage early = e2e::CatchMessage([&] { Key(Qt::CTRL | Qt::Key_E); });
        QVERIFY2(early.Text.contains(QStringLiteral("没有可导出的结果")), qPrintable(early.Text));
        QVERIFY(FAskedStarts.isEmpty());
        Reactivate();

        f.SearchBtnClick();
        WaitForPage();
        const int cards = e2e::BlockCount(f.Browser());
        const QString firstTitle =
            e2e::Eval(f.Browser(), "document.querySelector('.block .title a').innerText")
                .toString()
                .simplified();
        Key(Qt::CTRL | Qt::Key_E);
        QCOMPARE(FAskedStarts.size(), 1);
        QFile csv(FExportTo);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF")); // the byte-order mark
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), cards + 1); // the header and one line per card
        const QString iid = QUrlQuery(QUrl(FirstTitle().second).query()).queryItemValue("item_id");
        QVERIFY(!iid.isEmpty());
        QVERIFY2(lines[1].startsWith(iid + ",") && lines[1].contains(firstTitle),
                 qPrintable(lines[1]));

        FExportTo = FData->filePath("out/page.json");
        Key(Qt::CTRL | Qt::Key_E);
        QCOMPARE(FAskedStarts.size(), 2);
        QVERIFY2(FAskedStarts[1].startsWith(FData->filePath("out") + "/"),
                 qPrintable(FAskedStarts[1]));
        QFile json(FExportTo);
        QVERIFY(json.open(QIODevice::ReadOnly));
        const QJsonDocument doc = QJsonDocument::fromJson(json.readAll());
        QVERIFY(doc.isArray());
        const QJsonArray items = doc.array();
        QCOMPARE(items.size(), cards);
        QCOMPARE(items.first().toObject().value("title").toString(), firstTitle);

        // A file that cannot be written says so.
        FExportTo = FData->filePath("no-such-folder/page.csv");
        const e2e::TMessage failed = e2e::CatchMessage([&] { Key(Qt::CTRL | Qt::Key_E); });
        QVERIFY(!failed.Text.isEmpty());
        QVERIFY(!QFile::exists(FExportTo));
    }

    // The desk's keys work wherever the focus is in the window: a text box
    // would otherwise take Ctrl+E (end of line) and Ctrl+D (delete) as its own.
    void keysWhereverTheFocusIs_data() {
        QTest::addColumn<QString>("focus");
        QTest::newRow("keyword box") << "keyword";
        QTest::newRow("price box") << "price";
        QTest::newRow("category tree") << "tree";
        QTest::newRow("page") << "page";
    }
    void keysWhereverTheFocusIs() {
        QFETCH(QString, focus);
        TMainForm& f = *FForm;
        f.KeyWordEdit->setText(QStringLiteral("手机"));
        f.KeyWordEdit->setFocus();
        QTest::keyClick(f.KeyWordEdit, Qt::Key_Return);
        WaitForPage();
        f.MinPriceEdit->setText("150");
        QWidget* target = focus == "keyword" ? static_cast<QWidget*>(f.KeyWordEdit)
                          : focus == "price" ? static_cast<QWidget*>(f.MinPriceEdit)
                          : focus == "tree"  ? static_cast<QWidget*>(f.TreeView)
                                             : PageWidget();
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        // At the start of the text, where the box's own keys would show.
        f.KeyWordEdit->setCursorPosition(0);
        f.MinPriceEdit->setCursorPosition(0);

        FExportTo = FData->filePath("keys.csv");
        QTest::keyClick(target, Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(FAskedStarts.size(), 1);
        QVERIFY(QFile::exists(FExportTo));
        QTest::keyClick(target, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(FDesk->Store()->SavedSearches().size(), std::size_t(1));
        QCOMPARE(f.KeyWordEdit->text(), QStringLiteral("手机"));
        QCOMPARE(f.MinPriceEdit->text(), QStringLiteral("150"));
        QTest::keyClick(target, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(FDesk->Window() && FDesk->Window()->isVisible());
    }

    // A store that cannot be opened: the window works, and each desk action
    // says why in a box.
    void storeUnavailable() {
        cleanup();
        QFile blocker(FData->filePath("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        NewForm(FData->filePath("not-a-folder/vendrix.sqlite"));
        QVERIFY(!FDesk->Available());
        const e2e::TMessage open =
            e2e::CatchMessage([&] { Key(Qt::CTRL | Qt::SHIFT | Qt::Key_O); });
        QVERIFY2(!open.Text.isEmpty() && open.Text == FDesk->Problem(), qPrintable(open.Text));
        QVERIFY(!FDesk->Window());
        Reactivate();
        FForm->SearchBtnClick();
        WaitForPage();
        const e2e::TMessage save = e2e::CatchMessage([&] { Key(Qt::CTRL | Qt::Key_D); });
        QCOMPARE(save.Text, FDesk->Problem());
    }
};

QTEST_MAIN(TestDeskE2e)
#include "tst_desk_e2e.moc"
