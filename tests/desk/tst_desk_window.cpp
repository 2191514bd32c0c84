// The desk window on a real store: the table with a hostile title, sorting by
// landed price, the filter box, keys, export read back, removals taken back,
// the price chart, the desk telling a moved-aside store once, links through
// the program's opener, and thumbnails through the user's proxy.
#include "NetServers.h"
#include "TestPaths.h"
#include "desk/core/Removals.h"
#include "desk/core/StoreEvents.h"
#include "desk/window/AlertHistory.h"
#include "desk/window/Desk.h"
#include "desk/window/DeskWindow.h"
#include "desk/window/PriceChart.h"
#include "desk/window/ProxyFactory.h"
#include "desk/window/WatchedModel.h"
#include "search/Settings.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <csignal>
#include <sys/resource.h>

using namespace vendrix::desk;
namespace search = vendrix::search;
using vendrix::testing::Answer;
using vendrix::testing::TPeer;
using vendrix::testing::TScriptedServer;
using vendrix::testing::TTinyproxy;

namespace {

const QString kHostile =
    QStringLiteral("<b>粗</b><img src=x onerror=alert(1)> &amp; ") + QString(200, QChar(0x58F6));

TFoundItem Item(const std::string& iid, std::int64_t price, std::int64_t fee,
                const std::string& title) {
    TFoundItem f;
    f.Iid = iid;
    f.Title = title;
    f.Nick = "店" + iid;
    f.City = "杭州";
    f.PriceCents = price;
    f.PostFeeCents = fee;
    f.Link = "http://127.0.0.1:9/auction/item_detail.jhtml?item_id=" + iid;
    return f;
}

void Screenshot(QWidget& w, const QString& name) {
    QDir().mkpath(vendrix::testing::BinaryPath(QStringLiteral("screenshots")));
    w.grab().save(vendrix::testing::BinaryPath(QStringLiteral("screenshots/%1.png")).arg(name));
}

} // namespace

class TDeskWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tableShowsPlainTextAndSorts();
    void filterDeleteAndExport();
    void targetNoteAndCreditColumns_data();
    void targetNoteAndCreditColumns();
    void everyColumnShownAndLayoutRemembered();
    void undoUnwatch_data();
    void undoUnwatch();
    void undoRemovedSearch();
    void keysWhereverTheFocusIs_data();
    void keysWhereverTheFocusIs();
    void opensLinksWithItsOpener();
    void chart();
    void tellsBrokenStoreOnce();
    void sameSearchSavedTwice_data();
    void sameSearchSavedTwice();
    void recordsShownPagesOffTheWindowThread();
    void exportAsksWhere_data();
    void exportAsksWhere();
    void showsACheckInProgress();
    void marketVerdictInItsRow();
    void savedSearchRowSaysEverything();
    void followsAnotherWindow();
    void followsWritesOnAnotherThread();
    void badTargetToldUntilFixed();
    void commandOnAFullDiskIsTold();
    void proxyPerRequest_data();
    void proxyPerRequest();
    void thumbnailsThroughTheProxy();
    void refusedProxyFetchesNothing();
    void alertHistory();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TStore> FStore;
};

void TDeskWindowTest::init() {
    FDir = std::make_unique<QTemporaryDir>();
    FStore = std::make_unique<TStore>(FDir->filePath("vendrix.sqlite"));
    // Landed prices: 1 → 130, 2 → 100 (cheapest landed, not cheapest price), 3 → 150.
    FStore->Watch(Item("1", 12000, 1000, "电热水壶 304不锈钢"), 100);
    FStore->Watch(Item("2", 9000, 1000, kHostile.toStdString()), 200);
    FStore->Watch(Item("3", 15000, 0, "儿童积木"), 300);
    FStore->RecordObservations({Item("1", 11000, 1000, "")}, 400);
    FStore->RecordObservations({Item("1", 12500, 1000, "")}, 500);
    FStore->RecordObservations({Item("1", 12000, 1000, "")}, 600);
    FStore->SetTarget("3", 9900);
    FStore->SetNote("1", "给妈妈买");
    TSavedSearch s;
    s.Name = "手机";
    s.Entry.Controls.KeyWord = "手机";
    s.IntervalSeconds = 3600;
    FStore->AddSavedSearch(s, 50);
}

void TDeskWindowTest::cleanup() {
    FStore.reset();
    FDir.reset();
    search::SetSettings(search::DefaultSettings());
}

