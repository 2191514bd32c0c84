// The exclusion rules' matching: folding as the user types, word against
// title, seller against nick, global rules and rules of one saved search.
#include "desk/core/Rules.h"

#include <QTest>

using namespace vendrix::desk;

class TRulesTest : public QObject {
    Q_OBJECT

private slots:
    void foldForMatch_data();
    void foldForMatch();
    void excludedBy_data();
    void excludedBy();
    void firstRuleThatCatches();
};

void TRulesTest::foldForMatch_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    // Full-width Latin letters become ASCII and are lowercased, while Chinese characters pass
    // through.
    QTest::newRow("full-width letter") << "Ｔ恤"
                                       << "t恤";
    QTest::newRow("half-width upper case") << "T恤"
                                           << "t恤";
    // The whole full-width range from ！ to ～ maps onto its ASCII counterparts, letters lowercased.
    QTest::newRow("whole full-width range") << "！ＡＢＣ１２３ｚ～"
                                            << "!abc123z~";
    // Characters past that range are kept as they are: the next full-width bracket, half-width
    // katakana and circled digits.
    QTest::newRow("beyond the range kept") << "｟ｶ①"
                                           << "｟ｶ①";
    // Lowercasing is not limited to ASCII: É and Ω fold too.
    QTest::newRow("case beyond ASCII") << "CAFÉ Ωmega"
                                       << "café ωmega";
    // The ideographic space and the tab count as whitespace: runs collapse to one space and both
    // ends are trimmed.
    QTest::newRow("ideographic space, runs, ends") << "\u3000Nike\u3000 Air\t "
                                                   << "nike air";
    // Text made only of whitespace folds to the empty string.
    QTest::newRow("only spaces") << "\u3000 \u3000"
                                 << "";
}

void TRulesTest::foldForMatch() {
    QFETCH(QString, text);
    QFETCH(QString, folded);
    // toStdString and fromStdString convert through UTF-8, the encoding FoldForMatch works on
    // here.
    QCOMPARE(QString::fromStdString(FoldForMatch(text.toStdString())), folded);
}

void TRulesTest::excludedBy_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<qlonglong>("ruleSearch"); // 0: global
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<qlonglong>("foundBy"); // 0: an unsaved sweep
    QTest::addColumn<bool>("caught");
    // Word rules look into the plain title.
    QTest::newRow("full-width rule, half-width title") << "word"
                                                       << "Ｔ恤" << 0ll << "夏季纯棉t恤 男"
                                                       << "某店" << 1ll << true;
    // The highlight tags are stripped before matching, so "Ｔ</span>恤" becomes "Ｔ恤" and folds to
    // the rule's "t恤".
    QTest::newRow("highlight tags removed first")
        << "word"
        << "T恤" << 0ll << "<span class=H>Ｔ</span>恤 男款"
        << "某店" << 1ll << true;
    // Character references are decoded, so "a&amp;b" becomes "a&b" and matches the folded rule
    // "a&b".
    QTest::newRow("character references decoded first") << "word"
                                                        << "A&B" << 0ll << "a&amp;b 帆布包"
                                                        << "某店" << 1ll << true;
    QTest::newRow("case") << "word"
                          << "nike" << 0ll << "NIKE 耐克 跑鞋"
                          << "某店" << 1ll << true;
    // A word rule matches anywhere inside the title, not only as a separate word.
    QTest::newRow("a word inside the title") << "word"
                                             << "小店" << 0ll << "杭州小店同款"
                                             << "某店" << 1ll << true;
    // The nick here equals the rule, yet a word rule looks at the title alone.
    QTest::newRow("word not in the title") << "word"
                                           << "二手" << 0ll << "全新 跑鞋"
                                           << "二手" << 1ll << false;
    // Seller rules take the whole nick.
    QTest::newRow("seller exact") << "seller"
                                  << "杭州小店" << 0ll << "跑鞋"
                                  << "杭州小店" << 1ll << true;
    // The rule's full-width letters and ideographic space fold to "hz shop", the nick exactly.
    QTest::newRow("seller folded") << "seller"
                                   << "ＨＺ　Shop" << 0ll << "跑鞋"
                                   << "hz shop" << 1ll << true;
    // A seller rule must equal the whole folded nick; a part of it is not enough.
    QTest::newRow("seller part of a nick") << "seller"
                                           << "小店" << 0ll << "跑鞋"
                                           << "杭州小店" << 1ll << false;
    // A seller rule never looks at the title.
    QTest::newRow("seller not in the title") << "seller"
                                             << "耐克" << 0ll << "耐克 跑鞋"
                                             << "别家" << 1ll << false;
    // Whose rule.
    QTest::newRow("global, unsaved sweep") << "word"
                                           << "二手" << 0ll << "二手跑鞋"
                                           << "某店" << 0ll << true;
    QTest::newRow("the search's own") << "word"
                                      << "二手" << 1ll << "二手跑鞋"
                                      << "某店" << 1ll << true;
    // A rule of saved search 2 does not apply to what search 1 found.
    QTest::newRow("another saved search's") << "word"
                                            << "二手" << 2ll << "二手跑鞋"
                                            << "某店" << 1ll << false;
    // A saved search's rule does not apply to a sweep, even with the same word in the title.
    QTest::newRow("a saved search's, unsaved sweep") << "word"
                                                     << "二手" << 1ll << "二手跑鞋"
                                                     << "某店" << 0ll << false;
    // A rule that folds to nothing catches nothing, instead of matching every title.
    QTest::newRow("a rule that folds to nothing") << "word"
                                                  << "\u3000 " << 0ll << "二手 跑鞋"
                                                  << "某店" << 1ll << false;
}

