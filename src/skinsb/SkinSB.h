#pragma once

// Skinned scroll bars: a scroll area's bars and the corner between them drawn
// from the skin picture ":/BITMAP/scrollbar", with the skin's own mouse
// handling (clicks and held presses with auto-repeat, thumb drags that snap
// back when the cursor strays too far across the bar).

#include "skinsb/SkinGeometry.h"

#include <QImage>
#include <QLoggingCategory>

#include <functional>
#include <memory>

class QAbstractScrollArea;
class QPainter;

namespace vendrix::skinsb {

// Debug output of the skin (off unless enabled): one line per thumb drawing
// during a drag, and attach and detach notes.
Q_DECLARE_LOGGING_CATEGORY(lcSkinSB)

// Delay from a press on an arrow or page area to the first repeat, and between repeats.
inline constexpr int kFirstRepeatMs = 1000;
inline constexpr int kRepeatMs = 80;

// What the skin keeps per skinned view.
struct TSkinSBWndRec {
    bool Tracking = false; // set only while a dragged thumb's position is handed to the view
    int TrackPos = 0;      // that position, complete (never cut to 16 bits)
    bool Pressed = false;  // a press or a thumb drag is running on the view
};

// Single-shot timers of the press auto-repeat. The skin uses Qt timers; tests
// put a clock of their own in.
class ITimerSource {
public:
    virtual ~ITimerSource() = default;
    // Calls `fire` once, `ms` milliseconds from now; the id serves Cancel.
    virtual int Start(int ms, std::function<void()> fire) = 0;
    // Forgets a call that has not happened yet.
    virtual void Cancel(int id) = 0;
};

// The one skin of the process, from GetSkinSB.
class TSkinSB {
public:
    ~TSkinSB();
    TSkinSB(const TSkinSB&) = delete;
    TSkinSB& operator=(const TSkinSB&) = delete;

    // Skins both bars of `view` and the corner between them; nothing when it
    // is already skinned. The bars become 16 pixels thick.
    void InitSkinSB(QAbstractScrollArea* view);
    // Gives `view` its own bars back; nothing when it is not skinned.
    void UnInitSkinSB(QAbstractScrollArea* view);

    // One element from the skin picture (see the free DrawElem).
    void DrawElem(QPainter& p, TBarPosCode code, const TRect& r, bool down) const;
    // Both bars at rest and the corner.
    void PaintBars(QPainter& p, const TBarWindow& w) const;

    // The record of a skinned view, null for any other.
    const TSkinSBWndRec* FindRec(const QAbstractScrollArea* view) const;

    // Timers of the press auto-repeat; null puts Qt's timers back.
    void SetTimerSource(ITimerSource* source);
    ITimerSource& Timers() const { return *FTimers; }

    const QImage& Bitmap() const { return FBitmap; }

private:
    TSkinSB(); // only GetSkinSB makes one
    friend TSkinSB& GetSkinSB();

    QImage FBitmap;
    std::unique_ptr<ITimerSource> FQtTimers;
    ITimerSource* FTimers = nullptr;
};

// The skin, made on first use. Throws std::runtime_error when the skin picture
// cannot be loaded; nothing is kept then and a later call tries again.
TSkinSB& GetSkinSB();

// The geometry's view of `view`: its size, which bars it shows (style bits),
// the metrics, and each bar's range, page and positions read from its
// QScrollBar (nMax is maximum + pageStep - 1, nTrackPos the slider position,
// or the position being handed over while the skin drags the thumb).
TBarWindow ReadBarWindow(const QAbstractScrollArea* view);

} // namespace vendrix::skinsb
