#include "search/GbkText.h"
#include "search/Mapping.h"
#include "search/Narrowing.h"
#include "search/PlatformTime.h"
#include "search/Query.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace vendrix::search;
using namespace vendrix;

Q_DECLARE_METATYPE(vendrix::search::TControlSnapshot)

namespace {

QString Param(TSearchState& s, const QString& name) {
    if (name == "PageSize")
        return QString::number(s.PageSize);
    const std::string* value = ParamValue(s, name.toStdString());
    return value ? QString::fromStdString(*value) : QStringLiteral("<no such parameter>");
}

TControlSnapshot With(std::initializer_list<std::pair<ECheck, bool>> ticks,
                      TControlSnapshot c = {}) {
    for (auto [box, on] : ticks)
        c.SetTicked(box, on);
    return c;
}

// The state a search from the window's start-up values produces.
TSearchState StartState() {
    TSearchState s;
    s.PageNo = 1;
    ApplyMapping(TControlSnapshot{}, s);
    return s;
}

const QDateTime kTime(QDate(2010, 2, 9), QTime(14, 5, 9));

std::map<std::string, std::string> SplitQuery(const std::string& query) {
    std::map<std::string, std::string> entries;
    for (const QString& e : QString::fromStdString(query).split('&', Qt::SkipEmptyParts)) {
        const auto eq = e.indexOf('=');
        entries[e.left(eq).toStdString()] = e.mid(eq + 1).toStdString();
    }
    return entries;
}

} // namespace

class TestSearch : public QObject {
    Q_OBJECT

private slots:
    void mapping_data() {
        QTest::addColumn<TControlSnapshot>("controls");
        QTest::addColumn<bool>("fromTree");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("expected");

        TControlSnapshot c;
        QTest::newRow("start values: new goods") << c << false << "stuff_status"
                                                 << "new";
        QTest::newRow("no condition ticked")
            << With({{ECheck::Newgoods, false}}) << false << "stuff_status"
            << "";
        QTest::newRow("new and unused: unused wins")
            << With({{ECheck::Unusedgoods, true}}) << false << "stuff_status"
            << "unused";
        QTest::newRow("second and unused: unused wins") << With({{ECheck::Newgoods, false},
                                                                 {ECheck::Secondgoods, true},
                                                                 {ECheck::Unusedgoods, true}})
                                                        << false << "stuff_status"
                                                        << "unused";
        QTest::newRow("new and second: second wins")
            << With({{ECheck::Secondgoods, true}}) << false << "stuff_status"
            << "second";

        c = {};
        c.LocalIndex = 0;
        QTest::newRow("city index 0 is empty") << c << false << "location.city"
                                               << "";
        c.LocalIndex = 1;
        QTest::newRow("city index 1") << c << false << "location.city"
                                      << "北京";
        c.LocalIndex = 62;
        QTest::newRow("city index 62") << c << false << "location.city"
                                       << "海外";

        c = {};
        c.SelectedCid = 50013151;
        QTest::newRow("all classes sends no cid") << c << false << "cid"
                                                  << "";
        QTest::newRow("FromTree overrides all classes") << c << true << "cid"
                                                        << "50013151";
        c.ClassIndex = 1;
        QTest::newRow("current class") << c << false << "cid"
                                       << "50013151";
        c.SelectedCid = 0;
        QTest::newRow("group node gives 0") << c << false << "cid"
                                            << "0";

        c = {};
        c.MinCreditIndex = 0;
        c.MaxCreditIndex = 19;
        QTest::newRow("credit index 0") << c << false << "start_score"
                                        << "1";
        QTest::newRow("credit index 19") << c << false << "end_score"
                                         << "20";
        QTest::newRow("credit start index 14") << TControlSnapshot{} << false << "end_score"
                                               << "15";

        c = {};
        c.MinPrice = "";
        c.MaxPrice = " 0500 ";
        QTest::newRow("empty price passes") << c << false << "start_price"
                                            << "";
        QTest::newRow("price as typed") << c << false << "end_price"
                                        << " 0500 ";
        c.KeyWord = "  ";
        QTest::newRow("keyword as typed") << c << false << "q"
                                          << "  ";

        c = {};
        QTest::newRow("default order") << c << false << "order_by"
                                       << "list_time:asc";
        c.OrderIndex = 2;
        QTest::newRow("credit order") << c << false << "order_by"
                                      << "seller_credit:desc";
        QTest::newRow("default page size") << TControlSnapshot{} << false << "PageSize"
                                           << "40";
        c.PageSizeIndex = 4;
        QTest::newRow("200 a page") << c << false << "PageSize"
                                    << "200";
        c.PageSizeIndex = -1;
        QTest::newRow("no page size selected") << c << false << "PageSize"
                                               << "0";

        const TControlSnapshot all = With({{ECheck::Iscod, true},
                                           {ECheck::Ismall, true},
                                           {ECheck::Onestation, true},
                                           {ECheck::Isprepay, true},
                                           {ECheck::Proservice, true},
                                           {ECheck::Gensecurity, true},
                                           {ECheck::WwStatus, true}});
        for (const auto& box : kCheckBoxes) {
            if (box.Param == "stuff_status")
                continue;
            QTest::addRow("%s ticked", box.Control.data())
                << all << false << QString::fromUtf8(box.Param.data(), box.Param.size())
                << QString::fromUtf8(box.Value.data(), box.Value.size());
            QTest::addRow("%s unticked", box.Control.data())
                << TControlSnapshot{} << false
                << QString::fromUtf8(box.Param.data(), box.Param.size()) << "";
        }
    }

