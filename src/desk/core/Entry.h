#pragma once

#include "search/SearchHistory.h"
#include "search/SearchState.h"

#include <optional>
#include <string>
#include <string_view>

namespace vendrix::desk {

// A search as JSON text, every control by name, for the store.
std::string EntryToJson(const search::TSearchEntry& entry);
// The entry back; nullopt for text that is not such an object. Unknown or
// missing members keep the controls' start values; indexes outside their
// lists are clamped to the start value.
std::optional<search::TSearchEntry> EntryFromJson(std::string_view json);

// The default name of a saved search: the keyword and the category's name.
std::string DefaultName(const search::TSearchEntry& entry, std::string_view categoryName);

// One line saying what the search filters on: its category, the filters that
// narrow it (search::Narrowing), order and page size, e.g.
// "¥100–500 · 杭州 · 全新 · 价格从低到高 · 每页40条".
std::string Summary(const search::TSearchEntry& entry, std::string_view categoryName);

// The state a background check sends for `entry`: the controls mapped as the
// window maps them, its first page.
search::TSearchState CheckState(const search::TSearchEntry& entry);

} // namespace vendrix::desk
