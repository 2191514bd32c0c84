#pragma once

#include <QString>
#include <QStringList>

namespace vendrix::app {

// What the command line asks for. It is read before the window system is
// reached, so --help, --version and mistakes need no display.
struct TCommandLine {
    enum class EAction { Run, Help, Version, Error };
    EAction Action = EAction::Run;
    QString Text;         // Help and Version: for standard output; Error: for standard error
    int ExitCode = 0;     // when the action is not Run
    QString KeyWord;      // Run: searched at once when not empty
    bool Remember = true; // false with --no-remember: the state file is neither read nor written
};

// `arguments` as main() got them, the program first. Qt's own window-system
// options (-platform, -style, ...) are let through for QApplication.
TCommandLine ParseCommandLine(const QStringList& arguments);

} // namespace vendrix::app
