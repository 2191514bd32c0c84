// The desk's SQLite store on real files: migrations, damage, a killed writer,
// two processes, failing writes, and the observation history.
#include "TestPaths.h"
#include "desk/core/Entry.h"
#include "desk/core/Store.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace vendrix::desk;

namespace {

// Every item gets the title "宝贝 <iid>" and a link built from its id. Fee and volume default to 0.
TFoundItem Item(const std::string& iid, std::int64_t price, std::int64_t fee = 0, int volume = 0) {
    TFoundItem f;
    f.Iid = iid;
    f.Title = "宝贝 " + iid;
    f.PriceCents = price;
    f.PostFeeCents = fee;
    f.Volume = volume;
    f.Link = "http://127.0.0.1/auction/item_detail.jhtml?item_id=" + iid;
    return f;
}

// Runs `sql` statements on a connection of the test's own.
void RawExec(const QString& path, const QStringList& statements, const QString& name = "raw") {
    {
        // Each caller's connection name must differ from any other connection open at the time.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        for (const QString& sql : statements) {
            QSqlQuery q(db);
            // A failing QVERIFY returns from this helper only, but the failure is still recorded
            // and the test fails.
            QVERIFY2(q.exec(sql), qPrintable(sql));
        }
        // The inner scope destroys the handle and queries before removeDatabase; otherwise Qt
        // reports the connection as still in use.
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Returns the first column of the first row, or an invalid QVariant when the open or query fails
// or gives no row.
QVariant RawResult(const QString& path, const QString& sql) {
    QVariant v;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "rawvalue");
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                v = q.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("rawvalue");
    return v;
}

qlonglong RawValue(const QString& path, const QString& sql) {
    const QVariant v = RawResult(path, sql);
    return v.isValid() ? v.toLongLong() : -1;
}

void DieWithParent(QProcess& process) {
    // Runs in the child before exec: if the test process dies, the kernel kills the writer rather
    // than leaving it writing.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// The store as the first Vendrix with a desk wrote it.
const QStringList kVersion1 = {
    "CREATE TABLE saved_search (id INTEGER PRIMARY KEY, name TEXT NOT NULL, entry TEXT NOT NULL,"
    " category_name TEXT NOT NULL DEFAULT '', created INTEGER NOT NULL)",
    "CREATE TABLE watched_item (iid TEXT PRIMARY KEY, title TEXT NOT NULL, pic_url TEXT NOT NULL,"
    " nick TEXT NOT NULL, city TEXT NOT NULL, price_cents INTEGER NOT NULL, post_fee_cents INTEGER"
    " NOT NULL, volume INTEGER NOT NULL, score INTEGER NOT NULL, link TEXT NOT NULL, added INTEGER"
    " NOT NULL)",
    "CREATE TABLE observation (id INTEGER PRIMARY KEY, iid TEXT NOT NULL, time INTEGER NOT NULL,"
    " price_cents INTEGER NOT NULL, post_fee_cents INTEGER NOT NULL, volume INTEGER NOT NULL)",
    "CREATE INDEX observation_by_item ON observation(iid, id)",
    "INSERT INTO saved_search (name, entry, created) VALUES ('旧的搜索', "
    "'{\"keyword\":\"手机\",\"minPrice\":\"\",\"maxPrice\":\"800\",\"city\":3}', 50)",
    "INSERT INTO watched_item VALUES ('42', '旧宝贝', '', '老店', '杭州', 12900, 1000, 5, 7, "
    "'http://x/auction/item_detail.jhtml?item_id=42', 60)",
    "INSERT INTO observation (iid, time, price_cents, post_fee_cents, volume) VALUES "
    "('42', 60, 12900, 1000, 5)",
    "PRAGMA application_id = 1447318104",
    "PRAGMA user_version = 1",
};

// The store as the Vendrix with background checks wrote it, with a checked
// search, what it has seen, a watched item's target, note and alert memory,
// and a preference.
const QStringList kVersion2 =
    kVersion1 +
    QStringList{
        "ALTER TABLE saved_search ADD COLUMN interval_s INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE saved_search ADD COLUMN last_check INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE saved_search ADD COLUMN next_check INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE saved_search ADD COLUMN failures INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE saved_search ADD COLUMN last_error TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE saved_search ADD COLUMN last_looked INTEGER NOT NULL DEFAULT 0",
        "CREATE TABLE seen_item (search_id INTEGER NOT NULL REFERENCES saved_search(id) ON DELETE"
        " CASCADE, iid TEXT NOT NULL, first_seen INTEGER NOT NULL, PRIMARY KEY (search_id, iid))"
        " WITHOUT ROWID",
        "CREATE INDEX seen_item_by_iid ON seen_item(iid)",
        "ALTER TABLE watched_item ADD COLUMN target_cents INTEGER",
        "ALTER TABLE watched_item ADD COLUMN note TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE watched_item ADD COLUMN alerted_drop_cents INTEGER",
        "ALTER TABLE watched_item ADD COLUMN target_alerted INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE watched_item ADD COLUMN missing_since INTEGER NOT NULL DEFAULT 0",
        "CREATE TABLE preference (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
        "UPDATE saved_search SET interval_s = 3600, last_check = 500, next_check = 4100, failures "
        "= 1,"
        " last_error = '连接超时', last_looked = 400",
        "INSERT INTO seen_item VALUES (1, '42', 0), (1, '43', 450)",
        "UPDATE watched_item SET target_cents = 9900, note = '等降价', alerted_drop_cents = 12000,"
        " target_alerted = 1, missing_since = 480",
        "INSERT INTO preference VALUES ('export_folder', '/home/someone/导出')",
        "PRAGMA user_version = 2",
    };

} // namespace

// Each test opens TStore on real files inside a temporary folder, and raw SQLite connections check
// what is stored on disk.
class TStoreTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and every data row. Replacing the pointer deletes the
    // previous folder with all its files.
    void init() {
        FDirOwner = std::make_unique<QTemporaryDir>();
        QVERIFY(FDirOwner->isValid());
    }

    void migrates_data();
    void migrates();
    void refusesNewerStore();
    void movesDamagedFileAside_data();
    void movesDamagedFileAside();
    void damagedPageFoundLaterIsMovedAsideAtNextOpening();
    void killedWriterLosesNothingCommitted();
    void twoProcessesShareTheStore();
    void failedWriteKeepsNothing();
    void unwritableFolder();
    void observationsOnlyOnChange();
    void thinning_data();
    void thinning();
    void thinnedHistoryKeepsFirstLowestLast();
    void savedSearchRoundTrip();
    void staleJournalMovesAsideUntouched();
    void privateToTheUser_data();
    void privateToTheUser();
    void rulesSurviveReopening();
    void snapshotsRoundTrip();
    void removingSavedSearchTakesItsMarket();
    void trendRecomputedUnderTodaysRules();
    void announcesCommittedChanges();
    void alertSettingsSurviveReopening();
    void alertHistoryRoundTrip();

private:
    // The Vendrix subfolder does not exist at first; most tests create it, and the others leave
    // that to TStore.
    QString Path() const { return FDirOwner->filePath("Vendrix/vendrix.sqlite"); }
    std::unique_ptr<QTemporaryDir> FDirOwner; // a fresh folder for each test function and row
    QTemporaryDir& FDir() { return *FDirOwner; }
};

