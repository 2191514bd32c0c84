#include "skinsb/SkinnedView.h"

#include "skinsb/SkinPaint.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <climits>

namespace vendrix::skinsb {

namespace {

// The skin draws 16-pixel cells; the bars are made exactly that thick.
const QString kBarSheet =
    QStringLiteral("QScrollBar:vertical { width: 16px; } QScrollBar:horizontal { height: 16px; }");

QAbstractSlider::SliderAction ActionOf(TScrollRequest request) {
    switch (request) {
    case srLineUp:
        return QAbstractSlider::SliderSingleStepSub;
    case srLineDown:
        return QAbstractSlider::SliderSingleStepAdd;
    case srPageUp:
        return QAbstractSlider::SliderPageStepSub;
    case srPageDown:
        return QAbstractSlider::SliderPageStepAdd;
    }
    return QAbstractSlider::SliderNoAction;
}

TScrollInfo InfoOf(const QScrollBar* bar) {
    TScrollInfo si;
    si.nMin = bar->minimum();
    const qint64 last = qint64(bar->maximum()) + bar->pageStep() - 1;
    si.nMax = last > INT_MAX ? INT_MAX : static_cast<int>(last);
    si.nPage = bar->pageStep();
    si.nPos = bar->value();
    si.nTrackPos = bar->sliderPosition();
    return si;
}

} // namespace

TBarWindow ReadBarWindow(const QAbstractScrollArea* view) {
    TBarWindow w;
    w.Width = view->width();
    w.Height = view->height();
    const QScrollBar* h = view->horizontalScrollBar();
    const QScrollBar* v = view->verticalScrollBar();
    if (h->isVisibleTo(view))
        w.Style |= kStyleHScroll;
    if (v->isVisibleTo(view))
        w.Style |= kStyleVScroll;
    if (view->isRightToLeft())
        w.ExStyle |= kExStyleLeftScrollBar;
    if (view->frameWidth() > 0)
        w.ExStyle |= kExStyleClientEdge;
    w.Info[sbHorz] = InfoOf(h);
    w.Info[sbVert] = InfoOf(v);
    // While a dragged thumb's position is handed over, the view reads that position.
    if (const TSkinnedView* skinned = TSkinnedView::Of(view); skinned && skinned->Rec.Tracking) {
        w.Info[sbHorz].nTrackPos = skinned->Rec.TrackPos;
        w.Info[sbVert].nTrackPos = skinned->Rec.TrackPos;
    }
    return w;
}

TSkinnedView::TSkinnedView(const TSkinSB& skin, QAbstractScrollArea* view)
    : QObject(view), FSkin(skin), FView(view) {
    setObjectName(QStringLiteral("vendrix-skinsb"));
    FBars[sbHorz] = view->horizontalScrollBar();
    FBars[sbVert] = view->verticalScrollBar();
    for (int i = 0; i < 2; ++i) {
        FBarGuards[i] = FBars[i];
        FBarObjects[i] = FBars[i];
    }
}

TSkinnedView::~TSkinnedView() {
    // Also reached while the view is being destroyed: touch no widget here.
    if (FPress && FPress->Timer)
        FSkin.Timers().Cancel(FPress->Timer);
}

TSkinnedView* TSkinnedView::Of(const QAbstractScrollArea* view) {
    return view->findChild<TSkinnedView*>(QString(), Qt::FindDirectChildrenOnly);
}

QScrollBar* TSkinnedView::Bar(TBarKind bar) const {
    const int i = bar == sbVert ? 1 : 0;
    return FBarGuards[i] ? FBars[i] : nullptr;
}

void TSkinnedView::Attach() {
    for (int i = 0; i < 2; ++i) {
        if (QScrollBar* bar = Bar(TBarKind(i))) {
            FSavedSheets[i] = bar->styleSheet();
            bar->setStyleSheet(kBarSheet);
            bar->installEventFilter(this);
        }
    }
    FView->viewport()->installEventFilter(this);
    FView->installEventFilter(this);
    FAttached = true;
}

void TSkinnedView::Detach() {
    if (!FAttached)
        return;
    Abort();
    FView->removeEventFilter(this);
    FView->viewport()->removeEventFilter(this);
    for (int i = 0; i < 2; ++i) {
        if (QScrollBar* bar = Bar(TBarKind(i))) {
            bar->removeEventFilter(this);
            bar->setStyleSheet(FSavedSheets[i]);
            bar->update();
        }
    }
    FView->update();
    FAttached = false;
}

TPoint TSkinnedView::ToView(QObject* watched, QPointF local) const {
    const QPoint p = static_cast<QWidget*>(watched)->mapTo(FView, local.toPoint());
    return {p.x(), p.y()};
}

bool TSkinnedView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FBarObjects[sbHorz])
        return BarEvent(sbHorz, event);
    if (watched == FBarObjects[sbVert])
        return BarEvent(sbVert, event);
    return ClientEvent(watched, event);
}

