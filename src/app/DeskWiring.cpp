#include "app/DeskWiring.h"

#include "app/Logging.h"
#include "app/MainForm.h"
#include "app/Messages.h"
#include "browser/LinkOpener.h"
#include "desk/core/Entry.h"
#include "desk/window/Desk.h"
#include "desk/window/DeskWindow.h"
#include "render/OutsideText.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>
#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace vendrix::app {

namespace {

// The tree node `path` leads to, or null.
const QTreeWidgetItem* NodeAt(const QTreeWidget* tree, const std::vector<int>& path) {
    const QTreeWidgetItem* node = nullptr;
    for (int row : path) {
        node = node ? node->child(row) : tree->topLevelItem(row);
        if (!node)
            return nullptr;
    }
    return node;
}

// The connections' state: whether the user's own action is being answered.
class TDeskWiring : public QObject {
public:
    TDeskWiring(TMainForm& form, desk::TDesk& desk) : QObject(&form), FForm(form), FDesk(desk) {}

    void Wire();

private:
    // Runs `action` for the user; what the desk says meanwhile is its answer
    // and goes into a message box afterwards, once each.
    void Act(const std::function<void()>& action);
    void Heard(const QString& text);
    // A short confirmation by the status line, gone by itself.
    void Confirm(const QString& text);

    void OpenDesk();
    void SaveSearch();
    void ExportPage();
    void AnalyseMarket();
    void AddItemEntries(QMenu* menu, const QUrl& link);

    TMainForm& FForm;
    desk::TDesk& FDesk;
    bool FActing = false;
    QStringList FHeard;
    std::weak_ptr<const render::TAnswer> FHeardAnswer;
    QLabel* FConfirmation = nullptr;
    QTimer* FConfirmationTimer = nullptr;
};

void TDeskWiring::Wire() {
    TSearchSession& session = FForm.Session();
    // No background check while the user's own search runs.
    connect(&session, &TSearchSession::RunningChanged, &FDesk, &desk::TDesk::SetUserSearchRunning);
    // The user's search goes even while the platform bans calls (their
    // choice); they are told the ban is in force.
    connect(&session, &TSearchSession::RunningChanged, this, [this](bool running) {
        if (const QString ban = FDesk.BanNotice(); running && !ban.isEmpty())
            Confirm(ban + QStringLiteral("：这次搜索照常发送，后台检查暂停"));
    });
    // Every page of results shown has its watched and searched items observed.
    connect(&session, &TSearchSession::ScreenChanged, &FDesk, [this](const TScreen& screen) {
        auto answer = FForm.Session().ShownAnswer();
        // A ban the platform announced to the user's search holds background
        // work too; each answer is heard once.
        if (answer && FHeardAnswer.lock() != answer) {
            FHeardAnswer = answer;
            if (answer->Kind == render::TAnswer::EKind::PlatformError)
                FDesk.NoteAnswer(answer->Error);
        }
        if (screen.Page == TScreen::EPage::Html && !screen.Failed && answer)
            FDesk.RecordPage(std::move(answer));
    });
    connect(&FDesk, &desk::TDesk::RunSearchRequested, this,
            [this](const search::TSearchEntry& entry) {
                FForm.Session().Run(entry);
                FForm.raise();
                FForm.activateWindow();
            });
    connect(&FDesk, &desk::TDesk::Message, this, &TDeskWiring::Heard);
    // The desk opens item links as the page does, and a link no browser took
    // is told over the desk window, where it was asked for.
    auto* links = new browser::TLinkOpener(this);
    FDesk.SetLinkOpener([links](const QUrl& link) { links->Open(link); });
    connect(links, &browser::TLinkOpener::Failed, this, [this](const QUrl& link) {
        QWidget* over = FDesk.Window();
        InformLinkFailed(over ? over : static_cast<QWidget*>(&FForm),
                         link.toString(QUrl::FullyEncoded));
    });
    connect(&FForm, &TMainForm::ItemMenuOpening, this, &TDeskWiring::AddItemEntries);

    // Keys anywhere in the window, the page included, and the logo's menu
    // (which shows the keys).
    auto entry = [this](const QString& text, const QKeySequence& key, void (TDeskWiring::*run)()) {
        auto* action = new QAction(text, &FForm);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, run);
        FForm.addAction(action);
        return action;
    };
    auto* separator = new QAction(&FForm);
    separator->setSeparator(true);
    const QList<QAction*> entries{
        entry(QStringLiteral("打开关注窗口"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
              &TDeskWiring::OpenDesk),
        entry(QStringLiteral("保存此搜索"), QKeySequence(Qt::CTRL | Qt::Key_D),
              &TDeskWiring::SaveSearch),
        entry(QStringLiteral("导出当前结果…"), QKeySequence(Qt::CTRL | Qt::Key_E),
              &TDeskWiring::ExportPage),
        entry(QStringLiteral("分析行情"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M),
              &TDeskWiring::AnalyseMarket),
        separator};
    // Before 关于速览客, which stays last.
    FForm.Image2->insertActions(FForm.Image2->actions().value(0), entries);
}

void TDeskWiring::Act(const std::function<void()>& action) {
    FActing = true;
    FHeard.clear();
    action();
    FActing = false;
    const QStringList heard = std::exchange(FHeard, {});
    for (const QString& text : heard)
        Inform(&FForm, text);
}

void TDeskWiring::Heard(const QString& text) {
    if (FActing) {
        if (!FHeard.contains(text))
            FHeard << text;
        return;
    }
    // Said on its own (a check's trouble, no notification service): the desk
    // window shows it; no box interrupts the search.
    qCInfo(lcApp) << "desk:" << text;
}

void TDeskWiring::Confirm(const QString& text) {
    // A label of the window's own, not a tool tip: the focus going back to
    // the page after a menu, or the mouse leaving it, would take a tip away
    // at once.
    if (!FConfirmation) {
        FConfirmation = new QLabel(&FForm);
        FConfirmation->setObjectName(QStringLiteral("Confirmation"));
        // The keyword in it is the user's: shown as typed, never as markup.
        FConfirmation->setTextFormat(Qt::PlainText);
        FConfirmation->setStyleSheet(QStringLiteral(
            "background:#ffffe1;color:#000;border:1px solid #a0a0a0;padding:3px 6px;"));
        FConfirmationTimer = new QTimer(this);
        FConfirmationTimer->setSingleShot(true);
        FConfirmationTimer->setInterval(4000);
        connect(FConfirmationTimer, &QTimer::timeout, FConfirmation, &QWidget::hide);
    }
    FConfirmation->setText(text);
    FConfirmation->adjustSize();
    // Just above the status line, inside the window.
    const QLabel* line = FForm.Label7;
    QPoint at = line->mapTo(&FForm, QPoint(0, 0)) - QPoint(0, FConfirmation->height() + 2);
    at.setX(std::clamp(at.x(), 0, std::max(0, FForm.width() - FConfirmation->width())));
    at.setY(std::max(0, at.y()));
    FConfirmation->move(at);
    FConfirmation->raise();
    FConfirmation->show();
    FConfirmationTimer->start();
}

void TDeskWiring::OpenDesk() {
    Act([this] { FDesk.ShowWindow(); });
}

void TDeskWiring::SaveSearch() {
    const auto entry = FForm.Session().ShownEntry();
    if (!entry) {
        Inform(&FForm, QStringLiteral("还没有显示搜索结果：搜索之后再保存此搜索。"));
        return;
    }
    const QTreeWidgetItem* node = NodeAt(FForm.TreeView, entry->TreePath);
    const std::string category = node ? node->text(0).toStdString() : std::string();
    Act([&] {
        if (FDesk.SaveSearch(*entry, category) != 0)
            Confirm(QStringLiteral("已保存此搜索「%1」：在关注窗口（%2）里查看")
                        .arg(QString::fromStdString(desk::DefaultName(*entry, category)),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)
                                 .toString(QKeySequence::NativeText)));
    });
}

