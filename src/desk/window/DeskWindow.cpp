/*
 * Builds the desk window's three panes (saved searches, the watched items table with its filter,
 * and the price chart) and keeps them in step with the store. Reads go to the shared TStore on
 * this thread inside Guard, which turns a TStoreError into a banner line. Every change goes to a
 * TStoreWriter through Write, whose reply either adds the error to the banner or clears the
 * store's earlier messages. Change announcements gather in FPending and are applied once by a
 * zero-interval timer. They come from this process through TStoreEvents, or from another process
 * when Follow sees the store's data version move.
 */
#include "desk/window/DeskWindow.h"
#include "desk/window/DeskWindowParts.h"

#include "desk/core/Alerts.h"
#include "desk/core/Checker.h"
#include "desk/core/Entry.h"
#include "desk/core/Export.h"
#include "desk/core/Intervals.h"
#include "desk/core/Logging.h"
#include "desk/core/Removals.h"
#include "desk/core/StoreEvents.h"
#include "desk/window/AlertHistory.h"
#include "desk/window/PriceChart.h"
#include "desk/window/ProxyFactory.h"
#include "desk/window/WatchedModel.h"
#include "desk/window/WindowKeys.h"
#include "render/ResultPage.h"
#include "search/Settings.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vendrix::desk {

using namespace window_parts;

