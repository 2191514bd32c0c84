// vendrix-sandbox-load: the sandbox under many clients at once, alone and
// beside slow-drip or idle connections. It starts vendrix-sandbox on a free
// loopback port for each scenario and prints one table row per scenario:
// legitimate requests made, errors, and the latency of the router requests.

#include "search/Mapping.h"
#include "search/Query.h"
#include "search/Settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vendrix;
using Clock = std::chrono::steady_clock;

namespace {

// Command-line settings. main overwrites each default from the parsed options after clamping them,
// so these values matter only when the struct is built elsewhere.
struct TOptions {
    QString Sandbox;
    int Clients = 50;
    int Seconds = 20;
    int Drippers = 40;
    int Idle = 400;
    std::chrono::milliseconds DripEvery{3000};
};

// The port is cast to 16 bits and both port and address are put in network byte order, as connect
// needs them.
sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Body holds only the bytes after the blank line that ends the headers.
struct TExchange {
    std::string Error; // empty when the answer was a whole 200
    std::string Body;
};

// One request on a connection of its own, read to the server's close, as a
// client that gives up after 30 s would.
TExchange Get(int port, const std::string& target) {
    TExchange result;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        result.Error = std::string("socket: ") + std::strerror(errno);
        return result;
    }
    // With these timeouts, a recv that gets nothing for 30 s fails with EAGAIN, which is reported
    // as "no answer within 30 s" rather than blocking the client thread for good.
    timeval wait{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    const sockaddr_in address = Loopback(port);
    // "Connection: close" makes the server end the connection after its answer, so the read loop
    // below stops when recv returns 0.
    const std::string request = "GET " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    std::string answer;
    // MSG_NOSIGNAL on the send turns a peer that has already closed into an EPIPE error instead of
    // a SIGPIPE that would end the whole load tool. A partial send also counts as an error.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        result.Error = std::string("connect: ") + std::strerror(errno);
    } else if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
               ssize_t(request.size())) {
        result.Error = std::string("send: ") + std::strerror(errno);
    } else {
        char buffer[16384];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, std::size_t(n));
        if (n < 0)
            result.Error = errno == EAGAIN ? "no answer within 30 s"
                                           : std::string("recv: ") + std::strerror(errno);
    }
    ::close(fd);
    if (!result.Error.empty())
        return result;
    const auto split = answer.find("\r\n\r\n");
    // Anything but a 200 status line, or no header end, is an error carrying the first line of the
    // answer. An empty answer (close without a reply) gives just "answer: ".
    if (!answer.starts_with("HTTP/1.1 200 ") || split == std::string::npos) {
        result.Error = "answer: " + answer.substr(0, answer.find('\r'));
        return result;
    }
    result.Body = answer.substr(split + 4);
    // The header block, up to and including the CRLF of its last line, must contain a
    // Content-Length equal to the body received. For example, a 512-byte body needs
    // "\r\nContent-Length: 512\r\n". A missing or differently spelled header also counts as cut
    // short.
    const std::string length = "\r\nContent-Length: " + std::to_string(result.Body.size()) + "\r\n";
    if (answer.substr(0, split + 2).find(length) == std::string::npos)
        result.Error = "answer cut short";
    return result;
}

// Connections that hold the server without asking anything of it: idle ones
// connect and wait, drippers send the start of a request line and then one
// byte every so often. A connection the server closes is opened again.
class TPressure {
public:
    // The first `idle` slots are idle connections and the rest are drippers. For example, idle 400
    // and drippers 40 give 440 slots, with 400 to 439 dripping. No socket is opened until Start.
    TPressure(int port, int idle, int drippers, std::chrono::milliseconds dripEvery)
        : Port(port), DripEvery(dripEvery) {
        Conns.resize(std::size_t(idle + drippers));
        for (std::size_t i = 0; i < Conns.size(); ++i)
            Conns[i].Dripper = i >= std::size_t(idle);
    }
    // Stop can run twice, here and from RunScenario: the second time the thread is no longer
    // joinable and Conns is empty.
    ~TPressure() { Stop(); }

