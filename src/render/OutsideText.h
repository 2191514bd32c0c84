#pragma once

#include <QString>
#include <QStringList>

#include <string_view>

namespace vendrix::render {

// Text from outside the program (a failure reason, the platform's message, a
// host or charset name, a link) made fit to show: its first line, without
// control characters, cut to about 100 characters with "…".
QString OutsideLine(std::string_view utf8);
QString OutsideLine(const QString& text);

// A tooltip that shows `lines` exactly as they are, one under the other and
// never wrapped: a tooltip that merely looks like markup is shown as rich
// text, so the lines are escaped into one that is.
QString PlainToolTip(const QStringList& lines);

} // namespace vendrix::render
