// A round's alerts as the notifications that tell them: one per saved
// search's round, item changes one each, muted and paused ones kept back.
#include "desk/core/Notices.h"

#include <QTest>

using namespace vendrix::desk;

namespace {

// "<search id> <kind> [args]": "1 new 3 2" (3 new, 2 newly matching),
// "1 drop 7", "1 target 7" (a drop that reached it), "0 delisted 9",
// "0 gone 9", "1 low". Search 1 is 「包包」, 2 「手机」; drops are ¥150 → ¥129.
TAlert Parse(const QString& row) {
    // Fields are split on single spaces: p[0] is the search id and p[1] the kind, and the
    // remaining fields depend on the kind.
    const QStringList p = row.split(' ');
    TAlert a;
    a.SearchId = p[0].toLongLong();
    // Only ids 1 and 2 get a name. Any other id, such as the 0 used for item changes, gets an
    // empty name, and the expected strings show those alerts as item notices.
    a.SearchName = a.SearchId == 1 ? "包包" : a.SearchId == 2 ? "手机" : "";
    const QString kind = p[1];
    if (kind == "new") {
        a.Kind = EAlert::NewItems;
        a.Count = p[2].toInt();
        a.Entered = p[3].toInt();
        // New and newly matching items share a single id and title list numbered from 1. "1 new 3
        // 2", for example, gives n1 to n5 and 新1 to 新5.
        for (int i = 1; i <= a.Count + a.Entered; ++i) {
            a.NewIids.push_back("n" + std::to_string(i));
            a.NewTitles.push_back("新" + std::to_string(i));
        }
        return a;
    }
    if (kind == "low") {
        a.Kind = EAlert::NewLow;
        // 89900 cents is what the expected text shows as ¥899.
        a.ToCents = 89900;
        return a;
    }
    a.Iid = p[2].toStdString();
    a.Title = "宝贝" + a.Iid;
    // Every item change starts as 15000 → 12900 cents, shown as ¥150 → ¥129 in kDrop7 and kDrop8.
    a.FromCents = 15000;
    a.ToCents = 12900;
    if (kind == "drop") {
        a.Kind = EAlert::PriceDrop;
    } else if (kind == "target") {
        a.Kind = EAlert::TargetReached;
        // 13000 is above the new 12900 price, so the drop has reached the target, shown as 目标
        // ¥130.
        a.TargetCents = 13000;
    } else {
        a.Kind = kind == "gone" ? EAlert::NoLongerFound : EAlert::Delisted;
        // Gone and delisted alerts carry no prices, so both are cleared after the drop defaults
        // above.
        a.FromCents = a.ToCents = 0;
    }
    return a;
}

// "<fate> <summary> | <line>; <line> [<new ids>]"
QString Show(const TNotice& n) {
    // Indexed by the integer value of n.Fate, so these words must stand in the order of the fate
    // values for the expected strings to match.
    static const char* const fates[] = {"notified", "undelivered", "muted", "paused"};
    // Builds "<fate> <summary>", then appends " | " and the lines, and then the new ids in
    // brackets. Each part is added only when it is non-empty.
    QString out = QString(fates[int(n.Fate)]) + " " + QString::fromStdString(n.Summary);
    QStringList lines;
    for (const std::string& line : n.Lines)
        lines << QString::fromStdString(line);
    if (!lines.isEmpty())
        out += " | " + lines.join("; ");
    QStringList ids;
    for (const std::string& iid : n.NewIids)
        ids << QString::fromStdString(iid);
    if (!ids.isEmpty())
        out += " [" + ids.join(' ') + "]";
    return out;
}

// The texts Parse's drops and targets produce for items 7 and 8. kTarget8 is the drop sentence
// followed by the target clause.
const QString kDrop7 = "「宝贝7」降价 ¥150 → ¥129";
const QString kDrop8 = "「宝贝8」降价 ¥150 → ¥129";
const QString kTarget8 = "「宝贝8」降价 ¥150 → ¥129，已到目标价：¥129（目标 ¥130）";

} // namespace

