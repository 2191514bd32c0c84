#pragma once

// A private D-Bus daemon started by a test, and a notification service of
// the test's own that records what it is sent.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QVariantMap>

#include <csignal>
#include <sys/prctl.h>

namespace testing {

// What a desktop's notification daemon offers, recording what it is sent.
class TNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList Capabilities;
    struct TShown {
        QString App, Icon, Summary, Body;
        QStringList Actions;
        QVariantMap Hints;
    };
    QList<TShown> Shown;
    int SilentCalls = 0;
    int Asked = 0;

public slots:
    // The first `SilentCalls` calls are taken and never answered.
    QStringList GetCapabilities(const QDBusMessage& message) {
        if (++Asked <= SilentCalls)
            message.setDelayedReply(true);
        return Capabilities;
    }
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
        Shown.append({app, icon, summary, body, actions, hints});
        return static_cast<uint>(Shown.size());
    }
    void CloseNotification(uint) {}
    QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion) {
        vendor = "test";
        version = "1";
        protocolVersion = "1.2";
        return "vendrix tests";
    }

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);
};

// A session bus of the test's own, ended with the test.
class TPrivateBus {
public:
    // Starts it; false (the test fails) when it cannot.
    bool Start() {
        FDaemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        FDaemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        if (!FDaemon.waitForStarted() || !FDaemon.waitForReadyRead(10000))
            return false;
        FAddress = QString::fromUtf8(FDaemon.readLine()).trimmed();
        return FAddress.startsWith("unix:");
    }
    ~TPrivateBus() {
        FDaemon.terminate();
        FDaemon.waitForFinished(5000);
    }
    QDBusConnection Connect(const QString& name) const {
        return QDBusConnection::connectToBus(FAddress, name);
    }

private:
    QProcess FDaemon;
    QString FAddress;
};

} // namespace testing
