#pragma once

#include "search/Mapping.h"

#include <cstdint>
#include <vector>

namespace vendrix::search {

// One search as it can be sent again: the controls' states, whether it came
// from the category tree (and which node), and the page.
struct TSearchEntry {
    TControlSnapshot Controls;
    bool FromTree = false;
    std::int32_t PageNo = 1;
    std::vector<int> TreePath; // rows from the top of the tree to the selected node; empty: none

    bool operator==(const TSearchEntry&) const = default;
};

} // namespace vendrix::search
