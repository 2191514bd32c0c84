/*
 * Shows the store's alert records in a six-column table, with a pane under it listing the new
 * items of the selected record. Reload refetches the records, rebuilds every row and keeps the
 * selection on the same record id; ShowNewItems fills the pane from what the record's search still
 * keeps. Activating a row emits a copy of its record; activating a new item emits its link when
 * one was stored.
 */
#include "desk/window/AlertHistory.h"

#include "desk/core/Alerts.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vendrix::desk {

namespace {

// Role under which a new item's link is stored on its list entry, read back when the entry is
// activated.
constexpr int kLinkRole = Qt::UserRole + 1;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

QString TAlertHistory::FateText(const TAlertRecord& r) {
    QString text;
    switch (r.Fate) {
    case EAlertFate::Notified:
        text = QStringLiteral("已提醒");
        break;
    case EAlertFate::Undelivered:
        text = QStringLiteral("未送达");
        break;
    case EAlertFate::Muted:
        text = QStringLiteral("已静音");
        break;
    case EAlertFate::Paused:
        text = QStringLiteral("已暂停");
        break;
    }
    if (r.Opened)
        text += QStringLiteral("，已打开");
    return text;
}

// Maps stored kind strings to their shown names; an unknown kind is shown exactly as stored.
QString TAlertHistory::KindText(const std::string& kind) {
    if (kind == "round")
        return QStringLiteral("本轮");
    if (kind == "new")
        return QStringLiteral("新宝贝");
    if (kind == "drop")
        return QStringLiteral("降价");
    if (kind == "target")
        return QStringLiteral("到目标价");
    if (kind == "delisted")
        return QStringLiteral("已下架");
    if (kind == "gone")
        return QStringLiteral("已找不到了");
    if (kind == "newlow")
        return QStringLiteral("新低");
    return Q(kind);
}

TAlertHistory::TAlertHistory(TStore& store, QWidget* parent) : QDialog(parent), FStore(store) {
    setWindowTitle(QStringLiteral("提醒记录 - 速览客"));
    FList = new QTableWidget(0, ColumnCount, this);
    FList->setAccessibleName(QStringLiteral("提醒记录"));
    FList->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("保存的搜索"),
                                      QStringLiteral("宝贝"), QStringLiteral("类型"),
                                      QStringLiteral("内容"), QStringLiteral("结果")});
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->verticalHeader()->hide();
    // Only the content column stretches; the others keep their default widths.
    FList->horizontalHeader()->setSectionResizeMode(Text, QHeaderView::Stretch);
    // Moving the current row, by mouse or keyboard, refreshes the new-items pane.
    connect(FList, &QTableWidget::currentCellChanged, this, &TAlertHistory::ShowNewItems);
    connect(FList, &QTableWidget::cellActivated, this, [this](int row, int) {
        // A copy: opening it reloads the list.
        if (const TAlertRecord* r = At(row))
            emit OpenRequested(TAlertRecord(*r));
    });

    FNewLabel = new QLabel(QStringLiteral("这一轮的新宝贝："), this);
    FNewItems = new QListWidget(this);
    FNewItems->setAccessibleName(QStringLiteral("这一轮的新宝贝"));
    connect(FNewItems, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        // Items the search no longer keeps get no link stored, so toUrl gives an invalid URL and
        // nothing is emitted.
        const QUrl link = item->data(kLinkRole).toUrl();
        if (link.isValid())
            emit LinkRequested(link);
    });
    auto* newPane = new QWidget(this);
    auto* newLayout = new QVBoxLayout(newPane);
    newLayout->setContentsMargins(0, 0, 0, 0);
    newLayout->addWidget(FNewLabel);
    newLayout->addWidget(FNewItems, 1);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(FList);
    split->addWidget(newPane);
    split->setSizes({320, 140});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split);
    resize(820, 520);
    Reload();
}

const TAlertRecord* TAlertHistory::At(int row) const {
    // Any row outside FRecords, including -1 for no current row, gives null.
    return row >= 0 && row < static_cast<int>(FRecords.size()) ? &FRecords[row] : nullptr;
}

void TAlertHistory::Reload() {
    // The current record's id is taken before the table is rebuilt, so the selection can follow
    // that record even if it moves to another row; 0 when nothing is selected.
    const std::int64_t current = At(FList->currentRow()) ? At(FList->currentRow())->Id : 0;
    try {
        FRecords = FStore.AlertRecords();
    } catch (const TStoreError&) {
        return; // the desk window tells the store's trouble; keep what is shown
    }
    FList->setRowCount(static_cast<int>(FRecords.size()));
    int select = -1;
    for (int row = 0; row < static_cast<int>(FRecords.size()); ++row) {
        const TAlertRecord& r = FRecords[row];
        // Times are shown in local time; the content column turns line breaks into ；, while its
        // tool tip keeps the full text.
        const QString texts[ColumnCount] = {
            QDateTime::fromSecsSinceEpoch(r.Time).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
            Q(CutText(PlainText(r.SearchName), 40)),
            Q(CutText(PlainText(r.Title), 40)),
            KindText(r.Kind),
            Q(r.Text).replace(QLatin1Char('\n'), QStringLiteral("；")),
            FateText(r)};
        for (int c = 0; c < ColumnCount; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            if (c == Text)
                item->setToolTip(Q(r.Text));
            FList->setItem(row, c, item);
        }
        if (r.Id == current)
            select = row;
    }
    // Only a record with the same id is reselected; otherwise the current cell is not set here.
    if (select >= 0)
        FList->setCurrentCell(select, 0);
    // Called even when the current row did not change, the case in which currentCellChanged would
    // not fire and the pane would keep the old record's items.
    ShowNewItems();
}

void TAlertHistory::ShowNewItems() {
    FNewItems->clear();
    const TAlertRecord* r = At(FList->currentRow());
    // Both label and list are hidden when nothing is selected or the record names no new items.
    const bool any = r && !r->NewIids.empty();
    FNewLabel->setVisible(any);
    FNewItems->setVisible(any);
    if (!any)
        return;
    // What the search still knows of them; an item no longer kept shows its id.
    std::vector<TStore::TSeenItem> found;
    // A store failure leaves found empty, so every new item still shows its id.
    try {
        found = FStore.FoundItems(r->SearchId);
    } catch (const TStoreError&) {
    }
    // Each id gets an entry; a matching kept item replaces the id with its cut title and landed
    // price and stores its link.
    for (const std::string& iid : r->NewIids) {
        auto* item = new QListWidgetItem(Q(iid), FNewItems);
        for (const TStore::TSeenItem& s : found)
            if (s.Item.Iid == iid) {
                item->setText(Q(CutText(PlainText(s.Item.Title), 60)) + QStringLiteral("  ") +
                              Q(Yuan(s.Item.LandedCents())));
                item->setData(kLinkRole, QUrl(Q(s.Item.Link)));
                break;
            }
    }
}

} // namespace vendrix::desk
