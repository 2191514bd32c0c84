#pragma once

#include "desk/core/Store.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace vendrix::desk {

// What the chart of `observations` (oldest first) shows, said in one line for
// a screen reader: how many prices, the lowest and the latest with their
// dates, and the target; "没有价格记录" for none.
QString PriceSummary(const std::vector<TObservation>& observations,
                     std::optional<std::int64_t> targetCents = std::nullopt);

// A watched item's landed price over time, drawn with QPainter: axes with
// prices and dates along the time axis, the line of observations, the lowest
// price marked, the target price as a dashed line, a single observation
// labelled where it is drawn, and a tool tip for the point under the mouse.
// Its accessible description is the PriceSummary of what it shows.
class TPriceChart : public QWidget {
    Q_OBJECT

public:
    explicit TPriceChart(QWidget* parent = nullptr);

    // An empty history clears the chart (its item was removed or none is selected).
    void SetObservations(std::vector<TObservation> observations,
                         std::optional<std::int64_t> targetCents = std::nullopt);
    const std::vector<TObservation>& Observations() const { return FObservations; }

    // The point drawn for observation `i`, in widget coordinates.
    QPointF PointOf(std::size_t i) const;
    // The tool tip of the observation nearest `pos` within a few pixels, or "".
    QString ToolTipAt(const QPoint& pos) const;
    // The index of the observation marked lowest, or -1 without any.
    int LowestIndex() const;
    // The target's height in widget coordinates; none without a target.
    std::optional<double> TargetY() const;
    // The times labelled along the time axis, left to right.
    std::vector<TTime> DateTicks() const;

    QSize sizeHint() const override { return {480, 200}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRectF Plot() const;

    std::vector<TObservation> FObservations;
    std::optional<std::int64_t> FTarget;
    std::int64_t FMin = 0, FMax = 0;
    TTime FFirst = 0, FLast = 0;
};

} // namespace vendrix::desk