class TNoticesTest : public QObject {
    Q_OBJECT

private slots:
    void grouping_data();
    void grouping();
    void record();
};

void TNoticesTest::grouping_data() {
    // Each row gives the round's alerts in Parse's notation, the pause flag, the muted search ids,
    // the muted item ids, and one Show line per expected notice in order.
    QTest::addColumn<QStringList>("alerts");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QList<qlonglong>>("mutedSearches");
    QTest::addColumn<QStringList>("mutedItems");
    QTest::addColumn<QStringList>("expected");
    const QList<qlonglong> none;
    QTest::newRow("nothing") << QStringList{} << false << none << QStringList{} << QStringList{};
    // The summary carries the count, and the body lists the titles themselves rather than
    // repeating it.
    QTest::newRow("new items: the titles, not the count again")
        << QStringList{"1 new 3 0"} << false << none << QStringList{}
        << QStringList{"notified 「包包」：3 件新宝贝 | 新1; 新2; 新3 [n1 n2 n3]"};
    // Drops and new items of the same search make a single notice. The drop lines come before the
    // new titles in the body.
    QTest::newRow("new items and drops: one notification")
        << QStringList{"1 new 3 0", "1 drop 7", "1 drop 8"} << false << none << QStringList{}
        << QStringList{"notified 「包包」：3 件新宝贝，2 件降价 | " + kDrop7 + "; " + kDrop8 +
                       "; 新1; 新2; 新3 [n1 n2 n3]"};
    // A drop that reached the target counts only as a target. Item 7 is the one 降价 and item 8 the
    // one 到目标价, with the newly matching item counted apart from the new one.
    QTest::newRow("every part; a drop to the target counts as the target")
        << QStringList{"1 new 1 1", "1 drop 7", "1 target 8"} << false << none << QStringList{}
        << QStringList{"notified 「包包」：1 件新宝贝，1 件新进入条件，1 件降价，1 件到目标价 | " +
                       kDrop7 + "; " + kTarget8 + "; 新1; 新2 [n1 n2]"};
    QTest::newRow("only newly matching")
        << QStringList{"1 new 0 2"} << false << none << QStringList{}
        << QStringList{"notified 「包包」：2 件新进入条件 | 新1; 新2 [n1 n2]"};
    // With a single alert in the round, the notice is that change's own sentence, with no round
    // summary or body.
    QTest::newRow("a round of one change is that change's own")
        << QStringList{"1 target 8"} << false << none << QStringList{}
        << QStringList{"notified " + kTarget8};
    // Of eight lines (one drop and seven titles), four are shown and the other four are counted.
    // The bracketed ids still hold all seven new items.
    QTest::newRow("more lines than fit are counted")
        << QStringList{"1 new 7 0", "1 drop 7"} << false << none << QStringList{}
        << QStringList{"notified 「包包」：7 件新宝贝，1 件降价 | " + kDrop7 +
                       "; 新1; 新2; 新3; ……另有 4 件 [n1 n2 n3 n4 n5 n6 n7]"};
    // Round notices come first, in the order of each search's first alert, then each item change
    // and new low on its own in input order. "2 drop 7" joins search 2's round, while "0 drop 8"
    // stands alone.
    QTest::newRow("one per search, in order; item changes and new lows one each")
        << QStringList{"2 drop 7", "0 gone 9", "1 new 1 0", "2 new 1 0", "1 low", "0 drop 8"}
        << false << none << QStringList{}
        << QStringList{"notified 「手机」：1 件新宝贝，1 件降价 | " + kDrop7 + "; 新1 [n1]",
                       "notified 「包包」：1 件新宝贝 | 新1 [n1]", "notified 「宝贝9」已找不到了",
                       "notified 「包包」30 天新低 ¥899", "notified " + kDrop8};
    // Pausing outranks muting: search 1 and item 7 are muted here, yet every notice is marked
    // paused, and item 7's drop still sits in the round.
    QTest::newRow("paused: all kept back, grouped alike")
        << QStringList{"1 new 1 0", "1 drop 7", "0 delisted 9"} << true << QList<qlonglong>{1}
        << QStringList{"7"}
        << QStringList{"paused 「包包」：1 件新宝贝，1 件降价 | " + kDrop7 + "; 新1 [n1]",
                       "paused 「宝贝9」已下架"};
    // Muting a search keeps back its new items and its new low, but a watched item's drop still
    // goes out. Left alone, it becomes its own notice, and the notified ones come before the
    // muted.
    QTest::newRow("a muted search: its finds kept back, not its watched items' drops")
        << QStringList{"1 new 2 0", "1 drop 7", "1 low", "2 new 1 0"} << false
        << QList<qlonglong>{1} << QStringList{}
        << QStringList{"notified " + kDrop7, "notified 「手机」：1 件新宝贝 | 新1 [n1]",
                       "muted 「包包」：2 件新宝贝 | 新1; 新2 [n1 n2]",
                       "muted 「包包」30 天新低 ¥899"};
    // Each muted item change is kept back on its own notice, while the round is still told with
    // the rest: item 8's drop and the new item.
    QTest::newRow("a muted item: its changes kept back, the round told without it")
        << QStringList{"1 new 1 0", "1 drop 7", "1 drop 8", "0 delisted 7"} << false << none
        << QStringList{"7"}
        << QStringList{"notified 「包包」：1 件新宝贝，1 件降价 | " + kDrop8 + "; 新1 [n1]",
                       "muted " + kDrop7, "muted 「宝贝7」已下架"};
}

