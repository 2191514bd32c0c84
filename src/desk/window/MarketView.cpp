/*
 * Builds the market window: a title row with sweep progress, cancel and export, then a vertical
 * splitter holding the histogram and figures, the filterable item table and the trend chart.
 * Reload gets the rules, snapshots and latest items, either from the store for a saved search or
 * from a finished unsaved sweep. Load then turns them into stats and rows and feeds the histogram,
 * figures, table model and trend in that order. TMarketModel keeps only a pointer to the view's
 * FRows and a list of visible indexes, so every change to FRows must be followed by SetRows. Store
 * change events and added rules both lead to Reload, and the trend is first drawn from stored
 * snapshots, then recomputed under current rules on a later event loop turn.
 */
#include "desk/window/MarketView.h"

#include "desk/core/Entry.h"
#include "desk/core/Export.h"
#include "desk/core/MarketExport.h"
#include "desk/core/Store.h"
#include "desk/core/StoreEvents.h"
#include "desk/core/Trend.h"
#include "desk/core/Verdict.h"
#include "desk/window/HistogramChart.h"
#include "desk/window/TrendChart.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vendrix::desk {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QString Money(std::int64_t cents) {
    return Q(GroupedYuan(cents));
}

// Null unless the snapshot has all four of median, P10, P90 and lowest, so such a snapshot leaves
// no point on the trend.
std::optional<TTrendMark> MarkOf(std::int64_t time, const TMarketSnapshot& s) {
    if (!s.MedianCents || !s.P10Cents || !s.P90Cents || !s.LowestCents)
        return std::nullopt;
    return TTrendMark{time, *s.MedianCents, *s.P10Cents, *s.P90Cents, *s.LowestCents, s.Landed};
}

} // namespace

// The list: the rows sorted by landed price, the excluded ones only when asked for.
class TMarketModel : public QAbstractTableModel {
public:
    // Columns is the count, not a column; the header names and the switch in data follow this
    // order, and Landed through PostFee are the right-aligned number columns.
    enum EColumn { Landed, Price, PostFee, Mark, Title, Seller, City, Volume, Columns };

    explicit TMarketModel(QObject* parent) : QAbstractTableModel(parent) {}

    // Keeps only the pointer, so the caller's vector must stay alive and be passed again after it
    // changes. FVisible is filled in index order, which keeps it ascending for ListRowOf; a null
    // rows gives an empty list.
    void SetRows(const std::vector<TMarketRow>* rows, bool showExcluded) {
        beginResetModel();
        FRows = rows;
        FVisible.clear();
        for (std::size_t i = 0; rows && i < rows->size(); ++i)
            if (showExcluded || !(*rows)[i].ExcludedBy)
                FVisible.push_back(i);
        endResetModel();
    }
    // The index into the rows of list row `row`.
    std::size_t RowAt(int row) const { return FVisible.at(static_cast<std::size_t>(row)); }
    // Binary search over the ascending FVisible: the list row that shows rows index `index`, or -1
    // when that row is hidden because excluded rows are not shown.
    int ListRowOf(std::size_t index) const {
        const auto at = std::lower_bound(FVisible.begin(), FVisible.end(), index);
        return at != FVisible.end() && *at == index ? static_cast<int>(at - FVisible.begin()) : -1;
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(FVisible.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : Columns;
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        static const char* const kNames[] = {"到手价", "价格", "运费",   "标记",
                                             "标题",   "卖家", "所在地", "销量"};
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < Columns)
            return QString::fromUtf8(kNames[section]);
        return QAbstractTableModel::headerData(section, o, role);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!FRows || !index.isValid())
            return {};
        // The list row goes through FVisible, so it reaches the right entry of FRows even while
        // excluded rows are hidden.
        const TMarketRow& row = (*FRows)[RowAt(index.row())];
        const TFoundItem& f = row.Item;
        // Exclusion is checked before the outlier red, so an excluded outlier stays grey.
        if (role == Qt::ForegroundRole && row.ExcludedBy)
            return QColor(0x99, 0x99, 0x99);
        if (role == Qt::ForegroundRole && row.Outlier && index.column() == Mark)
            return QColor(0xd0, 0x21, 0x21);
        if (role == Qt::ToolTipRole && (index.column() == Mark || index.column() == Title))
            return index.column() == Mark ? Q(MarkText(row)) : Q(f.Title);
        if (role == Qt::TextAlignmentRole && index.column() <= PostFee)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case Landed:
            // Left empty when the post fee is unknown, while the fee column shows ？ instead.
            return row.PostFeeKnown ? Money(f.LandedCents()) : QString();
        case Price:
            return Money(f.PriceCents);
        case PostFee:
            return row.PostFeeKnown ? Money(f.PostFeeCents) : QStringLiteral("？");
        case Mark:
            return Q(MarkText(row));
        case Title:
            return Q(f.Title);
        case Seller:
            return Q(f.Nick);
        case City:
            return Q(f.City);
        case Volume:
            return f.Volume;
        }
        return {};
    }

