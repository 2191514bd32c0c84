#pragma once

#include <QColor>
#include <QStyledItemDelegate>

class QTreeView;

namespace vendrix::catalog {

inline const QColor kSelectedBackground(214, 231, 255);
inline const QColor kSelectedText(26, 83, 162);

// Draws the selected category on a light blue with dark blue text, whether or
// not the tree has focus; other items are drawn as usual.
class TCategoryItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// Gives `view` the delegate and a palette whose selection colours match it,
// so the row's indentation is painted in the same blue as the item.
void InstallCategoryItemDrawing(QTreeView* view);

} // namespace vendrix::catalog
