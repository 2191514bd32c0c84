/*
 * A two-pane splitter whose handle carries a button that folds the first pane down to one pixel
 * and reopens it at its remembered size. A start size and start fold state are held until the
 * splitter is visible and sized, then applied once; FRestoreSize keeps the open size while folded.
 * UpdateFirstMinimum switches the first pane's minimum between one pixel when folded and
 * FOpenMinimum when open, and Within clamps sizes through ClampPaneSize. TCollapseHandle paints
 * the bar, the button and its arrow, and turns a left click on the button into ToggleCollapsed.
 */
#include "app/CollapseSplitter.h"

#include "app/Placement.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vendrix::app {

TCollapseSplitter::TCollapseSplitter(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent) {
    // Panes cannot be dragged down to nothing; only the button folds the first pane, and then to
    // one pixel.
    setChildrenCollapsible(false);
    setHandleWidth(9);
    setOpaqueResize(true);
    // A pane dragged open from folded away gets its minimum back.
    connect(this, &QSplitter::splitterMoved, this, &TCollapseSplitter::UpdateFirstMinimum);
}

void TCollapseSplitter::SetOpenMinimum(int size) {
    // Held at one or more, so an open pane never gets a zero minimum.
    FOpenMinimum = std::max(1, size);
    UpdateFirstMinimum();
}

void TCollapseSplitter::UpdateFirstMinimum() {
    QWidget* first = widget(0);
    if (!first)
        return;
    // The one-pixel minimum applies only while folded and shown; otherwise a drag stops at the
    // open minimum.
    const int minimum = Collapsed() && isVisible() ? 1 : FOpenMinimum;
    if (orientation() == Qt::Horizontal)
        first->setMinimumWidth(minimum);
    else
        first->setMinimumHeight(minimum);
}

int TCollapseSplitter::Within(int first, int total) const {
    // The second pane's minimum as the splitter itself counts it.
    const QWidget* second = widget(1);
    int secondMinimum = 0;
    if (second) {
        const QSize hint = second->minimumSizeHint();
        const QSize set = second->minimumSize();
        // The larger of the size hint and the set minimum is the limit the splitter itself
        // enforces.
        secondMinimum = orientation() == Qt::Horizontal ? std::max(hint.width(), set.width())
                                                        : std::max(hint.height(), set.height());
    }
    return ClampPaneSize(first, total, FOpenMinimum, secondMinimum);
}

void TCollapseSplitter::SetBarColor(const QColor& color) {
    FColor = color;
    for (int i = 0; i < count(); ++i)
        handle(i)->update();
}

void TCollapseSplitter::SetButtonWidth(int width) {
    FButtonWidth = width;
    for (int i = 0; i < count(); ++i)
        handle(i)->update();
}

void TCollapseSplitter::SetStartSize(int first) {
    FStartSize = first;
    // The large second size only sets a proportion before layout; ApplyStartSize sets the real
    // sizes from FStartSize once the splitter is shown.
    setSizes({first, 1 << 20});
}

void TCollapseSplitter::SetStartState(int first, bool collapsed) {
    FStartCollapsed = collapsed;
    SetStartSize(first);
}

int TCollapseSplitter::OpenSize() const {
    // Before the first showing sizes() holds no real layout, so the requested start size is
    // reported.
    if (FStartSize > 0 && !isVisible())
        return FStartSize; // not laid out yet
    return Collapsed() ? FRestoreSize : sizes().value(0);
}

void TCollapseSplitter::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    ApplyStartSize();
}

void TCollapseSplitter::showEvent(QShowEvent* event) {
    QSplitter::showEvent(event);
    ApplyStartSize();
}

void TCollapseSplitter::ApplyStartSize() {
    if (FStartSize <= 0 || !isVisible())
        return;
    // The total excludes one handle: 800 wide with a 9-pixel handle gives 791, so a start size of
    // 200 becomes {200, 591} if the limits allow it.
    const int total = (orientation() == Qt::Horizontal ? width() : height()) - handleWidth();
    const int first = Within(FStartSize, total);
    setSizes({first, total - first});
    // Cleared so later resizes leave the user's sizes alone.
    FStartSize = 0;
    // Folding happens after the clamped sizes are set, so FRestoreSize records the clamped start
    // size.
    if (FStartCollapsed && !Collapsed())
        ToggleCollapsed();
    FStartCollapsed = false;
}

QSplitterHandle* TCollapseSplitter::createHandle() {
    return new TCollapseHandle(orientation(), this);
}

