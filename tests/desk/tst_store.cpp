// The desk's SQLite store on real files: migrations, damage, a killed writer,
// two processes, failing writes, and the observation history.
#include "TestPaths.h"
#include "desk/Entry.h"
#include "desk/Store.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <set>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace vendrix::desk;

namespace {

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
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        for (const QString& sql : statements) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(sql), qPrintable(sql));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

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

} // namespace

class TStoreTest : public QObject {
    Q_OBJECT

private slots:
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

private:
    QString Path() const { return FDirOwner->filePath("Vendrix/vendrix.sqlite"); }
    std::unique_ptr<QTemporaryDir> FDirOwner; // a fresh folder for each test function and row
    QTemporaryDir& FDir() { return *FDirOwner; }
};

void TStoreTest::migrates_data() {
    QTest::addColumn<int>("from");
    QTest::newRow("no file") << -1;
    QTest::newRow("empty file") << 0;
    QTest::newRow("version 1") << 1;
    QTest::newRow("version 2") << 2;
}

void TStoreTest::migrates() {
    QFETCH(int, from);
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    QFile::remove(Path());
    if (from == 0)
        QVERIFY(QFile(Path()).open(QIODevice::WriteOnly));
    if (from == 1)
        RawExec(Path(), kVersion1);
    if (from == 2) {
        TStore first(Path());
        TSavedSearch s;
        s.Name = "旧的搜索";
        s.Entry.Controls.KeyWord = "手机";
        first.AddSavedSearch(s, 50);
        first.Watch(Item("42", 12900, 1000, 5), 60);
    }
    {
        TStore store(Path());
        QVERIFY(store.BrokenFile().isEmpty());
        if (from >= 1) {
            const auto searches = store.SavedSearches();
            QCOMPARE(searches.size(), 1u);
            QCOMPARE(searches[0].Name, std::string("旧的搜索"));
            QCOMPARE(searches[0].Entry.Controls.KeyWord, std::string("手机"));
            QCOMPARE(searches[0].IntervalSeconds, 0); // checks stay off after a migration
            const auto watched = store.WatchedItems();
            QCOMPARE(watched.size(), 1u);
            QCOMPARE(watched[0].Item.PriceCents, 12900);
            QCOMPARE(watched[0].LowestLandedCents, std::optional<std::int64_t>(13900));
            QVERIFY(!watched[0].TargetCents);
            // The new version's parts work on the migrated data.
            store.SetTarget("42", 9900);
            TStore::TCheckOutcome o;
            o.SearchId = searches[0].Id;
            o.Time = 70;
            o.Ok = true;
            o.Found = {Item("42", 11900, 1000, 6)};
            store.ApplyCheck(o);
            QCOMPARE(store.SeenIds(searches[0].Id), std::vector<std::string>{"42"});
            QCOMPARE(store.Observations("42").size(), 2u);
        } else {
            QVERIFY(store.SavedSearches().empty());
        }
    }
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
    const QByteArray before = [&] {
        QFile f(Path());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    try {
        TStore store(Path());
        QFAIL("a newer store was opened");
    } catch (const TStoreError& e) {
        QVERIFY(e.UserMessage().contains("更新版本"));
    }
    QFile f(Path());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before); // neither moved nor changed
}

void TStoreTest::movesDamagedFileAside_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("foreignSql");
    QTest::newRow("text file") << QByteArray("name,price\n手机,99\n") << QStringList();
    QTest::newRow("damaged header")
        << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\xff') << QStringList();
    QTest::newRow("another program's database")
        << QByteArray()
        << QStringList{"CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT)",
                       "INSERT INTO moz_places (url) VALUES ('http://a/')"};
}

