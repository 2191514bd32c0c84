// The platform's error answers: their class, a ban's length, the status
// line's sentence and the tool tip's lines, hostile fields included.
#include "search/PlatformError.h"

#include <QStringList>
#include <QTest>

using namespace vendrix::search;

Q_DECLARE_METATYPE(vendrix::search::EPlatformErrorClass)

namespace {

using enum EPlatformErrorClass;

// Ten in the morning, and ten at night: a long ban ends today or tomorrow.
const QDateTime kMorning(QDate(2026, 12, 14), QTime(10, 0));
const QDateTime kNight(QDate(2026, 12, 14), QTime(22, 0));

constexpr std::string_view kFile = "/home/a/.config/Vendrix/vendrix.conf";

QString S(const std::string& text) {
    return QString::fromStdString(text);
}

QStringList Lines(const std::vector<std::string>& lines) {
    QStringList out;
    for (const auto& line : lines)
        out << S(line);
    return out;
}

} // namespace

class TestPlatformError : public QObject {
    Q_OBJECT

private slots:
    void classes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("subCode");
        QTest::addColumn<EPlatformErrorClass>("kind");
        QTest::newRow("app ban") << "7"
                                 << "accesscontrol.limited-by-app-access-count" << Ban;
        QTest::newRow("ban without sub_code") << "7"
                                              << "" << Ban;
        QTest::newRow("user, session, partner, frequency bans") << "8"
                                                                << "" << Ban;
        QTest::newRow("user ban") << "4"
                                  << "" << Ban;
        QTest::newRow("accesscontrol under another code")
            << "15"
            << "accesscontrol.limited-by-api-access-count" << Ban;
        QTest::newRow("platform fault") << "15"
                                        << "isp.remote-service-timeout" << PlatformFault;
        QTest::newRow("platform fault, upper case")
            << "15"
            << "ISP.top-remote-connection-timeout" << PlatformFault;
        QTest::newRow("caller's parameter") << "15"
                                            << "isv.invalid-parameter:start_price" << Parameter;
        QTest::newRow("missing argument") << "40"
                                          << "" << Parameter;
        QTest::newRow("invalid argument") << "41"
                                          << "" << Parameter;
        QTest::newRow("forbidden argument") << "43"
                                            << "" << Parameter;
        QTest::newRow("invalid signature") << "25"
                                           << "" << Settings;
        QTest::newRow("invalid app key") << "29"
                                         << "" << Settings;
        QTest::newRow("invalid timestamp") << "31"
                                           << "" << Settings;
        QTest::newRow("method, first of the form") << "21"
                                                   << "" << Settings;
        QTest::newRow("last of the form") << "34"
                                          << "" << Settings;
        QTest::newRow("a code of the form beats an isv sub_code")
            << "25"
            << "isv.signature-invalid" << Settings;
        QTest::newRow("invalid session") << "27"
                                         << "" << Permission;
        QTest::newRow("insufficient permissions, isv sub_code")
            << "11"
            << "isv.permission-api-package-limit" << Permission;
        QTest::newRow("permission 13") << "13"
                                       << "" << Permission;
        QTest::newRow("unknown code") << "1"
                                      << "" << Other;
        QTest::newRow("just past the form") << "35"
                                            << "" << Other;
        QTest::newRow("code not a number") << "seven"
                                           << "" << Other;
        QTest::newRow("code a fraction") << "7.5"
                                         << "" << Other;
        QTest::newRow("nothing at all") << ""
                                        << "" << Other;
        QTest::newRow("prefix must start the sub_code") << "15"
                                                        << "x.isp.fault" << Other;
    }
    void classes() {
        QFETCH(QString, code);
        QFETCH(QString, subCode);
        QFETCH(EPlatformErrorClass, kind);
        const TPlatformError e =
            ReadPlatformError(code.toStdString(), "msg", subCode.toStdString(), "", "");
        QCOMPARE(e.Class, kind);
    }

    void banSeconds_data() {
        QTest::addColumn<QString>("subMsg");
        QTest::addColumn<qint64>("seconds"); // -1: none said
        QTest::newRow("hours") << "This ban will last for 31062 more seconds" << qint64(31062);
        QTest::newRow("one second") << "This ban will last for 1 more second" << qint64(1);
        QTest::newRow("case and spaces") << "ban will last for 2  MORE Seconds" << qint64(2);
        QTest::newRow("no number") << "This ban will last for a while" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("a number too long is no length")
            << "last for 12345678901234567890 more seconds" << qint64(-1);
    }
    void banSeconds() {
        QFETCH(QString, subMsg);
        QFETCH(qint64, seconds);
        const auto got = BanSecondsOf(subMsg.toStdString());
        QCOMPARE(got.value_or(-1), seconds);
    }

    void banSentences_data() {
        QTest::addColumn<qint64>("seconds"); // -1: none said
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("sentence");
        const QString head = QStringLiteral("平台限制了调用频率，");
        QTest::newRow("no time") << qint64(-1) << kMorning << head + "请稍后再试";
        QTest::newRow("zero") << qint64(0) << kMorning << head + "请稍后再试";
        QTest::newRow("two seconds") << qint64(2) << kMorning << head + "请在 2 秒后再试";
        QTest::newRow("last in seconds") << qint64(119) << kMorning << head + "请在 119 秒后再试";
        QTest::newRow("two minutes") << qint64(120) << kMorning << head + "请在 2 分钟后再试";
        QTest::newRow("minutes round up") << qint64(121) << kMorning << head + "请在 3 分钟后再试";
        QTest::newRow("last in minutes") << qint64(3599) << kMorning << head + "请在 60 分钟后再试";
        QTest::newRow("an hour: the clock")
            << qint64(3600) << kMorning << head + "请在 11:00 后再试";
        QTest::newRow("eight hours, the minute rounded up")
            << qint64(31062) << kMorning << head + "请在 18:38 后再试";
        QTest::newRow("over midnight: the date too")
            << qint64(31062) << kNight << head + "请在 12月15日 06:38 后再试";
    }
    void banSentences() {
        QFETCH(qint64, seconds);
        QFETCH(QDateTime, now);
        QFETCH(QString, sentence);
        const auto given = seconds < 0 ? std::nullopt : std::optional<std::int64_t>(seconds);
        QCOMPARE(S(BanSentence(given, now)), sentence);
    }

    // From the answer's fields to the status line and the tool tip.
    void sentencesAndTips_data() {
        QTest::addColumn<QStringList>("fields"); // code, msg, sub_code, sub_msg, request_id
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QStringList>("tip");
        QTest::newRow("ban")
            << QStringList{"7", "App Call Limited", "accesscontrol.limited-by-app-access-count",
                           "This ban will last for 2 more seconds", "ab12"}
            << QStringLiteral("平台限制了调用频率，请在 2 秒后再试")
            << QStringList{"平台的答复：code 7，sub_code accesscontrol.limited-by-app-access-count",
                           "msg：App Call Limited", "request_id：ab12"};
        QTest::newRow("ban without sub_msg")
            << QStringList{"7", "App Call Limited", "", "", ""}
            << QStringLiteral("平台限制了调用频率，请稍后再试")
            << QStringList{"平台的答复：code 7", "msg：App Call Limited"};
        QTest::newRow("platform fault")
            << QStringList{"15", "Remote service error", "isp.remote-service-error", "", ""}
            << QStringLiteral("平台服务暂时出错，请稍后按 F5 重试")
            << QStringList{"平台的答复：code 15，sub_code isp.remote-service-error",
                           "msg：Remote service error"};
        QTest::newRow("parameter: its sub_msg")
            << QStringList{"15", "Remote service error", "isv.invalid-parameter",
                           "start_price must be a number", "r1"}
            << QStringLiteral("平台不接受这次搜索的条件：start_price must be a number")
            << QStringList{"平台的答复：code 15，sub_code isv.invalid-parameter",
                           "msg：Remote service error", "request_id：r1"};
        QTest::newRow("parameter without sub_msg: its msg")
            << QStringList{"41", "Invalid arguments:page_size", "", "", ""}
            << QStringLiteral("平台不接受这次搜索的条件：Invalid arguments:page_size")
            << QStringList{"平台的答复：code 41", "msg：Invalid arguments:page_size"};
        QTest::newRow("settings") << QStringList{"25", "Invalid signature", "", "", ""}
                                  << QStringLiteral(
                                         "应用设置有误（签名、App Key 或时间）：请检查设置文件 ") +
                                         QString::fromUtf8(kFile.data(), kFile.size())
                                  << QStringList{"平台的答复：code 25", "msg：Invalid signature"};
        QTest::newRow("permission")
            << QStringList{"11", "Insufficient isv permissions", "isv.permission-api-package-limit",
                           "", ""}
            << QStringLiteral("这个应用没有调用此接口的权限")
            << QStringList{"平台的答复：code 11，sub_code isv.permission-api-package-limit",
                           "msg：Insufficient isv permissions"};
        QTest::newRow("other: the msg as text")
            << QStringList{"1", "Unknown error", "", "", ""} << QStringLiteral("Unknown error")
            << QStringList{"平台的答复：code 1", "msg：Unknown error"};
        QTest::newRow("other without msg: nothing to say")
            << QStringList{"", "", "", "", ""} << QString() << QStringList{"平台的答复：code "};
        QTest::newRow("hostile msg: controls, overrides and lines gone")
            << QStringList{"1", "\u202ebad\x07 \u2066msg\r\n<b>second</b>", "", "", "\x1b[31mid"}
            << QStringLiteral("bad msg <b>second</b>")
            << QStringList{"平台的答复：code 1", "msg：bad msg <b>second</b>",
                           "request_id：[31mid"};
        QTest::newRow("hostile sub_msg of a parameter")
            << QStringList{"41", "", "isv.x",
                           "a\x01"
                           "b\tc",
                           ""}
            << QStringLiteral("平台不接受这次搜索的条件：ab c")
            << QStringList{"平台的答复：code 41，sub_code isv.x"};
        QTest::newRow("huge msg: cut where shown")
            << QStringList{"1", QString(100000, 'm'), "", "", ""} << QString(100, 'm') + "…"
            << QStringList{"平台的答复：code 1", "msg：" + QString(100, 'm') + "…"};
    }
    void sentencesAndTips() {
        QFETCH(QStringList, fields);
        QFETCH(QString, sentence);
        QFETCH(QStringList, tip);
        const TPlatformError e = ReadPlatformError(fields[0].toStdString(), fields[1].toStdString(),
                                                   fields[2].toStdString(), fields[3].toStdString(),
                                                   fields[4].toStdString());
        QCOMPARE(S(PlatformErrorSentence(e, kFile, kMorning)), sentence);
        QCOMPARE(Lines(PlatformErrorTip(e)), tip);
    }

    // What is kept of a field is cut, whatever arrives; the log escapes it.
    void fieldsAreCutAndLoggedEscaped() {
        const std::string huge(100000, 'x');
        const TPlatformError e = ReadPlatformError(huge, huge, huge, huge, "id\n\x1b");
        for (const std::string* field : {&e.CodeText, &e.Msg, &e.SubCode, &e.SubMsg})
            QCOMPARE(S(*field), QString(kMaxPlatformField, 'x') + "…");
        const QString log = S(PlatformErrorLogLine(e));
        QVERIFY2(log.contains(R"(request_id "id\n\x1b")"), qPrintable(log));
        QVERIFY(!log.contains('\n'));
        QVERIFY(log.size() < 1200);
    }

    void notPlatformAnswer_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("tip");
        QTest::newRow("a gateway's page")
            << QByteArray("text/html; charset=utf-8")
            << QByteArray("<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>"
                          "<center><h1>502 Bad Gateway</h1></center></body></html>")
            << QStringList{
                   "Content-Type：text/html; charset=utf-8",
                   R"(开头：<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>)"
                   R"(<center><h1>502 Bad G)"};
        QTest::newRow("no content type, controls in the bytes")
            << QByteArray() << QByteArray("\x1b[2Jplain\x00text", 14)
            << QStringList{"Content-Type：（没有）", R"(开头：\x1b[2Jplain\x00text)"};
        QTest::newRow("content type with a line break")
            << QByteArray("text/plain\r\nX-Evil: 1") << QByteArray("ok")
            << QStringList{R"(Content-Type：text/plain\r\nX-Evil: 1)", "开头：ok"};
    }
    void notPlatformAnswer() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, tip);
        const std::string_view type(contentType.constData(), contentType.size());
        const std::string_view bytes(body.constData(), body.size());
        QCOMPARE(Lines(NotPlatformAnswerTip(type, bytes)), tip);
        const QString log = S(NotPlatformAnswerLogLine(type, bytes));
        QVERIFY2(!log.contains('\n') && !log.contains('\x1b'), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(TestPlatformError)
#include "tst_platform_error.moc"
