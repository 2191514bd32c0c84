// What a check tells the user: new items, drops, targets and missing items,
// each once; and the texts the notifications carry.
#include "desk/core/Alerts.h"

#include <QTest>

using namespace vendrix::desk;

namespace {

// Builds a found item with prices in cents and the title "宝贝" plus the id; newItems rebuilds the
// expected titles from that same prefix.
TFoundItem Found(const std::string& iid, std::int64_t price, std::int64_t fee = 0) {
    TFoundItem f;
    f.Iid = iid;
    f.Title = "宝贝" + iid;
    f.PriceCents = price;
    f.PostFeeCents = fee;
    return f;
}

// Renders alerts as short text so that a whole check's outcome compares with one string. Cents are
// divided by 100 with integer division, so 49001 shows as 490.
QString Kinds(const std::vector<TAlert>& alerts) {
    QStringList out;
    for (const TAlert& a : alerts) {
        switch (a.Kind) {
        case EAlert::NewItems:
            // " +E entered" is added only when Entered is non-zero, so "new 2 +1 entered" and "new
            // 3" can both occur.
            out << QString("new %1").arg(a.Count) +
                       (a.Entered ? QString(" +%1 entered").arg(a.Entered) : QString());
            break;
        case EAlert::Delisted:
            out << "delisted";
            break;
        case EAlert::NewLow:
            out << QString("low %1").arg(a.ToCents / 100);
            break;
        case EAlert::PriceDrop:
            out << QString("drop %1>%2").arg(a.FromCents / 100).arg(a.ToCents / 100);
            break;
        case EAlert::TargetReached:
            // A target alert with a non-zero FromCents is a drop that also reached the target.
            // Both "%2" take ToCents, so 12000 to 9900 reads "drop 120>99 target 99". With
            // FromCents zero it reads "target 99".
            out << (a.FromCents ? QString("drop %1>%2 target %2")
                                      .arg(a.FromCents / 100)
                                      .arg(a.ToCents / 100)
                                : QString("target %1").arg(a.ToCents / 100));
            break;
        case EAlert::NoLongerFound:
            out << "missing";
            break;
        }
    }
    // No alerts give the empty string, which is what every "" in the data rows expects.
    return out.join(", ");
}

} // namespace

// Each *_data slot feeds rows to the test slot of the same name, which runs once per row.
class TAlertsTest : public QObject {
    Q_OBJECT

private slots:
    void watchedItemOverChecks_data();
    void watchedItemOverChecks();
    void newItems_data();
    void newItems();
    void readByIdOverTime();
    void minimumDrop_data();
    void minimumDrop();
    void texts_data();
    void texts();
    void plainText_data();
    void plainText();
    void cents_data();
    void cents();
};

void TAlertsTest::watchedItemOverChecks_data() {
    // Landed prices (price + post fee, in yuan) of a watched item at each
    // check, -1 when the check did not find it; watched at the first price.
    QTest::addColumn<QList<int>>("prices");
    // Post fees in yuan, one per check. The landed price is price plus fee, so {100,100,80} with
    // {10,0,25} lands at 110, 100 and 105: one drop, then a rise.
    QTest::addColumn<QList<int>>("fees");
    QTest::addColumn<int>("target");
    // One entry per check after the first, since the first price only sets up the watch.
    QTest::addColumn<QStringList>("expected"); // alerts at each check after the first
    QTest::newRow("steady: nothing")
        << QList<int>{100, 100, 100} << QList<int>{0, 0, 0} << -1 << QStringList{"", ""};
    QTest::newRow("a drop fires once") << QList<int>{100, 90, 90, 90} << QList<int>{0, 0, 0, 0}
                                       << -1 << QStringList{"drop 100>90", "", ""};
    QTest::newRow("post fee counts") << QList<int>{100, 100, 80} << QList<int>{10, 0, 25} << -1
                                     << QStringList{"drop 110>100", ""};
    // Each check compares with the price seen at the last check, not the first, so 100, 90, 80
    // tells two drops.
    QTest::newRow("lower again fires") << QList<int>{100, 90, 80} << QList<int>{0, 0, 0} << -1
                                       << QStringList{"drop 100>90", "drop 90>80"};
    QTest::newRow("rise then fall again fires")
        << QList<int>{100, 90, 95, 90, 100, 92} << QList<int>{0, 0, 0, 0, 0, 0} << -1
        << QStringList{"drop 100>90", "", "drop 95>90", "", "drop 100>92"};
    // Target 99 is told at 120 to 99. At 90 only the drop is told, because TargetAlerted is
    // carried forward. Going up to 120 lets the target be told again at the next 99.
    QTest::newRow("target once, again after going above")
        << QList<int>{120, 99, 90, 120, 99} << QList<int>{0, 0, 0, 0, 0} << 99
        << QStringList{"drop 120>99 target 99", "drop 99>90", "", "drop 120>99 target 99"};
    // ¥1 on ¥124 falls short of the default drop rule. The next check compares 123 with 120, not
    // 124 with 120, and that drop is told.
    QTest::newRow("a small drop is no news") << QList<int>{124, 123, 120} << QList<int>{0, 0, 0}
                                             << -1 << QStringList{"", "drop 123>120"};
    QTest::newRow("under 1 percent is no news") << QList<int>{1000, 995, 980} << QList<int>{0, 0, 0}
                                                << -1 << QStringList{"", "drop 995>980"};
    // 100 to 99 is too small to tell as a drop, yet reaching the target is told alone, with
    // FromCents left at zero.
    QTest::newRow("the target reached by a small drop is told")
        << QList<int>{100, 99} << QList<int>{0, 0} << 99 << QStringList{"target 99"};
    // A check reads the newest items only: not finding an item says nothing
    // of it (reading it by its id does).
    QTest::newRow("not among those read: no word")
        << QList<int>{100, -1, -1, 100, -1} << QList<int>{0, 0, 0, 0, 0} << -1
        << QStringList{"", "", "", ""};
}

