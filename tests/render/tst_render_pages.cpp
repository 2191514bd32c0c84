/*
 * Qt data-driven tests for the render layer: the JSON reader (ParseJson, TextAt, Find, Elements,
 * NumberText), `%path%` templates, title highlighting, score badges, ComputeResults (which turns a
 * search response body into status text, button states and a result page), the sample cards and
 * the loading page. Each `X_data` slot fills a table whose rows QTest feeds one at a time to `X`,
 * which reads them with QFETCH. The helpers in the anonymous namespace build response bodies and
 * items as raw JSON text, and kSite and kPics stand in for the item and picture sites.
 * LoadingPictureSetting alone changes the global settings, and it puts them back before it asserts
 * anything.
 */
#include "TestPaths.h"
#include "render/Json.h"
#include "render/LoadingPage.h"
#include "render/ResultPage.h"
#include "search/Settings.h"

#include <QFile>
#include <QTest>

using namespace vendrix::render;

namespace {

// Turns the renderer's UTF-8 `std::string` output into a QString. QCOMPARE can then compare it
// with the Chinese and symbol literals in the tables and print readable text when a row fails.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Reads a file from tests/render/data/ under the source tree. If the file cannot be opened, qFatal
// ends the whole run, so a missing golden file never turns into a comparison against empty data.
QByteArray ReadData(const char* name) {
    QFile f(vendrix::testing::SourcePath(QStringLiteral("tests/render/data/")) +
            QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read test data %s", name);
    return f.readAll();
}

// Builds a minimal search response in which `total` and `items` are pasted in as raw JSON text.
// The total must therefore already be a JSON lexeme: "12.5" is a number, "\"1234\"" is a string
// and "null" is null. With the default items the item list is an empty array.
std::string Body(const QString& total, const QString& items = QStringLiteral("[]")) {
    return QStringLiteral(
               R"~({"items_search_response":{"total_results":%1,"item_search":{"items":{"item":%2}}}})~")
        .arg(total, items)
        .toStdString();
}

// Builds one item object that has every field a card reads. `members` is appended after
// `"score":3` without a separator, so it must begin with a comma. A repeated key such as
// `,"title":...` overrides the earlier one because the reader keeps the later duplicate (see
// PathLookup).
std::string Item(const QString& members) {
    return QStringLiteral(R"~({"iid":1,"title":"t","pic_url":"http://p/1.jpg","price":"1.00",)~"
                          R"~("post_fee":"0","nick":"n","location":{"city":"c"},"score":3%1})~")
        .arg(members)
        .toStdString();
}

// Counts occurrences of `needle`, starting each new search one byte after the last hit, so
// overlapping matches count. For example, Count("aaa", "aa") is 2. The tests use it to count
// cards, line breaks and attributes in the generated HTML.
int Count(const std::string& hay, std::string_view needle) {
    int n = 0;
    for (auto pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1))
        ++n;
    return n;
}

constexpr std::string_view kSite = "http://item.example";
constexpr std::string_view kPics = "http://pic.example";

} // namespace

class TRenderPagesTest : public QObject {
    Q_OBJECT
private slots:
    void NumberTexts_data();
    void NumberTexts();
    void ValueTexts_data();
    void ValueTexts();
    void PathLookup_data();
    void PathLookup();
    void Templates_data();
    void Templates();
    void Iteration_data();
    void Iteration();
    void NotJson_data();
    void NotJson();

    void ResultStates_data();
    void ResultStates();
    void FailureStates_data();
    void FailureStates();
    void RejectsPageSizeBelowOne();
    void ScoreImages_data();
    void ScoreImages();
    void ItemListShapes_data();
    void ItemListShapes();
    void OutsideValuesAreEscaped_data();
    void OutsideValuesAreEscaped();
    void HighlightMarkup_data();
    void HighlightMarkup();
    void AtMostOnePageOfCards_data();
    void AtMostOnePageOfCards();
    void HugeValuesAreCut_data();
    void HugeValuesAreCut();
    void BadScoreKeepsWholePage();
    void GoldenTwoItemPage();
    void SampleCardsPlacement_data();
    void SampleCardsPlacement();
    void SampleCardsFetchNothingAndStayHidden();

    void LoadingPageText();
    void LoadingPictureSetting_data();
    void LoadingPictureSetting();
};

// Pairs a JSON number lexeme with the text it must render as. Integers that fit in int64 stay
// exact, a negative zero loses its sign, trailing fraction zeros are trimmed, and the rows below
// pin where plain, rounded and E-notation text begin.
void TRenderPagesTest::NumberTexts_data() {
    QTest::addColumn<QString>("lexeme");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << "0"
                          << "0";
    QTest::newRow("negative int") << "-7"
                                  << "-7";
    QTest::newRow("minus zero") << "-0"
                                << "0";
    QTest::newRow("int64 max") << "9223372036854775807"
                               << "9223372036854775807";
    // This value is above the int64 maximum in the previous row, so it is no longer written as an
    // integer. It comes out rounded to 15 significant digits in E notation.
    QTest::newRow("beyond int64") << "12345678901234567890"
                                  << "1.23456789012346E19";
    // A fraction of all zeros is trimmed, but the decimal point stays. The Templates table relies
    // on the same rule when price 12.00 renders as "12.".
    QTest::newRow("whole cents") << "12.00"
                                 << "12.";
    QTest::newRow("half") << "12.50"
                          << "12.5";
    QTest::newRow("negative half") << "-0.5"
                                   << "-0.5";
    QTest::newRow("four digits") << "0.1234"
                                 << "0.1234";
    QTest::newRow("trailing zeros") << "3.1400"
                                    << "3.14";
    // Like "-0", a negative zero with a fraction loses its sign, and it keeps the point the way
    // "12.00" does.
    QTest::newRow("negative zero cents") << "-0.00"
                                         << "0.";
    // This has 19 significant digits, more than a double can hold exactly, yet it comes back digit
    // for digit. So the text for a plain decimal lexeme cannot come from a converted double.
    QTest::newRow("long int part exact") << "123456789012345678.5"
                                         << "123456789012345678.5";
    QTest::newRow("five digits") << "0.12345"
                                 << "0.12345";
    QTest::newRow("fifteen significant") << "3.14159265358979323"
                                         << "3.14159265358979";
    // Lexemes written with an exponent come out in upper-case E notation unless the value fits in
    // fixed text, as the next rows show.
    QTest::newRow("big exponent") << "1e20"
                                  << "1E20";
    QTest::newRow("small exponent") << "1.5e-7"
                                    << "1.5E-7";
    QTest::newRow("exponent, fixed result") << "-2.5E3"
                                            << "-2500";
    QTest::newRow("fraction with exponent") << "1.0e2"
                                            << "100";
    // The boundary between fixed and E text: 1e14 has 15 integer digits and is written out in
    // full, while 1e15 has 16 and switches to E notation.
    QTest::newRow("fifteen int digits") << "1e14"
                                        << "100000000000000";
    QTest::newRow("sixteen int digits") << "1e15"
                                        << "1E15";
    // These two rows form a contrast. With 20 significant digits, the first is rounded and carries
    // up to 1E15. The second, with 17 digits, is kept exactly as written.
    QTest::newRow("rounds up to sixteen") << "999999999999999.99999"
                                          << "1E15";
    QTest::newRow("exact decimal never rounds") << "999999999999999.99"
                                                << "999999999999999.99";
    // The lower boundary: 0.00001 is still fixed text, and one more zero gives 1E-6.
    QTest::newRow("smallest fixed") << "0.00001"
                                    << "0.00001";
    QTest::newRow("below fixed") << "0.000001"
                                 << "1E-6";
}