    // Every slot is opened once on the calling thread before the poll thread exists. After that
    // only Run touches Conns until Stop joins it.
    void Start() {
        for (TConn& c : Conns)
            Open(c);
        Thread = std::thread([this] { Run(); });
    }
    // Done is set before the join so that Run leaves its loop within one 50 ms poll. Descriptors
    // are closed only after the join, so none is closed while Run still uses it.
    void Stop() {
        Done = true;
        if (Thread.joinable())
            Thread.join();
        for (TConn& c : Conns)
            if (c.Fd >= 0)
                ::close(c.Fd);
        Conns.clear();
    }
    // Counts connections that hold a descriptor and have finished connecting. Slots waiting to
    // reopen or still connecting are left out.
    int Open() const {
        return int(std::count_if(Conns.begin(), Conns.end(),
                                 [](const TConn& c) { return c.Fd >= 0 && !c.Connecting; }));
    }
    // Both counters are atomic because Run increments them on its own thread while the main thread
    // reads them.
    long Reopened() const { return ReopenCount; }
    long OpenFailures() const { return OpenFailureCount; }

private:
    // Fd -1 means closed and waiting for RetryAt. NextDrip matters only for a connected dripper. A
    // default RetryAt is already in the past.
    struct TConn {
        bool Dripper = false;
        int Fd = -1;
        bool Connecting = false;
        Clock::time_point NextDrip;
        Clock::time_point RetryAt;
    };

    // A non-blocking connect on loopback may finish at once or return EINPROGRESS. In the second
    // case Run polls for POLLOUT to learn the outcome. Any other error, or a failed socket call,
    // is retried after 100 ms and counted as an open failure.
    void Open(TConn& c) {
        c.Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (c.Fd < 0) {
            ++OpenFailureCount;
            c.RetryAt = Clock::now() + std::chrono::milliseconds(100);
            return;
        }
        const sockaddr_in address = Loopback(Port);
        const int rc = ::connect(c.Fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (rc != 0 && errno != EINPROGRESS) {
            Drop(c, true);
            return;
        }
        c.Connecting = rc != 0;
        if (!c.Connecting)
            Connected(c);
    }
    // A dripper sends the start of a request line as soon as it is connected, with no line end.
    // Its first extra byte follows one DripEvery later. Idle connections send nothing.
    void Connected(TConn& c) {
        c.Connecting = false;
        if (c.Dripper) {
            static constexpr std::string_view start = "GET /router/rest?";
            if (::send(c.Fd, start.data(), start.size(), MSG_NOSIGNAL) != ssize_t(start.size())) {
                Drop(c, false);
                return;
            }
            c.NextDrip = Clock::now() + DripEvery;
        }
    }
    // `failed` separates connections that could not be made (retried after 100 ms, counted as
    // failures) from ones the server closed or refused to take a byte on (reopened on the next
    // pass, counted as reopens).
    void Drop(TConn& c, bool failed) {
        ::close(c.Fd);
        c.Fd = -1;
        c.Connecting = false;
        c.RetryAt = Clock::now() + std::chrono::milliseconds(failed ? 100 : 0);
        ++(failed ? OpenFailureCount : ReopenCount);
    }

    // Each pass reopens closed slots whose retry time has come, sends due drip bytes, and then
    // polls all open descriptors. The poll set is rebuilt every pass because descriptors change.
    // `owners` runs in step with `fds`, so index i of one belongs to index i of the other.
    void Run() {
        std::vector<pollfd> fds;
        std::vector<TConn*> owners;
        while (!Done) {
            const auto now = Clock::now();
            fds.clear();
            owners.clear();
            for (TConn& c : Conns) {
                if (c.Fd < 0 && now >= c.RetryAt)
                    Open(c);
                if (c.Fd < 0)
                    continue;
                if (c.Dripper && !c.Connecting && now >= c.NextDrip) {
                    // One byte lengthens the unfinished request line without ever completing it,
                    // which keeps the server waiting on this connection.
                    if (::send(c.Fd, "a", 1, MSG_NOSIGNAL) != 1) {
                        Drop(c, false);
                        continue;
                    }
                    c.NextDrip = now + DripEvery;
                }
                // POLLOUT while connecting reports when the connect has finished. POLLIN
                // afterwards reports an answer or the server's close.
                fds.push_back({c.Fd, short(c.Connecting ? POLLOUT : POLLIN), 0});
                owners.push_back(&c);
            }
            // The 50 ms timeout bounds how late a drip, a retry or the Done check can be. A poll
            // error or timeout simply starts the next pass.
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                TConn& c = *owners[i];
                if (!fds[i].revents)
                    continue;
                if (c.Connecting) {
                    // SO_ERROR holds the outcome of the asynchronous connect: nonzero means it
                    // failed.
                    int error = 0;
                    socklen_t size = sizeof error;
                    ::getsockopt(c.Fd, SOL_SOCKET, SO_ERROR, &error, &size);
                    if (error)
                        Drop(c, true);
                    else
                        Connected(c);
                    continue;
                }
                // An answer (a 400 or 408) or the server's close: either way
                // this connection is done with.
                char buffer[4096];
                // Bytes read are thrown away. The connection is dropped only when recv sees the
                // close (0) or an error other than EAGAIN; an answer alone keeps it until the
                // close follows.
                const ssize_t n = ::recv(c.Fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN))
                    Drop(c, false);
            }
        }
    }

    int Port;
    std::chrono::milliseconds DripEvery;
    std::vector<TConn> Conns;
    std::thread Thread;
    std::atomic<bool> Done = false;
    std::atomic<long> ReopenCount = 0, OpenFailureCount = 0;
};

