#pragma once

#include "desk/core/Snapshot.h"

#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where a price stands against a saved search's market, and when a check's
// lowest price is news: pure, no store, no widgets.
namespace vendrix::desk {

// "¥1,299" or "¥1,299.50": yuan with thousands grouped, cents only when there are any.
std::string GroupedYuan(std::int64_t cents);

// "低于中位 23%", "高于中位 8%", "与中位持平" (under half a percent apart);
// "" when the snapshot has no median.
std::string VerdictText(std::int64_t landedCents, const TMarketSnapshot& snapshot);
// The same with what it rests on, for a tool tip: "到手价 ¥899，低于中位 ¥1,168
// 23%" and a line with the snapshot's time in `zone` and its count
// ("2026-12-14 22:05 的行情，1,234 件"). "" without a median.
std::string VerdictToolTip(std::int64_t landedCents, const TMarketSnapshot& snapshot,
                           const QTimeZone& zone = QTimeZone::systemTimeZone());

// How far back a new low looks.
inline constexpr std::int64_t kNewLowWindow = 30 * 24 * 3600;

// A past check's lowest landed price of the items it counted.
struct TLowMark {
    std::int64_t Time = 0;
    std::int64_t LowestCents = 0;
};

// The new low last told for a saved search: nothing told when Cents is nullopt.
struct TToldLow {
    std::optional<std::int64_t> Cents;
    std::int64_t Time = 0;
};

// Whether a check at `now` whose lowest counted landed price is `lowestCents`
// found a new low: cheaper than every check of the last kNewLowWindow before
// it (`past`, any order; later ones are ignored) and, while the low told last
// is inside the window, cheaper than that too (the checks behind it may be
// gone or too small to have a lowest). Without a past check in the window
// nothing is new: a first check only learns. After telling, the caller keeps
// {lowestCents, now} as the told low.
bool IsNewLow(std::int64_t lowestCents, std::int64_t now, const std::vector<TLowMark>& past,
              const TToldLow& told);

// "「手机」30 天新低 ¥899（中位 ¥1,299）"; without a median the brackets are left out.
std::string NewLowText(std::string_view searchName, std::int64_t lowestCents,
                       std::optional<std::int64_t> medianCents);

} // namespace vendrix::desk