void TStoreTest::migrates_data() {
    QTest::addColumn<int>("from");
    // -1 means no file at all and 0 an empty file; higher numbers are schema versions.
    QTest::newRow("no file") << -1;
    QTest::newRow("empty file") << 0;
    QTest::newRow("version 1") << 1;
    QTest::newRow("version 2 with data") << 2;
    // Written by this version, then its newest tables are dropped and the version is set back to
    // 4.
    QTest::newRow("version 4 with data") << 4;
    QTest::newRow("this version") << kSchemaVersion;
}

void TStoreTest::migrates() {
    QFETCH(int, from);
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    // Starts from nothing, whatever an earlier row left.
    QFile::remove(Path());
    if (from == 0)
        QVERIFY(QFile(Path()).open(QIODevice::WriteOnly));
    if (from == 1)
        RawExec(Path(), kVersion1);
    if (from == 2)
        RawExec(Path(), kVersion2);
    // For version 4 and the current version the data is written through TStore itself, with no raw
    // SQL.
    if (from == 4 || from == kSchemaVersion) {
        TStore first(Path());
        TSavedSearch s;
        s.Name = "旧的搜索";
        s.Entry.Controls.KeyWord = "手机";
        first.AddSavedSearch(s, 50);
        first.Watch(Item("42", 12900, 1000, 5), 60);
    }
    if (from == 4) // what this version added, taken away again
        RawExec(Path(),
                {"DROP TABLE alert_record", "DROP TABLE alert_mute", "PRAGMA user_version = 4"});
    {
        TStore store(Path());
        // A migration is not damage, so nothing is moved aside.
        QVERIFY(store.BrokenFile().isEmpty());
        if (from >= 1) {
            const auto searches = store.SavedSearches();
            QCOMPARE(searches.size(), 1u);
            QCOMPARE(searches[0].Name, std::string("旧的搜索"));
            QCOMPARE(searches[0].Entry.Controls.KeyWord, std::string("手机"));
            const auto watched = store.WatchedItems();
            QCOMPARE(watched.size(), 1u);
            QCOMPARE(watched[0].Item.PriceCents, 12900);
            // The single observation's price plus its post fee: 12900 + 1000 = 13900.
            QCOMPARE(watched[0].LowestLandedCents, std::optional<std::int64_t>(13900));
            if (from == 2) {
                const TSavedSearch& s = searches[0];
                QCOMPARE(s.IntervalSeconds, 3600);
                QCOMPARE(s.LastCheck, 500);
                QCOMPARE(s.NextCheck, 4100);
                QCOMPARE(s.Failures, 1);
                QCOMPARE(s.LastError, std::string("连接超时"));
                QCOMPARE(s.LastLooked, 400);
                // Item '43' was first seen at 450, after the last look at 400, while '42' at 0
                // came before it, so one item is new.
                QCOMPARE(s.NewSinceLooked, 1);
                auto seen = store.SeenIds(s.Id);
                std::sort(seen.begin(), seen.end());
                QCOMPARE(seen, (std::vector<std::string>{"42", "43"}));
                const TWatchedItem& w = watched[0];
                QCOMPARE(w.TargetCents, std::optional<std::int64_t>(9900));
                QCOMPARE(w.Note, std::string("等降价"));
                QCOMPARE(w.AlertedDropCents, std::optional<std::int64_t>(12000));
                QVERIFY(w.TargetAlerted);
                QCOMPARE(w.MissingSince, 480);
                QCOMPARE(store.Preference("export_folder"), std::string("/home/someone/导出"));
                // The market's list has what was kept: the watched item's shown
                // values, the other's id alone; both last found by the last check.
                const auto found = store.FoundItems(s.Id);
                QCOMPARE(found.size(), 2u);
                QCOMPARE(found[0].Item.Title, std::string("旧宝贝"));
                QCOMPARE(found[0].Item.Nick, std::string("老店"));
                // The landed price is price plus post fee: 12900 + 1000 = 13900.
                QCOMPARE(found[0].Item.LandedCents(), 13900);
                QCOMPARE(found[0].LastSeen, 500);
                QCOMPARE(found[1].Item.Iid, std::string("43"));
                QCOMPARE(found[1].Item.Title, std::string());
                QCOMPARE(found[1].FirstSeen, 450);
                QCOMPARE(found[1].LastSeen, 500);
            } else {
                QCOMPARE(searches[0].IntervalSeconds, 0); // checks stay off after a migration
                QVERIFY(!watched[0].TargetCents);
            }
            // The new version's parts work on the migrated data.
            store.SetTarget("42", 9900);
            TStore::TCheckOutcome o;
            o.SearchId = searches[0].Id;
            o.Time = 700;
            o.Ok = true;
            // A new price (11900 instead of 12900) and volume, so a second observation is added.
            o.Found = {Item("42", 11900, 1000, 6)};
            store.ApplyCheck(o);
            const auto seen = store.SeenIds(searches[0].Id);
            // An item found again stays in the seen list once.
            QCOMPARE(std::count(seen.begin(), seen.end(), "42"), 1);
            QCOMPARE(store.Observations("42").size(), 2u);
            // The item just found comes first, with the check's time as its last sighting.
            QCOMPARE(store.FoundItems(searches[0].Id).front().LastSeen, 700);
            QVERIFY(store.AddRule(MakeRule(ERuleKind::Seller, "老店", searches[0].Id), 700) > 0);
            QCOMPARE(store.Rules(searches[0].Id).size(), 1u);
            TMarketSnapshot snapshot;
            snapshot.Time = 700;
            snapshot.SearchId = searches[0].Id;
            store.AddSnapshot(snapshot);
            QCOMPARE(store.Snapshots(searches[0].Id).size(), 1u);
            const TAlertSettings quiet = store.AlertSettings();
            // Version 4 stored no alert settings, so a migrated store starts with nothing muted
            // and no pause.
            QVERIFY(quiet.MutedSearches.empty() && quiet.MutedItems.empty() && !quiet.Paused);
            store.SetSearchMuted(searches[0].Id, true);
            store.SetItemMuted("42", true);
            QCOMPARE(store.AlertSettings().MutedSearches.count(searches[0].Id), 1u);
            QCOMPARE(store.AlertSettings().MutedItems.count("42"), 1u);
            TAlertRecord record;
            record.SearchId = searches[0].Id;
            record.Kind = "new";
            record.Text = "「旧的搜索」：1 件新宝贝";
            QVERIFY(store.AddAlertRecord(record) > 0);
            QCOMPARE(store.AlertRecords().size(), 1u);
        } else {
            QVERIFY(store.SavedSearches().empty());
        }
    }
    // Checked through a separate connection after the store is closed: the version, WAL journaling
    // and one of the added columns.
    QCOMPARE(RawValue(Path(), "PRAGMA user_version"), qlonglong(kSchemaVersion));
    QCOMPARE(RawResult(Path(), "PRAGMA journal_mode").toString(), QString("wal"));
    QCOMPARE(RawValue(Path(), "SELECT count(*) FROM pragma_table_info('watched_item') WHERE "
                              "name = 'target_cents'"),
             1);
}