void TDeskWiring::ExportPage() {
    const TScreen& screen = FForm.Session().Screen();
    const auto answer = FForm.Session().ShownAnswer();
    if (screen.Page != TScreen::EPage::Html || screen.Failed || !answer) {
        Inform(&FForm, QStringLiteral("没有可导出的结果：先搜索，显示出宝贝之后再导出。"));
        return;
    }
    // The file is offered under the search's keyword and today's date.
    const auto entry = FForm.Session().ShownEntry();
    const std::string keyword = entry ? entry->Controls.KeyWord : std::string();
    Act([&] {
        if (FDesk.ExportPage(*answer, &FForm, keyword))
            Confirm(QStringLiteral("已导出当前结果"));
    });
}

void TDeskWiring::AnalyseMarket() {
    const auto entry = FForm.Session().ShownEntry();
    if (!entry) {
        Inform(&FForm, QStringLiteral("还没有显示搜索结果：搜索之后再分析行情。"));
        return;
    }
    Act([&] { FDesk.ShowMarket(*entry); });
}

void TDeskWiring::AddItemEntries(QMenu* menu, const QUrl& link) {
    // Our cards link to the item page by its id; the item is taken from the
    // answer shown (the start page's sample cards have none).
    const QString iid = QUrlQuery(link.query()).queryItemValue(QStringLiteral("item_id"));
    if (iid.isEmpty() || !FForm.Session().ShownAnswer())
        return;
    menu->addSeparator();
    // The seller's items leave the market's figures, new-item counts and alerts.
    connect(menu->addAction(QStringLiteral("不看此卖家")), &QAction::triggered, this, [this, iid] {
        Act([&] {
            const auto answer = FForm.Session().ShownAnswer();
            if (answer && FDesk.ExcludeSeller(*answer, iid.toStdString()))
                Confirm(QStringLiteral("已排除此卖家：行情、新宝贝和提醒里不再计入"));
            else if (FHeard.isEmpty())
                FHeard << QStringLiteral("这件宝贝不在当前的结果里，没有排除。");
        });
    });
    if (FDesk.IsWatched(iid.toStdString())) {
        connect(menu->addAction(QStringLiteral("取消关注")), &QAction::triggered, this,
                [this, iid] { Act([&] { FDesk.Unwatch(iid.toStdString()); }); });
        return;
    }
    connect(menu->addAction(QStringLiteral("关注此宝贝")), &QAction::triggered, this, [this, iid] {
        Act([&] {
            // The answer shown when the entry is chosen, as the menu was opened on it.
            const auto answer = FForm.Session().ShownAnswer();
            if (answer && FDesk.Watch(*answer, iid.toStdString()))
                Confirm(QStringLiteral("已关注：在关注窗口里看它的价格"));
            else if (FHeard.isEmpty())
                FHeard << QStringLiteral("这件宝贝不在当前的结果里，没有关注。");
        });
    });
}

} // namespace

void WireDesk(TMainForm& form, desk::TDesk& desk) {
    (new TDeskWiring(form, desk))->Wire();
}

} // namespace vendrix::app
