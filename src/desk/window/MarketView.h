#pragma once

#include "desk/core/MarketList.h"
#include "desk/core/Snapshot.h"
#include "desk/core/Sweep.h"
#include "desk/window/ExportFlow.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace vendrix::desk {

class TStore;
class THistogramChart;
class TTrendChart;
class TMarketModel;

// The market of a saved search, or of the last sweep of an unsaved one, in a
// window of its own: the histogram of landed prices (a click selects those
// items below), the figures with the count behind each, the items sorted by
// landed price with their outlier and exclusion marks (open, watch and
// exclude from its menu; excluded ones behind "显示已排除"), the trend of the
// median in its P10–P90 band with the lowest, and the export. While a sweep
// runs it shows its progress and a cancel button. Rules added here apply at
// once to the figures, the list and the trend (recomputed from the store).
class TMarketView : public QWidget {
    Q_OBJECT

public:
    // Reads `store`; writes through `writer`, or a writer of its own when
    // none is given.
    explicit TMarketView(TStore& store, TStoreWriter* writer = nullptr, QWidget* parent = nullptr);
    ~TMarketView() override;

    // Shows saved search `searchId` as the store has it: the items of its
    // latest check or sweep under today's rules, its snapshots; the trend is
    // recomputed under today's rules right after the first paint.
    void ShowSearch(std::int64_t searchId);
    // Follows `sweep` (progress, cancel) and shows its market once it ends:
    // from the store for a saved search, from the sweep for an unsaved one.
    void ShowSweep(TSweep* sweep);

    // What the list's 打开 opens links with.
    void SetLinkOpener(std::function<void(const QUrl&)> opener) { FOpenLink = std::move(opener); }
    // What asks where its export goes (the file dialog by default).
    void SetSaveFileAsker(TSaveFileAsker asker) { FAskSaveFile = std::move(asker); }

    // Adds `rule` as it is (its menu makes the rules of a saved search's
    // market that search's own) and shows the market under it.
    bool AddRule(const TRule& rule);
    // Shows the same market again as the store has it. The view does so by
    // itself, once, after the store announces new rules or snapshots.
    void Reload();
    // Writes the items and snapshots to `path` (.json, else CSV); false with
    // the reason told (Told) when it could not.
    bool ExportTo(const QString& path);
    // 导出…: asks where, then writes as ExportTo does; true when written.
    bool AskExport();

    // What the view shows, for the desk and tests.
    const std::vector<TMarketRow>& Rows() const { return FRows; }
    const TMarketStats& Stats() const { return FStats; }
    const std::vector<TMarketSnapshot>& Snapshots() const { return FSnapshots; }
    std::optional<std::int64_t> SearchId() const { return FSearchId; }
    THistogramChart* Histogram() const { return FHistogram; }
    TTrendChart* Trend() const { return FTrend; }
    QTableView* List() const { return FList; }
    QCheckBox* ShowExcluded() const { return FShowExcluded; }
    QProgressBar* ProgressBar() const { return FProgress; }
    QPushButton* CancelButton() const { return FCancel; }
    QString FiguresText() const;
    QString HeadText() const;
    // The rows selected in the list, as indexes into Rows().
    std::vector<std::size_t> SelectedRows() const;
    // Selects the rows whose landed price falls in histogram bin `bin`.
    void SelectBin(int bin);

signals:
    // A failure the user is told of (the box is the caller's).
    void Told(const QString& text);

private:
    void Load(const std::vector<TFoundItem>& items, const std::vector<bool>& postFeeKnown);
    void RecomputeTrend();
    void ShowMenu(const QPoint& pos);
    // `read` pages of a sweep of `of`.
    void ShowProgress(int read, int of);
    TExportJob ExportJob() const;
    void Tell(const QString& text);

    TStore& FStore;
    TStoreWriter* FWriter;
    TSaveFileAsker FAskSaveFile;
    std::optional<std::int64_t> FSearchId;
    std::optional<TSweepResult> FSweep; // the unsaved search's last sweep
    QPointer<TSweep> FRunning;
    std::vector<TRule> FRules;
    std::vector<TMarketRow> FRows;
    TMarketStats FStats;
    std::vector<TMarketSnapshot> FSnapshots;
    QString FHead;
    std::function<void(const QUrl&)> FOpenLink;

    QLabel* FTitle = nullptr;
    QProgressBar* FProgress = nullptr;
    QPushButton* FCancel = nullptr;
    QPushButton* FExport = nullptr;
    THistogramChart* FHistogram = nullptr;
    QLabel* FFigures = nullptr;
    QCheckBox* FShowExcluded = nullptr;
    QTableView* FList = nullptr;
    TMarketModel* FModel = nullptr;
    TTrendChart* FTrend = nullptr;
    int FTrendSerial = 0; // a recompute asked for an older market is dropped
};

} // namespace vendrix::desk