    void mapping() {
        QFETCH(TControlSnapshot, controls);
        QFETCH(bool, fromTree);
        QFETCH(QString, param);
        QFETCH(QString, expected);

        TSearchState state;
        state.FromTree = fromTree;
        state.cid = "stale";
        state.stuff_status = "stale";
        ApplyMapping(controls, state);
        QCOMPARE(Param(state, param), expected);
        QCOMPARE(state.FromTree, fromTree);
    }

    // Which controls narrow a search: the one rule the status line's hint and
    // the desk's summary both word.
    void narrowing_data() {
        QTest::addColumn<TControlSnapshot>("controls");
        QTest::addColumn<QStringList>("expected");
        const TControlSnapshot start;
        QTest::newRow("start values: the credit ends short of the list")
            << start << QStringList{"minPrice", "maxPrice", "credit", "NewgoodsChk"};
        const TControlSnapshot open = WithoutFilters(start);
        QTest::newRow("without filters") << open << QStringList();
        TControlSnapshot c = open;
        c.MaxCreditIndex = kMaxCreditStart;
        QTest::newRow("credit up to the start value") << c << QStringList{"credit"};
        c = open;
        c.MinCreditIndex = 1;
        QTest::newRow("credit from the second level") << c << QStringList{"credit"};
        c = open;
        c.MaxPrice = "80";
        c.LocalIndex = 3;
        c.SetTicked(ECheck::WwStatus, true);
        QTest::newRow("upper price, a city, a box")
            << c << QStringList{"maxPrice", "WwStatusChk", "city"};
        // Keyword, category, order and page size are the search itself.
        c = open;
        c.KeyWord = "T恤";
        c.ClassIndex = 1;
        c.SelectedCid = 50;
        c.OrderIndex = 0;
        c.PageSizeIndex = 4;
        QTest::newRow("keyword, category, order, page size") << c << QStringList();
    }

    void narrowing() {
        QFETCH(TControlSnapshot, controls);
        QFETCH(QStringList, expected);
        const TNarrowing n = Narrowing(controls);
        QStringList named;
        if (n.MinPrice)
            named << "minPrice";
        if (n.MaxPrice)
            named << "maxPrice";
        if (n.Credit)
            named << "credit";
        for (const auto& box : kCheckBoxes)
            if (n.Box(box.Check))
                named << QString::fromUtf8(box.Control.data(), box.Control.size());
        if (n.City)
            named << "city";
        QCOMPARE(named, expected);
        QCOMPARE(n.Any(), !expected.isEmpty());
        QVERIFY(!Narrowing(WithoutFilters(controls)).Any());
    }

