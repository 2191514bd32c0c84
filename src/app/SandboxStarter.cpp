#include "app/SandboxStarter.h"

#include "app/Logging.h"
#include "search/Settings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>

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
    const std::string where =
        address.Host.toStdString() + ':' + std::to_string(int(address.Port));
    if (program.isEmpty())
        return {false, "the sandbox platform vendrix-sandbox is not installed",
                "找不到本地沙盒平台 vendrix-sandbox：请安装 vendrix-sandbox 软件包，"
                "或在设置文件中填写平台地址 router"};

    // What it says when it cannot start (a port taken, say) is the reason to show.
    QTemporaryFile errors;
    errors.open();
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("--host=") + address.Host,
                          QStringLiteral("--port=%1").arg(address.Port),
                          QStringLiteral("--idle-exit=%1").arg(SandboxIdleSeconds())});
    // The key and secret go in the environment, never on a command line others can read.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VENDRIX_APP_KEY"),
                       QString::fromStdString(search::Settings().AppKey));
    environment.insert(QStringLiteral("VENDRIX_APP_SECRET"),
                       QString::fromStdString(search::Settings().AppSecret));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QDir::rootPath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(errors.fileName());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return {false, "cannot start " + program.toStdString() + ": " +
                           process.errorString().toStdString(),
                "无法启动本地沙盒平台 vendrix-sandbox：" + process.errorString().toStdString()};
    qCInfo(lcApp).noquote() << "started the sandbox platform" << program << "pid" << pid << "on"
                            << QString::fromStdString(where);

    const QDeadlineTimer deadline(wait);
    do {
        if (Listens(address))
            return {true, {}, {}};
        QThread::msleep(25);
    } while (!deadline.hasExpired());
    const QString said = FirstLine(errors);
    const std::string why = said.isEmpty() ? "it did not listen within " +
                                                 std::to_string(wait.count()) + " ms"
                                           : said.toStdString();
    return {false, "the sandbox platform did not start on " + where + ": " + why,
            "本地沙盒平台未能在 " + where + " 启动：" + why};
}

void InstallSandboxStarter(const QString& programDir, const std::string& router) {
    fetch::SetBackendStarter([programDir, address = SandboxAddress(router)] {
        return StartSandbox(FindSandboxProgram(programDir), address, std::chrono::seconds(3));
    });
}

} // namespace vendrix::app
