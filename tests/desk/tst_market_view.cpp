// The market view over a saved search kept in a store of the test's own:
// the histogram and its click, the list's order and marks, a rule's effect
// on the figures and the trend, and the export read back.
#include "desk/core/Store.h"
#include "desk/core/StoreWriter.h"
#include "desk/window/HistogramChart.h"
#include "desk/window/MarketView.h"
#include "desk/window/TrendChart.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace vendrix::desk;

namespace {

constexpr TTime kFirst = 1'800'000'000;
constexpr TTime kSecond = kFirst + 3600;

TFoundItem Item(int n, std::int64_t price, std::int64_t postFee, const std::string& nick) {
    TFoundItem f;
    f.Iid = std::to_string(1000 + n);
    f.Title = "宝贝 " + std::to_string(n);
    f.Nick = nick;
    f.City = n % 2 ? "杭州" : "上海";
    f.PriceCents = price;
    f.PostFeeCents = postFee;
    f.Link = "http://127.0.0.1/item?item_id=" + f.Iid;
    return f;
}

} // namespace

class TMarketViewTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listSortedByLandedPriceWithMarks();
    void histogramClickSelectsItsItems();
    void ruleChangesFiguresListAndTrend();
    void exportReadBack_data();
    void exportReadBack();

private:
    // Checks as ApplyCheck keeps them, each with its snapshot.
    void Check(TTime time, const std::vector<TFoundItem>& found) {
        TStore::TCheckOutcome o;
        o.SearchId = FId;
        o.Time = time;
        o.Ok = true;
        o.Found = found;
        o.Baseline = time == kFirst;
        FStore->ApplyCheck(o);
        std::vector<TMarketItem> items;
        for (const TFoundItem& f : found)
            items.push_back({f.Iid, f.Nick, f.City, f.PriceCents, f.PostFeeCents, false});
        TMarketSnapshot s = SnapshotOf(ComputeMarketStats(items));
        s.Time = time;
        s.SearchId = FId;
        s.PagesRead = 1;
        s.Complete = true;
        FStore->AddSnapshot(s);
    }
    QString Cell(int row, int column) const {
        const QAbstractItemModel* m = FView->List()->model();
        return m->data(m->index(row, column)).toString();
    }

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TStore> FStore;
    std::unique_ptr<TStoreWriter> FWriter;
    std::unique_ptr<TMarketView> FView;
    std::int64_t FId = 0;
};

void TMarketViewTest::init() {
    FDir = std::make_unique<QTemporaryDir>();
    FStore = std::make_unique<TStore>(FDir->filePath("vendrix.sqlite"));
    TSavedSearch s;
    s.Name = "手机";
    FId = FStore->AddSavedSearch(s, kFirst - 10);
    // Ten from ¥100 up by ¥10 (the three cheapest 甲's), post fees of ¥0 or
    // ¥5, one tie in landed price, and one far above; ¥20 dearer an hour later.
    std::vector<TFoundItem> found;
    for (int i = 0; i < 10; ++i)
        found.push_back(Item(i, 10000 + i * 1000, i % 2 ? 500 : 0, i < 3 ? "甲" : "乙"));
    found.push_back(Item(10, 11500, 0, "乙")); // ties item 1's landed price
    found.push_back(Item(11, 100000, 0, "丙"));
    Check(kFirst, found);
    for (TFoundItem& f : found)
        f.PriceCents += 2000; // dearer an hour later
    Check(kSecond, found);
    FWriter = std::make_unique<TStoreWriter>(FStore->Path());
    FView = std::make_unique<TMarketView>(*FStore, FWriter.get());
    FView->ShowSearch(FId);
    FView->show();
    QVERIFY(QTest::qWaitForWindowExposed(FView.get()));
}

void TMarketViewTest::cleanup() {
    FView.reset();
    FWriter.reset();
    FStore.reset();
    FDir.reset();
}

