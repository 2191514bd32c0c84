#pragma once

// What changed in the store, announced to whoever shows it: one object per
// process. Every committed write of any TStore, on any thread, says which
// parts it changed; the desk window adds the changes other processes made,
// as it finds them. Receivers on another thread than the writer's get the
// signal queued, after the commit.

#include <QFlags>
#include <QObject>

namespace vendrix::desk {

enum class EStoreChange : unsigned {
    SavedSearches = 1 << 0, // their names, intervals, checks and what they have seen
    Watched = 1 << 1,       // watched items, their targets, notes and alert memory
    Observations = 1 << 2,  // prices seen
    Rules = 1 << 3,
    Snapshots = 1 << 4,
    Preferences = 1 << 5, // the desk's small values and the day's call count
};
Q_DECLARE_FLAGS(TStoreChanges, EStoreChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(TStoreChanges)

// Every part: a change whose parts are not known (another process's).
inline constexpr TStoreChanges kEveryStoreChange =
    TStoreChanges(EStoreChange::SavedSearches) | EStoreChange::Watched |
    EStoreChange::Observations | EStoreChange::Rules | EStoreChange::Snapshots |
    EStoreChange::Preferences;

class TStoreEvents : public QObject {
    Q_OBJECT

public:
    // The process's one; safe to emit from any thread.
    static TStoreEvents& Instance();

signals:
    void Changed(vendrix::desk::TStoreChanges what);

private:
    TStoreEvents() = default;
};

} // namespace vendrix::desk