// The totals of one scenario, merged from all client threads. RouterMs holds the latency of router
// requests only, failed ones included.
struct TResult {
    std::string Name;
    long Requests = 0;
    long Errors = 0;
    std::map<std::string, long> ErrorKinds;
    std::vector<double> RouterMs;
    int PressureOpen = 0;
    long PressureReopened = 0, PressureFailures = 0;
    double SandboxCpuMs = 0; // user and system time of the sandbox during the run
    double LoadAverage = 0;  // of the machine, the minute before the run
};

// Nearest rank on a sorted copy. With 200 values, p 99 gives index 198 and p 100 gives 200,
// clamped to 199, the largest. No values gives 0.
double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at =
        std::min(values.size() - 1, std::size_t(p / 100.0 * double(values.size())));
    return values[at];
}

class TSandboxProcess {
public:
    // Port 0 lets the system choose a free port, and the sandbox's first output line must end in
    // ":<digits>". For example, a line ending ":41235" gives Port 41235. Standard error is
    // forwarded to this program's.
    explicit TSandboxProcess(const QString& binary) {
        Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Process.start(binary, {"--host=127.0.0.1", "--port=0"});
        // Start-up fails by throwing when the process does not start or writes nothing within 30
        // s.
        if (!Process.waitForStarted() || !Process.waitForReadyRead(30000))
            throw std::runtime_error("cannot start " + binary.toStdString());
        const QString line = QString::fromUtf8(Process.readLine()).trimmed();
        const auto match = QRegularExpression(":(\\d+)$").match(line);
        if (!match.hasMatch())
            throw std::runtime_error("unexpected first line: " + line.toStdString());
        Port = match.captured(1).toInt();
    }
    // The sandbox is asked to terminate and is killed if it has not finished within 10 s.
    ~TSandboxProcess() {
        Process.terminate();
        if (!Process.waitForFinished(10000))
            Process.kill();
        Process.waitForFinished();
    }
    int Port = 0;

    // User and system CPU time the sandbox has used so far, in ms.
    double CpuMs() const {
        // Reads the kernel's stat file of the sandbox process. Any failure to read or parse it
        // gives 0.
        std::FILE* stat =
            std::fopen(("/proc/" + std::to_string(Process.processId()) + "/stat").c_str(), "r");
        if (!stat)
            return 0;
        char buffer[1024] = {};
        const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, stat);
        std::fclose(stat);
        // Fields 14 and 15 (utime, stime) follow the ")" that ends the name.
        const char* rest = std::strrchr(buffer, ')');
        unsigned long long user = 0, system = 0;
        // rest + 2 skips ") " to reach the state field. The format then skips state and ten more
        // fields, so the two values read are utime and stime.
        if (n == 0 || !rest ||
            std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                        &system) != 2)
            return 0;
        // Clock ticks become milliseconds. For example, 250 ticks at 100 ticks a second give 2500
        // ms.
        return double(user + system) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
    }

private:
    QProcess Process;
};