void TStoreTest::refusesNewerStore() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    { TStore store(Path()); }
    RawExec(Path(), {"PRAGMA user_version = 99"});
    // The file's bytes before the refused opening, to prove the opening left them alone.
    const QByteArray before = [&] {
        QFile f(Path());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    try {
        TStore store(Path());
        QFAIL("a newer store was opened");
    } catch (const TStoreError& e) {
        // The refusal is a TStoreError whose message speaks of a newer version (更新版本).
        QVERIFY(e.UserMessage().contains("更新版本"));
    }
    QFile f(Path());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before); // neither moved nor changed
}

void TStoreTest::movesDamagedFileAside_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("foreignSql");
    // A CSV text file where the store should be.
    QTest::newRow("text file") << QByteArray("name,price\n手机,99\n") << QStringList();
    // The 16-byte SQLite header string followed by 0xff bytes filling the rest of the first
    // 4096-byte page.
    QTest::newRow("damaged header")
        << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\xff') << QStringList();
    // A valid SQLite database whose tables are all its own and none of the store's.
    QTest::newRow("another program's database")
        << QByteArray()
        << QStringList{"CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT)",
                       "INSERT INTO moz_places (url) VALUES ('http://a/')"};
}

void TStoreTest::movesDamagedFileAside() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, foreignSql);
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    // An empty SQL list means the raw bytes are written instead.
    if (foreignSql.isEmpty()) {
        QFile f(Path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    } else {
        RawExec(Path(), foreignSql);
    }
    QFile original(Path());
    QVERIFY(original.open(QIODevice::ReadOnly));
    // The bytes as they were, to compare with the copy that is moved aside.
    const QByteArray bytes = original.readAll();
    original.close();

    TStore store(Path());
    // The damaged file is renamed to the store's path plus ".broken-" and a suffix, and a new
    // store is made in its place.
    QVERIFY(store.BrokenFile().startsWith(Path() + ".broken-"));
    QFile broken(store.BrokenFile());
    QVERIFY(broken.open(QIODevice::ReadOnly));
    QCOMPARE(broken.readAll(), bytes); // the user's file kept as it was
    // A fresh store that works.
    store.Watch(Item("7", 500), 1);
    QVERIFY(store.IsWatched("7"));
    TStore again(Path());
    // The moved file is reported by the opening that moved it only.
    QVERIFY(again.BrokenFile().isEmpty()); // told once
    QVERIFY(again.IsWatched("7"));
}

void TStoreTest::damagedPageFoundLaterIsMovedAsideAtNextOpening() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    // The schema's pages: those of an empty store (the data's come after).
    const QString empty = Path() + "-empty";
    { TStore store(empty); }
    // TRUNCATE folds the WAL into the main file, so the file's size counts every page.
    RawExec(empty, {"PRAGMA wal_checkpoint(TRUNCATE)"});
    const qint64 schemaPages = QFileInfo(empty).size() / 4096;
    {
        TStore store(Path());
        // 300 watched items with their observations take the file well past the schema's pages.
        for (int i = 0; i < 300; ++i)
            store.Watch(Item(std::to_string(i), 1000 + i), i);
    }
    // Fold the journal into the file, then spoil pages past the schema.
    RawExec(Path(), {"PRAGMA wal_checkpoint(TRUNCATE)"});
    QFile f(Path());
    QVERIFY(f.open(QIODevice::ReadWrite));
    // At least eight data pages past the schema are needed for the spoiling below to hit stored
    // rows.
    QVERIFY(f.size() > (schemaPages + 8) * 4096);
    // Every other page after the first one past the schema is overwritten with 0x5a bytes. The
    // header and schema pages stay intact, so the file still opens.
    for (qint64 page = schemaPages + 1; page * 4096 < f.size(); page += 2) {
        f.seek(page * 4096);
        f.write(QByteArray(4096, '\x5a'));
    }
    f.close();
    {
        TStore store(Path()); // the header is fine: it opens
        QVERIFY(store.BrokenFile().isEmpty());
        // Reading every item and history has to reach a spoiled page, and the store must report it
        // as damage (损坏).
        try {
            store.WatchedItems();
            for (int i = 0; i < 300; ++i)
                store.Observations(std::to_string(i));
            QFAIL("the damage went unnoticed");
        } catch (const TStoreError& e) {
            QVERIFY(e.UserMessage().contains("损坏"));
        }
    }
    // The damage found earlier leads the next opening to move the file aside and start an empty
    // store.
    TStore again(Path());
    QVERIFY(again.BrokenFile().startsWith(Path() + ".broken-"));
    QVERIFY(again.WatchedItems().empty());
    // The ".check" file must not be left behind after the opening.
    QVERIFY(!QFile::exists(Path() + ".check"));
}

void TStoreTest::killedWriterLosesNothingCommitted() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    // Three rounds on the same store, each with a new writer adding to it.
    for (int round = 0; round < 3; ++round) {
        QProcess writer;
        DieWithParent(writer);
        writer.start(vendrix::testing::BinaryPath(QStringLiteral("bin/desk_store_writer")),
                     {Path()});
        QVERIFY(writer.waitForStarted());
        // -1 until the first "committed" line. The check below reads the reported number as a
        // batch index counted from 0.
        int committed = -1;
        std::int64_t searchId = 0;
        // Kill it at a different moment each round, mostly in the middle of a batch.
        const int killAfter = 3 + round * 4;
        while (committed < killAfter) {
            QVERIFY2(writer.waitForReadyRead(20000), "the writer stopped writing");
            // The writer prints "committed <n>" after each committed batch and "search <id>" for
            // the saved search it fills.
            while (writer.canReadLine()) {
                const QByteArray line = writer.readLine().trimmed();
                if (line.startsWith("committed "))
                    committed = line.mid(10).toInt();
                else if (line.startsWith("search "))
                    searchId = line.mid(7).toLongLong();
            }
        }
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished());
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        TStore store(Path());
        QVERIFY(store.BrokenFile().isEmpty());
        const auto seen = store.SeenIds(searchId);
        // Whole batches only, and at least every batch it said was committed.
        QCOMPARE(seen.size() % 200, 0u);
        // For example, committed 3 means batches 0 to 3, so at least 800 ids.
        QVERIFY(seen.size() >= 200u * (committed + 1));
        // The store left after the kill must also pass SQLite's own integrity check.
        QCOMPARE(RawResult(Path(), "PRAGMA integrity_check").toString(), QString("ok"));
    }
}

