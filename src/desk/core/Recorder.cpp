/*
 * Turns a search answer into found items, capped at render::kMaxAnswerItems, and records their
 * changes through the store.
 */
#include "desk/core/Recorder.h"

#include "desk/core/Item.h"

namespace vendrix::desk {

int RecordAnswer(TStore& store, const render::TAnswer& answer, const std::string& itemSite,
                 TTime now) {
    return store.RecordObservations(FoundItems(answer, itemSite, render::kMaxAnswerItems), now);
}

} // namespace vendrix::desk
