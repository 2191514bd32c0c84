#pragma once

#include <QDateTime>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the platform says no: its error answer's fields, what kind of refusal
// they make, and that refusal in the window's words. Pure: the answer's
// reader (render) fills the fields, the window and the desk read them.
namespace vendrix::search {

// What the caller can do about a refusal.
enum class EPlatformErrorClass {
    Ban,           // calls limited for a while: wait
    PlatformFault, // the platform's own fault: retry later
    Parameter,     // the search's own conditions: not worth retrying as it is
    Settings,      // the request's form: signature, app key, timestamp, method, version
    Permission,    // the app may not call this (or its session is not valid)
    Other,
};

// One error answer. Every text is the platform's, cut to kMaxPlatformField
// characters and otherwise as sent: show it through the sentence and tip
// below, log it through PlatformErrorLogLine.
struct TPlatformError {
    std::optional<std::int64_t> Code; // absent when not a whole number
    std::string CodeText;             // as sent
    std::string Msg;
    std::string SubCode;
    std::string SubMsg;
    std::string RequestId;
    std::optional<std::int64_t> BanSeconds; // when the sub_msg says how long a ban lasts
    EPlatformErrorClass Class = EPlatformErrorClass::Other;
};

inline constexpr std::size_t kMaxPlatformField = 200;

// The error answer of these fields (texts as read from the answer), with its
// ban seconds and class.
TPlatformError ReadPlatformError(std::string_view code, std::string_view msg,
                                 std::string_view subCode, std::string_view subMsg,
                                 std::string_view requestId);

// The class of a refusal: an `accesscontrol.` sub_code or codes 4–8 are a ban;
// 11–13 and 27 (an invalid session) permission; the rest of 21–34 the
// request's form; then an `isp.` sub_code the platform's fault, an `isv.` one
// or codes 40–43 the caller's parameter.
EPlatformErrorClass ClassifyPlatformError(std::optional<std::int64_t> code,
                                          std::string_view subCode);

// N of "This ban will last for N more seconds"; nullopt when not said.
std::optional<std::int64_t> BanSecondsOf(std::string_view subMsg);

// "平台限制了调用频率，请在 … 后再试": seconds below two minutes, minutes below
// an hour, beyond that the clock time (after `now`, the date too when not
// today); "请稍后再试" without a time.
std::string BanSentence(std::optional<std::int64_t> seconds, const QDateTime& now);

// The status line's sentence for `error`, plain text; `settingsFile` is
// named when the app's settings are at fault. For a refusal of no known class
// it is the platform's msg, "" when there is none.
std::string PlatformErrorSentence(const TPlatformError& error, std::string_view settingsFile,
                                  const QDateTime& now);

// The tool tip's lines: the platform's own code, sub_code, msg and
// request_id, each a plain line of at most about 100 characters.
std::vector<std::string> PlatformErrorTip(const TPlatformError& error);

// The fields for a log line, escaped.
std::string PlatformErrorLogLine(const TPlatformError& error);

// The status line for a 200 reply that is not JSON (a gateway's or proxy's page).
inline constexpr std::string_view kNotPlatformAnswerText = "服务器的答复不是平台的答复";

// How many of such a reply's first bytes the tip and the log show.
inline constexpr std::size_t kShownHeadBytes = 80;

// The tip's lines for such a reply: its content type and first bytes, escaped.
std::vector<std::string> NotPlatformAnswerTip(std::string_view contentType, std::string_view body);

// The same for a log line.
std::string NotPlatformAnswerLogLine(std::string_view contentType, std::string_view body);

} // namespace vendrix::search