void TStoreTest::twoProcessesShareTheStore() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    // This process's connection is opened before the writer starts.
    TStore store(Path());
    QProcess writer;
    DieWithParent(writer);
    // Batch after batch with a short pause between: SQLite does not queue
    // writers, so one that takes the lock again at once could keep this one
    // out for the whole busy timeout on a loaded machine. The desk's writers
    // never write back to back: a check waits for the network, a shown page
    // for the user's next search.
    writer.start(vendrix::testing::BinaryPath(QStringLiteral("bin/desk_store_writer")),
                 {Path(), QStringLiteral("2")});
    QVERIFY(writer.waitForStarted());
    // The first output shows the writer is running before this process starts writing.
    QVERIFY(writer.waitForReadyRead(20000));
    // While the other process keeps writing, every change here succeeds.
    for (int i = 0; i < 60; ++i) {
        try {
            store.Watch(Item(std::to_string(i), 1000 + i), 10 + i);
            TSavedSearch s;
            s.Name = "s" + std::to_string(i);
            store.AddSavedSearch(s, 10 + i);
        } catch (const TStoreError& e) {
            // Any TStoreError, such as a busy timeout, fails the test with its text.
            QFAIL(e.what());
        }
    }
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    QVERIFY(writer.waitForFinished());
    // All 60 watched items from this process are kept despite the writer.
    QCOMPARE(store.WatchedItems().size(), 60u);
    // The other process's searches and ours, seen through a second connection.
    TStore other(Path());
    // 61 is this process's 60 searches plus one made by the writer.
    QCOMPARE(other.SavedSearches().size(), 61u);
}

void TStoreTest::failedWriteKeepsNothing() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    TStore store(Path());
    // One watched item, with its observation, before the limit.
    store.Watch(Item("1", 1000), 1);
    // A file size limit makes every write beyond it fail, as a full disk does.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which kills the process by default; with it ignored,
    // the write fails with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old;
    // 1024 bytes is already below the file's size, so any write that grows a file fails.
    tiny.rlim_cur = 1024;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    QString message;
    try {
        std::vector<TFoundItem> many;
        // One of the 500 watches must fail; the first failure leaves the loop through the catch.
        for (int i = 0; i < 500; ++i)
            store.Watch(Item(std::to_string(100 + i), 5000 + i, 0, i), 2);
    } catch (const TStoreError& e) {
        message = e.UserMessage();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY2(!message.isEmpty(), "no write failed");
    // The user's message must say the change was not saved (没有保存).
    QVERIFY2(message.contains("没有保存"), qPrintable(message));
    // The failed change left nothing behind; the store still works.
    TStore again(Path());
    const auto watched = again.WatchedItems();
    for (const auto& w : watched)
        QCOMPARE(again.Observations(w.Item.Iid).size(), 1u); // no item without its observation
    again.Watch(Item("2", 2000), 3);
    QVERIFY(again.IsWatched("2"));
}

void TStoreTest::unwritableFolder() {
    // A regular file where the folder should be: no one, root included, can create it.
    QFile blocker(FDir().filePath("blocked"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        TStore store(FDir().filePath("blocked/Vendrix/vendrix.sqlite"));
        QFAIL("opened a store in a folder that cannot exist");
    } catch (const TStoreError& e) {
        // The message names the folder that could not be made.
        QVERIFY(e.UserMessage().contains(FDir().filePath("blocked/Vendrix")));
    }
}

void TStoreTest::observationsOnlyOnChange() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    TStore store(Path());
    // Watching records the first observation at time 1: 1000 + 500 = 1500 landed.
    store.Watch(Item("1", 1000, 500, 3), 1);
    // Only watched or seen items are observed, and only when something changed.
    QCOMPARE(store.RecordObservations({Item("1", 1000, 500, 3), Item("2", 10)}, 2), 0);
    QCOMPARE(store.RecordObservations({Item("1", 1000, 500, 4)}, 3), 1); // volume
    QCOMPARE(store.RecordObservations({Item("1", 1000, 0, 4)}, 4), 1);   // post fee
    QCOMPARE(store.RecordObservations({Item("1", 900, 0, 4)}, 5), 1);    // price
    QCOMPARE(store.RecordObservations({Item("1", 900, 0, 4)}, 6), 0);
    // Four: the one from Watch plus the three changes.
    QCOMPARE(store.Observations("1").size(), 4u);
    QVERIFY(store.Observations("2").empty());
    const auto w = store.WatchedItem("1");
    QVERIFY(w);
    // Lowest landed 900 + 0 from time 5; first landed 1000 + 500 from Watch.
    QCOMPARE(*w->LowestLandedCents, 900);
    QCOMPARE(*w->FirstLandedCents, 1500);
    QCOMPARE(w->FirstSeen, 1);
    // 5 is the last stored observation's time, though the item was reported again at 6 with
    // nothing changed.
    QCOMPARE(w->LastSeen, 5);
}

void TStoreTest::thinning_data() {
    QTest::addColumn<QList<int>>("landed");
    QTest::addColumn<int>("keep");
    QTest::addColumn<int>("dropped");
    QTest::newRow("short enough") << QList<int>{5, 4, 3} << 3 << 0;
    // The lowest value is at index 3: of ten observations four are kept, so six are dropped.
    QTest::newRow("lowest in the middle") << QList<int>{9, 8, 7, 1, 7, 8, 9, 9, 9, 9} << 4 << 6;
    // The lowest value is also the first, so the kept points overlap and fewer are dropped.
    QTest::newRow("lowest first") << QList<int>{1, 8, 7, 6, 5, 4, 3, 2} << 3 << 5;
    QTest::newRow("lowest last") << QList<int>{9, 8, 7, 6, 5, 4, 3, 2} << 5 << 3;
    // The lowest value 2 appears at indices 1 and 3; the earliest is the one that must survive.
    QTest::newRow("lowest twice, earliest kept") << QList<int>{9, 2, 5, 2, 5, 9} << 3 << 3;
    // Even with keep 1, first, lowest and last survive: three of five are kept, two dropped.
    QTest::newRow("keep below three") << QList<int>{9, 8, 1, 7, 6} << 1 << 2;
}

void TStoreTest::thinning() {
    QFETCH(QList<int>, landed);
    QFETCH(int, keep);
    QFETCH(int, dropped);
    std::vector<TObservation> history;
    for (int i = 0; i < landed.size(); ++i)
        history.push_back({"1", i, landed[i], 0, 0, 100 + i});
    // ThinObservations returns the ids to delete, not the observations to keep.
    const auto drop = ThinObservations(history, keep);
    QCOMPARE(static_cast<int>(drop.size()), dropped);
    std::set<std::int64_t> gone(drop.begin(), drop.end());
    // Each id may be listed at most once.
    QCOMPARE(gone.size(), drop.size());
    QVERIFY(!gone.count(history.front().Id));
    QVERIFY(!gone.count(history.back().Id));
    // min_element returns the first of equal minima, so this checks the earliest lowest
    // observation.
    const auto lowest = std::min_element(history.begin(), history.end(), [](auto& a, auto& b) {
        return a.LandedCents() < b.LandedCents();
    });
    QVERIFY(!gone.count(lowest->Id));
}

