// Notifications through a real D-Bus daemon started by the test, to a
// notification service of the test's own registered on that private bus.
#include "NotificationBus.h"
#include "desk/core/Notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

using namespace vendrix::desk;
using testing::TNotificationServer;

// Registers TAlert with Qt's meta-type system so QSignalSpy can hold it in a QVariant;
// value<TAlert>() on the Undelivered arguments relies on this.
Q_DECLARE_METATYPE(vendrix::desk::TAlert)

class TNotifierTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void hostileTitles_data();
    void hostileTitles();
    void defaultActionOpensTheEntry();
    void withoutServiceSaysSoOnce();
    void silentServiceIsAskedAgainLater();
    void roundNoticeAndItsClick();

private:
    // Each call opens a separate connection to the private bus under the given name. Server and
    // client in each test use distinct names.
    QDBusConnection Connect(const QString& name) { return FBus.Connect(name); }
    testing::TPrivateBus FBus;
};

void TNotifierTest::initTestCase() {
    // A failure in initTestCase stops the whole class, since every test needs the private daemon.
    QVERIFY2(FBus.Start(), "dbus-daemon did not start");
}

void TNotifierTest::hostileTitles_data() {
    QTest::addColumn<bool>("markup");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    // A title holding a link, an image pointing at a local file, and an ampersand: text a markup
    // reader would otherwise interpret.
    const QString html =
        "<a href=\"http://evil.example/\">点我</a><img src=\"file:///etc/passwd\"> "
        "A&B";
    // When the server advertises body-markup, <, > and & in the title reach the body as entities,
    // while the quotes are left as they are.
    QTest::newRow("markup, server reads markup")
        << true << html
        << "&lt;a href=\"http://evil.example/\"&gt;点我&lt;/a&gt;&lt;img "
           "src=\"file:///etc/passwd\"&gt; A&amp;B";
    // Without body-markup the title is passed through unescaped, since a plain server shows it as
    // text.
    QTest::newRow("markup, plain server") << false << html << html;
    // Control characters, the right-to-left override and the zero-width space are removed, \r\n
    // becomes a single space, and the remaining "<b>" is escaped. Only the escape byte of
    // "\x1b[2J" goes; "[2J" remains as ordinary text.
    QTest::newRow("control characters")
        << true << QString("壶\x01\x1b[2J\u202e\u200b\x7f好\r\n<b>") << "壶[2J好 &lt;b&gt;";
    // A 10240-character title is cut to 119 characters plus an ellipsis, so the trailing "<" never
    // reaches the body.
    QTest::newRow("10 KB title") << true << QString(10240, QChar('x')) + "<"
                                 << QString(119, QChar('x')) + "…";
}

void TNotifierTest::hostileTitles() {
    QFETCH(bool, markup);
    QFETCH(QString, title);
    QFETCH(QString, body);
    const QString tag = QTest::currentDataTag();
    // The data tag is part of the connection name so each row's connections differ.
    QDBusConnection serverBus = Connect("server-" + tag);
    TNotificationServer server;
    // The advertised capabilities decide whether the notifier escapes for markup.
    server.Capabilities =
        markup ? QStringList{"body", "body-markup", "actions"} : QStringList{"body", "actions"};
    // Slots and signals are exported so the notifier's calls reach the server object and
    // ActionInvoked reaches the notifier.
    QVERIFY(serverBus.registerObject("/org/freedesktop/Notifications", &server,
                                     QDBusConnection::ExportAllSlots |
                                         QDBusConnection::ExportAllSignals));
    // Taking the well-known name on the private bus is what makes this object the notification
    // service.
    QVERIFY(serverBus.registerService("org.freedesktop.Notifications"));

    TNotifier notifier(Connect("client-" + tag));
    QSignalSpy sent(&notifier, &TNotifier::Sent);
    TAlert drop;
    drop.Kind = EAlert::PriceDrop;
    drop.Iid = "42";
    drop.Title = title.toStdString();
    // 12900 → 9900 cents, which the summary must show as ¥129 → ¥99.
    drop.FromCents = 12900;
    drop.ToCents = 9900;
    notifier.Notify(drop);
    // Sent is emitted once the server answered, so waiting on it also waits for the call to
    // arrive.
    QVERIFY(sent.wait(5000));
    QCOMPARE(server.Shown.size(), 1);
    const auto& shown = server.Shown[0];
    // The title goes to the body, escaped or not according to the capabilities.
    QCOMPARE(shown.Body, body);
    // The summary is plain text by the protocol, and cut.
    QVERIFY(shown.Summary.startsWith("「"));
    QVERIFY(shown.Summary.endsWith("」降价 ¥129 → ¥99"));
    // However long the title, the summary keeps both its opening 「 and its price ending within 60
    // characters, so the cut falls on the title inside.
    QVERIFY(shown.Summary.size() <= 60);
    // Neither summary nor body may hold a control character or the right-to-left override,
    // whatever the title held.
    for (const QChar c : shown.Summary + shown.Body)
        QVERIFY(c.category() != QChar::Other_Control && c != QChar(0x202E));
    // The program's own icon and desktop entry; nothing from the item becomes a picture.
    QCOMPARE(shown.Icon, QString("org.vendrix.Vendrix"));
    QCOMPARE(shown.Hints.value("desktop-entry").toString(), QString("org.vendrix.Vendrix"));
    QVERIFY(!shown.Hints.contains("category")); // "presence" is a contact going online
    QVERIFY(!shown.Hints.contains("image-path") && !shown.Hints.contains("image-data"));
    // The first action key must be "default", the one a click on the notification invokes.
    QCOMPARE(shown.Actions.value(0), QString("default"));

    // Releasing the name and path lets the next row register its own server under the same name.
    serverBus.unregisterService("org.freedesktop.Notifications");
    serverBus.unregisterObject("/org/freedesktop/Notifications");
}

