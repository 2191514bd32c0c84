#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vendrix::search {

// The keywords searched, most recent first, each once.
class TKeywordHistory {
public:
    static constexpr std::size_t kMaxKeywords = 100;

    // `keyword` was searched: it moves to the front. Empty keywords (category
    // searches) are not kept.
    void Add(const std::string& keyword);
    // Replaces the list (a remembered one): empties and repeats dropped, the
    // first kMaxKeywords kept.
    void Assign(const std::vector<std::string>& keywords);
    // `keyword` taken out of the list, for good: it is noted as removed.
    void Remove(const std::string& keyword);
    // Every keyword taken out, each noted as removed.
    void Clear();

    const std::vector<std::string>& Keywords() const { return FKeywords; }
    // The keywords taken out since the list was assigned and not searched
    // again since: another list merged with this one must not bring them back.
    const std::vector<std::string>& Removed() const { return FRemoved; }
    // The keywords searched since the list was assigned.
    const std::vector<std::string>& Searched() const { return FSearched; }

private:
    std::vector<std::string> FKeywords;
    std::vector<std::string> FRemoved;
    std::vector<std::string> FSearched;
};

} // namespace vendrix::search
