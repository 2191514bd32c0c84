#include "search/Mapping.h"

#include <string_view>

namespace vendrix::search {

namespace {

template <typename Table> bool InRange(const Table& table, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < table.size();
}

std::string CreditLevel(int index) {
    return InRange(kCreditItems, index) ? std::to_string(index + 1) : std::string();
}

} // namespace

std::string CheckValue(const TControlSnapshot& controls, ECheck check) {
    return controls.IsTicked(check) ? std::string(CheckOption(check).Value) : std::string();
}

void ApplyMapping(const TControlSnapshot& c, TSearchState& s) {
    // 1. Category: "当前分类" or a series started from the tree sends the selected node.
    const std::string selected = std::to_string(c.SelectedCid);
    s.cid.clear();
    if (c.ClassIndex == 1)
        s.cid = selected;
    if (s.FromTree)
        s.cid = selected;

    // 2. Texts as typed; the Search button checked them before.
    s.q = c.KeyWord;
    s.start_price = c.MinPrice;
    s.end_price = c.MaxPrice;

    // 3. Credit levels.
    s.start_score = CreditLevel(c.MinCreditIndex);
    s.end_score = CreditLevel(c.MaxCreditIndex);

    // 4. City: the first item means every region.
    s.location_city = c.LocalIndex >= 1 && InRange(kCityItems, c.LocalIndex)
                          ? std::string(kCityItems[static_cast<std::size_t>(c.LocalIndex)])
                          : std::string();

    // 5. Order.
    s.order_by = InRange(kOrderItems, c.OrderIndex)
                     ? std::string(kOrderItems[static_cast<std::size_t>(c.OrderIndex)].Value)
                     : std::string();

    // 6. Page size.
    s.PageSize = InRange(kPageSizeItems, c.PageSizeIndex)
                     ? kPageSizeItems[static_cast<std::size_t>(c.PageSizeIndex)].Size
                     : 0;

    // 7. Services and guarantees.
    s.is_cod = CheckValue(c, ECheck::Iscod);
    s.is_mall = CheckValue(c, ECheck::Ismall);
    s.one_station = CheckValue(c, ECheck::Onestation);
    s.is_prepay = CheckValue(c, ECheck::Isprepay);
    s.promoted_service = CheckValue(c, ECheck::Proservice);
    s.genuine_security = CheckValue(c, ECheck::Gensecurity);

    // 8. Condition: the last ticked of new, second, unused wins.
    s.stuff_status.clear();
    for (ECheck box : {ECheck::Newgoods, ECheck::Secondgoods, ECheck::Unusedgoods})
        if (c.IsTicked(box))
            s.stuff_status = CheckOption(box).Value;

    // 9. Seller on line.
    s.ww_status = CheckValue(c, ECheck::WwStatus);
}

} // namespace vendrix::search
