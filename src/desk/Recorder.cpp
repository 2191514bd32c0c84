/*
 * Stores a search answer's items as observations and signals the store's result or its error.
 */
#include "desk/Recorder.h"

#include "desk/Item.h"

namespace vendrix::desk {

void TRecorder::Record(const QByteArray& body, const QString& itemSite, qint64 now) {
    try {
        // The store opens on first use. If opening throws, FStore stays empty and the next call
        // tries again.
        if (!FStore)
            FStore = std::make_unique<TStore>(FPath);
        const auto items = ParseItems(std::string_view(body.constData(), body.size()),
                                      itemSite.toStdString(), 200);
        emit Recorded(FStore->RecordObservations(items, now));
    } catch (const TStoreError& e) {
        emit Failed(e.UserMessage());
    }
}

} // namespace vendrix::desk
