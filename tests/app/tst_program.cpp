/*
 * Tests the program's command-line handling in two ways. In-process, it calls ParseCommandLine on
 * an argument list that starts with a program path, then checks the chosen action, exit code,
 * text, keyword and Remember flag. Out-of-process, it starts the built binary through RunProgram
 * with a pruned environment and a temporary config home, then compares the exit code and the start
 * of stdout and stderr. RunProgram removes every display variable, so these runs only pass if
 * options and settings are rejected before any window is opened. QTest runs each _data slot first
 * to supply the rows for the slot of the same name.
 */
#include "TestPaths.h"
#include "app/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using vendrix::app::ParseCommandLine;
using vendrix::app::TCommandLine;
using EAction = TCommandLine::EAction;

// Registering the enum as a metatype lets QTest keep it in a data column and hand it back through
// QFETCH in parse.
Q_DECLARE_METATYPE(TCommandLine::EAction)

namespace {

// The path comes from the shared test helper, so the tests run the binary from the current build.
QString ProgramBinary() {
    return vendrix::testing::BinaryPath(QStringLiteral("bin/vendrix"));
}

// ExitCode stays -1 when the run timed out and was killed, and RunProgram sets -2 for a crash, so
// neither can be mistaken for a real exit status.
struct TRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Runs the program with no display at all and a config folder of its own.
TRun RunProgram(const QStringList& args, const QString& configHome,
                const QStringList& extraEnvironment = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no display variables left, any attempt to open a window would fail, which is what lets
    // these runs show that settings are handled first.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    // Inherited VENDRIX_ variables are removed so only a row's own environment can set the key or
    // secret; the loop walks the list returned by keys(), so removing entries does not disturb it.
    for (const QString& name : env.keys())
        if (name.startsWith("VENDRIX_"))
            env.remove(name);
    env.insert("XDG_CONFIG_HOME", configHome);
    env.insert("XDG_DATA_HOME", configHome); // the desk's store, should it get that far
    // Each entry is split at its first '=', so a value may contain '=': "A=b=c" sets A to "b=c".
    for (const QString& a : extraEnvironment)
        env.insert(a.section('=', 0, 0), a.section('=', 1));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(ProgramBinary(), args);
    TRun run;
    // A 20-second cap keeps a hung child from stalling the suite; it is killed and reaped, and the
    // run comes back with ExitCode -1 and empty output.
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    // exitCode() only has meaning after a normal exit, so a crash is recorded as -2.
    run.ExitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
    run.Out = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.Err = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

} // namespace

// FConfig is one temporary config home, shared by every row of program and removed with the test
// object.
class TestProgram : public QObject {
    Q_OBJECT

    QTemporaryDir FConfig;

private slots:
    void parse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<EAction>("action");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("text"); // a part of the text

