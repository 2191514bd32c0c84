/*
 * Paints selected category rows itself and gives the tree matching palette colours. Unselected
 * items go straight to the base delegate. A selected item gets the fixed background filled first,
 * then the style draws it as if unselected with the text colour swapped, so every style and focus
 * state shows the same colours.
 */
#include "catalog/CategoryItemDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTreeView>

namespace vendrix::catalog {

void TCategoryItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    if (!(option.state & QStyle::State_Selected)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // Styles paint selections their own way (gradients, inactive greys), so the
    // background is ours and the item is drawn unselected on top of it.
    painter->fillRect(opt.rect, kSelectedBackground);
    // Clearing the selected state and the background brush stops the style from painting its own
    // highlight over the fill.
    opt.state &= ~QStyle::State_Selected;
    opt.backgroundBrush = Qt::NoBrush;
    opt.palette.setColor(QPalette::Text, kSelectedText);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

void InstallCategoryItemDrawing(QTreeView* view) {
    view->setItemDelegate(new TCategoryItemDelegate(view));
    QPalette palette = view->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, kSelectedBackground);
        palette.setColor(group, QPalette::HighlightedText, kSelectedText);
    }
    view->setPalette(palette);
}

} // namespace vendrix::catalog