// Each lexeme is checked twice: once directly through NumberText, and once after parsing as a
// member of an object. Both paths must produce the same text, so the reader has to keep the lexeme
// rather than only a converted double (see "long int part exact").
void TRenderPagesTest::NumberTexts() {
    QFETCH(QString, lexeme);
    QFETCH(QString, text);
    QCOMPARE(Q(NumberText(lexeme.toStdString())), text);
    // The same through the reader, as a member value.
    const auto root = ParseJson(QStringLiteral(R"~({"v":%1})~").arg(lexeme).toStdString());
    QCOMPARE(Q(root.TextAt("v")), text);
}

// Strings render as their decoded text, and literals render as their word. Arrays and objects are
// reserialized compactly: whitespace is dropped, strings are re-escaped and numbers stay as
// written, so 2.50 inside an array stays "2.50". In string escapes, a valid surrogate pair becomes
// one character, and any unpaired half becomes U+FFFD without swallowing the character that
// follows it.
void TRenderPagesTest::ValueTexts_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("text");
    QTest::newRow("string") << R"~("abc")~"
                            << "abc";
    QTest::newRow("escapes decoded") << R"~("a\"b\\c\/d\n\u00e9\u4e2d")~"
                                     << "a\"b\\c/d\né中";
    QTest::newRow("empty string") << R"~("")~"
                                  << "";
    QTest::newRow("true") << "true"
                          << "true";
    QTest::newRow("false") << "false"
                           << "false";
    QTest::newRow("null") << "null"
                          << "null";
    QTest::newRow("array compact") << R"~([ 1 , "x\"y" , [ ] , 2.50 ])~"
                                   << R"~([1,"x\"y",[],2.50])~";
    QTest::newRow("object compact") << R"~({ "a" : { "b" : true } , "c" : null })~"
                                    << R"~({"a":{"b":true},"c":null})~";
    QTest::newRow("control char in nested string") << R"~(["a\tb"])~"
                                                   << R"~(["a\tb"])~";
    QTest::newRow("surrogate pair") << R"~("a\ud83d\ude00b")~"
                                    << "a😀b";
    QTest::newRow("lone high surrogate") << R"~("a\ud83db")~"
                                         << "a\uFFFDb";
    QTest::newRow("lone low surrogate") << R"~("a\udc00b")~"
                                        << "a\uFFFDb";
    // A high surrogate followed by an escape that is not a low surrogate is replaced by U+FFFD,
    // and the following "A" is still decoded.
    QTest::newRow("high then a plain escape") << R"~("\ud83d\u0041")~"
                                              << "\uFFFDA";
    // The first high surrogate has no partner and becomes U+FFFD. The second one pairs with the
    // low surrogate that follows it.
    QTest::newRow("two highs then a low") << R"~("\ud83d\ud83d\ude00")~"
                                          << "\uFFFD😀";
    QTest::newRow("high at the very end") << R"~("x\uD83D")~"
                                          << "x\uFFFD";
    // `\\` is an escaped backslash, so the "ud83d" after it is plain text and no surrogate
    // handling takes place.
    QTest::newRow("escaped backslash is no escape") << R"~("\\ud83d")~"
                                                    << "\\ud83d";
    // Member keys are decoded the same way as values and then reserialized with the replacement
    // character.
    QTest::newRow("lone surrogate in a key") << R"~({"\udc00":1})~"
                                             << "{\"\uFFFD\":1}";
}

// Each value is wrapped as member "v" of an object, so every kind of value is read through the
// same member path.
void TRenderPagesTest::ValueTexts() {
    QFETCH(QString, json);
    QFETCH(QString, text);
    const auto root = ParseJson(QStringLiteral(R"~({"v":%1})~").arg(json).toStdString());
    QCOMPARE(Q(root.TextAt("v")), text);
}

// Paths are split on '.', and each step must exactly match a member name, with case counted. Steps
// never index into arrays, and an empty step fails the whole path. A key that itself contains a
// dot cannot be reached, and of duplicate keys the later one wins. A lookup that finds nothing
// gives empty text.
void TRenderPagesTest::PathLookup_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::newRow("top member") << "top"
                                << "1" << true;
    QTest::newRow("nested") << "a.b.c"
                            << "deep" << true;
    QTest::newRow("object value") << "a.b"
                                  << R"~({"c":"deep"})~" << true;
    QTest::newRow("case differs") << "a.B.c"
                                  << "" << false;
    QTest::newRow("missing leaf") << "a.b.x"
                                  << "" << false;
    QTest::newRow("missing middle") << "a.x.c"
                                    << "" << false;
    QTest::newRow("through a string") << "a.b.c.d"
                                      << "" << false;
    QTest::newRow("array has no members") << "list.0"
                                          << "" << false;
    QTest::newRow("empty path") << ""
                                << "" << false;
    QTest::newRow("empty step") << "a..b"
                                << "" << false;
    QTest::newRow("trailing dot") << "top."
                                  << "" << false;
    QTest::newRow("dotted name is not a path") << "x.y"
                                               << "" << false;
    QTest::newRow("later duplicate wins") << "dup"
                                          << "second" << true;
}

// Find and TextAt must agree: a found path gives a non-null value and its text, and a missing path
// gives null and an empty string.
void TRenderPagesTest::PathLookup() {
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(bool, found);
    const auto root = ParseJson(
        R"~({"top":1,"a":{"b":{"c":"deep"}},"list":[5,6],"x.y":"flat","dup":"first","dup":"second"})~");
    QCOMPARE(root.Find(path.toStdString()) != nullptr, found);
    QCOMPARE(Q(root.TextAt(path.toStdString())), text);
}

