/*
 * Gathers what the About box shows, turns it into rich text with every value HTML-escaped, and
 * shows it in a modal message box. CurrentAboutFacts reads the settings, the application version
 * and the Qt and WebEngine versions at call time; AboutText only formats; ShowAbout chains the two
 * and runs the box until it is closed. CurrentAboutFacts never fills StateFile, so the state-file
 * row never appears in a box opened through ShowAbout.
 */
#include "app/AboutBox.h"

#include "search/Settings.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

namespace vendrix::app {

TAboutFacts CurrentAboutFacts(const QString& sourceNote) {
    TAboutFacts facts;
    facts.Version = QCoreApplication::applicationVersion();
    // Scheme, host, port and path only: a router with credentials in it shows none of them.
    facts.Router = QUrl(QString::fromStdString(search::Settings().Router))
                       .adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                       .toDisplayString();
    facts.SourceNote = sourceNote;
    facts.SettingsFile = QString::fromStdString(search::SettingsFilePath());
    facts.QtVersion = QString::fromLatin1(qVersion());
    facts.EngineVersion = QStringLiteral("Qt WebEngine %1 (Chromium %2)")
                              .arg(QString::fromLatin1(qWebEngineVersion()),
                                   QString::fromLatin1(qWebEngineChromiumVersion()));
    return facts;
}

QString AboutText(const TAboutFacts& facts) {
    // Only the value is escaped; every name passed in below is a fixed literal.
    auto row = [](const QString& name, const QString& value) {
        return QStringLiteral("<tr><td style='padding-right:12px'>%1</td><td>%2</td></tr>")
            .arg(name, value.toHtmlEscaped());
    };
    // The version is escaped before it goes into the heading, like every other fact.
    QString text = QStringLiteral("<h3>速览客 Vendrix %1</h3>"
                                  "<p>淘宝开放平台宝贝搜索客户端。<br>"
                                  "MIT 许可证，Copyright (c) 2026 The Vendrix developers。</p>")
                       .arg(facts.Version.toHtmlEscaped());
    // The source note gets its own bold paragraph, and only when it is non-empty.
    if (!facts.SourceNote.isEmpty())
        text += QStringLiteral("<p><b>%1</b></p>").arg(facts.SourceNote.toHtmlEscaped());
    text += QStringLiteral("<table>");
    text += row(QStringLiteral("平台地址"), facts.Router);
    text += row(QStringLiteral("设置文件"), facts.SettingsFile);
    // The state-file row is left out entirely when no state file is known.
    if (!facts.StateFile.isEmpty())
        text += row(QStringLiteral("状态文件"), facts.StateFile);
    text += row(QStringLiteral("Qt"), facts.QtVersion);
    text += row(QStringLiteral("浏览器引擎"), facts.EngineVersion);
    text += QStringLiteral("</table>");
    return text;
}

void ShowAbout(QWidget* parent, const QString& sourceNote) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("关于速览客"),
                    AboutText(CurrentAboutFacts(sourceNote)), QMessageBox::Ok, parent);
    // Rich text is forced so the table markup is rendered rather than left to Qt's format guess.
    box.setTextFormat(Qt::RichText);
    // The box's picture is the application's window icon at 64 pixels.
    box.setIconPixmap(QGuiApplication::windowIcon().pixmap(64));
    // The box's picture is a label of Qt's own, named for a screen reader.
    if (auto* icon = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
        icon->setAccessibleName(QStringLiteral("速览客图标"));
    // Blocks until the box is closed; the box lives on the stack only for this call.
    box.exec();
}

} // namespace vendrix::app