void TDeskWindowTest::tableShowsPlainTextAndSorts() {
    TDeskWindow w(*FStore);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.windowTitle().contains("关注"));
    QCOMPARE(w.Searches()->topLevelItemCount(), 1);
    QCOMPARE(w.Searches()->topLevelItem(0)->text(0), QString("手机"));
    QCOMPARE(w.Searches()->topLevelItem(0)->text(4), QString("每小时"));
    // What narrows it, as the main window's status tip names it: the start
    // values' credit range ends short of the whole list.
    QCOMPARE(w.Searches()->topLevelItem(0)->text(1),
             QString("¥100–500 · 一心–五皇冠 · 全新 · 默认排序 · 每页40条"));
    QCOMPARE(w.Proxy()->rowCount(), 3);

    // The hostile title is shown as the text it is, and a tool tip cannot read it as markup.
    const int hostileRow = w.Model()->RowOf("2");
    const QModelIndex title = w.Model()->index(hostileRow, TWatchedModel::Title);
    QCOMPARE(title.data().toString(), kHostile);
    QVERIFY(!title.data(Qt::ToolTipRole).toString().contains("<img"));

    // Sort by landed price, both ways, through the header as a user does.
    const int x = w.Table()->horizontalHeader()->sectionViewportPosition(TWatchedModel::Landed) + 5;
    QTest::mouseClick(w.Table()->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    const auto column = [&](int c) {
        QStringList out;
        for (int r = 0; r < w.Proxy()->rowCount(); ++r)
            out << w.Proxy()->index(r, c).data().toString();
        return out;
    };
    QStringList landed = column(TWatchedModel::Landed);
    if (landed.first() != "¥100")
        QTest::mouseClick(w.Table()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(x, 5));
    QCOMPARE(column(TWatchedModel::Landed), (QStringList{"¥100", "¥130", "¥150"}));
    QTest::mouseClick(w.Table()->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    QCOMPARE(column(TWatchedModel::Landed), (QStringList{"¥150", "¥130", "¥100"}));
    // Lowest seen and the change since first seen come from the observations.
    const int row1 = w.Model()->RowOf("1");
    QCOMPARE(w.Model()->index(row1, TWatchedModel::Lowest).data().toString(), QString("¥120"));
    QCOMPARE(w.Model()->index(row1, TWatchedModel::Change).data().toString(), QString("—"));
    Screenshot(w, "desk");
}

void TDeskWindowTest::filterDeleteAndExport() {
    TDeskWindow w(*FStore);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.FilterBox()->setText("积木"); // keyClicks types Latin-1 only
    QCOMPARE(w.Proxy()->rowCount(), 1);
    w.FilterBox()->clear();
    QCOMPARE(w.Proxy()->rowCount(), 3);

    // Export what is shown, then read it back.
    const QString path = FDir->filePath("out.csv");
    QVERIFY(w.ExportTo(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(f.readAll().mid(3));
    QCOMPARE(csv.count("\r\n"), 4);
    QVERIFY(csv.contains("儿童积木"));
    QVERIFY(csv.contains(",99.00,")); // the target

    // Select two rows and press Delete: asked once, then gone.
    int asked = 0;
    w.SetAsker([&asked](QWidget*, const QString&, const QString&) { return ++asked > 0; });
    w.Table()->setFocus();
    w.Table()->selectionModel()->clearSelection();
    for (const char* iid : {"1", "3"}) {
        const QModelIndex i = w.Proxy()->mapFromSource(w.Model()->index(w.Model()->RowOf(iid), 1));
        w.Table()->selectionModel()->select(i, QItemSelectionModel::Select |
                                                   QItemSelectionModel::Rows);
    }
    QTest::keyClick(w.Table(), Qt::Key_Delete);
    QCOMPARE(asked, 1);
    QCOMPARE(w.Proxy()->rowCount(), 1);
    QVERIFY(!FStore->IsWatched("1"));
    QVERIFY(!FStore->IsWatched("3"));
    QVERIFY(FStore->IsWatched("2"));
}

// 目标价 and 备注 are columns the filter searches too; 信用 reads as the
// credit's name; the header says what 变化 compares.
void TDeskWindowTest::targetNoteAndCreditColumns_data() {
    QTest::addColumn<int>("score");
    QTest::addColumn<QString>("credit");
    QTest::newRow("lowest level") << 1 << "一心";
    QTest::newRow("a crown") << 11 << "一皇冠";
    QTest::newRow("highest level") << 20 << "五金冠";
    QTest::newRow("unknown: none") << 0 << "";
    QTest::newRow("beyond the list") << 21 << "";
}

void TDeskWindowTest::targetNoteAndCreditColumns() {
    QFETCH(int, score);
    QFETCH(QString, credit);
    TFoundItem rated = Item("7", 500, 0, "评分");
    rated.Score = score;
    FStore->Watch(rated, 400);
    TDeskWindow w(*FStore);
    const auto cell = [&](const char* iid, int column) {
        return w.Model()->index(w.Model()->RowOf(iid), column).data().toString();
    };
    QCOMPARE(cell("7", TWatchedModel::Credit), credit);
    QCOMPARE(cell("3", TWatchedModel::Target), QString("¥99"));
    QCOMPARE(cell("1", TWatchedModel::Target), QString());
    QCOMPARE(cell("1", TWatchedModel::Note), QString("给妈妈买"));
    // The item's own read, in the row: never yet, then as the platform said.
    QCOMPARE(cell("1", TWatchedModel::State), QString("尚未读取"));
    TWatchedItem delisted = *FStore->WatchedItem("3");
    delisted.Listing = EListing::Delisted;
    const qint64 at = QDateTime(QDate(2026, 12, 14), QTime(9, 5)).toSecsSinceEpoch();
    FStore->ApplyRead({"3", at, {}, delisted, at + 3600});
    w.Reload();
    QCOMPARE(cell("3", TWatchedModel::State), QString("已下架（12-14 09:05 读取）"));
    QVERIFY(w.Model()
                ->headerData(TWatchedModel::Change, Qt::Horizontal, Qt::ToolTipRole)
                .toString()
                .contains("首次看到"));
    w.FilterBox()->setText("妈妈");
    QCOMPARE(w.Proxy()->rowCount(), 1);
    QCOMPARE(w.Proxy()->index(0, TWatchedModel::Title).data().toString(),
             QString("电热水壶 304不锈钢"));
}

// The first window shows every column whole; size, place, column widths,
// sort and panes come back in the next one.
void TDeskWindowTest::everyColumnShownAndLayoutRemembered() {
    QRect placed;
    {
        TDeskWindow w(*FStore);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QHeaderView* header = w.Table()->horizontalHeader();
        // Unless the screen is too narrow for them all.
        QVERIFY(w.Table()->horizontalScrollBar()->maximum() == 0 ||
                w.width() == w.screen()->availableGeometry().width());
        for (int c = 0; c < TWatchedModel::ColumnCount; ++c)
            QVERIFY2(
                header->sectionSize(c) >= header->sectionSizeHint(c) || c == TWatchedModel::Picture,
                qPrintable(w.Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()));
        w.resize(940, 600);
        w.move(40, 30);
        header->resizeSection(TWatchedModel::Title, 333);
        w.Table()->sortByColumn(TWatchedModel::Landed, Qt::AscendingOrder);
        QTest::qWait(50);
        placed = w.geometry();
        w.close();
    }
    TDeskWindow again(*FStore);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.size(), placed.size());
    QCOMPARE(again.geometry().topLeft(), placed.topLeft());
    QHeaderView* header = again.Table()->horizontalHeader();
    QCOMPARE(header->sectionSize(TWatchedModel::Title), 333);
    QCOMPARE(header->sortIndicatorSection(), int(TWatchedModel::Landed));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(again.Proxy()->index(0, TWatchedModel::Landed).data().toString(), QString("¥100"));
}

namespace {

// Everything the store keeps of a watched item and its history, as one text.
QString Kept(const TStore& store, const std::string& iid) {
    const auto w = store.WatchedItem(iid);
    if (!w)
        return QStringLiteral("not watched");
    QString out = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                      .arg(QString::fromStdString(w->Item.Title))
                      .arg(w->Added)
                      .arg(w->TargetCents ? QString::number(*w->TargetCents) : QString("none"))
                      .arg(QString::fromStdString(w->Note))
                      .arg(w->Item.LandedCents())
                      .arg(w->LowestLandedCents.value_or(-1))
                      .arg(w->FirstSeen);
    for (const TObservation& o : store.Observations(iid))
        out += QStringLiteral("|%1@%2").arg(o.LandedCents()).arg(o.Time);
    return out;
}

void SelectRows(TDeskWindow& w, const QStringList& iids) {
    w.Table()->selectionModel()->clearSelection();
    for (const QString& iid : iids)
        w.Table()->selectionModel()->select(
            w.Proxy()->mapFromSource(w.Model()->index(w.Model()->RowOf(iid), 1)),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace

// A removal of watched items is taken back with every target, note and
// observation; removing more than one asks first, and a "no" keeps them.
void TDeskWindowTest::undoUnwatch_data() {
    QTest::addColumn<QStringList>("select"); // empty: Ctrl+A
    QTest::addColumn<bool>("byButton");      // 撤销 in the bar, else Ctrl+Z
    QTest::addColumn<QString>("told");
    QTest::newRow("all with Ctrl+A, Ctrl+Z") << QStringList() << false << "已取消关注 3 件宝贝";
    QTest::newRow("two, 撤销") << QStringList{"1", "3"} << true << "已取消关注 2 件宝贝";
    QTest::newRow("one, not asked")
        << QStringList{"1"} << false << "已取消关注「电热水壶 304不锈钢」";
}

void TDeskWindowTest::undoUnwatch() {
    QFETCH(QStringList, select);
    QFETCH(bool, byButton);
    QFETCH(QString, told);
    std::map<std::string, QString> before;
    for (const char* iid : {"1", "2", "3"})
        before[iid] = Kept(*FStore, iid);
    TDeskWindow w(*FStore);
    QStringList questions;
    bool yes = false;
    w.SetAsker([&](QWidget*, const QString&, const QString& text) {
        questions << text;
        return yes;
    });
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Table()->setFocus();
    if (select.isEmpty())
        QTest::keyClick(w.Table(), Qt::Key_A, Qt::ControlModifier);
    else
        SelectRows(w, select);
    const int removed = int(w.Table()->selectionModel()->selectedRows().size());
    QCOMPARE(removed, select.isEmpty() ? 3 : int(select.size()));
    if (removed > 1) {
        QTest::keyClick(w.Table(), Qt::Key_Delete);
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].contains(QString::number(removed)), qPrintable(questions[0]));
        QCOMPARE(FStore->WatchedItems().size(), std::size_t(3)); // "no" removes nothing
        QVERIFY(w.UndoBar()->isHidden());
    }
    yes = true;
    QTest::keyClick(w.Table(), Qt::Key_Delete);
    QCOMPARE(questions.size(), removed > 1 ? 2 : 0);
    QCOMPARE(w.Proxy()->rowCount(), 3 - removed);
    QCOMPARE(FStore->WatchedItems().size(), std::size_t(3 - removed));
    QVERIFY(w.UndoBar()->isVisible());
    QVERIFY(w.UndoButton()->isVisible());
    QCOMPARE(w.UndoButton()->text(), QString("撤销"));
    QVERIFY(w.UndoBar()->findChild<QLabel*>()->text().contains(told));

    if (byButton)
        QTest::mouseClick(w.UndoButton(), Qt::LeftButton);
    else
        QTest::keyClick(w.Table(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.Proxy()->rowCount(), 3);
    for (const auto& [iid, kept] : before)
        QCOMPARE(Kept(*FStore, iid), kept);
    QCOMPARE(int(w.Table()->selectionModel()->selectedRows().size()), removed);
    QVERIFY(w.Removals()->Empty());
    QVERIFY(w.UndoButton()->isHidden()); // nothing more to take back
    // Once more takes back nothing and changes nothing.
    QTest::keyClick(w.Table(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(FStore->WatchedItems().size(), std::size_t(3));
}

// A saved search removed from its menu or with Delete comes back under its
// id, with its interval and what it had seen (so nothing shows as new).
void TDeskWindowTest::undoRemovedSearch() {
    const std::int64_t id = FStore->SavedSearches().at(0).Id;
    TStore::TCheckOutcome check;
    check.SearchId = id;
    check.Time = 700;
    check.Ok = true;
    check.NextCheck = 4300;
    check.Found = {Item("1", 12000, 1000, "电热水壶 304不锈钢"), Item("9", 500, 0, "新")};
    FStore->ApplyCheck(check);
    const auto seen = [&](std::int64_t search) {
        QStringList out;
        for (const auto& s : FStore->SeenItems(search))
            out << QStringLiteral("%1@%2").arg(QString::fromStdString(s.Iid)).arg(s.FirstSeen);
        out.sort();
        return out;
    };
    const QStringList seenBefore = seen(id);
    QCOMPARE(seenBefore.size(), 2);

    TDeskWindow w(*FStore);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Searches()->setFocus();
    w.Searches()->setCurrentItem(w.Searches()->topLevelItem(0));
    QTest::keyClick(w.Searches(), Qt::Key_Delete);
    QCOMPARE(w.Searches()->topLevelItemCount(), 0);
    QVERIFY(FStore->SavedSearches().empty());
    QVERIFY(FStore->SeenItems(id).empty());
    QVERIFY(w.UndoBar()->findChild<QLabel*>()->text().contains("已删除保存的搜索「手机」"));

    QTest::keyClick(w.Searches(), Qt::Key_Z, Qt::ControlModifier);
    const auto back = FStore->SavedSearches();
    QCOMPARE(back.size(), std::size_t(1));
    QCOMPARE(back[0].Id, id);
    QCOMPARE(QString::fromStdString(back[0].Name), QString("手机"));
    QCOMPARE(back[0].IntervalSeconds, 3600);
    QCOMPARE(back[0].NextCheck, TTime(4300));
    QCOMPARE(back[0].NewSinceLooked, 2);
    QCOMPARE(seen(id), seenBefore);
    QCOMPARE(w.Searches()->topLevelItemCount(), 1);
    QCOMPARE(w.Searches()->currentItem(), w.Searches()->topLevelItem(0));

    // Its id taken meanwhile: it comes back under another.
    QVERIFY(w.Removals()->RemoveSearch(id));
    TSavedSearch other;
    other.Name = "别的";
    QCOMPARE(FStore->AddSavedSearch(other, 800), id);
    QVERIFY(w.Removals()->Undo());
    QCOMPARE(FStore->SavedSearches().size(), std::size_t(2));
    const std::int64_t moved = FStore->SavedSearches().back().Id;
    QVERIFY(moved != id);
    QCOMPARE(seen(moved), seenBefore);
}

// The desk's keys work with the focus anywhere in it, the filter box
// included; a filter box with typing to take back keeps Ctrl+Z.
void TDeskWindowTest::keysWhereverTheFocusIs_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("filter box") << "filter";
    QTest::newRow("table") << "table";
    QTest::newRow("saved searches") << "searches";
    QTest::newRow("chart") << "chart";
}

void TDeskWindowTest::keysWhereverTheFocusIs() {
    QFETCH(QString, focus);
    TDeskWindow w(*FStore);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.Removals()->Unwatch({"2"}));
    QWidget* target = focus == "filter"     ? static_cast<QWidget*>(w.FilterBox())
                      : focus == "table"    ? static_cast<QWidget*>(w.Table())
                      : focus == "searches" ? static_cast<QWidget*>(w.Searches())
                                            : static_cast<QWidget*>(w.Chart());
    target->setFocusPolicy(Qt::StrongFocus);
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    const auto key = [&](QKeyCombination k) {
        QTest::keyClick(QApplication::focusWidget(), k.key(), k.keyboardModifiers());
    };
    key(Qt::CTRL | Qt::Key_Z);
    QVERIFY(FStore->IsWatched("2"));
    if (focus == "filter") {
        QTest::keyClicks(w.FilterBox(), "abc");
        QVERIFY(w.Removals()->Unwatch({"3"}));
        key(Qt::CTRL | Qt::Key_Z); // the typing goes, the item stays away
        QCOMPARE(w.FilterBox()->text(), QString());
        QVERIFY(!FStore->IsWatched("3"));
        QVERIFY(w.Removals()->Undo());
    }
    target->setFocus();
    key(Qt::CTRL | Qt::Key_F);
    QVERIFY(w.FilterBox()->hasFocus());
    target->setFocus();
    key(Qt::CTRL | Qt::Key_W);
    QVERIFY(!w.isVisible());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    key(Qt::Key_Escape);
    QVERIFY(!w.isVisible());
}

// Enter on the selection opens each web link through the opener the program
// gives, which can tell when no browser opened.
void TDeskWindowTest::opensLinksWithItsOpener() {
    TFoundItem script = Item("4", 100, 0, "脚本");
    script.Link = "javascript:alert(1)";
    FStore->Watch(script, 400);
    TDeskWindow w(*FStore);
    QStringList opened;
    w.SetLinkOpener([&opened](const QUrl& link) { opened << link.toString(); });
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Table()->setFocus();
    for (const char* iid : {"1", "3", "4"}) {
        const QModelIndex i = w.Proxy()->mapFromSource(w.Model()->index(w.Model()->RowOf(iid), 1));
        w.Table()->selectionModel()->select(i, QItemSelectionModel::Select |
                                                   QItemSelectionModel::Rows);
    }
    QTest::keyClick(w.Table(), Qt::Key_Return);
    opened.sort();
    QCOMPARE(opened, (QStringList{"http://127.0.0.1:9/auction/item_detail.jhtml?item_id=1",
                                  "http://127.0.0.1:9/auction/item_detail.jhtml?item_id=3"}));
}

void TDeskWindowTest::chart() {
    TDeskWindow w(*FStore);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.ShowEntry(0, "1");
    TPriceChart* chart = w.Chart();
    QCOMPARE(chart->Observations().size(), 4u);
    QCOMPARE(chart->LowestIndex(), 1); // ¥120 at the second observation
    const QPoint lowest = chart->PointOf(1).toPoint();
    QVERIFY(chart->rect().contains(lowest));
    QVERIFY(chart->PointOf(1).y() > chart->PointOf(2).y()); // lower price, lower on screen
    const QString tip = chart->ToolTipAt(lowest);
    QVERIFY2(tip.contains("到手价 ¥120（价格 ¥110 + 运费 ¥10）"), qPrintable(tip));
    QVERIFY(chart->ToolTipAt(QPoint(1, 1)).isEmpty());
    QVERIFY(!chart->TargetY());
    // Dates along the axis, not only at its ends.
    const std::vector<TTime> ticks = chart->DateTicks();
    QVERIFY2(ticks.size() > 2, qPrintable(QString::number(ticks.size())));
    QCOMPARE(ticks.front(), TTime(100));
    QCOMPARE(ticks.back(), TTime(600));
    QVERIFY(std::is_sorted(ticks.begin(), ticks.end()));
    // A screen reader hears what the chart shows.
    const auto day = [](TTime t) {
        return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd"));
    };
    const TObservation& last = chart->Observations().back();
    QCOMPARE(chart->accessibleName(), QStringLiteral("价格走势"));
    QCOMPARE(chart->accessibleDescription(),
             QStringLiteral("4 次价格记录，最低到手价 ¥120（%1），最新 %2（%3）")
                 .arg(day(chart->Observations()[1].Time),
                      QString::fromStdString(Yuan(last.LandedCents())), day(last.Time)));
    Screenshot(*chart, "desk-chart");

    // One observation and a target below it: the target's line is on the scale, under the point.
    w.ShowEntry(0, "3");
    QCOMPARE(chart->Observations().size(), 1u);
    QVERIFY(chart->TargetY());
    QVERIFY(*chart->TargetY() > chart->PointOf(0).y());
    QVERIFY(*chart->TargetY() <= chart->height());
    QCOMPARE(chart->DateTicks().size(), 1u);
    QVERIFY2(chart->accessibleDescription().startsWith(QStringLiteral("1 次价格记录")) &&
                 chart->accessibleDescription().contains(QStringLiteral("，目标价 ¥")),
             qPrintable(chart->accessibleDescription()));
    Screenshot(*chart, "desk-chart-one-point");

    // Its item removed, the chart clears.
    QVERIFY(w.Removals()->Unwatch({"3"}));
    w.Reload();
    QVERIFY(chart->Observations().empty());
    QVERIFY(!chart->TargetY());
    QCOMPARE(chart->accessibleDescription(), QStringLiteral("没有价格记录"));
}

void TDeskWindowTest::tellsBrokenStoreOnce() {
    const QString path = FDir->filePath("broken/vendrix.sqlite");
    QDir().mkpath(FDir->filePath("broken"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a database at all");
    f.close();
    // A bus with no notification service on it: the program's own session bus may be absent.
    TDesk desk(nullptr, path, QDBusConnection(QStringLiteral("none")));
    QVERIFY(desk.Available());
    TDeskWindow* w = desk.ShowWindow();
    QVERIFY(w);
    QCOMPARE(w->Told().size(), 1);
    QVERIFY(w->Told().first().contains(".broken-"));
    w->Tell(w->Told().first());
    QCOMPARE(w->Told().size(), 1);
    w->close();
}

// The same search saved again is offered a new name or to replace the saved
// one, which can be taken back; another search is saved without a question.
void TDeskWindowTest::sameSearchSavedTwice_data() {
    QTest::addColumn<int>("answer"); // TDesk::TDuplicateAnswer::EKind
    QTest::addColumn<QStringList>("names");
    QTest::newRow("cancel") << int(TDesk::TDuplicateAnswer::Cancel) << QStringList{"手机"};
    QTest::newRow("another name") << int(TDesk::TDuplicateAnswer::Rename)
                                  << QStringList{"手机", "便宜的手机"};
    QTest::newRow("replace") << int(TDesk::TDuplicateAnswer::Replace) << QStringList{"手机"};
}

void TDeskWindowTest::sameSearchSavedTwice() {
    QFETCH(int, answer);
    QFETCH(QStringList, names);
    FStore.reset();
    TDesk desk(nullptr, FDir->filePath("vendrix.sqlite"), QDBusConnection(QStringLiteral("none")));
    desk.Checker()->Stop();
    QStringList asked;
    desk.SetDuplicateAsker([&](const TSavedSearch& saved) {
        asked << QString::fromStdString(saved.Name);
        return TDesk::TDuplicateAnswer{TDesk::TDuplicateAnswer::EKind(answer), "便宜的手机"};
    });
    const TSavedSearch before = desk.Store()->SavedSearches().at(0);
    search::TSearchEntry entry = before.Entry;
    entry.PageNo = 3; // the page shown is no part of what is saved
    const std::int64_t id = desk.SaveSearch(entry, "");
    QCOMPARE(asked, QStringList{"手机"});
    QCOMPARE(id == 0, answer == TDesk::TDuplicateAnswer::Cancel);
    QStringList saved;
    for (const TSavedSearch& s : desk.Store()->SavedSearches())
        saved << QString::fromStdString(s.Name);
    QCOMPARE(saved, names);
    if (answer == TDesk::TDuplicateAnswer::Replace) {
        const TSavedSearch now = desk.Store()->SavedSearches().at(0);
        QVERIFY(now.Created > before.Created); // a fresh one
        QCOMPARE(now.IntervalSeconds, before.IntervalSeconds);
        TDeskWindow* w = desk.ShowWindow();
        w->Undo();
        const auto both = desk.Store()->SavedSearches();
        QCOMPARE(both.size(), std::size_t(2));
        QVERIFY(std::any_of(both.begin(), both.end(),
                            [&](const TSavedSearch& s) { return s.Created == before.Created; }));
        w->close();
    }
    // Another search: no question.
    entry.Controls.KeyWord = "平板";
    QVERIFY(desk.SaveSearch(entry, "") != 0);
    QCOMPARE(asked.size(), 1);
}

void TDeskWindowTest::recordsShownPagesOffTheWindowThread() {
    const QString path = FDir->filePath("vendrix.sqlite");
    for (const TSavedSearch& s : FStore->SavedSearches()) // no background check here
        FStore->SetCheckInterval(s.Id, 0, 0);
    TDesk desk(nullptr, path, QDBusConnection(QStringLiteral("none")));
    QSignalSpy recorded(&desk, &TDesk::Recorded);
    const auto page = [](const char* price) {
        return std::make_shared<const vendrix::render::TAnswer>(vendrix::render::ReadAnswer(
            std::string(R"({"items_search_response":{"total_results":2,"item_search":{"items":)"
                        R"({"item":[{"iid":"1","title":"壶","price":")") +
            price +
            R"(","post_fee":"10.00","volume":0},{"iid":"99","title":"x","price":"1.00"}]}}}})"));
    };
    desk.RecordPage(page("120.00")); // unchanged: nothing written
    QVERIFY(recorded.wait(10000));
    QCOMPARE(recorded.last().at(0).toInt(), 0);
    desk.RecordPage(page("99.00"));
    QVERIFY(recorded.wait(10000));
    QCOMPARE(recorded.last().at(0).toInt(), 1);
    QCOMPARE(FStore->Observations("1").back().PriceCents, 9900);
    QVERIFY(FStore->Observations("99").empty()); // neither watched nor seen by a search
    QCOMPARE(FStore->WatchedItem("1")->Item.PriceCents, 9900);
}

// A watched item a saved search found stands against that search's latest
// market: "低于中位 13%" in its row, what it rests on in the tool tip.
void TDeskWindowTest::marketVerdictInItsRow() {
    const std::int64_t id = FStore->SavedSearches()[0].Id;
    TStore::TCheckOutcome outcome;
    outcome.SearchId = id;
    outcome.Time = 700;
    outcome.Ok = true;
    outcome.Found = {Item("1", 12000, 1000, "电热水壶 304不锈钢")};
    outcome.NextCheck = 4300;
    FStore->ApplyCheck(outcome);
    for (const auto& [time, median] : {std::pair{700, 16000}, std::pair{800, 15000}}) {
        TMarketSnapshot snapshot;
        snapshot.Time = time;
        snapshot.SearchId = id;
        snapshot.Count = snapshot.Landed = 40;
        snapshot.MedianCents = median;
        FStore->AddSnapshot(snapshot);
    }
    TDeskWindow w(*FStore);
    const auto cell = [&](const char* iid, int role) {
        return w.Model()->index(w.Model()->RowOf(iid), TWatchedModel::Market).data(role).toString();
    };
    QCOMPARE(cell("1", Qt::DisplayRole), QString("低于中位 13%")); // ¥130 against ¥150
    QVERIFY2(cell("1", Qt::ToolTipRole).contains("40 件"), qPrintable(cell("1", Qt::ToolTipRole)));
    QCOMPARE(cell("2", Qt::DisplayRole), QString()); // no saved search found it
    // The volume with its change since the item was last seen.
    TFoundItem selling = Item("1", 12000, 1000, "");
    selling.Volume = 37;
    FStore->RecordObservations({selling}, 900);
    w.Reload();
    QCOMPARE(w.Model()->index(w.Model()->RowOf("1"), TWatchedModel::Volume).data().toString(),
             QString("37 (+37)"));
}

// 导出… in the desk window asks through the desk's asker, starting where the
// last export went (the main window's 导出当前结果 shares it); the file is
// written in the format its name says, or why not is told.
void TDeskWindowTest::exportAsksWhere_data() {
    QTest::addColumn<QString>("answer");    // the file chosen, in the test's folder; "" none
    QTest::addColumn<QByteArray>("begins"); // the file's first bytes; empty: no file
    QTest::addColumn<bool>("told");
    QTest::newRow("csv") << "out/关注.csv" << QByteArray("\xEF\xBB\xBF") << false;
    QTest::newRow("json") << "out/关注.JSON" << QByteArray("[") << false;
    QTest::newRow("none chosen") << "" << QByteArray() << false;
    QTest::newRow("cannot be written") << "no-such-folder/关注.csv" << QByteArray() << true;
}

void TDeskWindowTest::exportAsksWhere() {
    QFETCH(QString, answer);
    QFETCH(QByteArray, begins);
    QFETCH(bool, told);
    QVERIFY(QDir(FDir->path()).mkpath("out"));
    const QString path = answer.isEmpty() ? QString() : FDir->filePath(answer);
    TDesk desk(nullptr, FDir->filePath("vendrix.sqlite"), QDBusConnection(QStringLiteral("none")));
    desk.Checker()->Stop();
    QStringList starts;
    desk.SetSaveFileAsker([&](QWidget*, const QString&, const QString& start, const QString&) {
        starts << start;
        return path;
    });
    TDeskWindow* w = desk.ShowWindow();
    QPushButton* button = nullptr;
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == "导出…")
            button = b;
    QVERIFY(button);
    button->click();
    const QString today = QDate::currentDate().toString("yyyyMMdd");
    QCOMPARE(starts, QStringList{QDir::homePath() + "/关注的宝贝-" + today + ".csv"});
    QFile file(path);
    if (begins.isEmpty()) {
        QVERIFY(path.isEmpty() || !file.exists());
    } else {
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(bytes.startsWith(begins), bytes.left(20).constData());
        QVERIFY(bytes.contains("儿童积木"));
    }
    QCOMPARE(w->Told().join('\n').contains("无法写入"), told);

    // The main window's export starts in the folder chosen, once it is kept.
    desk.Writer()->Flush();
    const auto page = vendrix::render::ReadAnswer(
        R"({"items_search_response":{"total_results":1,"item_search":{"items":)"
        R"({"item":[{"iid":"1","title":"壶","price":"1.00"}]}}}})");
    QCOMPARE(desk.ExportPage(page, nullptr, "茶/壶"), !begins.isEmpty());
    QCOMPARE(starts.size(), 2);
    const QString folder = path.isEmpty() ? QDir::homePath() : QFileInfo(path).absolutePath();
    QCOMPARE(starts.last(), folder + "/茶_壶-" + today + ".csv"); // the keyword, made a name

    // The chart's 导出价格记录…: the selected item's history, oldest first.
    if (!begins.isEmpty()) {
        w->ShowEntry(0, "1");
        QVERIFY(w->ExportHistory());
        QCOMPARE(starts.size(), 3);
        QVERIFY(starts.last().contains("电热水壶 304不锈钢-" + today));
        QFile history(path);
        QVERIFY(history.open(QIODevice::ReadOnly));
        const QByteArray bytes = history.readAll();
        QVERIFY2(
            bytes.contains(answer.endsWith("JSON") ? "\"landed\": 120" : "110.00,10.00,120.00"),
            bytes.left(400).constData());
    }
    w->close();
}