// Each scenario gets a sandbox of its own. The pressure object is declared after the sandbox, so
// it is destroyed first and its connections close before the sandbox is terminated.
TResult RunScenario(const TOptions& options, const std::string& name, int idle, int drippers) {
    TSandboxProcess sandbox(options.Sandbox);
    const int port = sandbox.Port;
    // The window's start-up search, pages 1 to 5, signed once: a scenario
    // ends well within the timestamp's ten minutes.
    const search::TSettings settings = search::DefaultSettings();
    std::vector<std::string> routerTargets;
    for (int page = 1; page <= 5; ++page) {
        search::TSearchState state;
        search::ApplyMapping(search::TControlSnapshot{}, state);
        state.PageNo = page;
        routerTargets.push_back("/router/rest?" + search::BuildQuery(state, settings.AppKey,
                                                                     settings.AppSecret,
                                                                     QDateTime::currentDateTime()));
    }
    // Pages 1 to 5 map to indices 0 to 4 of routerTargets.
    const auto routerTarget = [&](int page) { return routerTargets[std::size_t(page - 1)]; };
    // The pictures of the first pages, as a window would load them.
    std::vector<std::string> pictures;
    // Pages 1 to 3 are fetched before any pressure starts. The regex keeps only the path of each
    // picture URL, so the picture requests go to the sandbox's own port through Get.
    for (int page = 1; page <= 3; ++page) {
        const TExchange first = Get(port, routerTarget(page));
        if (!first.Error.empty())
            throw std::runtime_error("the first search failed: " + first.Error);
        static const QRegularExpression pic("\"pic_url\":\"http://[^/\"]+(/pics/\\d+\\.jpg)\"");
        for (auto it = pic.globalMatch(QString::fromStdString(first.Body)); it.hasNext();)
            pictures.push_back(it.next().captured(1).toStdString());
    }
    // The clients choose a picture by index modulo the list size, which needs at least one
    // picture.
    if (pictures.empty())
        throw std::runtime_error("the first search found no pictures");

    TPressure pressure(port, idle, drippers, options.DripEvery);
    pressure.Start();
    // The pause lets pressure connections connect and send their first bytes. It is skipped when
    // there are none.
    if (idle + drippers > 0)
        std::this_thread::sleep_for(std::chrono::seconds(1)); // all connected and dripping

    TResult result;
    result.Name = name;
    ::getloadavg(&result.LoadAverage, 1);
    // Sandbox CPU time is taken as a difference around the client phase, so start-up and the first
    // searches are not counted.
    const double cpuBefore = sandbox.CpuMs();
    std::mutex mutex;
    // Clients stop starting requests at `end`. A request already under way may still finish up to
    // 30 s later.
    const auto end = Clock::now() + std::chrono::seconds(options.Seconds);
    std::vector<std::thread> clients;
    for (int client = 0; client < options.Clients; ++client)
        clients.emplace_back([&, client] {
            std::vector<double> routerMs;
            std::map<std::string, long> errors;
            long requests = 0;
            // Two searches, then one picture and one badge, as a window's cards ask for them.
            for (long i = client; Clock::now() < end; ++i) {
                std::string target;
                const int kind = int(i % 4);
                if (kind == 0 || kind == 2)
                    target = routerTarget(1 + int(i / 4 % 5));
                else if (kind == 1)
                    target = pictures[std::size_t(i) % pictures.size()];
                else
                    target = "/newrank/s_" +
                             std::string(std::array{"red", "blue", "cap", "crown"}[i / 4 % 4]) +
                             "_" + std::to_string(1 + i % 5) + ".gif";
                const auto start = Clock::now();
                const TExchange answer = Get(port, target);
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                ++requests;
                // Errors are counted by their message. A 200 router answer that does not start as
                // a search response counts under its first 60 characters.
                if (!answer.Error.empty())
                    ++errors[answer.Error];
                else if (kind % 2 == 0 && !answer.Body.starts_with("{\"items_search_response\":"))
                    ++errors["router answer: " + answer.Body.substr(0, 60)];
                if (kind % 2 == 0)
                    routerMs.push_back(ms);
            }
            std::lock_guard lock(mutex);
            result.Requests += requests;
            for (const auto& [error, n] : errors) {
                result.Errors += n;
                result.ErrorKinds[error] += n;
            }
            result.RouterMs.insert(result.RouterMs.end(), routerMs.begin(), routerMs.end());
        });
    for (std::thread& t : clients)
        t.join();
    result.SandboxCpuMs = sandbox.CpuMs() - cpuBefore;
    // Pressure figures are read before Stop, because Stop empties the connection list that Open
    // counts.
    result.PressureOpen = pressure.Open();
    result.PressureReopened = pressure.Reopened();
    result.PressureFailures = pressure.OpenFailures();
    pressure.Stop();
    return result;
}