private:
    const std::vector<TMarketRow>* FRows = nullptr;
    std::vector<std::size_t> FVisible;
};

// A writer made here is parented to the view and so is destroyed with it.
TMarketView::TMarketView(TStore& store, TStoreWriter* writer, QWidget* parent)
    : QWidget(parent), FStore{store},
      // A writer of its own goes last, once what the view asked is written.
      FWriter(writer ? writer : new TStoreWriter(store.Path(), this)) {
    setWindowTitle(QStringLiteral("行情分析"));
    resize(900, 760);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    FTitle = new QLabel(this);
    FTitle->setTextFormat(Qt::PlainText);
    FTitle->setWordWrap(true);
    top->addWidget(FTitle, 1);
    FProgress = new QProgressBar(this);
    FProgress->setFormat(QStringLiteral("已读 %v / %m 页"));
    FProgress->setAccessibleName(QStringLiteral("读取进度"));
    FProgress->setMaximumWidth(200);
    FProgress->hide();
    top->addWidget(FProgress);
    FCancel = new QPushButton(QStringLiteral("取消"), this);
    FCancel->hide();
    top->addWidget(FCancel);
    FExport = new QPushButton(QStringLiteral("导出…"), this);
    top->addWidget(FExport);
    layout->addLayout(top);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->setAccessibleName(QStringLiteral("行情"));
    auto* upper = new QWidget(split);
    auto* upperLayout = new QHBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    FHistogram = new THistogramChart(upper);
    FHistogram->setAccessibleName(QStringLiteral("价格分布"));
    upperLayout->addWidget(FHistogram, 3);
    FFigures = new QLabel(upper);
    FFigures->setTextFormat(Qt::PlainText);
    FFigures->setWordWrap(true);
    FFigures->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    FFigures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FFigures->setAccessibleName(QStringLiteral("行情数据"));
    // The ten largest cities and sellers run longer than the histogram is high.
    auto* figures = new QScrollArea(upper);
    figures->setWidget(FFigures);
    figures->setWidgetResizable(true);
    figures->setFrameShape(QFrame::NoFrame);
    figures->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    upperLayout->addWidget(figures, 2);
    split->addWidget(upper);

    auto* middle = new QWidget(split);
    auto* middleLayout = new QVBoxLayout(middle);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    FShowExcluded = new QCheckBox(QStringLiteral("显示已排除"), middle);
    middleLayout->addWidget(FShowExcluded);
    FList = new QTableView(middle);
    FList->setAccessibleName(QStringLiteral("行情宝贝"));
    // Parented to the view rather than the table; its rows are set later by Load.
    FModel = new TMarketModel(this);
    FList->setModel(FModel);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->verticalHeader()->hide();
    FList->verticalHeader()->setDefaultSectionSize(22);
    FList->horizontalHeader()->setStretchLastSection(false);
    FList->horizontalHeader()->setSectionResizeMode(TMarketModel::Title, QHeaderView::Stretch);
    FList->setWordWrap(false);
    FList->setContextMenuPolicy(Qt::CustomContextMenu);
    middleLayout->addWidget(FList);
    split->addWidget(middle);
    FTrend = new TTrendChart(split);
    FTrend->setAccessibleName(QStringLiteral("价格趋势"));
    split->addWidget(FTrend);
    // Splitter shares: histogram and figures 2, list 3, trend 2.
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    split->setStretchFactor(2, 2);
    for (int i = 0; i < split->count(); ++i)
        split->handle(i)->setAccessibleName(QStringLiteral("分隔条"));
    layout->addWidget(split, 1);

    connect(FHistogram, &THistogramChart::BinClicked, this, &TMarketView::SelectBin);
    // Toggling only refilters the current rows; nothing is read from the store again.
    connect(FShowExcluded, &QCheckBox::toggled, this,
            [this](bool on) { FModel->SetRows(&FRows, on); });
    connect(FList, &QWidget::customContextMenuRequested, this, &TMarketView::ShowMenu);
    connect(FExport, &QPushButton::clicked, this, &TMarketView::AskExport);
    // A rule added anywhere, a check's snapshot: read again once the event
    // loop is back, however many came.
    auto* follow = new QTimer(this);
    follow->setSingleShot(true);
    connect(follow, &QTimer::timeout, this, &TMarketView::Reload);
    connect(&TStoreEvents::Instance(), &TStoreEvents::Changed, this, [follow](TStoreChanges what) {
        // Other kinds of change are ignored; start on a timer that is already pending restarts it,
        // so it still fires once.
        if (what & (TStoreChanges(EStoreChange::Rules) | EStoreChange::Snapshots))
            follow->start();
    });
    // FRunning is a QPointer, so once the sweep is destroyed it is null here and the button does
    // nothing.
    connect(FCancel, &QPushButton::clicked, this, [this] {
        if (FRunning)
            FRunning->Cancel();
    });
}