// Replays the store's part by hand: each check's memory and last seen price are copied back into
// the watched item before the next check.
void TAlertsTest::watchedItemOverChecks() {
    QFETCH(QList<int>, prices);
    QFETCH(QList<int>, fees);
    QFETCH(int, target);
    QFETCH(QStringList, expected);
    TSavedSearch search;
    search.Id = 1;
    search.Name = "s";
    // A non-zero LastCheck marks the search as checked before, so this check reports news instead
    // of only learning ids.
    search.LastCheck = 1;
    TWatchedItem w;
    w.Item = Found("7", prices[0] * 100, fees[0] * 100);
    if (target >= 0)
        w.TargetCents = target * 100;
    // Both ids are already seen, so no NewItems alert mixes into the watched item's alerts.
    std::set<std::string> seen{"7", "8"};
    for (int i = 1; i < prices.size(); ++i) {
        // Item "8" is in every answer, so a check whose answer lacks "7" still reads something.
        std::vector<TFoundItem> found{Found("8", 5)};
        if (prices[i] >= 0)
            found.push_back(Found("7", prices[i] * 100, fees[i] * 100));
        // The clock value 100 + i rises with each check.
        const TFindings f = Evaluate(search, seen, found, {w}, 100 + i);
        QCOMPARE(Kinds(f.Alerts), expected[i - 1]);
        // What the store keeps for the next check: the memory and the price seen.
        for (const TWatchedItem& m : f.AlertMemory)
            if (m.Item.Iid == "7") {
                // Only these three fields are carried back, just as the store would keep them for
                // the next check.
                w.AlertedDropCents = m.AlertedDropCents;
                w.TargetAlerted = m.TargetAlerted;
                w.MissingSince = m.MissingSince;
            }
        // The price is replaced only when the item was found. After a -1 check the next comparison
        // still uses the last price read.
        if (prices[i] >= 0)
            w.Item = Found("7", prices[i] * 100, fees[i] * 100);
    }
}

void TAlertsTest::newItems_data() {
    QTest::addColumn<bool>("checkedBefore");
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("newIds");
    QTest::newRow("first check learns")
        << false << QStringList{} << QStringList{"1", "2"} << "" << QStringList{};
    QTest::newRow("nothing new") << true << QStringList{"1", "2", "3"} << QStringList{"1", "2"}
                                 << "" << QStringList{};
    // "3" appears twice in the answer but is counted once, and the new ids keep their first order.
    QTest::newRow("three new") << true << QStringList{"1"} << QStringList{"1", "2", "3", "4", "3"}
                               << "new 3" << QStringList{"2", "3", "4"};
    // Checked before but with nothing seen, every item read counts as new.
    QTest::newRow("checked, then all went")
        << true << QStringList{} << QStringList{"5"} << "new 1" << QStringList{"5"};
    // Newest first; an id's listing time is ten times its number (0: unknown).
    QTest::newRow("listed before the newest seen: newly matching")
        << true << QStringList{"5"} << QStringList{"9", "7", "5", "3"} << "new 2 +1 entered"
        << QStringList{"9", "7"};
    // "4" is listed at 40, before seen "8" at 80, so it counts only as entered and NewIids stays
    // empty.
    QTest::newRow("only newly matching")
        << true << QStringList{"8"} << QStringList{"8", "4"} << "new 0 +1 entered" << QStringList{};
    QTest::newRow("listing time unknown: new")
        << true << QStringList{"5"} << QStringList{"0", "5"} << "new 1" << QStringList{"0"};
}