// The writer passed in is used as is; without one, the window makes its own, parented to itself.
// The steps below depend on their order: FUndoAction must exist before SetRemovals, because
// ShowRemovals enables it. FWriter must exist before SetRemovals too, because a TRemovals of the
// window's own is built over it.
TDeskWindow::TDeskWindow(TStore& store, TStoreWriter* writer, QWidget* parent)
    : QWidget(parent, Qt::Window), FStore(store),
      // A writer of its own goes last, once what the window asked is written.
      FWriter(writer ? writer : new TStoreWriter(store.Path(), this)) {
    setWindowTitle(QStringLiteral("关注 - 速览客"));

    // One line per message told; plain text, so a store error's wording is never read as markup.
    FBanner = new QLabel(this);
    FBanner->setWordWrap(true);
    FBanner->setTextFormat(Qt::PlainText);
    FBanner->setStyleSheet(
        QStringLiteral("background:#fff4d6;border:1px solid #e0c060;padding:4px;"));
    // Stays hidden until Tell has something to show.
    FBanner->hide();
    FBanner->setAccessibleName(QStringLiteral("提示"));

    // What was just removed, with the way back.
    FUndoBar = new QWidget(this);
    FUndoBar->setObjectName(QStringLiteral("UndoBar"));
    FUndoBar->setStyleSheet(
        QStringLiteral("#UndoBar{background:#e8f1ff;border:1px solid #9dbbe6;}"));
    auto* undoLayout = new QHBoxLayout(FUndoBar);
    undoLayout->setContentsMargins(6, 2, 6, 2);
    FUndoText = new QLabel(FUndoBar);
    FUndoText->setTextFormat(Qt::PlainText);
    FUndoButton = new QPushButton(QStringLiteral("撤销"), FUndoBar);
    FUndoButton->setToolTip(QStringLiteral("撤销（Ctrl+Z）"));
    connect(FUndoButton, &QPushButton::clicked, this, &TDeskWindow::Undo);
    undoLayout->addWidget(FUndoText, 1);
    undoLayout->addWidget(FUndoButton);
    FUndoBar->hide();
    FUndoBar->setAccessibleName(QStringLiteral("撤销栏"));

    FSearches = new QTreeWidget(this);
    // Six columns. Column 0 also carries the saved search's id under kSearchIdRole, which
    // CurrentSearch, ShowEntry and the activation handler read back.
    FSearches->setHeaderLabels({QStringLiteral("保存的搜索"), QStringLiteral("条件"),
                                QStringLiteral("上次检查"), QStringLiteral("新宝贝"),
                                QStringLiteral("检查"), QStringLiteral("下次检查")});
    FSearches->setRootIsDecorated(false);
    FSearches->setAccessibleName(QStringLiteral("保存的搜索"));
    FSearches->setContextMenuPolicy(Qt::CustomContextMenu);
    FSearches->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    connect(FSearches, &QTreeWidget::customContextMenuRequested, this, &TDeskWindow::SearchMenu);
    // The time is taken here, not when the write runs. An id the store no longer has does nothing:
    // nothing is marked and no search is asked for.
    connect(FSearches, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        const qint64 id = item->data(0, kSearchIdRole).toLongLong();
        if (const auto s = FStore.SavedSearch(id)) {
            Write([id, now = QDateTime::currentSecsSinceEpoch()](TStore& store) {
                store.MarkLooked(id, now);
            });
            emit RunSearchRequested(s->Entry);
        }
    });

    FFilter = new QLineEdit(this);
    FFilter->setPlaceholderText(
        QStringLiteral("筛选关注的宝贝（标题、卖家、所在地、备注）（Ctrl+F）"));
    FFilter->setClearButtonEnabled(true);
    FFilter->setAccessibleName(QStringLiteral("筛选关注的宝贝"));
    // The clear button takes its name from Qt's action, which has no text.
    if (auto* clear = FFilter->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction")))
        clear->setText(QStringLiteral("清除筛选"));
    auto* exportButton = new QPushButton(QStringLiteral("导出…"), this);
    connect(exportButton, &QPushButton::clicked, this, &TDeskWindow::Export);
    // What alerts may tell, and what they told.
    auto* alertsButton = new QPushButton(QStringLiteral("提醒"), this);
    auto* alertsMenu = new QMenu(alertsButton);
    FPauseAction = alertsMenu->addAction(QStringLiteral("暂停提醒"));
    FPauseAction->setCheckable(true);
    // Another window may have changed it.
    connect(alertsMenu, &QMenu::aboutToShow, this, [this] {
        Guard([&] { FPauseAction->setChecked(FStore.AlertSettings().Paused); }, false);
    });
    // The check mark already shows the new state when the write is queued; a write that fails is
    // told in the banner.
    connect(FPauseAction, &QAction::triggered, this, [this](bool paused) {
        Write([paused](TStore& store) { store.SetAlertsPaused(paused); });
    });
    alertsMenu->addAction(QStringLiteral("最小降价…"), this, &TDeskWindow::EditMinDrop);
    alertsMenu->addAction(QStringLiteral("提醒记录…"), this, &TDeskWindow::ShowHistory);
    alertsButton->setMenu(alertsMenu);

    // The table shows the proxy, not the model. Rows sort by SortRole, and the filter box matches
    // its text case-insensitively in any column (key column -1). For this reason every table index
    // is mapped through FProxy before it reaches FModel rows, as Undo, ShowEntry, Selected and
    // ReloadItems do.
    FModel = new TWatchedModel(this);
    FProxy = new QSortFilterProxyModel(this);
    FProxy->setSourceModel(FModel);
    FProxy->setSortRole(TWatchedModel::SortRole);
    FProxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    FProxy->setFilterKeyColumn(-1);
    connect(FFilter, &QLineEdit::textChanged, FProxy, &QSortFilterProxyModel::setFilterFixedString);

    FTable = new QTableView(this);
    FTable->setModel(FProxy);
    FTable->setAccessibleName(QStringLiteral("关注的宝贝"));
    FTable->setSortingEnabled(true);
    // Newest first-seen first by default; RestoreLayout may replace this with the saved header
    // state.
    FTable->sortByColumn(TWatchedModel::FirstSeen, Qt::DescendingOrder);
    FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTable->setWordWrap(false);
    FTable->setTextElideMode(Qt::ElideRight);
    FTable->setIconSize(QSize(40, 40));
    FTable->verticalHeader()->setDefaultSectionSize(44);
    FTable->verticalHeader()->hide();
    FTable->horizontalHeader()->setStretchLastSection(true);
    // Each column at least as wide as its header; times as wide as they read.
    QHeaderView* header = FTable->horizontalHeader();
    // The widest time text, plus 12 pixels of room for padding and the sort arrow.
    const int timeWidth =
        FTable->fontMetrics().horizontalAdvance(QStringLiteral("00-00 00:00")) + 12;
    // Each column from Seller on gets the larger of its header's size hint and a floor. The floor
    // is timeWidth for the two time columns and 64 for the others. For example, a header hint of
    // 50 gives 64, and a hint of 90 stays 90.
    for (int c = TWatchedModel::Seller; c < TWatchedModel::ColumnCount; ++c)
        FTable->setColumnWidth(
            c, std::max(header->sectionSizeHint(c),
                        c == TWatchedModel::FirstSeen || c == TWatchedModel::LastSeen ? timeWidth
                                                                                      : 64));
    // Room for every column on a 1280-pixel screen; the title's tool tip has it whole.
    FTable->setColumnWidth(TWatchedModel::Title, 160);
    FTable->setColumnWidth(TWatchedModel::Picture, 48);
    FTable->setContextMenuPolicy(Qt::CustomContextMenu);
    // Delete and Enter in the table, and Delete in the search list, are handled in eventFilter
    // before the views see them.
    FTable->installEventFilter(this);
    FSearches->installEventFilter(this);
    connect(FTable, &QTableView::customContextMenuRequested, this, &TDeskWindow::ItemMenu);
    // Moving the current row redraws the chart for the new item.
    connect(FTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TDeskWindow::ShowChart);
    connect(FTable, &QTableView::activated, this, &TDeskWindow::OpenSelected);

    FChart = new TPriceChart(this);
    // The chart's history as a file: 导出价格记录… in its menu.
    FChart->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* exportHistory = new QAction(QStringLiteral("导出价格记录…"), FChart);
    connect(exportHistory, &QAction::triggered, this, [this] { ExportHistory(); });
    FChart->addAction(exportHistory);
    FNetwork = new QNetworkAccessManager(this);
    // Pictures go the way the search goes: through the user's proxy.
    FNetwork->setProxyFactory(new TProxyFactory(search::Settings().Proxy, search::ProcessVariable));

    auto* itemsPane = new QWidget(this);
    auto* itemsLayout = new QVBoxLayout(itemsPane);
    itemsLayout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->addWidget(FFilter, 1);
    bar->addWidget(exportButton);
    bar->addWidget(alertsButton);
    itemsLayout->addLayout(bar);
    itemsLayout->addWidget(FTable, 1);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->setAccessibleName(QStringLiteral("关注"));
    split->addWidget(FSearches);
    split->addWidget(itemsPane);
    split->addWidget(FChart);
    // Starting heights of the searches, items and chart panes; RestoreLayout may replace them.
    split->setSizes({170, 400, 190});
    for (int i = 0; i < split->count(); ++i)
        split->handle(i)->setAccessibleName(QStringLiteral("分隔条"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FBanner);
    layout->addWidget(FUndoBar);
    layout->addWidget(split, 1);
    FLimits = new QLabel(this);
    FLimits->setTextFormat(Qt::PlainText);
    FLimits->setObjectName(QStringLiteral("limits"));
    FLimits->setAccessibleName(QStringLiteral("平台调用"));
    layout->addWidget(FLimits);

    // The desk's keys, anywhere in it; the context menus show them.
    auto key = [this](const QString& text, const QList<QKeySequence>& keys, auto run) {
        auto* action = new QAction(text, this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, run);
        addAction(action);
        return action;
    };
    key(QStringLiteral("筛选"), {QKeySequence(Qt::CTRL | Qt::Key_F)}, [this] {
        FFilter->setFocus(Qt::ShortcutFocusReason);
        FFilter->selectAll();
    });
    // Closing hides the window without being spontaneous, so hideEvent saves the layout and stops
    // polling.
    key(QStringLiteral("关闭"), {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)},
        &QWidget::close);
    FTargetAction = key(QStringLiteral("目标价…"), {QKeySequence(Qt::CTRL | Qt::Key_T)},
                        &TDeskWindow::EditTarget);
    FNoteAction =
        key(QStringLiteral("备注…"), {QKeySequence(Qt::CTRL | Qt::Key_N)}, &TDeskWindow::EditNote);
    FRenameAction = key(QStringLiteral("重命名…"), {QKeySequence(Qt::Key_F2)},
                        [this] { RenameSearch(CurrentSearch()); });
    // It is not made through key, so it is not window-wide. Delete in the saved-searches list
    // removes a search instead of unwatching.
    FUnwatchAction = new QAction(QStringLiteral("取消关注"), this);
    FUnwatchAction->setShortcut(QKeySequence(Qt::Key_Delete));
    FUnwatchAction->setShortcutContext(Qt::WidgetShortcut); // the table's Delete, see eventFilter
    connect(FUnwatchAction, &QAction::triggered, this, &TDeskWindow::UnwatchSelected);
    FUndoAction =
        key(QStringLiteral("撤销"), {QKeySequence(Qt::CTRL | Qt::Key_Z)}, &TDeskWindow::Undo);
    // A box with its own typing to take back keeps Ctrl+Z.
    PutWindowKeysFirst(this, [](QWidget* focus, const QKeyEvent& key) {
        const auto* box = qobject_cast<QLineEdit*>(focus);
        return box && box->isUndoAvailable() && key.matches(QKeySequence::Undo);
    });

    // Passing null makes the window build its own TRemovals over FWriter, as the comment at the
    // constructor requires.
    SetRemovals(nullptr);
    // The store's changes, this process's as they are committed (the checker,
    // the recorder, the main window), shown at once; every part read once.
    FApply = new QTimer(this);
    // Zero interval and single shot: however many Changed signals arrive in one turn of the event
    // loop, ApplyChanges runs once, after control returns to the loop.
    FApply->setSingleShot(true);
    FApply->setInterval(0);
    connect(FApply, &QTimer::timeout, this, &TDeskWindow::ApplyChanges);
    connect(&TStoreEvents::Instance(), &TStoreEvents::Changed, this, &TDeskWindow::StoreChanged);
    Reload();
    // Another Vendrix process changed the store: announced like this one's.
    FFollow = new QTimer(this);
    FFollow->setInterval(kFollowInterval);
    connect(FFollow, &QTimer::timeout, this, &TDeskWindow::Follow);
    // The version is recorded now, so the first Follow (from showEvent) announces only changes
    // made since construction. When the read fails, FDataVersion keeps its starting value.
    Guard([&] { FDataVersion = FStore.DataVersion(); }, false);

    // Wide enough for every column where the screen allows.
    const int wanted = header->length() + FTable->verticalScrollBar()->sizeHint().width() +
                       2 * FTable->frameWidth() + layout->contentsMargins().left() +
                       layout->contentsMargins().right() + 4;
    const QRect screen = this->screen()->availableGeometry();
    // Continuing the example: 1039 wide on a 1280-pixel screen, 800 on an 800-pixel one, and never
    // narrower than 900 where the screen allows. The height is 760 or the screen's height,
    // whichever is less.
    resize(std::min(std::max(wanted, 900), screen.width()), std::min(760, screen.height()));
    // Set before RestoreLayout, which restores the pane sizes into it; SaveLayout reads it too.
    FSplit = split;
    RestoreLayout();
}