TMarketView::~TMarketView() = default;

void TMarketView::Tell(const QString& text) {
    emit Told(text);
}

// Clears any unsaved sweep result so that Reload takes the saved-search branch.
void TMarketView::ShowSearch(std::int64_t searchId) {
    FSearchId = searchId;
    FSweep.reset();
    Reload();
}

void TMarketView::ShowSweep(TSweep* sweep) {
    // A sweep this one replaced says nothing here any more.
    if (FRunning)
        disconnect(FRunning, nullptr, this, nullptr);
    FRunning = sweep;
    // The title and progress come from the sweep's current result, so a sweep already part way
    // through shows how far it has got.
    if (sweep->Result().SearchId)
        ShowSearch(*sweep->Result().SearchId);
    if (!sweep->Result().SearchId)
        FTitle->setText(
            QStringLiteral("正在分析「%1」的行情…").arg(Q(DefaultName(sweep->Result().Entry, {}))));
    ShowProgress(sweep->Result().PagesRead, sweep->Result().PagesWanted);
    FProgress->show();
    FCancel->show();
    connect(sweep, &TSweep::Progress, this, &TMarketView::ShowProgress);
    // On the end of the sweep, one tied to a saved search reloads from the store. An unsaved one
    // replaces FSweep only if it read at least one page; otherwise the view keeps what it showed.
    const auto ended = [this, sweep] {
        FProgress->hide();
        FCancel->hide();
        if (sweep->Result().SearchId) {
            ShowSearch(*sweep->Result().SearchId);
        } else if (sweep->Result().PagesRead > 0) {
            FSearchId.reset();
            FSweep = sweep->Result();
            Reload();
        }
    };
    connect(sweep, &TSweep::Finished, this, ended);
    // A failure still hides the progress and shows whatever was read, then tells why.
    connect(sweep, &TSweep::Failed, this, [this, ended](const QString& why) {
        ended();
        Tell(QStringLiteral("行情分析失败：") + why);
    });
}

void TMarketView::ShowProgress(int read, int of) {
    // The maximum is at least 1, since a 0–0 range would make QProgressBar show a busy indicator
    // instead of the page count.
    FProgress->setRange(0, std::max(1, of));
    FProgress->setValue(read);
}