void TAlertsTest::newItems() {
    QFETCH(bool, checkedBefore);
    QFETCH(QStringList, seen);
    QFETCH(QStringList, found);
    QFETCH(QString, expected);
    QFETCH(QStringList, newIds);
    TSavedSearch search;
    search.Id = 3;
    search.Name = "手机";
    // LastCheck 0 means never checked: that check records ids and tells nothing.
    search.LastCheck = checkedBefore ? 50 : 0;
    std::set<std::string> seenSet;
    for (const QString& s : seen)
        seenSet.insert(s.toStdString());
    std::vector<TFoundItem> items;
    for (const QString& s : found) {
        items.push_back(Found(s.toStdString(), 100));
        // The listing time is ten times the id's number, so id "0" gets 0, the unknown time that
        // the last row counts as new.
        items.back().ListTime = s.toInt() * 10;
    }
    const TFindings f = Evaluate(search, seenSet, items, {}, 60);
    QCOMPARE(Kinds(f.Alerts), expected);
    QStringList got;
    for (const auto& id : f.NewIids)
        got << QString::fromStdString(id);
    QCOMPARE(got, newIds);
    // The alert carries them all, new first, with their titles, for the history.
    if (!f.Alerts.empty()) {
        QStringList carried, titles, expectedTitles;
        for (const auto& id : f.Alerts[0].NewIids)
            carried << QString::fromStdString(id);
        for (const auto& title : f.Alerts[0].NewTitles)
            titles << QString::fromStdString(title);
        for (const auto* ids : {&f.NewIids, &f.EnteredIids})
            for (const auto& id : *ids)
                expectedTitles << QString::fromStdString("宝贝" + id);
        QCOMPARE(carried.mid(0, newIds.size()), newIds);
        QCOMPARE(carried.size(), int(f.NewIids.size() + f.EnteredIids.size()));
        QCOMPARE(titles, expectedTitles);
    }
    // Only alerts with no entered items are checked here; the text with entered items is checked
    // in readByIdOverTime.
    if (!f.Alerts.empty() && f.Alerts[0].Entered == 0)
        QCOMPARE(AlertText(f.Alerts[0]),
                 std::string("「手机」有 ") + std::to_string(newIds.size()) + " 件新宝贝");
}

// Reading a watched item by its id, read after read: drops as from a check,
// "已下架" and "已找不到了" once each, back on sale says nothing.
void TAlertsTest::readByIdOverTime() {
    // Watched at ¥100 with no post fee, so the first read at 9000 cents tells "drop 100>90".
    TWatchedItem w;
    w.Item = Found("7", 10000);
    const struct {
        EReadResult Result;
        int Price;
        const char* Expected;
        EListing Listing;
    } reads[] = {
        {EReadResult::Found, 9000, "drop 100>90", EListing::OnSale},
        {EReadResult::Delisted, 0, "delisted", EListing::Delisted},
        {EReadResult::Delisted, 0, "", EListing::Delisted},
        {EReadResult::Found, 9000, "", EListing::OnSale},
        {EReadResult::Gone, 0, "missing", EListing::Gone},
        {EReadResult::Gone, 0, "", EListing::Gone},
    };
    for (const auto& r : reads) {
        const TFoundItem found = Found("7", r.Price);
        TWatchedItem memory;
        // The found item is passed only for a Found result. Delisted and Gone reads pass nullptr
        // and change only the listing and memory.
        const auto alerts = EvaluateRead(
            w, r.Result, r.Result == EReadResult::Found ? &found : nullptr, 500, memory);
        QCOMPARE(Kinds(alerts), QString(r.Expected));
        QCOMPARE(memory.Listing, r.Listing);
        // Carrying the memory back makes "delisted" and "missing" each tell once. A second read
        // with the same result finds them already told.
        w.AlertedDropCents = memory.AlertedDropCents;
        w.TargetAlerted = memory.TargetAlerted;
        w.MissingSince = memory.MissingSince;
        w.Listing = memory.Listing;
        // Back on sale at the same ¥90 tells nothing, since the price kept is still 9000.
        if (r.Result == EReadResult::Found)
            w.Item = found;
    }
    TAlert a;
    a.Kind = EAlert::Delisted;
    a.Title = "壶";
    QCOMPARE(AlertText(a), std::string("「壶」已下架"));
    a.Kind = EAlert::NewItems;
    a.SearchName = "包包";
    a.Count = 3;
    a.Entered = 2;
    QCOMPARE(AlertText(a), std::string("「包包」有 3 件新宝贝，另有 2 件新进入条件"));
    // With Count 0 the text speaks only of the items newly matching, in a different wording.
    a.Count = 0;
    QCOMPARE(AlertText(a), std::string("「包包」有 2 件宝贝新进入条件"));
}

