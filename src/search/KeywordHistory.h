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
    void Clear() { FKeywords.clear(); }

    const std::vector<std::string>& Keywords() const { return FKeywords; }

private:
    std::vector<std::string> FKeywords;
};

} // namespace vendrix::search
