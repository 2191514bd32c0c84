/*
 * Turns the platform's error fields into a TPlatformError and then into text. ReadPlatformError
 * cuts every field, parses the code, reads ban seconds from sub_msg and classifies. The sentence
 * and tip functions render it for the window through Shown, which flattens outside text to one
 * line, while the log functions escape it through Quoted.
 */
#include "search/PlatformError.h"

#include "search/LogText.h"

#include <QRegularExpression>
#include <QString>

#include <charconv>

namespace vendrix::search {

namespace {

// At most `maxChars` characters of `text`, "…" marking a cut.
QString Cut(const QString& text, std::size_t maxChars) {
    // Counts code points rather than UTF-16 units, so a character outside the BMP counts once;
    // five characters with maxChars 3 give the first three plus "…".
    const QList<uint> chars = text.toUcs4();
    if (static_cast<std::size_t>(chars.size()) <= maxChars)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.data()),
                             static_cast<qsizetype>(maxChars)) +
           QStringLiteral("…");
}

std::string Field(std::string_view text) {
    return Cut(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
               kMaxPlatformField)
        .toStdString();
}

// Outside text as one plain line: control and format characters (direction
// overrides among them) dropped, line breaks and runs of blanks one space.
std::string Shown(std::string_view text, std::size_t maxChars = 100) {
    const QString in = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QString out;
    bool blank = false;
    for (const char32_t c : in.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        // A run of blanks becomes one pending space, written only before the next kept character,
        // so leading and trailing blanks vanish: " a \n\n b\t" gives "a b".
        if (QChar::isSpace(c) || c == 0x2028 || c == 0x2029) {
            blank = !out.isEmpty();
            continue;
        }
        // Dropped characters leave no space behind, so "a", a direction override, then "b" gives
        // "ab".
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            continue;
        if (blank)
            out += ' ';
        blank = false;
        out += QString::fromUcs4(&c, 1);
    }
    return Cut(out, maxChars).toStdString();
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    // Compares only prefix.size() bytes of text as Latin-1, ignoring case, so "ISP.x" matches
    // "isp.".
    return text.size() >= prefix.size() &&
           QString::fromLatin1(text.data(), static_cast<qsizetype>(prefix.size()))
                   .compare(QLatin1String(prefix.data(), static_cast<qsizetype>(prefix.size())),
                            Qt::CaseInsensitive) == 0;
}

std::string Number(std::int64_t n) {
    return std::to_string(n);
}

} // namespace

EPlatformErrorClass ClassifyPlatformError(std::optional<std::int64_t> code,
                                          std::string_view subCode) {
    const auto in = [&](std::int64_t low, std::int64_t high) {
        return code && *code >= low && *code <= high;
    };
    using enum EPlatformErrorClass;
    // The order settles overlaps: an accesscontrol. sub_code makes a ban whatever the code, and an
    // isp. sub_code wins over codes 40–43. An absent code matches no range, so only the sub_code
    // can classify it.
    if (StartsWith(subCode, "accesscontrol.") || in(4, 8))
        return Ban;
    // A code that names the request's form or a permission says more than a
    // sub_code, which comes with many codes.
    if (in(11, 13) || in(27, 27))
        return Permission;
    if (in(21, 34))
        return Settings;
    if (StartsWith(subCode, "isp."))
        return PlatformFault;
    if (StartsWith(subCode, "isv.") || in(40, 43))
        return Parameter;
    return Other;
}

