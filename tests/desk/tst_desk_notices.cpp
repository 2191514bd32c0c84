// The desk's notifications with its store, through a real D-Bus daemon
// started by the test: what it keeps back, and what it records.
#include "NotificationBus.h"
#include "desk/window/Desk.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vendrix::desk;
using testing::TNotificationServer;

Q_DECLARE_METATYPE(vendrix::desk::TAlert)

namespace {

TAlert NewIn(std::int64_t searchId, const std::string& name, int count) {
    TAlert a;
    a.Kind = EAlert::NewItems;
    a.SearchId = searchId;
    a.SearchName = name;
    a.Count = count;
    for (int i = 0; i < count; ++i) {
        a.NewIids.push_back(std::to_string(100 + i));
        a.NewTitles.push_back("新" + std::to_string(i));
    }
    return a;
}

TAlert DropOf(std::int64_t searchId, const std::string& name, const std::string& iid,
              std::int64_t to) {
    TAlert a;
    a.Kind = EAlert::PriceDrop;
    a.SearchId = searchId;
    a.SearchName = name;
    a.Iid = iid;
    a.Title = "宝贝" + iid;
    a.FromCents = 15000;
    a.ToCents = to;
    return a;
}

} // namespace

class TDeskNoticesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(FBus.Start(), "dbus-daemon did not start"); }
    void deskSendsWhatIsNotKeptBack();
    void deskRecordsWhatWasNotDelivered();

private:
    QDBusConnection Connect(const QString& name) { return FBus.Connect(name); }
    testing::TPrivateBus FBus;
};

// The desk with its store: a muted search, a muted item and the pause keep
// their notifications from going out, and the history has every one.
void TDeskNoticesTest::deskSendsWhatIsNotKeptBack() {
    QDBusConnection serverBus = Connect("server-desk");
    TNotificationServer server;
    server.Capabilities = {"body", "actions"};
    QVERIFY(serverBus.registerObject("/org/freedesktop/Notifications", &server,
                                     QDBusConnection::ExportAllSlots |
                                         QDBusConnection::ExportAllSignals));
    QVERIFY(serverBus.registerService("org.freedesktop.Notifications"));

    QTemporaryDir dir;
    TDesk desk(nullptr, dir.filePath("vendrix.sqlite"), Connect("client-desk"));
    QVERIFY(desk.Available());
    TStore& store = *desk.Store();
    TSavedSearch s;
    s.Name = "包包";
    const auto bag = store.AddSavedSearch(s, 1);
    s.Name = "手机";
    const auto phone = store.AddSavedSearch(s, 1);
    store.SetSearchMuted(bag, true);
    store.SetItemMuted("8", true);
    QSignalSpy sent(desk.Notifier(), &TNotifier::Sent);

    emit desk.Checker()->AlertsFound({NewIn(bag, "包包", 2), NewIn(phone, "手机", 1),
                                      DropOf(phone, "手机", "7", 12900),
                                      DropOf(phone, "手机", "8", 12900)});
    QVERIFY(sent.wait(5000));
    desk.Writer()->Flush();
    QCOMPARE(server.Shown.size(), 1);
    QCOMPARE(server.Shown[0].Summary, QString("「手机」：1 件新宝贝，1 件降价"));
    QCOMPARE(server.Shown[0].Body, QString("「宝贝7」降价 ¥150 → ¥129\n新0"));
    auto records = store.AlertRecords();
    QCOMPARE(records.size(), 3u);
    QCOMPARE(records[2].Fate, EAlertFate::Notified);
    QCOMPARE(records[2].NewIids, std::vector<std::string>{"100"});
    QCOMPARE(records[1].Fate, EAlertFate::Muted);
    QCOMPARE(records[1].SearchId, bag);
    QCOMPARE(records[1].NewIids, (std::vector<std::string>{"100", "101"}));
    QCOMPARE(records[0].Fate, EAlertFate::Muted);
    QCOMPARE(records[0].Iid, std::string("8"));

    // Paused: recorded, not sent. What is sent after the pause comes next on
    // the same connection, so a paused one sent would be there before it.
    store.SetAlertsPaused(true);
    emit desk.Checker()->AlertsFound({DropOf(0, "", "7", 11000)});
    desk.Writer()->Flush();
    QCOMPARE(store.AlertRecords(1)[0].Fate, EAlertFate::Paused);
    store.SetAlertsPaused(false);
    emit desk.Checker()->AlertsFound({DropOf(0, "", "7", 10000)});
    QVERIFY(sent.wait(5000));
    QCOMPARE(server.Shown.size(), 2);
    QCOMPARE(server.Shown[1].Summary, QString("「宝贝7」降价 ¥150 → ¥100"));

    serverBus.unregisterService("org.freedesktop.Notifications");
    serverBus.unregisterObject("/org/freedesktop/Notifications");
}

void TDeskNoticesTest::deskRecordsWhatWasNotDelivered() {
    QTemporaryDir dir;
    TDesk desk(nullptr, dir.filePath("vendrix.sqlite"), Connect("client-desk-none"));
    QVERIFY(desk.Available());
    QSignalSpy lost(desk.Notifier(), &TNotifier::NoticeUndelivered);
    QSignalSpy told(&desk, &TDesk::Message);
    emit desk.Checker()->AlertsFound({DropOf(0, "", "7", 12900)});
    QVERIFY(lost.wait(10000));
    desk.Writer()->Flush();
    QCOMPARE(desk.Store()->AlertRecords()[0].Fate, EAlertFate::Undelivered);
    QVERIFY(told.count() >= 1);
    QCOMPARE(told.last().at(0).toString(), QString("提醒：「宝贝7」降价 ¥150 → ¥129"));
}

QTEST_GUILESS_MAIN(TDeskNoticesTest)
#include "tst_desk_notices.moc"
