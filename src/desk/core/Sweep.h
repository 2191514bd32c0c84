#pragma once

#include "desk/core/Item.h"
#include "desk/core/MarketStats.h"
#include "desk/core/Rules.h"
#include "desk/core/Snapshot.h"
#include "search/SearchEntry.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vendrix::desk {

class TChecker;
class TSweepState;
struct TSweepPage;
class TStore;

// Items a sweep asks for with each page: the most one request may bring.
inline constexpr int kSweepPageSize = 200;

// What a sweep read, and the market over it.
struct TSweepResult {
    search::TSearchEntry Entry;
    std::optional<std::int64_t> SearchId; // the saved search swept, if it is one
    std::int64_t Time = 0;                // when it started: its observations' and snapshot's time
    // Every item read once (an item met again on a later page is kept once),
    // in the order read; PostFeeKnown[i] says whether the answer gave item
    // i's post fee (the others count without a landed price).
    std::vector<TFoundItem> Items;
    std::vector<bool> PostFeeKnown;
    std::int64_t Total = 0; // the platform's total_results
    int PagesRead = 0;
    int PagesWanted = 0;   // the last page or the sweep's depth, whichever comes first
    bool Complete = false; // every page of the search was read
    // Why it stopped before PagesWanted ("已取消", a refusal in words...):
    // the result is partial. "" when it did not.
    QString Problem;
    std::vector<TRule> Rules;
    TMarketStats Stats; // under Rules
    TMarketSnapshot Snapshot;
};

// The market items of `items` with the rules' exclusions (as ExcludedBy for
// `searchId`) and the unknown post fees left without a landed price.
std::vector<TMarketItem> MarketItems(const std::vector<TFoundItem>& items,
                                     const std::vector<bool>& postFeeKnown,
                                     const std::vector<TRule>& rules,
                                     std::optional<std::int64_t> searchId);

// Reads a search's pages one after another, 200 items each, up to
// search::Settings().MarketPages pages or the last one, each request sent
// through the checker's line (one at a time, never beside the user's own
// search, paced by the platform's budget, held by a ban). What each page
// brings is recorded as a shown page is (a saved search's sweep also marks
// its items seen by it); at the end, or when cancelled with what was read,
// the market's figures under the exclusion rules are computed and kept as a
// snapshot. Reading the answers, recording and the figures are done on the
// store writer's thread (the checker's), in order: Finished comes once
// everything is in the store. Widget-free; one sweep per object.
class TSweep : public QObject {
    Q_OBJECT

public:
    TSweep(TStore& store, TChecker& checker, const search::TSearchEntry& entry,
           std::optional<std::int64_t> searchId, QObject* parent = nullptr);
    ~TSweep() override;

    void Start();
    // Stops after what was read: the result says it is partial, Finished
    // follows once it is kept. Nothing when done.
    void Cancel();

    bool Running() const { return FRunning; }
    // What the checker's line brought for the page asked for last: handed
    // to the sweep's thread to be read and recorded; the next page is asked
    // for, or the sweep ends, once it is. Public so that a benchmark can
    // time what a page costs the window's thread.
    void TakeAnswer(bool ok, std::string body, const std::string& error);
    const TSweepResult& Result() const { return FResult; }

signals:
    // `read` pages of at most `of` (the sweep's depth until the first page
    // tells the total).
    void Progress(int read, int of);
    // The result is whole or partial (Result().Complete, Problem); its snapshot is kept.
    void Finished();
    // Nothing was read: why (the platform's refusal in words, a failed fetch).
    void Failed(const QString& why);

private:
    void Ask();
    void Took(TSweepPage&& read);
    void End(const QString& problem);

    TStore& FStore;
    TChecker& FChecker;
    TSweepResult FResult;
    std::uint64_t FTicket = 0;
    bool FRunning = false;
    bool FEnding = false;
    // What the sweep read and recorded, used on the writer's thread only.
    std::shared_ptr<TSweepState> FState;
};

} // namespace vendrix::desk
