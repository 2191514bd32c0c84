#include "catalog/CategoryTree.h"

#include <algorithm>
#include <charconv>

namespace vendrix::catalog {

namespace {

// Record indices from kGroupCount on, sorted by parent id and then by index,
// so each parent's children are one range in record order.
class TParentIndex {
public:
    explicit TParentIndex(const TCategoryList& records) {
        if (records.size() <= kGroupCount)
            return;
        FEntries.reserve(records.size() - kGroupCount);
        for (std::size_t i = kGroupCount; i < records.size(); ++i)
            FEntries.push_back({records[i].ParentId, static_cast<std::uint32_t>(i)});
        std::sort(FEntries.begin(), FEntries.end());
    }

    template <typename F> void ForEachChild(std::string_view parentId, F&& visit) const {
        auto it = std::lower_bound(FEntries.begin(), FEntries.end(), TEntry{parentId, 0});
        for (; it != FEntries.end() && it->ParentId == parentId; ++it)
            visit(it->Index);
    }

private:
    struct TEntry {
        std::string_view ParentId;
        std::uint32_t Index;
        auto operator<=>(const TEntry&) const = default;
    };
    std::vector<TEntry> FEntries;
};

} // namespace

std::int32_t CategoryIdOf(std::string_view id) {
    std::int32_t value = 0;
    const char* end = id.data() + id.size();
    const auto [ptr, ec] = std::from_chars(id.data(), end, value);
    if (id.empty() || ec != std::errc() || ptr != end)
        return 0;
    return value;
}

std::vector<TCategoryNode> BuildCategoryTree(TCategoryList& records) {
    const TParentIndex index(records);
    std::vector<TCategoryNode> groups;
    // `Used` is checked when a record is reached, not when the range is
    // looked up: placing a sub-category can use a later sibling candidate
    // (when ids repeat), and it must then be skipped.
    for (TCategoryRec& group : records) {
        if (group.Used || !IsGroupId(group.Id))
            continue;
        group.Used = true;
        TCategoryNode& groupNode = groups.emplace_back(TCategoryNode{group.Name, 0, {}});
        index.ForEachChild(group.Id, [&](std::uint32_t j) {
            TCategoryRec& category = records[j];
            if (category.Used)
                return;
            category.Used = true;
            TCategoryNode& node = groupNode.Children.emplace_back(
                TCategoryNode{category.Name, CategoryIdOf(category.Id), {}});
            index.ForEachChild(category.Id, [&](std::uint32_t k) {
                TCategoryRec& sub = records[k];
                if (sub.Used)
                    return;
                sub.Used = true;
                node.Children.push_back(TCategoryNode{sub.Name, CategoryIdOf(sub.Id), {}});
            });
        });
    }
    return groups;
}

} // namespace vendrix::catalog