// Both branches refresh FRules and FSnapshots before Load reads them; with neither a search nor a
// sweep nothing happens. A store error is told and leaves the previous display as it was.
void TMarketView::Reload() {
    std::vector<TFoundItem> items;
    std::vector<bool> known;
    try {
        if (FSearchId) {
            const auto search = FStore.SavedSearch(*FSearchId);
            FRules = FStore.Rules(*FSearchId);
            FSnapshots = FStore.Snapshots(*FSearchId);
            // The items of the latest check or sweep (and any found since).
            const TTime latest = FSnapshots.empty() ? 0 : FSnapshots.back().Time;
            // With no snapshot, latest is 0 and every found item is kept; otherwise items last
            // seen before the newest snapshot's time are dropped.
            for (TStore::TSeenItem& s : FStore.FoundItems(*FSearchId))
                if (s.LastSeen >= latest)
                    items.push_back(std::move(s.Item));
            FHead = QStringLiteral("「%1」").arg(search ? Q(search->Name) : QString());
        } else if (FSweep) {
            FRules = FStore.Rules();
            FSnapshots = FStore.SnapshotsOfEntry(FSweep->Entry);
            items = FSweep->Items;
            // Post-fee knowledge comes only from the sweep; for a saved search `known` stays
            // empty.
            known = FSweep->PostFeeKnown;
            const std::string name = DefaultName(FSweep->Entry, {});
            FHead = QStringLiteral("「%1」（未保存的搜索）").arg(Q(name));
        } else {
            return;
        }
    } catch (const TStoreError& e) {
        Tell(e.UserMessage());
        return;
    }
    // Date and page count come from the newest snapshot; a sweep's problem, or else its platform
    // total, is added only when an unsaved sweep is shown.
    if (!FSnapshots.empty()) {
        const TMarketSnapshot& s = FSnapshots.back();
        FHead += QStringLiteral(" · %1 · 读了 %2 页")
                     .arg(QDateTime::fromSecsSinceEpoch(s.Time).toString(
                         QStringLiteral("yyyy-MM-dd HH:mm")))
                     .arg(s.PagesRead);
        if (FSweep && !FSweep->Problem.isEmpty())
            FHead += QStringLiteral(" · 不完整（%1）").arg(FSweep->Problem);
        else if (FSweep && FSweep->Total > 0)
            FHead += QStringLiteral("，平台共有 %1 件").arg(FSweep->Total);
    }
    Load(items, known);
}

void TMarketView::Load(const std::vector<TFoundItem>& items, const std::vector<bool>& known) {
    // FStats is computed first because MarketRows takes it as input.
    FStats = ComputeMarketStats(MarketItems(items, known, FRules, FSearchId));
    FRows = MarketRows(items, known, FRules, FSearchId, FStats);
    FTitle->setText(FHead);
    std::vector<std::int64_t> landed;
    landed.reserve(FRows.size());
    // The histogram gets only counted items with a known post fee; SelectBin applies the same
    // filter, so a click selects exactly the items of a bar.
    for (const TMarketRow& r : FRows)
        if (!r.ExcludedBy && r.PostFeeKnown)
            landed.push_back(r.Item.LandedCents());
    FHistogram->SetBins(PriceBins(std::move(landed)));
    FFigures->setText(FiguresText());
    FModel->SetRows(&FRows, FShowExcluded->isChecked());
    // The stored figures first; under today's rules right after the first paint.
    std::vector<TTrendMark> marks;
    for (const TMarketSnapshot& s : FSnapshots)
        if (const auto mark = MarkOf(s.Time, s))
            marks.push_back(*mark);
    FTrend->SetMarks(std::move(marks));
    // Each Load takes a new serial, so a queued recompute from an earlier Load sees a different
    // value and does nothing. Unsaved sweeps keep only the stored marks.
    const int serial = ++FTrendSerial;
    if (FSearchId)
        QTimer::singleShot(0, this, [this, serial] {
            if (serial == FTrendSerial)
                RecomputeTrend();
        });
}