void TAlertsTest::minimumDrop_data() {
    QTest::addColumn<qlonglong>("from");
    QTest::addColumn<qlonglong>("to");
    // -1 keeps the rule default-constructed, and minPercent is then ignored.
    QTest::addColumn<qlonglong>("minCents"); // -1: the defaults
    QTest::addColumn<int>("minPercent");
    QTest::addColumn<bool>("told");
    QTest::newRow("default: ¥1 on ¥124 is no news") << 12400ll << 12300ll << -1ll << 0 << false;
    QTest::newRow("default: ¥2 on ¥124") << 12400ll << 12200ll << -1ll << 0 << true;
    QTest::newRow("default: ¥5 on ¥1000, under 1 %") << 100000ll << 99500ll << -1ll << 0 << false;
    QTest::newRow("¥10: ¥9.99 is not enough") << 50000ll << 49001ll << 1000ll << 0 << false;
    QTest::newRow("¥10: ¥10 is") << 50000ll << 49000ll << 1000ll << 0 << true;
    QTest::newRow("10 %: ¥9 on ¥100 is not enough") << 10000ll << 9100ll << 0ll << 10 << false;
    QTest::newRow("10 %: ¥10 on ¥100 is") << 10000ll << 9000ll << 0ll << 10 << true;
    // 10 % of ¥100 is met by a ¥10 drop, but ¥10 is under the 1100-cent minimum, so nothing is
    // told.
    QTest::newRow("both must be met") << 10000ll << 9000ll << 1100ll << 10 << false;
    // With both limits at zero, any drop of at least one fen is told, and an unchanged price is
    // not.
    QTest::newRow("nothing asked: a fen") << 10000ll << 9999ll << 0ll << 0 << true;
    QTest::newRow("nothing asked: no drop, no news") << 10000ll << 10000ll << 0ll << 0 << false;
}

// The rule decides, whether asked directly or through an item's read.
void TAlertsTest::minimumDrop() {
    QFETCH(qlonglong, from);
    QFETCH(qlonglong, to);
    QFETCH(qlonglong, minCents);
    QFETCH(int, minPercent);
    QFETCH(bool, told);
    TDropRule rule;
    // Only rows that give limits change the rule, so the first rows test the defaults.
    if (minCents >= 0) {
        rule.MinCents = minCents;
        rule.MinPercent = minPercent;
    }
    QCOMPARE(DropWorthTelling(from, to, rule), told);
    TWatchedItem w;
    w.Item = Found("7", from);
    const TFoundItem now = Found("7", to);
    TWatchedItem memory;
    // The same rule passed through a read must give the same answer as DropWorthTelling.
    const auto alerts = EvaluateRead(w, EReadResult::Found, &now, 10, memory, rule);
    QCOMPARE(Kinds(alerts), told ? QString("drop %1>%2").arg(from / 100).arg(to / 100) : "");
}

