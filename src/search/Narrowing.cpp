/*
 * Reports which filters a control snapshot narrows by, and can clear them while leaving the search
 * itself alone; both functions use the same whole credit range.
 */
#include "search/Narrowing.h"

#include <algorithm>

namespace vendrix::search {

bool TNarrowing::Any() const {
    return Price() || Credit || City || std::ranges::any_of(Boxes, [](bool on) { return on; });
}

TNarrowing Narrowing(const TControlSnapshot& c) {
    TNarrowing n;
    n.MinPrice = !c.MinPrice.empty();
    n.MaxPrice = !c.MaxPrice.empty();
    n.Credit = c.MinCreditIndex > kWholeCreditFirst || c.MaxCreditIndex < kWholeCreditLast;
    n.Boxes = c.Ticked;
    n.City = c.LocalIndex > 0; // 0 is every region
    return n;
}

TControlSnapshot WithoutFilters(TControlSnapshot c) {
    c.MinPrice.clear();
    c.MaxPrice.clear();
    c.MinCreditIndex = kWholeCreditFirst;
    c.MaxCreditIndex = kWholeCreditLast;
    // Unticks every box, Newgoods included, which starts ticked.
    c.Ticked = {};
    c.LocalIndex = 0;
    return c;
}

} // namespace vendrix::search
