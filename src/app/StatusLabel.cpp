/*
 * Draws the status line on one row, cut with an ellipsis where the text runs past the label's
 * width, while text() keeps it whole. Elided reports when that cut happens.
 */
#include "app/StatusLabel.h"

#include <QPainter>
#include <QStyle>

namespace vendrix::app {

TStatusLabel::TStatusLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText); // may carry the platform's own message
    setWordWrap(false);
}

bool TStatusLabel::Elided() const {
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

QSize TStatusLabel::sizeHint() const {
    // Hinting its present width keeps layouts from widening the label to fit long text; the height
    // is one line of the font.
    return {width(), fontMetrics().height()};
}

QSize TStatusLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void TStatusLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

} // namespace vendrix::app
