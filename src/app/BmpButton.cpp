/*
 * Paints a picture for the button's current state instead of using the style. SetPictures stores
 * four pictures and requests a new layout and a repaint; paintEvent draws the picture Current
 * chooses, stretched to the widget's rectangle, and then a focus frame while the button has focus.
 * Hover is tracked in FHover by the enter and leave events.
 */
#include "app/BmpButton.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace vendrix::app {

TBmpButton::TBmpButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus); // in the tab order; Space and Return press it
}

void TBmpButton::SetPictures(const QPixmap& normal, const QPixmap& hot, const QPixmap& pressed,
                             const QPixmap& disabled) {
    FNormal = normal;
    FHot = hot;
    FPressed = pressed;
    FDisabled = disabled;
    updateGeometry();
    update();
}

QSize TBmpButton::sizeHint() const {
    // Without a normal picture the hint is a fixed 75 x 23; otherwise it is the normal picture's
    // size.
    return FNormal.isNull() ? QSize(75, 23) : FNormal.size();
}

const QPixmap& TBmpButton::Current() const {
    // Disabled wins over pressed, and pressed over hover; any missing picture falls back to the
    // normal one.
    if (!isEnabled())
        return FDisabled.isNull() ? FNormal : FDisabled;
    if (isDown())
        return FPressed.isNull() ? FNormal : FPressed;
    if (FHover)
        return FHot.isNull() ? FNormal : FHot;
    return FNormal;
}

void TBmpButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(rect(), Current());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The focus frame is inset three pixels so it sits inside the picture's edge.
        focus.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void TBmpButton::keyPressEvent(QKeyEvent* event) {
    // Space is the button's own key; Return and Enter press it as well.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // animateClick shows the pressed picture briefly and then emits the click, like Space
        // does.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TBmpButton::enterEvent(QEnterEvent* event) {
    // The flag is set before update so the repaint picks the hot picture.
    FHover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TBmpButton::leaveEvent(QEvent* event) {
    FHover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace vendrix::app
