/*
 * Keeps an undo stack of desk removals. Unwatch and RemoveSearch copy what the store holds and
 * delete it inside one synchronous writer call, then push an entry with its wording; Undo restores
 * the newest entry through the writer and pops it only after that call returned, so a restore that
 * throws leaves the entry in place. Each push and pop emits Changed.
 */
#include "desk/core/Removals.h"

#include "desk/core/StoreWriter.h"

namespace vendrix::desk {

namespace {

QString Named(const std::string& text) {
    return QStringLiteral("「%1」").arg(QString::fromStdString(CutText(text, 30)));
}

} // namespace

TRemovals::TRemovals(TStoreWriter& writer, QObject* parent) : QObject(parent), FWriter(writer) {}

bool TRemovals::Unwatch(const std::vector<std::string>& iids) {
    TEntry entry;
    // Reading and unwatching share one writer call, so what is kept is what was removed; iids that
    // are not watched are skipped.
    FWriter.RunNow([&](TStore& store) {
        std::vector<std::string> watched;
        for (const std::string& iid : iids)
            if (auto w = store.WatchedItem(iid)) {
                const auto history = store.Observations(iid);
                entry.Observations.insert(entry.Observations.end(), history.begin(), history.end());
                entry.Items.push_back(std::move(*w));
                watched.push_back(iid);
            }
        if (!watched.empty())
            store.Unwatch(watched);
    });
    if (entry.Items.empty())
        return false;
    entry.Text = entry.Items.size() == 1
                     ? QStringLiteral("已取消关注") + Named(entry.Items.front().Item.Title)
                     : QStringLiteral("已取消关注 %1 件宝贝").arg(entry.Items.size());
    Push(std::move(entry));
    return true;
}

bool TRemovals::RemoveSearch(std::int64_t id) {
    TEntry entry;
    FWriter.RunNow([&](TStore& store) {
        entry.Search = store.SavedSearch(id);
        // No such search: nothing is read or removed, and false follows.
        if (!entry.Search)
            return;
        entry.Seen = store.SeenItems(id);
        store.RemoveSavedSearch(id);
    });
    if (!entry.Search)
        return false;
    entry.Text = QStringLiteral("已删除保存的搜索") + Named(entry.Search->Name);
    Push(std::move(entry));
    return true;
}

void TRemovals::Push(TEntry entry) {
    FEntries.push_back(std::move(entry));
    // Beyond kMaxEntries (50) the oldest entry goes: the 51st push leaves entries 2 to 51.
    if (FEntries.size() > kMaxEntries)
        FEntries.erase(FEntries.begin());
    emit Changed();
}

std::optional<TRemovals::TUndone> TRemovals::Undo() {
    if (FEntries.empty())
        return std::nullopt;
    const TEntry& last = FEntries.back();
    TUndone undone;
    if (last.Search) {
        FWriter.RunNow([&](TStore& store) {
            // The restored search may get a new id when its old one is taken, so the returned id
            // is passed on.
            undone.SearchId = store.RestoreSavedSearch(*last.Search, last.Seen);
        });
        undone.Text = QStringLiteral("已恢复保存的搜索") + Named(last.Search->Name);
    } else {
        FWriter.RunNow([&](TStore& store) { store.RestoreWatched(last.Items, last.Observations); });
        for (const TWatchedItem& w : last.Items)
            undone.Iids.push_back(w.Item.Iid);
        undone.Text = last.Items.size() == 1
                          ? QStringLiteral("已恢复关注") + Named(last.Items.front().Item.Title)
                          : QStringLiteral("已恢复关注 %1 件宝贝").arg(last.Items.size());
    }
    FEntries.pop_back();
    emit Changed();
    return undone;
}

QString TRemovals::LastText() const {
    return FEntries.empty() ? QString() : FEntries.back().Text;
}

} // namespace vendrix::desk