// A background check that takes long is visible, with the time it began.
void TDeskWindowTest::showsACheckInProgress() {
    TDeskWindow w(*FStore);
    QTreeWidgetItem* row = w.Searches()->topLevelItem(0);
    QVERIFY(row);
    QCOMPARE(row->text(2), QString("未检查"));
    const qint64 since = QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7)).toSecsSinceEpoch();
    w.SetChecking(FStore->SavedSearches()[0].Id, since);
    row = w.Searches()->topLevelItem(0);
    QCOMPARE(row->text(2), QString("正在检查（自 09:05:07）"));
    w.SetChecking(0, 0);
    QCOMPARE(w.Searches()->topLevelItem(0)->text(2), QString("未检查"));
}

// A saved search's row shows, without hovering, why its last check failed
// and when the next one comes; renamed, it still names its keyword.
void TDeskWindowTest::savedSearchRowSaysEverything() {
    const std::int64_t id = FStore->SavedSearches().at(0).Id;
    const QDateTime next = QDateTime::currentDateTime().addSecs(3600);
    TStore::TCheckOutcome failed;
    failed.SearchId = id;
    failed.Time = QDateTime::currentSecsSinceEpoch();
    failed.Error = "平台暂时不可用：连接被拒绝";
    failed.Failures = 2;
    failed.NextCheck = next.toSecsSinceEpoch();
    FStore->ApplyCheck(failed);
    FStore->RenameSavedSearch(id, "给爸爸的");

    TDeskWindow w(*FStore);
    const QTreeWidgetItem* row = w.Searches()->topLevelItem(0);
    QCOMPARE(row->text(0), QString("给爸爸的"));
    QVERIFY2(row->text(1).startsWith("「手机」 · "), qPrintable(row->text(1)));
    QVERIFY2(row->text(2).contains("失败 2 次：平台暂时不可用：连接被拒绝"),
             qPrintable(row->text(2)));
    QVERIFY(row->text(5).endsWith(next.toString("HH:mm")));

    // Not renamed: the name is the keyword, said once.
    FStore->RenameSavedSearch(id, "手机");
    w.Reload();
    QVERIFY(!w.Searches()->topLevelItem(0)->text(1).contains("手机"));
    // An interval none of the choices holds (kept by another version) is still named.
    FStore->SetCheckInterval(id, 30 * 60, 0);
    w.Reload();
    QCOMPARE(w.Searches()->topLevelItem(0)->text(4), QString("每 30 分钟"));
    // Not checked in the background: no next check.
    FStore->SetCheckInterval(id, 0, 0);
    w.Reload();
    QCOMPARE(w.Searches()->topLevelItem(0)->text(4), QString("不检查"));
    QCOMPARE(w.Searches()->topLevelItem(0)->text(5), QString());
}

