#pragma once

#include <QString>

class QWidget;

namespace vendrix::app {

// What the About box says. The router is shown without its query: never a
// key, a secret or a signature.
struct TAboutFacts {
    QString Version;
    QString Router;
    QString SourceNote; // "演示数据：…" while the items are the sandbox's; else empty
    QString SettingsFile;
    QString StateFile; // empty when nothing is remembered
    QString QtVersion;
    QString EngineVersion;
};

// The facts of this process.
TAboutFacts CurrentAboutFacts(const QString& sourceNote);

// The box's text as rich text, every fact escaped.
QString AboutText(const TAboutFacts& facts);

void ShowAbout(QWidget* parent, const QString& sourceNote);

} // namespace vendrix::app