// What the bars and the view do alike: a wheel turn repaints the bars unless a
// press or drag runs; losing the window ends a press or drag.
bool TSkinnedView::SharedEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Wheel:
        if (!Rec.Pressed)
            UpdateBars();
        return false;
    case QEvent::WindowDeactivate:
        AbortSoon();
        return false;
    default:
        return false;
    }
}

bool TSkinnedView::BarEvent(TBarKind kind, QEvent* event) {
    QScrollBar* bar = Bar(kind);
    if (!bar)
        return false;
    switch (event->type()) {
    case QEvent::Paint:
        PaintBar(bar, kind);
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        return MouseEvent(bar, event, true);
    case QEvent::ContextMenu:
        return true; // the skinned bar has no menu
    default:
        return SharedEvent(event);
    }
}

bool TSkinnedView::ClientEvent(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Paint:
        if (watched == FView && !GetBarRect(ReadBarWindow(FView), sbBoth).IsEmpty()) {
            PaintCorner();
            return true;
        }
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        return MouseEvent(watched, event, false);
    default:
        return SharedEvent(event);
    }
}

// Presses go by the skin's hit test wherever they land: on a bar, in the
// margin beside it (over the viewport) or in the corner. Once a press or drag
// runs, the widget that took the press gets every mouse event until the
// button-up, and they all belong to the skin.
bool TSkinnedView::MouseEvent(QObject* watched, QEvent* event, bool onBar) {
    const auto* me = static_cast<QMouseEvent*>(event);
    const TPoint p = ToView(watched, me->position());
    const bool running = FPress || FDrag;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (me->button() != Qt::LeftButton)
            return onBar || running;
        const TBarPosCode code = HitTestBar(ReadBarWindow(FView), p);
        if (code == bpcNone)
            return onBar;
        Abort(); // a press whose button-up never arrived
        Press(code, p);
        return true;
    }
    case QEvent::MouseMove:
        if (FPress) {
            FPress->Cursor = p;
            return true;
        }
        if (FDrag) {
            DragMove(p);
            return true;
        }
        if (!onBar && (me->buttons() & Qt::LeftButton) && !Rec.Pressed)
            UpdateBars();
        return onBar;
    case QEvent::MouseButtonRelease:
        if (me->button() == Qt::LeftButton) {
            if (FPress) {
                EndPress(true, p);
                return true;
            }
            if (FDrag) {
                EndDrag(true, p);
                return true;
            }
        }
        return onBar || running;
    default:
        return false;
    }
}

void TSkinnedView::PaintBar(QScrollBar* bar, TBarKind kind) {
    const TBarWindow w = ReadBarWindow(FView);
    if (GetBarRect(w, kind).IsEmpty())
        return;
    QPainter p(bar);
    p.translate(-bar->mapTo(FView, QPoint(0, 0)));
    const TBarLayout l = CalcBarLayout(w, kind);
    for (const TElem& e : BarElements(l, kind))
        FSkin.DrawElem(p, e.Code, e.R, false);
    if (FBar != kind)
        return;
    if (FDrag) {
        for (const TElem& e : ThumbElements(l, kind, FDrag->Thumb))
            FSkin.DrawElem(p, e.Code, e.R, false);
    } else if (FPress && FPress->ShowDown) {
        FSkin.DrawElem(p, FPress->Code, FPress->E, true);
    }
}

void TSkinnedView::PaintCorner() {
    QPainter p(FView);
    FSkin.DrawElem(p, bpcCross, GetBarRect(ReadBarWindow(FView), sbBoth), false);
}

void TSkinnedView::UpdateBars() {
    for (TBarKind kind : {sbHorz, sbVert})
        if (QScrollBar* bar = Bar(kind))
            bar->update();
}

void TSkinnedView::Press(TBarPosCode code, TPoint p) {
    const TPressAction action = PressActionOf(code);
    if (!action.Which || !Bar(action.Bar))
        return;
    FBar = action.Bar;
    if (action.Drag)
        DragThumb(code, action, p);
    else
        PressElement(code, action, p);
}

void TSkinnedView::PressElement(TBarPosCode code, const TPressAction& action, TPoint p) {
    TPress press;
    press.Code = code;
    press.Action = action;
    press.E = PressRect(CalcBarLayout(ReadBarWindow(FView), action.Bar), code);
    press.Cursor = p;
    FPress = press;
    Rec.Pressed = true;
    Bar(FBar)->update();
    FPress->Timer = FSkin.Timers().Start(kFirstRepeatMs, [this] { RepeatTick(); });
}