// Another Vendrix window's changes show without a word from the user, the
// selection kept; an export right after one includes it, and says what the
// filter left out.
void TDeskWindowTest::followsAnotherWindow() {
    TDeskWindow w(*FStore);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    SelectRows(w, {"1", "3"});
    TStore other(FDir->filePath("vendrix.sqlite"));
    other.Watch(Item("8", 700, 0, "别的窗口关注的"), 700);
    const QString path = FDir->filePath("now.csv");
    QVERIFY(w.ExportTo(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(f.readAll()).contains("别的窗口关注的"));
    QCOMPARE(int(w.Table()->selectionModel()->selectedRows().size()), 2);

    other.SetNote("2", "另一个窗口写的");
    QTRY_COMPARE_WITH_TIMEOUT(
        w.Model()->index(w.Model()->RowOf("2"), TWatchedModel::Note).data().toString(),
        QString("另一个窗口写的"), 5000);
    QCOMPARE(int(w.Table()->selectionModel()->selectedRows().size()), 2);
    QCOMPARE(w.Proxy()->rowCount(), 4);

    w.FilterBox()->setText("积木");
    QVERIFY(w.ExportTo(path));
    QVERIFY2(w.Told().join('\n').contains("筛选「积木」隐藏的 3 件没有导出"),
             qPrintable(w.Told().join('\n')));
    w.FilterBox()->clear();
    QVERIFY(w.ExportTo(path));
    QVERIFY(w.Told().isEmpty());
}

// Writes through another store object on another thread, as the recorder
// makes them, reach the window through the store's announcement: no Reload
// call, and the window is not shown, so it does not poll the store either.
void TDeskWindowTest::followsWritesOnAnotherThread() {
    TDeskWindow w(*FStore);
    const std::int64_t id = FStore->SavedSearches().at(0).Id;
    QSignalSpy changed(&TStoreEvents::Instance(), &TStoreEvents::Changed);
    std::unique_ptr<QThread> writer(QThread::create([&] {
        TStore other(FDir->filePath("vendrix.sqlite"));
        other.SetNote("2", "另一个线程写的");
        other.RecordObservations({Item("3", 9000, 0, "")}, 700);
        other.RenameSavedSearch(id, "旧手机");
    }));
    writer->start();
    QVERIFY(writer->wait(10000));
    const auto cell = [&w](const char* iid, int column) {
        return w.Model()->index(w.Model()->RowOf(iid), column).data().toString();
    };
    // Announced on the writer's thread, read again on the window's.
    QCOMPARE(changed.size(), 3);
    QCOMPARE(cell("2", TWatchedModel::Note), QString());
    QTRY_COMPARE(cell("2", TWatchedModel::Note), QString("另一个线程写的"));
    QTRY_COMPARE(cell("3", TWatchedModel::Landed), QString("¥90"));
    QTRY_COMPARE(w.Searches()->topLevelItem(0)->text(0), QString("旧手机"));
}

// A target that is no price is told until a good one is given.
void TDeskWindowTest::badTargetToldUntilFixed() {
    TDeskWindow w(*FStore);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    SelectRows(w, {"1"});
    w.Table()->setFocus();
    int asked = 0;
    const auto target = [&](const QString& text) {
        // The window active again after the dialog, as its keys need.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTimer::singleShot(0, &w, [text, &asked] {
            if (auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
                ++asked;
                dialog->setTextValue(text);
                dialog->accept();
            }
        });
        QTest::keyClick(w.Table(), Qt::Key_T, Qt::ControlModifier);
    };
    target("九十九");
    QCOMPARE(w.Told().size(), 1);
    QVERIFY(w.Told().first().contains("目标价"));
    QVERIFY(!FStore->WatchedItem("1")->TargetCents);
    target("88.5");
    QCOMPARE(asked, 2);
    QVERIFY2(w.Told().isEmpty(), qPrintable(w.Told().join('\n')));
    w.Writer().Flush();
    QCOMPARE(FStore->WatchedItem("1")->TargetCents, std::optional<std::int64_t>(8850));
}