void TStoreTest::movesDamagedFileAside() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, foreignSql);
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    if (foreignSql.isEmpty()) {
        QFile f(Path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    } else {
        RawExec(Path(), foreignSql);
    }
    QFile original(Path());
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();

    TStore store(Path());
    QVERIFY(store.BrokenFile().startsWith(Path() + ".broken-"));
    QFile broken(store.BrokenFile());
    QVERIFY(broken.open(QIODevice::ReadOnly));
    QCOMPARE(broken.readAll(), bytes); // the user's file kept as it was
    // A fresh store that works.
    store.Watch(Item("7", 500), 1);
    QVERIFY(store.IsWatched("7"));
    TStore again(Path());
    QVERIFY(again.BrokenFile().isEmpty()); // told once
    QVERIFY(again.IsWatched("7"));
}

void TStoreTest::damagedPageFoundLaterIsMovedAsideAtNextOpening() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    {
        TStore store(Path());
        for (int i = 0; i < 300; ++i)
            store.Watch(Item(std::to_string(i), 1000 + i), i);
    }
    // Fold the journal into the file, then spoil pages past the schema.
    RawExec(Path(), {"PRAGMA wal_checkpoint(TRUNCATE)"});
    QFile f(Path());
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.size() > 8 * 4096);
    for (qint64 page = 3; page * 4096 < f.size(); page += 2) {
        f.seek(page * 4096);
        f.write(QByteArray(4096, '\x5a'));
    }
    f.close();
    {
        TStore store(Path()); // the header is fine: it opens
        QVERIFY(store.BrokenFile().isEmpty());
        try {
            store.WatchedItems();
            for (int i = 0; i < 300; ++i)
                store.Observations(std::to_string(i));
            QFAIL("the damage went unnoticed");
        } catch (const TStoreError& e) {
            QVERIFY(e.UserMessage().contains("损坏"));
        }
    }
    TStore again(Path());
    QVERIFY(again.BrokenFile().startsWith(Path() + ".broken-"));
    QVERIFY(again.WatchedItems().empty());
    QVERIFY(!QFile::exists(Path() + ".check"));
}

void TStoreTest::killedWriterLosesNothingCommitted() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    for (int round = 0; round < 3; ++round) {
        QProcess writer;
        DieWithParent(writer);
        writer.start(vendrix::testing::BinaryPath(QStringLiteral("bin/desk_store_writer")),
                     {Path()});
        QVERIFY(writer.waitForStarted());
        int committed = -1;
        std::int64_t searchId = 0;
        // Kill it at a different moment each round, mostly in the middle of a batch.
        const int killAfter = 3 + round * 4;
        while (committed < killAfter) {
            QVERIFY2(writer.waitForReadyRead(20000), "the writer stopped writing");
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
        QVERIFY(seen.size() >= 200u * (committed + 1));
        QCOMPARE(RawResult(Path(), "PRAGMA integrity_check").toString(), QString("ok"));
    }
}

void TStoreTest::twoProcessesShareTheStore() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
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
    QVERIFY(writer.waitForReadyRead(20000));
    // While the other process keeps writing, every change here succeeds.
    for (int i = 0; i < 60; ++i) {
        try {
            store.Watch(Item(std::to_string(i), 1000 + i), 10 + i);
            TSavedSearch s;
            s.Name = "s" + std::to_string(i);
            store.AddSavedSearch(s, 10 + i);
        } catch (const TStoreError& e) {
            QFAIL(e.what());
        }
    }
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    QVERIFY(writer.waitForFinished());
    QCOMPARE(store.WatchedItems().size(), 60u);
    // The other process's searches and ours, seen through a second connection.
    TStore other(Path());
    QCOMPARE(other.SavedSearches().size(), 61u);
}

void TStoreTest::failedWriteKeepsNothing() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    TStore store(Path());
    store.Watch(Item("1", 1000), 1);
    // A file size limit makes every write beyond it fail, as a full disk does.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old;
    tiny.rlim_cur = 1024;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    QString message;
    try {
        std::vector<TFoundItem> many;
        for (int i = 0; i < 500; ++i)
            store.Watch(Item(std::to_string(100 + i), 5000 + i, 0, i), 2);
    } catch (const TStoreError& e) {
        message = e.UserMessage();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY2(!message.isEmpty(), "no write failed");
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
        QVERIFY(e.UserMessage().contains(FDir().filePath("blocked/Vendrix")));
    }
}

