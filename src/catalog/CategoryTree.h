#pragma once

#include "catalog/CategoryRec.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vendrix::catalog {

// The catalogue's first records are the nine groups; categories are only
// looked for after them.
inline constexpr std::size_t kGroupCount = 9;

// A node of the three-level category tree: a group (Cid 0), its categories
// and their sub-categories.
struct TCategoryNode {
    std::string Name;
    std::int32_t Cid = 0;
    std::vector<TCategoryNode> Children;

    bool operator==(const TCategoryNode&) const = default;
};

// Group ids are "1x" to "9x": any id holding a lower-case x is taken as a group.
inline bool IsGroupId(std::string_view id) {
    return id.find('x') != std::string_view::npos;
}

// A category id as a node holds it. An id that is not a decimal number within
// 32 bits gives 0, the group value, so such a node never searches a category.
std::int32_t CategoryIdOf(std::string_view id);

// Groups in record order, each with its categories and their categories,
// siblings in record order. Sets `Used` on every record placed; deeper records
// stay unused. A record is placed at most once.
std::vector<TCategoryNode> BuildCategoryTree(TCategoryList& records);

} // namespace vendrix::catalog
