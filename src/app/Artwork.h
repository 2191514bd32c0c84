#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace vendrix::app {

// The window's pictures, drawn for this program. Each is painted on olive,
// which the bitmap buttons treat as transparent.
inline const QColor kTransparentColor(128, 128, 0);

enum class EButtonLook { Normal, Hot, Pressed, Disabled };

QPixmap LogoPicture();                         // 295 x 65
QPixmap BannerPicture();                       // stretched across the rest of the top panel
QPixmap SearchButtonPicture(EButtonLook look); // 109 x 76
QPixmap PagerButtonPicture(const QString& text, EButtonLook look); // 75 x 23

// `picture` with every olive pixel made transparent.
QPixmap WithTransparentColor(const QPixmap& picture);

} // namespace vendrix::app
