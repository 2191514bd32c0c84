#pragma once

// The skin's hold on one scroll area: it paints the bars and the corner and
// turns presses on them into scroll actions. One per skinned view, a child
// object of the view, found by TSkinSB through the view's children.

#include "skinsb/SkinSB.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QAbstractScrollArea;
class QScrollBar;

namespace vendrix::skinsb {

class TSkinnedView : public QObject {
    Q_OBJECT

public:
    TSkinnedView(const TSkinSB& skin, QAbstractScrollArea* view);
    ~TSkinnedView() override;

    static TSkinnedView* Of(const QAbstractScrollArea* view);

    void Attach();
    // Ends a running press or drag without further scrolling and gives the
    // view its own bars back.
    void Detach();

    TSkinSBWndRec Rec;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A press on an arrow or a page area.
    struct TPress {
        TBarPosCode Code = bpcNone;
        TPressAction Action;
        TRect E; // the element watched; a page area's is cut at the thumb until the first repeat
        bool Repeated = false;
        bool ShowDown = true; // the pressed cell shows until the first repeat
        TPoint Cursor;        // last known cursor, view coordinates
        int Timer = 0;
    };
    // A thumb drag.
    struct TDrag {
        TBarPosCode Code = bpcNone;
        TDragStart Start;
        int Grab = 0;   // cursor minus thumb start, along the bar, when the drag began
        int Start0 = 0; // thumb start when the drag began
        TRect Thumb;    // thumb as last drawn
    };

    QScrollBar* Bar(TBarKind bar) const;
    TPoint ToView(QObject* watched, QPointF local) const;

    bool BarEvent(TBarKind kind, QEvent* event);
    bool ClientEvent(QObject* watched, QEvent* event);
    bool SharedEvent(QEvent* event);
    bool MouseEvent(QObject* watched, QEvent* event, bool onBar);

    void PaintBar(QScrollBar* bar, TBarKind kind);
    void PaintCorner();
    void UpdateBars();

    void Press(TBarPosCode code, TPoint p);
    void PressElement(TBarPosCode code, const TPressAction& action, TPoint p);
    void RepeatTick();
    void Step();
    void EndPress(bool byRelease, TPoint p);

    void DragThumb(TBarPosCode code, const TPressAction& action, TPoint p);
    void DragMove(TPoint p);
    void EndDrag(bool byRelease, TPoint p);
    void DrawThumbAt(int start);

    void Abort();
    void AbortSoon();

    const TSkinSB& FSkin;
    QAbstractScrollArea* FView;
    // The bars, guards that clear when one is destroyed, and the bars as
    // plain objects: events are told apart by comparing those, which needs no
    // cast and so is sound even while a bar is being destroyed.
    QScrollBar* FBars[2] = {};
    QPointer<QObject> FBarGuards[2];
    const QObject* FBarObjects[2] = {};
    QString FSavedSheets[2];
    bool FAttached = false;
    std::optional<TPress> FPress;
    std::optional<TDrag> FDrag;
    TBarKind FBar = sbVert; // bar of the running press or drag
};

} // namespace vendrix::skinsb