// A command the store cannot take (a full disk) is told, when the write
// comes back, and the store keeps what it had; the next that goes in clears it.
void TDeskWindowTest::commandOnAFullDiskIsTold() {
    TDeskWindow w(*FStore);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    tiny.rlim_cur = 1024;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &tiny) == 0);
    w.PauseAction()->trigger();
    w.Writer().Flush();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    QVERIFY(!FStore->AlertSettings().Paused);
    QCOMPARE(w.Told().size(), 1);
    QVERIFY2(w.Told().first().contains("没有保存"), qPrintable(w.Told().first()));

    w.PauseAction()->trigger(); // not paused, as the store has it
    w.Writer().Flush();
    QVERIFY(w.Told().isEmpty());
    w.PauseAction()->trigger();
    w.Writer().Flush();
    QVERIFY(FStore->AlertSettings().Paused);
}

// Where the thumbnails' network access sends each request: as the search's
// fetch would, host by host.
void TDeskWindowTest::proxyPerRequest_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected"); // "direct", "refused" or host:port[ user:password]
    const QStringList both{"http_proxy=http://hp:1", "HTTPS_PROXY=sp:2"};
    QTest::newRow("no setting") << "" << both << "http://img.example/a.jpg"
                                << "direct";
    QTest::newRow("the setting's proxy, with its credentials")
        << "http://u:p%40w@proxy.example:3128" << both << "http://img.example/a.jpg"
        << "proxy.example:3128 u:p@w";
    QTest::newRow("the setting's proxy for loopback and https too")
        << "proxy.example:3128" << QStringList() << "https://127.0.0.1:8930/a.jpg"
        << "proxy.example:3128";
    QTest::newRow("system, http") << "system" << both << "http://img.example/a.jpg"
                                  << "hp:1";
    QTest::newRow("system, https") << "system" << both << "https://img.example/a.jpg"
                                   << "sp:2";
    QTest::newRow("system, no variable for the scheme")
        << "system" << QStringList{"https_proxy=sp:2"} << "http://img.example/a.jpg"
        << "direct";
    QTest::newRow("system, no_proxy names the domain")
        << "system" << (both + QStringList{"no_proxy=.example"}) << "http://img.example/a.jpg"
        << "direct";
    QTest::newRow("system, no_proxy names another host")
        << "system" << (both + QStringList{"no_proxy=other.example"}) << "http://img.example/a.jpg"
        << "hp:1";
    QTest::newRow("system, no_proxy holds the address")
        << "system" << (both + QStringList{"NO_PROXY=127.0.0.0/8"}) << "http://127.0.0.1:8930/a.jpg"
        << "direct";
    QTest::newRow("system, a variable that is no proxy")
        << "system" << QStringList{"http_proxy=ftp://hp:1"} << "http://img.example/a.jpg"
        << "refused";
}

