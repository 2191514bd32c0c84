/*
 * Shows notices through the desktop notification service over the session D-Bus. Notify sends at
 * once when the service's body-markup capability is known. Otherwise it queues the notice and
 * calls GetCapabilities, one call at a time, then flushes the queue in order. Any failure goes
 * through GiveUp, which drops the queue as undelivered and refuses notices until FRetryMs have
 * passed. Sent notices are kept by their service id in FShown until the service reports them
 * closed, so a click on one becomes Activated and Opened.
 */
#include "desk/core/Notifier.h"

#include "desk/core/Logging.h"
#include "search/AppIdentity.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <utility>

namespace vendrix::desk {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Escapes &, < and > so that item text shows literally when the service reads the body as markup.
QString MarkupEscaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == '&')
            out += QLatin1String("&amp;");
        else if (c == '<')
            out += QLatin1String("&lt;");
        else if (c == '>')
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

} // namespace

TNotificationText NotificationText(const TAlert& alert, bool bodyMarkup) {
    TNotificationText t;
    // The summary is cut to 40 through AlertText. A new-items alert's body names its search; any
    // other alert's body shows the item's title.
    t.Summary = QString::fromStdString(AlertText(alert, 40));
    QString body;
    switch (alert.Kind) {
    case EAlert::NewItems:
        body = QStringLiteral("保存的搜索「%1」")
                   .arg(QString::fromStdString(CutText(PlainText(alert.SearchName), 60)));
        break;
    default:
        body = QString::fromStdString(CutText(PlainText(alert.Title), 120));
        break;
    }
    t.Body = bodyMarkup ? MarkupEscaped(body) : body;
    return t;
}

TNotificationText NotificationText(const TNotice& notice, bool bodyMarkup) {
    // A notice of one alert with no lines, as NoticeOf makes, reads exactly like that alert sent
    // alone.
    if (notice.Lines.empty() && notice.Alerts.size() == 1)
        return NotificationText(notice.Alerts.front(), bodyMarkup);
    TNotificationText t;
    t.Summary = QString::fromStdString(notice.Summary);
    QStringList lines;
    for (const std::string& line : notice.Lines)
        lines << QString::fromStdString(line);
    const QString body = lines.join(QLatin1Char('\n'));
    t.Body = bodyMarkup ? MarkupEscaped(body) : body;
    return t;
}

TNotifier::TNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), FBus(bus) {
    // String-based connects: the slot signatures must match the service's signals, or the connect
    // fails at run time.
    FBus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(OnActionInvoked(uint, QString)));
    FBus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(OnClosed(uint, uint)));
}

void TNotifier::Notify(const TAlert& alert) {
    Notify(NoticeOf(alert));
}

void TNotifier::Lost(const TNotice& notice) {
    // Listeners of the single-alert signal hear about the first alert only.
    if (!notice.Alerts.empty())
        emit Undelivered(notice.Alerts.front());
    emit NoticeUndelivered(notice);
}

void TNotifier::Notify(const TNotice& notice) {
    if (FUnavailable) {
        // Within the retry window, notices are lost at once without touching the bus.
        if (FRetry.elapsed() < FRetryMs) {
            Lost(notice);
            return;
        }
        // A while has passed: the service may be there now.
        FUnavailable = false;
    }
    // Tests whether the capability is known, not its value, so a known false still sends directly.
    if (FBodyMarkup) {
        Send(notice);
        return;
    }
    // Queued until the capability answer arrives; AskCapabilities returns at once if a call is
    // already out.
    FWaiting.push_back(notice);
    AskCapabilities();
}

void TNotifier::AskCapabilities() {
    if (FAsking)
        return;
    if (!FBus.isConnected()) {
        GiveUp(QStringLiteral("没有会话总线"));
        return;
    }
    FAsking = true;
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                             QStringLiteral("GetCapabilities"));
    // Times out after FCallMs; the watcher is parented to the notifier and deleted once it
    // finishes.
    auto* watcher = new QDBusPendingCallWatcher(FBus.asyncCall(call, FCallMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        FAsking = false;
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            GiveUp(reply.error().message());
            return;
        }
        // Notices queued while waiting go out in arrival order.
        FBodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        while (!FWaiting.empty()) {
            Send(FWaiting.front());
            FWaiting.pop_front();
        }
    });
}

void TNotifier::GiveUp(const QString& reason) {
    FUnavailable = true;
    FRetry.start();
    // Capabilities are asked again next time: the service may have changed.
    FBodyMarkup.reset();
    // Taken out by value before any Lost emission, so a listener that calls Notify cannot change
    // the list being walked.
    const std::deque<TNotice> waiting = std::exchange(FWaiting, {});
    // Only the first give-up is logged and announced; while the flag stays set, later ones just
    // lose their notices.
    if (!FToldUnavailable) {
        FToldUnavailable = true;
        qCInfo(lcDesk, "no desktop notifications: %s", qUtf8Printable(reason));
        emit Unavailable(reason);
    }
    for (const TNotice& n : waiting)
        Lost(n);
}

void TNotifier::Send(const TNotice& notice) {
    // Called only once the capability is known, so dereferencing FBodyMarkup is valid.
    const TNotificationText text = NotificationText(notice, *FBodyMarkup);
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The program's own icon and desktop entry, as desktops know it; no
    // image hint: nothing from an item becomes a picture.
    const QString app = QString::fromLatin1(search::kDesktopFileName);
    // Notify's arguments in order: app name, replaces id 0 for a new notification, icon, summary,
    // body, action key and label pairs, hints, and expire timeout -1 for the server's default.
    call << QStringLiteral("速览客") << uint(0) << app << text.Summary << text.Body
         << QStringList{QStringLiteral("default"), QStringLiteral("打开关注")}
         << QVariantMap{{QStringLiteral("desktop-entry"), app}} << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(FBus.asyncCall(call, FCallMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    qCInfo(lcDesk, "notification not shown: %s",
                           qUtf8Printable(reply.error().message()));
                    Lost(notice);
                    return;
                }
                // The id maps to the notice, so a later click finds its search, item and record.
                FShown[reply.value()] = notice;
                emit Sent(reply.value());
            });
}

void TNotifier::OnActionInvoked(uint id, const QString& actionKey) {
    const auto it = FShown.find(id);
    // Ignores ids not in FShown, whether never sent by this notifier or already closed, and any
    // action other than "default".
    if (it == FShown.end() || actionKey != QLatin1String("default"))
        return;
    emit Activated(it->second.SearchId, QString::fromStdString(it->second.Iid));
    // Opened is emitted only for a notice whose history row is stored, with a non-zero RecordId.
    if (it->second.RecordId)
        emit Opened(it->second.RecordId);
}

void TNotifier::OnClosed(uint id, uint) {
    // The close reason is ignored; after this, a click on the id does nothing.
    FShown.erase(id);
}

} // namespace vendrix::desk
