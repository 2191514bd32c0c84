// The market's figures against values computed apart from the code (Python's
// statistics.quantiles(method="inclusive") on exact fractions, rounded half
// away from zero): quantiles, the mean of the lowest five, outliers, the
// too-few state, unknown post fees, exclusions, and the city and seller tables.
#include "desk/core/MarketStats.h"

#include <QTest>

using namespace vendrix::desk;

namespace {

// "price+fee" in cents, "price+?" for an unknown post fee, a trailing " x"
// for an excluded item; the iids are i0, i1, ... in order.
std::vector<TMarketItem> Items(const QStringList& rows) {
    std::vector<TMarketItem> items;
    for (const QString& row : rows) {
        TMarketItem item;
        // Ids follow the order of the rows, so the first row is i0, which the outlier expectations
        // rely on.
        item.Iid = "i" + std::to_string(items.size());
        const QStringList words = row.split(' ');
        const QStringList parts = words[0].split('+');
        item.PriceCents = parts[0].toLongLong();
        // An unknown fee leaves PostFeeCents unset; the stats then count the item in
        // WithoutPostFee and keep it out of the landed figures.
        if (parts[1] != "?")
            item.PostFeeCents = parts[1].toLongLong();
        // A row is excluded only when its second word is exactly x.
        item.Excluded = words.size() > 1 && words[1] == "x";
        items.push_back(item);
    }
    return items;
}

using TFigures = QList<qint64>; // lowest, P10, Q1, median, Q3, P90, highest, mean of lowest 5

} // namespace

class TMarketStatsTest : public QObject {
    Q_OBJECT

private slots:
    void figures_data();
    void figures();
    void groups_data();
    void groups();
};

