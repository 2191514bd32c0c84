#include "search/KeywordHistory.h"

#include <algorithm>

namespace vendrix::search {

void TKeywordHistory::Add(const std::string& keyword) {
    if (keyword.empty())
        return;
    std::erase(FKeywords, keyword);
    FKeywords.insert(FKeywords.begin(), keyword);
    if (FKeywords.size() > kMaxKeywords)
        FKeywords.resize(kMaxKeywords);
}

void TKeywordHistory::Assign(const std::vector<std::string>& keywords) {
    FKeywords.clear();
    for (const std::string& keyword : keywords) {
        if (FKeywords.size() == kMaxKeywords)
            break;
        if (!keyword.empty() &&
            std::find(FKeywords.begin(), FKeywords.end(), keyword) == FKeywords.end())
            FKeywords.push_back(keyword);
    }
}

} // namespace vendrix::search
