#pragma once

// Writes what background checks found on a thread of its own, with a store
// connection of its own, so the thread that asks never waits behind another
// writer's lock (the store's busy timeout is ten seconds). Made, used and
// destroyed on one thread; the answer comes back on that thread.

#include "desk/core/Snapshot.h"
#include "desk/core/Store.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace vendrix::desk {

class TCheckWriter : public QObject {
public:
    explicit TCheckWriter(QString storePath, QObject* parent = nullptr);
    // Waits until the writes asked for are done; their answers are dropped.
    ~TCheckWriter() override;

    // Applies `outcome` (TStore::ApplyCheck), then keeps `snapshot`, whose
    // failure only costs the snapshot. `done` runs later on this object's
    // thread, with the error when the outcome was not kept.
    using TDone = std::function<void(const std::optional<TStoreError>& error)>;
    void Write(TStore::TCheckOutcome outcome, std::optional<TMarketSnapshot> snapshot, TDone done);
    // Applies what reading one watched item found (TStore::ApplyRead).
    void Write(TStore::TReadOutcome outcome, TDone done);

private:
    class TWorker;
    QThread* FThread;
    TWorker* FWorker; // lives on FThread
};

} // namespace vendrix::desk
