#pragma once

#include <QKeyEvent>

#include <functional>

class QWidget;

namespace vendrix::desk {

// Makes the keys a window announces (its QShortcuts and the shortcuts of the
// actions added to it, with a window or application context) work wherever
// the focus is in it. A text box would otherwise claim Ctrl+E, Ctrl+D, Ctrl+Z
// and the like as its own editing keys (through ShortcutOverride) and the
// window's shortcut would never fire. `leaveToFocus` may name keys the
// focused widget keeps (a box that can undo keeps Ctrl+Z). Lives as long as
// `window`. Used by the main window and the desk window alike.
void PutWindowKeysFirst(
    QWidget* window, std::function<bool(QWidget* focus, const QKeyEvent& key)> leaveToFocus = {});

} // namespace vendrix::desk