void TRulesTest::excludedBy() {
    QFETCH(QString, kind);
    QFETCH(QString, rule);
    QFETCH(qlonglong, ruleSearch);
    QFETCH(QString, title);
    QFETCH(QString, nick);
    QFETCH(qlonglong, foundBy);
    QFETCH(bool, caught);
    // The result is tested as optional, so an unknown kind name fails the row here.
    const auto ruleKind = RuleKindFromName(kind.toStdString());
    QVERIFY(ruleKind);
    const std::vector<TRule> rules = {
        MakeRule(*ruleKind, rule.toStdString(),
                 ruleSearch ? std::optional<std::int64_t>(ruleSearch) : std::nullopt)};
    TFoundItem item;
    item.Iid = "1";
    item.Title = title.toStdString();
    item.Nick = nick.toStdString();
    // ExcludedBy returns a pointer into the rules given, or null when none catches.
    const TRule* by =
        ExcludedBy(item, rules, foundBy ? std::optional<std::int64_t>(foundBy) : std::nullopt);
    QCOMPARE(by != nullptr, caught);
    if (by)
        QCOMPARE(by, &rules[0]);
}

// The rule named beside a dimmed row is the first that catches it, in the
// order given; rules of other searches are passed over.
void TRulesTest::firstRuleThatCatches() {
    // One seller rule of search 2, a global word rule, and the same seller as a rule of search 1.
    std::vector<TRule> rules = {MakeRule(ERuleKind::Seller, "杭州小店", 2),
                                MakeRule(ERuleKind::Word, "跑鞋"),
                                MakeRule(ERuleKind::Seller, "杭州小店", 1)};
    TFoundItem item;
    item.Title = "二手跑鞋";
    item.Nick = "杭州小店";
    // For search 1 the first rule belongs to search 2 and is passed over; the global word 跑鞋 then
    // catches the title.
    QCOMPARE(ExcludedBy(item, rules, 1), &rules[1]);
    // For search 2 its own seller rule comes first in order and wins, even though the word rule
    // also matches.
    QCOMPARE(ExcludedBy(item, rules, 2), &rules[0]);
    item.Title = "全新";
    // The title no longer contains 跑鞋, so search 1 falls through to its own seller rule at index
    // 2.
    QCOMPARE(ExcludedBy(item, rules, 1), &rules[2]);
    // A sweep gets the global word rule alone, which the new title no longer matches.
    QCOMPARE(ExcludedBy(item, rules, std::nullopt), nullptr);
}

QTEST_APPLESS_MAIN(TRulesTest)
#include "tst_rules.moc"
