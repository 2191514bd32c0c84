#pragma once

#include "desk/core/Rules.h"
#include "desk/core/Store.h"
#include "desk/core/StoreWriter.h"
#include "desk/window/ExportFlow.h"

#include <QMainWindow>
#include <QMultiHash>
#include <QPointer>
#include <QUrl>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QPushButton;
class QSortFilterProxyModel;
class QSplitter;
class QTableView;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace vendrix::desk {

class TAlertHistory;
class TPriceChart;
class TRemovals;
class TWatchedModel;

// The desk: saved searches, watched items with their price chart, export.
// A window of its own beside the main window; it reads and changes the store
// and asks the main window, through RunSearchRequested, to run a saved search.
// Every removal can be taken back (Ctrl+Z, 撤销 in the bar that says what
// was removed); removing more than one item asks first. Its keys work
// wherever the focus is in it: Ctrl+F the filter, Escape / Ctrl+W close,
// Ctrl+T target, Ctrl+N note, F2 rename, Delete remove, Ctrl+Z undo.
class TDeskWindow : public QWidget {
    Q_OBJECT

public:
    // Reads `store`; writes through `writer`, or a writer of its own when
    // none is given.
    explicit TDeskWindow(TStore& store, TStoreWriter* writer = nullptr, QWidget* parent = nullptr);
    ~TDeskWindow() override;

    // What opens an item's link in the desktop's browser, and says so when
    // that failed: the program gives the main window's opener. Without one,
    // QDesktopServices, which cannot tell that no browser opened.
    using TLinkOpener = std::function<void(const QUrl& link)>;
    void SetLinkOpener(TLinkOpener opener) { FOpenLink = std::move(opener); }

    // The removals to take back: the desk's own, shared with the main
    // window's 取消关注. Without one the window keeps its own.
    void SetRemovals(TRemovals* removals);
    TRemovals* Removals() const { return FRemovals; }
    // Where the window's changes go (tests wait on it).
    TStoreWriter& Writer() const { return *FWriter; }
    // What asks before removing more than one, as QMessageBox::question does
    // (its default); true to go on. Tests give their own.
    using TAsker = std::function<bool(QWidget* parent, const QString& title, const QString& text)>;
    void SetAsker(TAsker asker) { FAsk = std::move(asker); }
    // Puts the last removal back (Ctrl+Z, 撤销) and shows what came back.
    void Undo();

    // Reads the store again. The window follows the store's announced
    // changes (TStoreEvents) by itself, shown or not, and while shown those
    // of other processes too.
    void Reload();
    // Shows and selects a saved search or a watched item (from a notification).
    void ShowEntry(qint64 searchId, const QString& iid);
    // A line at the top, each different text shown once ("told once").
    void Tell(const QString& message);
    // The same for a message with a cause ("store": a change could not be
    // written); Untell takes the cause's lines away once it has passed.
    // A change written again passes "store" by itself.
    void Tell(const QString& message, const QString& cause);
    void Untell(const QString& cause);
    static inline const QString kStoreCause = QStringLiteral("store");
    // How often the window looks for other windows' changes while shown.
    static constexpr int kFollowInterval = 1500; // ms
    // The saved search a background check is reading now, and since when
    // (seconds since the epoch); 0 for none.
    void SetChecking(qint64 searchId, qint64 since);
    // The line on the platform's limits at the foot: today's calls, a ban in
    // force, what waits.
    void SetLimits(const QString& text);
    // The selected item's price history to a file (the chart's 导出价格记录…);
    // false when nothing was written.
    bool ExportHistory();
    QString Limits() const;

    // 导出…: asks where (through the asker, the file dialog without one) and
    // writes the watched items shown (all rows that pass the filter), CSV
    // unless the file ends in ".json"; false with the reason told, or when
    // no file was chosen. ExportTo writes to `path` without asking.
    void SetSaveFileAsker(TSaveFileAsker asker) { FAskSaveFile = std::move(asker); }
    bool Export();
    bool ExportTo(const QString& path);

