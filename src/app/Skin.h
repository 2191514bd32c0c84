#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace vendrix::app {

// The light-blue look of the window and its panels.
inline const QColor kWindowColor(214, 231, 255);
inline const QColor kPanelColor(231, 240, 252);

// SimSun where the machine has it, else a CJK font that covers the same characters.
QFont SimSunFont(int pixelSize);

QString SkinStyleSheet();

} // namespace vendrix::app
