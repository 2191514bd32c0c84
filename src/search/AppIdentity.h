#pragma once

namespace vendrix::search {

// The name the desktop entry, the icon, the metainfo and the notifications
// share (a desktop names programs by it).
inline constexpr const char* kDesktopFileName = "org.vendrix.Vendrix";

} // namespace vendrix::search
