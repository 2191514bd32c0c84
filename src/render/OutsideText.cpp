/*
 * Adapts StatusLineText to Qt strings by converting through UTF-8. Also builds tooltips that show
 * lines verbatim: each line is escaped, and the lines are joined with br inside one pre-formatted
 * paragraph.
 */
#include "render/OutsideText.h"

#include "render/ResultPage.h"

namespace vendrix::render {

QString OutsideLine(std::string_view utf8) {
    return QString::fromStdString(StatusLineText(utf8));
}

QString OutsideLine(const QString& text) {
    return OutsideLine(text.toStdString());
}

QString PlainToolTip(const QStringList& lines) {
    if (lines.isEmpty())
        return {};
    QStringList escaped;
    for (const QString& line : lines)
        escaped << line.toHtmlEscaped();
    return QStringLiteral("<p style='white-space:pre'>") + escaped.join(QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

} // namespace vendrix::render
