// Where a price stands against the market, a new low, and the histogram's
// bins: pure functions as tables.
#include "desk/core/Histogram.h"
#include "desk/core/Verdict.h"

#include <QTest>

#include <numeric>

using namespace vendrix::desk;

namespace {

// A fixed epoch second is used so that "days ago" offsets give the same marks on every run.
constexpr std::int64_t kDay = 24 * 3600;
constexpr std::int64_t kNow = 1'800'000'000;

// Only the median is set, so the verdict texts depend on it alone.
TMarketSnapshot WithMedian(std::optional<std::int64_t> median) {
    TMarketSnapshot s;
    s.MedianCents = median;
    return s;
}

} // namespace

class TVerdictTest : public QObject {
    Q_OBJECT

private slots:
    void groupedYuan_data();
    void groupedYuan();
    void verdict_data();
    void verdict();
    void verdictToolTip();
    void newLow_data();
    void newLow();
    void newLowText();
    void priceBins_data();
    void priceBins();
    void priceBinsAreCapped();
};

// Digits are grouped by threes, cents appear only when non-zero and always as two digits, and the
// minus sign goes before ¥. For example, 5 cents gives ¥0.05.
void TVerdictTest::groupedYuan_data() {
    QTest::addColumn<qlonglong>("cents");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0ll << "¥0";
    QTest::newRow("whole") << 89900ll << "¥899";
    QTest::newRow("thousands") << 129900ll << "¥1,299";
    QTest::newRow("millions with cents") << 123456789ll << "¥1,234,567.89";
    QTest::newRow("cents only") << 5ll << "¥0.05";
    QTest::newRow("negative") << -150ll << "-¥1.50";
}

void TVerdictTest::groupedYuan() {
    QFETCH(qlonglong, cents);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(GroupedYuan(cents)), text);
}

// The percentage is the difference from the median, rounded half up. Example: (116800 - 89900) /
// 116800 = 23.03%, which gives 23. A difference of 0.4% rounds to 0 and reads as level, while 0.5%
// becomes 1%.
void TVerdictTest::verdict_data() {
    QTest::addColumn<qlonglong>("landed");
    QTest::addColumn<qlonglong>("median"); // -1: none
    QTest::addColumn<QString>("text");
    QTest::newRow("below") << 89900ll << 116800ll << "低于中位 23%";
    QTest::newRow("above") << 108000ll << 100000ll << "高于中位 8%";
    QTest::newRow("under half a percent") << 100400ll << 100000ll << "与中位持平";
    QTest::newRow("half a percent rounds up") << 100500ll << 100000ll << "高于中位 1%";
    QTest::newRow("half below rounds up") << 99500ll << 100000ll << "低于中位 1%";
    QTest::newRow("free item") << 0ll << 100000ll << "低于中位 100%";
    QTest::newRow("no median") << 89900ll << -1ll << "";
}

void TVerdictTest::verdict() {
    QFETCH(qlonglong, landed);
    QFETCH(qlonglong, median);
    QFETCH(QString, text);
    // -1 stands in for a missing median because the column holds qlonglong, not std::optional.
    const auto snapshot = WithMedian(median < 0 ? std::nullopt : std::optional(median));
    QCOMPARE(QString::fromStdString(VerdictText(landed, snapshot)), text);
}

// 1765721100 in a fixed +8 hour zone reads 22:05. The median 116800 prints as ¥1,168 with no
// cents, and Landed appears as the item count 1234.
void TVerdictTest::verdictToolTip() {
    TMarketSnapshot s = WithMedian(116800);
    s.Time = 1765721100; // 2025-12-14 14:05 UTC
    s.Landed = 1234;
    const QTimeZone beijing(8 * 3600);
    QCOMPARE(QString::fromStdString(VerdictToolTip(89900, s, beijing)),
             QStringLiteral("到手价 ¥899，低于中位 ¥1,168 23%\n2025-12-14 22:05 的行情，1234 件"));
    QCOMPARE(QString::fromStdString(VerdictToolTip(116800, s, beijing)),
             QStringLiteral("到手价 ¥1,168，与中位 ¥1,168持平\n2025-12-14 22:05 的行情，1234 件"));
    // A snapshot with no median gives no tooltip at all.
    QVERIFY(VerdictToolTip(89900, WithMedian(std::nullopt), beijing).empty());
}

