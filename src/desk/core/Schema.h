#pragma once

namespace vendrix::desk {

// The schema version this program writes; older stores are migrated forward.
inline constexpr int kSchemaVersion = 5;

} // namespace vendrix::desk
