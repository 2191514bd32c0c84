/*
 * Keeps the browser-like list of shown searches: Shown appends a search or ignores a repeat,
 * MarkShown moves the mark, and Step finds neighbours without moving it.
 */
#include "search/SearchHistory.h"

namespace vendrix::search {

void TSearchHistory::Shown(const TSearchEntry& entry) {
    if (!FEntries.empty() && FEntries[FIndex] == entry)
        return;
    if (!FEntries.empty())
        FEntries.resize(FIndex + 1);
    FEntries.push_back(entry);
    // At the cap the oldest go: 100 entries marked at 99 plus a new one leaves 100, marked at 99.
    if (FEntries.size() > kMaxEntries)
        FEntries.erase(FEntries.begin(), FEntries.end() - kMaxEntries);
    FIndex = FEntries.size() - 1;
}

void TSearchHistory::MarkShown(std::size_t index) {
    if (index < FEntries.size())
        FIndex = index;
}

std::optional<std::size_t> TSearchHistory::Step(std::size_t from, int steps) const {
    // Signed arithmetic keeps Step(0, -1) from wrapping, so it gives nullopt.
    const auto to = static_cast<long long>(from) + steps;
    if (FEntries.empty() || to < 0 || to >= static_cast<long long>(FEntries.size()))
        return std::nullopt;
    return static_cast<std::size_t>(to);
}

} // namespace vendrix::search