void TStoreTest::thinnedHistoryKeepsFirstLowestLast() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    TStore store(Path());
    store.Watch(Item("1", 5000), 0);
    // Each time gets a price unlike the one before (5000 + t % 50), except time 77 with 100, so
    // every call records, giving twice the cap.
    for (int t = 1; t <= kMaxObservationsPerItem * 2; ++t)
        store.RecordObservations({Item("1", t == 77 ? 100 : 5000 + t % 50)}, t);
    const auto history = store.Observations("1");
    // Thinning keeps the history between half the cap and the cap.
    QVERIFY(history.size() <= std::size_t(kMaxObservationsPerItem));
    QVERIFY(history.size() >= std::size_t(kMaxObservationsPerItem / 2));
    // The observation from Watch at time 0 and the latest one both survive thinning.
    QCOMPARE(history.front().Time, 0);
    QCOMPARE(history.back().Time, kMaxObservationsPerItem * 2);
    QVERIFY(std::any_of(history.begin(), history.end(),
                        [](const TObservation& o) { return o.PriceCents == 100; }));
    // The lowest landed price comes from the kept history, so the 100 at time 77 is still there.
    QCOMPARE(*store.WatchedItem("1")->LowestLandedCents, 100);
}

void TStoreTest::savedSearchRoundTrip() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    TStore store(Path());
    TSavedSearch s;
    // Quotes and SQL text in the keyword must be stored as data and read back unchanged.
    s.Entry.Controls.KeyWord = "手机'; DROP TABLE saved_search; --";
    s.Entry.Controls.MinPrice = "";
    s.Entry.Controls.LocalIndex = 3;
    s.Entry.Controls.PageSizeIndex = 4;
    s.Entry.Controls.SetTicked(vendrix::search::ECheck::Ismall, true);
    s.Entry.Controls.SelectedCid = 1512;
    s.Entry.Controls.ClassIndex = 1;
    s.Entry.TreePath = {2, 5};
    s.CategoryName = "手机";
    // The default name is the keyword, " · ", then the category, as the check below spells out.
    s.Name = DefaultName(s.Entry, s.CategoryName);
    s.IntervalSeconds = 3600;
    const auto id = store.AddSavedSearch(s, 100);
    const auto back = store.SavedSearch(id);
    QVERIFY(back);
    QCOMPARE(back->Entry, s.Entry);
    QCOMPARE(back->Name, s.Entry.Controls.KeyWord + " · 手机");
    // With an interval set, the first check is due at the creation time of 100.
    QCOMPARE(back->NextCheck, 100);
    store.RenameSavedSearch(id, "我的手机");
    QCOMPARE(store.SavedSearch(id)->Name, std::string("我的手机"));
    store.RemoveSavedSearch(id);
    QVERIFY(!store.SavedSearch(id));
}

// Another database's journal beside a good store (a backup of the store
// alone restored): the store and that journal are moved aside exactly as
// they were, nothing folded into either, and a fresh store starts.
void TStoreTest::staleJournalMovesAsideUntouched() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    {
        TStore store(Path());
        for (int i = 0; i < 20; ++i)
            store.Watch(Item(std::to_string(i), 1000 + i), i);
    }
    // Folds the WAL into the file and removes the journal files, so the main file alone holds the
    // 20 items.
    RawExec(Path(), {"PRAGMA wal_checkpoint(TRUNCATE)"});
    QFile::remove(Path() + "-wal");
    QFile::remove(Path() + "-shm");
    // A journal with pages of another database, left behind unfolded.
    const QString other = FDir().filePath("other.sqlite");
    QByteArray journal;
    {
        // WAL mode with automatic checkpoints off keeps the other database's pages in its -wal
        // file.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other");
        db.setDatabaseName(other);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const char* sql : {"PRAGMA journal_mode = WAL", "PRAGMA wal_autocheckpoint = 0",
                                "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)",
                                "INSERT INTO notes (body) VALUES ('someone else''s data')"})
            QVERIFY2(q.exec(sql), sql);
        // Read while the connection is open: closing the last connection normally checkpoints the
        // WAL into the database and deletes it.
        QFile wal(other + "-wal");
        QVERIFY(wal.open(QIODevice::ReadOnly));
        journal = wal.readAll();
        // More than one page, so the journal holds whole page frames.
        QVERIFY(journal.size() > 4096);
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("other");
    QFile original(Path());
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();
    {
        QFile wal(Path() + "-wal");
        QVERIFY(wal.open(QIODevice::WriteOnly));
        // The other database's journal is placed beside the store, as if it belonged to it.
        QCOMPARE(wal.write(journal), journal.size());
    }

    TStore store(Path());
    QVERIFY(store.BrokenFile().startsWith(Path() + ".broken-"));
    QFile broken(store.BrokenFile());
    QVERIFY(broken.open(QIODevice::ReadOnly));
    // Opening must not apply the foreign journal to the store before moving it.
    QVERIFY2(broken.readAll() == bytes, "the store was written to before it was moved");
    QFile brokenJournal(store.BrokenFile() + "-wal");
    QVERIFY2(brokenJournal.open(QIODevice::ReadOnly), "the journal was not kept");
    QCOMPARE(brokenJournal.readAll(), journal);
    // What the user had reads back from the file moved aside, without that journal.
    QFile::remove(store.BrokenFile() + "-wal");
    QFile::remove(store.BrokenFile() + "-shm");
    // All 20 items the user had are still in the moved file.
    QCOMPARE(RawValue(store.BrokenFile(), "SELECT count(*) FROM watched_item"), 20);
    QVERIFY(store.WatchedItems().empty());
}

void TStoreTest::privateToTheUser_data() {
    QTest::addColumn<bool>("existing");
    QTest::newRow("new store") << false;
    QTest::newRow("store made readable by all") << true;
}

// The store holds keywords, watched items and notes: its folder and files,
// the journal files included, are the user's alone whatever the umask.
void TStoreTest::privateToTheUser() {
    QFETCH(bool, existing);
    // The store's own folder, where Vendrix keeps it by default.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", FDir().path().toUtf8());
    QCOMPARE(DefaultStorePath(), Path());
    // With umask 022, new files would be readable by group and others unless the store narrows
    // them.
    const mode_t umaskBefore = ::umask(022);
    if (existing) {
        {
            TStore first(Path());
            first.Watch(Item("1", 100), 1);
        }
        // In Qt's flags, 0x7000 holds the owner's bits and the low two hex digits hold group and
        // others. 0x7755 opens the folder to all, and the & 0x0077 below picks the group and other
        // bits.
        QFile::setPermissions(QFileInfo(Path()).absolutePath(), QFile::Permissions(0x7755));
        for (const char* suffix : {"", "-wal", "-shm"})
            if (QFile::exists(Path() + suffix))
                QFile::setPermissions(Path() + suffix, QFile::Permissions(0x6644));
    }
    {
        TStore store(Path());
        // A write, so the -wal and -shm files exist when their permissions are checked.
        store.Watch(Item("2", 200), 2);
        const auto owner = QFile::ReadOwner | QFile::WriteOwner;
        QCOMPARE(QFileInfo(QFileInfo(Path()).absolutePath()).permissions() & 0x0077,
                 QFile::Permissions());
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QVERIFY2(QFile::exists(Path() + suffix), suffix);
            QCOMPARE(QFile::permissions(Path() + suffix) & 0x0077, QFile::Permissions());
            // The owner keeps read and write on each file.
            QVERIFY(QFile::permissions(Path() + suffix).testFlags(owner));
        }
    }
    ::umask(umaskBefore);
    // Restores XDG_DATA_HOME; it was set to the test's temporary folder above.
    qputenv("XDG_DATA_HOME", dataHome);
}

