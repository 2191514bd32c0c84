#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

namespace vendrix::desk {

// One check's or sweep's market for the trend chart, in cents.
struct TTrendMark {
    std::int64_t Time = 0; // seconds since the epoch
    std::int64_t MedianCents = 0;
    std::int64_t P10Cents = 0;
    std::int64_t P90Cents = 0;
    std::int64_t LowestCents = 0;
    int Count = 0; // the landed prices behind them
};

// The market over time drawn with QPainter: the median as a line in its
// P10–P90 band, the lowest as points, dates under the axis; the check under
// the mouse in a tool tip.
class TTrendChart : public QWidget {
    Q_OBJECT

public:
    explicit TTrendChart(QWidget* parent = nullptr);

    // Oldest first.
    void SetMarks(std::vector<TTrendMark> marks);
    const std::vector<TTrendMark>& Marks() const { return FMarks; }

    // Where mark `i`'s median (or lowest) is drawn.
    QPointF PointOf(std::size_t i, bool lowest = false) const;
    QString ToolTipAt(const QPoint& pos) const;

    QSize sizeHint() const override { return {480, 180}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRectF Plot() const;
    double Y(std::int64_t cents) const;

    std::vector<TTrendMark> FMarks;
    std::int64_t FMin = 0, FMax = 0;
};

} // namespace vendrix::desk
