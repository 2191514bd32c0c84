// The skin's geometry: bar rectangles, layouts, the hit test and the thumb
// drag arithmetic, on plain numbers.

#include "SkinTestSupport.h"

#include <QTest>

#include <climits>

using namespace vendrix::skinsb;

namespace {

// Both style flags together, so a window built with it shows the vertical bar, the horizontal bar
// and the corner square between them.
constexpr std::uint32_t kBoth = kStyleHScroll | kStyleVScroll;

// 180 x 600 with both bars: vertical range 0..99, page 10, at `vPos`;
// horizontal range 0..99, page 50, at 25.
TBarWindow BothBars(int vPos = 0) {
    // From the bar rectangles tested below: the vertical bar spans x 164..180 with track 16..568
    // (552 px), and the horizontal track is 16..148 (132 px). That gives a vertical thumb of
    // 552*10/100 = 55.2 -> 55 px and a horizontal one of 132*50/100 = 66 px.
    TBarWindow w = Window(180, 600, kBoth);
    w.Info[sbVert] = Info(0, 99, 10, vPos);
    // Horizontal thumb start: 16 + (132 - 66) * 25 / 50 = 16 + 33 = 49, so it spans 49..115, the
    // figures the hit test and press tests depend on.
    w.Info[sbHorz] = Info(0, 99, 50, 25);
    return w;
}

// Start and End pick the leading and trailing edge along the bar's length, so one check serves
// vertical and horizontal bars alike.
int Start(TBarKind bar, const TRect& r) {
    return bar == sbVert ? r.Top : r.Left;
}
int End(TBarKind bar, const TRect& r) {
    return bar == sbVert ? r.Bottom : r.Right;
}

} // namespace

