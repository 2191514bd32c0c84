#pragma once

#include "desk/core/Snapshot.h"
#include "desk/core/Store.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPixmap>

#include <map>
#include <vector>

namespace vendrix::desk {

// The watched items as a table. Every text is the plain text kept in the
// store; views show it as text, never as markup. 信用 shows the credit's
// name; the headers' tool tips say what a column compares.
class TWatchedModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum EColumn {
        Picture,
        Title,
        Seller,
        Location,
        Price,
        PostFee,
        Landed,
        Lowest,
        Target,
        FirstSeen,
        Change,
        Volume,
        Credit,
        LastSeen,
        Note,
        Market,
        State,
        ColumnCount
    };
    // The value a column sorts by (numbers for money, counts and times).
    static constexpr int SortRole = Qt::UserRole + 1;
    static constexpr int IidRole = Qt::UserRole + 2;

    explicit TWatchedModel(QObject* parent = nullptr);

    void SetItems(std::vector<TWatchedItem> items);
    // Each item's latest market snapshot (LatestSnapshotsOfWatched), for 行情.
    void SetSnapshots(std::map<std::string, TMarketSnapshot> snapshots);
    const std::vector<TWatchedItem>& Items() const { return FItems; }
    const TWatchedItem* At(int row) const;
    int RowOf(const QString& iid) const;
    // A thumbnail for every row showing `url`.
    void SetPicture(const QString& url, const QPixmap& picture);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // "在售（12-14 09:05 读取）", "已下架（…）", "已找不到（…）" or "尚未读取".
    static QString StateText(const TWatchedItem& w);

private:
    std::vector<TWatchedItem> FItems;
    QHash<QString, QPixmap> FPictures;
    std::map<std::string, TMarketSnapshot> FSnapshots;
};

} // namespace vendrix::desk