// Each `%path%` pair is replaced by the TextAt of that path, so a missing member gives nothing.
// Percent signs are paired from left to right. In "100% %title%", the first pair encloses " ",
// which is not a member, so it disappears, and the "title%" that is left has only one percent, so
// the result is "100title%". An unpaired percent stays as it is.
void TRenderPagesTest::Templates_data() {
    QTest::addColumn<QString>("tmpl");
    QTest::addColumn<QString>("text");
    QTest::newRow("one path") << "%title%"
                              << "Bag";
    QTest::newRow("text around") << "<%title%>"
                                 << "<Bag>";
    QTest::newRow("two paths") << "%title%/%loc.city%"
                               << "Bag/杭州";
    // The price member is the number 12.00, which renders as "12." under the NumberTexts rules.
    QTest::newRow("adjacent") << "%title%%price%"
                              << "Bag12.";
    QTest::newRow("missing member") << "[%nope%]"
                                    << "[]";
    QTest::newRow("lone percent") << "50%"
                                  << "50%";
    QTest::newRow("lone after pair") << "%title%%"
                                     << "Bag%";
    QTest::newRow("pairs left to right") << "100% %title%"
                                         << "100title%";
    QTest::newRow("no percent") << "plain"
                                << "plain";
    QTest::newRow("empty") << ""
                           << "";
    // The value of "pct" is itself "%title%". It is inserted as it stands and not scanned again
    // for pairs.
    QTest::newRow("value with percent not rescanned") << "%pct%"
                                                      << "%title%";
}

// The root holds a number, a nested path with non-ASCII text and a value that contains percent
// signs, so each kind of substitution above has something to look up.
void TRenderPagesTest::Templates() {
    QFETCH(QString, tmpl);
    QFETCH(QString, text);
    const auto root =
        ParseJson(R"~({"title":"Bag","price":12.00,"loc":{"city":"杭州"},"pct":"%title%"})~");
    QCOMPARE(Q(FormatTemplate(root, tmpl.toStdString())), text);
}

// Elements yields the items of an array in order and the values of an object in order, but not its
// keys. Scalars and null yield nothing. An element's Text trims number zeros, so 1.50 gives "1.5".
void TRenderPagesTest::Iteration_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("array in order")
        << R"~([3,"b",1.50,null])~" << QStringList{"3", "b", "1.5", "null"};
    QTest::newRow("object values")
        << R"~({"x":"1","y":{"z":2}})~" << QStringList{"1", R"~({"z":2})~"};
    QTest::newRow("empty array") << "[]" << QStringList{};
    QTest::newRow("string") << R"~("abc")~" << QStringList{};
    QTest::newRow("number") << "5" << QStringList{};
    QTest::newRow("null") << "null" << QStringList{};
}

// Collects the Text of each element so that order and content are checked together in one
// comparison.
void TRenderPagesTest::Iteration() {
    QFETCH(QString, json);
    QFETCH(QStringList, texts);
    QStringList got;
    const auto root = ParseJson(json.toStdString());
    for (const TJsonValue* v : root.Elements())
        got << Q(v->Text());
    QCOMPARE(got, texts);
}

// Bodies the reader must reject: non-JSON text, input cut short, content after the value, empty
// input, invalid UTF-8, nesting beyond the limit (closed or unclosed, arrays or objects) and a
// number too large for a double.
void TRenderPagesTest::NotJson_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("json");
    QTest::newRow("html page") << QByteArray("<html><body>502 Bad Gateway</body></html>") << false;
    QTest::newRow("cut short") << QByteArray(R"~({"items_search_response":{"total_results":4)~")
                               << false;
    QTest::newRow("trailing garbage") << QByteArray(R"~({"a":1} x)~") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("bad utf-8") << QByteArray("{\"a\":\"\xff\"}") << false;
    QTest::newRow("too deep") << QByteArray(100000, '[') + QByteArray(100000, ']') << false;
    QTest::newRow("deep unclosed") << QByteArray(1000000, '[') << false;
    QTest::newRow("deep objects") << QByteArray(200000, '{') << false;
    // The reader refuses numbers a double cannot hold.
    QTest::newRow("number beyond double") << QByteArray(R"~({"a":1e400})~") << false;
    // Exactly kMaxJsonDepth nested arrays still parse, which makes the depth limit inclusive.
    QTest::newRow("nesting allowed")
        << QByteArray(kMaxJsonDepth, '[') + QByteArray(kMaxJsonDepth, ']') << true;
}

// `ok` starts as the opposite of the expected outcome, so a ParseJson that never writes the flag
// fails the comparison. On a rejected body the root is a String that holds the whole body, so path
// lookups find nothing and iteration is empty.
void TRenderPagesTest::NotJson() {
    QFETCH(QByteArray, body);
    QFETCH(bool, json);
    bool ok = !json;
    const auto root = ParseJson(body.toStdString(), &ok);
    QCOMPARE(ok, json);
    if (!json) {
        QCOMPARE(root.Kind(), TJsonValue::EKind::String);
        QCOMPARE(root.Text(), body.toStdString());
        QVERIFY(root.Find("items_search_response.total_results") == nullptr);
        QVERIFY(root.Elements().empty());
    }
}

// Columns, in order: the total lexeme, page size, page number, the current states of the last and
// next buttons, and then the expected status, page count, button states and blank flag. The page
// count is the total divided by the page size, rounded up: 41/40 gives 2 and 1234/40 gives 31. In
// the multi-page rows the buttons follow the page number even against the states passed in. In the
// one-page rows the results depend on the states passed in.
void TRenderPagesTest::ResultStates_data() {
    QTest::addColumn<QString>("total");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<int>("pageNo");
    QTest::addColumn<bool>("lastNow");
    QTest::addColumn<bool>("nextNow");
    QTest::addColumn<QString>("status");
    QTest::addColumn<qint64>("pageCount");
    QTest::addColumn<bool>("last");
    QTest::addColumn<bool>("next");
    QTest::addColumn<bool>("blank");

    QTest::newRow("40 at 40, last was off")
        << "40" << 40 << 1 << false << true << "找到【40】个宝贝 共【1】页 当前第【1】页"
        << qint64(1) << false << false << false;
    QTest::newRow("one page keeps last on")
        << "40" << 40 << 1 << true << true << "找到【40】个宝贝 共【1】页 当前第【1】页"
        << qint64(1) << true << false << false;
    QTest::newRow("one page, stale page 2 keeps both")
        << "3" << 40 << 2 << true << true << "找到【3】个宝贝 共【1】页 当前第【2】页" << qint64(1)
        << true << true << false;
    QTest::newRow("41 at 40") << "41" << 40 << 1 << true << false
                              << "找到【41】个宝贝 共【2】页 当前第【1】页" << qint64(2) << false
                              << true << false;
    QTest::newRow("page 1 of 3") << "120" << 40 << 1 << false << false
                                 << "找到【120】个宝贝 共【3】页 当前第【1】页" << qint64(3)
                                 << false << true << false;
    QTest::newRow("page 2 of 3") << "81" << 40 << 2 << false << false
                                 << "找到【81】个宝贝 共【3】页 当前第【2】页" << qint64(3) << true
                                 << true << false;
    QTest::newRow("page 3 of 3") << "120" << 40 << 3 << false << true
                                 << "找到【120】个宝贝 共【3】页 当前第【3】页" << qint64(3) << true
                                 << false << false;
    // A total of zero gives the "nothing found" status, a blank page and both buttons switched
    // off, even though both were on.
    QTest::newRow("nothing found") << "0" << 40 << 1 << true << true << "没有找到您要的宝贝"
                                   << qint64(0) << false << false << true;
    // A total sent as a JSON string of digits is accepted, and its digits are what TotalResults
    // holds.
    QTest::newRow("total as a string")
        << "\"1234\"" << 40 << 1 << false << false << "找到【1234】个宝贝 共【31】页 当前第【1】页"
        << qint64(31) << false << true << false;
    // For the int64 maximum, 9223372036854775807 / 40 is 230584300921369395.175, which rounds up
    // to 230584300921369396. The count has to be found without the sum of total and page size
    // overflowing.
    QTest::newRow("largest total")
        << "9223372036854775807" << 40 << 1 << false << false
        << "找到【9223372036854775807】个宝贝 共【230584300921369396】页 当前第【1】页"
        << qint64(230584300921369396) << false << true << false;
    // With a page size of 1, the page count equals the total, and page 2 lies strictly inside it,
    // so both buttons are on.
    QTest::newRow("largest total, page size 1")
        << "9223372036854775807" << 1 << 2 << false << false
        << "找到【9223372036854775807】个宝贝 共【9223372036854775807】页 当前第【2】页"
        << qint64(9223372036854775807) << true << true << false;
}