void TNoticesTest::grouping() {
    QFETCH(QStringList, alerts);
    QFETCH(bool, paused);
    QFETCH(QList<qlonglong>, mutedSearches);
    QFETCH(QStringList, mutedItems);
    QFETCH(QStringList, expected);
    // Turns each row into an alert, in the order given.
    std::vector<TAlert> round;
    for (const QString& row : alerts)
        round.push_back(Parse(row));
    TAlertSettings settings;
    settings.Paused = paused;
    for (qlonglong id : mutedSearches)
        settings.MutedSearches.insert(id);
    for (const QString& iid : mutedItems)
        settings.MutedItems.insert(iid.toStdString());
    QStringList got;
    // Each notice Notices returns becomes one Show line, and the list is compared in order.
    for (const TNotice& n : Notices(round, settings))
        got << Show(n);
    QCOMPARE(got, expected);
}

// The history's row keeps what was said and what it was about.
void TNoticesTest::record() {
    // Two alerts of search 1 with default settings make exactly one round notice.
    const auto notices = Notices({Parse("1 new 2 0"), Parse("1 drop 7")}, {});
    QCOMPARE(notices.size(), std::size_t(1));
    // 500 is the time the record is stamped with.
    const TAlertRecord r = RecordOf(notices[0], 500);
    QCOMPARE(r.Time, TTime(500));
    QCOMPARE(r.SearchId, std::int64_t(1));
    // A notice grouping a round is recorded with the kind "round".
    QCOMPARE(r.Kind, std::string("round"));
    // The record's text is the summary and each body line, joined with newlines.
    QCOMPARE(QString::fromStdString(r.Text),
             "「包包」：2 件新宝贝，1 件降价\n" + kDrop7 + "\n新1\n新2");
    QCOMPARE(r.NewIids, (std::vector<std::string>{"n1", "n2"}));
    // A single alert passed through NoticeOf keeps its iid, its kind's name and its title in the
    // record.
    const TAlertRecord item = RecordOf(NoticeOf(Parse("0 gone 9")), 600);
    QCOMPARE(item.Iid, std::string("9"));
    QCOMPARE(item.Kind, std::string("gone"));
    QCOMPARE(item.Title, std::string("宝贝9"));
}

QTEST_GUILESS_MAIN(TNoticesTest)
#include "tst_notices.moc"
