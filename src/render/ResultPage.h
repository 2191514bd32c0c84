#pragma once

#include <QDateTime>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vendrix::render {

struct TAnswer;

// Status line of the failure state.
inline constexpr std::string_view kLoadFailedText = "数据加载失败，请重试。";
// Status line when a search found nothing.
inline constexpr std::string_view kNothingFoundText = "没有找到您要的宝贝";

// Everything the window shows for one response: the values the search state
// keeps, the status line, the pager buttons and the browser's content.
struct TResultView {
    std::string TotalResults; // text of total_results, what the state keeps (empty when Failed)
    // total_results / page size, rounded up. Set only with a page to write: for
    // "nothing found" and failures the state keeps its old count. 64 bits, so
    // no total the reader accepts can overflow it.
    std::int64_t PageCount = 0;
    std::string Status;       // Label7
    bool LastEnabled = false; // LastPageBtn
    bool NextEnabled = false; // NextPageBtn
    bool Blank = false;       // navigate to "about:blank" instead of writing Html
    std::string Html;         // the page to write when !Blank, lines joined with CR LF
    bool Failed = false;      // the failure state: TotalResults and PageCount untouched
    // For a failed answer, the tool tip's lines on what came: the platform's
    // code and message, or the content type and first bytes of what was no
    // answer of the platform's. Plain text.
    std::vector<std::string> Details;
};

// The failure state: blank browser, both pager buttons disabled, the failure
// status line with `detail` appended in full-width brackets when not empty.
TResultView FailureView(std::string_view detail = {});

// The failure state of an answer without items: for the platform's error
// answer its sentence (the settings file named when the app's settings are at
// fault, a ban's end after `now`) and the platform's own fields as Details;
// for a reply that is not JSON search::kNotPlatformAnswerText with its content type
// and first bytes; otherwise FailureView().
TResultView AnswerFailureView(const TAnswer& answer, std::string_view settingsFile,
                              const QDateTime& now);

// The result state for `answer`. `lastEnabledNow` / `nextEnabledNow` are the
// pager buttons' current states, which a one-page result partly keeps. An
// answer without items gives AnswerFailureView with the user's settings file
// and the current time. Throws std::invalid_argument for a page size below 1.
TResultView ComputeResults(const TAnswer& answer, std::int32_t pageSize, std::int32_t pageNo,
                           bool lastEnabledNow, std::string_view itemSite, std::string_view picHost,
                           bool nextEnabledNow = false);

// The same for the answer `responseText`, read for one page of items.
TResultView ComputeResults(std::string_view responseText, std::int32_t pageSize,
                           std::int32_t pageNo, bool lastEnabledNow, std::string_view itemSite,
                           std::string_view picHost, bool nextEnabledNow = false);

// `page`, a page of ours such as the start page, with `count` sample result
// cards right after its <body> tag: laid out and drawn as a result page's
// cards are, with its style sheet, but under a white cover, inert and hidden
// from assistive technology, so nobody sees, reaches or reads them. They hold
// no address, so they fetch nothing. The page renderer meets the result
// page's styles, fonts and layout there, before the first search brings one.
// A page without a <body> tag, or a count below 1, leaves `page` as it is.
std::string WithSampleCards(std::string_view page, int count);

// Sets `view`'s pager buttons for page `pageNo` of its PageCount: both enabled
// as the page demands when there is more than one page, the current states
// (`lastEnabledNow`, `nextEnabledNow`) otherwise, next off on the last page.
// Nothing changes for a view without a page.
void ResolvePager(TResultView& view, std::int32_t pageNo, bool lastEnabledNow, bool nextEnabledNow);

// Longest text (in bytes) of one item value put into a card: a card shows two
// lines of title, so anything longer only costs memory and time.
inline constexpr std::size_t kMaxShownValue = 4096;

// The credit picture tag for a score text: "1".."20" map to a badge under
// `picHost` + "/newrank/"; anything else (other integers, non-integers) gives "".
std::string ScoreImage(std::string_view scoreText, std::string_view picHost);

// The credit level a badge picture of ScoreImage shows, by the picture's file
// name ("s_red_3.gif" → "三心"); "" for any other name. The page gives the
// pictures no text, so the viewer names them for a screen reader.
std::string_view ScoreName(std::string_view fileName);
// Every badge file name with its ScoreName, lowest first.
std::vector<std::pair<std::string, std::string_view>> ScoreNames();

// Reads a whole text as a decimal integer (optional "-", digits only, fits in
// 64 bits).
bool ReadInteger(std::string_view text, std::int64_t& value);

// Escapes & < > " ' so the text is inert both in content and in a quoted
// attribute, and drops the bidirectional controls (marks, embeddings,
// overrides, isolates) so outside text cannot reorder what stands beside it.
std::string HtmlEscape(std::string_view text);

// A title for element content: character references decoded, then escaped, except the platform's
// keyword highlight tags, which stay markup (unmatched closing tags dropped, open ones closed at
// the end).
std::string HighlightedTitleHtml(std::string_view title);

// A title for an attribute: highlight tags removed, the rest escaped.
std::string TitleAttribute(std::string_view title);

// True for an http or https address (scheme in any case): the only links and
// pictures a page may hold.
bool IsWebUrlText(std::string_view url);

// `text` with HTML character references (named, as HTML 4 knows them, and
// numeric) replaced by their characters; a reference to no character (0, a
// surrogate, beyond U+10FFFF) gives U+FFFD, anything unknown stays as it is.
std::string DecodeCharacterReferences(std::string_view text);

// `text` made fit for the status line: its first line, without control and
// bidirectional-override characters, cut to `maxChars` characters with "…".
std::string StatusLineText(std::string_view text, std::size_t maxChars = 100);

// `url` escaped for an attribute when it is http or https; "" otherwise.
std::string SafeUrlAttribute(std::string_view url);

} // namespace vendrix::render