// Checks the state ComputeResults derives from a valid body. `total.remove('"')` strips the quotes
// from the fetched copy so that a string total compares as bare digits. A non-blank result must
// carry a page that starts with the strict HTML 4.01 doctype. A blank result must have empty HTML,
// and its page count is not checked.
void TRenderPagesTest::ResultStates() {
    QFETCH(QString, total);
    QFETCH(int, pageSize);
    QFETCH(int, pageNo);
    QFETCH(bool, lastNow);
    QFETCH(bool, nextNow);
    QFETCH(QString, status);
    QFETCH(qint64, pageCount);
    QFETCH(bool, last);
    QFETCH(bool, next);
    QFETCH(bool, blank);

    const auto v = ComputeResults(Body(total), pageSize, pageNo, lastNow, kSite, kPics, nextNow);
    QVERIFY(!v.Failed);
    QCOMPARE(Q(v.Status), status);
    QCOMPARE(v.LastEnabled, last);
    QCOMPARE(v.NextEnabled, next);
    QCOMPARE(v.Blank, blank);
    QCOMPARE(Q(v.TotalResults), total.remove('"'));
    if (!blank) {
        QCOMPARE(v.PageCount, pageCount);
        QVERIFY(v.Html.starts_with(kHtml401StrictDoctype));
    } else {
        QVERIFY(v.Html.empty());
    }
}

// Each body must give a failed, blank result with the given status. Error codes 25 and 7 get their
// own sentences, and code 25 also names the settings file. A body that is not JSON gets the "not
// the platform's answer" text. A total that is missing, fractional (even 12.00), null, a word, too
// large for 64 bits or negative gives the generic load-failed text.
void TRenderPagesTest::FailureStates_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("status");
    const QString plain = QString::fromUtf8(kLoadFailedText.data(), kLoadFailedText.size());
    const QString notPlatform = QStringLiteral("服务器的答复不是平台的答复");
    QTest::newRow("platform error: a sentence by its class")
        << QByteArray(R"~({"error_response":{"code":25,"msg":"Invalid signature"}})~")
        << QStringLiteral("应用设置有误（签名、App Key 或时间）：请检查设置文件 ") +
               Q(vendrix::search::SettingsFilePath());
    QTest::newRow("platform error without msg") << QByteArray(R"~({"error_response":{"code":7}})~")
                                                << QStringLiteral("平台限制了调用频率，请稍后再试");
    QTest::newRow("platform error of no class without msg")
        << QByteArray(R"~({"error_response":{"code":1}})~") << plain;
    QTest::newRow("html page") << QByteArray("<html><body>error</body></html>") << notPlatform;
    QTest::newRow("broken json") << QByteArray(R"~({"items_search_response":{"total_results":4)~")
                                 << notPlatform;
    QTest::newRow("total missing") << QByteArray(R"~({"items_search_response":{}})~") << plain;
    QTest::newRow("total a fraction") << QByteArray(Body("12.5").c_str()) << plain;
    QTest::newRow("total whole fraction") << QByteArray(Body("12.00").c_str()) << plain;
    QTest::newRow("total null") << QByteArray(Body("null").c_str()) << plain;
    QTest::newRow("total a word") << QByteArray(Body("\"many\"").c_str()) << plain;
    QTest::newRow("total beyond 64 bits")
        << QByteArray(Body("99999999999999999999").c_str()) << plain;
    QTest::newRow("negative total") << QByteArray(Body("-1").c_str()) << plain;
    QTest::newRow("most negative total")
        << QByteArray(Body("-9223372036854775808").c_str()) << plain;
    // The message of an error with no known code is cleaned before it is shown. Control and
    // direction-override characters are removed, and the text comes out on one line, without its
    // leading break and space, as "bad tic more".
    QTest::newRow("message of no class: one line, controls and overrides gone")
        << QByteArray(
               "{\"error_response\":{\"msg\":\"\\n bad\\u0007 \\u202eti\\u2066c\\r\\nmore\"}}")
        << QStringLiteral("bad tic more");
    // A longer message is cut to 100 characters with an ellipsis appended. The 150 x's therefore
    // show as 100 x's followed by "…".
    QTest::newRow("message of no class: cut to 100 characters")
        << QByteArray("{\"error_response\":{\"msg\":\"" + QByteArray(150, 'x') + "\"}}")
        << QString(100, 'x') + "…";
}

// Calls ComputeResults on page 2 with both buttons currently on. A failure must turn both off and
// clear the page, not keep the earlier state.
void TRenderPagesTest::FailureStates() {
    QFETCH(QByteArray, body);
    QFETCH(QString, status);
    const auto v = ComputeResults(body.toStdString(), 40, 2, true, kSite, kPics, true);
    QVERIFY(v.Failed);
    QVERIFY(v.Blank);
    QVERIFY(!v.LastEnabled);
    QVERIFY(!v.NextEnabled);
    QCOMPARE(Q(v.Status), status);
    QVERIFY(v.Html.empty());
}