        // Each row's text must appear in parsed.Text, and an empty string matches anything; parse
        // separately requires empty Text for Run rows.
        QTest::newRow("nothing") << QStringList() << EAction::Run << 0 << "";
        QTest::newRow("--help") << QStringList{"--help"} << EAction::Help << 0
                                << "Usage: vendrix [options]";
        QTest::newRow("-h") << QStringList{"-h"} << EAction::Help << 0 << "--version";
        QTest::newRow("--help-all")
            << QStringList{"--help-all"} << EAction::Help << 0 << "Usage: vendrix";
        QTest::newRow("--version")
            << QStringList{"--version"} << EAction::Version << 0 << "Vendrix 9.8\n";
        QTest::newRow("-v") << QStringList{"-v"} << EAction::Version << 0 << "Vendrix 9.8\n";
        QTest::newRow("unknown option")
            << QStringList{"--colour"} << EAction::Error << 2
            << "vendrix: Unknown option 'colour'.\nUsage: vendrix [options]";
        QTest::newRow("unknown short option")
            << QStringList{"-x"} << EAction::Error << 2 << "Unknown option 'x'.";
        QTest::newRow("--help names the keyword")
            << QStringList{"--help"} << EAction::Help << 0
            << "keyword        A keyword to search for at once.";
        // Qt's own options go through to QApplication.
        QTest::newRow("-platform offscreen")
            << QStringList{"-platform", "offscreen"} << EAction::Run << 0 << "";
        QTest::newRow("--style=fusion") << QStringList{"--style=fusion"} << EAction::Run << 0 << "";
        QTest::newRow("-reverse") << QStringList{"-reverse"} << EAction::Run << 0 << "";
        QTest::newRow("Qt option before a keyword")
            << QStringList{"-platform", "offscreen", "连衣裙"} << EAction::Run << 0 << "";
        // -platform as the last argument has no value after it, so parsing fails with exit code 2
        // instead of passing the option on to Qt.
        QTest::newRow("Qt option without its value")
            << QStringList{"-platform"} << EAction::Error << 2 << "Missing value after";
    }
    void parse() {
        QFETCH(QStringList, args);
        QFETCH(EAction, action);
        QFETCH(int, exitCode);
        QFETCH(QString, text);
        QCoreApplication::setApplicationName("Vendrix");
        QCoreApplication::setApplicationVersion("9.8");
        // ParseCommandLine expects argv[0] first, so a program path is prepended; the name and
        // version are set before the call because the help and version rows expect them in Text.
        const TCommandLine parsed = ParseCommandLine(QStringList{"/usr/bin/vendrix"} + args);
        QCOMPARE(parsed.Action, action);
        QCOMPARE(parsed.ExitCode, exitCode);
        QVERIFY2(parsed.Text.contains(text), qPrintable(parsed.Text));
        // Run leaves Text empty and every other action leaves KeyWord empty, so a keyword is only
        // taken when the program goes on to run.
        if (action == EAction::Run)
            QCOMPARE(parsed.Text, QString());
        else
            QCOMPARE(parsed.KeyWord, QString());
        // Qt's options stay out of the help.
        QVERIFY2(!parsed.Text.contains("-platform") || action == EAction::Error,
                 qPrintable(parsed.Text));
    }

