/*
 * Turns main()'s arguments into a TCommandLine before any application object exists. The parser
 * knows help, version, --no-remember and a positional keyword, and also Qt's window-system
 * options, hidden from help, so they are not reported as unknown. The usage text gets a first line
 * naming the program as called. One action is picked in order: a parse error (exit code 2, message
 * plus usage), help, version, otherwise a run with the positional words joined into the keyword.
 */
#include "app/CommandLine.h"

#include "search/Settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

namespace vendrix::app {

namespace {

// The options QGuiApplication and QApplication take out of the command line
// themselves; accepted here so that they reach them.
const char* const kQtValueOptions[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",       "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "display",       "geometry",     "name",
    "style",       "stylesheet",         "session",       "qmljsdebugger"};
// Options that take no value, accepted the same way.
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

} // namespace

TCommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // Qt's options are single-dash words ("-platform xcb").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("速览客 Vendrix: a desktop search client for the Taobao open platform.\n"
                       "Settings: %1 and the VENDRIX_* environment variables.")
            .arg(QString::fromStdString(search::SettingsFilePath())));
    parser.addPositionalArgument(
        QStringLiteral("keyword"),
        QStringLiteral("A keyword to search for at once."),
        QStringLiteral("[keyword]"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption noRemember(
        QStringLiteral("no-remember"),
        QStringLiteral("Neither read nor write the remembered window state and keyword history."));
    parser.addOption(noRemember);
    for (const char* name : kQtValueOptions) {
        // A value name is given so that "-style fusion" takes "fusion" as the option's value;
        // without one, "fusion" would be left over and end up as the search keyword.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : kQtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // The usage line names the program as it was called; before the
    // application object exists, the parser cannot know that name.
    const QString program =
        arguments.isEmpty() ? QStringLiteral("vendrix") : QFileInfo(arguments.first()).fileName();
    QString usage = parser.helpText();
    // Only the text before the first newline is replaced. For example, when called as
    // /usr/bin/vendrix, that line becomes "Usage: vendrix [options] [keyword]".
    usage.replace(0, usage.indexOf('\n'),
                  QStringLiteral("Usage: %1 [options] [keyword]").arg(program));

    TCommandLine result;
    // parse(), unlike process(), neither prints nor exits, so help, version and errors come back
    // here as a result.
    const bool parsed = parser.parse(arguments);
    // Taken in every outcome, errors and help included.
    result.Remember = !parser.isSet(noRemember);
    if (!parsed) {
        result.Action = TCommandLine::EAction::Error;
        result.Text = program + QStringLiteral(": ") + parser.errorText() + '\n' + usage;
        result.ExitCode = 2;
    } else if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        result.Action = TCommandLine::EAction::Help;
        result.Text = usage;
    } else if (parser.isSet(version)) {
        result.Action = TCommandLine::EAction::Version;
        result.Text = QCoreApplication::applicationName() + ' ' +
                      QCoreApplication::applicationVersion() + '\n';
    } else {
        // "vendrix 连衣裙 红色" searches for what the shell split.
        result.KeyWord = parser.positionalArguments().join(QChar(' ')).trimmed();
    }
    return result;
}

} // namespace vendrix::app