    void compareParams_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("equal") << "q=x"
                               << "q=x" << 0;
        QTest::newRow("case folded") << "Q=abc"
                                     << "q=ABC" << 0;
        QTest::newRow("prefix first") << "v=2"
                                      << "v=2.0" << -1;
        QTest::newRow("letter before underscore") << "pageX"
                                                  << "page_" << -1;
        QTest::newRow("by folded code") << "is_cod="
                                        << "is_mall=" << -1;
        QTest::newRow("digits before letters") << "a1"
                                               << "aA" << -1;
    }

    void compareParams() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const auto sgn = [](int v) { return (v > 0) - (v < 0); };
        QCOMPARE(sgn(CompareParams(a.toStdString(), b.toStdString())), sign);
        QCOMPARE(sgn(CompareParams(b.toStdString(), a.toStdString())), -sign);
    }

    void urlEncode_data() {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<bool>("plus");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("space and slash") << QByteArray("a b/c") << true << QByteArray("a+b%2Fc");
        QTest::newRow("space without plus") << QByteArray("a b") << false << QByteArray("a%20b");
        QTest::newRow("kept as they are")
            << QByteArray("%&-.=_09AZaz") << true << QByteArray("%&-.=_09AZaz");
        QTest::newRow("others upper-case hex")
            << QByteArray(",:+~*\x7f") << true << QByteArray("%2C%3A%2B%7E%2A%7F");
        QTest::newRow("utf-8 bytes") << QByteArray("包") << true << QByteArray("%E5%8C%85");
        QTest::newRow("high bytes") << QByteArray("\xff\x80", 2) << true << QByteArray("%FF%80");
    }

    void urlEncode() {
        QFETCH(QByteArray, in);
        QFETCH(bool, plus);
        QFETCH(QByteArray, out);
        QCOMPARE(QByteArray::fromStdString(UrlEncode(in.toStdString(), plus)), out);
    }

    void deleteChars() {
        QCOMPARE(DeleteChars("a=b&c==&", "=&"), std::string("abc"));
        QCOMPARE(DeleteChars("", "=&"), std::string());
    }

    void paramStringOrderAndShape() {
        TSearchState empty;
        const std::string params = BuildParamString(empty, "12345678", "2010-02-09 14:05:09");
        QVERIFY(params.ends_with("&"));
        QVERIFY(params.find("&&") == std::string::npos);
        std::vector<std::string> names;
        for (const QString& e : QString::fromStdString(params).split('&', Qt::SkipEmptyParts))
            names.push_back(e.left(e.indexOf('=')).toStdString());
        const std::vector<std::string> expected = {"api_key",          "cid",
                                                   "end_price",        "end_score",
                                                   "fields",           "format",
                                                   "genuine_security", "is_cod",
                                                   "is_mall",          "is_prepay",
                                                   "location.city",    "method",
                                                   "one_station",      "order_by",
                                                   "page_no",          "page_size",
                                                   "promoted_service", "q",
                                                   "sign_method",      "start_price",
                                                   "start_score",      "stuff_status",
                                                   "timestamp",        "v",
                                                   "ww_status"};
        QCOMPARE(names, expected);
        for (const std::string& name : expected)
            QVERIFY(ParamValue(empty, name) || name == "api_key" || name == "method" ||
                    name == "fields" || name == "format" || name == "page_no" ||
                    name == "page_size" || name == "sign_method" || name == "timestamp" ||
                    name == "v");
        QVERIFY(!ParamValue(empty, "sign"));
    }

    void emptyStateSendsEveryName() {
        TSearchState empty;
        const std::string query =
            BuildQuery(empty, "12345678", "0123456789abcdef0123456789abcdef", kTime);
        const auto entries = SplitQuery(query);
        QCOMPARE(entries.size(), std::size_t(26));
        QVERIFY(query.find("&ww_status=&sign=") != std::string::npos);
        QVERIFY(query.find("&&") == std::string::npos);
        QVERIFY(QRegularExpression("^[0-9A-F]{32}$")
                    .match(QString::fromStdString(entries.at("sign")))
                    .hasMatch());
        QCOMPARE(entries.at("q"), std::string());
        QCOMPARE(entries.at("timestamp"), std::string("2010-02-09+14%3A05%3A09"));
    }

    // Known answer worked out independently: python's urllib.parse.quote for the
    // encoding and md5sum over secret + stripped parameters + secret.
    void knownAnswer() {
        const std::string query =
            BuildQuery(StartState(), "12345678", "0123456789abcdef0123456789abcdef", kTime);
        QCOMPARE(
            QString::fromStdString(query),
            QStringLiteral(
                "api_key=12345678&cid=&end_price=500&end_score=15&fields=iid%2Cpic_url%2Ctitle%"
                "2Cnick%2Clocation%2Cprice%2Cpost_fee%2Cvolume%2Cscore&format=json&genuine_"
                "security=&is_cod=&is_mall=&is_prepay=&location.city=&method=taobao.items."
                "search&one_station=&order_by=list_time%3Aasc&page_no=1&page_size=40&promoted_"
                "service=&q=%E5%8C%85%E5%8C%85&sign_method=md5&start_price=100&start_score=1&"
                "stuff_status=new&timestamp=2010-02-09+14%3A05%3A09&v=2.0&ww_status=&sign="
                "88DAF0A6A49B37BAF87407893B754530"));
    }

    // Recomputes a signature with md5sum, to check keywords that carry "=", "&"
    // and spaces are signed over their raw bytes without "=" and "&".
    void signatureOverRawKeyword_data() {
        QTest::addColumn<QString>("keyword");
        QTest::newRow("space") << "red bag";
        QTest::newRow("ampersand and equals") << "a&b=c";
        QTest::newRow("percent") << "100%";
        QTest::newRow("chinese and emoji") << "女包😀";
    }

    void signatureOverRawKeyword() {
        QFETCH(QString, keyword);
        TSearchState s = StartState();
        s.q = keyword.toStdString();
        const std::string secret = "0123456789abcdef0123456789abcdef";
        const std::string params = BuildParamString(s, "12345678", FormatTimestamp(kTime));
        const std::string query = BuildQuery(s, "12345678", secret, kTime);

        QProcess md5sum;
        md5sum.start("md5sum", {});
        QVERIFY(md5sum.waitForStarted());
        md5sum.write(QByteArray::fromStdString(secret + DeleteChars(params, "=&") + secret));
        md5sum.closeWriteChannel();
        QVERIFY(md5sum.waitForFinished());
        const QByteArray expectedSign = md5sum.readAllStandardOutput().left(32).toUpper();
        QVERIFY(query.ends_with("sign=" + expectedSign.toStdString()));

        // The keyword goes out percent-encoded, with "&" and "=" as they are.
        const std::string sent = "&q=" + UrlEncode(s.q, true) + "&";
        QVERIFY2(query.find(sent) != std::string::npos, sent.c_str());
        if (keyword.contains(' '))
            QVERIFY(query.find("q=red+bag&") != std::string::npos);
        if (keyword.contains(QStringLiteral("女")))
            QVERIFY(query.find("q=%E5%A5%B3%E5%8C%85%F0%9F%98%80&") != std::string::npos);
    }

    // Worked out as knownAnswer's: python's quote and md5 over the sorted entries.
    void itemGetKnownAnswer() {
        QCOMPARE(QString::fromStdString(BuildItemGetQuery(
                     "520000000123", "12345678", "0123456789abcdef0123456789abcdef", kTime)),
                 QStringLiteral(
                     "app_key=12345678&fields=num_iid%2Ctitle%2Cnick%2Cprice%2Cpost_fee%"
                     "2Clocation%2Cpic_url%2Cvolume%2Cscore%2Capprove_status%2Clist_time&format="
                     "json&method=taobao.item.get&num_iid=520000000123&sign_method=md5&"
                     "timestamp=2010-02-09+14%3A05%3A09&v=2.0&sign="
                     "7CC4B151A9E11D4D02F93862E8D9BABC"));
    }

    // A check's query is the window's search but for order, page and fields,
    // signed over what it sends.
    void newestFirstQuery() {
        TSearchState s = StartState();
        s.q = "a&b=c";
        const std::string secret = "0123456789abcdef0123456789abcdef";
        auto window = SplitQuery(BuildQuery(s, "12345678", secret, kTime));
        auto check = SplitQuery(BuildNewestFirstQuery(s, 3, "12345678", secret, kTime));
        QCOMPARE(check.at("order_by"), std::string("list_time%3Adesc"));
        QCOMPARE(check.at("page_no"), std::string("3"));
        QCOMPARE(check.at("fields"), window.at("fields") + "%2Clist_time");
        QCOMPARE(window.at("order_by"), std::string("list_time%3Aasc")); // the state's own
        const std::string sign = check.at("sign");
        for (const char* changed : {"order_by", "page_no", "fields", "sign"}) {
            window.erase(changed);
            check.erase(changed);
        }
        QCOMPARE(check, window);

        s.order_by = "list_time:desc";
        s.PageNo = 3;
        std::string params = BuildParamString(s, "12345678", FormatTimestamp(kTime));
        params.replace(params.find("score&"), 5, "score,list_time");
        QCOMPARE(sign, BuildSign(params, secret));
    }

    void platformTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("epoch"); // worked out with python's datetime at UTC+8
        QTest::addColumn<bool>("valid");
        QTest::newRow("the epoch in Beijing") << "1970-01-01 08:00:00" << qint64(0) << true;
        QTest::newRow("before the epoch") << "1969-12-31 23:59:59" << qint64(-28801) << true;
        QTest::newRow("an afternoon") << "2026-03-14 15:09:26" << qint64(1773472166) << true;
        QTest::newRow("leap day") << "2024-02-29 23:59:59" << qint64(1709222399) << true;
        QTest::newRow("no such day") << "2025-02-29 00:00:00" << qint64(0) << false;
        QTest::newRow("month 13") << "2026-13-01 00:00:00" << qint64(0) << false;
        QTest::newRow("hour 24") << "2026-03-14 24:00:00" << qint64(0) << false;
        QTest::newRow("minute 60") << "2026-03-14 12:60:00" << qint64(0) << false;
        QTest::newRow("ISO form") << "2026-03-14T15:09:26" << qint64(0) << false;
        QTest::newRow("a sign") << "+026-03-14 15:09:26" << qint64(0) << false;
        QTest::newRow("a blank for a digit") << "2026-03-14 15:09: 6" << qint64(0) << false;
        QTest::newRow("seconds missing") << "2026-03-14 15:09" << qint64(0) << false;
        QTest::newRow("empty") << "" << qint64(0) << false;
    }
    void platformTime() {
        QFETCH(QString, text);
        QFETCH(qint64, epoch);
        QFETCH(bool, valid);
        const auto parsed = ParsePlatformTime(text.toStdString());
        QCOMPARE(parsed.has_value(), valid);
        if (valid) {
            QCOMPARE(*parsed, epoch);
            QCOMPARE(QString::fromStdString(FormatPlatformTime(epoch)), text);
        }
    }

    void timestampIsLocalWallClock() {
        QCOMPARE(FormatTimestamp(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))),
                 std::string("2026-01-02 03:04:05"));
        QCOMPARE(FormatTimestamp(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))),
                 std::string("2026-12-31 23:59:59"));
    }

    void gbkRoundTrip_data() {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QByteArray>("gbk");
        QTest::newRow("ascii") << QByteArray("1x,0,abc") << QByteArray("1x,0,abc");
        QTest::newRow("chinese") << QByteArray("服饰/鞋/包")
                                 << QByteArray("\xB7\xFE\xCA\xCE/\xD0\xAC/\xB0\xFC");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void gbkRoundTrip() {
        QFETCH(QByteArray, utf8);
        QFETCH(QByteArray, gbk);
        QCOMPARE(QByteArray::fromStdString(search::Utf8ToGbk(utf8.toStdString())), gbk);
        QCOMPARE(QByteArray::fromStdString(search::GbkToUtf8(gbk.toStdString())), utf8);
    }

    void gbkErrors() {
        QVERIFY_THROWS_EXCEPTION(search::TDecodeError, search::GbkToUtf8("\xB7"));     // cut short
        QVERIFY_THROWS_EXCEPTION(search::TDecodeError, search::GbkToUtf8("\xB7\x20")); // bad trail
        QVERIFY_THROWS_EXCEPTION(search::TDecodeError, search::Utf8ToGbk("\xE5\x8C")); // cut short
        QCOMPARE(QByteArray::fromStdString(search::Latin1ToUtf8("caf\xE9")), QByteArray("café"));
        QVERIFY(search::IsValidUtf8("包包"));
        QVERIFY(!search::IsValidUtf8("\xE5\x8C"));
        QVERIFY(!search::IsValidUtf8("\xED\xA0\x80")); // a surrogate
    }

    void gbkCut_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("cut");
        // 22 ideographs and an ASCII letter: 45 GBK bytes.
        const QString name45 = QString(22, QChar(0x5305)) + "a";
        QTest::newRow("45 bytes cut to 40") << name45 << 40 << 45 << QString(20, QChar(0x5305));
        const QString odd = "a" + QString(22, QChar(0x5305));
        QTest::newRow("never splits a character")
            << odd << 40 << 45 << "a" + QString(19, QChar(0x5305));
        QTest::newRow("fits") << "服饰/鞋/包" << 40 << 10 << "服饰/鞋/包";
        QTest::newRow("exactly full")
            << QString(10, QChar(0x5305)) << 20 << 20 << QString(10, QChar(0x5305));
        QTest::newRow("GB18030-only character is 4") << "a😀b" << 5 << 6 << "a😀";
        QTest::newRow("full-width punctuation") << "（）" << 3 << 4 << "（";
    }

    void gbkCut() {
        QFETCH(QString, text);
        QFETCH(int, capacity);
        QFETCH(int, length);
        QFETCH(QString, cut);
        const std::string utf8 = text.toStdString();
        QCOMPARE(search::GbkLength(utf8), std::size_t(length));
        QCOMPARE(search::Utf8ToGbk(utf8).size(), std::size_t(length));
        const std::string_view got = search::CutToGbkLength(utf8, capacity);
        QCOMPARE(QString::fromUtf8(got.data(), got.size()), cut);
        QVERIFY(search::GbkLength(got) <= std::size_t(capacity));
    }
};

QTEST_GUILESS_MAIN(TestSearch)
#include "tst_search.moc"
