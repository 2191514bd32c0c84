#pragma once

// Every change to the store a process makes goes through one writer: a
// thread of its own with a store connection of its own, so no thread that
// asks waits behind another writer's lock (the store's busy timeout is ten
// seconds), and the changes land in the order they were asked for. Made,
// used and destroyed on one thread; answers come back on that thread.

#include "desk/core/Store.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace vendrix::desk {

class TStoreWriter : public QObject {
public:
    explicit TStoreWriter(QString storePath, QObject* parent = nullptr);
    // Waits until the writes asked for are done; their answers are dropped.
    ~TStoreWriter() override;

    const QString& Path() const { return FPath; }

    // Runs `work` on the writer's thread with its store, opened there at the
    // first write (a store that cannot be opened fails that write and is
    // tried again at the next). `work` throws TStoreError when a change
    // failed; each of the store's changes is a transaction of its own, so
    // what `work` changed before is kept. Then `done` runs on this object's
    // thread with the error, if any, unless `context` was given and is gone
    // by then. A write that fails with no `done` is logged.
    using TWork = std::function<void(TStore& store)>;
    using TDone = std::function<void(const std::optional<TStoreError>& error)>;
    void Run(TWork work, TDone done = {}, const QObject* context = nullptr);
    // Runs `work` as Run does and hands what it returned (R's default when
    // it failed) to `done`, with the error, if any.
    template <typename R>
    void Ask(std::function<R(TStore& store)> work,
             std::function<void(R result, const std::optional<TStoreError>& error)> done,
             const QObject* context = nullptr) {
        auto result = std::make_shared<R>();
        Run([work = std::move(work), result](TStore& store) { *result = work(store); },
            [done = std::move(done), result](const std::optional<TStoreError>& error) {
                done(std::move(*result), error);
            },
            context);
    }
    // Runs `work` as Run does and waits for it, behind the writes asked for
    // before: for the few changes whose answer the asker needs at once (a
    // search saved, a removal and its undo). Throws what `work` threw.
    void RunNow(const TWork& work);

    // Waits until every write asked for so far is done and their answers
    // have run. Not from inside a write or an answer.
    void Flush();

private:
    class TWorker;
    QString FPath;
    QThread* FThread;
    TWorker* FWorker; // lives on FThread
};

} // namespace vendrix::desk
