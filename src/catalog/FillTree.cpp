#include "catalog/FillTree.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace vendrix::catalog {

namespace {

QTreeWidgetItem* MakeItem(const TCategoryNode& node) {
    auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(node.Name)});
    item->setData(0, kCategoryIdRole, static_cast<int>(node.Cid));
    return item;
}

} // namespace

void FillTree(QTreeWidget* tree, const std::vector<TCategoryNode>& groups) {
    QPointer<QTreeWidget> guard(tree);
    tree->clear();
    tree->setUpdatesEnabled(false);
    for (const TCategoryNode& group : groups) {
        // Children are attached before the group joins the tree: one insertion
        // into the view per group instead of one per item.
        QTreeWidgetItem* groupItem = MakeItem(group);
        for (const TCategoryNode& category : group.Children) {
            QTreeWidgetItem* categoryItem = MakeItem(category);
            for (const TCategoryNode& sub : category.Children)
                categoryItem->addChild(MakeItem(sub));
            groupItem->addChild(categoryItem);
        }
        tree->addTopLevelItem(groupItem);
        QCoreApplication::processEvents();
        // Events may close the window and take the tree with it.
        if (!guard)
            return;
    }
    tree->setUpdatesEnabled(true);
    tree->collapseAll();
    if (tree->topLevelItemCount() > 0)
        tree->setCurrentItem(tree->topLevelItem(0));
}

void FillTree(QTreeWidget* tree, TCategoryList& records) {
    FillTree(tree, BuildCategoryTree(records));
}

} // namespace vendrix::catalog
