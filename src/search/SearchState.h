#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vendrix::search {

// The one set of values every stage of a search shares. Texts are UTF-8.
// Owned by the UI thread; fetch workers carry their own bodies and the window
// stores the one it shows in ResponseText.
struct TSearchState {
    std::string ResponseText; // body of the response last shown
    std::string TotalResults; // total_results of the last rendered response
    std::int32_t PageNo = 0;  // page asked for and shown, from 1 (set at window creation)
    std::int32_t PageSize = 0;
    std::int64_t PageCount = 0; // wide enough for any total a response may carry
    bool FromTree = false;      // the current search series started from the category tree

    // Request parameters, named as they are sent ("location.city" is location_city).
    std::string q;
    std::string cid;
    std::string start_price;
    std::string end_price;
    std::string start_score;
    std::string end_score;
    std::string location_city;
    std::string order_by;
    std::string ww_status;
    std::string is_mall;
    std::string one_station;
    std::string is_prepay;
    std::string genuine_security;
    std::string promoted_service;
    std::string stuff_status;
    std::string is_cod;
};

// The process-wide search state.
TSearchState& SearchState();

// The text of request parameter `name` ("location.city" included), or nullptr
// when the state holds no such parameter.
std::string* ParamValue(TSearchState& state, std::string_view name);

} // namespace vendrix::search
