/*
 * Runs store writes on one dedicated thread: the writer owns a QThread and a TWorker moved onto
 * it, and the worker opens its TStore at the first write. Run queues work to the worker and queues
 * the answer back to the writer's own thread. RunNow and Flush block on the worker's queue, so
 * they run behind everything asked before. The destructor queues a quit behind pending work and
 * waits for the thread to end.
 */
#include "desk/core/StoreWriter.h"

#include "desk/core/Logging.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>

namespace vendrix::desk {

class TStoreWriter::TWorker : public QObject {
public:
    explicit TWorker(QString path) : FPath(std::move(path)) {}

    // Runs on the worker's thread. A TStoreError from opening the store or from `work` is returned
    // rather than thrown. FStore stays empty when opening failed, so the next Run tries again.
    std::optional<TStoreError> Run(const TWork& work) {
        try {
            if (!FStore)
                FStore = std::make_unique<TStore>(FPath);
            work(*FStore);
        } catch (const TStoreError& e) {
            return e;
        }
        return std::nullopt;
    }

private:
    QString FPath;
    std::unique_ptr<TStore> FStore;
};

TStoreWriter::TStoreWriter(QString storePath, QObject* parent)
    : QObject(parent), FPath(std::move(storePath)), FThread(new QThread(this)),
      FWorker(new TWorker(FPath)) {
    FThread->setObjectName(QStringLiteral("desk store writer"));
    FWorker->moveToThread(FThread);
    // Its store connection is closed on its own thread, as it was opened.
    connect(FThread, &QThread::finished, FWorker, &QObject::deleteLater);
    FThread->start();
}

TStoreWriter::~TStoreWriter() {
    // After the writes asked for: nothing asked is lost at the end.
    QMetaObject::invokeMethod(
        FWorker, [thread = FThread] { thread->quit(); }, Qt::QueuedConnection);
    FThread->wait();
}

void TStoreWriter::Run(TWork work, TDone done, const QObject* context) {
    // Tells "no context" apart from "context destroyed": with no context the answer always runs,
    // and with one it runs only while the QPointer still points at it.
    const bool guarded = context != nullptr;
    QMetaObject::invokeMethod(
        FWorker,
        [this, worker = FWorker, work = std::move(work), done = std::move(done),
         context = QPointer<const QObject>(context), guarded]() mutable {
            // Runs on the worker's thread, after every write queued before this one.
            auto error = worker->Run(work);
            if (!done) {
                if (error)
                    qCWarning(lcDesk, "store write failed: %s", error->what());
                return;
            }
            // Back on the asking thread, where `context` is looked at; dropped
            // when this object is gone by then.
            QMetaObject::invokeMethod(
                this,
                [done = std::move(done), error = std::move(error), context, guarded] {
                    if (!guarded || context)
                        done(error);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void TStoreWriter::RunNow(const TWork& work) {
    std::optional<TStoreError> error;
    // The lambda holds references to `work` and `error`, which stay valid because
    // BlockingQueuedConnection keeps this thread waiting until the lambda has run. Called from the
    // worker's own thread, this would deadlock.
    QMetaObject::invokeMethod(
        FWorker, [worker = FWorker, &work, &error] { error = worker->Run(work); },
        Qt::BlockingQueuedConnection);
    if (error)
        throw *error;
}

void TStoreWriter::Flush() {
    // An empty call that returns only once everything queued before it on the worker has run.
    QMetaObject::invokeMethod(
        FWorker, [] {}, Qt::BlockingQueuedConnection);
    // Delivers, on this thread, the answers those writes have already queued to this object.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

} // namespace vendrix::desk
