#pragma once

#include <QSplitter>
#include <QSplitterHandle>

namespace vendrix::app {

// A splitter bar with a button in its middle that folds the first pane away
// and opens it again at its former size.
class TCollapseSplitter : public QSplitter {
    Q_OBJECT

public:
    TCollapseSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);

    void SetBarColor(const QColor& color);
    QColor BarColor() const { return FColor; }
    void SetButtonWidth(int width);
    int ButtonWidth() const { return FButtonWidth; }

    bool Collapsed() const;
    void ToggleCollapsed();

    // The first pane's size once the splitter has its real size (sizes set
    // before that are spread in proportion, not kept).
    void SetStartSize(int first);
    // The same, folded away at once when `collapsed` (it opens at `first`).
    void SetStartState(int first, bool collapsed);
    // The first pane's size when open: its former size while it is folded away.
    int OpenSize() const;
    // The first pane's smallest size while open (the controls it holds stay
    // whole): a drag stops there, only the button folds it further. Start
    // sizes and sizes it opens at are held within it and the second pane's
    // minimum.
    void SetOpenMinimum(int size);

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ApplyStartSize();
    void UpdateFirstMinimum();
    int Within(int first, int total) const;

    int FStartSize = 0;
    bool FStartCollapsed = false;
    QColor FColor{214, 231, 255};
    int FButtonWidth = 52;
    int FRestoreSize = 0;
    int FOpenMinimum = 1;
};

class TCollapseHandle : public QSplitterHandle {
    Q_OBJECT

public:
    TCollapseHandle(Qt::Orientation orientation, TCollapseSplitter* parent);

    QRect ButtonRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TCollapseSplitter* Owner() const;
    bool FOnButton = false;
};

} // namespace vendrix::app