namespace {

// One successful check of saved search `id` at `time` that found `found`,
// with its snapshot: what a check stores.
void Check(TStore& store, std::int64_t id, TTime time, const std::vector<TFoundItem>& found,
           bool baseline = false) {
    TStore::TCheckOutcome o;
    o.SearchId = id;
    o.Time = time;
    o.Ok = true;
    o.Found = found;
    o.Baseline = baseline;
    store.ApplyCheck(o);
    TMarketSnapshot snapshot;
    snapshot.Time = time;
    snapshot.SearchId = id;
    // The snapshot only records how many items were read; its other figures stay at their
    // defaults.
    snapshot.ItemsRead = static_cast<int>(found.size());
    store.AddSnapshot(snapshot);
}

TFoundItem Sold(const std::string& iid, std::int64_t price, const std::string& nick,
                const std::string& title) {
    TFoundItem f = Item(iid, price);
    f.Nick = nick;
    f.Title = title;
    f.City = "杭州";
    return f;
}

std::int64_t AddSearch(TStore& store, const std::string& name) {
    TSavedSearch s;
    s.Name = name;
    s.Entry.Controls.KeyWord = name;
    // Creation time 1 for every search made this way.
    return store.AddSavedSearch(s, 1);
}

} // namespace

void TStoreTest::rulesSurviveReopening() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    std::int64_t phones = 0, shoes = 0, global = 0, seller = 0;
    {
        TStore store(Path());
        phones = AddSearch(store, "手机");
        shoes = AddSearch(store, "跑鞋");
        // A global word rule typed in full-width letters.
        global = store.AddRule(MakeRule(ERuleKind::Word, "Ｔ恤"), 10);
        seller = store.AddRule(MakeRule(ERuleKind::Seller, "杭州小店", phones), 11);
        QVERIFY(global > 0 && seller > 0 && global != seller);
        // The same rule again, however typed, is the one stored.
        QCOMPARE(store.AddRule(MakeRule(ERuleKind::Word, " t恤 "), 12), global);
        // The same text as another kind, or for another search, is another rule.
        QVERIFY(store.AddRule(MakeRule(ERuleKind::Seller, "t恤"), 13) != global);
        QVERIFY(store.AddRule(MakeRule(ERuleKind::Seller, "杭州小店", shoes), 14) != seller);
        // A rule that folds to nothing stores nothing and returns 0.
        QCOMPARE(store.AddRule(MakeRule(ERuleKind::Word, "\u3000"), 15), 0);
        try {
            // Search 999 does not exist, so storing its rule must throw.
            store.AddRule(MakeRule(ERuleKind::Word, "二手", 999), 16);
            QFAIL("a rule of a saved search that does not exist was stored");
        } catch (const TStoreError&) {
        }
    }
    TStore store(Path());
    const auto all = store.Rules();
    // Four rules: the global word, the phones seller, the global seller "t恤" and the shoes seller.
    QCOMPARE(all.size(), 4u);
    QCOMPARE(all[0].Id, global);
    QCOMPARE(all[0].Kind, ERuleKind::Word);
    QCOMPARE(all[0].Text, std::string("Ｔ恤")); // as first typed
    QCOMPARE(all[0].Folded, std::string("t恤"));
    QVERIFY(!all[0].SearchId);
    QCOMPARE(all[0].Created, 10);
    QCOMPARE(all[1].Id, seller);
    QCOMPARE(all[1].Kind, ERuleKind::Seller);
    QCOMPARE(all[1].SearchId, std::optional<std::int64_t>(phones));
    // A search's rules: the global ones and its own, not another search's.
    std::vector<std::int64_t> ids;
    for (const TRule& r : store.Rules(phones))
        ids.push_back(r.Id);
    // The phones search gets the global word, its own seller and the global seller rule, in the
    // order stored; the shoes seller is left out.
    QCOMPARE(ids, (std::vector<std::int64_t>{global, seller, all[2].Id}));
    store.RemoveRule(seller);
    TStore again(Path());
    QCOMPARE(again.Rules().size(), 3u);
    // With the phones seller removed, the search keeps the two global rules.
    QCOMPARE(again.Rules(phones).size(), 2u);
}

void TStoreTest::snapshotsRoundTrip() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    TStore store(Path());
    const auto id = AddSearch(store, "手机");
    // Figures from the market's own arithmetic, one snapshot with too few.
    std::vector<TMarketItem> market;
    // Eight items at 1000 + 250·i. Item 7 has no post fee, and the last field is true for item 0
    // alone, which the figures count as excluded.
    for (int i = 0; i < 8; ++i)
        market.push_back({std::to_string(i), "店", "杭州", 1000 + 250 * i,
                          i == 7 ? std::nullopt : std::optional<std::int64_t>(500), i == 0});
    TMarketSnapshot full = SnapshotOf(ComputeMarketStats(market));
    QCOMPARE(full.ItemsRead, 8);
    QCOMPARE(full.ItemsExcluded, 1);
    QCOMPARE(full.WithoutPostFee, 1);
    QVERIFY(full.MedianCents && full.MeanLowest5Cents);
    full.SearchId = id;
    full.Time = 300;
    full.PagesRead = 2;
    full.Complete = true;
    // Three items are too few for lowest, median and mean: all three stay empty.
    TMarketSnapshot few = SnapshotOf(ComputeMarketStats({market.begin(), market.begin() + 3}));
    QVERIFY(!few.LowestCents && !few.MedianCents && !few.MeanLowest5Cents);
    few.SearchId = id;
    few.Time = 100;
    few.PagesRead = 1;
    TMarketSnapshot sweep = full;
    // A sweep's snapshot has an entry and no search id.
    sweep.SearchId.reset();
    sweep.Entry = vendrix::search::TSearchEntry{};
    sweep.Entry->Controls.KeyWord = "耳机";
    sweep.Time = 200;
    // Stored out of order, read oldest first.
    full.Id = store.AddSnapshot(full);
    sweep.Id = store.AddSnapshot(sweep);
    few.Id = store.AddSnapshot(few);
    {
        TStore reopened(Path());
        // The search's snapshots are read oldest first, few (100) before full (300), and the
        // sweep's is not among them.
        QCOMPARE(reopened.Snapshots(id), (std::vector<TMarketSnapshot>{few, full}));
        QCOMPARE(reopened.SnapshotsOfEntry(*sweep.Entry), std::vector<TMarketSnapshot>{sweep});
        auto other = *sweep.Entry;
        other.Controls.MaxPrice = "800";
        // Another max price is another entry, so its snapshots are not found.
        QVERIFY(reopened.SnapshotsOfEntry(other).empty());
    }
    // A snapshot belongs to a saved search or to a sweep's search: one of them.
    for (const bool both : {false, true}) {
        TMarketSnapshot bad = full;
        if (both)
            bad.Entry = sweep.Entry;
        else
            bad.SearchId.reset();
        try {
            store.AddSnapshot(bad);
            QFAIL(both ? "stored with both" : "stored with neither");
        } catch (const TStoreError&) {
        }
    }
    // Neither refused snapshot was kept.
    QCOMPARE(store.Snapshots(id).size(), 2u);
}

