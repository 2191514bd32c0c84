// The window's keys and the mouse's back and forward buttons: history,
// retry and cancel, paging, zoom, the keyword box, find in page, jump to a
// page, reset filters.
#include "app/MainForm.h"

#include "app/BmpButton.h"
#include "app/KeywordBox.h"
#include "app/SearchSession.h"
#include "browser/Browser.h"
#include "browser/FindBar.h"
#include "desk/window/WindowKeys.h"
#include "search/Options.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QMouseEvent>
#include <QShortcut>

#include <algorithm>
#include <limits>

namespace vendrix::app {

// Sees every event of the application before its receiver does.
class TMainForm::TAppWatcher : public QObject {
public:
    explicit TAppWatcher(TMainForm* form) : QObject(form), FForm(form) {
        qApp->installEventFilter(this);
    }
    ~TAppWatcher() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Anywhere in the window, the page included: the mouse's back and forward buttons.
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == FForm) {
            const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
            if (button == Qt::BackButton || button == Qt::ForwardButton) {
                FForm->Session().GoInHistory(button == Qt::BackButton ? -1 : 1);
                return true;
            }
        }
        return false;
    }

private:
    TMainForm* FForm;
};

void TMainForm::BuildConveniences() {
    // Keys that work anywhere in the window, the page included.
    auto key = [this](const QKeySequence& sequence, auto handler) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, handler);
        return shortcut;
    };
    key(QKeySequence(Qt::ALT | Qt::Key_Left), &TMainForm::GoBack);
    key(QKeySequence(Qt::ALT | Qt::Key_Right), &TMainForm::GoForward);
    key(QKeySequence(Qt::Key_F5), &TMainForm::Retry);
    key(QKeySequence(Qt::CTRL | Qt::Key_R), &TMainForm::Retry);
    // Escape is left to everything else while no search runs.
    FCancelKey = key(QKeySequence(Qt::Key_Escape), &TMainForm::CancelSearch);
    FCancelKey->setEnabled(false);
    connect(FSession, &TSearchSession::RunningChanged, FCancelKey, &QShortcut::setEnabled);
    connect(FSession, &TSearchSession::ScreenChanged, this, &TMainForm::Paint);
    connect(FSession, &TSearchSession::PagerChanged, this, [this](bool last, bool next) {
        LastPageBtn->setEnabled(last);
        NextPageBtn->setEnabled(next);
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_PageDown), [this] {
        if (NextPageBtn->isEnabled())
            NextPageBtn->click();
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_PageUp), [this] {
        if (LastPageBtn->isEnabled())
            LastPageBtn->click();
    });
    for (const QKeySequence& in :
         {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)})
        key(in, [this] { ZoomBy(1); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { ZoomBy(-1); });
    key(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { ZoomBy(0); });
    // In the keyword box's menu, after 清除搜索历史.
    FResetFilters = new QAction(QStringLiteral("重置筛选"), this);
    FResetFilters->setObjectName("ResetFilters");
    FResetFilters->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace));
    FResetFilters->setShortcutContext(Qt::WindowShortcut);
    FResetFilters->setToolTip(
        QStringLiteral("重置筛选：清除价格、信用、服务/保障/新旧与城市（%1）")
            .arg(FResetFilters->shortcut().toString(QKeySequence::NativeText)));
    connect(FResetFilters, &QAction::triggered, this, &TMainForm::ResetFilters);
    addAction(FResetFilters);
    KeyWordEdit->AddMenuAction(FResetFilters);
    // The mouse's back and forward buttons reach the page's own widgets
    // first: they are watched on their way.
    new TAppWatcher(this);
    // The keyword and price boxes would take Ctrl+E, Ctrl+D... as editing keys.
    desk::PutWindowKeysFirst(this);

    // The keys every desktop program has.
    for (const QKeySequence& address :
         {QKeySequence(Qt::CTRL | Qt::Key_L), QKeySequence(Qt::ALT | Qt::Key_D),
          QKeySequence(Qt::Key_F6)})
        key(address, &TMainForm::FocusKeywordBox);
    key(QKeySequence(Qt::CTRL | Qt::Key_F), &TMainForm::FindInPage);
    key(QKeySequence(Qt::CTRL | Qt::Key_G), &TMainForm::JumpToPage);
    key(QKeySequence(Qt::CTRL | Qt::Key_Q), &QWidget::close);
    connect(FSession, &TSearchSession::RunningChanged, this, &TMainForm::UpdateStatusTip);
}

void TMainForm::FocusKeywordBox() {
    KeyWordEdit->setFocus(Qt::ShortcutFocusReason);
    KeyWordEdit->selectAll();
}

void TMainForm::FindInPage() {
    Browser();
    FFindBar->Open();
}

void TMainForm::JumpToPage() {
    // Pages of the search shown; before its page count is known there are none.
    const std::int64_t count = FSession->ShownPageCount();
    if (count < 1)
        return;
    const int last = int(std::min<std::int64_t>(count, std::numeric_limits<int>::max()));
    bool ok = false;
    const int page = QInputDialog::getInt(
        this, QStringLiteral("跳到第…页"), QStringLiteral("页码（1–%1）：").arg(last),
        std::clamp(search::SearchState().PageNo, 1, last), 1, last, 1, &ok);
    if (ok && FSession->GoToPage(page))
        DoSearch();
}

void TMainForm::GoBack() {
    FSession->GoInHistory(-1);
}

void TMainForm::GoForward() {
    FSession->GoInHistory(1);
}

void TMainForm::Retry() {
    FSession->Retry();
}

void TMainForm::CancelSearch() {
    FSession->Cancel();
}

void TMainForm::ZoomBy(int direction) {
    Browser()->ZoomBy(direction);
}

} // namespace vendrix::app
