/*
 * Exercises two histories with table-driven Qt tests: TSearchHistory, a back/forward list of shown
 * searches with a marked current position, and TKeywordHistory, a most-recent-first list of typed
 * keywords. Short step strings are replayed against a fresh history, and Show or Join renders the
 * result as text, so each expected value reads as the list itself. Separate tests fill each
 * history past its cap to check which end is trimmed.
 */
#include "search/KeywordHistory.h"
#include "search/SearchHistory.h"

#include <QStringList>
#include <QTest>

using namespace vendrix::search;

namespace {

// Sets only the keyword and page and leaves every other control at its default, so two entries
// built here differ only in those two fields.
TSearchEntry Entry(const QString& keyword, int page = 1) {
    TSearchEntry e;
    e.Controls.KeyWord = keyword.toStdString();
    e.PageNo = page;
    return e;
}

// "a b [c]": the entries' keywords, the marked one in brackets.
QString Show(const TSearchHistory& h) {
    QStringList out;
    for (std::size_t i = 0; i < h.Size(); ++i) {
        // Page 1 is printed bare, so keyword "a" on page 2 shows as "a2", matching the step
        // notation of searchHistory_data.
        const QString k = QString::fromStdString(h.At(i).Controls.KeyWord) +
                          (h.At(i).PageNo > 1 ? QString::number(h.At(i).PageNo) : QString());
        out << (i == h.Index() ? "[" + k + "]" : k);
    }
    return out.join(' ');
}

QString Join(const std::vector<std::string>& list) {
    QStringList out;
    for (const auto& s : list)
        out << QString::fromStdString(s);
    return out.join(' ');
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    // Steps: a word is a search shown (a digit after it: its page), "<" and ">"
    // a step back or forward whose search was shown again.
    void searchHistory_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("three searches") << "a b c"
                                        << "a b [c]";
        QTest::newRow("back twice") << "a b c < <"
                                    << "[a] b c";
        QTest::newRow("back then forward") << "a b c < < >"
                                           << "a [b] c";
        QTest::newRow("new search after back drops the forward ones") << "a b c < < d"
                                                                      << "a [d]";
        QTest::newRow("the same search again is no new entry") << "a b b"
                                                               << "a [b]";
        QTest::newRow("the same keyword on another page is") << "a a2"
                                                             << "a [a2]";
        QTest::newRow("retry after back stays in place") << "a b c < b"
                                                         << "a [b] c";
        QTest::newRow("back past the start stays") << "a < < <"
                                                   << "[a]";
        QTest::newRow("forward past the end stays") << "a b > >"
                                                    << "a [b]";
    }

    void searchHistory() {
        QFETCH(QString, steps);
        QFETCH(QString, expected);
        TSearchHistory h;
        for (const QString& step : steps.split(' ', Qt::SkipEmptyParts)) {
            if (step == "<" || step == ">") {
                // Step returns nothing when the move would leave the list, and then nothing is
                // marked; the "past the start" and "past the end" rows rely on this.
                if (auto to = h.Step(h.Index(), step == "<" ? -1 : 1))
                    h.MarkShown(*to);
            } else {
                // Only one trailing digit is read as the page: "a2" becomes keyword "a" on page 2,
                // while "a" stays on page 1. SkipEmptyParts guarantees the step is non-empty
                // before back() is called.
                const bool paged = step.back().isDigit();
                h.Shown(
                    Entry(paged ? step.chopped(1) : step, paged ? step.back().digitValue() : 1));
            }
        }
        QCOMPARE(Show(h), expected);
    }

    void searchHistoryKeepsTheNewestHundred() {
        TSearchHistory h;
        for (int i = 0; i < 150; ++i)
            h.Shown(Entry(QString::number(i)));
        // The first keyword is expected to be "50" after 150 searches, so the 50 oldest were
        // dropped and 100 remain, with the newest, "149", marked at index 99.
        QCOMPARE(h.Size(), TSearchHistory::kMaxEntries);
        QCOMPARE(h.At(0).Controls.KeyWord, std::string("50"));
        QCOMPARE(h.Index(), std::size_t(99));
        QCOMPARE(h.At(h.Index()).Controls.KeyWord, std::string("149"));
        QVERIFY(!h.Step(0, -1));
        QVERIFY(!h.Step(99, 1));
        // Step takes a signed offset from a given index: 99 - 99 lands on 0, while 0 - 1 and 99 +
        // 1 fall outside the list and return nothing.
        QCOMPARE(h.Step(99, -99), std::optional<std::size_t>(0));
    }

    // The whole search is compared, not only the keyword.
    void searchHistoryComparesEveryControl() {
        TSearchHistory h;
        TSearchEntry a = Entry("a");
        h.Shown(a);
        a.Controls.MinPrice.clear();
        h.Shown(a);
        a.TreePath = {0, 1};
        a.FromTree = true;
        h.Shown(a);
        // Each Shown call is expected to add an entry, so changing only a price control or only
        // the tree fields counts as a new search, unlike the keyword-only repeat in "a b b".
        QCOMPARE(h.Size(), std::size_t(3));
    }

    // Steps: words searched, "-" the list cleared; "=w1,w2" a remembered list assigned.
    void keywordHistory_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("expected");
        QTest::newRow("most recent first") << "包包 手机 鞋"
                                           << "鞋 手机 包包";
        QTest::newRow("a repeat moves to the front") << "a b c a"
                                                     << "a c b";
        // The double space yields an empty word, and an empty Add is expected to leave the list
        // unchanged.
        QTest::newRow("category searches are not kept") << "a  b"
                                                        << "b a";
        QTest::newRow("cleared") << "a b - c"
                                 << "c";
        // Assign keeps the given order and the first copy of a repeat, whereas Add would move a
        // repeat to the front.
        QTest::newRow("assigned: repeats and empties dropped") << "=a,b,,a,c"
                                                               << "a b c";
    }

    void keywordHistory() {
        QFETCH(QString, steps);
        QFETCH(QString, expected);
        TKeywordHistory h;
        if (steps.startsWith('=')) {
            std::vector<std::string> list;
            for (const QString& k : steps.mid(1).split(','))
                list.push_back(k.toStdString());
            h.Assign(list);
        } else {
            // Plain split, without SkipEmptyParts, so empty words reach Add.
            for (const QString& step : steps.split(' ')) {
                if (step == "-")
                    h.Clear();
                else
                    h.Add(step.toStdString());
            }
        }
        QCOMPARE(Join(h.Keywords()), expected);
    }

    void keywordHistoryKeepsTheNewestHundred() {
        TKeywordHistory h;
        for (int i = 0; i < 130; ++i)
            h.Add(std::to_string(i));
        QCOMPARE(h.Keywords().size(), TKeywordHistory::kMaxKeywords);
        QCOMPARE(h.Keywords().front(), std::string("129"));
        // After 130 adds the newest is at the front and "30" is the oldest survivor, so the 30
        // oldest were dropped.
        QCOMPARE(h.Keywords().back(), std::string("30"));
        std::vector<std::string> many;
        for (int i = 0; i < 130; ++i)
            many.push_back(std::to_string(i));
        h.Assign(many);
        QCOMPARE(h.Keywords().size(), TKeywordHistory::kMaxKeywords);
        // Assign treats its list as already newest-first and keeps its first 100 entries, so "0"
        // stays at the front rather than "129".
        QCOMPARE(h.Keywords().front(), std::string("0"));
    }
};

// Runs the test slots without creating a GUI application, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
