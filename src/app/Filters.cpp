#include "app/Filters.h"

#include "app/QtText.h"
#include "search/Options.h"

namespace vendrix::app {

namespace {

constexpr int kLastCredit = static_cast<int>(search::kCreditItems.size()) - 1;

QString Item(auto const& items, int index) {
    return index >= 0 && index < static_cast<int>(items.size()) ? Q(items[index]) : QString();
}

} // namespace

QStringList NarrowingFilters(const search::TControlSnapshot& c) {
    QStringList out;
    const QString min = Q(c.MinPrice);
    const QString max = Q(c.MaxPrice);
    if (!min.isEmpty() && !max.isEmpty())
        out << QStringLiteral("价格 %1–%2").arg(min, max);
    else if (!min.isEmpty())
        out << QStringLiteral("价格 ≥%1").arg(min);
    else if (!max.isEmpty())
        out << QStringLiteral("价格 ≤%1").arg(max);
    if (c.MinCreditIndex > 0 || c.MaxCreditIndex < kLastCredit)
        out << QStringLiteral("信用 %1–%2")
                   .arg(Item(search::kCreditItems, c.MinCreditIndex),
                        Item(search::kCreditItems, c.MaxCreditIndex));
    for (const auto& box : search::kCheckBoxes)
        if (c.IsTicked(box.Check))
            out << Q(box.Caption);
    if (c.LocalIndex > 0)
        out << QStringLiteral("城市 %1").arg(Item(search::kCityItems, c.LocalIndex));
    return out;
}

search::TControlSnapshot WithoutFilters(search::TControlSnapshot c) {
    c.MinPrice.clear();
    c.MaxPrice.clear();
    c.MinCreditIndex = 0;
    c.MaxCreditIndex = kLastCredit;
    c.Ticked = {};
    c.LocalIndex = 0;
    return c;
}

} // namespace vendrix::app
