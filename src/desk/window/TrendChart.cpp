/*
 * Draws a market trend: each mark becomes one point per series, with x placed by its time and y by
 * its cents. SetMarks stores the marks oldest first and works out the shared cents range that Y
 * scales against. PointOf, Y and Plot are recomputed from the widget's current size on every call,
 * so painting and the tool tip always agree on where a mark is. ToolTipAt looks for the nearest
 * mark by x alone and is reached through event.
 */
#include "desk/window/TrendChart.h"

#include "desk/window/ChartTip.h"

#include "desk/core/Verdict.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace vendrix::desk {

TTrendChart::TTrendChart(QWidget* parent) : QWidget(parent) {
    // With WA_OpaquePaintEvent Qt does not clear the background first, so paintEvent must fill the
    // whole rectangle itself.
    setMinimumHeight(140);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The range runs from the lowest of every mark's LowestCents and P10Cents up to the highest
// P90Cents. For example, a mark with lowest 90, P10 100 and P90 200 gives 90 to 200. An empty list
// leaves the range at 0 to 0.
void TTrendChart::SetMarks(std::vector<TTrendMark> marks) {
    FMarks = std::move(marks);
    FMin = FMax = 0;
    for (std::size_t i = 0; i < FMarks.size(); ++i) {
        const TTrendMark& m = FMarks[i];
        const std::int64_t lo = std::min(m.LowestCents, m.P10Cents);
        FMin = i == 0 ? lo : std::min(FMin, lo);
        FMax = i == 0 ? m.P90Cents : std::max(FMax, m.P90Cents);
    }
    update();
}

QRectF TTrendChart::Plot() const {
    // The margins leave 64 pixels on the left for price labels, 12 above, 20 on the right and 28
    // below for dates. Neither side goes under 10 pixels, however small the widget.
    return QRectF(64, 12, std::max(10, width() - 84), std::max(10, height() - 40));
}

double TTrendChart::Y(std::int64_t cents) const {
    const QRectF p = Plot();
    // The mapping is linear from FMin at the bottom to FMax at the top. With 90 to 200, 145 gives
    // 0.5, which is mid-height. A flat range (FMax == FMin) puts every value at mid-height.
    const double y = FMax > FMin ? double(cents - FMin) / double(FMax - FMin) : 0.5;
    return p.bottom() - y * p.height();
}

QPointF TTrendChart::PointOf(std::size_t i, bool lowest) const {
    const QRectF p = Plot();
    // at() throws on an index out of range, including any index when there are no marks, before
    // front() and back() are ever reached.
    const TTrendMark& m = FMarks.at(i);
    const std::int64_t first = FMarks.front().Time, last = FMarks.back().Time;
    // x is the mark's share of the time span. When every mark has the same time, the marks are
    // spread evenly by index, and a single mark sits in the middle.
    const double x = last > first
                         ? double(m.Time - first) / double(last - first)
                         : (FMarks.size() > 1 ? double(i) / double(FMarks.size() - 1) : 0.5);
    return {p.left() + x * p.width(), Y(lowest ? m.LowestCents : m.MedianCents)};
}

QString TTrendChart::ToolTipAt(const QPoint& pos) const {
    int best = -1;
    double bestDx = 6.0;
    for (std::size_t i = 0; i < FMarks.size(); ++i) {
        const double dx = std::abs(PointOf(i).x() - pos.x());
        // Only marks within 6 pixels horizontally qualify. Because the test is <=, a later mark at
        // the same distance replaces an earlier one. No marks, or none close enough, gives an
        // empty string.
        if (dx <= bestDx) {
            bestDx = dx;
            best = static_cast<int>(i);
        }
    }
    if (best < 0)
        return {};
    const TTrendMark& m = FMarks[best];
    const auto yuan = [](std::int64_t c) { return QString::fromStdString(GroupedYuan(c)); };
    return QStringLiteral("%1（%2 件）\n中位 %3\nP10–P90 %4 – %5\n最低 %6")
        .arg(QDateTime::fromSecsSinceEpoch(m.Time).toString(QStringLiteral("yyyy-MM-dd HH:mm")))
        .arg(m.Count)
        .arg(yuan(m.MedianCents), yuan(m.P10Cents), yuan(m.P90Cents), yuan(m.LowestCents));
}

bool TTrendChart::event(QEvent* event) {
    // ChartToolTip gets the first chance at the event. The widget's normal handling runs only when
    // that call returns false.
    return ChartToolTip(this, event, [this](const QPoint& pos) { return ToolTipAt(pos); }) ||
           QWidget::event(event);
}

void TTrendChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF p = Plot();
    painter.setPen(palette().color(QPalette::Text));
    painter.drawLine(p.bottomLeft(), p.bottomRight());
    painter.drawLine(p.bottomLeft(), p.topLeft());
    // The empty case returns before any PointOf call, which would throw when there are no marks.
    if (FMarks.empty()) {
        painter.drawText(p, Qt::AlignCenter,
                         QStringLiteral("每次检查或分析之后，这里显示行情的变化"));
        return;
    }
    const QFontMetrics fm = painter.fontMetrics();
    // Labels are drawn at the bottom, middle and top of the range. With 90 to 200 that is 90, 145
    // (from 90 + 110 * 1 / 2 in integer cents) and 200. A flat range breaks after the first label,
    // so one label is drawn.
    for (int k = 0; k <= 2; ++k) {
        const std::int64_t cents = FMin + (FMax - FMin) * k / 2;
        const double y = Y(cents);
        painter.drawText(QRectF(0, y - fm.height() / 2.0, p.left() - 6, fm.height()),
                         Qt::AlignRight | Qt::AlignVCenter,
                         QString::fromStdString(GroupedYuan(cents)));
        if (FMax == FMin)
            break;
    }
    const auto date = [](std::int64_t t) {
        return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd"));
    };
    const QRectF under(p.left(), p.bottom() + 4, p.width(), fm.height());
    // With two or more marks, only the first and last dates are drawn, at the two ends of the
    // axis.
    if (FMarks.size() == 1) { // under its point, in the middle
        const double x = PointOf(0).x();
        painter.drawText(QRectF(x - 60, under.top(), 120, fm.height()), Qt::AlignHCenter,
                         date(FMarks.front().Time));
    } else {
        painter.drawText(under, Qt::AlignLeft, date(FMarks.front().Time));
        painter.drawText(under, Qt::AlignRight, date(FMarks.back().Time));
    }
    // The P10–P90 band: along the P90s, back along the P10s.
    QPainterPath band;
    // The band's x positions come from PointOf, so each band corner lines up with its median
    // point.
    for (std::size_t i = 0; i < FMarks.size(); ++i) {
        const QPointF at(PointOf(i).x(), Y(FMarks[i].P90Cents));
        i == 0 ? band.moveTo(at) : band.lineTo(at);
    }
    for (std::size_t i = FMarks.size(); i-- > 0;)
        band.lineTo(PointOf(i).x(), Y(FMarks[i].P10Cents));
    band.closeSubpath();
    painter.setPen(Qt::NoPen);
    // The fourth argument is alpha, so the band is translucent and the median line can still be
    // seen through it.
    painter.setBrush(QColor(0x2b, 0x6c, 0xc4, 60));
    painter.drawPath(band);
    QPainterPath median;
    median.moveTo(PointOf(0));
    for (std::size_t i = 1; i < FMarks.size(); ++i)
        median.lineTo(PointOf(i));
    painter.setPen(QPen(QColor(0x2b, 0x6c, 0xc4), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(median);
    painter.setPen(Qt::NoPen);
    // Each check's median as a point too: a single check draws no line.
    painter.setBrush(QColor(0x2b, 0x6c, 0xc4));
    for (std::size_t i = 0; i < FMarks.size(); ++i)
        painter.drawEllipse(PointOf(i), 3, 3);
    // The lowest points are painted after the median points, so they land on top wherever the two
    // coincide.
    painter.setBrush(QColor(0xd0, 0x21, 0x21));
    for (std::size_t i = 0; i < FMarks.size(); ++i)
        painter.drawEllipse(PointOf(i, true), 3, 3);
    painter.setPen(palette().color(QPalette::Text));
    // The legend sits in the strip above the plot.
    painter.drawText(QRectF(p.left() + 4, 0, p.width(), p.top() + fm.height()),
                     Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("中位（线）· P10–P90（带）· 最低（点）"));
}

} // namespace vendrix::desk