// A page size of zero must throw std::invalid_argument. This call omits the last argument, so
// ComputeResults has a default for the next-button state.
void TRenderPagesTest::RejectsPageSizeBelowOne() {
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             ComputeResults(Body("5"), 0, 1, false, kSite, kPics));
}

// Scores 1–5 map to red badges, 6–10 to blue, 11–15 to cap and 16–20 to crown, each numbered
// within its band: 7 gives 7 − 5 = 2, so s_blue_2.gif. Text that is not a plain integer from 1 to
// 20 gives no badge, including "5.", "+5" and "5 ".
void TRenderPagesTest::ScoreImages_data() {
    QTest::addColumn<QString>("score");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name"); // the credit level the badge shows, for a screen reader
    QTest::newRow("1") << "1"
                       << "s_red_1.gif"
                       << "一心";
    QTest::newRow("5") << "5"
                       << "s_red_5.gif"
                       << "五心";
    QTest::newRow("6") << "6"
                       << "s_blue_1.gif"
                       << "一钻";
    QTest::newRow("7") << "7"
                       << "s_blue_2.gif"
                       << "两钻";
    QTest::newRow("10") << "10"
                        << "s_blue_5.gif"
                        << "五钻";
    QTest::newRow("11") << "11"
                        << "s_cap_1.gif"
                        << "一皇冠";
    QTest::newRow("15") << "15"
                        << "s_cap_5.gif"
                        << "五皇冠";
    QTest::newRow("16") << "16"
                        << "s_crown_1.gif"
                        << "一金冠";
    QTest::newRow("20") << "20"
                        << "s_crown_5.gif"
                        << "五金冠";
    QTest::newRow("0") << "0"
                       << ""
                       << "";
    QTest::newRow("21") << "21"
                        << ""
                        << "";
    QTest::newRow("negative") << "-3"
                              << ""
                              << "";
    QTest::newRow("fraction") << "5.5"
                              << ""
                              << "";
    QTest::newRow("whole fraction text") << "5."
                                         << ""
                                         << "";
    QTest::newRow("word") << "abc"
                          << ""
                          << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("plus sign") << "+5"
                               << ""
                               << "";
    QTest::newRow("trailing space") << "5 "
                                    << ""
                                    << "";
}

// The badge is an img tag whose src is kPics + "/newrank/" + file, or an empty string when there
// is no badge. ScoreName is looked up by the file name, not by the score, and an empty file name
// gives an empty name.
void TRenderPagesTest::ScoreImages() {
    QFETCH(QString, score);
    QFETCH(QString, file);
    const QString want =
        file.isEmpty() ? QString() : "<img src=\"http://pic.example/newrank/" + file + "\" />";
    QCOMPARE(Q(ScoreImage(score.toStdString(), kPics)), want);
    QFETCH(QString, name);
    QCOMPARE(Q(std::string(ScoreName(file.toStdString()))), name);
}

// An items array gives one card per element, and an object gives one card per member value.
// Scalars and null give no cards. An element that is not an object still makes an empty card, and
// a lone surrogate in one title does not drop either card.
void TRenderPagesTest::ItemListShapes_data() {
    QTest::addColumn<QString>("items");
    QTest::addColumn<int>("cards");
    QTest::newRow("array of two") << QString::fromStdString("[" + Item("") + "," + Item("") + "]")
                                  << 2;
    QTest::newRow("empty array") << "[]" << 0;
    QTest::newRow("object: one card per member")
        << QString::fromStdString(R"~({"a":)~" + Item("") + R"~(,"b":)~" + Item("") + "}") << 2;
    QTest::newRow("string") << "\"x\"" << 0;
    QTest::newRow("number") << "3" << 0;
    QTest::newRow("true") << "true" << 0;
    QTest::newRow("null") << "null" << 0;
    QTest::newRow("array of non-objects gives empty cards") << "[1]" << 1;
    QTest::newRow("lone surrogate in a title keeps both cards")
        << QString::fromStdString("[" + Item(R"~(,"title":"\ud83d")~") + "," + Item("") + "]") << 2;
}

// Besides the card count and the page ending, this checks the line layout: 7 head lines, 9 lines
// per card and 1 closing line, all ended by CRLF. Two cards give 7 + 18 + 1 = 26. Counting "\n"
// against "\r\n" ensures there is no bare LF.
void TRenderPagesTest::ItemListShapes() {
    QFETCH(QString, items);
    QFETCH(int, cards);
    const auto v = ComputeResults(Body("2", items), 40, 1, false, kSite, kPics);
    QCOMPARE(Count(v.Html, "<div class=\"block\">"), cards);
    QVERIFY(v.Html.ends_with("<div class=\"clear\"></div></body></html>\r\n"));
    // Seven head lines, nine per card, the closing line.
    QCOMPARE(Count(v.Html, "\r\n"), 7 + 9 * cards + 1);
    QCOMPARE(Count(v.Html, "\n"), Count(v.Html, "\r\n"));
}

