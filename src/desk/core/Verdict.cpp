/*
 * Formats cents as grouped yuan, judges a landed price against a snapshot's median as a short
 * verdict or as a two-line tool tip built from that verdict, and decides whether a check's lowest
 * price is a new low within kNewLowWindow, with the text that tells it.
 */
#include "desk/core/Verdict.h"

#include <QDateTime>

#include <algorithm>

namespace vendrix::desk {

std::string GroupedYuan(std::int64_t cents) {
    const bool negative = cents < 0;
    // Negating in unsigned arithmetic keeps the most negative int64 representable, where negating
    // the signed value would overflow.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    const std::string whole = std::to_string(magnitude / 100);
    std::string out = negative ? "-¥" : "¥";
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it: for
        // "1234567" (size 7) commas fall before i=1 and i=4, giving 1,234,567.
        if (i > 0 && (whole.size() - i) % 3 == 0)
            out += ',';
        out += whole[i];
    }
    // Cents appear only when nonzero, always as two digits: 129950 gives ¥1,299.50, 129900 gives
    // ¥1,299.
    if (const auto rest = magnitude % 100; rest != 0) {
        out += '.';
        out += char('0' + rest / 10);
        out += char('0' + rest % 10);
    }
    return out;
}

namespace {

// |landed - median| in whole percent of the median, rounded half up.
std::int64_t PercentOff(std::int64_t landed, std::int64_t median) {
    const std::int64_t gap = landed > median ? landed - median : median - landed;
    // Adding the median before dividing by twice it rounds half up; the median must be positive,
    // as VerdictText ensures. Landed 899, median 1168: gap 269, (53800 + 1168) / 2336 = 23.
    return (gap * 200 + median) / (2 * median);
}

} // namespace

std::string VerdictText(std::int64_t landedCents, const TMarketSnapshot& snapshot) {
    if (!snapshot.MedianCents || *snapshot.MedianCents <= 0)
        return {};
    const std::int64_t percent = PercentOff(landedCents, *snapshot.MedianCents);
    if (percent == 0)
        return "与中位持平";
    return std::string(landedCents < *snapshot.MedianCents ? "低于中位 " : "高于中位 ") +
           std::to_string(percent) + "%";
}

std::string VerdictToolTip(std::int64_t landedCents, const TMarketSnapshot& snapshot,
                           const QTimeZone& zone) {
    const std::string verdict = VerdictText(landedCents, snapshot);
    if (verdict.empty())
        return {};
    std::string head = "到手价 " + GroupedYuan(landedCents) + "，";
    const std::string median = "中位 " + GroupedYuan(*snapshot.MedianCents);
    // The median figure is spliced into the verdict: "低于中位 23%" is cut before 中位 and from its
    // space, giving "低于" + "中位 ¥1,168" + " 23%".
    if (verdict == "与中位持平")
        head += "与" + median + "持平";
    else
        head +=
            verdict.substr(0, verdict.find("中位")) + median + verdict.substr(verdict.find(' '));
    const QString when = QDateTime::fromSecsSinceEpoch(snapshot.Time, zone)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return head + "\n" + when.toStdString() + " 的行情，" + std::to_string(snapshot.Landed) + " 件";
}

bool IsNewLow(std::int64_t lowestCents, std::int64_t now, const std::vector<TLowMark>& past,
              const TToldLow& told) {
    const std::int64_t since = now - kNewLowWindow;
    bool compared = false;
    for (const TLowMark& mark : past) {
        if (mark.Time < since || mark.Time >= now)
            continue;
        compared = true;
        if (mark.LowestCents <= lowestCents)
            return false;
    }
    if (!compared)
        return false;
    // A told low still inside the window must be beaten as well; none told, or one told before the
    // window began, does not hold the new low back.
    return !told.Cents || told.Time < since || lowestCents < *told.Cents;
}

std::string NewLowText(std::string_view searchName, std::int64_t lowestCents,
                       std::optional<std::int64_t> medianCents) {
    std::string text = "「" + std::string(searchName) + "」30 天新低 " + GroupedYuan(lowestCents);
    if (medianCents)
        text += "（中位 " + GroupedYuan(*medianCents) + "）";
    return text;
}

} // namespace vendrix::desk
