#pragma once

#include "desk/core/Store.h"

#include <QMainWindow>
#include <QUrl>

#include <functional>

class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QSortFilterProxyModel;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace vendrix::desk {

class TPriceChart;
class TWatchedModel;

// The desk: saved searches, watched items with their price chart, export.
// A window of its own beside the main window; it reads and changes the store
// and asks the main window, through RunSearchRequested, to run a saved search.
class TDeskWindow : public QWidget {
    Q_OBJECT

public:
    explicit TDeskWindow(TStore& store, QWidget* parent = nullptr);

    // What opens an item's link in the desktop's browser, and says so when
    // that failed: the program gives the main window's opener. Without one,
    // QDesktopServices, which cannot tell that no browser opened.
    using TLinkOpener = std::function<void(const QUrl& link)>;
    void SetLinkOpener(TLinkOpener opener) { FOpenLink = std::move(opener); }

    // Reads the store again (after a check, a watch from the main window...).
    void Reload();
    // Shows and selects a saved search or a watched item (from a notification).
    void ShowEntry(qint64 searchId, const QString& iid);
    // A line at the top, each different text shown once ("told once").
    void Tell(const QString& message);
    // The saved search a background check is reading now, and since when
    // (seconds since the epoch); 0 for none.
    void SetChecking(qint64 searchId, qint64 since);
    // The line on the platform's limits at the foot: today's calls, a ban in
    // force, what waits.
    void SetLimits(const QString& text);
    QString Limits() const;

    // Writes the watched items shown (all rows that pass the filter) to
    // `path`, CSV unless it ends in ".json"; false with the reason told.
    bool ExportTo(const QString& path);

    QTreeWidget* Searches() const { return FSearches; }
    QTableView* Table() const { return FTable; }
    QLineEdit* FilterBox() const { return FFilter; }
    TPriceChart* Chart() const { return FChart; }
    QSortFilterProxyModel* Proxy() const { return FProxy; }
    TWatchedModel* Model() const { return FModel; }
    QStringList Told() const { return FTold; }

signals:
    void RunSearchRequested(const vendrix::search::TSearchEntry& entry);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ReloadSearches();
    void ReloadItems();
    void ShowChart();
    void ItemMenu(const QPoint& pos);
    void SearchMenu(const QPoint& pos);
    void OpenSelected();
    void CopySelectedLinks();
    void UnwatchSelected();
    void EditTarget();
    void EditNote();
    void Export();
    void FetchPictures();
    std::vector<const TWatchedItem*> Selected() const;
    bool Guard(const std::function<void()>& change);

    TStore& FStore;
    QLabel* FBanner;
    QLabel* FLimits = nullptr;
    QTreeWidget* FSearches;
    QLineEdit* FFilter;
    QTableView* FTable;
    TWatchedModel* FModel;
    QSortFilterProxyModel* FProxy;
    TPriceChart* FChart;
    QNetworkAccessManager* FNetwork;
    QStringList FTold;
    qint64 FChecking = 0;
    qint64 FCheckingSince = 0;
    QSet<QString> FAskedPictures;
    TLinkOpener FOpenLink;
};

} // namespace vendrix::desk