namespace {

// Layout state is kept in the store as Base64 text; this turns it back into the bytes Qt's restore
// calls take.
QByteArray FromText(const std::string& text) {
    return QByteArray::fromBase64(QByteArray::fromStdString(text));
}

std::string ToText(const QByteArray& bytes) {
    return bytes.toBase64().toStdString();
}

} // namespace

// All three preferences are read in one try, so a single failed read leaves every part at its
// default. An empty preference, one never saved, skips only its own part.
void TDeskWindow::RestoreLayout() {
    std::string geometry, columns, panes;
    try {
        geometry = FStore.Preference("desk.geometry");
        columns = FStore.Preference("desk.columns");
        panes = FStore.Preference("desk.panes");
    } catch (const TStoreError&) {
        return; // the defaults, then
    }
    if (!geometry.empty())
        restoreGeometry(FromText(geometry));
    if (!columns.empty())
        FTable->horizontalHeader()->restoreState(FromText(columns));
    if (!panes.empty())
        FSplit->restoreState(FromText(panes));
}

// The state is captured now as Base64 text; the store write happens later on the writer, and a
// failure reaches the banner through Write.
void TDeskWindow::SaveLayout() {
    // A store that cannot take it says so and keeps the last layout.
    Write([geometry = ToText(saveGeometry()),
           columns = ToText(FTable->horizontalHeader()->saveState()),
           panes = ToText(FSplit->saveState())](TStore& store) {
        store.SetPreference("desk.geometry", geometry);
        store.SetPreference("desk.columns", columns);
        store.SetPreference("desk.panes", panes);
    });
}

