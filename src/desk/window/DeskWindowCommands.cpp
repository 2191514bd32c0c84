// The desk window's commands: opening, copying, removing, renaming, targets
// and notes, the menus, exports and the alerts' settings.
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

bool TDeskWindow::ExportHistory() {
    const QModelIndex current = FTable->currentIndex();
    // Finds the item by the iid the current index carries rather than by its row number, so the
    // lookup does not depend on how the table sorts or filters its rows; no current row, or an iid
    // the model no longer has, returns false without asking.
    const TWatchedItem* w =
        current.isValid()
            ? FModel->At(FModel->RowOf(current.data(TWatchedModel::IidRole).toString()))
            : nullptr;
    if (!w)
        return false;
    // The job keeps its own copy of the item, not a pointer into the model, because Content runs
    // only after the dialog, when the model may have been read again.
    const TFoundItem item = w->Item;
    const TExportJob job{
        QStringLiteral("导出价格记录"),
        ExportFileName(QString::fromStdString(CutText(item.Title, 20)), QDate::currentDate()),
        [this, item](bool json) {
            std::vector<TObservation> history;
            // A read-only Guard: a failed read is told and leaves the history empty, and the file
            // is still written with the item's details alone.
            Guard([&] { history = FStore.Observations(item.Iid); }, false);
            return json ? HistoryJson(item, history) : HistoryCsv(item, history);
        }};
    QString error;
    // RunExport leaves the error empty when no file was chosen, so only a real failure puts a line
    // in the banner.
    if (RunExport(&FStore, FWriter, FAskSaveFile, this, job, &error))
        return true;
    if (!error.isEmpty())
        Tell(error);
    return false;
}

// Opens each selected item separately and skips links that IsWebUrlText does not accept; the main
// window's opener is used when one was given, because it can report a browser that did not open.
void TDeskWindow::OpenSelected() {
    for (const TWatchedItem* w : Selected()) {
        if (!render::IsWebUrlText(w->Item.Link))
            continue;
        const QUrl link(Q(w->Item.Link));
        if (FOpenLink)
            FOpenLink(link);
        else
            QDesktopServices::openUrl(link);
    }
}

// One link per line, in the order Selected gives; with nothing selected the clipboard is set to
// empty text.
void TDeskWindow::CopySelectedLinks() {
    QStringList links;
    for (const TWatchedItem* w : Selected())
        links << Q(w->Item.Link);
    QApplication::clipboard()->setText(links.join('\n'));
}

// Removes through FRemovals so that Ctrl+Z can bring the items back. Only a selection of two or
// more is asked about; for three items the question reads "取消关注这 3 件宝贝？". The table is read again
// only when Guard reports that the removal went through.
void TDeskWindow::UnwatchSelected() {
    std::vector<std::string> iids;
    for (const TWatchedItem* w : Selected())
        iids.push_back(w->Item.Iid);
    if (iids.empty())
        return;
    if (iids.size() > 1 &&
        !Ask(
            QStringLiteral("取消关注"),
            QStringLiteral("取消关注这 %1 件宝贝？它们的目标价和备注一起去掉（可以撤销：Ctrl+Z）。")
                .arg(iids.size())))
        return;
    if (Guard([&] { FRemovals->Unwatch(iids); }))
        ReloadItems();
}

void TDeskWindow::RemoveSearch(qint64 id) {
    // An id of 0 stands for no search and does nothing.
    if (id && Guard([&] { FRemovals->RemoveSearch(id); }))
        ReloadSearches();
}

// The current name is offered as the default. Cancel and a blank or whitespace-only answer change
// nothing. The name is trimmed, cut with CutText to 100 and written through the writer, so the
// tree changes through the store's announcement, not here.
void TDeskWindow::RenameSearch(qint64 id) {
    const auto s = id ? FStore.SavedSearch(id) : std::nullopt;
    if (!s)
        return;
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, QStringLiteral("重命名"), QStringLiteral("名称："),
                              QLineEdit::Normal, Q(s->Name), &ok);
    if (ok && !name.trimmed().isEmpty())
        Write([id, name = CutText(name.trimmed().toStdString(), 100)](TStore& store) {
            store.RenameSavedSearch(id, name);
        });
}

