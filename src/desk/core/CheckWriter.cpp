#include "desk/core/CheckWriter.h"

#include "desk/core/Logging.h"

#include <QThread>

namespace vendrix::desk {

class TCheckWriter::TWorker : public QObject {
public:
    explicit TWorker(QString path) : FPath(std::move(path)) {}

    std::optional<TStoreError> Write(const TStore::TCheckOutcome& outcome,
                                     const std::optional<TMarketSnapshot>& snapshot) {
        try {
            // Opened at the first write, on this thread; a store that could
            // not be opened is tried again at the next.
            if (!FStore)
                FStore = std::make_unique<TStore>(FPath);
            FStore->ApplyCheck(outcome);
        } catch (const TStoreError& e) {
            return e;
        }
        if (snapshot) {
            try {
                FStore->AddSnapshot(*snapshot);
            } catch (const TStoreError& e) { // the check itself is kept
                qCWarning(lcDesk, "market snapshot not kept: %s", e.what());
            }
        }
        return std::nullopt;
    }

    std::optional<TStoreError> Write(const TStore::TReadOutcome& outcome) {
        try {
            if (!FStore)
                FStore = std::make_unique<TStore>(FPath);
            FStore->ApplyRead(outcome);
        } catch (const TStoreError& e) {
            return e;
        }
        return std::nullopt;
    }

private:
    QString FPath;
    std::unique_ptr<TStore> FStore;
};

TCheckWriter::TCheckWriter(QString storePath, QObject* parent)
    : QObject(parent), FThread(new QThread(this)), FWorker(new TWorker(std::move(storePath))) {
    FThread->setObjectName(QStringLiteral("desk check writer"));
    FWorker->moveToThread(FThread);
    // Its store connection is closed on its own thread, as it was opened.
    connect(FThread, &QThread::finished, FWorker, &QObject::deleteLater);
    FThread->start();
}

TCheckWriter::~TCheckWriter() {
    // After the writes asked for: a check found is not lost at the end.
    QMetaObject::invokeMethod(
        FWorker, [thread = FThread] { thread->quit(); }, Qt::QueuedConnection);
    FThread->wait();
}

void TCheckWriter::Write(TStore::TCheckOutcome outcome, std::optional<TMarketSnapshot> snapshot,
                         TDone done) {
    QMetaObject::invokeMethod(
        FWorker,
        [this, worker = FWorker, outcome = std::move(outcome), snapshot = std::move(snapshot),
         done = std::move(done)]() mutable {
            auto error = worker->Write(outcome, snapshot);
            // Back on the asking thread; dropped when this object is gone by then.
            QMetaObject::invokeMethod(
                this, [done = std::move(done), error = std::move(error)] { done(error); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void TCheckWriter::Write(TStore::TReadOutcome outcome, TDone done) {
    QMetaObject::invokeMethod(
        FWorker,
        [this, worker = FWorker, outcome = std::move(outcome), done = std::move(done)]() mutable {
            auto error = worker->Write(outcome);
            QMetaObject::invokeMethod(
                this, [done = std::move(done), error = std::move(error)] { done(error); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

} // namespace vendrix::desk
