#pragma once

#include "desk/core/Store.h"
#include "render/Answer.h"

#include <QObject>
#include <QString>

#include <memory>

namespace vendrix::desk {

// Records the observations of shown pages on a thread of its own, with a
// store connection of its own, so the window's thread only hands the page's
// answer, read once, over. Lives on that thread: call Record through a queued call.
class TRecorder : public QObject {
    Q_OBJECT

public:
    explicit TRecorder(QString storePath) : FPath(std::move(storePath)) {}

    // Records what changed in the items of `answer` (a search answer, read).
    void Record(const render::TAnswer& answer, const QString& itemSite, qint64 now);

signals:
    void Recorded(int rows);
    void Failed(const QString& message);

private:
    QString FPath;
    std::unique_ptr<TStore> FStore; // opened on the recorder's thread at first use
};

} // namespace vendrix::desk