// Each slot ending in _data fills a table, and the slot of the same name without the suffix runs
// once per row, fetching columns by name. QTEST compares a result against the named column of the
// current row.
class TestSkinGeometry : public QObject {
    Q_OBJECT

private slots:
    // The rows show MulDiv multiplies, then divides rounding to nearest with halves away from zero
    // for any mix of signs: 10*3/4 = 7.5 -> 8, and -7.5 -> -8.
    void MulDivRounds_data() {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("c");
        QTest::addColumn<int>("expected");
        QTest::newRow("half up") << 10 << 3 << 4 << 8;
        QTest::newRow("half away from zero, negative a") << -10 << 3 << 4 << -8;
        QTest::newRow("negative b") << 10 << -3 << 4 << -8;
        QTest::newRow("negative divisor") << 10 << 3 << -4 << -8;
        QTest::newRow("two negatives") << -10 << -3 << 4 << 8;
        QTest::newRow("a third rounds down") << 1 << 1 << 3 << 0;
        QTest::newRow("two thirds round up") << 2 << 1 << 3 << 1;
        QTest::newRow("zero product") << 5 << 0 << 7 << 0;
        // A zero divisor and a quotient beyond int both give -1, so callers cannot tell that
        // result from a genuine -1.
        QTest::newRow("zero divisor") << 5 << 7 << 0 << -1;
        // 65536*65536 = 2^32 overflows int, so getting 65536 back shows the product is held wider
        // before the division.
        QTest::newRow("64-bit product") << 65536 << 65536 << 65536 << 65536;
        QTest::newRow("result too large") << INT_MAX << 2 << 1 << -1;
    }
    void MulDivRounds() {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, c);
        QFETCH(int, expected);
        QCOMPARE(MulDiv(a, b, c), expected);
    }

    // Every row uses a 180 x 600 window with 16 px bars, so an unframed vertical bar spans x
    // 164..180 and a horizontal one y 584..600.
    void BarRectangles_data() {
        QTest::addColumn<std::uint32_t>("style");
        QTest::addColumn<std::uint32_t>("exStyle");
        QTest::addColumn<TRect>("horz");
        QTest::addColumn<TRect>("vert");
        QTest::addColumn<TRect>("cross");
        const TRect none;
        QTest::newRow("no bars") << std::uint32_t(0) << std::uint32_t(0) << none << none << none;
        QTest::newRow("vertical only") << std::uint32_t(kStyleVScroll) << std::uint32_t(0) << none
                                       << TRect{164, 0, 180, 600} << none;
        QTest::newRow("horizontal only") << std::uint32_t(kStyleHScroll) << std::uint32_t(0)
                                         << TRect{0, 584, 180, 600} << none << none;
        // Each bar stops 16 px short of the other; the corner fills the gap.
        QTest::newRow("both") << kBoth << std::uint32_t(0) << TRect{0, 584, 164, 600}
                              << TRect{164, 0, 180, 584} << TRect{164, 584, 180, 600};
        // With the left-bar extended style the vertical bar moves to x 0..16, and the horizontal
        // bar starts after it at 16 instead of stopping short.
        QTest::newRow("both, bar on the left")
            << kBoth << std::uint32_t(kExStyleLeftScrollBar) << TRect{16, 584, 180, 600}
            << TRect{0, 0, 16, 584} << TRect{0, 584, 16, 600};
        // A client edge or a modal frame insets the bars by 2 px on each side: 180 - 2 - 16 = 162.
        QTest::newRow("vertical, client edge")
            << std::uint32_t(kStyleVScroll) << std::uint32_t(kExStyleClientEdge) << none
            << TRect{162, 2, 178, 598} << none;
        QTest::newRow("both, modal frame")
            << kBoth << std::uint32_t(kExStyleDlgModalFrame) << TRect{2, 582, 162, 598}
            << TRect{162, 2, 178, 582} << TRect{162, 582, 178, 598};
    }
    void BarRectangles() {
        QFETCH(std::uint32_t, style);
        QFETCH(std::uint32_t, exStyle);
        // Asking for sbBoth returns the corner square, which is empty unless both bars are shown.
        const TBarWindow w = Window(180, 600, style, exStyle);
        QTEST(GetBarRect(w, sbHorz), "horz");
        QTEST(GetBarRect(w, sbVert), "vert");
        QTEST(GetBarRect(w, sbBoth), "cross");
    }

    // Arrows 16 px at both ends, the track between them, the thumb placed
    // from the track position with no minimum length.
    void Layouts_data() {
        // Only the thumb's two edges along the bar vary per row; the arrows and track follow from
        // the bar rectangle alone.
        QTest::addColumn<TBarWindow>("window");
        QTest::addColumn<TBarKind>("bar");
        QTest::addColumn<int>("thumbStart");
        QTest::addColumn<int>("thumbEnd");

        // Vertical bar of 180 x 600, track 16..584 (568 px).
        auto vert = [](TScrollInfo si) {
            TBarWindow w = Window(180, 600, kStyleVScroll);
            w.Info[sbVert] = si;
            return w;
        };
        // When the range nMax - nMin + 1 is not above nPage, the thumb fills the whole track.
        QTest::newRow("range within one page fills the track")
            << vert(Info(0, 9, 20, 0)) << sbVert << 16 << 584;
        QTest::newRow("range of exactly one page fills the track")
            << vert(Info(0, 19, 20, 0)) << sbVert << 16 << 584;
        // Thumb 568*25/100 = 142 px. The last position is nMax - nPage + 1 = 85, and its 75 steps
        // share 426 free pixels, so position 85 starts at 16 + 426 = 442.
        QTest::newRow("nMin 10, at nMin: at the track's start")
            << vert(Info(10, 109, 25, 10)) << sbVert << 16 << 158;
        QTest::newRow("nMin 10, at nMax - nPage + 1: flush with the lower arrow")
            << vert(Info(10, 109, 25, 85)) << sbVert << 442 << 584;
        // Info sets nPos and nTrackPos to the same value; only nTrackPos is moved to 85 here, so a
        // thumb at 442 shows which field the layout reads.
        TScrollInfo tracking = Info(10, 109, 25, 10);
        tracking.nTrackPos = 85;
        QTest::newRow("placed from the track position, not the position")
            << vert(tracking) << sbVert << 442 << 584;
        // Length 568/3 = 189.3 -> 189; start 16 + 379/2 = 205.5 -> 206.
        QTest::newRow("rounded to nearest") << vert(Info(0, 2, 1, 1)) << sbVert << 206 << 395;
        // 568*10/100000 rounds to 0, and the thumb keeps that zero length at the track's start.
        QTest::newRow("no minimum length") << vert(Info(0, 99999, 10, 0)) << sbVert << 16 << 16;

        // Horizontal bar of 180 x 600 beside a vertical one: track 16..148 (132 px).
        auto horz = [](TScrollInfo si) {
            TBarWindow w = Window(180, 600, kBoth);
            w.Info[sbHorz] = si;
            return w;
        };
        // Thumb 132*20/100 = 26.4 -> 26. At nMin -50 it starts at 16; at the last position, 49 -
        // 20 + 1 = 30, it starts at 148 - 26 = 122.
        QTest::newRow("horizontal, nMin -50, at nMin")
            << horz(Info(-50, 49, 20, -50)) << sbHorz << 16 << 42;
        QTest::newRow("horizontal, nMin -50, at the end: flush with the right arrow")
            << horz(Info(-50, 49, 20, 30)) << sbHorz << 122 << 148;
        QTest::newRow("horizontal, within one page")
            << horz(Info(0, 0, 164, 0)) << sbHorz << 16 << 148;
    }
    void Layouts() {
        QFETCH(TBarWindow, window);
        QFETCH(TBarKind, bar);
        QFETCH(int, thumbStart);
        QFETCH(int, thumbEnd);
        // The expected layout starts as four copies of the bar rectangle, and each part is cut to
        // its span along the bar. Across the bar every part keeps the bar's full width.
        const TRect b = GetBarRect(window, bar);
        const TBarLayout l = CalcBarLayout(window, bar);
        TBarLayout expected{b, b, b, b};
        if (bar == sbVert) {
            expected.Arrow1.Bottom = b.Top + 16;
            expected.Track = {b.Left, b.Top + 16, b.Right, b.Bottom - 16};
            expected.Thumb = {b.Left, thumbStart, b.Right, thumbEnd};
            expected.Arrow2.Top = b.Bottom - 16;
        } else {
            expected.Arrow1.Right = b.Left + 16;
            expected.Track = {b.Left + 16, b.Top, b.Right - 16, b.Bottom};
            expected.Thumb = {thumbStart, b.Top, thumbEnd, b.Bottom};
            expected.Arrow2.Left = b.Right - 16;
        }
        QCOMPARE(l.Arrow1, expected.Arrow1);
        QCOMPARE(l.Track, expected.Track);
        QCOMPARE(l.Thumb, expected.Thumb);
        QCOMPARE(l.Arrow2, expected.Arrow2);
    }

    // All rows use BothBars at position 0. The margin rows show the test reaching 2 px beyond each
    // bar toward the client area (x 162..163, y 582..583). There they expect page codes even
    // beside an arrow or the thumb: page up or left before the thumb's start, page down or right
    // from it on.
    void HitTest_data() {
        QTest::addColumn<TPoint>("point");
        QTest::addColumn<TBarPosCode>("code");
        // Vertical thumb 16..71, horizontal thumb 49..115 (see BothBars).
        QTest::newRow("up arrow") << TPoint{170, 5} << bpcVArrowU;
        QTest::newRow("thumb's first row") << TPoint{170, 16} << bpcVThumb;
        QTest::newRow("thumb's last row") << TPoint{170, 70} << bpcVThumb;
        // Rectangles are half-open: row 71 is the thumb's Bottom and already belongs to the
        // page-down area.
        QTest::newRow("right below the thumb") << TPoint{170, 71} << bpcVPageD;
        QTest::newRow("track above the down arrow") << TPoint{170, 567} << bpcVPageD;
        QTest::newRow("down arrow") << TPoint{170, 568} << bpcVArrowD;
        QTest::newRow("down arrow's last row") << TPoint{179, 583} << bpcVArrowD;
        QTest::newRow("margin left of the track") << TPoint{162, 300} << bpcVPageD;
        QTest::newRow("margin left of the thumb is a page area") << TPoint{163, 40} << bpcVPageD;
        QTest::newRow("margin left of the up arrow") << TPoint{163, 5} << bpcVPageU;
        // x 161 is 3 px left of the bar, outside the 2 px margin.
        QTest::newRow("beyond the margin") << TPoint{161, 300} << bpcNone;
        QTest::newRow("client area") << TPoint{80, 300} << bpcNone;
        QTest::newRow("left arrow") << TPoint{5, 590} << bpcHArrowL;
        QTest::newRow("left of the thumb") << TPoint{30, 590} << bpcHPageL;
        QTest::newRow("thumb's first column") << TPoint{49, 590} << bpcHThumb;
        QTest::newRow("thumb's last column") << TPoint{114, 590} << bpcHThumb;
        QTest::newRow("right of the thumb") << TPoint{115, 590} << bpcHPageR;
        QTest::newRow("right arrow") << TPoint{150, 590} << bpcHArrowR;
        QTest::newRow("margin above, left of the thumb") << TPoint{30, 582} << bpcHPageL;
        QTest::newRow("margin above the thumb") << TPoint{60, 582} << bpcHPageR;
        // The horizontal bar's widened test runs first and reaches 2 px into
        // the corner and the vertical bar.
        QTest::newRow("corner beside the horizontal bar") << TPoint{165, 585} << bpcHPageR;
        QTest::newRow("corner beside the vertical bar") << TPoint{170, 585} << bpcVPageD;
        QTest::newRow("corner") << TPoint{170, 595} << bpcNone;
    }
    void HitTest() {
        QFETCH(TPoint, point);
        QTEST(HitTestBar(BothBars(), point), "code");
    }

    // Sweeps a 50 x 50 square around the corner at 164..180, 584..600, including points outside
    // the window, and checks that none of them returns bpcCross.
    void CornerIsNeverHit() {
        const TBarWindow w = BothBars();
        for (int y = 560; y < 610; ++y)
            for (int x = 140; x < 190; ++x)
                QVERIFY2(HitTestBar(w, {x, y}) != bpcCross, toString(TPoint{x, y}));
    }

    // The horizontal info is filled although the style lacks its bit, so the empty rectangles show
    // that scroll info without the style bit makes no bar.
    void VerticalOnlyHasNoHorizontalElement() {
        TBarWindow w = Window(180, 600, kStyleVScroll);
        w.Info[sbVert] = Info(0, 99, 10, 50);
        w.Info[sbHorz] = Info(0, 99, 10, 50); // present but not shown
        QVERIFY(GetBarRect(w, sbHorz).IsEmpty());
        QVERIFY(GetBarRect(w, sbBoth).IsEmpty());
        // Sweeps 5 px past each window edge. The check relies on the vertical codes forming the
        // contiguous range bpcVArrowU..bpcVThumb.
        for (int y = -5; y < 606; ++y) {
            for (int x = -5; x < 186; ++x) {
                const TBarPosCode code = HitTestBar(w, {x, y});
                QVERIFY2(code == bpcNone || (code >= bpcVArrowU && code <= bpcVThumb),
                         toString(TPoint{x, y}));
            }
        }
    }

    // Page areas run from the first arrow's end to the thumb's start, and from the thumb's end to
    // the second arrow's start.
    void PressRectangles_data() {
        QTest::addColumn<TBarPosCode>("code");
        QTest::addColumn<TRect>("expected");
        // Vertical thumb at 265..320, horizontal thumb at 49..115.
        QTest::newRow("up arrow") << bpcVArrowU << TRect{164, 0, 180, 16};
        QTest::newRow("down arrow") << bpcVArrowD << TRect{164, 568, 180, 584};
        QTest::newRow("page up ends at the thumb") << bpcVPageU << TRect{164, 16, 180, 265};
        QTest::newRow("page down starts below the thumb") << bpcVPageD << TRect{164, 320, 180, 568};
        QTest::newRow("page left ends at the thumb") << bpcHPageL << TRect{16, 584, 49, 600};
        QTest::newRow("page right starts after the thumb")
            << bpcHPageR << TRect{115, 584, 148, 600};
        QTest::newRow("left arrow") << bpcHArrowL << TRect{0, 584, 16, 600};
        QTest::newRow("corner") << bpcCross << TRect{};
    }
    void PressRectangles() {
        QFETCH(TBarPosCode, code);
        // At position 45 the 497 free px over 90 steps give 497*45/90 = 248.5 -> 249, so the thumb
        // starts at 16 + 249 = 265. The next check asserts this before the rows rely on it.
        const TBarWindow w = BothBars(45);
        QCOMPARE(CalcBarLayout(w, sbVert).Thumb, (TRect{164, 265, 180, 320}));
        // Picks the bar by enum order: codes from bpcVArrowU up go to the vertical layout and the
        // rest to the horizontal one. The corner code yields an empty rectangle.
        const TBarKind bar = code >= bpcVArrowU ? sbVert : sbHorz;
        QTEST(PressRect(CalcBarLayout(w, bar), code), "expected");
    }

    // A press in the hit test's margin beside a bar stays on its element.
    void OnElementAcrossTheMargin_data() {
        QTest::addColumn<TBarKind>("bar");
        QTest::addColumn<TRect>("e");
        QTest::addColumn<TPoint>("point");
        QTest::addColumn<bool>("on");
        // v spans 162..284 along the vertical bar. The margin widens an element only toward the
        // client area (left for vertical, up for horizontal), never along the bar, and the far
        // edge stays exclusive.
        const TRect v{164, 162, 180, 284};
        QTest::newRow("vertical, inside") << sbVert << v << TPoint{170, 200} << true;
        QTest::newRow("vertical, 1 px left") << sbVert << v << TPoint{163, 200} << true;
        QTest::newRow("vertical, 2 px left") << sbVert << v << TPoint{162, 200} << true;
        QTest::newRow("vertical, 3 px left") << sbVert << v << TPoint{161, 200} << false;
        QTest::newRow("vertical, above: not widened along")
            << sbVert << v << TPoint{170, 161} << false;
        QTest::newRow("vertical, last row") << sbVert << v << TPoint{170, 283} << true;
        QTest::newRow("vertical, below") << sbVert << v << TPoint{170, 284} << false;
        const TRect h{16, 584, 49, 600};
        QTest::newRow("horizontal, 2 px above") << sbHorz << h << TPoint{30, 582} << true;
        QTest::newRow("horizontal, 3 px above") << sbHorz << h << TPoint{30, 581} << false;
        QTest::newRow("horizontal, left: not widened along")
            << sbHorz << h << TPoint{15, 590} << false;
    }
    void OnElementAcrossTheMargin() {
        QFETCH(TBarKind, bar);
        QFETCH(TRect, e);
        QFETCH(TPoint, point);
        // Default metrics give the same 2 px margin the hit test rows show.
        QTEST(OnElement(e, bar, TMetrics{}, point), "on");
    }

    void ThumbPositions_data() {
        QTest::addColumn<TBarWindow>("window");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("expected");
        // Track 16..568, thumb 55 px, positions 0..90.
        QTest::newRow("at the track's start") << BothBars() << 16 << 0;
        QTest::newRow("before the track: nMin") << BothBars() << 0 << 0;
        QTest::newRow("at the end") << BothBars() << 513 << 90;
        // Starts past the end clamp to the last position, 99 - 10 + 1 = 90; starts before the
        // track clamp to nMin.
        QTest::newRow("beyond the end: nMax - nPage + 1") << BothBars() << 600 << 90;
        // (265 - 16) * 90 / 497 = 45.09 -> 45, undoing the layout's placement of position 45.
        QTest::newRow("back from a layout's thumb") << BothBars() << 265 << 45;
        TBarWindow shifted = Window(180, 600, kStyleVScroll);
        shifted.Info[sbVert] = Info(10, 109, 25, 10); // thumb 142 px on a 568-px track
        QTest::newRow("nMin 10 at the start") << shifted << 16 << 10;
        QTest::newRow("nMin 10 at the end") << shifted << 442 << 85;
        TBarWindow full = Window(180, 600, kStyleVScroll);
        // Range 20 equals page 20, leaving no free track, so every start maps to nMin.
        full.Info[sbVert] = Info(5, 24, 20, 5); // one page: the thumb fills the track
        QTest::newRow("thumb filling the track: nMin") << full << 16 << 5;
        QTest::newRow("thumb filling the track, moved: nMin") << full << 300 << 5;
    }
    void ThumbPositions() {
        QFETCH(TBarWindow, window);
        QFETCH(int, start);
        // A thumb start pixel is turned back into a scroll position through the value DragStartOf
        // derives from the window's vertical bar.
        QTEST(ThumbPosFromStart(DragStartOf(window, sbVert), start), "expected");
    }

    void DraggedThumbStaysBetweenArrows_data() {
        QTest::addColumn<TBarKind>("bar");
        QTest::newRow("vertical") << sbVert;
        QTest::newRow("horizontal") << sbHorz;
    }
    void DraggedThumbStaysBetweenArrows() {
        QFETCH(TBarKind, bar);
        const TBarLayout l = CalcBarLayout(BothBars(), bar);
        const int first = End(bar, l.Arrow1);
        const int second = Start(bar, l.Arrow2);
        const int len = End(bar, l.Thumb) - Start(bar, l.Thumb);
        QVERIFY(len > 0);
        // For each start in -1000..1000 the thumb must stay between the arrows and keep its
        // length. Where it fits, it must sit exactly at the requested pixel.
        for (int start = -1000; start <= 1000; ++start) {
            const TRect t = ThumbAt(l, bar, start);
            QVERIFY(Start(bar, t) >= first);
            QVERIFY(End(bar, t) <= second);
            QCOMPARE(End(bar, t) - Start(bar, t), len);
            if (start >= first && start + len <= second)
                QCOMPARE(Start(bar, t), start);
            // Across the bar nothing changes.
            QCOMPARE(bar == sbVert ? t.Left : t.Top, bar == sbVert ? l.Thumb.Left : l.Thumb.Top);
        }
        // With kNoOverride the layout's own thumb comes back unchanged.
        QCOMPARE(ThumbAt(l, bar, kNoOverride), l.Thumb);
        QCOMPARE(Start(bar, ThumbAt(l, bar, first - 1)), first);
        QCOMPARE(End(bar, ThumbAt(l, bar, second)), second);
    }

    // The lower bound is applied first: a thumb longer than the track ends
    // flush with the second arrow and starts before the first one's edge.
    void ThumbLongerThanTrack() {
        // Arrow1 0..16, Track 16..40, a 40 px Thumb 16..56, Arrow2 40..56. Start 20 passes the
        // lower clamp unchanged; then its end, 60, is pulled back to 40, which moves the start to
        // 0, past the first arrow's edge at 16.
        const TBarLayout l{
            {164, 0, 180, 16}, {164, 16, 180, 40}, {164, 16, 180, 56}, {164, 40, 180, 56}};
        QCOMPARE(ThumbAt(l, sbVert, 20), (TRect{164, 0, 180, 40}));
    }

    void NearTheBar_data() {
        QTest::addColumn<TBarKind>("bar");
        QTest::addColumn<TRect>("thumb");
        QTest::addColumn<TPoint>("point");
        QTest::addColumn<bool>("near");
        // Near means within 149 px across the bar from the thumb's middle, (164 + 180) / 2 = 172:
        // 172 - 23 = 149 is near, 150 is not. The distance along the bar is ignored.
        const TRect vThumb{164, 16, 180, 71}; // middle across: x 172
        QTest::newRow("vertical, 149 left") << sbVert << vThumb << TPoint{23, 40} << true;
        QTest::newRow("vertical, 150 left") << sbVert << vThumb << TPoint{22, 40} << false;
        QTest::newRow("vertical, 149 right") << sbVert << vThumb << TPoint{321, 40} << true;
        QTest::newRow("vertical, 150 right") << sbVert << vThumb << TPoint{322, 40} << false;
        QTest::newRow("vertical, far along the bar")
            << sbVert << vThumb << TPoint{172, -5000} << true;
        // (584 + 600) / 2 = 592, so y 443 is 149 px away and y 442 is 150.
        const TRect hThumb{49, 584, 115, 600}; // middle across: y 592
        QTest::newRow("horizontal, 149 above") << sbHorz << hThumb << TPoint{80, 443} << true;
        QTest::newRow("horizontal, 150 above") << sbHorz << hThumb << TPoint{80, 442} << false;
        QTest::newRow("horizontal, 150 below") << sbHorz << hThumb << TPoint{80, 742} << false;
        QTest::newRow("horizontal, far along the bar")
            << sbHorz << hThumb << TPoint{9000, 592} << true;
        // The middle is (-3 + 0) / 2 truncated toward zero: -1, so 148 is 149 away.
        QTest::newRow("middle truncated toward zero")
            << sbHorz << TRect{0, -3, 10, 0} << TPoint{0, 148} << true;
    }
    void NearTheBar() {
        QFETCH(TBarKind, bar);
        QFETCH(TRect, thumb);
        QFETCH(TPoint, point);
        QTEST(CursorNearBar(bar, thumb, point), "near");
    }
};

// QTEST_APPLESS_MAIN builds main without an application object; the tests only call geometry
// functions on plain values.
QTEST_APPLESS_MAIN(TestSkinGeometry)
#include "tst_skinsb_geometry.moc"
