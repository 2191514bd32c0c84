#pragma once

// Geometry of the skinned scroll bars: where the bars, their arrows, tracks and
// thumbs lie, which element is under a point, and where a dragged thumb goes.
// Pure functions of a window's size, its style bits, a few metrics and the
// bars' scroll information; nothing here touches a widget.

#include <array>
#include <cstdint>

namespace vendrix::skinsb {

// Elements of the bars. The values are fixed: the hit test and the drawing
// code rely on them.
enum TBarPosCode : std::uint8_t {
    bpcNone = 0,
    bpcHArrowL = 1,
    bpcHArrowR = 2,
    bpcHPageL = 3,
    bpcHPageR = 4,
    bpcHThumb = 5,
    bpcVArrowU = 6,
    bpcVArrowD = 7,
    bpcVPageU = 8,
    bpcVPageD = 9,
    bpcVThumb = 10,
    bpcCross = 11, // the corner where both bars meet
};

// Bar selectors; sbBoth means the corner.
enum TBarKind : int { sbHorz = 0, sbVert = 1, sbBoth = 3 };

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Left and top edges belong to the rectangle, right and bottom ones do not.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool Contains(TPoint p) const {
        return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom;
    }
    friend bool operator==(const TRect&, const TRect&) = default;
};

// Range, page and positions of one bar. The range is nMin..nMax inclusive;
// nTrackPos is where the thumb is shown (it differs from nPos during a drag).
struct TScrollInfo {
    int nMin = 0;
    int nMax = 0;
    int nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
    friend bool operator==(const TScrollInfo&, const TScrollInfo&) = default;
};

// Style bits the geometry reads.
enum : std::uint32_t {
    kStyleHScroll = 0x00100000, // the horizontal bar is shown
    kStyleVScroll = 0x00200000, // the vertical bar is shown
};
enum : std::uint32_t {
    kExStyleDlgModalFrame = 0x00000001,
    kExStyleClientEdge = 0x00000200,
    kExStyleLeftScrollBar = 0x00004000, // the vertical bar stands on the left
};

struct TMetrics {
    int CxEdge = 2;
    int CyEdge = 2;
    int CxVScroll = 16; // width of a vertical bar, as the frame sizing sees it
    int CyHScroll = 16; // height of a horizontal bar, as the frame sizing sees it
    int CyVScroll = 16; // thickness of the horizontal bar, height of a vertical arrow
    int CxHScroll = 16; // thickness of the vertical bar, width of a horizontal arrow
};

// Everything the geometry knows about one window. Coordinates are the
// window's own: its top-left corner is (0, 0).
struct TBarWindow {
    int Width = 0;
    int Height = 0;
    std::uint32_t Style = 0;
    std::uint32_t ExStyle = 0;
    TMetrics Metrics;
    std::array<TScrollInfo, 2> Info; // [sbHorz], [sbVert]

    const TScrollInfo& InfoOf(TBarKind bar) const { return Info[bar == sbVert ? 1 : 0]; }
};

// One bar's rectangles; across the bar all four span the bar's thickness.
struct TBarLayout {
    TRect Arrow1; // left or upper arrow
    TRect Track;  // everything between the arrows
    TRect Thumb;
    TRect Arrow2; // right or lower arrow
    friend bool operator==(const TBarLayout&, const TBarLayout&) = default;
};

// An element to draw and where.
struct TElem {
    TBarPosCode Code = bpcNone;
    TRect R;
};

// a * b / c with a 64-bit intermediate, rounded to the nearest integer (halves
// away from zero); -1 when c is 0 or the result does not fit.
int MulDiv(int a, int b, int c);

// Rectangle of a bar or of the corner (sbBoth); empty when that bar is not shown.
TRect GetBarRect(const TBarWindow& w, TBarKind kind);

// Arrows, track and thumb of one bar. The thumb is placed from nTrackPos and
// has no minimum length; with everything visible it fills the track.
TBarLayout CalcBarLayout(const TBarWindow& w, TBarKind bar);

// Element under `p`. The outer test of each bar is widened by the edge
// metrics, so a point just beside a bar is one of its page areas; the corner
// is never a result.
TBarPosCode HitTestBar(const TBarWindow& w, TPoint p);

// The five pieces of a bar at rest, in drawing order: the page areas either
// side of the thumb, the thumb, the arrows.
std::array<TElem, 5> BarElements(const TBarLayout& l, TBarKind bar);

// The page areas beside thumb `t` and the thumb, in drawing order.
std::array<TElem, 3> ThumbElements(const TBarLayout& l, TBarKind bar, const TRect& t);

// Scroll requests a press on an arrow or a page area makes.
enum TScrollRequest { srLineUp = 0, srLineDown = 1, srPageUp = 2, srPageDown = 3 };

// What a press on an element does.
struct TPressAction {
    TBarKind Bar = sbHorz;
    bool Drag = false;                  // a thumb: drag it; otherwise press with auto-repeat
    bool PaintAfter = false;            // page areas: repaint both bars when the press ends
    TRect TBarLayout::*Which = nullptr; // the element's rectangle in the bar's layout
    TScrollRequest Request = srLineUp;
};

// The press action of `code`; Which is null for bpcNone and bpcCross.
TPressAction PressActionOf(TBarPosCode code);

// The rectangle a press on `code` watches at the start of the press: the
// element's rectangle, for a page area cut at the thumb.
TRect PressRect(const TBarLayout& l, TBarPosCode code);

// Whether the cursor is on a pressed element: inside `e`, or beside it within
// the edge margin across the bar that the hit test also counts, so that a
// press in that margin pages like one on the track.
bool OnElement(const TRect& e, TBarKind bar, const TMetrics& m, TPoint p);

// The start of a thumb drag, which the whole drag measures against.
struct TDragStart {
    TBarKind Bar = sbVert;
    TScrollInfo Info;   // scroll information when the drag began
    int TrackStart = 0; // far edge of the first arrow
    int TrackEnd = 0;   // near edge of the second arrow
    int ThumbLen = 0;
};

TDragStart DragStartOf(const TBarWindow& w, TBarKind bar);

// The scroll position for a thumb starting at `start` (along the bar), within
// nMin .. nMax - nPage + 1. A thumb that fills the track gives nMin.
int ThumbPosFromStart(const TDragStart& d, int start);

// Distance across the bar from the middle of the thumb last drawn at or beyond
// which a drag lets go of the thumb.
constexpr int kSnapDistance = 150;

// Whether `p` is within the snap distance, across the bar, of `lastThumb`.
bool CursorNearBar(TBarKind bar, const TRect& lastThumb, TPoint p);

// No start given to ThumbAt: the thumb goes where the scroll information puts it.
constexpr int kNoOverride = -10000;

// The thumb of layout `l` moved to start at `start` along the bar, kept
// between the arrows (first the lower bound, then the upper one).
TRect ThumbAt(const TBarLayout& l, TBarKind bar, int start);

// Along-the-bar coordinate of a point.
inline int Along(TBarKind bar, TPoint p) {
    return bar == sbVert ? p.Y : p.X;
}

} // namespace vendrix::skinsb
