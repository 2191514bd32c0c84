#pragma once

#include "search/Options.h"
#include "search/SearchState.h"

#include <array>
#include <cstdint>
#include <string>

namespace vendrix::search {

// A plain copy of the search controls' states, taken by the window for each search.
struct TControlSnapshot {
    std::string KeyWord = "包包";
    std::string MinPrice = "100";
    std::string MaxPrice = "500";
    int ClassIndex = kClassStart;
    int MinCreditIndex = kMinCreditStart;
    int MaxCreditIndex = kMaxCreditStart;
    int LocalIndex = kCityStart;
    int OrderIndex = kOrderStart;
    int PageSizeIndex = kPageSizeStart;
    std::array<bool, kCheckCount> Ticked = StartTicks(); // indexed by ECheck
    std::int32_t SelectedCid = 0; // category id of the selected tree node; groups carry 0

    bool operator==(const TControlSnapshot&) const = default;

    bool IsTicked(ECheck check) const { return Ticked[static_cast<std::size_t>(check)]; }
    void SetTicked(ECheck check, bool on) { Ticked[static_cast<std::size_t>(check)] = on; }

    static constexpr std::array<bool, kCheckCount> StartTicks() {
        std::array<bool, kCheckCount> ticks{};
        for (const auto& box : kCheckBoxes)
            ticks[static_cast<std::size_t>(box.Check)] = box.Ticked;
        return ticks;
    }
};

// Writes the parameter values and PageSize of `state` from the controls, in
// the fixed order of the rules. Reads state.FromTree; leaves PageNo,
// PageCount, FromTree, ResponseText and TotalResults alone. An item index
// outside its list (a list with no selection) gives an empty value.
void ApplyMapping(const TControlSnapshot& controls, TSearchState& state);

// The parameter value a ticked check box sends, or "" when unticked.
std::string CheckValue(const TControlSnapshot& controls, ECheck check);

} // namespace vendrix::search
