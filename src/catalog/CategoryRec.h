#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vendrix::catalog {

// Field capacities in GBK bytes, the encoding the catalogue is stored in.
inline constexpr std::size_t kIdCapacity = 20;
inline constexpr std::size_t kParentIdCapacity = 20;
inline constexpr std::size_t kNameCapacity = 40;

// One catalogue line. Texts are UTF-8, each cut to its GBK capacity at the
// last whole character that fits.
struct TCategoryRec {
    std::string Id;
    std::string ParentId; // kept untrimmed: " 1x" matches no id
    std::string Name;
    bool Used = false; // set once the record is placed in the tree

    bool operator==(const TCategoryRec&) const = default;
};

using TCategoryList = std::vector<TCategoryRec>;

// Splits "id,parentId,name". A missing comma leaves the fields before it empty
// and drops nothing, so a line without commas is all name.
TCategoryRec ParseCategoryLine(std::string_view line);

// ParseCategoryLine over every line, in order.
TCategoryList ParseCatalog(const std::vector<std::string>& lines);

// Removes leading and trailing bytes up to and including the space (spaces and
// control characters); UTF-8 continuation bytes are never among them.
std::string_view TrimLine(std::string_view text);

} // namespace vendrix::catalog
