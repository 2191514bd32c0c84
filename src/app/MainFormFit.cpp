// The window's size and place on its screen: the designed size where it
// fits, else the free area; a border that cannot be dragged but can be
// maximized; a frame the window manager placed half off the screen put back.
#include "app/MainForm.h"

#include "app/CollapseSplitter.h"
#include "app/Placement.h"

#include <QEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace vendrix::app {

void TMainForm::FixBorder(bool fixed) {
    // A window manager offers maximize only for a window it may resize, so the
    // size is not fixed: the border moves in steps far larger than any screen,
    // which leaves 1000 x 665 the only size a drag can reach. Maximized, the
    // steps are lifted so the window fills the screen exactly, down to the
    // smallest size that keeps every control whole.
    const QSize size = FittedSize();
    const QSize step = fixed ? QSize(kNoDragStep, kNoDragStep) : QSize();
    setMinimumSize(fixed ? size : SmallestSize());
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setBaseSize(size);
    setSizeIncrement(step);
    if (QWindow* window = windowHandle()) {
        window->setBaseSize(size);
        window->setSizeIncrement(step);
    }
}

QSize TMainForm::SmallestSize() const {
    return {LeftPanel->minimumWidth() + DFSSplitter21->handleWidth() + RightPanel->minimumWidth(),
            TopPanel->height() + ToolPanel->minimumHeight() + DFSSplitter1->handleWidth() +
                kSmallestPageHeight + BottomPanel->height()};
}

QSize TMainForm::FittedSize() const {
    const QSize designed(kClientWidth, kClientHeight);
    const QScreen* on = screen();
    if (!on)
        return designed;
    // The frame is known once the window manager has framed the window; until
    // then the window may come out a title bar too tall and is fitted again.
    QSize room = on->availableGeometry().size();
    if (const std::optional<QMargins> frame = Frame())
        room -= QSize(frame->left() + frame->right(), frame->top() + frame->bottom());
    return FitSize(designed, room, SmallestSize());
}

std::optional<QMargins> TMainForm::Frame() const {
    // While the window manager reparents the window into its frame, the frame
    // reads back as a stub (openbox starts it at 1x1) and the margins come out
    // negative: no size or place can be worked out from them yet.
    const QWindow* window = windowHandle();
    if (!window)
        return QMargins();
    const QMargins frame = window->frameMargins();
    if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0)
        return std::nullopt;
    return frame;
}

void TMainForm::FitToScreen() {
    const bool normal =
        !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    FixBorder(normal);
    const QScreen* on = screen();
    if (!normal || !on)
        return;
    // A frame still being made: look again shortly, as no event says when it
    // is whole. The widget keeps a copy of the frame that follows the
    // window's a little later; frameGeometry() and move() work from that
    // copy, so both must agree before either is used.
    const std::optional<QMargins> margins = Frame();
    if (!margins || frameGeometry() != geometry().marginsAdded(*margins)) {
        if (FFramingChecks++ < kFramingChecks)
            QTimer::singleShot(kFramingCheckMs, this, [this] { FitToScreen(); });
        return;
    }
    FFramingChecks = 0;
    const QRect free = on->availableGeometry();
    if (size() != FittedSize()) {
        resize(FittedSize());
        // Shrunk to fit: the frame goes back inside the free area.
        const QRect frame = geometry().marginsAdded(*margins);
        if (!free.contains(frame))
            move(StartPosition(frame.size(), free));
    } else if (const QRect frame = frameGeometry();
               frame.top() < free.top() ||
               (frame.left() < free.left() && geometry().left() >= free.left())) {
        // Placed before its frame was known, the caption can end up above the
        // screen, where no one can reach it, and the left border just off it
        // (the client where it was meant to be). A window dragged further
        // left by its user stays there.
        move(std::max(frame.left(), free.left()), std::max(frame.top(), free.top()));
    }
}

void TMainForm::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        FitToScreen();
    QWidget::showEvent(event);
}

bool TMainForm::event(QEvent* event) {
    // The size hints live on the native window: give each new one the border's rules.
    if (event->type() == QEvent::WinIdChange)
        FixBorder(!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)));
    // Framed by the window manager, or moved to another screen: fitted again
    // where the room for it changed (a move alone changes nothing).
    if (event->type() == QEvent::Move && isVisible())
        FitToScreen();
    return QWidget::event(event);
}

void TMainForm::changeEvent(QEvent* event) {
    // The border cannot be dragged, but the window can be maximized; the docked
    // panels and the pager buttons follow.
    if (event->type() == QEvent::WindowStateChange)
        FixBorder(!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)));
    QWidget::changeEvent(event);
}

} // namespace vendrix::app
