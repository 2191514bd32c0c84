/*
 * Turns the filters of a control snapshot that narrow a search into short phrases.
 * search::Narrowing decides which filters count, and Item looks up a drop-down's caption by its
 * index.
 */
#include "app/Filters.h"

#include "app/QtText.h"
#include "search/Narrowing.h"
#include "search/Options.h"

namespace vendrix::app {

namespace {

// An index outside the list, such as -1 for a drop-down with nothing chosen, gives an empty
// caption instead of reading past the items.
QString Item(auto const& items, int index) {
    return index >= 0 && index < static_cast<int>(items.size()) ? Q(items[index]) : QString();
}

} // namespace

QStringList NarrowingFilters(const search::TControlSnapshot& c) {
    const search::TNarrowing narrowing = search::Narrowing(c);
    QStringList out;
    const QString min = Q(c.MinPrice);
    const QString max = Q(c.MaxPrice);
    if (narrowing.MinPrice && narrowing.MaxPrice)
        out << QStringLiteral("价格 %1–%2").arg(min, max);
    else if (narrowing.MinPrice)
        out << QStringLiteral("价格 ≥%1").arg(min);
    else if (narrowing.MaxPrice)
        out << QStringLiteral("价格 ≤%1").arg(max);
    if (narrowing.Credit)
        out << QStringLiteral("信用 %1–%2")
                   .arg(Item(search::kCreditItems, c.MinCreditIndex),
                        Item(search::kCreditItems, c.MaxCreditIndex));
    for (const auto& box : search::kCheckBoxes)
        if (narrowing.Box(box.Check))
            out << Q(box.Caption);
    if (narrowing.City)
        out << QStringLiteral("城市 %1").arg(Item(search::kCityItems, c.LocalIndex));
    return out;
}

} // namespace vendrix::app
