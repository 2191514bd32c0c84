/*
 * Holds the process-wide search state and maps request parameter names to its string members.
 */
#include "search/SearchState.h"

#include <utility>

namespace vendrix::search {

TSearchState& SearchState() {
    // A function-local static, built on the first call and shared by every caller after it.
    static TSearchState state;
    return state;
}

std::string* ParamValue(TSearchState& s, std::string_view name) {
    // Only the 16 request parameters are listed; names such as "PageNo" or "ResponseText" give
    // nullptr. The lookup is a linear scan with exact matching, so "Q" finds nothing.
    static constexpr std::pair<std::string_view, std::string TSearchState::*> kFields[] = {
        {"q", &TSearchState::q},
        {"cid", &TSearchState::cid},
        {"start_price", &TSearchState::start_price},
        {"end_price", &TSearchState::end_price},
        {"start_score", &TSearchState::start_score},
        {"end_score", &TSearchState::end_score},
        {"location.city", &TSearchState::location_city},
        {"order_by", &TSearchState::order_by},
        {"ww_status", &TSearchState::ww_status},
        {"is_mall", &TSearchState::is_mall},
        {"one_station", &TSearchState::one_station},
        {"is_prepay", &TSearchState::is_prepay},
        {"genuine_security", &TSearchState::genuine_security},
        {"promoted_service", &TSearchState::promoted_service},
        {"stuff_status", &TSearchState::stuff_status},
        {"is_cod", &TSearchState::is_cod},
    };
    for (const auto& [field, member] : kFields)
        if (field == name)
            return &(s.*member);
    return nullptr;
}

} // namespace vendrix::search
