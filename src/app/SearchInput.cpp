/*
 * Checks a search's control values before it runs and returns a flag with the message to show; the
 * first failing check wins, and the flag is false only for an empty keyword.
 */
#include "app/SearchInput.h"

#include "app/QtText.h"

namespace vendrix::app {

TSearchInput CheckSearchInput(const search::TControlSnapshot& c, bool categorySelected) {
    if (c.KeyWord.empty())
        return {false, QStringLiteral("请输入搜索关键字")};
    if (c.ClassIndex == 1 && !categorySelected)
        return {true, QStringLiteral("请展开左侧分类列表选择类目。")};
    if (c.MinCreditIndex > c.MaxCreditIndex)
        return {true, QStringLiteral("最低信用不能大于最高信用，请重新选择。")};
    // Prices are compared only when both boxes are filled, so "abc" in one box alone passes;
    // "12.5" in both fails the integer check.
    if (!c.MinPrice.empty() && !c.MaxPrice.empty()) {
        bool minOk = false;
        bool maxOk = false;
        const int minPrice = Q(c.MinPrice).toInt(&minOk);
        const int maxPrice = Q(c.MaxPrice).toInt(&maxOk);
        if (!minOk || !maxOk)
            return {true, QStringLiteral("价格必须是整数，请重新输入。")};
        if (minPrice > maxPrice)
            return {true, QStringLiteral("最低价格不能大于最高价格，请重新输入。")};
    }
    return {true, {}};
}

} // namespace vendrix::app
