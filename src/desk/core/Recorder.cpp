#include "desk/core/Recorder.h"

#include "desk/core/Item.h"

namespace vendrix::desk {

void TRecorder::Record(const render::TAnswer& answer, const QString& itemSite, qint64 now) {
    try {
        if (!FStore)
            FStore = std::make_unique<TStore>(FPath);
        const auto items = FoundItems(answer, itemSite.toStdString(), render::kMaxAnswerItems);
        emit Recorded(FStore->RecordObservations(items, now));
    } catch (const TStoreError& e) {
        emit Failed(e.UserMessage());
    }
}

} // namespace vendrix::desk