void TMarketViewTest::listSortedByLandedPriceWithMarks() {
    // The latest check's prices: 120 135 135 140 155 160 175 180 195 200 215 1020.
    const auto& rows = FView->Rows();
    QCOMPARE(rows.size(), std::size_t(12));
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto a = rows[i - 1].Item.LandedCents(), b = rows[i].Item.LandedCents();
        QVERIFY(a < b || (a == b && rows[i - 1].Item.Iid < rows[i].Item.Iid));
    }
    // Item 1 (¥130 + ¥5) and item 10 (¥135) tie: by iid.
    QCOMPARE(rows[1].Item.Iid, std::string("1001"));
    QCOMPARE(rows[2].Item.Iid, std::string("1010"));
    QCOMPARE(FView->List()->model()->rowCount(), 12);
    QCOMPARE(Cell(0, 0), QStringLiteral("¥120"));
    QCOMPARE(Cell(1, 2), QStringLiteral("¥5"));
    QCOMPARE(Cell(11, 0), QStringLiteral("¥1,020"));
    QCOMPARE(Cell(11, 3), QStringLiteral("异常高价"));
    QCOMPARE(Cell(0, 3), QString());
    QVERIFY2(FView->FiguresText().contains(QStringLiteral("中位 ¥167.50")),
             qPrintable(FView->FiguresText()));
    QVERIFY(FView->FiguresText().contains(QStringLiteral("到手价（12 件）")));
    QVERIFY(FView->FiguresText().contains(QStringLiteral("异常低价 0 件 · 异常高价 1 件")));
    // Each seller with its count, median and lowest landed price, the largest first.
    const QStringList figures = FView->FiguresText().split('\n');
    const auto sellers = figures.indexOf(QStringLiteral("最多的卖家："));
    QVERIFY2(sellers > 0, qPrintable(FView->FiguresText()));
    QCOMPARE(figures.mid(sellers + 1, 3),
             QStringList({QStringLiteral("  乙 8 件 · 中位 ¥177.50 · 最低 ¥135"),
                          QStringLiteral("  甲 3 件 · 中位 ¥135 · 最低 ¥120"),
                          QStringLiteral("  丙 1 件 · 中位 ¥1,020 · 最低 ¥1,020")}));
    QVERIFY(FView->HeadText().contains(QStringLiteral("「手机」")));
}

void TMarketViewTest::histogramClickSelectsItsItems() {
    THistogramChart* chart = FView->Histogram();
    const TPriceBins& bins = chart->Bins();
    // ¥120 to ¥1,020 is under a decade: linear, Freedman–Diaconis (IQR
    // ¥57.50 over 12) gives ¥50 bins.
    QVERIFY(!bins.Log);
    QCOMPARE(bins.Counts.size(), std::size_t(18));
    QCOMPARE(bins.Edges[1], std::int64_t(17000));
    QCOMPARE(chart->BinText(0), QStringLiteral("¥120 – ¥170：6 件"));
    QCOMPARE(chart->BinAt(chart->BarRect(0).center().toPoint()), 0);
    QSignalSpy clicked(chart, &THistogramChart::BinClicked);
    QTest::mouseClick(chart, Qt::LeftButton, {}, chart->BarRect(0).center().toPoint());
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(FView->SelectedRows(), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    // The last bin holds the far one alone.
    QTest::mouseClick(chart, Qt::LeftButton, {}, chart->BarRect(17).center().toPoint());
    QCOMPARE(FView->SelectedRows(), (std::vector<std::size_t>{11}));
}

void TMarketViewTest::ruleChangesFiguresListAndTrend() {
    // Recomputed from the checks as kept, before any rule: 147.50 and 167.50.
    QTRY_COMPARE(FView->Trend()->Marks().size(), std::size_t(2));
    QCOMPARE(FView->Trend()->Marks()[0].MedianCents, std::int64_t(14750));
    QCOMPARE(FView->Trend()->Marks()[1].MedianCents, std::int64_t(16750));
    QVERIFY(FView->AddRule(MakeRule(ERuleKind::Seller, "甲", FId)));
    QCOMPARE(FView->Stats().Count, 9);
    QCOMPARE(FView->Stats().Excluded, 3);
    QCOMPARE(FView->Stats().MedianCents, std::int64_t(18000));
    QCOMPARE(FView->List()->model()->rowCount(), 9);
    QCOMPARE(Cell(0, 0), QStringLiteral("¥135"));
    // The whole trend follows today's rules.
    QTRY_COMPARE(FView->Trend()->Marks()[0].MedianCents, std::int64_t(16000));
    QCOMPARE(FView->Trend()->Marks()[1].MedianCents, std::int64_t(18000));
    // Shown dimmed with their rule when asked for.
    FView->ShowExcluded()->setChecked(true);
    QCOMPARE(FView->List()->model()->rowCount(), 12);
    QCOMPARE(Cell(0, 3), QStringLiteral("已排除：卖家 甲（此搜索）"));
    const QAbstractItemModel* m = FView->List()->model();
    QVERIFY(m->data(m->index(0, 4), Qt::ForegroundRole).isValid());
    QVERIFY(!m->data(m->index(2, 4), Qt::ForegroundRole).isValid());
    // A rule added anywhere else reaches the view by itself.
    QVERIFY(FStore->AddRule(MakeRule(ERuleKind::Word, "宝贝 11"), kSecond) > 0);
    QTRY_COMPARE(FView->Stats().Excluded, 4);
    QCOMPARE(FView->Stats().Count, 8);
    // Another saved search's market is not touched by it.
    TSavedSearch other;
    other.Name = "别的";
    const std::int64_t otherId = FStore->AddSavedSearch(other, kFirst);
    TStore::TCheckOutcome o;
    o.SearchId = otherId;
    o.Time = kSecond;
    o.Ok = true;
    o.Found = {Item(0, 10000, 0, "甲")};
    FStore->ApplyCheck(o);
    FView->ShowSearch(otherId);
    QCOMPARE(FView->Stats().Excluded, 0);
}

void TMarketViewTest::exportReadBack_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("csv") << "market.csv";
    QTest::newRow("json") << "market.json";
}