void TStoreTest::observationsOnlyOnChange() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    TStore store(Path());
    store.Watch(Item("1", 1000, 500, 3), 1);
    // Only watched or seen items are observed, and only when something changed.
    QCOMPARE(store.RecordObservations({Item("1", 1000, 500, 3), Item("2", 10)}, 2), 0);
    QCOMPARE(store.RecordObservations({Item("1", 1000, 500, 4)}, 3), 1); // volume
    QCOMPARE(store.RecordObservations({Item("1", 1000, 0, 4)}, 4), 1);   // post fee
    QCOMPARE(store.RecordObservations({Item("1", 900, 0, 4)}, 5), 1);    // price
    QCOMPARE(store.RecordObservations({Item("1", 900, 0, 4)}, 6), 0);
    QCOMPARE(store.Observations("1").size(), 4u);
    QVERIFY(store.Observations("2").empty());
    const auto w = store.WatchedItem("1");
    QVERIFY(w);
    QCOMPARE(*w->LowestLandedCents, 900);
    QCOMPARE(*w->FirstLandedCents, 1500);
    QCOMPARE(w->FirstSeen, 1);
    QCOMPARE(w->LastSeen, 5);
}

void TStoreTest::thinning_data() {
    QTest::addColumn<QList<int>>("landed");
    QTest::addColumn<int>("keep");
    QTest::addColumn<int>("dropped");
    QTest::newRow("short enough") << QList<int>{5, 4, 3} << 3 << 0;
    QTest::newRow("lowest in the middle") << QList<int>{9, 8, 7, 1, 7, 8, 9, 9, 9, 9} << 4 << 6;
    QTest::newRow("lowest first") << QList<int>{1, 8, 7, 6, 5, 4, 3, 2} << 3 << 5;
    QTest::newRow("lowest last") << QList<int>{9, 8, 7, 6, 5, 4, 3, 2} << 5 << 3;
    QTest::newRow("lowest twice, earliest kept") << QList<int>{9, 2, 5, 2, 5, 9} << 3 << 3;
    QTest::newRow("keep below three") << QList<int>{9, 8, 1, 7, 6} << 1 << 2;
}

void TStoreTest::thinning() {
    QFETCH(QList<int>, landed);
    QFETCH(int, keep);
    QFETCH(int, dropped);
    std::vector<TObservation> history;
    for (int i = 0; i < landed.size(); ++i)
        history.push_back({"1", i, landed[i], 0, 0, 100 + i});
    const auto drop = ThinObservations(history, keep);
    QCOMPARE(static_cast<int>(drop.size()), dropped);
    std::set<std::int64_t> gone(drop.begin(), drop.end());
    QCOMPARE(gone.size(), drop.size());
    QVERIFY(!gone.count(history.front().Id));
    QVERIFY(!gone.count(history.back().Id));
    const auto lowest = std::min_element(history.begin(), history.end(), [](auto& a, auto& b) {
        return a.LandedCents() < b.LandedCents();
    });
    QVERIFY(!gone.count(lowest->Id));
}

void TStoreTest::thinnedHistoryKeepsFirstLowestLast() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    TStore store(Path());
    store.Watch(Item("1", 5000), 0);
    for (int t = 1; t <= kMaxObservationsPerItem * 2; ++t)
        store.RecordObservations({Item("1", t == 77 ? 100 : 5000 + t % 50)}, t);
    const auto history = store.Observations("1");
    QVERIFY(history.size() <= std::size_t(kMaxObservationsPerItem));
    QVERIFY(history.size() >= std::size_t(kMaxObservationsPerItem / 2));
    QCOMPARE(history.front().Time, 0);
    QCOMPARE(history.back().Time, kMaxObservationsPerItem * 2);
    QVERIFY(std::any_of(history.begin(), history.end(),
                        [](const TObservation& o) { return o.PriceCents == 100; }));
    QCOMPARE(*store.WatchedItem("1")->LowestLandedCents, 100);
}

