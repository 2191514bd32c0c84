#pragma once

#include <QString>

#include <string>
#include <vector>

class QCoreApplication;
class QWidget;

namespace vendrix::app {

// Qt's own texts (message box buttons, line edit menus) in Chinese like the
// rest of the window, whatever the system's language: Qt's zh_CN catalogue
// from the system's Qt translations. False, with a warning, when missing.
bool InstallQtTranslations(QCoreApplication& app);

// A window system can be reached: a display, Wayland, or a platform named on
// the command line or in QT_QPA_PLATFORM.
bool HaveWindowSystem(const QStringList& arguments);

// The text of the box that stops the program on bad settings: the problems,
// plain and cut, and what to do.
QString SettingsProblemText(const std::vector<std::string>& problems, const std::string& filePath);

// Shows "提示" with `text` as plain text, modal; logs its text and buttons
// (debug) so that a test outside can see what it said.
void Inform(QWidget* parent, const QString& text);

// The text of the box that says an item's link did not open.
QString LinkFailedText(const QString& link);
// Shows "提示" with LinkFailedText over the window and returns at once, the link selectable so that
// it can be copied into a browser by hand.
void InformLinkFailed(QWidget* parent, const QString& link);

} // namespace vendrix::app
