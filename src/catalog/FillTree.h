#pragma once

#include "catalog/CategoryRec.h"
#include "catalog/CategoryTree.h"

#include <Qt>

#include <vector>

class QTreeWidget;

namespace vendrix::catalog {

// Item data role holding a node's category id (int; 0 on groups).
inline constexpr int kCategoryIdRole = Qt::UserRole;

// Replaces the tree's items with the category tree of `records` (marking the
// placed records used), with redrawing suspended; pending events are processed
// after each group so the window stays usable. Ends with the first group
// current and every group collapsed.
void FillTree(QTreeWidget* tree, TCategoryList& records);

// The same from nodes already built.
void FillTree(QTreeWidget* tree, const std::vector<TCategoryNode>& groups);

} // namespace vendrix::catalog