// A hidden window has already saved its layout in hideEvent, so only a visible one saves here.
TDeskWindow::~TDeskWindow() {
    // Still open when the program ends.
    if (isVisible())
        SaveLayout();
}

// Spontaneous hides, such as the window system minimizing the window, neither save nor stop
// polling; an explicit hide or close does both. showEvent starts polling again.
void TDeskWindow::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) {
        SaveLayout();
        FFollow->stop();
    }
    QWidget::hideEvent(event);
}

// Ownership rule: a TRemovals this window made (parented to it) is deleted, while one handed in
// from outside is only disconnected and stays with its owner. Null means a new one of the window's
// own over FWriter. ShowRemovals then brings the bar in line with the new one.
void TDeskWindow::SetRemovals(TRemovals* removals) {
    if (FRemovals && FRemovals->parent() == this)
        delete FRemovals;
    else if (FRemovals)
        disconnect(FRemovals, nullptr, this, nullptr);
    FRemovals = removals ? removals : new TRemovals(*FWriter, this);
    connect(FRemovals, &TRemovals::Changed, this, &TDeskWindow::ShowRemovals);
    ShowRemovals();
}

// The bar is shown, and Ctrl+Z enabled, exactly while the removals have something to take back.
void TDeskWindow::ShowRemovals() {
    FUndoText->setText(FRemovals->LastText());
    FUndoBar->setVisible(!FRemovals->Empty());
    FUndoAction->setEnabled(!FRemovals->Empty());
}