// Each row overrides some item members and lists text the page must contain and text it must not
// contain. Values from the response are escaped in text and in attributes. The highlight span
// stays markup only inside the title link, not in alt. A picture address with a javascript: or
// data: scheme becomes an empty src, while an upper-case HTTPS scheme is kept.
void TRenderPagesTest::OutsideValuesAreEscaped_data() {
    QTest::addColumn<QString>("members");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    QTest::newRow("script in title")
        << R"~(,"title":"a<script>alert(1)</script>b")~"
        << QStringList{"a&lt;script&gt;alert(1)&lt;/script&gt;b", R"~(alt="a&lt;script&gt;)~"}
        << QStringList{"<script"};
    QTest::newRow("img onerror in title")
        << R"~(,"title":"<img src=x onerror=alert(1)>")~"
        << QStringList{"&lt;img src=x onerror=alert(1)&gt;"} << QStringList{"<img src=x"};
    QTest::newRow("quote breaks out of alt")
        << ",\"title\":\"x\\\" onload=\\\"alert(1)\""
        << QStringList{R"~(alt="x&quot; onload=&quot;)~"} << QStringList{R"~(" onload=")~"};
    QTest::newRow("highlight stays markup, not in alt")
        << R"~(,"title":"<span class=H>包</span>")~"
        << QStringList{R"~(target="_blank"><span class="H">包</span></a>)~", R"~(alt="包")~"}
        << QStringList{"alt=\"<span", "alt=\"&lt;span"};
    QTest::newRow("javascript picture")
        << ",\"pic_url\":\"javascript:alert(1)\"" << QStringList{R"~(<img src="" alt=)~"}
        << QStringList{"javascript:"};
    QTest::newRow("data picture") << R"~(,"pic_url":"data:image/svg+xml,<svg onload=x>")~"
                                  << QStringList{R"~(<img src="" alt=)~"} << QStringList{"data:"};
    QTest::newRow("quote in picture url")
        << ",\"pic_url\":\"http://p/x.jpg\\\" onerror=\\\"alert(1)\""
        << QStringList{"src=\"http://p/x.jpg&quot; onerror=&quot;alert(1)\""}
        << QStringList{R"~(" onerror=")~"};
    QTest::newRow("upper-case scheme allowed")
        << R"~(,"pic_url":"HTTPS://p/x.jpg")~" << QStringList{R"~(src="HTTPS://p/x.jpg")~"}
        << QStringList{};
    QTest::newRow("quote in iid") << R"~(,"iid":"1\" onclick=\"x")~"
                                  << QStringList{R"~(item_id=1&quot; onclick=&quot;x" target=)~"}
                                  << QStringList{R"~(" onclick=")~"};
    // References in the nick are decoded once and then escaped once, so the output has "&amp;" and
    // never the double-escaped "&amp;amp;".
    QTest::newRow("references in nick decoded, then escaped")
        << R"~(,"nick":"A &amp; B &lt;b&gt;")~" << QStringList{"<span>A &amp; B &lt;b&gt;</span>"}
        << QStringList{"&amp;amp;", "&amp;lt;", "<b>"};
    QTest::newRow("markup in nick, price, fee, city")
        << R"~(,"nick":"<i>n</i>","price":"<b>1</b>","post_fee":"<u>2</u>","location":{"city":"<s>c</s>"})~"
        << QStringList{"&lt;i&gt;n&lt;/i&gt;", "&lt;b&gt;1&lt;/b&gt;", "&lt;u&gt;2&lt;/u&gt;",
                       "&lt;s&gt;c&lt;/s&gt;"}
        << QStringList{"<i>", "<b>", "<u>", "<s>"};
    // A title cannot reorder the card ("photo\u202egnp.exe" reads "photoexe.png"):
    // bidirectional controls are dropped, as text or as references, and
    // other punctuation of that block stays.
    QTest::newRow("bidi override in title and nick")
        << QString::fromUtf8(
               ",\"title\":\"photo\u202egnp.exe\",\"nick\":\"\u2067\u5e97\u2069\u200f\"")
        << QStringList{"photognp.exe</a>", "<span>店</span>", "alt=\"photognp.exe\""}
        << QStringList{QString(QChar(0x202E)), QString(QChar(0x2067)), QString(QChar(0x200F))};
    // A direction override written as a numeric reference is decoded and then dropped, while the
    // dash and ellipsis from other punctuation ranges stay.
    QTest::newRow("bidi override as a reference")
        << R"~(,"title":"a&#x202E;b — c…")~" << QStringList{"ab — c…</a>"}
        << QStringList{QString(QChar(0x202E)), "&#x202E;"};
}

// Builds a one-item page with the row's members. Each `present` string must occur in the page and
// each `absent` string must not, and QVERIFY2 prints whichever string broke the rule.
void TRenderPagesTest::OutsideValuesAreEscaped() {
    QFETCH(QString, members);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    const auto v = ComputeResults(Body("1", QString::fromStdString("[" + Item(members) + "]")), 40,
                                  1, false, kSite, kPics);
    const QString html = Q(v.Html);
    for (const QString& s : present)
        QVERIFY2(html.contains(s), qPrintable(s));
    for (const QString& s : absent)
        QVERIFY2(!html.contains(s), qPrintable(s));
}

// Given a raw title, these rows give the link content and the alt text. Only a lower-case `<span
// class=H>`, quoted or not, stays as markup, rewritten as class="H". A close tag with no open span
// is dropped, and an open span is closed at the end. Any other tag is escaped. References are
// decoded once and the result is escaped again, so an encoded highlight stays text. Code points
// that are not characters (0, a surrogate, beyond U+10FFFF or an overflowing number) become
// U+FFFD. Unknown or unfinished references stay literal with their & escaped.
void TRenderPagesTest::HighlightMarkup_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("attribute");
    QTest::newRow("unquoted class") << "a<span class=H>b</span>c"
                                    << R"~(a<span class="H">b</span>c)~"
                                    << "abc";
    QTest::newRow("quoted class") << R"~(<span class="H">b</span>)~"
                                  << R"~(<span class="H">b</span>)~"
                                  << "b";
    QTest::newRow("unmatched close dropped") << "a</span>b"
                                             << "ab"
                                             << "ab";
    QTest::newRow("unclosed is closed") << "<span class=H>ab"
                                        << R"~(<span class="H">ab</span>)~"
                                        << "ab";
    // Only the opening tag is escaped here. The closing `</span>` has no kept span to close, so it
    // is dropped as unmatched.
    QTest::newRow("other span escaped") << "<span class=X>b</span>"
                                        << "&lt;span class=X&gt;b"
                                        << "&lt;span class=X&gt;b";
    QTest::newRow("upper-case tag escaped") << "<SPAN class=H>b"
                                            << "&lt;SPAN class=H&gt;b"
                                            << "&lt;SPAN class=H&gt;b";
    QTest::newRow("ampersand and quotes") << R"~(A&B "q" 'r')~"
                                          << "A&amp;B &quot;q&quot; &#39;r&#39;"
                                          << "A&amp;B &quot;q&quot; &#39;r&#39;";
    QTest::newRow("lone <") << "1 < 2"
                            << "1 &lt; 2"
                            << "1 &lt; 2";
    QTest::newRow("references decoded once") << "A &amp; B &lt;3"
                                             << "A &amp; B &lt;3"
                                             << "A &amp; B &lt;3";
    QTest::newRow("encoded highlight stays text") << "&lt;span class=H&gt;x&lt;/span&gt;"
                                                  << "&lt;span class=H&gt;x&lt;/span&gt;"
                                                  << "&lt;span class=H&gt;x&lt;/span&gt;";
    QTest::newRow("encoded script stays text") << "&#60;script&#x3e;"
                                               << "&lt;script&gt;"
                                               << "&lt;script&gt;";
    QTest::newRow("named and numeric") << "&yen;&#20013;&#x4E2D;&nbsp;&quot;"
                                       << "¥中中\u00A0&quot;"
                                       << "¥中中\u00A0&quot;";
    QTest::newRow("no character: U+FFFD") << "&#0;&#xD800;&#1114112;&#99999999999;"
                                          << "\uFFFD\uFFFD\uFFFD\uFFFD"
                                          << "\uFFFD\uFFFD\uFFFD\uFFFD";
    QTest::newRow("unknown or unfinished kept") << "&bogus; &amp &#; &#x; &"
                                                << "&amp;bogus; &amp;amp &amp;#; &amp;#x; &amp;"
                                                << "&amp;bogus; &amp;amp &amp;#; &amp;#x; &amp;";
    QTest::newRow("references around the highlight") << "&lt;<span class=H>&amp;</span>&gt;"
                                                     << R"~(&lt;<span class="H">&amp;</span>&gt;)~"
                                                     << "&lt;&amp;&gt;";
}

