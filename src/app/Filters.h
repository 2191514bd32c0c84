#pragma once

#include "search/Mapping.h"

#include <QStringList>

namespace vendrix::app {

// The filters of `controls` that narrow a search (search::Narrowing), in
// words, in the order the controls stand: prices, the credit range, each
// ticked box, a city. Empty when nothing narrows it.
QStringList NarrowingFilters(const search::TControlSnapshot& controls);

} // namespace vendrix::app