bool TCollapseSplitter::Collapsed() const {
    const QList<int> s = sizes();
    // A first pane of one pixel or less counts as folded.
    return !s.isEmpty() && s.first() <= 1;
}

void TCollapseSplitter::ToggleCollapsed() {
    QList<int> s = sizes();
    if (s.size() < 2)
        return;
    const int total = s[0] + s[1];
    const bool opening = Collapsed();
    if (opening) {
        // Reopens at the remembered size, or a quarter of the total when none is known (800 gives
        // 200), clamped by Within.
        s[0] = Within(FRestoreSize > 1 ? FRestoreSize : total / 4, total);
    } else {
        FRestoreSize = s[0];
        s[0] = 1; // the pane keeps a minimum size of one pixel
        // The minimum drops to one pixel before setSizes; otherwise the open minimum would stop
        // the fold.
        if (QWidget* first = widget(0))
            orientation() == Qt::Horizontal ? first->setMinimumWidth(1)
                                            : first->setMinimumHeight(1);
    }
    // The second pane takes the rest, so the total is unchanged.
    s[1] = total - s[0];
    setSizes(s);
    // The open minimum comes back only after the new sizes are set, when Collapsed is already
    // false.
    if (opening)
        UpdateFirstMinimum();
}

TCollapseHandle::TCollapseHandle(Qt::Orientation orientation, TCollapseSplitter* parent)
    : QSplitterHandle(orientation, parent) {
    // Tracking delivers move events without a held button, so the hover highlight and cursor
    // follow the mouse.
    setMouseTracking(true);
}

TCollapseSplitter* TCollapseHandle::Owner() const {
    // The cast holds because createHandle builds handles only with a TCollapseSplitter as parent.
    return static_cast<TCollapseSplitter*>(splitter());
}

QRect TCollapseHandle::ButtonRect() const {
    const int w = Owner()->ButtonWidth();
    // The button is centred along the bar and spans the bar's full thickness.
    if (orientation() == Qt::Horizontal) // a vertical bar: the button runs down it
        return QRect(0, (height() - w) / 2, width(), w);
    return QRect((width() - w) / 2, 0, w, height());
}

void TCollapseHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Owner()->BarColor());
    // One pixel is taken off the right and bottom so the outline fits inside the button's
    // rectangle.
    const QRect button = ButtonRect().adjusted(0, 0, -1, -1);
    p.setPen(QColor(150, 177, 214));
    p.setBrush(FOnButton ? QColor(248, 251, 255) : QColor(231, 240, 252));
    p.drawRect(button);

    // An arrow pointing the way the pane will go.
    const bool collapsed = Owner()->Collapsed();
    const QPointF c = QRectF(button).center();
    QPainterPath arrow;
    if (orientation() == Qt::Horizontal) {
        // The sign of d flips the arrow: when folded it points right (or down), the way the pane
        // opens, otherwise left (or up).
        const qreal d = collapsed ? 2 : -2;
        arrow.moveTo(c.x() - d, c.y() - 4);
        arrow.lineTo(c.x() + d, c.y());
        arrow.lineTo(c.x() - d, c.y() + 4);
    } else {
        const qreal d = collapsed ? 2 : -2;
        arrow.moveTo(c.x() - 4, c.y() - d);
        arrow.lineTo(c.x(), c.y() + d);
        arrow.lineTo(c.x() + 4, c.y() - d);
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(26, 83, 162), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arrow);
}

void TCollapseHandle::mousePressEvent(QMouseEvent* event) {
    // A left click on the button is consumed here, so it toggles the pane without starting a drag.
    if (event->button() == Qt::LeftButton && ButtonRect().contains(event->position().toPoint())) {
        Owner()->ToggleCollapsed();
        update();
        event->accept();
        return;
    }
    QSplitterHandle::mousePressEvent(event);
}

void TCollapseHandle::mouseMoveEvent(QMouseEvent* event) {
    const bool on = ButtonRect().contains(event->position().toPoint());
    if (on != FOnButton) {
        FOnButton = on;
        // The cursor is a pointing hand over the button and the resize cursor for this bar's
        // direction elsewhere.
        setCursor(on ? Qt::PointingHandCursor
                     : (orientation() == Qt::Horizontal ? Qt::SplitHCursor : Qt::SizeVerCursor));
        update();
    }
    QSplitterHandle::mouseMoveEvent(event);
}

void TCollapseHandle::mouseReleaseEvent(QMouseEvent* event) {
    QSplitterHandle::mouseReleaseEvent(event);
    // Repainted after the base handling so the arrow shows the fold state the release left.
    update();
}

} // namespace vendrix::app
