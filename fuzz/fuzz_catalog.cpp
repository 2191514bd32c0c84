// The catalogue parser and the tree build on any GBK text: no crash, every
// field within its capacity, every record placed at most once.
#include "FuzzCheck.h"

#include "catalog/CatalogResource.h"
#include "catalog/CategoryRec.h"
#include "catalog/CategoryTree.h"
#include "search/GbkText.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

using namespace vendrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view gbk(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    try {
        lines = catalog::SplitCatalogText(gbk);
    } catch (const search::TDecodeError&) {
        return 0; // invalid GBK is refused as documented
    }
    catalog::TCategoryList records = catalog::ParseCatalog(lines);
    for (const auto& r : records) {
        FUZZ_CHECK(search::GbkLength(r.Id) <= catalog::kIdCapacity);
        FUZZ_CHECK(search::GbkLength(r.ParentId) <= catalog::kParentIdCapacity);
        FUZZ_CHECK(search::GbkLength(r.Name) <= catalog::kNameCapacity);
    }
    const auto tree = catalog::BuildCategoryTree(records);
    std::size_t nodes = 0;
    const std::function<void(const catalog::TCategoryNode&)> count =
        [&](const catalog::TCategoryNode& n) {
            ++nodes;
            for (const auto& c : n.Children)
                count(c);
        };
    for (const auto& n : tree)
        count(n);
    FUZZ_CHECK(nodes <= records.size());
    return 0;
}
