// The platform's limits as background work keeps to them: the platform's
// day, calls spread over the minute, the day's allowance, and bans across
// clock jumps and restarts.
#include "desk/core/Budget.h"

#include <QDateTime>
#include <QTest>

using namespace vendrix::desk;

namespace {

// 2026-12-14 15:59:59 UTC is 23:59:59 in Beijing.
const std::int64_t kBeforeMidnight =
    QDateTime(QDate(2026, 12, 14), QTime(15, 59, 59), Qt::UTC).toSecsSinceEpoch();

} // namespace

class TBudgetTest : public QObject {
    Q_OBJECT

private slots:
    void platformDay_data();
    void platformDay();
    void spreadOverTheMinute();
    void daySpentWaitsForBeijingMidnight();
    void userCallsCountButAreNotHeld();
    void ban_data();
    void ban();
    void notices();
};

void TBudgetTest::platformDay_data() {
    QTest::addColumn<qint64>("wall");
    QTest::addColumn<qint64>("dayAfterOf");
    QTest::addColumn<qint64>("next");
    QTest::newRow("23:59:59 Beijing")
        << qint64(kBeforeMidnight) << qint64(0) << qint64(kBeforeMidnight + 1);
    QTest::newRow("midnight Beijing")
        << qint64(kBeforeMidnight + 1) << qint64(1) << qint64(kBeforeMidnight + 1 + 86400);
    QTest::newRow("08:00 Beijing, still that day")
        << qint64(kBeforeMidnight + 1 + 8 * 3600) << qint64(1)
        << qint64(kBeforeMidnight + 1 + 86400);
}

void TBudgetTest::platformDay() {
    QFETCH(qint64, wall);
    QFETCH(qint64, dayAfterOf);
    QFETCH(qint64, next);
    QCOMPARE(PlatformDay(wall) - PlatformDay(kBeforeMidnight), dayAfterOf);
    QCOMPARE(NextPlatformDay(wall), next);
}

// 20 a minute: one every 3 s, never more than 20 in any minute.
void TBudgetTest::spreadOverTheMinute() {
    TCallBudget budget(20, 4000);
    const std::int64_t wall = kBeforeMidnight - 3600;
    QCOMPARE(budget.BackgroundWait(wall, 0), 0);
    budget.Count(wall, 0, true);
    QCOMPARE(budget.BackgroundWait(wall, 1000), 2000);
    QCOMPARE(budget.WaitReason(wall, 1000), TCallBudget::EWait::Minute);
    QCOMPARE(budget.BackgroundWait(wall + 3, 3000), 0);
    // The user's searches fill the minute: background work waits for the oldest to age.
    TCallBudget busy(3, 4000);
    for (int i = 0; i < 3; ++i)
        busy.Count(wall, 100 * i, false);
    QCOMPARE(busy.BackgroundWait(wall, 1000), 60000 - 1000);
    QCOMPARE(busy.BackgroundWait(wall + 60, 60001), 0);
}

void TBudgetTest::daySpentWaitsForBeijingMidnight() {
    TCallBudget budget(600, 5);
    const std::int64_t wall = kBeforeMidnight - 59; // 23:59:00 in Beijing
    for (int i = 0; i < 5; ++i)
        budget.Count(wall, i * 1000, true);
    QCOMPARE(budget.CallsToday(wall), 5);
    QCOMPARE(budget.WaitReason(wall, 10000), TCallBudget::EWait::Day);
    QCOMPARE(budget.BackgroundWait(wall, 10000), 60 * 1000);
    // A new platform day: the count starts again.
    QCOMPARE(budget.CallsToday(kBeforeMidnight + 1), 0);
    QCOMPARE(budget.BackgroundWait(kBeforeMidnight + 1, 70000), 0);
    // Kept across a restart for the same day only.
    TCallBudget again(600, 5);
    again.Restore(budget.Day(), 5);
    QCOMPARE(again.WaitReason(wall, 0), TCallBudget::EWait::Day);
    QCOMPARE(again.CallsToday(kBeforeMidnight + 1), 0);
}

