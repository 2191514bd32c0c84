#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace vendrix::app {

// Where a window of `size` opens on a screen whose free area is `available`:
// centred, but never with its top-left corner (caption and first controls)
// outside that area, even when the window is larger than the screen.
QPoint StartPosition(QSize size, const QRect& available);

} // namespace vendrix::app
