#pragma once

#include <QEvent>
#include <QHelpEvent>
#include <QString>
#include <QToolTip>
#include <QWidget>

namespace vendrix::desk {

// The desk's charts show a tip for what is under the mouse: true when
// `event` was a tool-tip event (answered with `tipAt`'s text, or the tip
// hidden when it has none).
template <typename F> bool ChartToolTip(QWidget* chart, QEvent* event, F&& tipAt) {
    if (event->type() != QEvent::ToolTip)
        return false;
    auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = tipAt(help->pos());
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, chart);
    return true;
}

} // namespace vendrix::desk