void TMarketViewTest::exportReadBack() {
    QFETCH(QString, file);
    QVERIFY(FView->AddRule(MakeRule(ERuleKind::Seller, "甲", FId)));
    // Asked where as every export asks: in the folder the last one went to.
    const QString path = FDir->filePath(file);
    QStringList starts;
    FView->SetSaveFileAsker([&](QWidget*, const QString&, const QString& start, const QString&) {
        starts << start;
        return path;
    });
    QVERIFY(FView->AskExport());
    FWriter->Flush();
    QVERIFY(FView->AskExport());
    const QString today = QDate::currentDate().toString("yyyyMMdd");
    QCOMPARE(starts, QStringList({QDir::homePath() + "/行情-" + today + ".csv",
                                  FDir->path() + "/行情-" + today + ".csv"}));
    QFile in(path);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    if (file.endsWith(".json")) {
        const QJsonObject root = QJsonDocument::fromJson(bytes).object();
        const QJsonArray items = root["items"].toArray();
        QCOMPARE(items.size(), 12);
        QCOMPARE(items[0]["iid"].toString(), QStringLiteral("1000"));
        QCOMPARE(items[0]["landed"].toString(), QStringLiteral("120.00"));
        QCOMPARE(items[0]["excluded_by"].toString(), QStringLiteral("卖家 甲（此搜索）"));
        QVERIFY(items[2]["excluded_by"].isNull());
        QCOMPARE(items[11]["outlier"].toString(), QStringLiteral("异常高价"));
        const QJsonArray snapshots = root["snapshots"].toArray();
        QCOMPARE(snapshots.size(), 2);
        QCOMPARE(snapshots[0]["median"].toString(), QStringLiteral("147.50"));
        QCOMPARE(snapshots[1]["time"].toInteger(), qint64(kSecond));
        const QJsonArray rules = root["rules"].toArray();
        QCOMPARE(rules.size(), 1);
        QCOMPARE(rules[0]["kind"].toString(), QStringLiteral("seller"));
        QCOMPARE(rules[0]["search_id"].toInteger(), FId);
    } else {
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
        // Items' header and 12 rows, an empty line, snapshots' header and 2 rows, the end.
        QCOMPARE(lines.size(), 18);
        QVERIFY(lines[0].startsWith(QStringLiteral("编号,标题,卖家")));
        QVERIFY(lines[0].endsWith(QStringLiteral("异常,排除规则")));
        QVERIFY(lines[1].startsWith(QStringLiteral("1000,宝贝 0,甲,上海,120.00,0.00,120.00,")));
        QVERIFY(lines[1].endsWith(QStringLiteral(",卖家 甲（此搜索）")));
        QVERIFY(lines[12].endsWith(QStringLiteral(",异常高价,")));
        QVERIFY(lines[13].isEmpty());
        QVERIFY(lines[14].startsWith(QStringLiteral("时间,读取页数")));
        QVERIFY(lines[15].contains(QStringLiteral(",147.50,")));
        QVERIFY(lines[17].isEmpty());
    }
    // Written whole or not at all: a folder that is not there keeps nothing and says so.
    QSignalSpy told(FView.get(), &TMarketView::Told);
    QVERIFY(!FView->ExportTo(FDir->filePath("missing/") + file));
    QCOMPARE(told.size(), 1);
}

QTEST_MAIN(TMarketViewTest)
#include "tst_market_view.moc"