// Idle connections and the clients' own each take a descriptor, here and
// in the sandbox (which inherits the limit).
void RaiseDescriptorLimit(int needed) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The soft limit is raised to the hard one. A shortfall only prints a warning; the run goes
    // on.
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < rlim_t(needed))
        std::fprintf(stderr,
                     "vendrix-sandbox-load: %d descriptors needed, the limit is %llu "
                     "(raise it with ulimit -Hn)\n",
                     needed, static_cast<unsigned long long>(limit.rlim_cur));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Load on vendrix-sandbox: clients on a connection per request (router, picture and "
        "badge),\nalone, beside slow-drip connections and beside idle ones.");
    parser.addHelpOption();
    const QCommandLineOption sandboxOption(
        "sandbox", "The vendrix-sandbox to run (the one beside this program).", "path",
        QCoreApplication::applicationDirPath() + "/vendrix-sandbox");
    const QCommandLineOption clientsOption("clients", "Concurrent clients (50).", "n", "50");
    const QCommandLineOption secondsOption("seconds", "Length of each scenario (20).", "s", "20");
    const QCommandLineOption drippersOption("drippers", "Slow-drip connections (40).", "n", "40");
    const QCommandLineOption idleOption("idle", "Idle connections (400).", "n", "400");
    const QCommandLineOption dripOption("drip-ms", "Time between dripped bytes (3000).", "ms",
                                        "3000");
    const QCommandLineOption onlyOption("only", "Run one scenario: alone, drip or idle.", "name");
    parser.addOptions({sandboxOption, clientsOption, secondsOption, drippersOption, idleOption,
                       dripOption, onlyOption});
    parser.process(app);

    TOptions options;
    options.Sandbox = parser.value(sandboxOption);
    // toInt gives 0 for text that is not a number, so a bad value falls to the minimum: one
    // client, one second, no drippers or idle connections, a 1 ms drip.
    options.Clients = std::max(1, parser.value(clientsOption).toInt());
    options.Seconds = std::max(1, parser.value(secondsOption).toInt());
    options.Drippers = std::max(0, parser.value(drippersOption).toInt());
    options.Idle = std::max(0, parser.value(idleOption).toInt());
    options.DripEvery = std::chrono::milliseconds(std::max(1, parser.value(dripOption).toInt()));
    const QString only = parser.value(onlyOption);

    // Two descriptors for each connection (one here, one in the sandbox) plus 64 spare. The
    // defaults give 2 × (400 + 40 + 50) + 64 = 1044.
    RaiseDescriptorLimit(2 * (options.Idle + options.Drippers + options.Clients) + 64);

    struct TScenario {
        std::string Name;
        int Idle, Drippers;
    };
    // Each scenario applies only one kind of pressure, so their rows can be compared with "alone".
    const std::vector<TScenario> scenarios = {
        {"alone", 0, 0},
        {"drip", 0, options.Drippers},
        {"idle", options.Idle, 0},
    };
    std::printf("%d clients, %d s each, connection per request; router p50/p99/max in ms\n\n",
                options.Clients, options.Seconds);
    std::printf("| scenario | requests | errors | router requests | p50 | p99 | max | "
                "pressure open / reopened | sandbox CPU ms a request | load average |\n"
                "|---|---|---|---|---|---|---|---|---|---|\n");
    int failures = 0;
    for (const TScenario& s : scenarios) {
        // An --only name that matches no scenario runs nothing, and the program exits with 0.
        if (!only.isEmpty() && only.toStdString() != s.Name)
            continue;
        const std::string label = s.Name == "alone" ? "alone"
                                  : s.Name == "drip"
                                      ? "beside " + std::to_string(s.Drippers) + " drippers"
                                      : "beside " + std::to_string(s.Idle) + " idle";
        try {
            const TResult r = RunScenario(options, s.Name, s.Idle, s.Drippers);
            // Percentile 100 is the maximum. CPU per request is 0 when no request was made.
            std::printf("| %s | %ld | %ld | %zu | %.1f | %.1f | %.1f | %d / %ld | %.2f | %.1f |\n",
                        label.c_str(), r.Requests, r.Errors, r.RouterMs.size(),
                        Percentile(r.RouterMs, 50), Percentile(r.RouterMs, 99),
                        Percentile(r.RouterMs, 100), r.PressureOpen, r.PressureReopened,
                        r.Requests ? r.SandboxCpuMs / double(r.Requests) : 0.0, r.LoadAverage);
            for (const auto& [error, n] : r.ErrorKinds)
                std::fprintf(stderr, "  %s: %ld x %s\n", label.c_str(), n, error.c_str());
            if (r.PressureFailures)
                std::fprintf(stderr, "  %s: %ld pressure connections failed to open\n",
                             label.c_str(), r.PressureFailures);
            // A scenario with any error, or one that threw, counts as failed and makes the exit
            // status 1.
            failures += r.Errors > 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vendrix-sandbox-load: %s: %s\n", label.c_str(), e.what());
            ++failures;
        }
        // Flushing after each scenario shows its row as soon as it ends, even when output is
        // piped.
        std::fflush(stdout);
    }
    return failures ? 1 : 0;
}
