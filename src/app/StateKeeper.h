#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

class QWidget;

namespace vendrix::app {

class TCollapseSplitter;
class TKeywordBox;

// Keeps the window's state from one run to the next (WindowState.h): where
// the window stands and whether it is maximized, the two panes, the page's
// zoom and the keywords searched.
class TStateKeeper : public QObject {
    Q_OBJECT

public:
    // What the state is read from and put back into.
    struct TParts {
        QWidget* Window = nullptr;
        TCollapseSplitter* Tree = nullptr;  // the category tree's pane
        TCollapseSplitter* Tools = nullptr; // the search controls' pane
        TKeywordBox* Keywords = nullptr;
        std::function<double()> Zoom;
        std::function<void(double)> SetZoom;
    };

    explicit TStateKeeper(TParts parts, QObject* parent = nullptr);

    // Centres the window on the primary screen.
    void PlaceAtStart();
    // Puts the state remembered at `stateFile` into the window, and has Save
    // write it there. Without this call nothing is remembered.
    void Remember(const QString& stateFile);
    // Writes the window's state, the first time only.
    void Save();

protected:
    // Notes where the window stands while it is neither maximized nor minimized.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TParts FParts;
    QString FStateFile; // empty: nothing remembered
    bool FSaved = false;
    QPoint FNormalPos; // where the window stands when not maximized
};

} // namespace vendrix::app