// FAsk, when set, answers in place of the message box. The box's default button is No, so Enter
// declines.
bool TDeskWindow::Ask(const QString& title, const QString& text) {
    if (FAsk)
        return FAsk(this, title, text);
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

// Nothing happens when the undo fails (told by Guard) or there was nothing to undo. Both parts are
// reloaded, since what came back may be a saved search or items; a returned search id is then made
// current in the list.
void TDeskWindow::Undo() {
    std::optional<TRemovals::TUndone> undone;
    if (!Guard([&] { undone = FRemovals->Undo(); }) || !undone)
        return;
    Reload();
    if (undone->SearchId)
        ShowEntry(undone->SearchId, {});
    // The items back, selected, so one more look shows them all.
    FTable->clearSelection();
    for (const std::string& iid : undone->Iids) {
        // A row of -1 gives an invalid model index; a row hidden by the filter maps to an invalid
        // proxy index. Either way that item is simply not selected.
        const int row = FModel->RowOf(Q(iid));
        const QModelIndex index = FProxy->mapFromSource(FModel->index(row, TWatchedModel::Title));
        if (row >= 0 && index.isValid())
            FTable->selectionModel()->select(index, QItemSelectionModel::Select |
                                                        QItemSelectionModel::Rows);
    }
    // As long as removals remain, the bar keeps its undo role. Only after the last one is undone
    // does the bar become a note of what came back, with its button hidden.
    if (!FRemovals->Empty())
        return;
    // Nothing more to take back: say what came back where the bar was.
    FUndoText->setText(undone->Text);
    FUndoBar->show();
    FUndoButton->hide();
}

// 0 means no search is selected; RenameSearch and RemoveSearch are handed it as such.
qint64 TDeskWindow::CurrentSearch() const {
    const QTreeWidgetItem* item = FSearches->currentItem();
    return item ? item->data(0, kSearchIdRole).toLongLong() : 0;
}

// Only TStoreError is caught: it is logged, told under kStoreCause, and the call returns false;
// other exceptions pass through. Reads pass writes=false, so a read that succeeds does not hide
// the message of a write that failed.
bool TDeskWindow::Guard(const std::function<void()>& change, bool writes) {
    try {
        change();
    } catch (const TStoreError& e) {
        qCWarning(lcDesk, "%s", e.what());
        Tell(e.UserMessage(), TDeskWindow::kStoreCause);
        return false;
    }
    // A change went in: the store's trouble (a full disk...) has passed.
    if (writes)
        Untell(TDeskWindow::kStoreCause);
    return true;
}

// `change` runs on the writer. `then` runs only after a change that went in, and never after a
// failure.
void TDeskWindow::Write(TStoreWriter::TWork change, std::function<void()> then) {
    FWriter->Run(
        std::move(change),
        [this, then = std::move(then)](const std::optional<TStoreError>& error) {
            if (error) {
                qCWarning(lcDesk, "%s", error->what());
                Tell(error->UserMessage(), TDeskWindow::kStoreCause);
            } else {
                // A change went in: the store's trouble (a full disk...) has passed.
                Untell(TDeskWindow::kStoreCause);
                if (then)
                    then();
            }
        },
        this);
}

// Empty and repeated messages are ignored, so the same error met on every reload shows once.
void TDeskWindow::Tell(const QString& message) {
    if (message.isEmpty() || FTold.contains(message))
        return;
    FTold << message;
    FBanner->setText(FTold.join('\n'));
    FBanner->show();
}

// The cause is recorded with the message so Untell can later drop every message of that cause
// together.
void TDeskWindow::Tell(const QString& message, const QString& cause) {
    Tell(message);
    if (!message.isEmpty() && !FCauses.values(cause).contains(message))
        FCauses.insert(cause, message);
}

// removeAll takes the message text off the banner even if the same text was also told under
// another cause or with none. The banner hides once nothing is left.
void TDeskWindow::Untell(const QString& cause) {
    const QStringList gone = FCauses.values(cause);
    if (gone.isEmpty())
        return;
    FCauses.remove(cause);
    for (const QString& message : gone)
        FTold.removeAll(message);
    FBanner->setText(FTold.join('\n'));
    FBanner->setVisible(!FTold.isEmpty());
}

// The list is redrawn only on a real change. ReloadSearches reads FChecking and FCheckingSince for
// the 正在检查 text and the blank next-check cell.
void TDeskWindow::SetChecking(qint64 searchId, qint64 since) {
    if (FChecking == searchId && FCheckingSince == since)
        return;
    FChecking = searchId;
    FCheckingSince = since;
    ReloadSearches();
}

void TDeskWindow::SetLimits(const QString& text) {
    FLimits->setText(text);
}

QString TDeskWindow::Limits() const {
    return FLimits->text();
}

void TDeskWindow::Reload() {
    ReloadSearches();
    ReloadItems();
}

// A failed read keeps the old version, so nothing is announced. A new version is broadcast to
// every listener, this window's StoreChanged included, as if this process had changed every part.
void TDeskWindow::Follow() {
    std::int64_t version = FDataVersion;
    if (Guard([&] { version = FStore.DataVersion(); }, false) && version != FDataVersion) {
        FDataVersion = version;
        // What changed is not known: every part.
        emit TStoreEvents::Instance().Changed(kEveryStoreChange);
    }
}

// Other parts are masked out, so a change to rules alone never starts the timer.
void TDeskWindow::StoreChanged(TStoreChanges what) {
    // The window shows neither rules, snapshots nor preferences.
    FPending |= what & (kItemParts | EStoreChange::SavedSearches);
    if (FPending)
        FApply->start();
}

// A part already reloaded directly (as by Reload) has its bit cleared, so a timer that fires
// afterwards skips it.
void TDeskWindow::ApplyChanges() {
    // Each reload takes its parts off the pending ones.
    if (FPending.testFlag(EStoreChange::SavedSearches))
        ReloadSearches();
    if (FPending & kItemParts)
        ReloadItems();
}

// The first Follow catches changes made elsewhere while the window was hidden; polling then
// continues every kFollowInterval until a non-spontaneous hide.
void TDeskWindow::showEvent(QShowEvent* event) {
    Follow();
    FFollow->start();
    QWidget::showEvent(event);
}

// The bit is cleared before the read, so a failed read is not tried again until the next announced
// change. The current search is remembered by id because clear() drops it, and the list is rebuilt
// in the store's order.
void TDeskWindow::ReloadSearches() {
    FPending &= ~TStoreChanges(EStoreChange::SavedSearches);
    std::vector<TSavedSearch> searches;
    if (!Guard([&] { searches = FStore.SavedSearches(); }, false))
        return;
    const qint64 current = FSearches->currentItem()
                               ? FSearches->currentItem()->data(0, kSearchIdRole).toLongLong()
                               : 0;
    FSearches->clear();
    for (const TSavedSearch& s : searches) {
        auto* item = new QTreeWidgetItem(FSearches);
        item->setText(0, Q(CutText(s.Name, 60)));
        // Renamed, it still says what it searches for.
        QString summary = Q(Summary(s.Entry, s.CategoryName));
        const std::string& keyword = s.Entry.Controls.KeyWord;
        // For example, a search renamed 我的相机 with keyword 相机 reads 「相机」 · followed by the summary;
        // a search still under its default name gets no prefix.
        if (!keyword.empty() && s.Name != DefaultName(s.Entry, s.CategoryName))
            summary = QStringLiteral("「%1」 · ").arg(Q(CutText(keyword, 30))) + summary;
        item->setText(1, summary);
        QString last =
            s.LastCheck
                ? QDateTime::fromSecsSinceEpoch(s.LastCheck).toString(QStringLiteral("MM-dd HH:mm"))
                : QStringLiteral("未检查");
        // The failure count and the first 40 characters of the error follow the time; the full
        // error is in the tool tip.
        if (!s.LastError.empty()) {
            // The reason in sight, the whole of it in the tool tip.
            last += QStringLiteral("（失败 %1 次：%2）")
                        .arg(s.Failures)
                        .arg(Q(CutText(s.LastError, 40)));
            item->setToolTip(2, Q(s.LastError).toHtmlEscaped());
            item->setForeground(2, QColor(0xb0, 0x20, 0x20));
        }
        // This replaces the last-check text, failure note included, for the search under way; the
        // tool tip and red colour set above remain.
        if (s.Id == FChecking)
            last = QStringLiteral("正在检查（自 %1）")
                       .arg(QDateTime::fromSecsSinceEpoch(FCheckingSince)
                                .toString(QStringLiteral("HH:mm:ss")));
        item->setText(2, last);
        item->setText(3, s.NewSinceLooked ? QString::number(s.NewSinceLooked) : QString());
        item->setText(4, Q(CheckIntervalName(s.IntervalSeconds)));
        // The cell stays blank for a search with no interval, with no known next time, or being
        // checked now. Times today show HH:mm; other days show MM-dd HH:mm.
        if (s.IntervalSeconds > 0 && s.NextCheck > 0 && s.Id != FChecking) {
            const QDateTime next = QDateTime::fromSecsSinceEpoch(s.NextCheck);
            item->setText(5, next.date() == QDate::currentDate()
                                 ? next.toString(QStringLiteral("HH:mm"))
                                 : next.toString(QStringLiteral("MM-dd HH:mm")));
        }
        item->setData(0, kSearchIdRole, qint64(s.Id));
        if (s.Id == current)
            FSearches->setCurrentItem(item);
    }
}

// The current item and the selection are remembered by iid before SetItems, because the model's
// rows change under them, and are then found again by iid. The current row is set first and the
// old selection added after it. Snapshots that fail to load leave the model's earlier ones in
// place.
void TDeskWindow::ReloadItems() {
    FPending &= ~kItemParts;
    std::vector<TWatchedItem> items;
    if (!Guard([&] { items = FStore.WatchedItems(); }, false))
        return;
    const QModelIndex current = FTable->currentIndex();
    const QString iid =
        current.isValid() ? current.data(TWatchedModel::IidRole).toString() : QString();
    QStringList selected;
    for (const QModelIndex& index : FTable->selectionModel()->selectedRows())
        selected << index.data(TWatchedModel::IidRole).toString();
    FModel->SetItems(std::move(items));
    std::map<std::string, TMarketSnapshot> snapshots;
    if (Guard([&] { snapshots = FStore.LatestSnapshotsOfWatched(); }, false))
        FModel->SetSnapshots(std::move(snapshots));
    if (!iid.isEmpty())
        ShowEntry(0, iid);
    // A reload (another window's change) keeps what was selected.
    for (const QString& one : selected) {
        const QModelIndex index =
            FProxy->mapFromSource(FModel->index(FModel->RowOf(one), TWatchedModel::Title));
        if (index.isValid())
            FTable->selectionModel()->select(index, QItemSelectionModel::Select |
                                                        QItemSelectionModel::Rows);
    }
    // The chart follows: cleared when its item went, its target redrawn.
    ShowChart();
    FetchPictures();
}

// Each URL is asked for at most once in the window's life, even when its download fails. Only web
// URLs are fetched.
void TDeskWindow::FetchPictures() {
    for (const TWatchedItem& w : FModel->Items()) {
        const QString url = Q(w.Item.PicUrl);
        if (url.isEmpty() || !render::IsWebUrlText(w.Item.PicUrl) || FAskedPictures.contains(url))
            continue;
        FAskedPictures.insert(url);
        QNetworkReply* reply = FNetwork->get(QNetworkRequest(QUrl(url)));
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            // A download that grows past kMaxPictureBytes is aborted; the read below is capped at
            // the same size.
            if (received > kMaxPictureBytes)
                reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
            reply->deleteLater();
            QPixmap picture;
            // An aborted or failed reply, or bytes that are not a picture, leave the item without
            // one. Good pictures are scaled to 40×40 with their aspect kept, to match the table's
            // icon size.
            if (reply->error() == QNetworkReply::NoError &&
                picture.loadFromData(reply->read(kMaxPictureBytes)))
                FModel->SetPicture(
                    url, picture.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        });
    }
}

