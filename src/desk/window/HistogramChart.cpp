/*
 * Draws a histogram of price bins as equal-width bars scaled to the largest count, with prices
 * under the axis, that count at the top left, and a note when the scale is logarithmic. SetBins
 * stores the bins, caches the largest count and clears the hover. Bar geometry, hit-testing and
 * tooltips all come from the same plot rectangle. A hovered bar turns orange, and a left click on
 * a bar emits BinClicked with its index.
 */
#include "desk/window/HistogramChart.h"

#include "desk/window/ChartTip.h"

#include "desk/core/Verdict.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace vendrix::desk {

THistogramChart::THistogramChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(140);
    setMouseTracking(true);
    // paintEvent fills the whole widget with the base colour first, so Qt need not clear the
    // background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void THistogramChart::SetBins(TPriceBins bins) {
    FBins = std::move(bins);
    FMaxCount =
        FBins.Counts.empty() ? 0 : *std::max_element(FBins.Counts.begin(), FBins.Counts.end());
    FHover = -1;
    update();
}

QRectF THistogramChart::Plot() const {
    // Leaves 48 px on the left for the count, 12 above, 16 on the right and 28 below for prices,
    // and never less than 10 by 10.
    return QRectF(48, 12, std::max(10, width() - 64), std::max(10, height() - 40));
}

QRectF THistogramChart::BarRect(int i) const {
    // With no counts above zero there is nothing to scale to, so no bar is drawn.
    if (i < 0 || i >= static_cast<int>(FBins.Counts.size()) || FMaxCount == 0)
        return {};
    const QRectF p = Plot();
    // Bins are even on the chart's own scale, log or not: equal columns.
    const double w = p.width() / double(FBins.Counts.size());
    // On a plot 400 wide with 8 bins each column is 50 wide. Bar 2 starts 101 px in and is 48
    // wide, and a count of 5 against a largest of 10 fills half the height.
    const double h = p.height() * FBins.Counts[i] / double(FMaxCount);
    return QRectF(p.left() + w * i + 1, p.bottom() - h, std::max(1.0, w - 2), h);
}

int THistogramChart::BinAt(const QPoint& pos) const {
    const QRectF p = Plot();
    if (FBins.Counts.empty() || pos.x() < p.left() || pos.x() >= p.right() || pos.y() < p.top() ||
        pos.y() > p.bottom())
        return -1;
    // With the plot starting at x 48, 400 wide and 8 bins, x 150 gives 102 / 50, which is bin 2.
    // The clamp keeps a point near the right edge on the last bin.
    const int i =
        static_cast<int>((pos.x() - p.left()) / (p.width() / double(FBins.Counts.size())));
    return std::clamp(i, 0, static_cast<int>(FBins.Counts.size()) - 1);
}

QString THistogramChart::BinText(int i) const {
    if (i < 0 || i >= static_cast<int>(FBins.Counts.size()))
        return {};
    // Edges has one more entry than Counts: bin i runs from Edges[i] to Edges[i+1].
    return QStringLiteral("%1 – %2：%3 件")
        .arg(QString::fromStdString(GroupedYuan(FBins.Edges[i])),
             QString::fromStdString(GroupedYuan(FBins.Edges[i + 1])))
        .arg(FBins.Counts[i]);
}

bool THistogramChart::event(QEvent* event) {
    // A point outside the bars gives BinAt -1, so the tooltip text is empty.
    return ChartToolTip(this, event, [this](const QPoint& pos) { return BinText(BinAt(pos)); }) ||
           QWidget::event(event);
}

void THistogramChart::mouseMoveEvent(QMouseEvent* event) {
    const int bin = BinAt(event->position().toPoint());
    // Repaints only when the hovered bin changes, not on every move.
    if (bin != FHover) {
        FHover = bin;
        update();
    }
}

void THistogramChart::leaveEvent(QEvent*) {
    FHover = -1;
    update();
}

void THistogramChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    if (const int bin = BinAt(event->position().toPoint()); bin >= 0)
        emit BinClicked(bin);
}

void THistogramChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QRectF p = Plot();
    painter.setPen(palette().color(QPalette::Text));
    painter.drawLine(p.bottomLeft(), p.bottomRight());
    if (FBins.Counts.empty()) {
        painter.drawText(p, Qt::AlignCenter,
                         QStringLiteral("还没有行情：分析之后这里显示价格分布"));
        return;
    }
    for (int i = 0; i < static_cast<int>(FBins.Counts.size()); ++i)
        painter.fillRect(BarRect(i),
                         i == FHover ? QColor(0xd0, 0x6b, 0x21) : QColor(0x2b, 0x6c, 0xc4));
    // Prices at both ends and the middle edge; the scale's kind at the right.
    const QFontMetrics fm = painter.fontMetrics();
    painter.setPen(palette().color(QPalette::Text));
    const QRectF under(p.left(), p.bottom() + 4, p.width(), fm.height());
    painter.drawText(under, Qt::AlignLeft,
                     QString::fromStdString(GroupedYuan(FBins.Edges.front())));
    painter.drawText(under, Qt::AlignRight,
                     QString::fromStdString(GroupedYuan(FBins.Edges.back())));
    // The middle price is drawn only with three or more bins. With 9 edges (8 bins), mid is 4 and
    // sits half way across.
    if (FBins.Edges.size() > 3) {
        const std::size_t mid = FBins.Edges.size() / 2;
        const double x = p.left() + p.width() * double(mid) / double(FBins.Counts.size());
        painter.drawText(QRectF(x - 60, under.top(), 120, fm.height()), Qt::AlignHCenter,
                         QString::fromStdString(GroupedYuan(FBins.Edges[mid])));
    }
    painter.drawText(QRectF(0, p.top(), p.left() - 6, fm.height()), Qt::AlignRight,
                     QString::number(FMaxCount));
    if (FBins.Log)
        painter.drawText(QRectF(p.left(), 0, p.width(), p.top() + fm.height()),
                         Qt::AlignRight | Qt::AlignTop, QStringLiteral("对数刻度"));
}

} // namespace vendrix::desk
