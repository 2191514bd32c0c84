#pragma once

#include "catalog/CategoryRec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The sandbox platform's items: a deterministic set generated from the
// category catalogue, each leaf category with a price level of its own, with
// the indexes its searches use.
namespace vendrix::sandbox {

struct TCity {
    std::string_view City;
    std::string_view State; // the province, or the city itself for the municipalities
};

// Every city an item can be in: the cities of the window's region list and one
// city for each of its provinces that has none there.
const std::vector<TCity>& Cities();

enum class EStuff : std::uint8_t { New, Second, Unused };
std::string_view StuffName(EStuff stuff); // "new", "second", "unused"

enum class EOrder : std::uint8_t {
    None, // by iid
    PriceAsc,
    PriceDesc,
    CreditDesc,
    VolumeDesc,
    DelistAsc,
    ListAsc,
    ListDesc, // newest listed first, as a check for new items reads
};
inline constexpr std::size_t kOrderCount = 8;

// The order_by value, or nullopt when it names no order ("" is None).
std::optional<EOrder> OrderFromName(std::string_view name);

struct TCategory {
    std::string Id;
    std::string Name;
    int Parent = -1;         // index, -1 for the top-level groups
    std::uint32_t First = 0; // this category and all below it hold the
    std::uint32_t End = 0;   // depth-first positions First..End-1
    bool Leaf = true;
};

struct TItem {
    std::string Iid;
    std::uint32_t Category = 0; // index into Categories()
    std::uint32_t Position = 0; // the category's depth-first position
    std::string Title;
    std::string Nick;
    std::uint16_t City = 0; // index into Cities()
    std::int64_t PriceCents = 0;
    std::int64_t PostFeeCents = 0;
    std::int32_t Volume = 0;
    std::int32_t Score = 1;    // seller credit, 1..20
    std::int64_t ListTime = 0; // seconds
    std::int64_t DelistTime = 0;
    EStuff Stuff = EStuff::New;
    bool Mall = false;
    bool Cod = false;
    bool OneStation = false;
    bool Prepay = false;
    bool PromotedService = false;
    bool GenuineSecurity = false;
    bool WwOnline = false;
    bool OnSale = true; // false once drift took it off sale: no search finds it
};

// "128.00" for 12800.
std::string FormatCents(std::int64_t cents);

class TItemSet {
public:
    // `count` items over the leaf categories of `records`; the same records,
    // count and seed always give the same items.
    TItemSet(const catalog::TCategoryList& records, std::size_t count, std::uint64_t seed);

    // The set at step `step` of a drifting platform: from step 1 on, prices
    // move (an item keeps a price for a few steps, then it goes between -25 %
    // and +15 % of its first price), NewItemsPerStep() new items appear at
    // each step, copies of existing ones under new ids, up to as many as the
    // set had, and a quarter of the first items go off sale over steps 1 to
    // kLastDelistStep, evenly (kept, with OnSale false and their DelistTime
    // that step's). The same set, seed and step always give the same items;
    // step 0 is this set unchanged.
    TItemSet Drifted(std::uint64_t seed, std::uint64_t step) const;
    std::size_t NewItemsPerStep() const { return std::max<std::size_t>(1, FItems.size() / 200); }
    static constexpr std::uint64_t kLastDelistStep = 100;

    // The time drift step `step` stands for: new items of that step are listed
    // then, and items it takes off sale are delisted then.
    static std::int64_t StepTime(std::uint64_t step);

    const std::vector<TItem>& Items() const { return FItems; }
    const std::vector<TCategory>& Categories() const { return FCategories; }
    const TItem* FindItem(std::string_view iid) const;

    // Depth-first positions [first, end) of category `id` and all below it.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> CategoryRange(std::string_view id) const;

    // Item indexes sorted by `order`, ties by iid.
    const std::vector<std::uint32_t>& Sorted(EOrder order) const {
        return FSorted[static_cast<std::size_t>(order)];
    }

private:
    TItemSet() = default;
    void BuildCategories(const catalog::TCategoryList& records);
    void Generate(std::size_t count, std::uint64_t seed);
    void BuildOrders();
    void Index();

    std::vector<TCategory> FCategories;
    std::unordered_map<std::string, std::uint32_t> FCategoryById;
    std::vector<TItem> FItems;
    std::unordered_map<std::string, std::uint32_t> FItemByIid;
    std::array<std::vector<std::uint32_t>, kOrderCount> FSorted;
};

} // namespace vendrix::sandbox
