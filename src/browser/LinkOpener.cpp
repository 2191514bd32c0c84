/*
 * Opens a link in the desktop's browser. When xdg-open is on the PATH, it runs as a QProcess with
 * no parent, and its result is watched without blocking: a nonzero exit, a crash or a failure to
 * start is logged and emitted as Failed. Without xdg-open, the link goes to
 * QDesktopServices::openUrl, and only a false return from it is reported.
 */
#include "browser/LinkOpener.h"

#include "browser/Logging.h"

#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace vendrix::browser {

void TLinkOpener::Open(const QUrl& url) {
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) {
        if (!QDesktopServices::openUrl(url))
            emit Failed(url, QStringLiteral("the desktop cannot open links"));
        return;
    }
    // xdg-open may stand for as long as the browser it started does. The
    // process has no parent, so that closing the window never ends a browser
    // it started; it goes once it has ended.
    auto* process = new QProcess;
    process->setProgram(xdgOpen);
    // The encoded form keeps the whole address one argument, with no spaces or non-ASCII
    // characters.
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    // Standard error is left connected, so its text can go into the failure message.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    // The opener may be gone before the process ends; `self` is then null and no signal is
    // emitted, while the process still deletes itself.
    QPointer<TLinkOpener> self(this);
    connect(process, &QProcess::finished, process,
            [self, process, url](int code, QProcess::ExitStatus status) {
                process->deleteLater();
                if (status == QProcess::NormalExit && code == 0)
                    return;
                const QString why =
                    QStringLiteral("xdg-open ended with %1: %2")
                        .arg(status == QProcess::NormalExit ? QStringLiteral("status %1").arg(code)
                                                            : QStringLiteral("a crash"),
                             QString::fromLocal8Bit(process->readAllStandardError())
                                 .trimmed()
                                 .left(500));
                qCWarning(lcBrowser).noquote() << "link not opened:" << why;
                if (self)
                    emit self->Failed(url, why);
            });
    connect(process, &QProcess::errorOccurred, process,
            [self, process, url](QProcess::ProcessError error) {
                // A crash also ends in finished, which reports it; only a failure to start never
                // reaches finished, so the process is deleted here.
                if (error != QProcess::FailedToStart)
                    return;
                process->deleteLater();
                const QString why =
                    QStringLiteral("xdg-open did not start: ") + process->errorString();
                qCWarning(lcBrowser).noquote() << "link not opened:" << why;
                if (self)
                    emit self->Failed(url, why);
            });
    process->start();
}

} // namespace vendrix::browser