// HighlightedTitleHtml and TitleAttribute both take the raw title. The attribute is the same
// escaped text with the highlight span removed.
void TRenderPagesTest::HighlightMarkup() {
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(QString, attribute);
    QCOMPARE(Q(HighlightedTitleHtml(title.toStdString())), content);
    QCOMPARE(Q(TitleAttribute(title.toStdString())), attribute);
}

// `list` builds n items with iids 1..n, either as an array or as an object keyed k1..kn. Only the
// first pageSize cards may appear, in order.
void TRenderPagesTest::AtMostOnePageOfCards_data() {
    QTest::addColumn<QString>("items");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<QStringList>("iids"); // in page order
    auto list = [](int n, bool object) {
        QString s = object ? "{" : "[";
        for (int i = 1; i <= n; ++i) {
            if (i > 1)
                s += ',';
            if (object)
                s += QStringLiteral("\"k%1\":").arg(i);
            s += QStringLiteral(R"~({"iid":%1})~").arg(i);
        }
        return s + (object ? "}" : "]");
    };
    QTest::newRow("array longer than a page") << list(7, false) << 3 << QStringList{"1", "2", "3"};
    QTest::newRow("array of a page") << list(3, false) << 3 << QStringList{"1", "2", "3"};
    QTest::newRow("object longer than a page") << list(5, true) << 2 << QStringList{"1", "2"};
    // Key "a" appears again after the two-card limit. Its later value, iid 9, still replaces the
    // first "a" in that key's original first position, so the cards read 9 and then 2.
    QTest::newRow("later duplicate beyond the page still replaces")
        << R"~({"a":{"iid":1},"b":{"iid":2},"c":{"iid":3},"a":{"iid":9}})~" << 2
        << QStringList{"9", "2"};
}

// Reads the item_id from each title link in page order. The status shows the page count rounded up
// from 1000 items; for a page size of 3 that is (1000 + 2) / 3 = 334.
void TRenderPagesTest::AtMostOnePageOfCards() {
    QFETCH(QString, items);
    QFETCH(int, pageSize);
    QFETCH(QStringList, iids);
    const auto v = ComputeResults(Body("1000", items), pageSize, 1, false, kSite, kPics);
    QStringList shown;
    const QString html = Q(v.Html);
    const QString marker = QStringLiteral("class=\"clr_blue\" href=\"http://item.example/auction/"
                                          "item_detail.jhtml?item_id=");
    for (auto pos = html.indexOf(marker); pos >= 0; pos = html.indexOf(marker, pos + 1))
        shown << html.mid(pos + marker.size(),
                          html.indexOf('"', pos + marker.size()) - pos - marker.size());
    QCOMPARE(shown, iids);
    QCOMPARE(Q(v.Status), QStringLiteral("找到【1000】个宝贝 共【%1】页 当前第【1】页")
                              .arg((1000 + pageSize - 1) / pageSize));
}

// A title's shown text is cut to 4096 UTF-8 bytes, and the cut never splits a character. Lists and
// objects show as their compact JSON text and are cut the same way.
void TRenderPagesTest::HugeValuesAreCut_data() {
    QTest::addColumn<QString>("title"); // JSON value of the title
    QTest::addColumn<QString>("shown"); // the title's text in the card
    QString numbers = "[";
    for (int i = 0; i < 20000; ++i)
        numbers += QString::number(i) + ',';
    numbers += "0]";
    QTest::newRow("short title whole") << "\"abc\""
                                       << "abc";
    QTest::newRow("long string") << '"' + QString(10000, 'x') + '"' << QString(4096, 'x');
    // Each of these characters takes 3 bytes in UTF-8. 1365 × 3 = 4095 fits within 4096, and a
    // 1366th character would need 4098 bytes, so the cut keeps 1365.
    QTest::newRow("cut at a character boundary")
        << '"' + QString(2000, QChar(0x5305)) + '"' << QString(1365, QChar(0x5305));
    // A long list is kept only as far as it is shown.
    QTest::newRow("long list of numbers") << numbers << numbers.left(4096);
    // Markup characters of the JSON text are escaped after the cut.
    const QString nested = "{\"a\":{\"b\":[\"" + QString(6000, 'y') + "\"]}}";
    QTest::newRow("object") << nested << nested.left(4096).replace("\"", "&quot;");
}

// Puts the title into a one-item page and takes the text between the title link's opening
// `target="_blank">` after "clr_blue" and the next `</a></div>`.
void TRenderPagesTest::HugeValuesAreCut() {
    QFETCH(QString, title);
    QFETCH(QString, shown);
    const QString items = "[{\"iid\":1,\"title\":" + title + "}]";
    const auto v = ComputeResults(Body("1", items), 40, 1, false, kSite, kPics);
    const QString html = Q(v.Html);
    const QString open = QStringLiteral("target=\"_blank\">");
    const auto at = html.indexOf(open, html.indexOf("class=\"clr_blue\"")) + open.size();
    QCOMPARE(html.mid(at, html.indexOf("</a></div>", at) - at), shown);
}

// The score "abc" and the score 5.5 each leave the credit span empty but keep their cards, and the
// valid score 4 still gets s_red_4.gif. A bad field must not cut the page short.
void TRenderPagesTest::BadScoreKeepsWholePage() {
    const std::string items = "[" + Item(R"~(,"score":"abc")~") + "," + Item(R"~(,"score":5.5)~") +
                              "," + Item(R"~(,"score":4)~") + "]";
    const auto v =
        ComputeResults(Body("3", QString::fromStdString(items)), 40, 1, false, kSite, kPics);
    QCOMPARE(Count(v.Html, "<div class=\"block\">"), 3);
    QCOMPARE(Count(v.Html, "<span>信用：</span><span></span>"), 2);
    QCOMPARE(Count(v.Html, "s_red_4.gif"), 1);
    QVERIFY(v.Html.ends_with("<div class=\"clear\"></div></body></html>\r\n"));
}

// Compares the whole page for a stored two-item response with a stored HTML file. The file uses LF
// line breaks, which are turned into the CRLF breaks the page writes.
void TRenderPagesTest::GoldenTwoItemPage() {
    const QByteArray body = ReadData("two_items.json");
    QByteArray want = ReadData("two_items.html");
    want.replace("\n", "\r\n");
    const auto v = ComputeResults(body.toStdString(), 40, 1, false, kSite, kPics);
    QCOMPARE(Q(v.Status), QStringLiteral("找到【2】个宝贝 共【1】页 当前第【1】页"));
    QCOMPARE(QByteArray::fromStdString(v.Html), want);
}

