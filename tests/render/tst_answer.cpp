// The one reader of a search answer: what it makes of items, totals, the
// platform's error answers and replies that are no answer at all, and the
// status line and tool tip a failed answer gives.
#include "render/Answer.h"
#include "render/ResultPage.h"

#include <QStringList>
#include <QTest>

using namespace vendrix::render;
using vendrix::search::EPlatformErrorClass;
using EKind = vendrix::render::TAnswer::EKind;
using EItemKind = vendrix::render::TItemAnswer::EKind;

// Registering these enums as metatypes lets QTest::addColumn and QFETCH carry them through data
// rows; without it the typed columns below would not compile.
Q_DECLARE_METATYPE(vendrix::render::TAnswer::EKind)
Q_DECLARE_METATYPE(vendrix::render::TItemAnswer::EKind)
Q_DECLARE_METATYPE(vendrix::search::EPlatformErrorClass)

namespace {

// Converts a std::string to QString through UTF-8, so the reader's std::string fields can be
// compared against the QString and QStringList columns.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Builds a search answer around a raw total and item list, so the caller picks the JSON type:
// Items("0") gives a numeric total and an empty item array, while Items("\"2\"", ...) gives the
// total as a string.
QByteArray Items(const QByteArray& total, const QByteArray& items = "[]") {
    return R"({"items_search_response":{"total_results":)" + total +
           R"(,"item_search":{"items":{"item":)" + items + "}}}}";
}

// Wraps raw members in an error_response object; Error("") yields an empty object, which is still
// read as a platform error.
QByteArray Error(const QByteArray& members) {
    return R"({"error_response":{)" + members + "}}";
}

// Wraps raw members in the item object of an item_get_response, the shape ReadItemAnswer expects.
QByteArray Item(const QByteArray& members) {
    return R"({"item_get_response":{"item":{)" + members + "}}}";
}

} // namespace

