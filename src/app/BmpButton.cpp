#include "app/BmpButton.h"

#include <QPainter>

namespace vendrix::app {

TBmpButton::TBmpButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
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
    return FNormal.isNull() ? QSize(75, 23) : FNormal.size();
}

const QPixmap& TBmpButton::Current() const {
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
}

void TBmpButton::enterEvent(QEnterEvent* event) {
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
