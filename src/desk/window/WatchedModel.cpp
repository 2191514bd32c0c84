/*
 * Presents watched items as a flat table with one row per TWatchedItem and one column per EColumn.
 * Cells are worked out on demand in data from three pieces of state: the items, a picture cache
 * keyed by URL and market snapshots keyed by item id. Each of SetItems, SetPicture and
 * SetSnapshots replaces or adds to one piece and tells views only about what changed. SortRole
 * returns numbers so money, counts and times sort by value, not as text. Columns with no numeric
 * key sort by their display text instead.
 */
#include "desk/window/WatchedModel.h"

#include "desk/core/Alerts.h"
#include "desk/core/Verdict.h"
#include "search/Options.h"

#include <QDateTime>

#include <limits>

namespace vendrix::desk {

namespace {

QString Time(TTime t) {
    // A time of 0 means none and shows as an empty string.
    return t ? QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("MM-dd HH:mm")) : QString();
}

QString Money(std::int64_t cents) {
    return QString::fromStdString(Yuan(cents));
}

// Levels 1 to 20 are the names of the credit list; anything else unknown.
QString CreditName(std::int32_t score) {
    // A score outside 1 to the list's size gives an empty name.
    if (score < 1 || score > static_cast<std::int32_t>(search::kCreditItems.size()))
        return {};
    const std::string_view name = search::kCreditItems[score - 1];
    // The length is passed explicitly because a string_view is not guaranteed to end in a null
    // character.
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

} // namespace

TWatchedModel::TWatchedModel(QObject* parent) : QAbstractTableModel(parent) {}

void TWatchedModel::SetItems(std::vector<TWatchedItem> items) {
    // Pictures and snapshots are not cleared here. A new item list still gets cached thumbnails
    // for URLs it shares with the old one.
    beginResetModel();
    FItems = std::move(items);
    endResetModel();
}

const TWatchedItem* TWatchedModel::At(int row) const {
    return row >= 0 && row < static_cast<int>(FItems.size()) ? &FItems[row] : nullptr;
}

int TWatchedModel::RowOf(const QString& iid) const {
    const std::string id = iid.toStdString();
    // The first row with a matching id wins. No match gives -1.
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Item.Iid == id)
            return static_cast<int>(i);
    return -1;
}

void TWatchedModel::SetPicture(const QString& url, const QPixmap& picture) {
    // The picture is cached even when no row shows the URL yet, so rows added later pick it up
    // through data.
    FPictures.insert(url, picture);
    const std::string u = url.toStdString();
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Item.PicUrl == u)
            emit dataChanged(index(static_cast<int>(i), Picture),
                             index(static_cast<int>(i), Picture));
}

int TWatchedModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: no index has children.
    return parent.isValid() ? 0 : static_cast<int>(FItems.size());
}

int TWatchedModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TWatchedModel::data(const QModelIndex& index, int role) const {
    const TWatchedItem* w = At(index.row());
    if (!w)
        return {};
    const TFoundItem& f = w->Item;
    const std::int64_t landed = f.LandedCents();
    // With no first landed price recorded, the current one stands in, so the change is 0.
    const std::int64_t first = w->FirstLandedCents.value_or(landed);
    if (role == IidRole)
        return QString::fromStdString(f.Iid);
    // For a URL not yet fetched, QHash::value returns a default-constructed, null pixmap.
    if (role == Qt::DecorationRole && index.column() == Picture)
        return FPictures.value(QString::fromStdString(f.PicUrl));
    if (role == Qt::ToolTipRole && index.column() == Market) {
        const auto it = FSnapshots.find(f.Iid);
        return it == FSnapshots.end() ? QStringLiteral("还没有找到它的保存的搜索留下的行情")
                                      : QString::fromStdString(VerdictToolTip(landed, it->second));
    }
    if (role == Qt::ToolTipRole && index.column() == Title) {
        QString tip = QString::fromStdString(f.Title);
        if (w->TargetCents)
            tip += QStringLiteral("\n目标价：") + Money(*w->TargetCents);
        if (!w->Note.empty())
            tip += QStringLiteral("\n备注：") + QString::fromStdString(w->Note);
        if (w->Listing == EListing::Gone && w->MissingSince)
            tip += QStringLiteral("\n已找不到（%1 起）").arg(Time(w->MissingSince));
        // The escaping keeps titles and notes from being read as rich text by the tool tip.
        return tip.toHtmlEscaped(); // tool tips would read markup
    }
    if (role == SortRole) {
        switch (index.column()) {
        case Price:
            return qlonglong(f.PriceCents);
        case PostFee:
            return qlonglong(f.PostFeeCents);
        case Landed:
            return qlonglong(landed);
        case Lowest:
            return qlonglong(w->LowestLandedCents.value_or(landed));
        case FirstSeen:
            return qlonglong(w->FirstSeen);
        case Change:
            return qlonglong(landed - first);
        case Target:
            // Items without a target sort after every price.
            return qlonglong(w->TargetCents.value_or(std::numeric_limits<std::int64_t>::max()));
        case Volume:
            return f.Volume;
        case Credit:
            return f.Score;
        case LastSeen:
            return qlonglong(w->LastSeen);
        case State:
            return int(w->Listing);
        case Market: {
            const auto it = FSnapshots.find(f.Iid);
            // An item with no snapshot, or a snapshot with no median, sorts after every known
            // difference.
            return it == FSnapshots.end() || !it->second.MedianCents
                       ? qlonglong(std::numeric_limits<std::int64_t>::max())
                       : qlonglong(landed - *it->second.MedianCents);
        }
        default:
            break;
        }
        // Columns with no numeric key (title, seller, location, note, picture) sort by their
        // display text.
        return data(index, Qt::DisplayRole);
    }
    // Every column from Price onward is right-aligned except Note. That includes Credit, State and
    // Market, which come after Price in EColumn.
    if (role == Qt::TextAlignmentRole && index.column() >= Price && index.column() != Note)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Title:
        return QString::fromStdString(f.Title);
    case Seller:
        return QString::fromStdString(f.Nick);
    case Location:
        return QString::fromStdString(f.City);
    case Price:
        return Money(f.PriceCents);
    case PostFee:
        return Money(f.PostFeeCents);
    case Landed:
        return Money(landed);
    case Lowest:
        return Money(w->LowestLandedCents.value_or(landed));
    case FirstSeen:
        return Time(w->FirstSeen ? w->FirstSeen : w->Added);
    case Change:
        // The sign is shown separately and the amount is always positive. A landed price of 12000
        // against a first of 12500 gives "−" plus Money(500).
        return landed == first ? QStringLiteral("—")
                               : (landed > first ? QStringLiteral("+") : QStringLiteral("−")) +
                                     Money(landed > first ? landed - first : first - landed);
    case Volume:
        // "1234 (+37)": the change since it was last seen.
        if (w->PreviousVolume && *w->PreviousVolume != f.Volume)
            return QStringLiteral("%1 (%2%3)")
                .arg(f.Volume)
                .arg(f.Volume > *w->PreviousVolume ? QStringLiteral("+") : QString())
                .arg(f.Volume - *w->PreviousVolume);
        return QString::number(f.Volume);
    case Credit:
        return CreditName(f.Score);
    case LastSeen:
        return Time(w->LastSeen);
    case Target:
        return w->TargetCents ? Money(*w->TargetCents) : QString();
    case Note:
        return QString::fromStdString(w->Note);
    case State:
        return StateText(*w);
    case Market: {
        const auto it = FSnapshots.find(f.Iid);
        return it == FSnapshots.end() ? QString()
                                      : QString::fromStdString(VerdictText(landed, it->second));
    }
    default:
        return {};
    }
}

void TWatchedModel::SetSnapshots(std::map<std::string, TMarketSnapshot> snapshots) {
    FSnapshots = std::move(snapshots);
    // Only the Market column is signalled. The check skips an empty table, where row rowCount() -
    // 1 would be -1 and give an invalid index.
    if (!FItems.empty())
        emit dataChanged(index(0, Market), index(rowCount() - 1, Market));
}

QVariant TWatchedModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    // The entries follow EColumn order. The static_assert checks only the count, so reordering the
    // enum needs a matching change here.
    static const char* const kNames[] = {
        "图片",     "标题", "卖家", "所在地", "价格",     "运费", "到手价", "最低到手价", "目标价",
        "首次看到", "变化", "销量", "信用",   "最后看到", "备注", "行情",   "状态"};
    static_assert(std::size(kNames) == ColumnCount);
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(kNames[section]);
    if (role != Qt::ToolTipRole)
        return {};
    switch (section) {
    case Landed:
        return QStringLiteral("到手价：价格 + 运费");
    case Lowest:
        return QStringLiteral("关注以来记录到的最低到手价");
    case Target:
        return QStringLiteral("到手价降到它或更低时提醒");
    case Change:
        return QStringLiteral("现在的到手价比首次看到时的到手价高（+）或低（−）多少");
    case Credit:
        return QStringLiteral("卖家信用");
    case Market:
        return QStringLiteral("到手价比找到它的保存的搜索最近一次行情的中位价低或高多少");
    case State:
        return QStringLiteral("按宝贝编号向平台读取的结果：在售、已下架或已找不到，以及读取的时间");
    default:
        return {};
    }
}

QString TWatchedModel::StateText(const TWatchedItem& w) {
    // A LastRead of 0 means the item was never read, whatever its listing state says.
    if (w.LastRead == 0)
        return QStringLiteral("尚未读取");
    // Any listing state other than Delisted or Gone is shown as on sale.
    const QString state = w.Listing == EListing::Delisted ? QStringLiteral("已下架")
                          : w.Listing == EListing::Gone   ? QStringLiteral("已找不到")
                                                          : QStringLiteral("在售");
    return QStringLiteral("%1（%2 读取）").arg(state, Time(w.LastRead));
}

} // namespace vendrix::desk
