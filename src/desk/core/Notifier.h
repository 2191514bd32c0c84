#pragma once

#include "desk/core/Alerts.h"
#include "desk/core/Notices.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <deque>
#include <map>
#include <optional>

namespace vendrix::desk {

// The text a notification carries for `alert`: the summary is plain text by
// the protocol; the body is escaped (& < >) when the server reads markup.
// Everything from an item is plain text without control characters, and cut.
struct TNotificationText {
    QString Summary;
    QString Body;
};
TNotificationText NotificationText(const TAlert& alert, bool bodyMarkup);
// The same for a notice: a round's summary, its lines as the body.
TNotificationText NotificationText(const TNotice& notice, bool bodyMarkup);

// Desktop notifications through org.freedesktop.Notifications on a D-Bus
// connection (the session bus by default). The default action of a
// notification reports which search or item it was about. Without a
// notification service (or one that does not answer) it says so once
// (Unavailable), hands each alert it could not deliver back (Undelivered),
// and asks the service again a while later; that is never an error.
class TNotifier : public QObject {
    Q_OBJECT

public:
    explicit TNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                       QObject* parent = nullptr);

    void Notify(const TAlert& alert);
    void Notify(const TNotice& notice);

    // How long a call may take (5 s) and how long after a failed one the
    // service is asked again (60 s); tests shorten them.
    void SetTimeouts(int callMs, int retryMs) {
        FCallMs = callMs;
        FRetryMs = retryMs;
    }

    // Known after the server answered: whether it has the body-markup capability.
    std::optional<bool> BodyMarkup() const { return FBodyMarkup; }

signals:
    // The user clicked a notification: open the desk on that entry.
    void Activated(qint64 searchId, const QString& iid);
    // The same click, for the history: the notice's RecordId.
    void Opened(qint64 recordId);
    // No notification service answers on the bus; sent once.
    void Unavailable(const QString& reason);
    // A notification was handed to the server (its id).
    void Sent(uint id);
    // An alert that reached no notification: the desk shows it instead.
    void Undelivered(const vendrix::desk::TAlert& alert);
    // The same for a notice (its first alert went to Undelivered).
    void NoticeUndelivered(const vendrix::desk::TNotice& notice);

private slots:
    void OnActionInvoked(uint id, const QString& actionKey);
    void OnClosed(uint id, uint reason);

private:
    void AskCapabilities();
    void Send(const TNotice& notice);
    void Lost(const TNotice& notice);
    void GiveUp(const QString& reason);

    QDBusConnection FBus;
    std::optional<bool> FBodyMarkup; // unknown until the server answers
    bool FAsking = false;
    bool FUnavailable = false; // until FRetry runs out
    bool FToldUnavailable = false;
    QElapsedTimer FRetry;
    int FCallMs = 5000;
    int FRetryMs = 60000;
    std::deque<TNotice> FWaiting; // until the capabilities are known
    std::map<uint, TNotice> FShown;
};

} // namespace vendrix::desk

Q_DECLARE_METATYPE(vendrix::desk::TNotice)
