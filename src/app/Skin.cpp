/*
 * Sets the window's look. A font prefers SimSun and falls back through other CJK families to a
 * generic sans-serif. A Qt style sheet colours the named panels, line edits, combo boxes, the tree
 * and tooltips.
 */
#include "app/Skin.h"

namespace vendrix::app {

QFont SimSunFont(int pixelSize) {
    QFont font;
    // Qt tries these families in the order given, so SimSun wins where it is installed and the
    // last entry catches machines with none of them.
    font.setFamilies({"SimSun", "宋体", "NSimSun", "Noto Serif CJK SC", "Noto Sans CJK SC",
                      "WenQuanYi Zen Hei", "sans-serif"});
    font.setPixelSize(pixelSize);
    return font;
}

QString SkinStyleSheet() {
    // The two panel backgrounds are the same colours as kWindowColor and kPanelColor in Skin.h.
    return QStringLiteral(R"(
#MainForm, #RightPanel, #LeftPanel, #TopPanel { background: rgb(214,231,255); }
#ToolPanel, #BottomPanel { background: rgb(231,240,252); }
#ToolPanel QLabel, #BottomPanel QLabel { background: transparent; color: #1a3d6e; }
#BottomPanel QLabel#Label7 { color: #1a53a2; }
QLineEdit {
  background: white; color: black; border: 1px solid #8fb2e0; padding: 0 2px;
  selection-background-color: #1a53a2;
}
QLineEdit:focus { border-color: #f60; }
QComboBox {
  background: white; color: black; border: 1px solid #8fb2e0; padding: 0 2px;
  combobox-popup: 0;
}
QComboBox:hover { border-color: #4a8bde; }
QComboBox:focus { border-color: #f60; }
QComboBox QAbstractItemView {
  background: white; border: 1px solid #8fb2e0;
  selection-background-color: rgb(214,231,255); selection-color: rgb(26,83,162);
}
QComboBox QAbstractItemView::item { min-height: 18px; }
QTreeWidget { background: white; border: 0; }
QToolTip { background: #fffbe6; color: #444; border: 1px solid #d9c27a; }
)");
}

} // namespace vendrix::app
