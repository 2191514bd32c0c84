#include "catalog/CategoryItemDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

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
    opt.state &= ~QStyle::State_Selected;
    opt.backgroundBrush = Qt::NoBrush;
    opt.palette.setColor(QPalette::Text, kSelectedText);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

} // namespace vendrix::catalog
