/*
 * Draws the landed price history of one watched item as a step line over time, with a dashed
 * target line, the lowest point marked in red, and a tool tip for the nearest point.
 * SetObservations stores the observations and derives the price range, widened to take in the
 * target, and the time span. PointOf, TargetY and DateTicks then map values into Plot's rectangle.
 * PriceSummary gives the same facts as text for the accessible description. Observations are used
 * in the order given, with the first taken as the earliest and the last as the latest.
 */
#include "desk/window/PriceChart.h"

#include "desk/window/ChartTip.h"

#include "desk/core/Alerts.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace vendrix::desk {

// Empty input gives a fixed no-records text; otherwise the count, the lowest and the latest landed
// price each with its date, and the target when given.
QString PriceSummary(const std::vector<TObservation>& observations,
                     std::optional<std::int64_t> targetCents) {
    if (observations.empty())
        return QStringLiteral("没有价格记录");
    const auto price = [](const TObservation& o) {
        return QStringLiteral("%1（%2）")
            .arg(QString::fromStdString(Yuan(o.LandedCents())),
                 QDateTime::fromSecsSinceEpoch(o.Time).toString(QStringLiteral("yyyy-MM-dd")));
    };
    // The first of equal lows, as the chart marks it.
    const auto lowest = std::min_element(observations.begin(), observations.end(),
                                         [](const TObservation& a, const TObservation& b) {
                                             return a.LandedCents() < b.LandedCents();
                                         });
    QString text = QStringLiteral("%1 次价格记录，最低到手价 %2，最新 %3")
                       .arg(observations.size())
                       .arg(price(*lowest), price(observations.back()));
    if (targetCents)
        text += QStringLiteral("，目标价 %1").arg(QString::fromStdString(Yuan(*targetCents)));
    return text;
}

TPriceChart::TPriceChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(140);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("价格走势"));
    setAccessibleDescription(PriceSummary({}));
}

void TPriceChart::SetObservations(std::vector<TObservation> observations,
                                  std::optional<std::int64_t> targetCents) {
    FObservations = std::move(observations);
    // Without observations there is no target, so an empty chart draws no target line.
    FTarget = FObservations.empty() ? std::nullopt : targetCents;
    if (!FObservations.empty()) {
        const auto [lo, hi] = std::minmax_element(FObservations.begin(), FObservations.end(),
                                                  [](const TObservation& a, const TObservation& b) {
                                                      return a.LandedCents() < b.LandedCents();
                                                  });
        // Example: landed prices 1200 and 1500 with a target of 1000 give FMin 1000 and FMax 1500.
        FMin = lo->LandedCents();
        FMax = hi->LandedCents();
        FFirst = FObservations.front().Time;
        FLast = FObservations.back().Time;
        // The target on the scale too, so its line is always in sight.
        if (FTarget) {
            FMin = std::min(FMin, *FTarget);
            FMax = std::max(FMax, *FTarget);
        }
    }
    setAccessibleDescription(PriceSummary(FObservations, FTarget));
    update();
}

QRectF TPriceChart::Plot() const {
    // The left margin of 64 leaves room for price labels and the bottom 28 for dates; width and
    // height never drop below 10 pixels, even in a tiny widget.
    return QRectF(64, 12, std::max(10, width() - 84), std::max(10, height() - 40));
}

QPointF TPriceChart::PointOf(std::size_t i) const {
    const QRectF p = Plot();
    const TObservation& o = FObservations.at(i);
    // One observation, or all at one time: spread evenly by index instead.
    const double x =
        FLast > FFirst
            ? double(o.Time - FFirst) / double(FLast - FFirst)
            : (FObservations.size() > 1 ? double(i) / double(FObservations.size() - 1) : 0.5);
    // A span of at least 1 guards the division, and a flat range puts every point halfway up.
    // Example: FMin 1000, FMax 1500 and landed 1200 give y 0.4 of the height above the bottom.
    const std::int64_t span = std::max<std::int64_t>(FMax - FMin, 1);
    const double y = FMax > FMin ? double(o.LandedCents() - FMin) / double(span) : 0.5;
    return {p.left() + x * p.width(), p.bottom() - y * p.height()};
}

