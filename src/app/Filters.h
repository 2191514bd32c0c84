#pragma once

#include "search/Mapping.h"

#include <QStringList>

namespace vendrix::app {

// The filters of `controls` that narrow a search, in words, in the order the
// controls stand: prices, a credit range short of the whole list, each ticked
// box, a city. Empty when nothing narrows it.
QStringList NarrowingFilters(const search::TControlSnapshot& controls);

// `controls` with none of those filters: no prices, the whole credit range,
// no box ticked, every region. Keyword, category, order and page size stay.
search::TControlSnapshot WithoutFilters(search::TControlSnapshot controls);

} // namespace vendrix::app