    QTreeWidget* Searches() const { return FSearches; }
    QTableView* Table() const { return FTable; }
    QLineEdit* FilterBox() const { return FFilter; }
    TPriceChart* Chart() const { return FChart; }
    QSortFilterProxyModel* Proxy() const { return FProxy; }
    TWatchedModel* Model() const { return FModel; }
    QStringList Told() const { return FTold; }
    QWidget* UndoBar() const { return FUndoBar; }
    QPushButton* UndoButton() const { return FUndoButton; }

    // 提醒: 暂停提醒 (checkable), 最小降价…, 提醒记录….
    QAction* PauseAction() const { return FPauseAction; }
    // Opens (or raises) the alert history; ReloadHistory reads it again when shown.
    TAlertHistory* ShowHistory();
    void ReloadHistory();
    // Opens what a history row told (marking it opened): the item in the
    // desk, or the saved search run as a double-click runs it.
    void OpenRecord(TAlertRecord record);

signals:
    void RunSearchRequested(const vendrix::search::TSearchEntry& entry);
    // 立即检查 on a saved search: the checker takes it as soon as it can.
    void CheckNowRequested(qint64 searchId);
    // 分析行情 on a saved search.
    void MarketRequested(qint64 searchId);
    // 排除此卖家 / 排除含…的宝贝 on a watched item: a global rule.
    void ExcludeRequested(vendrix::desk::ERuleKind kind, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Size, place, column widths, sort and panes, kept in the store's
    // preferences when the window is hidden or closed.
    void RestoreLayout();
    void SaveLayout();
    void ReloadSearches();
    void ReloadItems();
    void ShowChart();
    void ItemMenu(const QPoint& pos);
    void SearchMenu(const QPoint& pos);
    void OpenSelected();
    void CopySelectedLinks();
    void UnwatchSelected();
    void RemoveSearch(qint64 id);
    void RenameSearch(qint64 id);
    qint64 CurrentSearch() const;
    void ShowRemovals();
    bool Ask(const QString& title, const QString& text);
    void EditTarget();
    void EditNote();
    // The watched items shown, as an export writes them; read when written.
    TExportJob WatchedExport();
    // Tells what an export did: its failure, or the rows the filter left out.
    bool Exported(bool written, const QString& error);
    void FetchPictures();
    void EditMinDrop();
    void MuteSelected(bool muted);
    std::vector<const TWatchedItem*> Selected() const;
    // Runs `change` on the store; a failure is told. A change that writes
    // and succeeds passes the store's earlier trouble.
    bool Guard(const std::function<void()>& change, bool writes = true);
    // Hands `change` to the store's writer; what it changed shows through
    // the store's announcement. A failure is told when it comes, a success
    // passes the store's earlier trouble and runs `then`.
    void Write(TStoreWriter::TWork change, std::function<void()> then = {});
    // Announces the store changed when another connection changed it.
    void Follow();
    // Notes the parts of the store that changed; they are read again once
    // the event loop is back, each once however many changes came.
    void StoreChanged(TStoreChanges what);
    void ApplyChanges();

    TStore& FStore;
    TStoreWriter* FWriter;
    QLabel* FBanner;
    QLabel* FLimits = nullptr;
    QWidget* FUndoBar;
    QLabel* FUndoText;
    QPushButton* FUndoButton;
    QAction* FTargetAction;
    QAction* FNoteAction;
    QAction* FRenameAction;
    QAction* FUnwatchAction;
    QAction* FUndoAction;
    QAction* FPauseAction = nullptr;
    QPointer<TAlertHistory> FHistory;
    TRemovals* FRemovals = nullptr;
    TAsker FAsk;
    QTreeWidget* FSearches;
    QSplitter* FSplit = nullptr;
    QLineEdit* FFilter;
    QTableView* FTable;
    TWatchedModel* FModel;
    QSortFilterProxyModel* FProxy;
    TPriceChart* FChart;
    QNetworkAccessManager* FNetwork;
    QStringList FTold;
    QMultiHash<QString, QString> FCauses; // cause -> lines told for it
    QTimer* FFollow = nullptr;
    QTimer* FApply = nullptr;
    TStoreChanges FPending; // announced and not yet read again
    std::int64_t FDataVersion = 0;
    qint64 FChecking = 0;
    qint64 FCheckingSince = 0;
    QSet<QString> FAskedPictures;
    TLinkOpener FOpenLink;
    TSaveFileAsker FAskSaveFile;
};

} // namespace vendrix::desk