void TDeskWindowTest::proxyPerRequest() {
    QFETCH(QString, setting);
    QFETCH(QStringList, environment);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    std::map<std::string, std::string> values;
    for (const QString& a : environment)
        values[a.section('=', 0, 0).toStdString()] = a.section('=', 1).toStdString();
    TProxyFactory factory(setting.toStdString(),
                          [&](const char* name) -> std::optional<std::string> {
                              const auto it = values.find(name);
                              return it == values.end() ? std::nullopt : std::optional(it->second);
                          });
    const QList<QNetworkProxy> proxies = factory.queryProxy(QNetworkProxyQuery(QUrl(url)));
    QCOMPARE(proxies.size(), 1);
    const QNetworkProxy& p = proxies.first();
    QString shown;
    if (p.type() == QNetworkProxy::NoProxy)
        shown = "direct";
    else if (!p.capabilities())
        shown = "refused";
    else if (p.type() == QNetworkProxy::HttpProxy)
        shown = QStringLiteral("%1:%2").arg(p.hostName()).arg(p.port()) +
                (p.user().isEmpty() ? QString() : ' ' + p.user() + ':' + p.password());
    QCOMPARE(shown, expected);
}

namespace {

// A 4 x 4 PNG, and a site that serves it as /p.png.
std::unique_ptr<TScriptedServer> PictureSite() {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    image.save(&png, "PNG");
    const std::string bytes = png.data().toStdString();
    return std::make_unique<TScriptedServer>([bytes](TPeer& peer) {
        peer.Send(Answer(200, bytes, "Content-Type: image/png\r\nConnection: close\r\n"));
    });
}

} // namespace