// Works only with exactly one item selected. A non-empty answer that ParseCents rejects is told
// under kTargetCause and nothing is written. Any accepted answer first takes that line away, then
// writes whatever ParseCents gave, so an empty answer reaches SetTarget as its result for empty
// text.
void TDeskWindow::EditTarget() {
    const auto selected = Selected();
    if (selected.size() != 1)
        return;
    const TWatchedItem& w = *selected.front();
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, QStringLiteral("目标价"),
        QStringLiteral("到手价（价格 + 运费）降到多少时提醒？空：不提醒"), QLineEdit::Normal,
        w.TargetCents ? Q(FormatCents(*w.TargetCents)) : QString(), &ok);
    if (!ok)
        return;
    const auto cents = ParseCents(text.trimmed().toStdString());
    if (!text.trimmed().isEmpty() && !cents) {
        Tell(QStringLiteral("目标价应是一个价格，例如 99 或 99.50。"), kTargetCause);
        return;
    }
    Untell(kTargetCause);
    Write([iid = w.Item.Iid, cents](TStore& store) { store.SetTarget(iid, cents); });
}

// An empty note is written as well, since only Cancel skips the write; the text is cut with
// CutText to 200.
void TDeskWindow::EditNote() {
    const auto selected = Selected();
    if (selected.size() != 1)
        return;
    const TWatchedItem& w = *selected.front();
    bool ok = false;
    const QString note = QInputDialog::getText(
        this, QStringLiteral("备注"), QStringLiteral("备注："), QLineEdit::Normal, Q(w.Note), &ok);
    if (ok)
        Write([iid = w.Item.Iid, note = CutText(note.toStdString(), 200)](TStore& store) {
            store.SetNote(iid, note);
        });
}

// The target and note actions are the window's shared ones, so they carry their keys. They are
// disabled here when more than one item is selected and enabled again once exec returns. The
// exclusion entries appear only for a single item, and the seller entry only when it has a seller
// name.
void TDeskWindow::ItemMenu(const QPoint& pos) {
    if (Selected().empty())
        return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("在浏览器中打开"), this, &TDeskWindow::OpenSelected);
    menu.addAction(QStringLiteral("复制链接"), this, &TDeskWindow::CopySelectedLinks);
    menu.addSeparator();
    FTargetAction->setEnabled(Selected().size() == 1);
    FNoteAction->setEnabled(Selected().size() == 1);
    menu.addAction(FTargetAction);
    menu.addAction(FNoteAction);
    menu.addSeparator();
    if (const auto selected = Selected(); selected.size() == 1) {
        const QString seller = Q(selected[0]->Item.Nick);
        if (!seller.isEmpty())
            menu.addAction(QStringLiteral("排除此卖家"), this,
                           [this, seller] { emit ExcludeRequested(ERuleKind::Seller, seller); });
        menu.addAction(QStringLiteral("排除含…的宝贝"), this, [this] {
            bool ok = false;
            const QString word =
                QInputDialog::getText(this, QStringLiteral("排除含…的宝贝"),
                                      QStringLiteral("标题含这个词的宝贝不再算进行情和提醒："),
                                      QLineEdit::Normal, {}, &ok);
            if (ok && !word.trimmed().isEmpty())
                emit ExcludeRequested(ERuleKind::Word, word.trimmed());
        });
        menu.addSeparator();
    }
    {
        bool allMuted = false;
        // The mute box is checked only when every selected item is already muted; the menu
        // returned earlier when nothing was selected. A failed read is told and leaves the box
        // unchecked. Toggling hands the new state to MuteSelected for the whole selection.
        Guard(
            [&] {
                const auto muted = FStore.AlertSettings().MutedItems;
                allMuted = std::ranges::all_of(Selected(), [&](const TWatchedItem* w) {
                    return muted.count(w->Item.Iid) > 0;
                });
            },
            false);
        QAction* mute = menu.addAction(QStringLiteral("不提醒此宝贝"), this,
                                       [this](bool muted) { MuteSelected(muted); });
        mute->setCheckable(true);
        mute->setChecked(allMuted);
    }
    menu.addAction(FUnwatchAction);
    menu.exec(FTable->viewport()->mapToGlobal(pos));
    // exec blocks until the menu closes, so this runs after the choice. Without it a multi-item
    // menu would leave the Ctrl+T and Ctrl+N keys dead.
    FTargetAction->setEnabled(true);
    FNoteAction->setEnabled(true);
}

