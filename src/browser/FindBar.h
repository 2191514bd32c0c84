#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;
class QWebEngineFindTextResult;

namespace vendrix::browser {

class TWebView;

// Finds text in the page: a small bar over the page's foot, its right end,
// with the text to find, the match count and buttons for the previous and
// next match. Enter finds the next, Shift+Enter the previous, Escape closes
// it and takes the marks off the page. A page written meanwhile is searched
// again.
class TFindBar : public QWidget {
    Q_OBJECT
public:
    explicit TFindBar(TWebView* view);

    // Shows the bar with its text selected, and finds that text again.
    void Open();
    void Close();
    // Finds the next (+1) or previous (-1) match.
    void Step(int direction);

    QLineEdit* Edit() const { return FEdit; }
    // The last count: matches in the page, and which one is marked (from 1; 0: none).
    int Matches() const { return FMatches; }
    int Active() const { return FActive; }

signals:
    // A search of the page ended; Matches and Active tell what it found.
    void Found();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Find(bool backward);
    void ShowResult(const QWebEngineFindTextResult& result);
    void Place();

    TWebView* FView;
    QLineEdit* FEdit;
    QLabel* FCount;
    QToolButton* FPrevious;
    QToolButton* FNext;
    int FMatches = 0;
    int FActive = 0;
};

} // namespace vendrix::browser
