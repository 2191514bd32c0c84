#include "app/AppIcon.h"
#include "app/CommandLine.h"
#include "app/DeskWiring.h"
#include "app/MainForm.h"
#include "app/Messages.h"
#include "app/SandboxStarter.h"
#include "app/Skin.h"
#include "app/WindowState.h"
#include "browser/Browser.h"
#include "desk/window/Desk.h"
#include "search/Settings.h"

#include <QApplication>
#include <QLoggingCategory>

#include <cstdio>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

using namespace vendrix;

namespace {

// The browser engine will not start its sandbox as root and aborts instead.
// As root it runs without it, which is what the engine itself asks for, with
// one line saying so.
void AllowEngineAsRoot() {
#if defined(Q_OS_UNIX)
    if (::geteuid() != 0 || qEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX") == "1" ||
        qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox"))
        return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    std::fputs("vendrix: warning: running as root, so the browser engine runs without its "
               "sandbox; start Vendrix as a normal user to keep it\n",
               stderr);
#endif
}

} // namespace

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

    // A bad setting stops the program before anything is sent with it: a line
    // on standard error, and a box for a user who started it from a menu.
    const search::TLoadedSettings loaded = search::LoadSettings();
    for (const std::string& problem : loaded.Problems)
        std::fprintf(stderr, "vendrix: %s\n", problem.c_str());
    if (!loaded.Problems.empty()) {
        if (app::HaveWindowSystem(arguments)) {
            QApplication app(argc, argv);
            app::InstallQtTranslations(app);
            QApplication::setWindowIcon(app::AppIcon());
            app::Inform(nullptr,
                        app::SettingsProblemText(loaded.Problems, search::SettingsFilePath()));
        }
        return 1;
    }
    search::SetSettings(loaded.Settings);

    // The browser engine reports its set-up at every start; QT_LOGGING_RULES
    // or a logging configuration file brings it back.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));

    AllowEngineAsRoot();
    browser::PrepareEngine();
    QApplication app(argc, argv);
    app::InstallQtTranslations(app);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(app::kDesktopFileName));
    QApplication::setWindowIcon(app::AppIcon());
    QApplication::setFont(app::SimSunFont(12));

    app::TMainForm form;
    // The built-in router is the sandbox platform, started on the first search
    // that finds it not running. A router of the user's is never touched.
    if (loaded.RouterIsDefault) {
        app::InstallSandboxStarter(QCoreApplication::applicationDirPath(), loaded.Settings.Router);
        form.SetSourceNote(app::SandboxNote(app::SandboxAddress(loaded.Settings.Router)));
    }
    // Centred on the screen at start, or where it was left.
    if (command.Remember && loaded.Settings.Remember)
        form.Remember(app::WindowStateFilePath());
    else
        form.PlaceAtStart();
    form.show();
    // The shopper's desk: its store in the user's data folder, checks in the
    // background, notifications; the window's child, gone with it.
    app::WireDesk(form, *new desk::TDesk(&form));
    if (!command.KeyWord.isEmpty())
        form.SearchAtStart(command.KeyWord);
    return app.exec();
}