void TStoreTest::savedSearchRoundTrip() {
    QDir().mkpath(QFileInfo(Path()).absolutePath());
    TStore store(Path());
    TSavedSearch s;
    s.Entry.Controls.KeyWord = "手机'; DROP TABLE saved_search; --";
    s.Entry.Controls.MinPrice = "";
    s.Entry.Controls.LocalIndex = 3;
    s.Entry.Controls.PageSizeIndex = 4;
    s.Entry.Controls.SetTicked(vendrix::search::ECheck::Ismall, true);
    s.Entry.Controls.SelectedCid = 1512;
    s.Entry.Controls.ClassIndex = 1;
    s.Entry.TreePath = {2, 5};
    s.CategoryName = "手机";
    s.Name = DefaultName(s.Entry, s.CategoryName);
    s.IntervalSeconds = 3600;
    const auto id = store.AddSavedSearch(s, 100);
    const auto back = store.SavedSearch(id);
    QVERIFY(back);
    QCOMPARE(back->Entry, s.Entry);
    QCOMPARE(back->Name, s.Entry.Controls.KeyWord + " · 手机");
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
    RawExec(Path(), {"PRAGMA wal_checkpoint(TRUNCATE)"});
    QFile::remove(Path() + "-wal");
    QFile::remove(Path() + "-shm");
    // A journal with pages of another database, left behind unfolded.
    const QString other = FDir().filePath("other.sqlite");
    QByteArray journal;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other");
        db.setDatabaseName(other);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const char* sql : {"PRAGMA journal_mode = WAL", "PRAGMA wal_autocheckpoint = 0",
                                "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)",
                                "INSERT INTO notes (body) VALUES ('someone else''s data')"})
            QVERIFY2(q.exec(sql), sql);
        QFile wal(other + "-wal");
        QVERIFY(wal.open(QIODevice::ReadOnly));
        journal = wal.readAll();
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
        QCOMPARE(wal.write(journal), journal.size());
    }

    TStore store(Path());
    QVERIFY(store.BrokenFile().startsWith(Path() + ".broken-"));
    QFile broken(store.BrokenFile());
    QVERIFY(broken.open(QIODevice::ReadOnly));
    QVERIFY2(broken.readAll() == bytes, "the store was written to before it was moved");
    QFile brokenJournal(store.BrokenFile() + "-wal");
    QVERIFY2(brokenJournal.open(QIODevice::ReadOnly), "the journal was not kept");
    QCOMPARE(brokenJournal.readAll(), journal);
    // What the user had reads back from the file moved aside, without that journal.
    QFile::remove(store.BrokenFile() + "-wal");
    QFile::remove(store.BrokenFile() + "-shm");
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
    const mode_t umaskBefore = ::umask(022);
    if (existing) {
        {
            TStore first(Path());
            first.Watch(Item("1", 100), 1);
        }
        QFile::setPermissions(QFileInfo(Path()).absolutePath(), QFile::Permissions(0x7755));
        for (const char* suffix : {"", "-wal", "-shm"})
            if (QFile::exists(Path() + suffix))
                QFile::setPermissions(Path() + suffix, QFile::Permissions(0x6644));
    }
    {
        TStore store(Path());
        store.Watch(Item("2", 200), 2);
        const auto owner = QFile::ReadOwner | QFile::WriteOwner;
        QCOMPARE(QFileInfo(QFileInfo(Path()).absolutePath()).permissions() & 0x0077,
                 QFile::Permissions());
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QVERIFY2(QFile::exists(Path() + suffix), suffix);
            QCOMPARE(QFile::permissions(Path() + suffix) & 0x0077, QFile::Permissions());
            QVERIFY(QFile::permissions(Path() + suffix).testFlags(owner));
        }
    }
    ::umask(umaskBefore);
    qputenv("XDG_DATA_HOME", dataHome);
}

QTEST_GUILESS_MAIN(TStoreTest)
#include "tst_store.moc"
