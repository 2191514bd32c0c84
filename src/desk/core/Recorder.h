#pragma once

#include "desk/core/Store.h"
#include "render/Answer.h"

#include <string>

namespace vendrix::desk {

// Records what changed in the items of `answer` (a search answer, read) that
// are watched or found by a saved search; returns the rows written. Meant
// for the store writer's thread: the window only hands the answer over.
int RecordAnswer(TStore& store, const render::TAnswer& answer, const std::string& itemSite,
                 TTime now);

} // namespace vendrix::desk
