#pragma once

// Drawing of the skinned bars from the skin picture: twelve 16 x 16 cells side
// by side (arrows, pressed arrows, thumbs, tracks).

#include "skinsb/SkinGeometry.h"

#include <QColor>

class QImage;
class QPainter;

namespace vendrix::skinsb {

// Fill of the corner where both bars meet: the main window's background.
inline constexpr QRgb kCrossColour = 0xffd6e7ff; // red 214, green 231, blue 255

// Size of a cell of the skin picture, and how every element is drawn across the bar.
inline constexpr int kCell = 16;

// Draws one element into `r` (painter coordinates) from `bitmap`. Arrows are
// drawn 16 x 16 at r's top-left corner, `down` picking the pressed cell; thumbs
// and track pieces get 2-pixel caps and a stretched 12-pixel middle, a piece
// shorter than 4 pixels the whole cell squeezed to its length; the corner is filled.
void DrawElem(QPainter& p, const QImage& bitmap, TBarPosCode code, const TRect& r, bool down);

// Both bars at rest and the corner, in this order: each bar's page areas,
// thumb and arrows, then the corner.
void PaintBars(QPainter& p, const QImage& bitmap, const TBarWindow& w);

// One bar at rest (nothing when it is not shown).
void PaintBar(QPainter& p, const QImage& bitmap, const TBarWindow& w, TBarKind bar);

} // namespace vendrix::skinsb