// QTest runs each private slot as a test, feeding a slot named x_data row by row into the slot
// named x.
class TestAnswer : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a body and what ReadAnswer should make of it: the kind, the total as text,
    // the titles in order, the error code as text and the error class.
    void reads_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<EKind>("kind");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QStringList>("titles"); // raw, in order
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<EPlatformErrorClass>("errorClass");
        using enum EPlatformErrorClass;
        // Two items that differ in every way the reader must bear: a numeric and a string iid, a
        // title holding an escaped highlight span, and a nested location; the expected titles keep
        // the span, so ReadAnswer does not strip it.
        const QByteArray two =
            "[{\"iid\":1,\"title\":\"<span class=\\\"H\\\">a</span>\",\"volume\":5},"
            R"({"iid":"2","title":"b","location":{"city":"杭州"}}])";
        // A total sent as the string "2" reads the same as a number.
        QTest::newRow("items") << Items("\"2\"", two) << EKind::Items << "2"
                               << QStringList{"<span class=\"H\">a</span>", "b"} << "" << Other;
        QTest::newRow("nothing found")
            << Items("0") << EKind::Items << "0" << QStringList{} << "" << Other;
        // When the item list is an object, its members' values are taken as the items, in order.
        QTest::newRow("items as an object's members")
            << Items("2", R"({"x":{"title":"m1"},"y":{"title":"m2"}})") << EKind::Items << "2"
            << QStringList{"m1", "m2"} << "" << Other;
        // reads() passes 2 as the item limit, so three items yield only the first two, while the
        // total stays "3".
        QTest::newRow("at most the items asked for")
            << Items("3", R"([{"title":"1"},{"title":"2"},{"title":"3"}])") << EKind::Items << "3"
            << QStringList{"1", "2"} << "" << Other;
        // With both a total and an error answer present, the total decides: the kind is Items and
        // the error fields stay empty.
        QTest::newRow("a total wins over an error answer")
            << QByteArray(R"({"items_search_response":{"total_results":0},)"
                          R"("error_response":{"code":7}})")
            << EKind::Items << "0" << QStringList{} << "" << Other;
        // A negative or fractional total is no total, and then no items are kept even when items
        // are present.
        QTest::newRow("negative total")
            << Items("-1", two) << EKind::NoTotal << "" << QStringList{} << "" << Other;
        QTest::newRow("total a fraction")
            << Items("2.5") << EKind::NoTotal << "" << QStringList{} << "" << Other;
        QTest::newRow("no total") << QByteArray(R"({"items_search_response":{}})") << EKind::NoTotal
                                  << "" << QStringList{} << "" << Other;
        // An error_response that is not an object is not a platform error; the answer falls back
        // to NoTotal.
        QTest::newRow("error_response that is no object")
            << QByteArray(R"({"error_response":"no"})") << EKind::NoTotal << "" << QStringList{}
            << "" << Other;
        // Code 7 with an accesscontrol sub_code is classed as a ban.
        QTest::newRow("ban")
            << Error(R"("code":7,"msg":"App Call Limited","sub_code":)"
                     R"("accesscontrol.limited-by-app-access-count","sub_msg":)"
                     R"("This ban will last for 31062 more seconds","request_id":"r9")")
            << EKind::PlatformError << "" << QStringList{} << "7" << Ban;
        // A code sent as a string is still read, and code 25 is classed as a settings problem.
        QTest::newRow("code as a string")
            << Error(R"("code":"25","msg":"Invalid signature")") << EKind::PlatformError << ""
            << QStringList{} << "25" << Settings;
        // Code 15 with this sub_code is a platform fault; the same code with the sub_code in
        // readsItem is a parameter error, so the class depends on sub_code as well as code.
        QTest::newRow("platform fault")
            << Error(R"("code":15,"sub_code":"isp.unknown-error")") << EKind::PlatformError << ""
            << QStringList{} << "15" << PlatformFault;
        QTest::newRow("empty error answer")
            << Error("") << EKind::PlatformError << "" << QStringList{} << "" << Other;
        QTest::newRow("html page") << QByteArray("<html><body>502</body></html>") << EKind::NotJson
                                   << "" << QStringList{} << "" << Other;
        // chopped(3) drops the last three closing braces, leaving JSON that cannot be parsed.
        QTest::newRow("broken json")
            << Items("4").chopped(3) << EKind::NotJson << "" << QStringList{} << "" << Other;
        QTest::newRow("empty") << QByteArray() << EKind::NotJson << "" << QStringList{} << ""
                               << Other;
    }
    void reads() {
        QFETCH(QByteArray, body);
        QFETCH(EKind, kind);
        QFETCH(QString, total);
        QFETCH(QStringList, titles);
        QFETCH(QString, errorCode);
        QFETCH(EPlatformErrorClass, errorClass);
        // The limit of 2 here is what trims the "at most the items asked for" row.
        const TAnswer a = ReadAnswer(body.toStdString(), 2);
        QCOMPARE(a.Kind, kind);
        QCOMPARE(Q(a.TotalResults), total);
        QStringList got;
        for (const TAnswerItem& item : a.Items)
            got << Q(item.Title);
        QCOMPARE(got, titles);
        QCOMPARE(Q(a.Error.CodeText), errorCode);
        QCOMPARE(a.Error.Class, errorClass);
        // Head keeps the first 80 bytes of the body only for answers that are not JSON, and is
        // empty for every other kind; a shorter body is kept whole.
        QCOMPARE(Q(a.Head), kind == EKind::NotJson ? QString::fromUtf8(body.left(80)) : QString());
    }

    // taobao.item.get's answer: an item, the platform's no, or neither.
    void readsItem_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<EItemKind>("kind");
        QTest::addColumn<QString>("iid");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("subCode");
        QTest::addColumn<EPlatformErrorClass>("errorClass");
        using enum EPlatformErrorClass;
        // A large numeric num_iid comes back as its exact digits.
        QTest::newRow("on sale") << Item(R"("num_iid":520000000123,"approve_status":"onsale")")
                                 << EItemKind::Item << "520000000123"
                                 << "onsale"
                                 << "" << Other;
        QTest::newRow("off sale, id as a string")
            << Item(R"("num_iid":"7","approve_status":"instock")") << EItemKind::Item << "7"
            << "instock"
            << "" << Other;
        QTest::newRow("no status") << Item(R"("num_iid":7)") << EItemKind::Item << "7"
                                   << ""
                                   << "" << Other;
        // The item's absence arrives as a platform error; its sub_code is kept and classes it as a
        // parameter error.
        QTest::newRow("no such item")
            << Error(R"("code":15,"msg":"Remote service error","sub_code":)"
                     R"("isv.item-not-exist:invalid-numIid","sub_msg":"gone","request_id":"r")")
            << EItemKind::PlatformError << ""
            << ""
            << "isv.item-not-exist:invalid-numIid" << Parameter;
        QTest::newRow("ban") << Error(R"("code":7,"sub_code":"accesscontrol.limited")")
                             << EItemKind::PlatformError << ""
                             << ""
                             << "accesscontrol.limited" << Ban;
        // A well-formed answer of another shape is NoItem, not NotJson.
        QTest::newRow("a search's answer is no item")
            << Items("1", R"([{"iid":7}])") << EItemKind::NoItem << ""
            << ""
            << "" << Other;
        // An item that is an array rather than an object is no item.
        QTest::newRow("item not an object")
            << QByteArray(R"({"item_get_response":{"item":[{"num_iid":7}]}})") << EItemKind::NoItem
            << ""
            << ""
            << "" << Other;
        QTest::newRow("html page") << QByteArray("<html>502</html>") << EItemKind::NotJson << ""
                                   << ""
                                   << "" << Other;
        QTest::newRow("empty") << QByteArray() << EItemKind::NotJson << ""
                               << ""
                               << "" << Other;
    }
    void readsItem() {
        QFETCH(QByteArray, body);
        QFETCH(EItemKind, kind);
        QFETCH(QString, iid);
        QFETCH(QString, status);
        QFETCH(QString, subCode);
        QFETCH(EPlatformErrorClass, errorClass);
        const TItemAnswer a = ReadItemAnswer(body.toStdString());
        QCOMPARE(a.Kind, kind);
        QCOMPARE(Q(a.Item.Iid), iid);
        QCOMPARE(Q(a.ApproveStatus), status);
        QCOMPARE(Q(a.Error.SubCode), subCode);
        QCOMPARE(a.Error.Class, errorClass);
        QCOMPARE(Q(a.Head),
                 kind == EItemKind::NotJson ? QString::fromUtf8(body.left(80)) : QString());
    }

    // Every field of an item and of an error answer comes through.
    void fields() {
        // Called without a limit, so one item is well under whatever default applies; numbers such
        // as volume and strings such as score both come back as text.
        const TAnswer items = ReadAnswer(
            Items("1", R"([{"iid":12,"title":"t","pic_url":"http://p","price":"1.50",)"
                       R"("post_fee":"0.00","nick":"n","location":{"city":"c"},"volume":3,)"
                       R"("score":"7","list_time":"2026-03-14 15:09:26"}])")
                .toStdString());
        QCOMPARE(items.Items.size(), std::size_t(1));
        const TAnswerItem& i = items.Items[0];
        QCOMPARE(QStringList({Q(i.Iid), Q(i.Title), Q(i.PicUrl), Q(i.Price), Q(i.PostFee),
                              Q(i.Nick), Q(i.City), Q(i.Volume), Q(i.Score), Q(i.ListTime)}),
                 QStringList({"12", "t", "http://p", "1.50", "0.00", "n", "c", "3", "7",
                              "2026-03-14 15:09:26"}));

        // One item by its id: the same fields under num_iid, and its status.
        const TItemAnswer one = ReadItemAnswer(
            Item(R"("num_iid":520000000123,"title":"t","nick":"n","price":"1.50",)"
                 R"("post_fee":"0.00","location":{"city":"c","state":"s"},"pic_url":"http://p",)"
                 R"("volume":3,"score":7,"approve_status":"instock",)"
                 R"("list_time":"2026-03-14 15:09:26","delist_time":"2026-03-21 15:09:26")")
                .toStdString());
        // In this answer score is a number, yet it reads as the same "7" as the string score
        // above.
        QCOMPARE(one.Kind, EItemKind::Item);
        const TAnswerItem& o = one.Item;
        QCOMPARE(
            QStringList({Q(o.Iid), Q(o.Title), Q(o.PicUrl), Q(o.Price), Q(o.PostFee), Q(o.Nick),
                         Q(o.City), Q(o.Volume), Q(o.Score), Q(o.ListTime), Q(one.ApproveStatus)}),
            QStringList({"520000000123", "t", "http://p", "1.50", "0.00", "n", "c", "3", "7",
                         "2026-03-14 15:09:26", "instock"}));

        // The ban length is parsed from the sub_msg text: "last for 5 more seconds" gives
        // BanSeconds 5.
        const TAnswer e =
            ReadAnswer(Error(R"("code":7,"msg":"m","sub_code":"accesscontrol.x","sub_msg":)"
                             R"("This ban will last for 5 more seconds","request_id":"r9")")
                           .toStdString());
        QCOMPARE(
            QStringList(
                {Q(e.Error.Msg), Q(e.Error.SubCode), Q(e.Error.SubMsg), Q(e.Error.RequestId)}),
            QStringList({"m", "accesscontrol.x", "This ban will last for 5 more seconds", "r9"}));
        // value_or(-1) makes an empty optional fail the comparison rather than throw.
        QCOMPARE(e.Error.Code.value_or(-1), 7);
        QCOMPARE(e.Error.BanSeconds.value_or(-1), 5);
    }

    // A failed answer in the status line and the tool tip's lines.
    void failureViews_data() {
        // Each row gives a failed body, the Content-Type the transport reported, and the expected
        // status line and tool-tip lines.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("details");
        // A short ban is given in seconds; the detail lines join code and sub_code and add msg and
        // request_id.
        QTest::newRow("ban of seconds")
            << Error(R"("code":7,"msg":"App Call Limited","sub_code":"accesscontrol.limited",)"
                     R"("sub_msg":"This ban will last for 2 more seconds","request_id":"r1")")
            << QByteArray() << QStringLiteral("平台限制了调用频率，请在 2 秒后再试")
            << QStringList{"平台的答复：code 7，sub_code accesscontrol.limited",
                           "msg：App Call Limited", "request_id：r1"};
        // 31062 seconds from the fixed 10:00 clock is 8 h 37 min 42 s later, at 18:37:42, shown as
        // the clock time 18:38; with no sub_code or request_id, those parts and lines are left
        // out.
        QTest::newRow("ban of hours: the clock")
            << Error(R"("code":7,"msg":"App Call Limited","sub_msg":)"
                     R"("This ban will last for 31062 more seconds")")
            << QByteArray() << QStringLiteral("平台限制了调用频率，请在 18:38 后再试")
            << QStringList{"平台的答复：code 7", "msg：App Call Limited"};
        // A settings error names the settings path handed to AnswerFailureView.
        QTest::newRow("signature: the settings file")
            << Error(R"("code":25,"msg":"Invalid signature")") << QByteArray()
            << QStringLiteral("应用设置有误（签名、App Key 或时间）：请检查设置文件 /s/v.conf")
            << QStringList{"平台的答复：code 25", "msg：Invalid signature"};
        // Markup in msg is kept as text, the U+202E and newline become one space, and the text is
        // cut to 100 characters (the 9 of "<b>x</b> " plus 91 m's) followed by an ellipsis, in
        // both the status and the msg line.
        QTest::newRow("hostile msg in markup")
            << Error("\"code\":1,\"msg\":\"<b>x</b>\\u202e\\n" + QByteArray(5000, 'm') + "\"")
            << QByteArray() << "<b>x</b> " + QString(91, 'm') + "…"
            << QStringList{"平台的答复：code 1", "msg：<b>x</b> " + QString(91, 'm') + "…"};
        // A page that is not JSON shows its Content-Type and its head, with the newline written as
        // a visible backslash-n.
        QTest::newRow("a proxy's page with status 200")
            << QByteArray("<!DOCTYPE html><title>Proxy</title>\n<p>blocked</p>")
            << QByteArray("text/html") << QStringLiteral("服务器的答复不是平台的答复")
            << QStringList{"Content-Type：text/html",
                           "开头：<!DOCTYPE html><title>Proxy</title>\\n<p>blocked</p>"};
        // An answer with no usable total gets the generic retry status and no detail lines.
        QTest::newRow("negative total: no words of its own")
            << Items("-3") << QByteArray("application/json")
            << QStringLiteral("数据加载失败，请重试。") << QStringList{};
    }
    void failureViews() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, status);
        QFETCH(QStringList, details);
        // ReadAnswer sees only the body, so the Content-Type is set afterwards, as the transport
        // would.
        TAnswer answer = ReadAnswer(body.toStdString());
        answer.ContentType = contentType.toStdString();
        // The fixed clock makes the ban's end time in the "ban of hours" row come out the same on
        // every run.
        const TResultView v =
            AnswerFailureView(answer, "/s/v.conf", QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
        // Every row here must give a failed, blank view.
        QVERIFY(v.Failed);
        QVERIFY(v.Blank);
        QCOMPARE(Q(v.Status), status);
        QStringList got;
        for (const std::string& line : v.Details)
            got << Q(line);
        QCOMPARE(got, details);
    }

    void withoutHighlight_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("plain");
        // Highlight spans with class H are removed whether or not the class is quoted, keeping
        // their inner text.
        QTest::newRow("bare") << "a<span class=H>b</span>c"
                              << "abc";
        QTest::newRow("quoted") << "a<span class=\"H\">b</span>c"
                                << "abc";
        // Other tags, a lone "<" and spans of other classes pass through unchanged.
        QTest::newRow("other markup stays") << "<b>a</b> < <span class=X>"
                                            << "<b>a</b> < <span class=X>";
    }
    void withoutHighlight() {
        QFETCH(QString, title);
        QFETCH(QString, plain);
        QCOMPARE(Q(WithoutHighlight(title.toStdString())), plain);
    }
};

// Runs the tests under a core application without a GUI; the moc include is needed because the
// Q_OBJECT class lives in this .cpp file.
QTEST_GUILESS_MAIN(TestAnswer)
#include "tst_answer.moc"