std::optional<std::int64_t> BanSecondsOf(std::string_view subMsg) {
    // The lookbehind and the 12-digit cap stop a longer digit run from matching by its tail and
    // keep the number inside int64: "13 more seconds" gives 13, while a 13-digit count gives
    // nullopt.
    static const QRegularExpression seconds(
        QStringLiteral("(?<!\\d)(\\d{1,12})\\s+more\\s+seconds?"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match =
        seconds.match(QString::fromUtf8(subMsg.data(), static_cast<qsizetype>(subMsg.size())));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

TPlatformError ReadPlatformError(std::string_view code, std::string_view msg,
                                 std::string_view subCode, std::string_view subMsg,
                                 std::string_view requestId) {
    TPlatformError error;
    error.CodeText = Field(code);
    std::int64_t n = 0;
    // from_chars takes an optional '-' but no '+' or blanks, and must consume the whole text: "15"
    // gives 15, while "15a", "" and an out-of-range number leave Code absent.
    const auto res = std::from_chars(code.data(), code.data() + code.size(), n);
    if (!code.empty() && res.ec == std::errc() && res.ptr == code.data() + code.size())
        error.Code = n;
    error.Msg = Field(msg);
    error.SubCode = Field(subCode);
    error.SubMsg = Field(subMsg);
    error.RequestId = Field(requestId);
    // Reads the sub_msg after it is cut, so a seconds count beyond its first 200 characters is not
    // seen.
    error.BanSeconds = BanSecondsOf(error.SubMsg);
    error.Class = ClassifyPlatformError(error.Code, error.SubCode);
    return error;
}

std::string BanSentence(std::optional<std::int64_t> seconds, const QDateTime& now) {
    std::string out = "平台限制了调用频率，";
    if (!seconds || *seconds <= 0)
        return out + "请稍后再试";
    const std::int64_t s = *seconds;
    // 90 gives "90 秒"; 150 gives (150 + 59) / 60 = 3 minutes, rounded up.
    if (s < 120)
        return out + "请在 " + Number(s) + " 秒后再试";
    if (s < 3600)
        return out + "请在 " + Number((s + 59) / 60) + " 分钟后再试";
    // The minute the ban is over in, rounded up: retrying at the minute shown works.
    QDateTime until = now.addSecs(s + 59);
    // Dropping the seconds after adding 59 rounds up: at 10:00:30 with 3600 seconds, 11:01:29 is
    // shown as 11:01.
    until.setTime(QTime(until.time().hour(), until.time().minute()));
    const QString when = until.date() == now.date()
                             ? until.toString(QStringLiteral("HH:mm"))
                             : until.toString(QStringLiteral("M月d日 HH:mm"));
    return out + "请在 " + when.toStdString() + " 后再试";
}

std::string PlatformErrorSentence(const TPlatformError& error, std::string_view settingsFile,
                                  const QDateTime& now) {
    using enum EPlatformErrorClass;
    switch (error.Class) {
    case Ban:
        return BanSentence(error.BanSeconds, now);
    case PlatformFault:
        return "平台服务暂时出错，请稍后按 F5 重试";
    case Parameter:
        return "平台不接受这次搜索的条件：" +
               Shown(error.SubMsg.empty() ? error.Msg : error.SubMsg);
    case Settings:
        return "应用设置有误（签名、App Key 或时间）：请检查设置文件 " + std::string(settingsFile);
    case Permission:
        return "这个应用没有调用此接口的权限";
    case Other:
        break;
    }
    // Reached only for Other; with an empty msg, Shown gives "".
    return Shown(error.Msg);
}

std::vector<std::string> PlatformErrorTip(const TPlatformError& error) {
    // The code line always opens the tip, even when CodeText is empty; sub_code joins that line
    // only when it was sent.
    std::string code = "平台的答复：code " + Shown(error.CodeText, 24);
    if (!error.SubCode.empty())
        code += "，sub_code " + Shown(error.SubCode, 70);
    std::vector<std::string> lines{code};
    if (!error.Msg.empty())
        lines.push_back("msg：" + Shown(error.Msg));
    if (!error.RequestId.empty())
        lines.push_back("request_id：" + Shown(error.RequestId, 80));
    return lines;
}

std::string PlatformErrorLogLine(const TPlatformError& error) {
    // Quoted escapes without cutting, and each field already holds at most kMaxPlatformField
    // characters.
    return "code " + Quoted(error.CodeText) + " sub_code " + Quoted(error.SubCode) + " msg " +
           Quoted(error.Msg) + " sub_msg " + Quoted(error.SubMsg) + " request_id " +
           Quoted(error.RequestId);
}

std::vector<std::string> NotPlatformAnswerTip(std::string_view contentType, std::string_view body) {
    // The head is cut in bytes, so a UTF-8 character split at byte 80 shows its leading bytes as
    // "\xNN" escapes.
    return {"Content-Type：" +
                (contentType.empty() ? std::string("（没有）") : EscapeControls(contentType, 80)),
            "开头：" + EscapeControls(body.substr(0, kShownHeadBytes), 100)};
}

std::string NotPlatformAnswerLogLine(std::string_view contentType, std::string_view body) {
    return "content type " + Quoted(contentType, 200) + ", begins " +
           Quoted(body.substr(0, kShownHeadBytes));
}

} // namespace vendrix::search
