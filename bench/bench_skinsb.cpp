#include "skinsb/SkinSB.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <array>

using namespace vendrix::skinsb;

namespace {

// The category tree with a group expanded: 180 x 600, both bars shown.
TBarWindow Tree() {
    TBarWindow w;
    w.Width = 180;
    w.Height = 600;
    w.Style = kStyleHScroll | kStyleVScroll;
    w.Info[sbVert] = {0, 1099, 23, 400, 400};
    w.Info[sbHorz] = {0, 238, 164, 30, 30};
    return w;
}

} // namespace

// One paint of the skinned parts: both bars at rest and the corner, from the
// skin picture, into an image the size of the tree.
static void BM_SkinPaint(benchmark::State& st) {
    const TSkinSB& skin = GetSkinSB();
    const TBarWindow w = Tree();
    QImage target(w.Width, w.Height, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    for (auto _ : st) {
        QPainter p(&target);
        skin.PaintBars(p, w);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_SkinPaint);

// One hit test under the mouse: the bar rectangles, then the layout of the
// bar the point is in. Points alternate between the two bars.
static void BM_SkinHitTest(benchmark::State& st) {
    const TBarWindow w = Tree();
    const std::array<TPoint, 4> points{{{170, 300}, {60, 590}, {163, 40}, {150, 585}}};
    std::size_t i = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(HitTestBar(w, points[i]));
        i = (i + 1) % points.size();
    }
}
BENCHMARK(BM_SkinHitTest);