// insertAt is the byte offset just after the '>' of the first body start tag. For example,
// "<html>" (6 bytes) + "<BODY class=\"a\">" (16 bytes) gives 22. The tag name is matched in any
// case and may be followed by attributes or a line break, but "<bodyguard>" does not count. With
// -1, the page must come back unchanged: there is no tag, the tag is unfinished, the page is empty
// or no cards were asked for.
void TRenderPagesTest::SampleCardsPlacement_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("insertAt"); // -1: the page stays as it is
    QTest::newRow("after the body tag") << "<html><body>hi</body></html>" << 3 << 12;
    QTest::newRow("tag with attributes, any case")
        << "<HTML><BODY class=\"a\">hi</BODY></HTML>" << 2 << 22;
    QTest::newRow("body tag across lines") << "<html><body\nid=x>hi</body></html>" << 1 << 17;
    QTest::newRow("first body tag only") << "<body><p>&lt;body&gt;</p><body>" << 1 << 6;
    QTest::newRow("look-alike tag") << "<html><bodyguard>hi</bodyguard></html>" << 4 << -1;
    QTest::newRow("no body tag") << "<html><p>hi</p></html>" << 4 << -1;
    QTest::newRow("unfinished body tag") << "<html><body" << 4 << -1;
    QTest::newRow("empty page") << "" << 4 << -1;
    QTest::newRow("no cards asked") << "<html><body>hi</body></html>" << 0 << -1;
}

// For the rows that insert, the output must be the input with one block spliced in at insertAt.
// The prefix and suffix are compared with the input, and the spliced block must start with an
// inert, aria-hidden div and hold exactly `count` cards.
void TRenderPagesTest::SampleCardsPlacement() {
    QFETCH(QString, page);
    QFETCH(int, count);
    QFETCH(int, insertAt);
    const std::string in = page.toStdString();
    const std::string out = WithSampleCards(in, count);
    if (insertAt < 0) {
        QCOMPARE(Q(out), page);
        return;
    }
    // The page around the samples is untouched.
    QVERIFY(out.size() > in.size());
    const std::size_t added = out.size() - in.size();
    QCOMPARE(Q(out.substr(0, insertAt)), Q(in.substr(0, insertAt)));
    QCOMPARE(Q(out.substr(insertAt + added)), Q(in.substr(insertAt)));
    const std::string samples = out.substr(insertAt, added);
    QVERIFY(samples.starts_with("<div inert aria-hidden=\"true\""));
    QCOMPARE(Count(samples, "<div class=\"block\">"), count);
}

// `substr(6)` drops the leading "<body>", since the samples are inserted right after it. The
// samples must contain no "http", and every src and href must be empty. Their style block must
// equal the one on a real result page. Both the sample container and its white cover use the same
// absolute, z-index −1 box, so that string appears twice, and the cover div comes last.
void TRenderPagesTest::SampleCardsFetchNothingAndStayHidden() {
    const std::string samples = WithSampleCards("<body>", 12).substr(6);
    // Nothing in them leaves the machine: every address is empty.
    QCOMPARE(Count(samples, "http"), 0);
    QCOMPARE(Count(samples, "src=\""), Count(samples, "src=\"\""));
    QCOMPARE(Count(samples, "href=\""), Count(samples, "href=\"\""));
    // Cards of a result page, with its very style sheet: what the samples
    // warm up must not drift from what a search writes.
    const auto result = ComputeResults(Body("1", QStringLiteral("[%1]").arg(Q(Item("")))), 40, 1,
                                       false, kSite, kPics);
    const auto styleOf = [](const std::string& html) {
        const auto open = html.find("<style>");
        const auto close = html.find("</style>");
        return open == std::string::npos || close == std::string::npos
                   ? std::string()
                   : html.substr(open, close - open);
    };
    QVERIFY(!styleOf(result.Html).empty());
    QCOMPARE(Q(styleOf(samples)), Q(styleOf(result.Html)));
    QCOMPARE(Count(samples, "<div class=\"title\"><a class=\"clr_blue\""), 12);
    // Under a white cover of the same box, both below the page's own content.
    const std::string box = "position:absolute;z-index:-1;left:0;top:0;width:100%;";
    QCOMPARE(Count(samples, box), 2);
    QVERIFY(samples.ends_with("background:#ffffff;\"></div>"));
}

// With an explicit picture address, the loading page must match this exact HTML.
// BundledLoadingPicture must be a base64 SVG data URI. Its payload after the comma is decoded to
// check that it is an SVG with animateTransform.
void TRenderPagesTest::LoadingPageText() {
    QCOMPARE(Q(LoadingPage("http://x/loading.gif")),
             QStringLiteral(
                 "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                 "\"http://www.w3.org/TR/html4/strict.dtd\"><html><body style=\"margin:0;padding:"
                 "180px 0 0;border:0;background:#ffffff;font-size:14px;color:#444;text-align:"
                 "center;font-family:simsun,Arial;\"><div style=\"margin:auto auto;border:#ddd "
                 "0px solid;\">数据加载中...<br><img style=\"margin:20px 0 0;\" "
                 "src=\"http://x/loading.gif\" /></div></body></html>"));
    const std::string bundled = BundledLoadingPicture();
    QVERIFY(bundled.starts_with("data:image/svg+xml;base64,"));
    const QByteArray svg =
        QByteArray::fromBase64(QByteArray::fromStdString(bundled.substr(bundled.find(',') + 1)));
    QVERIFY(svg.contains("<svg") && svg.contains("animateTransform"));
}

// LoadingPage() with no argument takes its picture from the LoadingPic setting. A quote in the
// setting is escaped as &quot;, and an empty setting falls back to the bundled data URI.
void TRenderPagesTest::LoadingPictureSetting_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("src");
    QTest::newRow("configured") << "http://cdn.example/loading.gif"
                                << "src=\"http://cdn.example/loading.gif\"";
    QTest::newRow("configured, quote escaped") << "http://cdn.example/a\"b.gif"
                                               << "src=\"http://cdn.example/a&quot;b.gif\"";
    QTest::newRow("empty: bundled") << ""
                                    << "src=\"data:image/svg+xml;base64,";
}

// The settings are global, so the saved copy is restored before any assertion runs. A failing
// QVERIFY returns early and would otherwise leave the changed picture in place for later tests.
void TRenderPagesTest::LoadingPictureSetting() {
    QFETCH(QString, setting);
    QFETCH(QString, src);
    const auto saved = vendrix::search::Settings();
    auto settings = saved;
    settings.LoadingPic = setting.toStdString();
    vendrix::search::SetSettings(settings);
    const QString page = Q(LoadingPage());
    vendrix::search::SetSettings(saved);
    QVERIFY2(page.contains(src), qPrintable(page));
    QVERIFY(page.endsWith("\" /></div></body></html>"));
}

// QTEST_GUILESS_MAIN runs the tests without a GUI application. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TRenderPagesTest)
#include "tst_render_pages.moc"