void TBudgetTest::userCallsCountButAreNotHeld() {
    TCallBudget budget(20, 2);
    const std::int64_t wall = kBeforeMidnight - 3600;
    budget.Count(wall, 0, false);
    budget.Count(wall, 10, false);
    QCOMPARE(budget.CallsToday(wall), 2);
    // The user's calls spend the day's allowance for background work...
    QCOMPARE(budget.WaitReason(wall, 20), TCallBudget::EWait::Day);
    // ...but the spacing is only between background calls.
    TCallBudget spaced(20, 4000);
    spaced.Count(wall, 0, false);
    QCOMPARE(spaced.BackgroundWait(wall, 1), 0);
}

// A ban of 100 s announced at wall 1000, monotonic 0; then the clocks move.
void TBudgetTest::ban_data() {
    QTest::addColumn<qint64>("wall");
    QTest::addColumn<qint64>("mono");
    QTest::addColumn<bool>("restarted"); // read back from the store first
    QTest::addColumn<qint64>("wait");    // ms
    QTest::newRow("just after") << qint64(1010) << qint64(10000) << false << qint64(90000);
    QTest::newRow("over") << qint64(1100) << qint64(100000) << false << qint64(0);
    // The wall clock jumps ahead (it was set forward): not over early.
    QTest::newRow("wall jumped ahead") << qint64(5000) << qint64(20000) << false << qint64(80000);
    // Suspended: the monotonic clock stood still, the wall clock went on:
    // the later end holds.
    QTest::newRow("after a suspend") << qint64(1090) << qint64(30000) << false << qint64(70000);
    // The wall clock set back an hour: held by the wall clock, not for ever.
    QTest::newRow("wall set back") << qint64(1000 - 3600 + 50) << qint64(50000) << false
                                   << qint64((1100 - (1000 - 3600 + 50)) * 1000);
    QTest::newRow("restart, still banned") << qint64(1060) << qint64(0) << true << qint64(40000);
    QTest::newRow("restart after it ended") << qint64(1200) << qint64(0) << true << qint64(0);
    // Restarted with the clock set back a day: at most the announced time from now.
    QTest::newRow("restart, clock set back")
        << qint64(1000 - 86400) << qint64(0) << true << qint64(100000);
}

void TBudgetTest::ban() {
    QFETCH(qint64, wall);
    QFETCH(qint64, mono);
    QFETCH(bool, restarted);
    QFETCH(qint64, wait);
    TCallBudget budget;
    TBan announced;
    announced.Seconds = 100;
    announced.SubCode = "accesscontrol.limited-by-app-access-count";
    announced.Reason = "This ban will last for 100 more seconds";
    budget.SetBan(announced, 1000, 0);
    if (restarted) {
        const TBan kept = *budget.Ban(1000, 0);
        QCOMPARE(kept.Until, 1100);
        budget = TCallBudget();
        budget.RestoreBan(kept, wall, mono);
    }
    QCOMPARE(budget.BanWait(wall, mono), wait);
    QCOMPARE(budget.WaitReason(wall, mono) == TCallBudget::EWait::Ban, wait > 0);
    QCOMPARE(budget.Ban(wall, mono).has_value(), wait > 0);
    if (wait > 0)
        QCOMPARE(budget.Ban(wall, mono)->SubCode, announced.SubCode);
}

void TBudgetTest::notices() {
    QCOMPARE(Thousands(1234), std::string("1,234"));
    QCOMPARE(Thousands(4000), std::string("4,000"));
    QCOMPARE(Thousands(999), std::string("999"));
    QCOMPARE(Thousands(1000000), std::string("1,000,000"));
    QCOMPARE(CallsNotice(1234, 4000), std::string("今日调用 1,234 / 4,000"));
    const std::int64_t now = QDateTime(QDate(2026, 12, 14), QTime(13, 0)).toSecsSinceEpoch();
    TBan ban;
    ban.Until = QDateTime(QDate(2026, 12, 14), QTime(14, 5)).toSecsSinceEpoch();
    ban.Reason = "This ban will last for 3900 more seconds";
    QCOMPARE(BanNotice(ban, now),
             std::string("平台限流中，14:05 恢复（This ban will last for 3900 more seconds）"));
    ban.Until += 86400;
    ban.Reason.clear();
    QCOMPARE(BanNotice(ban, now), std::string("平台限流中，12月15日 14:05 恢复"));
}

QTEST_GUILESS_MAIN(TBudgetTest)
#include "tst_budget.moc"