std::optional<double> TPriceChart::TargetY() const {
    if (!FTarget)
        return std::nullopt;
    const QRectF p = Plot();
    // Same mapping as PointOf, so the target lines up with the points.
    const double y = FMax > FMin ? double(*FTarget - FMin) / double(FMax - FMin) : 0.5;
    return p.bottom() - y * p.height();
}

std::vector<TTime> TPriceChart::DateTicks() const {
    std::vector<TTime> ticks;
    if (FObservations.empty())
        return ticks;
    if (FLast <= FFirst)
        return {FFirst};
    // As many as fit with room between them, evenly spread, both ends included.
    const int label = fontMetrics().horizontalAdvance(QStringLiteral("00-00 00:00")) + 24;
    // Example: a 400-pixel plot and labels of 70 pixels plus 24 give 4 intervals, so five ticks at
    // 0, ¼, ½, ¾ and the whole span; the integer division rounds each down to whole seconds.
    const int count = std::clamp(int(Plot().width()) / label, 1, 8);
    for (int k = 0; k <= count; ++k)
        ticks.push_back(FFirst + (FLast - FFirst) * k / count);
    return ticks;
}

// Strict comparison keeps the first of equal lows, matching PriceSummary's min_element; it is -1
// only when there are no observations.
int TPriceChart::LowestIndex() const {
    int lowest = -1;
    for (std::size_t i = 0; i < FObservations.size(); ++i)
        if (lowest < 0 || FObservations[i].LandedCents() < FObservations[lowest].LandedCents())
            lowest = static_cast<int>(i);
    return lowest;
}

