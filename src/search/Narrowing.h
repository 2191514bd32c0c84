#pragma once

#include "search/Mapping.h"

#include <array>

namespace vendrix::search {

// The one rule of which controls narrow a search (its filters) and which are
// the search itself (keyword, category, order, page size). The status line's
// hint and the desk's summary both word what this says.

// The whole credit range: from the first level to the last. The controls'
// start values end short of it, so they narrow.
inline constexpr int kWholeCreditFirst = 0;
inline constexpr int kWholeCreditLast = static_cast<int>(kCreditItems.size()) - 1;

struct TNarrowing {
    bool MinPrice = false;
    bool MaxPrice = false;
    bool Credit = false;                   // a credit range short of the whole list
    std::array<bool, kCheckCount> Boxes{}; // each ticked box, indexed by ECheck
    bool City = false;                     // one region, not every region

    bool Price() const { return MinPrice || MaxPrice; }
    bool Box(ECheck check) const { return Boxes[static_cast<std::size_t>(check)]; }
    bool Any() const;
};

// Which filters of `controls` narrow the search they describe.
TNarrowing Narrowing(const TControlSnapshot& controls);

// `controls` with none of those filters: no prices, the whole credit range,
// no box ticked, every region. Keyword, category, order and page size stay.
TControlSnapshot WithoutFilters(TControlSnapshot controls);

} // namespace vendrix::search
