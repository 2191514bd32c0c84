#pragma once

// A vendrix-sandbox process on a free loopback port, for the desk's tests
// that check against the real sandbox; it dies with the test.
#include "TestPaths.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <csignal>
#include <sys/prctl.h>

namespace vendrix::testing {

class TSandboxProcess {
public:
    // `arguments` besides --port=0 (items, seed, drift, quotas...).
    explicit TSandboxProcess(const QStringList& arguments) {
        FProcess.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        FProcess.start(BinaryPath(QStringLiteral("bin/vendrix-sandbox")),
                       QStringList{QStringLiteral("--port=0")} + arguments);
        if (FProcess.waitForStarted() && FProcess.waitForReadyRead(20000)) {
            const auto m =
                QRegularExpression(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"))
                    .match(QString::fromUtf8(FProcess.readLine()));
            if (m.hasMatch())
                FPort = m.captured(1).toInt();
        }
    }
    ~TSandboxProcess() {
        FProcess.terminate();
        FProcess.waitForFinished(5000);
    }
    TSandboxProcess(const TSandboxProcess&) = delete;
    TSandboxProcess& operator=(const TSandboxProcess&) = delete;
    // 0 when it did not start.
    int Port() const { return FPort; }

private:
    QProcess FProcess;
    int FPort = 0;
};

} // namespace vendrix::testing