void TDeskWindow::SearchMenu(const QPoint& pos) {
    QTreeWidgetItem* item = FSearches->itemAt(pos);
    if (!item)
        return;
    const qint64 id = item->data(0, kSearchIdRole).toLongLong();
    QMenu menu(this);
    // Emits the tree's own itemActivated, so 搜索 runs the search the same way activating the row
    // does.
    menu.addAction(QStringLiteral("搜索"), this,
                   [this, item] { emit FSearches->itemActivated(item, 0); });
    // Makes the clicked row current, because the shared rename action carries no id of its own.
    FSearches->setCurrentItem(item);
    menu.addAction(FRenameAction);
    menu.addAction(QStringLiteral("立即检查"), this, [this, id] { emit CheckNowRequested(id); })
        ->setEnabled(id != FChecking);
    menu.addAction(QStringLiteral("分析行情"), this, [this, id] { emit MarketRequested(id); });
    QMenu* every = menu.addMenu(QStringLiteral("检查间隔"));
    const auto saved = FStore.SavedSearch(id);
    for (const auto& [seconds, name] : kCheckIntervals) {
        // Each interval choice is checked when it matches the saved search's interval. The time is
        // captured when the choice is clicked, not when the writer runs it.
        QAction* choice = every->addAction(QString::fromUtf8(name), this, [this, id, seconds] {
            Write([id, seconds, now = QDateTime::currentSecsSinceEpoch()](TStore& store) {
                store.SetCheckInterval(id, seconds, now);
            });
        });
        choice->setCheckable(true);
        choice->setChecked(saved && saved->IntervalSeconds == seconds);
    }
    QAction* mute = menu.addAction(QStringLiteral("不提醒此搜索"), this, [this, id](bool muted) {
        Write([id, muted](TStore& store) { store.SetSearchMuted(id, muted); });
    });
    mute->setCheckable(true);
    // A read-only Guard: if the settings cannot be read, the failure is told and the box stays
    // unchecked.
    Guard([&] { mute->setChecked(FStore.AlertSettings().MutedSearches.count(id) > 0); }, false);
    menu.addSeparator();
    menu.addAction(QStringLiteral("删除"), this, [this, id] { RemoveSearch(id); })
        ->setShortcut(QKeySequence(Qt::Key_Delete));
    menu.exec(FSearches->viewport()->mapToGlobal(pos));
}

TExportJob TDeskWindow::WatchedExport() {
    return {QStringLiteral("导出关注的宝贝"),
            ExportFileName(QStringLiteral("关注的宝贝"), QDate::currentDate()), [this](bool json) {
                // What the store holds now, another window's changes included.
                ReloadItems();
                std::vector<TWatchedItem> rows;
                for (int r = 0; r < FProxy->rowCount(); ++r)
                    if (const TWatchedItem* w =
                            FModel->At(FProxy->mapToSource(FProxy->index(r, 0)).row()))
                        rows.push_back(*w);
                return json ? WatchedJson(rows) : WatchedCsv(rows);
            }};
}

// Writes without the dialog and without remembering a folder; the outcome is reported as Export
// reports it.
bool TDeskWindow::ExportTo(const QString& path) {
    QString error;
    const bool written = WriteExportJob(path, WatchedExport(), &error);
    return Exported(written, error);
}

bool TDeskWindow::Export() {
    QString error;
    const bool written = RunExport(&FStore, FWriter, FAskSaveFile, this, WatchedExport(), &error);
    return Exported(written, error);
}

bool TDeskWindow::Exported(bool written, const QString& error) {
    if (!written) {
        Tell(error);
        return false;
    }
    // Rows the filter hid are not in the file: say so rather than drop them silently.
    const int hidden = FModel->rowCount() - FProxy->rowCount();
    if (hidden > 0)
        Tell(QStringLiteral("已导出 %1 件；筛选「%2」隐藏的 %3 件没有导出。")
                 .arg(FProxy->rowCount())
                 .arg(FFilter->text())
                 .arg(hidden),
             kExportCause);
    else
        Untell(kExportCause);
    return true;
}

