#include "desk/core/Removals.h"

namespace vendrix::desk {

namespace {

QString Named(const std::string& text) {
    return QStringLiteral("「%1」").arg(QString::fromStdString(CutText(text, 30)));
}

} // namespace

TRemovals::TRemovals(TStore& store, QObject* parent) : QObject(parent), FStore(store) {}

bool TRemovals::Unwatch(const std::vector<std::string>& iids) {
    TEntry entry;
    std::vector<std::string> watched;
    for (const std::string& iid : iids)
        if (auto w = FStore.WatchedItem(iid)) {
            const auto history = FStore.Observations(iid);
            entry.Observations.insert(entry.Observations.end(), history.begin(), history.end());
            entry.Items.push_back(std::move(*w));
            watched.push_back(iid);
        }
    if (watched.empty())
        return false;
    FStore.Unwatch(watched);
    entry.Text = entry.Items.size() == 1
                     ? QStringLiteral("已取消关注") + Named(entry.Items.front().Item.Title)
                     : QStringLiteral("已取消关注 %1 件宝贝").arg(entry.Items.size());
    Push(std::move(entry));
    return true;
}

bool TRemovals::RemoveSearch(std::int64_t id) {
    TEntry entry;
    entry.Search = FStore.SavedSearch(id);
    if (!entry.Search)
        return false;
    entry.Seen = FStore.SeenItems(id);
    FStore.RemoveSavedSearch(id);
    entry.Text = QStringLiteral("已删除保存的搜索") + Named(entry.Search->Name);
    Push(std::move(entry));
    return true;
}

void TRemovals::Push(TEntry entry) {
    FEntries.push_back(std::move(entry));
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
        undone.SearchId = FStore.RestoreSavedSearch(*last.Search, last.Seen);
        undone.Text = QStringLiteral("已恢复保存的搜索") + Named(last.Search->Name);
    } else {
        FStore.RestoreWatched(last.Items, last.Observations);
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
