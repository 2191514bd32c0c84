// vendrix-sandbox: a local stand-in for the platform's open API router.

#include "Server.h"

#include "search/LogText.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/resource.h>

using namespace vendrix::sandbox;

namespace {

// Parses a whole unsigned number and names the option in the error. Empty text fails Qt's parse,
// and a leading sign is refused even where Qt would take it, so "+5" throws just as "-5" does.
unsigned long long Number(const QString& option, const QString& text) {
    bool ok = false;
    const unsigned long long n = text.toULongLong(&ok);
    if (!ok || text.startsWith('-') || text.startsWith('+'))
        throw std::invalid_argument("--" + option.toStdString() + " takes a number, not \"" +
                                    text.toStdString() + "\"");
    return n;
}

// A share from 0 to 1.
double Share(const QString& option, const QString& text) {
    bool ok = false;
    const double share = text.toDouble(&ok);
    // The test is written negated so that a NaN, which fails every comparison, is rejected along
    // with values outside 0 to 1: "1.5" and "nan" both throw, "0.25" passes.
    if (!ok || !(share >= 0 && share <= 1))
        throw std::invalid_argument("--" + option.toStdString() +
                                    " takes a number from 0 to 1, not \"" + text.toStdString() +
                                    "\"");
    return share;
}

// One line per request on standard output, the signature hidden.
void LogRequest(const std::string& method, const std::string& target, int status,
                std::size_t bytes) {
    // One mutex shared by every call, since requests may be logged from several server threads at
    // once; the line is built before locking so only the write is serialised.
    static std::mutex mutex;
    // The target is the client's text: its control bytes are escaped.
    const std::string line = method + ' ' +
                             vendrix::search::EscapeControls(vendrix::search::WithoutSign(target)) +
                             ' ' + std::to_string(status) + ' ' + std::to_string(bytes) + '\n';
    std::lock_guard lock(mutex);
    std::fputs(line.c_str(), stdout);
    // Flushing after each line makes it appear at once even when standard output is a pipe or a
    // file and would otherwise be buffered.
    std::fflush(stdout);
}

// Many open connections each take a descriptor: use all the system allows.
void RaiseDescriptorLimit() {
    // Raises only the soft limit, up to the hard one. A failing getrlimit or setrlimit is ignored,
    // and nothing changes when the two are already equal.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Waits for SIGINT or SIGTERM, or, with `idleExit` above zero, until the
// server has been idle that long.
void WaitForTheEnd(const sigset_t& stopSignals, const TSandboxServer& server,
                   std::chrono::seconds idleExit) {
    // With no idle limit, main just blocks in sigwait. This works because the stop signals are
    // blocked and so stay pending for it rather than killing the process.
    if (idleExit.count() == 0) {
        int received = 0;
        sigwait(&stopSignals, &received);
        return;
    }
    // With a limit, it polls every 200 ms. sigtimedwait returns below zero on a timeout, so the
    // loop ends when a stop signal is taken or the idle time reaches the limit. With --idle-exit 5
    // the program ends within about 0.2 s after five idle seconds.
    const timespec tick{0, 200'000'000};
    while (sigtimedwait(&stopSignals, nullptr, &tick) < 0 && server.IdleTime() < idleExit) {
    }
}

} // namespace

// Reads the options into settings and exits 2 on any bad one. It then blocks the stop signals,
// builds the item set and server, and serves until a stop signal or the idle limit. A start-up
// exception exits 1.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vendrix-sandbox"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VENDRIX_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A local stand-in for the platform's open API router: it checks signed\n"
                       "calls of taobao.items.search and taobao.item.get, answers them from a\n"
                       "generated item set and serves the items' pictures, credit badges and\n"
                       "pages.\n"
                       "\n"
                       "The secret may also come from VENDRIX_APP_SECRET, the key from\n"
                       "VENDRIX_APP_KEY; the options win. SIGINT or SIGTERM stop it (exit 0);\n"
                       "a bad option exits 2, a port in use or another start-up failure 1.\n"
                       "\n"
                       "Every error answer carries the platform's code, msg, sub_code, sub_msg\n"
                       "and request_id. A call past a quota is answered with code 7 (App Call\n"
                       "Limited), an accesscontrol. sub_code and \"This ban will last for N more\n"
                       "seconds\"; a fault with code 15 and isp.top-remote-service-unavailable."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption hostOption("host", "Address to listen on (127.0.0.1).", "address",
                                        "127.0.0.1");
    const QCommandLineOption portOption("port", "Port to listen on; 0 picks a free one (8930).",
                                        "port", "8930");
    const QCommandLineOption keyOption("app-key", "Application key to accept.", "key");
    const QCommandLineOption secretOption("app-secret", "Application secret to sign with.",
                                          "secret");
    const QCommandLineOption itemsOption("items", "Number of items (20000).", "n");
    const QCommandLineOption seedOption("seed", "Seed of the item set and of the faults (1).", "n");
    const QCommandLineOption catalogOption(
        "catalog", "Catalogue file (GBK, \"id,parentId,name\" lines).", "path");
    const QCommandLineOption logOption("log", "Print one line per request.");
    const QCommandLineOption idleOption(
        "idle-exit",
        "Exit (code 0) after this many seconds without a request or an open connection; "
        "0 never (0).",
        "seconds", "0");
    const QCommandLineOption driftPeriodOption(
        "drift-period",
        "Let the items drift: prices move, new items appear and a quarter of the first "
        "go off sale over the first 100 steps (item.get then says \"instock\"), one step "
        "every SECONDS.",
        "seconds");
    const QCommandLineOption driftStepOption(
        "drift-step",
        "Let the items drift, starting at step N (0); without --drift-period the "
        "step stays N.",
        "n");
    const QCommandLineOption perMinuteOption(
        "quota-per-minute",
        "Serve at most N calls per app key and minute; past them, code 7 until the minute "
        "turns (0: no limit).",
        "n", "0");
    const QCommandLineOption perDayOption(
        "quota-per-day",
        "Serve at most N calls per app key and day; past them, code 7 until midnight, "
        "Beijing time (0: no limit).",
        "n", "0");
    const QCommandLineOption faultOption(
        "fault-rate",
        "Answer this share (0 to 1) of the calls with a remote service fault, code 15, "
        "in a pattern the seed repeats (0).",
        "r", "0");
    parser.addOptions({hostOption, portOption, keyOption, secretOption, itemsOption, seedOption,
                       catalogOption, logOption, idleOption, driftPeriodOption, driftStepOption,
                       perMinuteOption, perDayOption, faultOption});