void TAlertsTest::texts_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<qlonglong>("from");
    QTest::addColumn<qlonglong>("to");
    QTest::addColumn<QString>("expected");
    // Whole yuan are shown without decimals; amounts with fen show two places, as 12950 gives
    // ¥129.50.
    QTest::newRow("drop") << int(EAlert::PriceDrop) << "华为手机" << 12900ll << 9900ll
                          << "「华为手机」降价 ¥129 → ¥99";
    QTest::newRow("drop with fen")
        << int(EAlert::PriceDrop) << "壶" << 12950ll << 9905ll << "「壶」降价 ¥129.50 → ¥99.05";
    QTest::newRow("target") << int(EAlert::TargetReached) << "壶" << 0ll << 9900ll
                            << "「壶」已到目标价：¥99（目标 ¥100）";
    QTest::newRow("a drop that reaches the target")
        << int(EAlert::TargetReached) << "壶" << 15000ll << 9900ll
        << "「壶」降价 ¥150 → ¥99，已到目标价：¥99（目标 ¥100）";
    QTest::newRow("missing") << int(EAlert::NoLongerFound) << "壶" << 0ll << 0ll
                             << "「壶」已找不到了";
    // Control characters and the direction override are dropped and "&amp;" becomes "&", while the
    // angle-bracket tags stay in the title.
    QTest::newRow("control characters and markup")
        << int(EAlert::TargetReached) << "<b>壶</b>\x01\x1b[31m\u202e&amp;" << 0ll << 100ll
        << "「<b>壶</b>[31m&」已到目标价：¥1（目标 ¥100）";
    // A 5000-character title is cut to 39 characters followed by "…".
    QTest::newRow("long title cut")
        << int(EAlert::TargetReached) << QString(5000, QChar(0x58F6)) << 0ll << 100ll
        << "「" + QString(39, QChar(0x58F6)) + "…」已到目标价：¥1（目标 ¥100）";
}

void TAlertsTest::texts() {
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(qlonglong, from);
    QFETCH(qlonglong, to);
    QFETCH(QString, expected);
    TAlert a;
    a.Kind = static_cast<EAlert>(kind);
    a.Title = title.toStdString();
    a.FromCents = from;
    a.ToCents = to;
    // Fixed at ¥100, which gives the "（目标 ¥100）" in every expected target text.
    a.TargetCents = 10000;
    QCOMPARE(QString::fromStdString(AlertText(a)), expected);
}

void TAlertsTest::plainText_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("highlight") << "新款<span class=H>包包</span>女"
                               << "新款包包女";
    QTest::newRow("highlight, quoted") << "新款<span class=\"H\">包包</span>女"
                                       << "新款包包女";
    // Named and hexadecimal numeric references are decoded; "&#x4e2d;" becomes "中".
    QTest::newRow("references") << "A&amp;B &lt;i&gt; &#x4e2d;"
                                << "A&B <i> 中";
    // Runs of white space, including CR LF, collapse to one space, and the ends are trimmed.
    QTest::newRow("white space") << " a\t\n b\r\n "
                                 << "a b";
    QTest::newRow("controls and overrides") << "a\x07\u202eb\u200bc\x7f"
                                            << "abc";
    QTest::newRow("isolates and marks") << "a\u2066b\u2069\u200ec\u200f\u202ad\u202c"
                                        << "abcd";
    // Joiners are part of the text: a family emoji stays one picture.
    QTest::newRow("joiners kept") << "\U0001F468\u200D\U0001F469\u200D\U0001F467 a\u200cb"
                                  << "\U0001F468\u200D\U0001F469\u200D\U0001F467 a\u200cb";
}

void TAlertsTest::plainText() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    // The text goes through std::string as UTF-8 in both directions.
    QCOMPARE(QString::fromStdString(PlainText(in.toStdString())), out);
}

void TAlertsTest::cents_data() {
    QTest::addColumn<QString>("text");
    // -1 marks input that ParseCents rejects: negatives, three decimals, empty, a trailing dot,
    // letters, and a value too large.
    QTest::addColumn<qlonglong>("cents"); // -1: not a price
    QTest::newRow("two decimals") << "128.00" << 12800ll;
    QTest::newRow("one decimal") << "39.9" << 3990ll;
    QTest::newRow("whole") << "12" << 1200ll;
    QTest::newRow("zero") << "0.00" << 0ll;
    QTest::newRow("negative") << "-1.00" << -1ll;
    QTest::newRow("three decimals") << "1.005" << -1ll;
    QTest::newRow("empty") << "" << -1ll;
    QTest::newRow("dot only") << "5." << -1ll;
    QTest::newRow("letters") << "1a.00" << -1ll;
    QTest::newRow("huge") << "99999999999999999999" << -1ll;
}

void TAlertsTest::cents() {
    QFETCH(QString, text);
    QFETCH(qlonglong, cents);
    const auto got = ParseCents(text.toStdString());
    // A rejected parse is mapped to -1 so it compares with the row's value.
    QCOMPARE(got ? qlonglong(*got) : -1ll, cents);
    if (got)
        QCOMPARE(*ParseCents(FormatCents(*got)), *got);
}

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TAlertsTest)
#include "tst_alerts.moc"
