#pragma once

#include <QLabel>

namespace vendrix::app {

// The status line: its text stays whole (text()), and is drawn cut with "…"
// where it would run past the label's width, which the label never changes
// by itself.
class TStatusLabel : public QLabel {
    Q_OBJECT

public:
    explicit TStatusLabel(QWidget* parent = nullptr);

    // True when the text does not fit and is drawn cut.
    bool Elided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vendrix::app