// A watched item's thumbnail comes through the proxy the user set, with its
// credentials, even from a loopback site, as the search's own requests do.
void TDeskWindowTest::thumbnailsThroughTheProxy() {
    TTinyproxy proxy("pic", "pic-pw");
    const auto site = PictureSite();
    search::TSettings settings = search::DefaultSettings();
    settings.Proxy = "http://pic:pic-pw@127.0.0.1:" + std::to_string(proxy.Port());
    search::SetSettings(settings);
    TFoundItem item = Item("5", 100, 0, "有图");
    item.PicUrl = site->Url("/p.png");
    FStore->Watch(item, 400);

    TDeskWindow w(*FStore);
    const QModelIndex picture = w.Model()->index(w.Model()->RowOf("5"), TWatchedModel::Picture);
    QTRY_VERIFY_WITH_TIMEOUT(!picture.data(Qt::DecorationRole).value<QPixmap>().isNull(), 10000);
    QVERIFY2(proxy.Log().contains("GET " + QByteArray::fromStdString(item.PicUrl)),
             proxy.Log().constData());
    const std::string request = site->Requests(1).front();
    QVERIFY2(request.find("(tinyproxy/") != std::string::npos, request.c_str());
}

// A proxy setting that names no proxy sends nothing, rather than go around it.
void TDeskWindowTest::refusedProxyFetchesNothing() {
    const auto site = PictureSite();
    QNetworkAccessManager network;
    network.setProxyFactory(new TProxyFactory("system", [](const char* name) {
        return std::string_view(name) == "http_proxy" ? std::optional<std::string>("ftp://hp:1")
                                                      : std::nullopt;
    }));
    QNetworkReply* reply =
        network.get(QNetworkRequest(QUrl(QString::fromStdString(site->Url("/p.png")))));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
    QCOMPARE(reply->error(), QNetworkReply::ProxyNotFoundError);
    delete reply;
    QTest::qWait(200);
    QVERIFY(site->Requests().empty());
}