    // The usage line names the program, not the path it was started by.
    const auto usage = [&parser] {
        QString text = parser.helpText();
        // Qt's help text starts with "Usage: " followed by the path the program was started by,
        // then " [options]". indexOf gives -1 when that marker is missing, and the text is then
        // left as it is.
        const qsizetype end = text.indexOf(" [options]");
        if (text.startsWith("Usage: ") && end > 0)
            text.replace(7, end - 7, QStringLiteral("vendrix-sandbox"));
        return text.toLocal8Bit();
    };

    std::string host;
    int port = 0;
    // The credentials are layered: built-in defaults first, then the environment, then the
    // options, so a later source overrides an earlier one.
    TCredentials credentials = DefaultCredentials();
    std::size_t count = kDefaultItemCount;
    std::uint64_t seed = kDefaultSeed;
    std::string catalogPath;
    std::chrono::seconds idleExit{0};
    TDrift drift;
    TLimits limits;
    try {
        if (!parser.parse(QCoreApplication::arguments()))
            throw std::invalid_argument(parser.errorText().toStdString());
        if (parser.isSet("help") || parser.isSet("help-all")) {
            std::fputs(usage().constData(), stdout);
            return 0;
        }
        if (parser.isSet("version")) {
            std::printf("vendrix-sandbox %s\n", VENDRIX_VERSION);
            return 0;
        }
        if (!parser.positionalArguments().isEmpty())
            throw std::invalid_argument("unexpected argument \"" +
                                        parser.positionalArguments().first().toStdString() + "\"");
        host = parser.value(hostOption).toStdString();
        // The port is parsed as unsigned and range-checked before the narrowing cast. 0 is allowed
        // and left for the server to resolve.
        const auto n = Number("port", parser.value(portOption));
        if (n > 65535)
            throw std::invalid_argument("--port takes 0 to 65535");
        port = static_cast<int>(n);
        // The environment keeps the secret out of the process list.
        if (const char* key = std::getenv("VENDRIX_APP_KEY"); key && *key)
            credentials.AppKey = key;
        if (const char* secret = std::getenv("VENDRIX_APP_SECRET"); secret && *secret)
            credentials.AppSecret = secret;
        if (parser.isSet(keyOption))
            credentials.AppKey = parser.value(keyOption).toStdString();
        if (parser.isSet(secretOption))
            credentials.AppSecret = parser.value(secretOption).toStdString();
        if (parser.isSet(itemsOption))
            count = static_cast<std::size_t>(Number("items", parser.value(itemsOption)));
        if (parser.isSet(seedOption))
            seed = Number("seed", parser.value(seedOption));
        catalogPath = parser.value(catalogOption).toStdString();
        const auto idle = Number("idle-exit", parser.value(idleOption));
        // The cap is 31,536,000 seconds, a 365-day year.
        if (idle > 365ull * 24 * 3600)
            throw std::invalid_argument("--idle-exit takes at most a year of seconds");
        idleExit = std::chrono::seconds(idle);
        if (parser.isSet(driftPeriodOption)) {
            const auto period = Number("drift-period", parser.value(driftPeriodOption));
            // A period of 0 is refused, so a drift step always takes at least one second.
            if (period < 1 || period > 365ull * 24 * 3600)
                throw std::invalid_argument("--drift-period takes 1 second to a year of seconds");
            drift.On = true;
            drift.Period = std::chrono::seconds(period);
        }
        // Either drift option turns drift on. --drift-step alone gives a fixed step, while
        // --drift-period alone starts at the default first step.
        if (parser.isSet(driftStepOption)) {
            drift.On = true;
            drift.FirstStep = Number("drift-step", parser.value(driftStepOption));
            if (drift.FirstStep > 1'000'000)
                throw std::invalid_argument("--drift-step takes at most 1000000");
        }
        // One seed feeds the item set, the drift and the fault pattern, so two runs with the same
        // options behave alike.
        drift.Seed = seed;
        limits.PerMinute = Number("quota-per-minute", parser.value(perMinuteOption));
        limits.PerDay = Number("quota-per-day", parser.value(perDayOption));
        limits.FaultRate = Share("fault-rate", parser.value(faultOption));
        limits.Seed = seed;
    } catch (const std::invalid_argument& e) {
        // Bad input prints the reason followed by the full usage text and exits 2, before any
        // socket is opened.
        std::fprintf(stderr, "vendrix-sandbox: %s\n%s", e.what(), usage().constData());
        return 2;
    }

