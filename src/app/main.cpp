#include "app/AppIcon.h"
#include "app/CommandLine.h"
#include "app/MainForm.h"
#include "app/Skin.h"
#include "app/WindowState.h"
#include "browser/Browser.h"
#include "search/Settings.h"

#include <QApplication>
#include <QLoggingCategory>

#include <cstdio>

using namespace vendrix;

int main(int argc, char* argv[]) {
    QApplication::setApplicationName(QStringLiteral("Vendrix"));
    QApplication::setApplicationVersion(QStringLiteral(VENDRIX_VERSION));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const app::TCommandLine command = app::ParseCommandLine(arguments);
    if (command.Action != app::TCommandLine::EAction::Run) {
        std::FILE* to = command.Action == app::TCommandLine::EAction::Error ? stderr : stdout;
        std::fputs(command.Text.toLocal8Bit().constData(), to);
        return command.ExitCode;
    }

    // A bad setting stops the program before anything is sent with it.
    const search::TLoadedSettings loaded = search::LoadSettings();
    for (const std::string& problem : loaded.Problems)
        std::fprintf(stderr, "vendrix: %s\n", problem.c_str());
    if (!loaded.Problems.empty())
        return 1;
    search::SetSettings(loaded.Settings);

    // The browser engine reports its set-up at every start; QT_LOGGING_RULES
    // or a logging configuration file brings it back.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));

    render::PrepareEngine();
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(app::kDesktopFileName));
    QApplication::setWindowIcon(app::AppIcon());
    QApplication::setFont(app::SimSunFont(12));

    app::TMainForm form;
    // Centred on the screen at start, or where it was left.
    if (command.Remember && loaded.Settings.Remember)
        form.Remember(app::WindowStateFilePath());
    else
        form.PlaceAtStart();
    form.show();
    return app.exec();
}