// 0 skips the search part and an empty iid skips the item part. An item hidden by the filter is
// not made current.
void TDeskWindow::ShowEntry(qint64 searchId, const QString& iid) {
    if (searchId)
        for (int i = 0; i < FSearches->topLevelItemCount(); ++i)
            if (FSearches->topLevelItem(i)->data(0, kSearchIdRole).toLongLong() == searchId)
                FSearches->setCurrentItem(FSearches->topLevelItem(i));
    if (!iid.isEmpty()) {
        const int row = FModel->RowOf(iid);
        if (row >= 0) {
            const QModelIndex index =
                FProxy->mapFromSource(FModel->index(row, TWatchedModel::Title));
            if (index.isValid()) {
                FTable->setCurrentIndex(index);
                FTable->scrollTo(index);
            }
        }
    }
}

// Selected rows are mapped back to model rows; a row for which At returns null is left out.
std::vector<const TWatchedItem*> TDeskWindow::Selected() const {
    std::vector<const TWatchedItem*> out;
    for (const QModelIndex& index : FTable->selectionModel()->selectedRows())
        if (const TWatchedItem* w = FModel->At(FProxy->mapToSource(index).row()))
            out.push_back(w);
    return out;
}

// With no current row, the chart gets an empty history and no target, which clears it. A failed
// read draws an empty history; the target still comes from the model.
void TDeskWindow::ShowChart() {
    const QModelIndex current = FTable->currentIndex();
    std::vector<TObservation> history;
    std::optional<std::int64_t> target;
    if (current.isValid()) {
        const QString iid = current.data(TWatchedModel::IidRole).toString();
        Guard([&] { history = FStore.Observations(iid.toStdString()); }, false);
        if (const TWatchedItem* w = FModel->At(FModel->RowOf(iid)))
            target = w->TargetCents;
    }
    FChart->SetObservations(std::move(history), target);
}

// The table's Delete unwatches and Return or Enter opens; both keys are consumed so the table does
// not act on them too. Delete in the search list removes the current search, passing 0 when none
// is current.
bool TDeskWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FTable && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete) {
            UnwatchSelected();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            OpenSelected();
            return true;
        }
    }
    if (watched == FSearches && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        RemoveSearch(CurrentSearch());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vendrix::desk
