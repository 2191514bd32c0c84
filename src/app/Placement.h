#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace vendrix::app {

// Where a window of `size` opens on a screen whose free area is `available`:
// centred, but never with its top-left corner (caption and first controls)
// outside that area, even when the window is larger than the screen.
QPoint StartPosition(QSize size, const QRect& available);

// The window's size where the screen leaves `room` for it (its free area less
// the window's frame): the designed size where that fits, else as much of it
// as there is in each direction, but never less than `smallest`, the size
// below which the layout would hide its own controls.
QSize FitSize(QSize designed, QSize room, QSize smallest);

// The first pane's size in a splitter whose panes share `total` pixels, when
// `wanted` is asked for: the nearest size that leaves the first pane at least
// `firstMinimum` and the second at least `secondMinimum`. Where both cannot
// be had, the first pane's minimum is kept.
int ClampPaneSize(int wanted, int total, int firstMinimum, int secondMinimum);

} // namespace vendrix::app