// Reads every past market of the search from the store and recomputes each under FRules; points
// with too few items are left out. It is only scheduled when FSearchId is set.
void TMarketView::RecomputeTrend() {
    try {
        std::vector<TTrendMark> marks;
        for (const TTrendPoint& p :
             desk::RecomputeTrend(FStore.MarketHistory(*FSearchId), FRules, *FSearchId))
            if (!p.Stats.TooFew)
                marks.push_back({p.Time, p.Stats.MedianCents, p.Stats.P10Cents, p.Stats.P90Cents,
                                 p.Stats.LowestCents, p.Stats.Landed});
        FTrend->SetMarks(std::move(marks));
    } catch (const TStoreError& e) {
        Tell(e.UserMessage());
    }
}

QString TMarketView::HeadText() const {
    return FTitle->text();
}

// Built from FStats; when there are too few items, only the counts line and the reason are shown.
QString TMarketView::FiguresText() const {
    const TMarketStats& s = FStats;
    QStringList lines;
    QString counts = QStringLiteral("计入 %1 件").arg(s.Count);
    if (s.Excluded)
        counts += QStringLiteral(" · 已排除 %1 件").arg(s.Excluded);
    if (s.WithoutPostFee)
        counts += QStringLiteral(" · 运费未知 %1 件").arg(s.WithoutPostFee);
    lines << counts;
    if (s.TooFew) {
        lines << Q(s.TooFewText);
        return lines.join('\n');
    }
    lines << QStringLiteral("到手价（%1 件）：").arg(s.Landed);
    lines << QStringLiteral("  最低 %1 · 最高 %2").arg(Money(s.LowestCents), Money(s.HighestCents));
    lines << QStringLiteral("  P10 %1 · P90 %2").arg(Money(s.P10Cents), Money(s.P90Cents));
    lines << QStringLiteral("  下四分位 %1 · 中位 %2 · 上四分位 %3")
                 .arg(Money(s.Q1Cents), Money(s.MedianCents), Money(s.Q3Cents));
    lines
        << QStringLiteral("最低 %1 件均价 %2").arg(kMarketMinSample).arg(Money(s.MeanLowest5Cents));
    // Outliers are tallied by kind in one pass: Low, or otherwise high.
    int low = 0, high = 0;
    for (const TOutlier& o : s.Outliers)
        (o.Kind == EOutlier::Low ? low : high)++;
    lines << QStringLiteral("异常低价 %1 件 · 异常高价 %2 件").arg(low).arg(high);
    // Each of the largest: its count, and its median and lowest landed price.
    const auto groups = [&lines](const QString& caption, const std::vector<TGroupStats>& list) {
        if (list.empty())
            return;
        lines << caption;
        for (const TGroupStats& g : list) {
            QString line = QStringLiteral("  %1 %2 件").arg(Q(g.Name)).arg(g.Count);
            if (g.MedianCents)
                line += QStringLiteral(" · 中位 %1").arg(Money(*g.MedianCents));
            if (g.LowestCents)
                line += QStringLiteral(" · 最低 %1").arg(Money(*g.LowestCents));
            lines << line;
        }
    };
    groups(QStringLiteral("最多的所在地："), s.ByCity);
    groups(QStringLiteral("最多的卖家："), s.BySeller);
    return lines.join('\n');
}

// Maps the selected list rows to FRows indexes, sorted ascending whatever order the selection was
// made in.
std::vector<std::size_t> TMarketView::SelectedRows() const {
    std::vector<std::size_t> out;
    for (const QModelIndex& i : FList->selectionModel()->selectedRows())
        out.push_back(FModel->RowAt(i.row()));
    std::sort(out.begin(), out.end());
    return out;
}