void TMarketStatsTest::figures_data() {
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QList<int>>("counts"); // counted, excluded, without post fee, landed
    QTest::addColumn<QString>("tooFew");
    QTest::addColumn<TFigures>("figures");
    QTest::addColumn<QStringList>("outliers");

    // The landed price is price plus post fee, sorted 1000 1000 1200 2000 2000 2500 3000. The
    // inclusive method puts quantile p at index (n−1)p, so Q1 at 1.5 is 1100 and P90 at 5.4 is
    // 2500 + 0.4×500 = 2700; the lowest five average 7200/5 = 1440.
    QTest::newRow("odd count, post fee added")
        << QStringList{"1000+0", "1200+0", "990+10", "1500+500", "2500+0", "3000+0", "1800+200"}
        << QList<int>{7, 0, 0, 7} << QString()
        << TFigures{1000, 1000, 1100, 2000, 2250, 2700, 3000, 1440} << QStringList{};
    // With n = 8 the index factor is 7: P10 at 0.7 gives 170, the median at 3.5 gives 450, and P90
    // at 6.3 gives 700 + 0.3×300 = 790.
    QTest::newRow("even count") << QStringList{"100+0", "200+0", "300+0", "400+0",
                                               "500+0", "600+0", "700+0", "1000+0"}
                                << QList<int>{8, 0, 0, 8} << QString()
                                << TFigures{100, 170, 275, 450, 625, 790, 1000, 300}
                                << QStringList{};
    // Q3 at index 3.75 falls between a 500 and an 800: 500 + 0.75×300 = 725; the lowest five
    // average 2800/5 = 560.
    QTest::newRow("ties") << QStringList{"500+0", "500+0", "500+0", "500+0", "800+0", "800+0"}
                          << QList<int>{6, 0, 0, 6} << QString()
                          << TFigures{500, 500, 500, 500, 725, 800, 800, 560} << QStringList{};
    // Exact values P10 100.5, median 102.5 and P90 104.5 round up to 101, 103 and 105, while Q1
    // 101.25 rounds down to 101.
    QTest::newRow("half cents round away from zero")
        << QStringList{"100+0", "101+0", "102+0", "103+0", "104+0", "105+0"}
        << QList<int>{6, 0, 0, 6} << QString() << TFigures{100, 101, 101, 103, 104, 105, 105, 102}
        << QStringList{};
    // Four landed items are one short of a sample, as five are enough further down; the text
    // carries the count, and no figures are expected.
    QTest::newRow("four items: too few")
        << QStringList{"100+0", "200+0", "300+0", "400+0"} << QList<int>{4, 0, 0, 4}
        << QString("样本太少（4 件）") << TFigures{} << QStringList{};
    QTest::newRow("no item: too few") << QStringList{} << QList<int>{0, 0, 0, 0}
                                      << QString("样本太少（0 件）") << TFigures{} << QStringList{};
    // Too-few is judged on landed items, not on counted ones: six are counted, but only four have
    // a known fee.
    QTest::newRow("unknown post fees leave too few")
        << QStringList{"100+0", "200+0", "300+0", "400+0", "500+?", "600+?"}
        << QList<int>{6, 0, 2, 4} << QString("样本太少（4 件）") << TFigures{} << QStringList{};
    // The unknown-fee item adds to the count, but its price stays out of the figures, which match
    // those of the five known items.
    QTest::newRow("an unknown post fee is counted, not in the figures")
        << QStringList{"100+0", "200+0", "300+0", "400+0", "500+0", "99999+?"}
        << QList<int>{6, 0, 1, 5} << QString() << TFigures{100, 140, 200, 300, 400, 460, 500, 300}
        << QStringList{};
    // Excluded items are left out of every count, even with an unknown fee: the count is 5 and
    // WithoutPostFee stays 0.
    QTest::newRow("excluded items left out entirely")
        << QStringList{"100+0", "200+0", "300+0", "400+0", "500+0", "1+0 x", "99999+? x"}
        << QList<int>{5, 2, 0, 5} << QString() << TFigures{100, 140, 200, 300, 400, 460, 500, 300}
        << QStringList{};
    QTest::newRow("excluded items do not make up a sample")
        << QStringList{"100+0", "200+0", "300+0", "400+0", "500+0 x"} << QList<int>{4, 1, 0, 4}
        << QString("样本太少（4 件）") << TFigures{} << QStringList{};
    // With n = 9, Q1 sits at index 2 and Q3 at 6, so the IQR is 400 and the fences are 5100 − 600
    // = 4500 and 5500 + 600 = 6100. Both outliers stay in every figure: P90 at 7.2 is 5600 +
    // 0.2×84400 = 22480.
    QTest::newRow("outliers on both sides, still in the figures")
        << QStringList{"1+0",    "5000+0", "5100+0", "5200+0", "5300+0",
                       "5400+0", "5500+0", "5600+0", "90000+0"}
        << QList<int>{9, 0, 0, 9} << QString()
        << TFigures{1, 4000, 5100, 5300, 5500, 22480, 90000, 4120}
        << QStringList{"i0 异常低价 1", "i8 异常高价 90000"};
    // Q1 200, Q3 400: the upper fence is 700.
    QTest::newRow("a price on the fence is no outlier")
        << QStringList{"200+0", "200+0", "200+0", "400+0", "400+0", "400+0", "700+0"}
        << QList<int>{7, 0, 0, 7} << QString() << TFigures{200, 200, 200, 400, 400, 520, 700, 280}
        << QStringList{};
    // Only a landed price strictly above the fence is an outlier; 701 changes the highest but
    // leaves P90 at 400 + 0.4×301 = 520.4, rounded to 520.
    QTest::newRow("a cent past the fence is")
        << QStringList{"200+0", "200+0", "200+0", "400+0", "400+0", "400+0", "701+0"}
        << QList<int>{7, 0, 0, 7} << QString() << TFigures{200, 200, 200, 400, 400, 520, 701, 280}
        << QStringList{"i6 异常高价 701"};
}

void TMarketStatsTest::figures() {
    QFETCH(QStringList, items);
    QFETCH(QList<int>, counts);
    QFETCH(QString, tooFew);
    QFETCH(TFigures, figures);
    QFETCH(QStringList, outliers);

    const TMarketStats s = ComputeMarketStats(Items(items));
    // All four counts are compared at once, in the order the column's comment gives.
    QCOMPARE((QList<int>{s.Count, s.Excluded, s.WithoutPostFee, s.Landed}), counts);
    QCOMPARE(s.TooFew, !tooFew.isEmpty());
    QCOMPARE(QString::fromStdString(s.TooFewText), tooFew);
    // A too-few result must leave the outliers and both group tables empty; its figures column is
    // never compared.
    if (s.TooFew) {
        QVERIFY(s.Outliers.empty());
        QVERIFY(s.ByCity.empty() && s.BySeller.empty());
        return;
    }
    QCOMPARE((TFigures{s.LowestCents, s.P10Cents, s.Q1Cents, s.MedianCents, s.Q3Cents, s.P90Cents,
                       s.HighestCents, s.MeanLowest5Cents}),
             figures);
    QStringList found;
    // Each outlier becomes iid, label and landed cents in one string; OutlierLabel's UTF-8 bytes
    // are turned into a QString with their explicit length.
    for (const TOutlier& o : s.Outliers)
        found << QString("%1 %2 %3")
                     .arg(QString::fromStdString(o.Iid),
                          QString::fromUtf8(OutlierLabel(o.Kind).data(),
                                            static_cast<qsizetype>(OutlierLabel(o.Kind).size())))
                     .arg(o.LandedCents);
    QCOMPARE(found, outliers);
}