// The past marks are a flat list of (days ago, cents) pairs. A told value of -1 means no low has
// been told. Only marks within 30 days count, and a negative "days ago" is a later check that must
// be ignored.
void TVerdictTest::newLow_data() {
    QTest::addColumn<qlonglong>("lowest");
    QTest::addColumn<QList<qlonglong>>("past"); // pairs: days ago, cents
    QTest::addColumn<qlonglong>("told");        // -1: nothing told
    QTest::addColumn<qlonglong>("toldDaysAgo");
    QTest::addColumn<bool>("isNew");
    QTest::newRow("below every check of the month")
        << 89900ll << QList<qlonglong>{1, 99900, 10, 95000} << -1ll << 0ll << true;
    QTest::newRow("equal to the month's lowest")
        << 95000ll << QList<qlonglong>{1, 99900, 10, 95000} << -1ll << 0ll << false;
    QTest::newRow("a lower check 31 days ago is forgotten")
        << 89900ll << QList<qlonglong>{31, 50000, 1, 99900} << -1ll << 0ll << true;
    QTest::newRow("no check in the month: the first only learns")
        << 89900ll << QList<qlonglong>{31, 99900} << -1ll << 0ll << false;
    QTest::newRow("nothing before at all") << 89900ll << QList<qlonglong>{} << -1ll << 0ll << false;
    QTest::newRow("the told low again is no news")
        << 89900ll << QList<qlonglong>{2, 99900} << 89900ll << 1ll << false;
    QTest::newRow("lower than the told low")
        << 85000ll << QList<qlonglong>{2, 99900} << 89900ll << 1ll << true;
    QTest::newRow("a low told 31 days ago is forgotten")
        << 89900ll << QList<qlonglong>{2, 99900} << 89900ll << 31ll << true;
    QTest::newRow("a check after this one is not its past")
        << 89900ll << QList<qlonglong>{-1, 50000, 1, 99900} << -1ll << 0ll << true;
}

void TVerdictTest::newLow() {
    QFETCH(qlonglong, lowest);
    QFETCH(QList<qlonglong>, past);
    QFETCH(qlonglong, told);
    QFETCH(qlonglong, toldDaysAgo);
    QFETCH(bool, isNew);
    std::vector<TLowMark> marks;
    // Each pair becomes a mark at kNow minus that many days; an odd trailing element is skipped.
    for (qsizetype i = 0; i + 1 < past.size(); i += 2)
        marks.push_back({kNow - past[i] * kDay, past[i + 1]});
    TToldLow toldLow;
    // When nothing was told, toldLow keeps its default value.
    if (told >= 0)
        toldLow = {told, kNow - toldDaysAgo * kDay};
    QCOMPARE(IsNewLow(lowest, kNow, marks, toldLow), isNew);
}

void TVerdictTest::newLowText() {
    QCOMPARE(QString::fromStdString(NewLowText("手机", 89900, 129900)),
             QStringLiteral("「手机」30 天新低 ¥899（中位 ¥1,299）"));
    QCOMPARE(QString::fromStdString(NewLowText("手机", 89950, std::nullopt)),
             QStringLiteral("「手机」30 天新低 ¥899.50"));
}

