/*
 * Keeps searched keywords newest first, at most kMaxKeywords, with two side lists: FRemoved holds
 * what was deleted and FSearched what was searched since Assign, so that a merge with another list
 * can respect both. Assign resets both side lists.
 */
#include "search/KeywordHistory.h"

#include <algorithm>

namespace vendrix::search {

void TKeywordHistory::Add(const std::string& keyword) {
    if (keyword.empty())
        return;
    // Searching a keyword again takes it off the removed list and moves it to the front rather
    // than adding a second copy.
    std::erase(FKeywords, keyword);
    std::erase(FRemoved, keyword);
    if (std::find(FSearched.begin(), FSearched.end(), keyword) == FSearched.end())
        FSearched.push_back(keyword);
    FKeywords.insert(FKeywords.begin(), keyword);
    if (FKeywords.size() > kMaxKeywords)
        FKeywords.resize(kMaxKeywords);
}

void TKeywordHistory::Remove(const std::string& keyword) {
    if (std::erase(FKeywords, keyword) > 0 &&
        std::find(FRemoved.begin(), FRemoved.end(), keyword) == FRemoved.end())
        FRemoved.push_back(keyword);
}

void TKeywordHistory::Clear() {
    // Iterates over a copy, because Remove erases from FKeywords.
    for (const std::string& keyword : std::vector<std::string>(FKeywords))
        Remove(keyword);
}

void TKeywordHistory::Assign(const std::vector<std::string>& keywords) {
    FKeywords.clear();
    FRemoved.clear();
    FSearched.clear();
    for (const std::string& keyword : keywords) {
        // Counts kept keywords, not input ones, so with repeats early in the input, entries past
        // the hundredth can still be kept.
        if (FKeywords.size() == kMaxKeywords)
            break;
        if (!keyword.empty() &&
            std::find(FKeywords.begin(), FKeywords.end(), keyword) == FKeywords.end())
            FKeywords.push_back(keyword);
    }
}

} // namespace vendrix::search
