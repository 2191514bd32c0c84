#pragma once

#include "desk/core/Store.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace vendrix::desk {

class TStoreWriter;

// Removals from the desk that can be taken back while the program runs. Each
// removal of watched items or of a saved search keeps what it took (targets,
// notes, alert memory and observations; a search's seen items) on a stack;
// Undo puts the last one back. A store failure is thrown as TStoreError:
// nothing is kept for a removal that failed, nothing dropped for an undo
// that failed.
class TRemovals : public QObject {
    Q_OBJECT

public:
    // Reads and writes through `writer`, waiting for it: what a removal
    // took is known before it returns.
    explicit TRemovals(TStoreWriter& writer, QObject* parent = nullptr);

    // Unwatches those of `iids` that are watched; false when none was.
    bool Unwatch(const std::vector<std::string>& iids);
    // Removes saved search `id`; false when there is none.
    bool RemoveSearch(std::int64_t id);

    // What an undo put back.
    struct TUndone {
        QString Text; // "已恢复…"
        std::vector<std::string> Iids;
        std::int64_t SearchId = 0;
    };
    // Puts the last removal back; nothing when there is none.
    std::optional<TUndone> Undo();

    bool Empty() const { return FEntries.empty(); }
    // The last removal in words: "已取消关注「…」", "已取消关注 8 件宝贝",
    // "已删除保存的搜索「手机」"; "" when there is none.
    QString LastText() const;

    // Removals kept at most; older ones are forgotten first.
    static constexpr std::size_t kMaxEntries = 50;

signals:
    void Changed();

private:
    struct TEntry {
        QString Text;
        std::vector<TWatchedItem> Items;
        std::vector<TObservation> Observations;
        std::optional<TSavedSearch> Search;
        std::vector<TStore::TSeenMark> Seen;
    };
    void Push(TEntry entry);

    TStoreWriter& FWriter;
    std::vector<TEntry> FEntries;
};

} // namespace vendrix::desk