// Removing a saved search takes its snapshots, its rules and the shown values
// of the items no other search has seen; global rules and the other search's
// market stay.
void TStoreTest::removingSavedSearchTakesItsMarket() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    std::int64_t phones = 0, shoes = 0;
    {
        TStore store(Path());
        phones = AddSearch(store, "手机");
        shoes = AddSearch(store, "跑鞋");
        // Item 2 is found by both searches.
        Check(store, phones, 100, {Sold("1", 1000, "甲", "手机"), Sold("2", 2000, "乙", "手机壳")});
        Check(store, shoes, 100, {Sold("2", 2000, "乙", "手机壳"), Sold("3", 3000, "丙", "跑鞋")});
        store.AddRule(MakeRule(ERuleKind::Word, "壳", phones), 100);
        store.AddRule(MakeRule(ERuleKind::Word, "壳", shoes), 100);
        store.AddRule(MakeRule(ERuleKind::Seller, "甲"), 100);
        store.RemoveSavedSearch(phones);
        QVERIFY(store.Snapshots(phones).empty());
        QVERIFY(store.FoundItems(phones).empty());
        QCOMPARE(store.Snapshots(shoes).size(), 1u);
        const auto rules = store.Rules();
        // What remains is the shoes rule and the global seller rule.
        QCOMPARE(rules.size(), 2u);
        QCOMPARE(rules[0].SearchId, std::optional<std::int64_t>(shoes));
        QVERIFY(!rules[1].SearchId);
        const auto found = store.FoundItems(shoes);
        QCOMPARE(found.size(), 2u);
        // Item 2's shown values stay, since the shoes search also saw it.
        QCOMPARE(found[0].Item.Title, std::string("手机壳"));
    }
    // Item 1 was seen by phones alone, so its row is gone and only 2 and 3 remain.
    QCOMPARE(RawResult(Path(), "SELECT group_concat(iid) FROM (SELECT iid FROM found_item ORDER BY "
                               "iid)")
                 .toString(),
             QString("2,3"));
}

// A rule added after the checks changes every point of the trend, recomputed
// from the kept observations: items enter at the check that first found them
// and leave after the last one that did, each at its price then.
void TStoreTest::trendRecomputedUnderTodaysRules() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    TStore store(Path());
    const auto id = AddSearch(store, "跑鞋");
    const auto other = AddSearch(store, "手机");
    std::vector<TFoundItem> first;
    // Items a to f at 1000 to 6000, seller "店<id>" and title "跑鞋 <id>".
    for (const char* iid : {"a", "b", "c", "d", "e", "f"})
        first.push_back(Sold(iid, 1000 * (iid[0] - 'a' + 1), std::string("店") + iid,
                             std::string("跑鞋 ") + iid));
    // The first check is a baseline: what it finds counts as already known.
    Check(store, id, 100, first, true);
    std::vector<TFoundItem> second(first.begin(), first.end() - 1); // f gone
    second[0].PriceCents = 500;
    Check(store, id, 200, second);
    std::vector<TFoundItem> third = second;
    // b rises to 2500, and g arrives with a title the other search's 二手 rule would catch.
    third[1].PriceCents = 2500;
    third.push_back(Sold("g", 7000, "店g", "二手跑鞋 g"));
    Check(store, id, 300, third);

    const TMarketHistory history = store.MarketHistory(id);
    // Seven items, a to g, across three checks.
    QCOMPARE(history.Items.size(), 7u);
    QCOMPARE(history.Checks.size(), 3u);
    // Maps each iid to its landed price in one check; p.Item is an index into history.Items.
    const auto prices = [&history](std::size_t check) {
        std::map<std::string, std::int64_t> out;
        for (const auto& p : history.Checks[check].Prices)
            out[history.Items[p.Item].Iid] = p.PriceCents + p.PostFeeCents;
        return out;
    };
    using TPrices = std::map<std::string, std::int64_t>;
    QCOMPARE(history.Checks[0].Time, 100);
    QCOMPARE(
        prices(0),
        (TPrices{{"a", 1000}, {"b", 2000}, {"c", 3000}, {"d", 4000}, {"e", 5000}, {"f", 6000}}));
    // f was not found at 200, so it has no price in that check.
    QCOMPARE(prices(1), (TPrices{{"a", 500}, {"b", 2000}, {"c", 3000}, {"d", 4000}, {"e", 5000}}));
    QCOMPARE(
        prices(2),
        (TPrices{{"a", 500}, {"b", 2500}, {"c", 3000}, {"d", 4000}, {"e", 5000}, {"g", 7000}}));

    // The market's list: latest prices, most recently found first.
    const auto found = store.FoundItems(id);
    QCOMPARE(found.size(), 7u);
    QCOMPARE(found.front().Item.Iid, std::string("a"));
    QCOMPARE(found.front().Item.PriceCents, 500);
    // Observed is the time of the item's latest stored observation: a's price change at 200.
    QCOMPARE(found.front().Observed, 200);
    QCOMPARE(found.front().Item.Title, std::string("跑鞋 a"));
    QCOMPARE(found.back().Item.Iid, std::string("f"));
    // Items found by the baseline check have FirstSeen 0.
    QCOMPARE(found.back().FirstSeen, 0); // the first look
    QCOMPARE(found.back().LastSeen, 100);

    // Today's rules: one seller of this search, one word of another search.
    store.AddRule(MakeRule(ERuleKind::Seller, "店c", id), 400);
    store.AddRule(MakeRule(ERuleKind::Word, "二手", other), 400);
    // The rules of this search include its seller rule for 店c, but not the other search's word
    // rule.
    const auto trend = RecomputeTrend(history, store.Rules(id), id);
    QCOMPARE(trend.size(), 3u);
    QCOMPARE(trend[0].Time, 100);
    QCOMPARE(trend[0].Stats.Count, 5);
    QCOMPARE(trend[0].Stats.Excluded, 1);
    // At 100 the store c is excluded: a 1000, b 2000, d 4000, e 5000 and f 6000 leave a median of
    // 4000.
    QCOMPARE(trend[0].Stats.MedianCents, 4000); // a b d e f
    QCOMPARE(trend[1].Stats.Count, 4);
    // At 200, a 500, b 2000, d 4000 and e 5000 are only four: too few for figures.
    QVERIFY(trend[1].Stats.TooFew);
    QCOMPARE(trend[2].Stats.Count, 5);
    // At 300 the other search's 二手 rule does not apply, so g counts: a 500, b 2500, d, e and g
    // give a median of 4000 and a lowest of 500.
    QCOMPARE(trend[2].Stats.MedianCents, 4000); // a b d e g
    QCOMPARE(trend[2].Stats.LowestCents, 500);
    // Without the rule the same history gives the figures as they were.
    QCOMPARE(RecomputeTrend(history, {}, id)[1].Stats.MedianCents, 3000);
}

