/*
 * Computes the skinned scroll bars' geometry from a window's size, style bits, metrics and scroll
 * information. GetBarRect cuts a bar's strip out of the window, and CalcBarLayout splits that
 * strip into arrows, track and thumb. The hit test, press, element and drag helpers either build
 * that layout themselves or take it as an argument, and none keeps state between calls. A drag
 * records its start once with DragStartOf, and ThumbPosFromStart maps each later thumb start back
 * to a scroll position.
 */
#include "skinsb/SkinGeometry.h"

#include <climits>
#include <cstdlib>

namespace vendrix::skinsb {

namespace {

// Clamps a 64-bit intermediate into an int the way the 32-bit arithmetic of the
// bars expects; real ranges never come near the limits.
int Narrow(std::int64_t v) {
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// Grows the rectangle by the edge metrics on all four sides, so the hit test also counts a point
// just outside a bar.
TRect Widened(TRect r, const TMetrics& m) {
    r.Left -= m.CxEdge;
    r.Right += m.CxEdge;
    r.Top -= m.CyEdge;
    r.Bottom += m.CyEdge;
    return r;
}

} // namespace

int MulDiv(int a, int b, int c) {
    if (c == 0)
        return -1;
    // The product is formed in 64 bits so a*b cannot overflow before dividing; a negative divisor
    // is folded into the numerator so the rounding below only handles den > 0.
    std::int64_t num = std::int64_t(a) * b;
    std::int64_t den = c;
    if (den < 0) {
        num = -num;
        den = -den;
    }
    // Adding or subtracting half the divisor rounds halves away from zero: MulDiv(7, 1, 2) gives
    // (7+1)/2 = 4, MulDiv(-7, 1, 2) gives (-7-1)/2 = -4.
    const std::int64_t q = num >= 0 ? (num + den / 2) / den : (num - den / 2) / den;
    // The check is symmetric, so a result of INT_MIN is also reported as -1.
    if (q > INT_MAX || q < -INT_MAX)
        return -1;
    return static_cast<int>(q);
}

TRect GetBarRect(const TBarWindow& w, TBarKind kind) {
    const bool h = (w.Style & kStyleHScroll) != 0;
    const bool v = (w.Style & kStyleVScroll) != 0;
    if ((kind == sbHorz && !h) || (kind == sbVert && !v))
        return {};
    const TMetrics& m = w.Metrics;
    // Starts from the whole window; a modal-dialog frame or a client edge first insets it by one
    // edge on every side.
    TRect r{0, 0, w.Width, w.Height};
    if (w.ExStyle & (kExStyleDlgModalFrame | kExStyleClientEdge)) {
        r.Left += m.CxEdge;
        r.Right -= m.CxEdge;
        r.Top += m.CyEdge;
        r.Bottom -= m.CyEdge;
    }
    const bool left = (w.ExStyle & kExStyleLeftScrollBar) != 0;
    switch (kind) {
    case sbBoth:
        if (!(h && v))
            return {};
        // The corner is the bottom strip, as tall as the horizontal bar, cut to the vertical bar's
        // thickness on the side that bar stands. Example, 200x100 window, no ex-style, all metrics
        // 16: corner {184,84,200,100}.
        r.Top = r.Bottom - m.CyVScroll;
        if (left)
            r.Right = r.Left + m.CxHScroll;
        else
            r.Left = r.Right - m.CxHScroll;
        return r;
    case sbHorz:
        r.Top = r.Bottom - m.CyVScroll;
        // With both bars shown the horizontal bar stops short of the corner: {0,84,184,100} in the
        // example.
        if (v) {
            if (left)
                r.Left += m.CyVScroll;
            else
                r.Right -= m.CyVScroll;
        }
        return r;
    case sbVert:
        if (left)
            r.Right = r.Left + m.CxHScroll;
        else
            r.Left = r.Right - m.CxHScroll;
        // Likewise the vertical bar stops above the corner: {184,0,200,84} in the example.
        if (h)
            r.Bottom -= m.CxHScroll;
        return r;
    }
    return {};
}

TBarLayout CalcBarLayout(const TBarWindow& w, TBarKind bar) {
    const TRect b = GetBarRect(w, bar);
    const TScrollInfo& si = w.InfoOf(bar);
    TBarLayout l{b, b, b, b};
    const bool vert = bar == sbVert;
    // Each arrow is as long as the bar is thick, so lo and hi are the track's ends along the bar.
    const int a = vert ? w.Metrics.CyVScroll : w.Metrics.CxHScroll;
    const int lo = (vert ? b.Top : b.Left) + a;
    const int hi = (vert ? b.Bottom : b.Right) - a;

    int start = lo;
    int end = hi;
    // free counts the positions beyond one page; with none, everything is visible and the thumb
    // keeps the whole track.
    const std::int64_t free = std::int64_t(si.nMax) - si.nMin - si.nPage + 1;
    if (free > 0) {
        // The thumb takes the page's share of the range, and its start slides over the track left
        // after it. Example: track 16..168, range 0..99, page 25 give length 152*25/100 = 38 and
        // free 75; nTrackPos 75 puts the thumb at 16 + 75*114/75 = 130..168.
        const int len = MulDiv(hi - lo, si.nPage, Narrow(std::int64_t(si.nMax) - si.nMin + 1));
        start =
            lo + MulDiv(Narrow(std::int64_t(si.nTrackPos) - si.nMin), hi - len - lo, Narrow(free));
        end = start + len;
    }
    // Only edges along the bar are cut; across the bar every rectangle keeps the bar's own edges.
    if (vert) {
        l.Arrow1.Bottom = lo;
        l.Track.Top = lo;
        l.Track.Bottom = hi;
        l.Arrow2.Top = hi;
        l.Thumb.Top = start;
        l.Thumb.Bottom = end;
    } else {
        l.Arrow1.Right = lo;
        l.Track.Left = lo;
        l.Track.Right = hi;
        l.Arrow2.Left = hi;
        l.Thumb.Left = start;
        l.Thumb.Right = end;
    }
    return l;
}

TBarPosCode HitTestBar(const TBarWindow& w, TPoint p) {
    const TRect h = GetBarRect(w, sbHorz);
    // The horizontal bar is tested first, so it wins where the widened rectangles overlap near the
    // corner. A point in the widened margin lies in no element and falls through to the page side
    // chosen by comparing it with the thumb.
    if (!h.IsEmpty() && Widened(h, w.Metrics).Contains(p)) {
        const TBarLayout l = CalcBarLayout(w, sbHorz);
        if (l.Arrow1.Contains(p))
            return bpcHArrowL;
        if (l.Thumb.Contains(p))
            return bpcHThumb;
        if (l.Arrow2.Contains(p))
            return bpcHArrowR;
        return p.X < l.Thumb.Left ? bpcHPageL : bpcHPageR;
    }
    const TRect v = GetBarRect(w, sbVert);
    if (!v.IsEmpty() && Widened(v, w.Metrics).Contains(p)) {
        const TBarLayout l = CalcBarLayout(w, sbVert);
        if (l.Arrow1.Contains(p))
            return bpcVArrowU;
        if (l.Thumb.Contains(p))
            return bpcVThumb;
        if (l.Arrow2.Contains(p))
            return bpcVArrowD;
        return p.Y < l.Thumb.Top ? bpcVPageU : bpcVPageD;
    }
    return bpcNone;
}

// When the thumb fills the track, both page rectangles come out with zero length.
std::array<TElem, 3> ThumbElements(const TBarLayout& l, TBarKind bar, const TRect& t) {
    const TRect& k = l.Track;
    if (bar == sbVert)
        return {{{bpcVPageU, {k.Left, k.Top, k.Right, t.Top}},
                 {bpcVPageD, {k.Left, t.Bottom, k.Right, k.Bottom}},
                 {bpcVThumb, t}}};
    return {{{bpcHPageL, {k.Left, k.Top, t.Left, k.Bottom}},
             {bpcHPageR, {t.Right, k.Top, k.Right, k.Bottom}},
             {bpcHThumb, t}}};
}

std::array<TElem, 5> BarElements(const TBarLayout& l, TBarKind bar) {
    const auto t = ThumbElements(l, bar, l.Thumb);
    const bool vert = bar == sbVert;
    return {{t[0],
             t[1],
             t[2],
             {vert ? bpcVArrowU : bpcHArrowL, l.Arrow1},
             {vert ? bpcVArrowD : bpcHArrowR, l.Arrow2}}};
}

// Both thumb codes set Drag; the page codes set PaintAfter and point at the whole track, which
// PressRect later cuts at the thumb.
TPressAction PressActionOf(TBarPosCode code) {
    switch (code) {
    case bpcHArrowL:
        return {sbHorz, false, false, &TBarLayout::Arrow1, srLineUp};
    case bpcHArrowR:
        return {sbHorz, false, false, &TBarLayout::Arrow2, srLineDown};
    case bpcHPageL:
        return {sbHorz, false, true, &TBarLayout::Track, srPageUp};
    case bpcHPageR:
        return {sbHorz, false, true, &TBarLayout::Track, srPageDown};
    case bpcHThumb:
        return {sbHorz, true, false, &TBarLayout::Thumb, srLineUp};
    case bpcVArrowU:
        return {sbVert, false, false, &TBarLayout::Arrow1, srLineUp};
    case bpcVArrowD:
        return {sbVert, false, false, &TBarLayout::Arrow2, srLineDown};
    case bpcVPageU:
        return {sbVert, false, true, &TBarLayout::Track, srPageUp};
    case bpcVPageD:
        return {sbVert, false, true, &TBarLayout::Track, srPageDown};
    case bpcVThumb:
        return {sbVert, true, false, &TBarLayout::Thumb, srLineUp};
    case bpcNone:
    case bpcCross:
        break;
    }
    return {};
}

TRect PressRect(const TBarLayout& l, TBarPosCode code) {
    const TPressAction action = PressActionOf(code);
    if (!action.Which)
        return {};
    // The member pointer picks the element's rectangle out of the layout; a page area is then
    // trimmed to its side of the thumb.
    TRect e = l.*action.Which;
    switch (code) {
    case bpcHPageL:
        e.Right = l.Thumb.Left;
        break;
    case bpcHPageR:
        e.Left = l.Thumb.Right;
        break;
    case bpcVPageU:
        e.Bottom = l.Thumb.Top;
        break;
    case bpcVPageD:
        e.Top = l.Thumb.Bottom;
        break;
    default:
        break;
    }
    return e;
}

bool OnElement(const TRect& e, TBarKind bar, const TMetrics& m, TPoint p) {
    TRect r = e;
    // Only the edges across the bar widen, matching the hit test's margin, so a cursor slid along
    // the bar past the element's end is off it.
    if (bar == sbVert) {
        r.Left -= m.CxEdge;
        r.Right += m.CxEdge;
    } else {
        r.Top -= m.CyEdge;
        r.Bottom += m.CyEdge;
    }
    return r.Contains(p);
}

TDragStart DragStartOf(const TBarWindow& w, TBarKind bar) {
    const TBarLayout l = CalcBarLayout(w, bar);
    TDragStart d;
    d.Bar = bar;
    d.Info = w.InfoOf(bar);
    if (bar == sbVert) {
        d.TrackStart = l.Arrow1.Bottom;
        d.TrackEnd = l.Arrow2.Top;
        d.ThumbLen = l.Thumb.Height();
    } else {
        d.TrackStart = l.Arrow1.Right;
        d.TrackEnd = l.Arrow2.Left;
        d.ThumbLen = l.Thumb.Width();
    }
    return d;
}

int ThumbPosFromStart(const TDragStart& d, int start) {
    const TScrollInfo& si = d.Info;
    const int last = Narrow(std::int64_t(si.nMax) - si.nPage + 1);
    // This reverses the thumb placement: the start's offset over the free track length is scaled
    // to the position range. In the layout example, start 73 gives 57*75/114 = 37.5, rounded to
    // 38. A thumb that fills the track makes the divisor zero, and MulDiv's -1 then lands at nMin
    // - 1 before the clamps.
    int v = MulDiv(start - d.TrackStart, Narrow(std::int64_t(last) - si.nMin),
                   d.TrackEnd - d.TrackStart - d.ThumbLen) +
            si.nMin;
    if (v < si.nMin)
        v = si.nMin;
    if (v > last)
        v = last;
    return v;
}

bool CursorNearBar(TBarKind bar, const TRect& lastThumb, TPoint p) {
    // For a horizontal bar the distance across it is vertical, so Y is compared; only a distance
    // strictly below kSnapDistance counts as near.
    if (bar == sbHorz)
        return std::abs((lastThumb.Top + lastThumb.Bottom) / 2 - p.Y) < kSnapDistance;
    return std::abs((lastThumb.Left + lastThumb.Right) / 2 - p.X) < kSnapDistance;
}

TRect ThumbAt(const TBarLayout& l, TBarKind bar, int start) {
    TRect t = l.Thumb;
    if (start == kNoOverride)
        return t;
    const bool vert = bar == sbVert;
    // The thumb keeps its length and only its start moves. Example: arrows ending at 16 and
    // starting at 168, length 38, start 150 is pulled back to 130. If the thumb is longer than the
    // gap, the upper clamp, applied last, wins.
    const int len = vert ? t.Height() : t.Width();
    const int first = vert ? l.Arrow1.Bottom : l.Arrow1.Right;
    const int second = vert ? l.Arrow2.Top : l.Arrow2.Left;
    if (start < first)
        start = first;
    if (start + len > second)
        start = second - len;
    if (vert) {
        t.Top = start;
        t.Bottom = start + len;
    } else {
        t.Left = start;
        t.Right = start + len;
    }
    return t;
}

} // namespace vendrix::skinsb