void TNotifierTest::defaultActionOpensTheEntry() {
    QDBusConnection serverBus = Connect("server-action");
    TNotificationServer server;
    server.Capabilities = {"body", "actions"};
    QVERIFY(serverBus.registerObject("/org/freedesktop/Notifications", &server,
                                     QDBusConnection::ExportAllSlots |
                                         QDBusConnection::ExportAllSignals));
    QVERIFY(serverBus.registerService("org.freedesktop.Notifications"));

    // A separate connection, so calls and signals cross the daemon as they would between two
    // processes.
    TNotifier notifier(Connect("client-action"));
    QSignalSpy sent(&notifier, &TNotifier::Sent);
    QSignalSpy activated(&notifier, &TNotifier::Activated);
    TAlert fresh;
    fresh.Kind = EAlert::NewItems;
    fresh.SearchId = 5;
    fresh.SearchName = "手机";
    fresh.Count = 3;
    TAlert target;
    target.Kind = EAlert::TargetReached;
    target.SearchId = 6;
    target.Iid = "777";
    target.Title = "壶";
    target.ToCents = 9900;
    target.TargetCents = 10000;
    // Two notices are sent; each Sent carries the server-assigned notification id as its first
    // argument.
    notifier.Notify(fresh);
    notifier.Notify(target);
    QTRY_COMPARE(sent.size(), 2);
    QCOMPARE(server.Shown[0].Summary, QString("「手机」有 3 件新宝贝"));
    QCOMPARE(server.Shown[1].Summary, QString("「壶」已到目标价：¥99（目标 ¥100）"));
    // The daemon reports a click on the second one, then another action on the first.
    emit server.ActionInvoked(sent[1].at(0).toUInt(), "default");
    QVERIFY(activated.wait(5000));
    // Activated gives the alert's search id and iid: 6 and "777" for the target.
    QCOMPARE(activated[0].at(0).toLongLong(), 6);
    QCOMPARE(activated[0].at(1).toString(), QString("777"));
    // An action other than "default" is ignored. The wait after the next emit then ends with
    // exactly one more activation, for the first notice.
    emit server.ActionInvoked(sent[0].at(0).toUInt(), "other");
    emit server.ActionInvoked(sent[0].at(0).toUInt(), "default");
    QVERIFY(activated.wait(5000));
    QCOMPARE(activated.size(), 2);
    QCOMPARE(activated[1].at(0).toLongLong(), 5);
    // The new-items alert has no iid, so Activated passes an empty string.
    QCOMPARE(activated[1].at(1).toString(), QString());

    serverBus.unregisterService("org.freedesktop.Notifications");
    serverBus.unregisterObject("/org/freedesktop/Notifications");
}

void TNotifierTest::withoutServiceSaysSoOnce() {
    // No test left a service registered on the bus, so this connection finds none.
    QDBusConnection bus = Connect("client-none");
    QVERIFY(!bus.interface()->isServiceRegistered("org.freedesktop.Notifications"));
    TNotifier notifier(bus);
    QSignalSpy unavailable(&notifier, &TNotifier::Unavailable);
    QSignalSpy sent(&notifier, &TNotifier::Sent);
    TAlert a;
    a.Kind = EAlert::NewItems;
    a.SearchName = "x";
    a.Count = 1;
    notifier.Notify(a);
    // A longer wait than elsewhere, for the notifier to find that no service is there.
    QVERIFY(unavailable.wait(10000));
    notifier.Notify(a);
    notifier.Notify(a);
    // The later Notify calls get time to emit, so the count below shows that Unavailable came only
    // once and nothing was sent.
    QTest::qWait(300);
    QCOMPARE(unavailable.size(), 1);
    QCOMPARE(sent.size(), 0);
}

