#pragma once

#include "search/Mapping.h"

#include <QString>

namespace vendrix::app {

// What the search button makes of the controls before anything is sent.
struct TSearchInput {
    // A new series starts (page 1 of an unknown count): for every keyword,
    // even where a later rule refuses the search, so that the pager then
    // pages the search shown rather than the refused one.
    bool NewSeries = false;
    // The message the window shows instead of searching; empty: send it.
    QString Message;
};

// The search button's rules, in order: a keyword; with "当前分类", a category
// (a node under a group, `categorySelected`) chosen in the tree; the lowest
// credit not above the highest; both prices, when both are given, whole
// numbers with the lowest not above the highest.
TSearchInput CheckSearchInput(const search::TControlSnapshot& controls, bool categorySelected);

} // namespace vendrix::app
