#pragma once

#include "search/SearchEntry.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace vendrix::search {

// The searches whose results were shown, oldest first, with the one shown now
// marked, as a browser keeps its pages: going back and forth moves the mark,
// and a new search after going back drops the entries ahead of it.
class TSearchHistory {
public:
    static constexpr std::size_t kMaxEntries = 100;

    // `entry`'s results are shown. The same search as the marked entry (a
    // retry, or one reached by Back or Forward) only moves nothing; any other
    // is added after the mark, dropping the entries ahead of it and the oldest
    // beyond kMaxEntries, and becomes the marked one.
    void Shown(const TSearchEntry& entry);
    // Marks entry `index` (an entry reached by Back or Forward has been shown).
    void MarkShown(std::size_t index);

    // The entry `steps` away from `from` (negative: back), or nullopt past either end.
    std::optional<std::size_t> Step(std::size_t from, int steps) const;

    std::size_t Size() const { return FEntries.size(); }
    const TSearchEntry& At(std::size_t index) const { return FEntries.at(index); }
    // The marked entry's index; meaningless while the history is empty.
    std::size_t Index() const { return FIndex; }

private:
    std::vector<TSearchEntry> FEntries;
    std::size_t FIndex = 0;
};

} // namespace vendrix::search