// Finds the nearest point within 8 pixels by squared distance; with <=, a later point at the same
// distance wins. Nothing in reach gives an empty text.
QString TPriceChart::ToolTipAt(const QPoint& pos) const {
    int best = -1;
    double bestDistance = 8.0 * 8.0;
    for (std::size_t i = 0; i < FObservations.size(); ++i) {
        const QPointF d = PointOf(i) - QPointF(pos);
        const double distance = d.x() * d.x() + d.y() * d.y();
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    if (best < 0)
        return {};
    const TObservation& o = FObservations[best];
    return QStringLiteral("%1\n到手价 %2（价格 %3 + 运费 %4）\n销量 %5")
        .arg(QDateTime::fromSecsSinceEpoch(o.Time).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
             QString::fromStdString(Yuan(o.LandedCents())),
             QString::fromStdString(Yuan(o.PriceCents)),
             QString::fromStdString(Yuan(o.PostFeeCents)))
        .arg(o.Volume);
}

bool TPriceChart::event(QEvent* event) {
    // When ChartToolTip reports the event handled, QWidget::event is not called.
    return ChartToolTip(this, event, [this](const QPoint& pos) { return ToolTipAt(pos); }) ||
           QWidget::event(event);
}

void TPriceChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The whole rect is filled first, as the WA_OpaquePaintEvent attribute set in the constructor
    // requires.
    painter.fillRect(rect(), palette().base());
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF p = Plot();
    const QColor axis = palette().color(QPalette::Text);
    painter.setPen(axis);
    painter.drawLine(p.bottomLeft(), p.bottomRight());
    painter.drawLine(p.bottomLeft(), p.topLeft());
    if (FObservations.empty()) {
        painter.drawText(p, Qt::AlignCenter,
                         QStringLiteral("选中一件关注的宝贝，这里显示它的价格变化"));
        return;
    }
    // Price labels at the bottom, middle and top; dates at both ends.
    const QFontMetrics fm = painter.fontMetrics();
    for (int k = 0; k <= 2; ++k) {
        // Integer cents: FMin 1000 and FMax 1500 give labels at 1000, 1250 and 1500; a flat range
        // stops after the first.
        const std::int64_t cents = FMin + (FMax - FMin) * k / 2;
        const double y = p.bottom() - p.height() * k / 2.0;
        painter.drawLine(QPointF(p.left() - 4, y), QPointF(p.left(), y));
        painter.drawText(QRectF(0, y - fm.height() / 2.0, p.left() - 6, fm.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(Yuan(cents)));
        if (FMax == FMin)
            break;
    }
    const auto date = [](TTime t) {
        return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("MM-dd HH:mm"));
    };
    // Labels centre on their ticks, the ends kept inside the widget; one
    // that would touch the last is left out.
    std::vector<std::pair<double, QString>> labels;
    for (const TTime t : DateTicks()) {
        // A single-time history has one tick, placed where PointOf puts its points.
        const double x = FLast > FFirst
                             ? p.left() + p.width() * double(t - FFirst) / double(FLast - FFirst)
                             : PointOf(0).x();
        painter.drawLine(QPointF(x, p.bottom()), QPointF(x, p.bottom() + 4));
        const QString text = date(t);
        const double w = fm.horizontalAdvance(text);
        // Left edges are clamped to stay 2 pixels inside the widget on both sides.
        labels.emplace_back(std::clamp(x - w / 2, 2.0, width() - 2.0 - w), text);
    }
    // The second-to-last label is dropped when it comes within 8 pixels of the last; the first and
    // last are always kept.
    if (labels.size() > 2 && labels[labels.size() - 2].first +
                                     fm.horizontalAdvance(labels[labels.size() - 2].second) + 8 >
                                 labels.back().first)
        labels.erase(labels.end() - 2);
    for (const auto& [left, text] : labels)
        painter.drawText(QPointF(left, p.bottom() + 4 + fm.ascent()), text);
    if (const auto targetY = TargetY()) {
        painter.setPen(QPen(QColor(0x1e, 0x8e, 0x3e), 1, Qt::DashLine));
        painter.drawLine(QPointF(p.left(), *targetY), QPointF(p.right(), *targetY));
        const QString text = QStringLiteral("目标 ") + QString::fromStdString(Yuan(*FTarget));
        // Written just above the line at the right end, but never higher than the plot's top.
        painter.drawText(QPointF(p.right() - fm.horizontalAdvance(text),
                                 std::max(p.top() + fm.ascent(), *targetY - 3)),
                         text);
        painter.setPen(axis);
    }
    // A price holds until the next observation: draw steps.
    QPainterPath line;
    // For each next point, go across at the previous price, then up or down to the new one.
    line.moveTo(PointOf(0));
    for (std::size_t i = 1; i < FObservations.size(); ++i) {
        const QPointF point = PointOf(i);
        line.lineTo(QPointF(point.x(), line.currentPosition().y()));
        line.lineTo(point);
    }
    painter.setPen(QPen(QColor(0x2b, 0x6c, 0xc4), 2));
    painter.drawPath(line);
    painter.setBrush(QColor(0x2b, 0x6c, 0xc4));
    for (std::size_t i = 0; i < FObservations.size(); ++i)
        painter.drawEllipse(PointOf(i), 3, 3);
    const int lowest = LowestIndex();
    // lowest is not -1 here, since the empty case returned earlier.
    const QPointF low = PointOf(static_cast<std::size_t>(lowest));
    painter.setPen(QPen(QColor(0xd0, 0x21, 0x21), 2));
    painter.setBrush(QColor(0xd0, 0x21, 0x21));
    painter.drawEllipse(low, 5, 5);
    // One observation: its price and time by the point, not only in a tool tip.
    const QString label =
        FObservations.size() == 1
            ? QStringLiteral("%1（%2）")
                  .arg(QString::fromStdString(Yuan(FObservations[0].LandedCents())),
                       date(FObservations[0].Time))
            : QStringLiteral("最低 ") +
                  QString::fromStdString(Yuan(FObservations[lowest].LandedCents()));
    // Kept from running past the plot's right edge or above its top.
    const double lx = std::min(low.x() + 8, p.right() - fm.horizontalAdvance(label));
    painter.drawText(QPointF(lx, std::max(p.top() + fm.ascent(), low.y() - 8)), label);
}

} // namespace vendrix::desk
