/*
 * A find-in-page bar laid over a TWebView, whose child it is, so it paints above the page and goes
 * with the view. Typing in the edit calls Find, which hands the text to the page's findText; the
 * engine's answer comes back later through ShowResult, which stores the count and emits Found.
 * Step, the arrow buttons and Enter or Shift+Enter search again with the same text forward or
 * backward. The bar filters the view's resizes to keep its place and the edit's keys so that
 * Escape and Enter stay with it. A page written while it shows is searched again.
 */
#include "browser/FindBar.h"

#include "browser/Browser.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QWebEngineFindTextResult>

#include <algorithm>

namespace vendrix::browser {

TFindBar::TFindBar(TWebView* view)
    : QWidget(view), FView(view), FEdit(new QLineEdit(this)), FCount(new QLabel(this)),
      FPrevious(new QToolButton(this)), FNext(new QToolButton(this)) {
    setObjectName("FindBar");
    // A plain QWidget subclass paints its style sheet background only with this attribute; without
    // it the bar would be see-through over the page.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#FindBar { background: #f4f4f4; border: 1px solid #b8b8b8; }"));
    FEdit->setObjectName("FindEdit");
    FEdit->setPlaceholderText(QStringLiteral("在页面中查找"));
    FEdit->setAccessibleName(QStringLiteral("在页面中查找"));
    FEdit->setMinimumWidth(160);
    // The edit's key events pass through eventFilter first, where Escape and Enter are taken
    // before the edit or the window sees them.
    FEdit->installEventFilter(this);
    FCount->setObjectName("FindCount");
    // The label is sized for the widest count text, so it keeps its width as the count grows, say
    // from 1/3 to 10/12.
    FCount->setMinimumWidth(
        FCount->fontMetrics().horizontalAdvance(QStringLiteral("第 999/999 个")));
    auto* close = new QToolButton(this);
    for (auto [button, text, tip] :
         {std::tuple{FPrevious, QStringLiteral("▲"), QStringLiteral("上一个（Shift+Enter）")},
          std::tuple{FNext, QStringLiteral("▼"), QStringLiteral("下一个（Enter）")},
          std::tuple{close, QStringLiteral("✕"), QStringLiteral("关闭（Esc）")}}) {
        button->setText(text);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setAutoRaise(true);
        // Clicking a button leaves the focus in the edit, so Enter and Escape keep reaching the
        // filter.
        button->setFocusPolicy(Qt::NoFocus);
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 3, 3);
    row->setSpacing(4);
    row->addWidget(FEdit, 1);
    row->addWidget(FCount);
    row->addWidget(FPrevious);
    row->addWidget(FNext);
    row->addWidget(close);
    connect(FEdit, &QLineEdit::textChanged, this, [this] { Find(false); });
    connect(FPrevious, &QToolButton::clicked, this, [this] { Step(-1); });
    connect(FNext, &QToolButton::clicked, this, [this] { Step(1); });
    connect(close, &QToolButton::clicked, this, &TFindBar::Close);
    // The count of a page replaced would be stale.
    connect(view, &TWebView::HtmlWritten, this, [this] {
        if (isVisible())
            Find(false);
    });
    // The view's resizes reach eventFilter, which places the bar again.
    view->installEventFilter(this);
    hide();
}

void TFindBar::Open() {
    Place();
    show();
    raise();
    FEdit->setFocus(Qt::ShortcutFocusReason);
    FEdit->selectAll();
    Find(false);
}

void TFindBar::Close() {
    hide();
    FView->page()->findText(QString()); // the marks go
    FMatches = FActive = 0;
    // The focus goes back to the page, so its keys and scrolling work again once the bar is gone.
    FView->setFocus(Qt::OtherFocusReason);
}

void TFindBar::Step(int direction) {
    Find(direction < 0);
}

void TFindBar::Find(bool backward) {
    const QString text = FEdit->text();
    // Empty text clears the marks and the count and still emits Found, so listeners see 0 matches
    // and 0 active.
    if (text.isEmpty()) {
        FView->page()->findText(QString());
        FMatches = FActive = 0;
        FCount->clear();
        emit Found();
        return;
    }
    QWebEnginePage::FindFlags flags;
    if (backward)
        flags |= QWebEnginePage::FindBackward;
    FView->page()->findText(
        text, flags, [self = QPointer<TFindBar>(this)](const QWebEngineFindTextResult& result) {
            if (self)
                self->ShowResult(result);
        });
}

void TFindBar::ShowResult(const QWebEngineFindTextResult& result) {
    FMatches = result.numberOfMatches();
    FActive = result.activeMatch();
    FCount->setText(FMatches == 0 ? QStringLiteral("无匹配")
                                  : QStringLiteral("第 %1/%2 个").arg(FActive).arg(FMatches));
    emit Found();
}

void TFindBar::Place() {
    // Over the page's foot, at its right end, clear of the scroll bar.
    const QSize size(std::min(FView->width() - 24, std::max(sizeHint().width(), 360)),
                     sizeHint().height());
    setGeometry(FView->width() - size.width() - 20, FView->height() - size.height() - 4,
                size.width(), size.height());
}

bool TFindBar::eventFilter(QObject* watched, QEvent* event) {
    // A hidden bar is not moved; Open places it before it shows.
    if (watched == FView && event->type() == QEvent::Resize && isVisible()) {
        Place();
    } else if (watched == FEdit &&
               (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Escape and Enter belong to the bar while it has the focus, before
        // any of the window's keys.
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepting the ShortcutOverride keeps a window shortcut on the same key from firing,
            // and the key then arrives here as a KeyPress.
            if (enter || key->key() == Qt::Key_Escape) {
                event->accept();
                return true;
            }
        } else if (key->key() == Qt::Key_Escape) {
            Close();
            return true;
        } else if (enter) {
            Step(key->modifiers() & Qt::ShiftModifier ? -1 : 1);
            return true;
        }
    }
    // Every other event takes the default path.
    return QWidget::eventFilter(watched, event);
}

} // namespace vendrix::browser