// A service that does not answer its first call: the alert comes back to be
// shown in the desk, the user hears once, and a later alert is delivered.
void TNotifierTest::silentServiceIsAskedAgainLater() {
    QDBusConnection serverBus = Connect("server-silent");
    TNotificationServer server;
    server.Capabilities = {"body"};
    // The test server leaves its first call unanswered.
    server.SilentCalls = 1;
    QVERIFY(serverBus.registerObject("/org/freedesktop/Notifications", &server,
                                     QDBusConnection::ExportAllSlots |
                                         QDBusConnection::ExportAllSignals));
    QVERIFY(serverBus.registerService("org.freedesktop.Notifications"));

    TNotifier notifier(Connect("client-silent"));
    // Short timeouts keep the unanswered call within the 5 s wait below. The 300 ms pause further
    // down must outlast the retry time they set.
    notifier.SetTimeouts(300, 200);
    QSignalSpy unavailable(&notifier, &TNotifier::Unavailable);
    QSignalSpy undelivered(&notifier, &TNotifier::Undelivered);
    QSignalSpy sent(&notifier, &TNotifier::Sent);
    TAlert first;
    first.Kind = EAlert::PriceDrop;
    first.Iid = "1";
    first.Title = "壶";
    first.FromCents = 2000;
    first.ToCents = 1000;
    TAlert second = first;
    second.Iid = "2";
    notifier.Notify(first);
    // The alert of the unanswered call comes back through Undelivered for the desk to show.
    QVERIFY(undelivered.wait(5000));
    QCOMPARE(unavailable.size(), 1);
    QCOMPARE(undelivered[0].at(0).value<TAlert>().Iid, std::string("1"));
    QTest::qWait(300); // past the retry time
    notifier.Notify(second);
    QVERIFY(sent.wait(5000));
    QCOMPARE(server.Shown.size(), 1);
    // The server reads no markup, so the body is the title as it was.
    QCOMPARE(server.Shown[0].Body, QString("壶"));
    // Two calls: the unanswered one and the later one. The notifier asked again after the retry
    // time instead of giving up on the service.
    QCOMPARE(server.Asked, 2);
    QCOMPARE(unavailable.size(), 1); // told once
    // Only the first alert came back; the second was delivered.
    QCOMPARE(undelivered.size(), 1);

    serverBus.unregisterService("org.freedesktop.Notifications");
    serverBus.unregisterObject("/org/freedesktop/Notifications");
}

// A round's notification: its summary, the lines as the body (escaped for
// markup), and a click that names its history row.
void TNotifierTest::roundNoticeAndItsClick() {
    QDBusConnection serverBus = Connect("server-round");
    TNotificationServer server;
    server.Capabilities = {"body", "body-markup", "actions"};
    QVERIFY(serverBus.registerObject("/org/freedesktop/Notifications", &server,
                                     QDBusConnection::ExportAllSlots |
                                         QDBusConnection::ExportAllSignals));
    QVERIFY(serverBus.registerService("org.freedesktop.Notifications"));

    TNotifier notifier(Connect("client-round"));
    QSignalSpy sent(&notifier, &TNotifier::Sent);
    QSignalSpy opened(&notifier, &TNotifier::Opened);
    TNotice n;
    n.SearchId = 4;
    n.Summary = "「包包」：2 件新宝贝";
    // Markup in a line must arrive escaped, since this server reads body-markup.
    n.Lines = {"<b>新</b>1", "新2"};
    // The history row's id, which a click must bring back through Opened.
    n.RecordId = 31;
    TAlert fresh;
    fresh.Kind = EAlert::NewItems;
    n.Alerts = {fresh};
    notifier.Notify(n);
    QVERIFY(sent.wait(5000));
    QCOMPARE(server.Shown[0].Summary, QString("「包包」：2 件新宝贝"));
    // The lines become the body joined with newlines, each escaped.
    QCOMPARE(server.Shown[0].Body, QString("&lt;b&gt;新&lt;/b&gt;1\n新2"));
    emit server.ActionInvoked(sent[0].at(0).toUInt(), "default");
    QVERIFY(opened.wait(5000));
    // Opened names the notice's record id rather than a search or item.
    QCOMPARE(opened[0].at(0).toLongLong(), 31);

    serverBus.unregisterService("org.freedesktop.Notifications");
    serverBus.unregisterObject("/org/freedesktop/Notifications");
}

QTEST_GUILESS_MAIN(TNotifierTest)
#include "tst_notifier.moc"