void TMarketStatsTest::groups_data() {
    // "city seller price fee", fee "?" when unknown.
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("byCity"); // "name count median lowest", "-" for none
    QTest::addColumn<QStringList>("bySeller");

    // Fifteen rows over twelve distinct cities: even rows go to one seller and odd rows to the
    // other, priced 1000 up by 100 with no post fee.
    QStringList twelveCities;
    const QStringList cities{"杭州", "杭州", "杭州", "上海", "上海", "北京", "广州", "深圳",
                             "南京", "成都", "武汉", "西安", "苏州", "重庆", "天津"};
    for (int i = 0; i < cities.size(); ++i)
        twelveCities
            << QString("%1 %2 %3 0").arg(cities[i], i % 2 ? "乙店" : "甲店").arg(1000 + i * 100);
    // Groups go largest first, and equal counts follow the code-point order of their names, so of
    // the ten single-item cities the last two in that order are dropped. 杭州's 1000, 1100 and 1200
    // give a median of 1100; the even-row seller's eight prices 1000…2400 give (1600 + 1800)/2 =
    // 1700.
    QTest::newRow("ten largest, ties by name")
        << twelveCities << QStringList{"杭州 3 1100 1000", "上海 2 1350 1300", "北京 1 1500 1500",
                                       "南京 1 1800 1800", "天津 1 2400 2400", "广州 1 1600 1600",
                                       "成都 1 1900 1900", "武汉 1 2000 2000", "深圳 1 1700 1700",
                                       "苏州 1 2200 2200"}
        << QStringList{"甲店 8 1700 1000", "乙店 7 1700 1100"};
    // An unknown-fee item counts in its group but gives no price, so a group of only such items
    // shows - for median and lowest. 上海's 500, 601, 700 and 800 give 650.5, rounded to 651; 北京's
    // known landed prices 100 and 210 give 155. The excluded row belongs to no group.
    QTest::newRow("an unknown post fee counts, without a price")
        << QStringList{"北京 甲店 100 0", "北京 甲店 300 ?", "北京 乙店 200 10",
                       "广州 丙店 999 ?", "上海 乙店 500 0", "上海 丙店 601 0",
                       "上海 丙店 700 0", "上海 丙店 800 0", "广州 丁店 5 0 x"}
        << QStringList{"上海 4 651 500", "北京 3 155 100", "广州 1 - -"}
        << QStringList{"丙店 4 700 601", "乙店 2 355 210", "甲店 2 100 100"};
}

void TMarketStatsTest::groups() {
    QFETCH(QStringList, items);
    QFETCH(QStringList, byCity);
    QFETCH(QStringList, bySeller);

    // Parses city, seller, price and fee plus an optional x, with ids given by position as in
    // Items.
    std::vector<TMarketItem> in;
    for (const QString& row : items) {
        const QStringList w = row.split(' ');
        TMarketItem item;
        item.Iid = "i" + std::to_string(in.size());
        item.City = w[0].toStdString();
        item.Nick = w[1].toStdString();
        item.PriceCents = w[2].toLongLong();
        if (w[3] != "?")
            item.PostFeeCents = w[3].toLongLong();
        item.Excluded = w.size() > 4 && w[4] == "x";
        in.push_back(item);
    }
    const TMarketStats s = ComputeMarketStats(in);
    const auto text = [](const std::vector<TGroupStats>& groups) {
        QStringList out;
        // An absent median or lowest prints as -, the form the expected rows use.
        const auto cents = [](const std::optional<std::int64_t>& c) {
            return c ? QString::number(*c) : QString("-");
        };
        for (const TGroupStats& g : groups)
            out << QString("%1 %2 %3 %4")
                       .arg(QString::fromStdString(g.Name))
                       .arg(g.Count)
                       .arg(cents(g.MedianCents), cents(g.LowestCents));
        return out;
    };
    QCOMPARE(text(s.ByCity), byCity);
    QCOMPARE(text(s.BySeller), bySeller);
}

QTEST_GUILESS_MAIN(TMarketStatsTest)
#include "tst_market_stats.moc"
