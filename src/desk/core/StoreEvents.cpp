/*
 * Hands out the process's single TStoreEvents, built on first call.
 */
#include "desk/core/StoreEvents.h"

namespace vendrix::desk {

TStoreEvents& TStoreEvents::Instance() {
    static TStoreEvents events;
    return events;
}

} // namespace vendrix::desk