// 提醒记录: newest first with what became of each, a round's new items on
// selection; opening a row runs its search or shows its item, and says so.
void TDeskWindowTest::alertHistory() {
    const TSavedSearch phone = FStore->SavedSearches().at(0);
    TStore::TCheckOutcome check;
    check.SearchId = phone.Id;
    check.Time = 700;
    check.Ok = true;
    check.Found = {Item("1", 12000, 1000, "电热水壶 304不锈钢")};
    FStore->ApplyCheck(check);
    TAlertRecord round;
    round.Time = 800;
    round.SearchId = phone.Id;
    round.SearchName = "手机";
    round.Kind = "round";
    round.Text = "「手机」：2 件新宝贝，1 件降价\n新1";
    round.NewIids = {"1", "9"}; // 9: no longer kept by the store
    FStore->AddAlertRecord(round);
    TAlertRecord item;
    item.Time = 900;
    item.Iid = "3";
    item.Title = "儿童积木";
    item.Kind = "delisted";
    item.Text = "「儿童积木」已下架";
    item.Fate = EAlertFate::Muted;
    FStore->AddAlertRecord(item);

    TDeskWindow w(*FStore);
    QStringList links;
    w.SetLinkOpener([&links](const QUrl& link) { links << link.toString(); });
    QSignalSpy run(&w, &TDeskWindow::RunSearchRequested);
    w.show();
    TAlertHistory* history = w.ShowHistory();
    QVERIFY(QTest::qWaitForWindowExposed(history));
    QTableWidget* list = history->List();
    QCOMPARE(list->rowCount(), 2);
    const auto cell = [list](int row, int column) { return list->item(row, column)->text(); };
    QCOMPARE(cell(0, TAlertHistory::Item), QString("儿童积木"));
    QCOMPARE(cell(0, TAlertHistory::Kind), QString("已下架"));
    QCOMPARE(cell(0, TAlertHistory::Fate), QString("已静音"));
    QCOMPARE(cell(1, TAlertHistory::Search), QString("手机"));
    QCOMPARE(cell(1, TAlertHistory::Kind), QString("本轮"));
    QCOMPARE(cell(1, TAlertHistory::Text), QString("「手机」：2 件新宝贝，1 件降价；新1"));
    QCOMPARE(cell(1, TAlertHistory::Fate), QString("已提醒"));

    // The round's new items: what the store has of them.
    list->setCurrentCell(1, 0);
    QVERIFY(history->NewItems()->isVisible());
    QCOMPARE(history->NewItems()->count(), 2);
    QCOMPARE(history->NewItems()->item(0)->text(), QString("电热水壶 304不锈钢  ¥130"));
    QCOMPARE(history->NewItems()->item(1)->text(), QString("9"));
    history->NewItems()->setCurrentRow(0);
    QTest::keyClick(history->NewItems(), Qt::Key_Return);
    QCOMPARE(links, QStringList{"http://127.0.0.1:9/auction/item_detail.jhtml?item_id=1"});

    // Opening the round runs its search and is recorded.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(run.size(), 1);
    QCOMPARE(run[0].at(0).value<search::TSearchEntry>().Controls.KeyWord, std::string("手机"));
    w.Writer().Flush();
    QVERIFY(FStore->AlertRecords()[1].Opened > 0);
    QCOMPARE(cell(1, TAlertHistory::Fate), QString("已提醒，已打开"));
    QCOMPARE(list->currentRow(), 1); // the selection kept

    // An item's row shows the item, and has no new items.
    list->setCurrentCell(0, 0);
    QVERIFY(!history->NewItems()->isVisible());
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(w.Model()->At(w.Proxy()->mapToSource(w.Table()->currentIndex()).row())->Item.Iid,
             std::string("3"));
    QCOMPARE(run.size(), 1);

    // 暂停提醒 is kept in the store.
    QVERIFY(!w.PauseAction()->isChecked());
    w.PauseAction()->trigger();
    w.Writer().Flush();
    QVERIFY(FStore->AlertSettings().Paused);
    w.PauseAction()->trigger();
    w.Writer().Flush();
    QVERIFY(!FStore->AlertSettings().Paused);
}

QTEST_MAIN(TDeskWindowTest)
#include "tst_desk_window.moc"
