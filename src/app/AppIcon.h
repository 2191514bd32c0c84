#pragma once

#include "search/AppIdentity.h"

#include <QIcon>

namespace vendrix::app {

// The program's icon in every size it is drawn at, from the compiled-in
// pictures (the window manager's _NET_WM_ICON comes from it).
QIcon AppIcon();

using search::kDesktopFileName;

} // namespace vendrix::app