// One write sets the same state for every selected item. The iids are copied out so the work does
// not hold pointers into the model.
void TDeskWindow::MuteSelected(bool muted) {
    std::vector<std::string> iids;
    for (const TWatchedItem* w : Selected())
        iids.push_back(w->Item.Iid);
    Write([iids = std::move(iids), muted](TStore& store) {
        for (const std::string& iid : iids)
            store.SetItemMuted(iid, muted);
    });
}

void TDeskWindow::EditMinDrop() {
    TDropRule rule;
    // Stops when the current rule cannot be read, because Guard has already told why; Cancel also
    // writes nothing.
    if (!Guard([&] { rule = FStore.DropRule(); }, false))
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("最小降价"));
    auto* yuan = new QDoubleSpinBox(&dialog);
    yuan->setRange(0, 100000);
    yuan->setDecimals(2);
    yuan->setPrefix(QStringLiteral("¥"));
    yuan->setValue(static_cast<double>(rule.MinCents) / 100);
    auto* percent = new QSpinBox(&dialog);
    percent->setRange(0, 100);
    percent->setSuffix(QStringLiteral(" %"));
    percent->setValue(rule.MinPercent);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* form = new QFormLayout(&dialog);
    form->addRow(new QLabel(
        QStringLiteral("降价至少这么多（两个都要达到）才提醒；到目标价总会提醒。"), &dialog));
    form->addRow(QStringLiteral("至少降："), yuan);
    form->addRow(QStringLiteral("至少降价格的："), percent);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Rounding keeps float error out of the cents: ¥12.34 can come back as 1233.999…, and llround
    // makes it 1234.
    rule.MinCents = std::llround(yuan->value() * 100);
    rule.MinPercent = percent->value();
    Write([rule](TStore& store) { store.SetDropRule(rule); });
}

TAlertHistory* TDeskWindow::ShowHistory() {
    // Created once and held in a QPointer, so a history that was destroyed is made again. As a
    // child with the Window flag it is a top-level window that goes with the desk. An existing
    // history is read again before it is shown.
    if (!FHistory) {
        FHistory = new TAlertHistory(FStore, this);
        FHistory->setWindowFlag(Qt::Window);
        connect(FHistory, &TAlertHistory::OpenRequested, this, &TDeskWindow::OpenRecord);
        connect(FHistory, &TAlertHistory::LinkRequested, this, [this](const QUrl& link) {
            if (FOpenLink)
                FOpenLink(link);
            else
                QDesktopServices::openUrl(link);
        });
    } else {
        FHistory->Reload();
    }
    FHistory->show();
    FHistory->raise();
    FHistory->activateWindow();
    return FHistory;
}

void TDeskWindow::ReloadHistory() {
    // A hidden history is not read now; ShowHistory reads it when it is next opened.
    if (FHistory && FHistory->isVisible())
        FHistory->Reload();
}

void TDeskWindow::OpenRecord(TAlertRecord record) {
    // Marks the record opened through the writer; the history is read again only after that write
    // succeeds.
    Write([id = record.Id, now = QDateTime::currentSecsSinceEpoch()](
              TStore& store) { store.MarkAlertOpened(id, now); },
          [this] { ReloadHistory(); });
    show();
    raise();
    activateWindow();
    if (!record.Iid.empty()) {
        ShowEntry(record.SearchId, Q(record.Iid));
        return;
    }
    // Only top-level rows are searched. A match is activated as the menu's 搜索 does, and a search
    // that is gone is told by name, cut with CutText to 40.
    for (int i = 0; i < FSearches->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = FSearches->topLevelItem(i);
        if (item->data(0, kSearchIdRole).toLongLong() == record.SearchId) {
            FSearches->setCurrentItem(item);
            emit FSearches->itemActivated(item, 0);
            return;
        }
    }
    Tell(QStringLiteral("「%1」已不在保存的搜索里。").arg(Q(CutText(record.SearchName, 40))));
}

} // namespace vendrix::desk