void TStoreTest::alertSettingsSurviveReopening() {
    std::int64_t bag = 0, phone = 0;
    {
        // The folder is not created first here, so TStore makes it.
        TStore store(Path());
        const TAlertSettings defaults = store.AlertSettings();
        // A store that never stored a drop rule reports the default values.
        QCOMPARE(defaults.Drop, (TDropRule{kMinDropCents, kMinDropPercent}));
        QVERIFY(!defaults.Paused);
        TSavedSearch s;
        s.Name = "包包";
        bag = store.AddSavedSearch(s, 1);
        s.Name = "手机";
        phone = store.AddSavedSearch(s, 1);
        store.SetDropRule({1000, 5});
        store.SetAlertsPaused(true);
        store.SetSearchMuted(bag, true);
        store.SetSearchMuted(bag, true); // twice is once
        store.SetSearchMuted(phone, true);
        // An id with no saved search behind it mutes nothing.
        store.SetSearchMuted(phone + 100, true); // no such search: nothing
        store.SetItemMuted("42", true);
        store.SetItemMuted("43", true);
        // Muting then unmuting an item leaves it unmuted.
        store.SetItemMuted("43", false);
    }
    TStore store(Path());
    TAlertSettings got = store.AlertSettings();
    QCOMPARE(got.Drop, (TDropRule{1000, 5}));
    QVERIFY(got.Paused);
    // Muting bag twice still gives one entry.
    QCOMPARE(got.MutedSearches, (std::set<std::int64_t>{bag, phone}));
    QCOMPARE(got.MutedItems, (std::set<std::string>{"42"}));
    // A removed search takes its mute along; the pause lifts.
    store.RemoveSavedSearch(phone);
    store.SetAlertsPaused(false);
    got = store.AlertSettings();
    QCOMPARE(got.MutedSearches, (std::set<std::int64_t>{bag}));
    QVERIFY(!got.Paused);
    // Values the program did not write fall back to the defaults.
    store.SetPreference("alerts.min_drop_cents", "很多");
    store.SetPreference("alerts.min_drop_percent", "-3");
    QCOMPARE(store.DropRule(), (TDropRule{kMinDropCents, kMinDropPercent}));
}

void TStoreTest::alertHistoryRoundTrip() {
    TStore store(Path());
    TAlertRecord round;
    round.Time = 100;
    round.SearchId = 3;
    round.SearchName = "包包";
    round.Kind = "round";
    round.Text = "「包包」：2 件新宝贝，1 件降价\n新1";
    round.NewIids = {"11", "12"};
    const auto first = store.AddAlertRecord(round);
    TAlertRecord item;
    item.Time = 200;
    item.Iid = "7";
    item.Title = "宝贝7";
    item.Kind = "delisted";
    item.Text = "「宝贝7」已下架";
    item.Fate = EAlertFate::Muted;
    const auto second = store.AddAlertRecord(item);
    // The fate can be changed after the row is added.
    store.SetAlertFate(first, EAlertFate::Undelivered);
    // Marks the record as opened at 250.
    store.MarkAlertOpened(second, 250);

    // A separate store read through a new connection, so the values come from disk.
    const auto records = TStore(Path()).AlertRecords();
    QCOMPARE(records.size(), 2u);
    // Records are read newest first.
    QCOMPARE(records[0].Id, second); // newest first
    QCOMPARE(records[0].Iid, std::string("7"));
    QCOMPARE(records[0].Title, std::string("宝贝7"));
    QCOMPARE(records[0].Fate, EAlertFate::Muted);
    QCOMPARE(records[0].Opened, TTime(250));
    QVERIFY(records[0].NewIids.empty());
    QCOMPARE(records[1].Time, TTime(100));
    QCOMPARE(records[1].SearchId, std::int64_t(3));
    QCOMPARE(records[1].SearchName, std::string("包包"));
    QCOMPARE(records[1].Kind, std::string("round"));
    QCOMPARE(records[1].Text, round.Text);
    QCOMPARE(records[1].Fate, EAlertFate::Undelivered);
    QCOMPARE(records[1].Opened, TTime(0));
    QCOMPARE(records[1].NewIids, round.NewIids);
    // The argument limits how many of the newest records are returned.
    QCOMPARE(store.AlertRecords(1).size(), 1u);

    // The history keeps the latest rows only.
    for (int i = 0; i < kAlertRecordsKept; ++i)
        store.AddAlertRecord(item);
    // Asking for more rows than are kept returns only the kept ones.
    const auto kept = store.AlertRecords(kAlertRecordsKept + 10);
    QCOMPARE(int(kept.size()), kAlertRecordsKept);
    // Even the oldest kept row is newer than second, so both earlier records were trimmed.
    QVERIFY(kept.back().Id > second);
}

// The generated main only needs the class declaration, so the slot defined below still runs.
QTEST_GUILESS_MAIN(TStoreTest)
// Each committed write announces once the parts it changed; a page that
// changed no price and a write that failed announce nothing.
void TStoreTest::announcesCommittedChanges() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    TStore store(Path());
    const auto id = AddSearch(store, "手机");
    store.Watch(Item("1", 1000), 1);
    // The spy listens on the shared TStoreEvents instance, which announces this store's writes.
    QSignalSpy changed(&TStoreEvents::Instance(), &TStoreEvents::Changed);
    using enum EStoreChange;
    // Each case has a name for messages, a write to perform, and the exact flags its announcement
    // must carry, or none.
    const struct {
        const char* Name;
        std::function<void()> Write;
        TStoreChanges Announced;
    } cases[] = {
        {"rename", [&] { store.RenameSavedSearch(id, "平板"); }, SavedSearches},
        {"note", [&] { store.SetNote("1", "等降价"); }, Watched},
        {"new price", [&] { store.RecordObservations({Item("1", 900)}, 2); },
         Observations | Watched},
        {"same price", [&] { store.RecordObservations({Item("1", 900)}, 3); }, {}},
        {"failed check",
         [&] {
             TStore::TCheckOutcome failed;
             failed.SearchId = id;
             failed.Error = "超时";
             store.ApplyCheck(failed);
         },
         SavedSearches},
        {"rule", [&] { store.AddRule(MakeRule(ERuleKind::Word, "二手"), 4); }, Rules},
        {"snapshot",
         [&] {
             TMarketSnapshot s;
             s.SearchId = id;
             store.AddSnapshot(s);
         },
         Snapshots},
        {"preference", [&] { store.SetPreference("export.folder", "/tmp"); }, Preferences},
        // Neither a search nor an entry: the store refuses it.
        {"failed write",
         [&] {
             try {
                 // A snapshot with neither a search nor an entry is refused and announces nothing.
                 store.AddSnapshot(TMarketSnapshot{});
             } catch (const TStoreError&) {
             }
         },
         {}},
    };
    for (const auto& c : cases) {
        // Cleared before each case so only that case's announcements are counted.
        changed.clear();
        c.Write();
        // A committed write announces exactly once, with every part it changed in one value.
        QVERIFY2(changed.size() == (c.Announced ? 1 : 0), c.Name);
        if (c.Announced)
            QVERIFY2(changed.at(0).at(0).value<TStoreChanges>() == c.Announced, c.Name);
    }
    QVERIFY(store.Snapshots(id).size() == 1); // the failed one was not kept
}

#include "tst_store.moc"
