#include "app/SandboxStarter.h"

#include "app/Logging.h"
#include "search/Settings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

namespace vendrix::app {

namespace {

constexpr int kDefaultIdleSeconds = 300;

bool Listens(const TSandboxAddress& address) {
    QTcpSocket socket;
    socket.connectToHost(address.Host, address.Port);
    const bool up = socket.waitForConnected(200);
    socket.abort();
    return up;
}

// The first line the program wrote on its standard error: why it stopped.
QString FirstLine(QFile& file) {
    file.seek(0);
    const QStringList lines =
        QString::fromLocal8Bit(file.readAll()).split(QChar('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.first().trimmed();
}

// The arguments or environment as the C strings exec takes; `strings` must
// outlive the pointers.
std::vector<char*> CStrings(std::vector<QByteArray>& strings) {
    std::vector<char*> pointers;
    for (QByteArray& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts `program` in a session of its own, with the working directory "/",
// stdin and stdout on /dev/null, stderr on `errorFd` and no other descriptor
// of ours: this process holds the engine's sockets, shared memory and (with
// remote debugging) a listening port, none of which the sandbox may keep
// alive. posix_spawn closes them in the child (close_range), whatever their
// close-on-exec flag; QProcess::startDetached in Qt 6.4 passes them all on.
// Returns the child's pid, or -1 with `error` set.
pid_t Spawn(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment, int errorFd, int& error) {
    std::vector<QByteArray> args{QFile::encodeName(program)};
    for (const QString& a : arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<QByteArray> env;
    for (const QString& e : environment.toStringList())
        env.push_back(e.toLocal8Bit());
    std::vector<char*> argv = CStrings(args);
    std::vector<char*> envp = CStrings(env);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // Its own session: no terminal's hang-up reaches it, and its process group
    // (its pid) can be ended as a whole. Signals as a fresh program has them.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    error = posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// True once the child `pid` has ended. It is not reaped: as a zombie it still
// holds its pid and process group, which can then be ended safely.
bool HasEnded(pid_t pid) {
    siginfo_t info{};
    int r;
    do
        r = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    while (r < 0 && errno == EINTR);
    return r < 0 ? errno == ECHILD : info.si_pid == pid;
}

// The child's wait status once it has ended.
int Reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Ends the sandbox `pid` and whatever it started (its process group): asked
// first, then killed; reaped.
void Stop(pid_t pid) {
    ::kill(-pid, SIGTERM);
    const QDeadlineTimer grace(std::chrono::seconds(1));
    while (!HasEnded(pid) && !grace.hasExpired())
        QThread::msleep(10);
    ::kill(-pid, SIGKILL);
    Reap(pid);
}

// A started sandbox is this process's child until this process ends: reap it
// when it quits (idle) so that it leaves no zombie behind.
void ReapLater(pid_t pid) {
    std::thread([pid] { Reap(pid); }).detach();
}

} // namespace

QString FindSandboxProgram(const QString& programDir) {
    const QDir dir(programDir);
    for (const QString& candidate :
         {QStringLiteral("vendrix-sandbox"), QStringLiteral("../libexec/vendrix/vendrix-sandbox"),
          QStringLiteral("../libexec/vendrix-sandbox"), QStringLiteral("../bin/vendrix-sandbox")}) {
        const QFileInfo file(dir.filePath(candidate));
        if (file.isFile() && file.isExecutable())
            return file.canonicalFilePath();
    }
    return {};
}

TSandboxAddress SandboxAddress(const std::string& router) {
    const QUrl url(QString::fromStdString(router));
    return {url.host(), quint16(url.port(80))};
}

QString SandboxNote(const TSandboxAddress& address) {
    return QStringLiteral("演示数据：本地沙盒平台 %1:%2").arg(address.Host).arg(address.Port);
}

int SandboxIdleSeconds() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("VENDRIX_SANDBOX_IDLE_EXIT", &ok);
    return ok && seconds > 0 ? seconds : kDefaultIdleSeconds;
}

fetch::TBackendStart StartSandbox(const QString& program, const TSandboxAddress& address,
                                  std::chrono::milliseconds wait) {
    const std::string where = address.Host.toStdString() + ':' + std::to_string(int(address.Port));
    if (program.isEmpty())
        return {false, "the sandbox platform vendrix-sandbox is not installed",
                "找不到本地沙盒平台 vendrix-sandbox：请安装 vendrix-sandbox 软件包，"
                "或在设置文件中填写平台地址 router"};

    // What it says when it cannot start (a port taken, say) is the reason to show.
    QTemporaryFile errors;
    if (!errors.open())
        return {false,
                "cannot start " + program.toStdString() + ": " + errors.errorString().toStdString(),
                "无法启动本地沙盒平台 vendrix-sandbox：" + errors.errorString().toStdString()};
    const QStringList arguments{QStringLiteral("--host=") + address.Host,
                                QStringLiteral("--port=%1").arg(address.Port),
                                QStringLiteral("--idle-exit=%1").arg(SandboxIdleSeconds())};
    // The key and secret go in the environment, never on a command line others can read.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VENDRIX_APP_KEY"),
                       QString::fromStdString(search::Settings().AppKey));
    environment.insert(QStringLiteral("VENDRIX_APP_SECRET"),
                       QString::fromStdString(search::Settings().AppSecret));
    int error = 0;
    const pid_t pid = Spawn(program, arguments, environment, errors.handle(), error);
    if (pid < 0) {
        const std::string why = std::strerror(error);
        return {false, "cannot start " + program.toStdString() + ": " + why,
                "无法启动本地沙盒平台 vendrix-sandbox：" + why};
    }
    qCInfo(lcApp).noquote() << "started the sandbox platform" << program << "pid" << pid << "on"
                            << QString::fromStdString(where);

    // It either listens, or ends (its reason on stderr), or is ended here when
    // the wait is over: a sandbox that failed to start is never left behind.
    const QDeadlineTimer deadline(wait);
    int status = 0;
    bool ended = false;
    for (;;) {
        if (Listens(address)) {
            ReapLater(pid);
            return {true, {}, {}};
        }
        if (HasEnded(pid)) {
            ended = true;
            ::kill(-pid, SIGKILL); // anything it started and left
            status = Reap(pid);
            break;
        }
        if (deadline.hasExpired())
            break;
        QThread::msleep(25);
    }
    const QString said = FirstLine(errors); // before it is asked to stop
    if (!ended)
        Stop(pid);
    std::string why = said.toStdString();
    if (said.isEmpty() && !ended)
        why = "it did not listen within " + std::to_string(wait.count()) + " ms";
    else if (said.isEmpty() && WIFSIGNALED(status))
        why = "it was ended by signal " + std::to_string(WTERMSIG(status));
    else if (said.isEmpty())
        why = "it exited with status " + std::to_string(WEXITSTATUS(status));
    return {false, "the sandbox platform did not start on " + where + ": " + why,
            "本地沙盒平台未能在 " + where + " 启动：" + why};
}

void InstallSandboxStarter(const QString& programDir, const std::string& router) {
    fetch::SetBackendStarter([programDir, address = SandboxAddress(router)] {
        return StartSandbox(FindSandboxProgram(programDir), address, std::chrono::seconds(3));
    });
}

} // namespace vendrix::app
