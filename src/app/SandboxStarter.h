#pragma once

#include "fetch/Backend.h"

#include <QString>
#include <QStringList>

#include <chrono>

namespace vendrix::app {

// The bundled sandbox platform program: beside this program first (the build
// tree, or both in one bin), then in its install's libexec or bin. Empty when
// none is there.
QString FindSandboxProgram(const QString& programDir);

// Where a sandbox started by the window listens, from the router address.
struct TSandboxAddress {
    QString Host;
    quint16 Port = 0;
};
TSandboxAddress SandboxAddress(const std::string& router);

// The line that says the items are the sandbox's demonstration data.
QString SandboxNote(const TSandboxAddress& address);

// Seconds a sandbox started by the window waits for requests before it quits:
// VENDRIX_SANDBOX_IDLE_EXIT when set to a positive number, else five minutes.
int SandboxIdleSeconds();

// Starts `program` detached (it outlives this window and is shared with any
// other window) on `address`, with the key and secret of the settings in its
// environment and no descriptor of this process but stdin, stdout and
// stderr, and waits up to `wait` for it to listen. One that exits first fails
// the start at once, with the first line of its stderr as the reason; one
// still not listening when the wait is over is ended with all it started.
fetch::TBackendStart StartSandbox(const QString& program, const TSandboxAddress& address,
                                  std::chrono::milliseconds wait);

// Installs the starter the fetch workers call when nobody listens at the
// built-in router: the sandbox program found next to `programDir`.
void InstallSandboxStarter(const QString& programDir, const std::string& router);

} // namespace vendrix::app
