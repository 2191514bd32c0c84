#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace vendrix::app {

// The window's pictures, drawn for this program at `dpr` device pixels per
// pixel (the screen's device pixel ratio), so they are as sharp as the text.
// Olive is the transparent colour of the bitmap buttons; the button pictures
// are drawn on a transparent ground, so no edge pixel is blended with it.
inline const QColor kTransparentColor(128, 128, 0);

enum class EButtonLook { Normal, Hot, Pressed, Disabled };

QPixmap LogoPicture(qreal dpr = 1);   // 295 x 65
QPixmap BannerPicture(qreal dpr = 1); // stretched across the rest of the top panel
QPixmap SearchButtonPicture(EButtonLook look, qreal dpr = 1);                     // 109 x 76
QPixmap PagerButtonPicture(const QString& text, EButtonLook look, qreal dpr = 1); // 75 x 23

// `picture` with every olive pixel made transparent.
QPixmap WithTransparentColor(const QPixmap& picture);

} // namespace vendrix::app