void TVerdictTest::priceBins_data() {
    QTest::addColumn<QList<qlonglong>>("prices");
    QTest::addColumn<bool>("log");
    QTest::addColumn<QList<qlonglong>>("edges");
    QTest::addColumn<QList<int>>("counts");
    QTest::newRow("none") << QList<qlonglong>{} << false << QList<qlonglong>{} << QList<int>{};
    QTest::newRow("all alike") << QList<qlonglong>{500, 500, 500} << false
                               << QList<qlonglong>{500, 500} << QList<int>{3};
    // IQR 350, width 2 * 350 / 2 = 350 over a span of 700.
    QTest::newRow("freedman-diaconis, linear")
        << QList<qlonglong>{800, 100, 200, 300, 400, 500, 600, 700} << false
        << QList<qlonglong>{100, 450, 800} << QList<int>{4, 4};
    // Three decades: in log, IQR 1.5 decades, width 1.89 decades: two bins,
    // split at 10^3.5.
    QTest::newRow("over a decade, log") << QList<qlonglong>{100, 1000, 10000, 100000} << true
                                        << QList<qlonglong>{100, 3162, 100000} << QList<int>{2, 2};
    // A top price of exactly ten times the lowest stays linear, so log bins need more than a
    // decade.
    QTest::newRow("exactly a decade stays linear")
        << QList<qlonglong>{100, 400, 700, 1000} << false << QList<qlonglong>{100, 550, 1000}
        << QList<int>{2, 2};
    // No interquartile range: sqrt(10) rounded up.
    QTest::newRow("no IQR, sqrt(n) bins")
        << QList<qlonglong>{100, 100, 100, 100, 100, 100, 100, 100, 100, 200} << false
        << QList<qlonglong>{100, 125, 150, 175, 200} << QList<int>{9, 0, 0, 1};
    // 0,0,1,1 fall in [0,2), while 2,2,3,3 fill the last bin [2,3], since both its edges count.
    QTest::newRow("the top edge is the last bin's")
        << QList<qlonglong>{0, 0, 1, 1, 2, 2, 3, 3} << false << QList<qlonglong>{0, 2, 3}
        << QList<int>{4, 4};
}

void TVerdictTest::priceBins() {
    QFETCH(QList<qlonglong>, prices);
    QFETCH(bool, log);
    QFETCH(QList<qlonglong>, edges);
    QFETCH(QList<int>, counts);
    const TPriceBins bins = PriceBins(std::vector<std::int64_t>(prices.begin(), prices.end()));
    QCOMPARE(bins.Log, log);
    QCOMPARE(QList<qlonglong>(bins.Edges.begin(), bins.Edges.end()), edges);
    QCOMPARE(QList<int>(bins.Counts.begin(), bins.Counts.end()), counts);
    // Every price must fall in the bin whose edges enclose it, counting both edges, and a value
    // one outside either outer edge gives -1.
    for (qlonglong p : prices) {
        const int bin = bins.BinOf(p);
        QVERIFY(bin >= 0);
        QVERIFY(p >= bins.Edges[bin] && p <= bins.Edges[bin + 1]);
    }
    if (!prices.isEmpty()) {
        QCOMPARE(bins.BinOf(edges.front() - 1), -1);
        QCOMPARE(bins.BinOf(edges.back() + 1), -1);
    }
}

void TVerdictTest::priceBinsAreCapped() {
    // A tight crowd and one far item under a decade away: the rule would
    // ask for thousands of bins.
    std::vector<std::int64_t> prices;
    // 1000 prices from 100000 to 100009 plus 900000 make a ratio of 9, which stays linear. The bin
    // count hits kMaxPriceBins, all 1001 prices are counted, and the far item sits alone in the
    // last bin.
    for (int i = 0; i < 1000; ++i)
        prices.push_back(100000 + i % 10);
    prices.push_back(900000);
    const TPriceBins bins = PriceBins(prices);
    QVERIFY(!bins.Log);
    QCOMPARE(int(bins.Counts.size()), kMaxPriceBins);
    QCOMPARE(std::accumulate(bins.Counts.begin(), bins.Counts.end(), 0), 1001);
    QCOMPARE(bins.Counts.back(), 1);
}

QTEST_APPLESS_MAIN(TVerdictTest)
#include "tst_verdict.moc"
