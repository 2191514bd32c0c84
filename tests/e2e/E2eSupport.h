#pragma once

// Shared pieces of the end-to-end tests: a sandbox platform in a child
// process, reading the web view's DOM, catching message boxes, screenshots.

#include "TestPaths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPoint>
#include <QProcess>
#include <QTest>

#include <QRegularExpression>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <csignal>
#include <sys/prctl.h>

#include <functional>
#include <memory>

namespace e2e {

// vendrix-sandbox on a free port, stopped when this goes out of scope.
class TSandbox {
public:
    TSandbox() = default;
    ~TSandbox() { Stop(); }

    bool Start(const QStringList& extra = {}) {
        const QString bin = qEnvironmentVariable(
            "VENDRIX_SANDBOX_BIN",
            vendrix::testing::BinaryPath(QStringLiteral("bin/vendrix-sandbox")));
        FProcess.setProgram(bin);
        FProcess.setArguments(QStringList{"--host", "127.0.0.1", "--port", "0"} + extra);
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        // If the test process dies, its sandbox dies with it.
        FProcess.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        FProcess.start();
        if (!FProcess.waitForStarted(5000))
            return false;
        QElapsedTimer timer;
        timer.start();
        QByteArray out;
        static const QRegularExpression ready("listening on http://([0-9.]+):([0-9]+)");
        while (timer.elapsed() < 30000) {
            FProcess.waitForReadyRead(200);
            out += FProcess.readAllStandardOutput();
            const auto match = ready.match(QString::fromUtf8(out));
            if (match.hasMatch()) {
                FOut = out;
                FBase = QStringLiteral("http://%1:%2").arg(match.captured(1), match.captured(2));
                return true;
            }
            if (FProcess.state() != QProcess::Running)
                return false;
        }
        return false;
    }

    void Stop() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(5000))
                FProcess.kill();
            FProcess.waitForFinished(2000);
        }
    }

    QString Base() const { return FBase; } // "http://127.0.0.1:PORT"

    // All it has printed so far: with --log, a line per request.
    QString Log() {
        FOut += FProcess.readAllStandardOutput();
        return QString::fromUtf8(FOut);
    }

    // With "--log" given to Start: the targets of the requests answered so
    // far whose path starts with `prefix`, oldest first.
    QStringList Requests(const QString& prefix = QStringLiteral("/router/rest?")) {
        QStringList targets;
        for (const QString& line : Log().split('\n')) {
            const QStringList fields = line.split(' ');
            if (fields.size() >= 2 && fields[1].startsWith(prefix))
                targets << fields[1];
        }
        return targets;
    }

private:
    QProcess FProcess;
    QString FBase;
    QByteArray FOut;
};

// Runs `script` in the page (application world, so it works with the page's
// own JavaScript off) and waits for its value.
inline QVariant Eval(QWebEngineView* view, const QString& script, int timeoutMs = 10000) {
    auto result = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                [result](const QVariant& value) {
                                    *result = {true, value};
                                });
    QElapsedTimer timer;
    timer.start();
    while (!result->first && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return result->second;
}

inline int BlockCount(QWebEngineView* view) {
    return Eval(view, QStringLiteral("document.querySelectorAll('.block').length")).toInt();
}

// Runs `action`, answers the first message box it opens, and returns the
// box's caption and text ("" when none opened within the time).
struct TMessage {
    QString Caption;
    QString Text;
    int UnnamedPictures = 0; // pictures in the box a screen reader has no name for
};

inline TMessage CatchMessage(const std::function<void()>& action, int timeoutMs = 5000) {
    auto seen = std::make_shared<TMessage>();
    auto* poll = new QTimer;
    QElapsedTimer timer;
    timer.start();
    QObject::connect(poll, &QTimer::timeout, [poll, seen, timer, timeoutMs] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen->Caption = box->windowTitle();
            seen->Text = box->text();
            for (const QLabel* label : box->findChildren<QLabel*>())
                if (!label->pixmap().isNull() && label->accessibleName().isEmpty())
                    ++seen->UnnamedPictures;
            box->accept();
            poll->stop();
        } else if (timer.elapsed() > timeoutMs) {
            poll->stop();
        }
    });
    poll->start(20);
    action();
    QElapsedTimer settle;
    settle.start();
    while (poll->isActive() && settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    poll->stop();
    poll->deleteLater();
    return *seen;
}

// A picture of the whole X screen (a widget grab of a web view is blank).
inline void Screenshot(const QString& name) {
    const QString dir = vendrix::testing::BinaryPath(QStringLiteral("screenshots"));
    QDir().mkpath(dir);
    QProcess::execute("import", {"-window", "root", dir + "/" + name + ".png"});
}

// Drags the X pointer with the left button held from `from` (screen
// coordinates) by `by`, in steps a window manager and Qt both follow.
inline void Drag(QPoint from, QPoint by) {
    auto xdo = [](const QStringList& args) { QProcess::execute("xdotool", args); };
    xdo({"mousemove", QString::number(from.x()), QString::number(from.y())});
    QTest::qWait(150);
    xdo({"mousedown", "1"});
    for (int i = 1; i <= 6; ++i) {
        const QPoint at = from + by * i / 6;
        xdo({"mousemove", QString::number(at.x()), QString::number(at.y())});
        QTest::qWait(60);
    }
    xdo({"mouseup", "1"});
    QTest::qWait(300);
}

} // namespace e2e