    // The server's threads must not take the stop signals; main waits for them.
    // A parent may hand the stop signals down ignored (a shell's background
    // jobs get SIGINT ignored); restore them so the program stops however it was started.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // The mask is set here, before the server exists. Threads it creates take the mask of the
    // thread that creates them, so only main's sigwait or sigtimedwait receives SIGINT and
    // SIGTERM.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Raised before the server starts, so every connection it accepts counts against the higher
    // limit.
    RaiseDescriptorLimit();

    try {
        // The item set is built once and shared read-only through a pointer to const.
        auto items = std::make_shared<const TItemSet>(LoadCatalog(catalogPath), count, seed);
        TSandboxServer server(items, credentials);
        if (parser.isSet(logOption))
            server.SetRequestLog(LogRequest);
        server.SetDrift(drift);
        server.SetLimits(limits);
        // Start returns the port actually bound. With --port 0 that is the free port chosen, which
        // is why the printed address uses it rather than the option.
        const int bound = server.Start(host, port);
        std::cout << "listening on http://" << host << ":" << bound << std::endl;

        // The wait consumes the stop signal, so no default termination happens. The server is then
        // stopped in order and main returns 0.
        WaitForTheEnd(stopSignals, server, idleExit);
        server.Stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vendrix-sandbox: %s\n", e.what());
        return 1;
    }
    return 0;
}