void TSkinnedView::RepeatTick() {
    if (!FPress)
        return;
    FPress->Timer = 0;
    const QScrollBar* bar = Bar(FBar);
    if (!bar || !bar->isVisibleTo(FView)) {
        Abort(); // the bar went away under the press
        return;
    }
    // Off the element: no more repeats for this press, even if the cursor comes back.
    if (!OnElement(FPress->E, FBar, ReadBarWindow(FView).Metrics, FPress->Cursor))
        return;
    FPress->Repeated = true;
    Step();
    if (!FPress)
        return;
    FPress->ShowDown = false;
    UpdateBars();
    FPress->Timer = FSkin.Timers().Start(kRepeatMs, [this] { RepeatTick(); });
}

// One scroll request, then the end of the scroll; from then on the watched
// rectangle is the element's whole one (a page area's no longer ends at the thumb).
void TSkinnedView::Step() {
    QScrollBar* bar = Bar(FBar);
    if (!bar)
        return;
    const TPressAction action = FPress->Action;
    bar->triggerAction(ActionOf(action.Request));
    bar->triggerAction(QAbstractSlider::SliderNoAction);
    if (FPress)
        FPress->E = CalcBarLayout(ReadBarWindow(FView), FBar).*action.Which;
}

void TSkinnedView::EndPress(bool byRelease, TPoint p) {
    if (byRelease && !FPress->Repeated &&
        OnElement(FPress->E, FBar, ReadBarWindow(FView).Metrics, p))
        Step();
    if (!FPress)
        return;
    if (FPress->Timer)
        FSkin.Timers().Cancel(FPress->Timer);
    FPress.reset();
    Rec.Pressed = false;
    UpdateBars();
}

void TSkinnedView::DragThumb(TBarPosCode code, const TPressAction& action, TPoint p) {
    const TBarWindow w = ReadBarWindow(FView);
    const TBarLayout l = CalcBarLayout(w, action.Bar);
    const int thumbStart = action.Bar == sbVert ? l.Thumb.Top : l.Thumb.Left;
    TDrag drag;
    drag.Code = code;
    drag.Start = DragStartOf(w, action.Bar);
    drag.Grab = Along(action.Bar, p) - thumbStart;
    drag.Start0 = thumbStart;
    drag.Thumb = l.Thumb;
    FDrag = drag;
    Rec.Pressed = true;
    DrawThumbAt(kNoOverride);
    Bar(FBar)->setSliderDown(true);
}

void TSkinnedView::DragMove(TPoint p) {
    int newPos = FDrag->Start.Info.nPos; // away from the bar: back where the drag began
    int drawStart = FDrag->Start0;
    if (CursorNearBar(FBar, FDrag->Thumb, p)) {
        drawStart = Along(FBar, p) - FDrag->Grab;
        newPos = ThumbPosFromStart(FDrag->Start, drawStart);
    }
    // The view follows the thumb live; the position is handed over whole.
    Rec.TrackPos = newPos;
    Rec.Tracking = true;
    if (QScrollBar* bar = Bar(FBar))
        bar->setSliderPosition(newPos);
    Rec.Tracking = false;
    if (FDrag)
        DrawThumbAt(drawStart);
}

void TSkinnedView::EndDrag(bool byRelease, TPoint p) {
    QScrollBar* bar = Bar(FBar);
    if (byRelease && bar && CursorNearBar(FBar, FDrag->Thumb, p)) {
        const int newPos = ThumbPosFromStart(FDrag->Start, Along(FBar, p) - FDrag->Grab);
        bar->setSliderPosition(newPos);
        bar->setValue(newPos);
        bar->triggerAction(QAbstractSlider::SliderNoAction);
    }
    if (!FDrag)
        return;
    Rec.Pressed = false;
    if (bar)
        bar->setSliderDown(false);
    if (FDrag)
        DrawThumbAt(kNoOverride);
    FDrag.reset();
}

void TSkinnedView::DrawThumbAt(int start) {
    const TRect t = ThumbAt(CalcBarLayout(ReadBarWindow(FView), FBar), FBar, start);
    qCDebug(lcSkinSB, "R=(%d,%d,%d,%d)", t.Left, t.Top, t.Right, t.Bottom);
    FDrag->Thumb = t;
    if (QScrollBar* bar = Bar(FBar))
        bar->update();
}

// The window lost the mouse to another one: the press or drag ends, from the
// event loop, since the deactivation may come from the view's own destruction
// (a top-level view is closed then), when the view must not be touched; the
// queued call goes with this object.
void TSkinnedView::AbortSoon() {
    if (FPress || FDrag)
        QMetaObject::invokeMethod(this, &TSkinnedView::Abort, Qt::QueuedConnection);
}

void TSkinnedView::Abort() {
    if (FPress)
        EndPress(false, {});
    if (FDrag)
        EndDrag(false, {});
}

} // namespace vendrix::skinsb
