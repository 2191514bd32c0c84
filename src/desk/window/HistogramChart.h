#pragma once

#include "desk/core/Histogram.h"

#include <QWidget>

namespace vendrix::desk {

// A histogram of landed prices drawn with QPainter: a bar a bin, prices
// under the axis (a log scale when the bins are), the bar under the mouse
// with its range and count in a tool tip; a click on a bar says which.
class THistogramChart : public QWidget {
    Q_OBJECT

public:
    explicit THistogramChart(QWidget* parent = nullptr);

    void SetBins(TPriceBins bins);
    const TPriceBins& Bins() const { return FBins; }

    // The bar of bin `i`, in widget coordinates.
    QRectF BarRect(int i) const;
    // The bin whose column holds `pos`, or -1.
    int BinAt(const QPoint& pos) const;
    // "¥100 – ¥200：12 件" for bin `i`.
    QString BinText(int i) const;

    QSize sizeHint() const override { return {480, 180}; }

signals:
    void BinClicked(int bin);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRectF Plot() const;

    TPriceBins FBins;
    int FMaxCount = 0;
    int FHover = -1;
};

} // namespace vendrix::desk