    // --no-remember: the window's state file is neither read nor written.
    void noRemember_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("remember");
        QTest::newRow("nothing") << QStringList() << true;
        QTest::newRow("--no-remember") << QStringList{"--no-remember"} << false;
        QTest::newRow("with a Qt option")
            << QStringList{"-platform", "offscreen", "--no-remember"} << false;
    }
    void noRemember() {
        QFETCH(QStringList, args);
        QFETCH(bool, remember);
        const TCommandLine parsed = ParseCommandLine(QStringList{"/usr/bin/vendrix"} + args);
        QCOMPARE(parsed.Action, EAction::Run);
        QCOMPARE(parsed.Remember, remember);
        // Whatever the row, --help must list --no-remember.
        QVERIFY(ParseCommandLine({"vendrix", "--help"}).Text.contains("--no-remember"));
    }

    // Words after the options are the keyword to search for at start.
    void keyword_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("keyword");
        QTest::newRow("none") << QStringList() << "";
        QTest::newRow("one word") << QStringList{"连衣裙"} << "连衣裙";
        // Several leftover arguments are joined with single spaces into one keyword.
        QTest::newRow("words the shell split") << QStringList{"连衣裙", "红色"} << "连衣裙 红色";
        QTest::newRow("after a Qt option") << QStringList{"-style", "fusion", "手机"} << "手机";
        // "--" ends option parsing, so "-x" becomes the keyword instead of an unknown option.
        QTest::newRow("looks like an option, after --") << QStringList{"--", "-x"} << "-x";
    }
    void keyword() {
        QFETCH(QStringList, args);
        QFETCH(QString, keyword);
        const TCommandLine parsed = ParseCommandLine(QStringList{"vendrix"} + args);
        QCOMPARE(parsed.Action, EAction::Run);
        QCOMPARE(parsed.KeyWord, keyword);
    }

    // The program itself: options and settings are dealt with before the
    // window system is reached, so none of these needs a display.
    void program_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");

        QTest::newRow("--help") << QStringList{"--help"} << QStringList() << 0
                                << "Usage: vendrix [options]"
                                << "";
        // VENDRIX_VERSION is joined to the literal at compile time, so the row checks the version
        // the binary was built with.
        QTest::newRow("--version")
            << QStringList{"--version"} << QStringList() << 0 << "Vendrix " VENDRIX_VERSION "\n"
            << "";
        QTest::newRow("unknown option")
            << QStringList{"--colour=red"} << QStringList() << 2 << ""
            << "vendrix: Unknown option 'colour'.\nUsage: vendrix [options]";
        // Bad key and secret values exit with 1, apart from the 2 used for bad options.
        QTest::newRow("bad key") << QStringList() << QStringList{"VENDRIX_APP_KEY=12"} << 1 << ""
                                 << "vendrix: VENDRIX_APP_KEY: \"12\" is not 8 digits\n";
        QTest::newRow("bad secret")
            << QStringList() << QStringList{"VENDRIX_APP_SECRET=topsecretvalue"} << 1 << ""
            << "vendrix: VENDRIX_APP_SECRET: the secret is not 32 hexadecimal digits\n";
    }
    void program() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, environment);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const TRun run = RunProgram(args, FConfig.path(), environment);
        QCOMPARE(run.ExitCode, exitCode);
        // Output is compared by prefix so help text can grow; an empty expectation requires empty
        // output.
        QVERIFY2(out.isEmpty() ? run.Out.isEmpty() : run.Out.startsWith(out), qPrintable(run.Out));
        QVERIFY2(err.isEmpty() ? run.Err.isEmpty() : run.Err.startsWith(err), qPrintable(run.Err));
        // For every row, the secret value from the environment must not be echoed in the error
        // text.
        QVERIFY(!run.Err.contains("topsecretvalue"));
    }

    // A settings path that is not a regular file stops the program with one
    // line, at once: a FIFO used to block it before the window for good.
    void settingsFileKinds_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("fifo") << "fifo" << "is not a regular file";
        QTest::newRow("directory") << "directory" << "is a directory";
        QTest::newRow("over 1 MB") << "large" << "is larger than 1 MB";
    }
    void settingsFileKinds() {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        // Each row gets a home of its own instead of FConfig, because the odd file is placed at
        // Vendrix/vendrix.conf inside it.
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath("Vendrix"));
        const QString path = home.filePath("Vendrix/vendrix.conf");
        if (kind == "fifo") {
            // A FIFO with no writer makes a plain open for reading block, which would end in
            // RunProgram's timeout and ExitCode -1 instead of the expected 1.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "directory") {
            QVERIFY(QDir(home.path()).mkpath("Vendrix/vendrix.conf"));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 1 << 20 is 1048576 bytes, so one byte more is the smallest size over the 1 MB limit.
            QVERIFY(file.resize((1 << 20) + 1));
        }
        const TRun run = RunProgram({}, home.path());
        QCOMPARE(run.ExitCode, 1);
        // The whole of stderr must be exactly this one line, naming the path and the reason.
        QCOMPARE(run.Err, "vendrix: settings file " + path + " " + why + "\n");
    }

    // A secret in a settings file others may read stops the program with one
    // line that says what to do.
    void secretInALooseFile() {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath("Vendrix"));
        const QString path = home.filePath("Vendrix/vendrix.conf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("app_secret=00112233445566778899aabbccddeeff\n");
        file.close();
        // 0644 leaves the file readable by group and others, which the program must refuse while
        // the file holds app_secret.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);

        const TRun run = RunProgram({}, home.path());
        QCOMPARE(run.ExitCode, 1);
        QCOMPARE(run.Err, "vendrix: app_secret in " + path +
                              " is refused: other users may read the file (chmod 600 " + path +
                              ")\n");
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, so the in-process parse tests also run without a
// display.
QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
