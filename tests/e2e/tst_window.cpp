#include "../fetch/ScriptedServer.h"
#include "E2eSupport.h"

#include "app/BmpButton.h"
#include "app/MainForm.h"
#include "browser/Browser.h"
#include "catalog/FillTree.h"
#include "search/SearchState.h"
#include "search/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

using vendrix::app::TMainForm;
using namespace vendrix;

namespace {

const QRegularExpression
    kStatus(QStringLiteral("^找到【(\\d+)】个宝贝 共【(\\d+)】页 当前第【(\\d+)】页$"));

struct TStatus {
    qint64 Total = -1;
    qint64 Pages = -1;
    int Page = -1;
};

TStatus ReadStatus(const TMainForm& form) {
    const auto m = kStatus.match(form.Label7->text());
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toLongLong(), m.captured(2).toLongLong(), m.captured(3).toInt()};
}

// Cards a page of `status` should show.
int CardsOnPage(const TStatus& status, int pageSize) {
    const qint64 before = qint64(status.Page - 1) * pageSize;
    return int(std::clamp<qint64>(status.Total - before, 0, pageSize));
}

QTreeWidgetItem* FindNode(QTreeWidget* tree, const QString& name) {
    const auto found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

class TestWindow : public QObject {
    Q_OBJECT

    e2e::TSandbox FSandbox;
    std::unique_ptr<TMainForm> FForm;

    void PointAt(const QString& router) {
        search::TSettings settings = search::DefaultSettings();
        settings.Router = router.toStdString();
        settings.PicHost = FSandbox.Base().toStdString();
        settings.ItemSite = FSandbox.Base().toStdString();
        search::SetSettings(settings);
    }

    // A fresh window on the sandbox, shown and with its tree filled.
    void NewForm() {
        FForm.reset();
        search::SearchState() = {};
        PointAt(FSandbox.Base() + "/router/rest?");
        FForm = std::make_unique<TMainForm>();
        QSignalSpy filled(FForm.get(), &TMainForm::TreeFilled);
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        QVERIFY(filled.count() > 0 || filled.wait(15000));
    }

    // Waits for the status line to show page `page` and the page to hold its cards.
    void WaitForPage(int page) {
        QTRY_COMPARE_WITH_TIMEOUT(ReadStatus(*FForm).Page, page, 15000);
        const TStatus status = ReadStatus(*FForm);
        QVERIFY(status.Total > 0);
        const int cards = CardsOnPage(status, search::SearchState().PageSize);
        QTRY_COMPARE_WITH_TIMEOUT(e2e::BlockCount(FForm->Browser()), cards, 15000);
    }

private slots:
    void initTestCase() { QVERIFY2(FSandbox.Start(), "vendrix-sandbox did not start"); }

    void init() { NewForm(); }
    void cleanupTestCase() { FForm.reset(); }

    void startState() {
        TMainForm& f = *FForm;
        QCOMPARE(f.windowTitle(), QStringLiteral("速览客Vendrix  V1.0  —  淘宝搜索客户端"));
        QCOMPARE(f.size(), QSize(1000, 665));
        QVERIFY(!f.LastPageBtn->isEnabled());
        QVERIFY(!f.NextPageBtn->isEnabled());
        QCOMPARE(f.Label7->text(), QString());
        QCOMPARE(f.KeyWordEdit->text(), QStringLiteral("包包"));
        QCOMPARE(f.focusWidget(), f.KeyWordEdit);
        QCOMPARE(f.OrderChk->currentText(), QStringLiteral("默认排序"));
        QCOMPARE(f.PageSizeChk->currentText(), QStringLiteral("每页40条"));
        QCOMPARE(f.MaxCreditChk->currentText(), QStringLiteral("五皇冠"));
        QCOMPARE(f.LocalChk->count(), 63);
        QVERIFY(f.NewgoodsChk->isChecked());
        QCOMPARE(search::SearchState().PageNo, 1);
        // The browser takes its place after the first paint and opens the start page.
        QTRY_VERIFY(f.Web);
        QTRY_COMPARE_WITH_TIMEOUT(f.Web->url().scheme(), QStringLiteral("qrc"), 10000);

        // The price boxes take digits only from the keyboard.
        f.MinPriceEdit->clear();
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
        QTest::keyClick(f.KeyWordEdit, Qt::Key_Return);
        QCOMPARE(started.count(), 1);
        WaitForPage(1);
        const TStatus status = ReadStatus(f);
        QVERIFY2(status.Pages >= 3, "the start-up search should find several pages");
        QVERIFY(!f.LastPageBtn->isEnabled());
        QVERIFY(f.NextPageBtn->isEnabled());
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
        QCOMPARE(started.count(), 3);
        // On page 1 the previous-page button only disables itself.
        f.LastPageBtn->setEnabled(true);
        QTest::mouseClick(f.LastPageBtn, Qt::LeftButton);
        QVERIFY(!f.LastPageBtn->isEnabled());
        QCOMPARE(started.count(), 3);
    }

    void lastPageOnlyDisablesNext() {
        TMainForm& f = *FForm;
        f.KeyWordEdit->setText(QStringLiteral("包"));
        f.PageSizeChk->setCurrentIndex(4); // 200 a page
        f.SearchBtnClick();
        WaitForPage(1);
        const TStatus status = ReadStatus(f);
        for (int page = 2; page <= status.Pages && page <= 3; ++page) {
            f.NextPageBtnClick();
            WaitForPage(page);
        }
        search::SearchState().PageNo = int(search::SearchState().PageCount);
        QSignalSpy started(&f, &TMainForm::SearchStarted);
        f.NextPageBtn->setEnabled(true);
        QTest::mouseClick(f.NextPageBtn, Qt::LeftButton);
        QVERIFY(!f.NextPageBtn->isEnabled());
        QCOMPARE(started.count(), 0);
    }

    void inputMessages_data() {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<int>("classIndex");
        QTest::addColumn<int>("minCredit");
        QTest::addColumn<int>("maxCredit");
        QTest::addColumn<QString>("minPrice");
        QTest::addColumn<QString>("maxPrice");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty keyword") << "" << 0 << 0 << 14 << "100"
                                       << "500"
                                       << "请输入搜索关键字";
        QTest::newRow("current class on a group") << "包包" << 1 << 0 << 14 << "100"
                                                  << "500"
                                                  << "请展开左侧分类列表选择类目。";
        QTest::newRow("credit reversed") << "包包" << 0 << 14 << 0 << "100"
                                         << "500"
                                         << "最低信用不能大于最高信用，请重新选择。";
        QTest::newRow("price reversed") << "包包" << 0 << 0 << 14 << "500"
                                        << "100"
                                        << "最低价格不能大于最高价格，请重新输入。";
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
        const e2e::TMessage shown =
            e2e::CatchMessage([&] { QTest::mouseClick(f.SearchBtn, Qt::LeftButton); });
        QCOMPARE(shown.Caption, QStringLiteral("提示"));
        QCOMPARE(shown.Text, message);
        QCOMPARE(started.count(), 0);
        QVERIFY(f.isEnabled());
    }

    void priceChecksOnlyWithBothPrices() {
        TMainForm& f = *FForm;
        f.MinPriceEdit->clear();
        f.MaxPriceEdit->setText("100");
        f.KeyWordEdit->setText("   "); // spaces are a keyword too
        QSignalSpy started(&f, &TMainForm::SearchStarted);
        const e2e::TMessage shown = e2e::CatchMessage([&] { f.SearchBtnClick(); });
        QCOMPARE(shown.Text, QString());
        QCOMPARE(started.count(), 1);
        QVERIFY(started.first().first().toString().contains("&q=+++&"));
    }

    void interlocks_data() {
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QString>("before"); // ticks of 全新 二手 闲置 正品 如实 七天
        QTest::addColumn<QString>("after");
        QTest::newRow("tick new") << "NewgoodsChk"
                                  << "011000"
                                  << "100000";
        QTest::newRow("untick new") << "NewgoodsChk"
                                    << "100000"
                                    << "010000";
        QTest::newRow("tick second") << "SecondgoodsChk"
                                     << "101000"
                                     << "010000";
        QTest::newRow("untick second") << "SecondgoodsChk"
                                       << "010000"
                                       << "100000";
        QTest::newRow("tick unused leaves the others") << "UnusedgoodsChk"
                                                       << "100000"
                                                       << "101000";
        QTest::newRow("tick genuine") << "GensecurityChk"
                                      << "100000"
                                      << "100111";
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
            QSignalBlocker quiet(boxes[i]);
            boxes[i]->setChecked(before[i] == '1');
        }
        QTest::mouseClick(f.findChild<QCheckBox*>(clicked), Qt::LeftButton, {}, QPoint(6, 8));
        QString got;
        for (QCheckBox* box : boxes)
            got += box->isChecked() ? '1' : '0';
        QCOMPARE(got, after);
    }

    void failureStates_data() {
        QTest::addColumn<QString>("router");
        QTest::newRow("nothing listening") << "http://127.0.0.1:9/router/rest?";
        QTest::newRow("sandbox stopped") << "STOPPED/router/rest?";
        QTest::newRow("404") << "SANDBOX/no/such/path?";
    }

    void failureStates() {
        QFETCH(QString, router);
        TMainForm& f = *FForm;
        if (router.startsWith("STOPPED")) {
            e2e::TSandbox gone;
            QVERIFY(gone.Start());
            router.replace("STOPPED", gone.Base());
            gone.Stop();
        }
        PointAt(router.replace("SANDBOX", FSandbox.Base()));
        f.LastPageBtn->setEnabled(true);
        f.NextPageBtn->setEnabled(true);
        f.SearchBtnClick();
        QTRY_COMPARE_WITH_TIMEOUT(f.Label7->text(), QStringLiteral("数据加载失败，请重试。"),
                                  20000);
        QVERIFY(!f.LastPageBtn->isEnabled());
        QVERIFY(!f.NextPageBtn->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(f.Browser()->url().toString(), QStringLiteral("about:blank"),
                                  10000);
        QTRY_COMPARE_WITH_TIMEOUT(
            e2e::Eval(f.Browser(), "document.body ? document.body.innerText : ''").toString(),
            QString(), 10000);
        e2e::Screenshot("failure");
    }

    // Answers a sloppy or hostile server might give, through the real window.
    void hostileAnswers_data() {
        QTest::addColumn<QByteArray>("answer");  // whole HTTP answer
        QTest::addColumn<QString>("status");     // the status line
        QTest::addColumn<int>("cards");          // -1: the failure state
        QTest::addColumn<QString>("firstTitle"); // shown text of the first title ("" unchecked)

        auto http = [](const QByteArray& body,
                       const QByteArray& contentType = "text/javascript;charset=UTF-8") {
            return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
                   "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        auto answer = [](const QByteArray& total, const QByteArray& items) {
            return "{\"items_search_response\":{\"total_results\":" + total +
                   ",\"item_search\":{\"items\":{\"item\":" + items + "}}}}";
        };
        auto item = [](int i, const QByteArray& title = "t") {
            return "{\"iid\":" + QByteArray::number(i) + ",\"title\":\"" + title +
                   "\",\"price\":\"1.00\",\"score\":3}";
        };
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

        QTest::newRow("20,000 items: one page of cards")
            << http(answer("20000", many(20000, false)))
            << QStringLiteral("找到【20000】个宝贝 共【500】页 当前第【1】页") << 40 << "";
        QTest::newRow("100,000-member object in place of the list")
            << http(answer("100000", many(100000, true)))
            << QStringLiteral("找到【100000】个宝贝 共【2500】页 当前第【1】页") << 40 << "";
        QTest::newRow("lone surrogates in titles")
            << http(answer("2", "[" + item(1, "a\\ud83db") + "," + item(2, "\\udc00") + "]"))
            << QStringLiteral("找到【2】个宝贝 共【1】页 当前第【1】页") << 2
            << QStringLiteral("a\uFFFDb");
        QTest::newRow("character references shown as characters")
            << http(answer("1", "[" + item(1, "A &amp; B &lt;3 <span class=H>包</span>") + "]"))
            << QStringLiteral("找到【1】个宝贝 共【1】页 当前第【1】页") << 1
            << QStringLiteral("A & B <3 包");
        QTest::newRow("windows-1252 answer")
            << http(answer("1", "[" + item(1, "\x80 5") + "]"), "text/plain; charset=windows-1252")
            << QStringLiteral("找到【1】个宝贝 共【1】页 当前第【1】页") << 1
            << QStringLiteral("€ 5");
        QTest::newRow("100 Continue before the answer")
            << "HTTP/1.1 100 Continue\r\n\r\n" + http(answer("1", "[" + item(1) + "]"))
            << QStringLiteral("找到【1】个宝贝 共【1】页 当前第【1】页") << 1 << "";
        QTest::newRow("negative total")
            << http(answer("-5", "[" + item(1) + "]")) << failed << -1 << "";
        QTest::newRow("huge multi-line error message")
            << http("{\"error_response\":{\"code\":7,\"msg\":\"\\u202eline one" +
                    QByteArray(200000, 'x') + "\\nline two\"}}")
            << failed + QStringLiteral("（line one") + QString(92, 'x') + QStringLiteral("…）")
            << -1 << "";
    }

    void hostileAnswers() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, status);
        QFETCH(int, cards);
        QFETCH(QString, firstTitle);
        TMainForm& f = *FForm;
        const std::string bytes = answer.toStdString();
        testing::TScriptedServer server([bytes](testing::TPeer& peer) { peer.Send(bytes); });
        PointAt(QString::fromStdString(server.Url("/router/rest?")));
        f.SearchBtnClick();
        QTRY_COMPARE_WITH_TIMEOUT(f.Label7->text(), status, 30000);
        if (cards < 0) {
            QVERIFY(!f.NextPageBtn->isEnabled());
            QTRY_COMPARE_WITH_TIMEOUT(f.Browser()->url().toString(), QStringLiteral("about:blank"),
                                      10000);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(e2e::BlockCount(f.Browser()), cards, 30000);
        if (!firstTitle.isEmpty())
            QCOMPARE(e2e::Eval(f.Browser(), "document.querySelector('.title').innerText")
                         .toString()
                         .trimmed(),
                     firstTitle);
    }

    void nothingFoundKeepsThePageCount() {
        TMainForm& f = *FForm;
        f.SearchBtnClick();
        WaitForPage(1);
        const qint64 pages = search::SearchState().PageCount;
        QVERIFY(pages >= 3);
        testing::TScriptedServer empty([](testing::TPeer& peer) {
            peer.Send(testing::Answer(200, "{\"items_search_response\":{\"total_results\":0}}",
                                      "Content-Type: text/javascript;charset=UTF-8\r\n"));
        });
        PointAt(QString::fromStdString(empty.Url("/router/rest?")));
        QTest::mouseClick(f.NextPageBtn, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.Label7->text(), QStringLiteral("没有找到您要的宝贝"), 20000);
        QCOMPARE(search::SearchState().PageCount, pages);
    }

    void rendererCrashRecovers() {
        TMainForm& f = *FForm;
        f.SearchBtnClick();
        WaitForPage(1);
        QSignalSpy ended(f.Browser()->page(), &QWebEnginePage::renderProcessTerminated);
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
        f.NextPageBtnClick();
        f.NextPageBtnClick(); // before page 2 has arrived
        QCOMPARE(started.count(), 2);
        WaitForPage(3);
        // What the page shows is page 3's answer.
        const QString firstLink =
            e2e::Eval(f.Browser(), "document.querySelector('.block a').getAttribute('href')")
                .toString();
        const std::string& shown = search::SearchState().ResponseText;
        const QString iid = QRegularExpression("item_id=(\\d+)").match(firstLink).captured(1);
        QVERIFY(!iid.isEmpty());
        QVERIFY(QString::fromStdString(shown).contains("\"iid\":\"" + iid + "\"") ||
                QString::fromStdString(shown).contains("\"iid\":" + iid));
        QTest::qWait(500); // the overtaken page 2 answer must not replace it later
        QCOMPARE(ReadStatus(f).Page, 3);
    }

    void categorySearch() {
        TMainForm& f = *FForm;
        QTreeWidgetItem* ssd = FindNode(f.TreeView, QStringLiteral("固态硬盘"));
        QVERIFY(ssd);
        QCOMPARE(ssd->data(0, catalog::kCategoryIdRole).toInt(), 50013151);
        QSignalSpy started(&f, &TMainForm::SearchStarted);

        // A group searches nothing.
        QTreeWidgetItem* group = f.TreeView->topLevelItem(1);
        f.TreeView->setCurrentItem(group);
        f.TreeViewDblClick();
        QCOMPARE(started.count(), 0);

        for (QTreeWidgetItem* up = ssd->parent(); up; up = up->parent())
            up->setExpanded(true);
        f.TreeView->scrollToItem(ssd);
        const QPoint at = f.TreeView->visualItemRect(ssd).center();
        QTest::mouseClick(f.TreeView->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.TreeView->currentItem(), ssd);
        QTest::mouseDClick(f.TreeView->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(started.count(), 1);
        const QString url = started.takeFirst().first().toString();
        QVERIFY2(url.contains("&cid=50013151&"), qPrintable(url));
        QVERIFY2(url.contains("&q=&"), qPrintable(url));
        QCOMPARE(f.KeyWordEdit->text(), QString());
        QVERIFY(search::SearchState().FromTree);
        WaitForPage(1);
        e2e::Screenshot("category");

        // With FromTree set, a page turn searches the node selected now.
        QTreeWidgetItem* other =
            ssd->parent()->child(0) == ssd ? ssd->parent()->child(1) : ssd->parent()->child(0);
        f.TreeView->setCurrentItem(other);
        search::SearchState().PageCount = 99;
        f.NextPageBtnClick();
        QCOMPARE(started.count(), 1);
        const QString cid = QString::number(other->data(0, catalog::kCategoryIdRole).toInt());
        QVERIFY(started.takeFirst().first().toString().contains("&cid=" + cid + "&"));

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
        f.resize(1200, 800);
        QTRY_VERIFY(f.BottomPanel->width() > 811);
        const int width = f.BottomPanel->width();
        QCOMPARE(f.NextPageBtn->x(), width - 75 - 16);
        QCOMPARE(f.LastPageBtn->x(), width - 150 - 26);
    }

    void closingFreesTheCatalogue() {
        TMainForm& f = *FForm;
        QVERIFY(f.SourceList && !f.SourceList->empty());
        QVERIFY(f.TargetList && !f.TargetList->empty());
        f.close();
        QVERIFY(!f.SourceList);
        QVERIFY(!f.TargetList);
        QTRY_COMPARE(f.Browser()->url().toString(), QStringLiteral("about:blank"));
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