// Rows are matched against the histogram's current bins and skipped when hidden from the list; the
// first match is scrolled to the top. A bin without rows clears the selection.
void TMarketView::SelectBin(int bin) {
    const TPriceBins& bins = FHistogram->Bins();
    QItemSelection selection;
    int first = -1;
    for (std::size_t i = 0; i < FRows.size(); ++i) {
        const TMarketRow& r = FRows[i];
        if (r.ExcludedBy || !r.PostFeeKnown || bins.BinOf(r.Item.LandedCents()) != bin)
            continue;
        const int row = FModel->ListRowOf(i);
        if (row < 0)
            continue;
        // Spans every column so the whole row shows as selected.
        selection.select(FModel->index(row, 0), FModel->index(row, TMarketModel::Columns - 1));
        if (first < 0)
            first = row;
    }
    FList->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (first >= 0)
        FList->scrollTo(FModel->index(first, 0), QAbstractItemView::PositionAtTop);
}

// The rule goes through the writer; a zero id returns false without reloading, and a store error
// is told. On success Reload shows the market under the new rule.
bool TMarketView::AddRule(const TRule& rule) {
    try {
        std::int64_t id = 0;
        FWriter->RunNow(
            [&](TStore& store) { id = store.AddRule(rule, QDateTime::currentSecsSinceEpoch()); });
        if (id == 0)
            return false;
    } catch (const TStoreError& e) {
        Tell(e.UserMessage());
        return false;
    }
    Reload();
    return true;
}

void TMarketView::ShowMenu(const QPoint& pos) {
    const QModelIndex at = FList->indexAt(pos);
    if (!at.isValid())
        return;
    // A copy: the exclude actions call AddRule, whose Reload replaces FRows, into which a
    // reference would point. The lambdas below hold it by reference, which works because menu.exec
    // runs the menu to its end while item is still in scope.
    const TFoundItem item = FRows[FModel->RowAt(at.row())].Item;
    QMenu menu(this);
    connect(menu.addAction(QStringLiteral("打开")), &QAction::triggered, this, [this, &item] {
        if (FOpenLink && !item.Link.empty())
            FOpenLink(QUrl(Q(item.Link)));
    });
    connect(menu.addAction(QStringLiteral("关注此宝贝")), &QAction::triggered, this, [this, &item] {
        // The item goes into the write by value, with the time taken when the action fires; only
        // an error comes back, and it is told.
        FWriter->Run([item, now = QDateTime::currentSecsSinceEpoch()](
                         TStore& store) { store.Watch(item, now); },
                     [this](const std::optional<TStoreError>& error) {
                         if (error)
                             Tell(error->UserMessage());
                     },
                     this);
    });
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("排除此卖家")), &QAction::triggered, this,
            [this, &item] { AddRule(MakeRule(ERuleKind::Seller, item.Nick, FSearchId)); });
    connect(menu.addAction(QStringLiteral("排除含…的宝贝")), &QAction::triggered, this, [this] {
        bool ok = false;
        const QString word = QInputDialog::getText(this, QStringLiteral("排除含…的宝贝"),
                                                   QStringLiteral("标题含这个词的宝贝不再计入："),
                                                   QLineEdit::Normal, {}, &ok);
        // Cancelled or blank input adds no rule.
        if (ok && !word.trimmed().isEmpty())
            AddRule(MakeRule(ERuleKind::Word, word.toStdString(), FSearchId));
    });
    // The position is in viewport coordinates, as customContextMenuRequested gives it for a scroll
    // area such as a table.
    menu.exec(FList->viewport()->mapToGlobal(pos));
}

// The content lambda reads FRows, FSnapshots and FRules when the export is written, not when the
// job is made.
TExportJob TMarketView::ExportJob() const {
    return {QStringLiteral("导出行情"),
            ExportFileName(QStringLiteral("行情"), QDate::currentDate()), [this](bool json) {
                return json ? MarketJson(FRows, FSnapshots, FRules) : MarketCsv(FRows, FSnapshots);
            }};
}

bool TMarketView::ExportTo(const QString& path) {
    QString error;
    if (WriteExportJob(path, ExportJob(), &error))
        return true;
    Tell(error);
    return false;
}

bool TMarketView::AskExport() {
    QString error;
    if (RunExport(&FStore, FWriter, FAskSaveFile, this, ExportJob(), &error))
        return true;
    // A failure with an empty error is not told.
    if (!error.isEmpty())
        Tell(error);
    return false;
}

} // namespace vendrix::desk
