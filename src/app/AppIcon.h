#pragma once

#include <QIcon>

namespace vendrix::app {

// The program's icon in every size it is drawn at, from the compiled-in
// pictures (the window manager's _NET_WM_ICON comes from it).
QIcon AppIcon();

// The name the desktop entry, the icon and the metainfo share.
inline constexpr const char* kDesktopFileName = "org.vendrix.Vendrix";

} // namespace vendrix::app
