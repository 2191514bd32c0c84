#include "desk/window/WindowKeys.h"

#include <QAction>
#include <QApplication>
#include <QShortcut>
#include <QWidget>

namespace vendrix::desk {

namespace {

bool WindowWide(Qt::ShortcutContext context) {
    return context == Qt::WindowShortcut || context == Qt::ApplicationShortcut;
}

class TWindowKeys : public QObject {
public:
    TWindowKeys(QWidget* window, std::function<bool(QWidget*, const QKeyEvent&)> leaveToFocus)
        : QObject(window), FWindow(window), FLeaveToFocus(std::move(leaveToFocus)) {
        qApp->installEventFilter(this);
    }
    ~TWindowKeys() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        const auto* key = static_cast<const QKeyEvent*>(event);
        // Plain keys are typing; only keys with a modifier can be the window's.
        // An inactive window's shortcuts do not fire: the key stays the widget's.
        if (widget->window() != FWindow || !FWindow->isActiveWindow() ||
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        if (!Announced(QKeySequence(key->keyCombination())) ||
            (FLeaveToFocus && FLeaveToFocus(widget, *key)))
            return false;
        // Not offered to the focused widget: it cannot claim the key, and the
        // window's shortcut gets it.
        event->ignore();
        return true;
    }

private:
    bool Announced(const QKeySequence& pressed) const {
        for (const QAction* action : FWindow->actions())
            if (action->isEnabled() && WindowWide(action->shortcutContext()) &&
                action->shortcuts().contains(pressed))
                return true;
        for (const QShortcut* shortcut : FWindow->findChildren<QShortcut*>())
            if (shortcut->isEnabled() && WindowWide(shortcut->context()) &&
                shortcut->keys().contains(pressed))
                return true;
        return false;
    }

    QWidget* FWindow;
    std::function<bool(QWidget*, const QKeyEvent&)> FLeaveToFocus;
};

} // namespace

void PutWindowKeysFirst(QWidget* window,
                        std::function<bool(QWidget* focus, const QKeyEvent& key)> leaveToFocus) {
    new TWindowKeys(window, std::move(leaveToFocus));
}

} // namespace vendrix::desk
