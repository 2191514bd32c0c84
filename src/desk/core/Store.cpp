#include "desk/core/Store.h"

#include "desk/core/Entry.h"
#include "desk/core/Logging.h"
#include "desk/core/StoreSql.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace vendrix::desk {

using namespace sql;

namespace {

// "VDRX": marks the file as ours, so another program's database is not taken for it.
constexpr int kApplicationId = 0x56445258;

} // namespace

std::vector<std::int64_t> ThinObservations(const std::vector<TObservation>& history, int keep) {
    std::vector<std::int64_t> drop;
    const int n = static_cast<int>(history.size());
    if (n <= keep || n <= 3)
        return drop;
    keep = std::max(keep, 3);
    int lowest = 0;
    for (int i = 1; i < n; ++i)
        if (history[i].LandedCents() < history[lowest].LandedCents())
            lowest = i;
    // The middle rows (all but first and last, lowest counted among the kept):
    // keep `spread` of them spread evenly, the lowest always one of them.
    const int spread = keep - 2 - ((lowest != 0 && lowest != n - 1) ? 1 : 0);
    std::vector<bool> kept(n, false);
    kept[0] = kept[n - 1] = kept[lowest] = true;
    const int middle = n - 2;
    for (int k = 0; k < spread; ++k)
        kept[1 + static_cast<int>(static_cast<std::int64_t>(k) * middle / spread)] = true;
    int count = static_cast<int>(std::count(kept.begin(), kept.end(), true));
    // Spreading may have met the lowest row: fill up with the nearest others.
    for (int i = 1; i < n - 1 && count < keep; ++i)
        if (!kept[i]) {
            kept[i] = true;
            ++count;
        }
    for (int i = 0; i < n; ++i)
        if (!kept[i])
            drop.push_back(history[i].Id);
    return drop;
}

QString DefaultStorePath() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Vendrix/vendrix.sqlite");
}

namespace {

// The folder and files of the store hold keywords, watched items and notes:
// only the user may read them, whatever the umask. SQLite gives the journal
// files it creates the mode of the store file.
constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kPrivateFolder =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

void MakePrivate(const QString& file) {
    if (QFileInfo(file).isFile() && QFile::permissions(file) != kPrivateFile)
        QFile::setPermissions(file, kPrivateFile);
}

} // namespace

TStore::TStore(const QString& path)
    : FPath(path), FConnection(QStringLiteral("vendrix.desk.") +
                               QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    const QString folder = QFileInfo(FPath).absolutePath();
    const bool created = !QFileInfo::exists(folder);
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        throw TStoreError("cannot create " + folder.toStdString(),
                          QStringLiteral("无法创建文件夹 %1，关注数据无法保存。").arg(folder));
    // A folder of our own; one given from outside is left as it is.
    if (created || folder == QFileInfo(DefaultStorePath()).absolutePath())
        QFile::setPermissions(folder, kPrivateFolder);
    // Looked at before anything is written: a file found broken is moved
    // aside with its journal exactly as it was.
    if (QFileInfo::exists(FPath)) {
        const QString broken = Look();
        if (!broken.isEmpty())
            MoveAside(broken);
    }
    if (!QFileInfo::exists(FPath)) {
        QFile fresh(FPath);
        if (fresh.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            fresh.close();
    }
    for (const char* suffix : {"", "-wal", "-shm"})
        MakePrivate(FPath + QLatin1String(suffix));
    try {
        Open();
    } catch (const TQuery::TSqlFailure& f) {
        // Broken between the look and now (another program wrote it).
        const int code = PrimaryCode(f.Error);
        NoteDamage(f.Error, FPath);
        if (code != kSqliteNotADb && code != kSqliteCorrupt)
            throw TStoreError(f.Error.text().toStdString(), UserText(f.Error, FPath));
        Close();
        MoveAside(f.Error.text());
        try {
            Open();
        } catch (const TQuery::TSqlFailure& again) {
            throw TStoreError(again.Error.text().toStdString(), UserText(again.Error, FPath));
        }
    }
}

TStore::~TStore() {
    Close();
    QSqlDatabase::removeDatabase(FConnection);
}

void TStore::Close() {
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    db.close();
}

QString TStore::Look() {
    const QString name = FConnection + QStringLiteral(".look");
    QString broken;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(FPath);
        // Read only: neither the look nor closing it writes to the file (a
        // read-write connection would fold a stale journal into it on close).
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
        try {
            if (!db.open())
                throw TQuery::TSqlFailure{db.lastError(), QString()};
            broken = LookInto(db);
        } catch (const TQuery::TSqlFailure& f) {
            const int code = PrimaryCode(f.Error);
            if (code != kSqliteNotADb && code != kSqliteCorrupt) {
                db.close();
                QSqlDatabase::removeDatabase(name);
                throw TStoreError(f.Error.text().toStdString(), UserText(f.Error, FPath));
            }
            broken = f.Error.text();
        } catch (...) {
            db.close();
            QSqlDatabase::removeDatabase(name);
            throw;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (broken.isEmpty())
        QFile::remove(DamageMark(FPath));
    return broken;
}

QString TStore::LookInto(const QSqlDatabase& db) const {
    const auto pragma = [&db](const char* pragmaName) {
        TQuery q(db, QStringLiteral("PRAGMA %1").arg(QLatin1String(pragmaName)));
        QSqlQuery& r = q.Exec();
        return r.next() ? r.value(0).toLongLong() : 0;
    };
    // The first read of the header tells a database from any other file.
    pragma("schema_version");
    if (QFileInfo::exists(DamageMark(FPath))) {
        TQuery check(db, QStringLiteral("PRAGMA quick_check(1)"));
        QSqlQuery& r = check.Exec();
        const QString verdict = r.next() ? r.value(0).toString() : QString();
        r.finish();
        if (verdict != QLatin1String("ok"))
            return QStringLiteral("quick_check failed: ") + verdict;
    }
    const auto version = pragma("user_version");
    const auto appId = pragma("application_id");
    if (appId == kApplicationId) {
        if (version > kSchemaVersion)
            throw TStoreError(
                "store version " + std::to_string(version) + " is newer",
                QStringLiteral("关注数据 %1 来自更新版本的速览客，本版本无法使用它。").arg(FPath));
        return {};
    }
    TQuery tables(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    QSqlQuery& r = tables.Exec();
    const bool empty = r.next() && r.value(0).toLongLong() == 0;
    if (!empty || version != 0 || appId != 0)
        return QStringLiteral("not a Vendrix store");
    return {};
}

void TStore::Open() {
    {
        QSqlDatabase db = QSqlDatabase::contains(FConnection)
                              ? QSqlDatabase::database(FConnection, false)
                              : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
        db.setDatabaseName(FPath);
        // The driver's own busy handler: two windows wait for each other
        // instead of failing with "database is locked".
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open())
            throw TQuery::TSqlFailure{db.lastError(), QString()};
    }
    const QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    TQuery(db, QStringLiteral("PRAGMA schema_version")).Exec().next();
    Migrate();
}

void TStore::Migrate() {
    const QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    const auto pragma = [&db](const char* name) {
        TQuery q(db, QStringLiteral("PRAGMA %1").arg(QLatin1String(name)));
        QSqlQuery& r = q.Exec();
        return r.next() ? r.value(0).toLongLong() : 0;
    };
    // Looked at again on this connection: another program may have written
    // the file since. Another program's database is never touched in place.
    const QString broken = LookInto(db);
    if (!broken.isEmpty())
        throw TQuery::TSqlFailure{QSqlError(broken, QStringLiteral("not a Vendrix store"),
                                            QSqlError::ConnectionError,
                                            QString::number(kSqliteNotADb)),
                                  QString()};
    auto version = pragma("user_version");
    const auto appId = pragma("application_id");
    // Only a file known to be ours (or a new, empty one) is changed.
    TQuery(db, QStringLiteral("PRAGMA foreign_keys = ON")).Exec();
    TQuery(db, QStringLiteral("PRAGMA synchronous = NORMAL")).Exec();
    TQuery(db, QStringLiteral("PRAGMA journal_mode = WAL")).Exec();
    if (appId == kApplicationId && version == kSchemaVersion)
        return;
    Transaction("migrate", [&] {
        // Read again inside the transaction: another window may have migrated meanwhile.
        version = pragma("user_version");
        for (auto v = version; v < kSchemaVersion; ++v) {
            for (const char* sql : Migrations()[v])
                TQuery(db, QString::fromUtf8(sql)).Exec();
            qCInfo(lcDesk, "store migrated to version %lld", static_cast<long long>(v + 1));
        }
        TQuery(db, QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId)).Exec();
        TQuery(db, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion)).Exec();
    });
}

void TStore::MoveAside(const QString& why) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = FPath + QStringLiteral(".broken-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = FPath + QStringLiteral(".broken-") + stamp + QStringLiteral("-%1").arg(n);
    if (!QFile::rename(FPath, target))
        throw TStoreError("cannot move " + FPath.toStdString() + " aside",
                          QStringLiteral("关注数据文件 %1 已损坏，且无法移走。").arg(FPath));
    // Its journal belongs to it, not to the fresh store.
    for (const char* suffix : {"-wal", "-shm"})
        if (QFileInfo::exists(FPath + QLatin1String(suffix)))
            QFile::rename(FPath + QLatin1String(suffix), target + QLatin1String(suffix));
    QFile::remove(DamageMark(FPath));
    FBrokenFile = target;
    qCWarning(lcDesk, "the store %s could not be read (%s); moved aside as %s, a fresh one started",
              qUtf8Printable(FPath), qUtf8Printable(why), qUtf8Printable(target));
}

template <typename F> void TStore::Transaction(const char* what, F&& change) {
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    try {
        // IMMEDIATE takes the write lock at once, so the busy timeout covers
        // the whole change rather than failing midway on an upgrade.
        TQuery(db, QStringLiteral("BEGIN IMMEDIATE")).Exec();
    } catch (const TQuery::TSqlFailure& f) {
        qCWarning(lcDesk, "%s: %s", what, qUtf8Printable(f.Error.text()));
        throw TStoreError(std::string(what) + ": " + f.Error.text().toStdString(),
                          UserText(f.Error, FPath));
    }
    try {
        change();
        TQuery(db, QStringLiteral("COMMIT")).Exec();
    } catch (const TQuery::TSqlFailure& f) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        NoteDamage(f.Error, FPath);
        qCWarning(lcDesk, "%s failed, nothing kept: %s", what, qUtf8Printable(f.Error.text()));
        throw TStoreError(std::string(what) + ": " + f.Error.text().toStdString(),
                          UserText(f.Error, FPath));
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

namespace {

template <typename F> auto Read(const QString& connection, const QString& path, F&& read) {
    try {
        return read(QSqlDatabase::database(connection, false));
    } catch (const TQuery::TSqlFailure& f) {
        NoteDamage(f.Error, path);
        throw TStoreError(f.Error.text().toStdString(), UserText(f.Error, path));
    }
}

const QString kSearchColumns = QStringLiteral(
    "s.id, s.name, s.entry, s.category_name, s.interval_s, s.created, s.last_check, "
    "s.next_check, s.failures, s.last_error, s.last_looked, "
    "(SELECT count(*) FROM seen_item i WHERE i.search_id = s.id AND i.first_seen > s.last_looked)");

TSavedSearch SearchFrom(const QSqlQuery& r) {
    TSavedSearch s;
    s.Id = r.value(0).toLongLong();
    s.Name = Str(r.value(1));
    s.Entry = EntryFromJson(Str(r.value(2))).value_or(search::TSearchEntry{});
    s.CategoryName = Str(r.value(3));
    s.IntervalSeconds = r.value(4).toInt();
    s.Created = r.value(5).toLongLong();
    s.LastCheck = r.value(6).toLongLong();
    s.NextCheck = r.value(7).toLongLong();
    s.Failures = r.value(8).toInt();
    s.LastError = Str(r.value(9));
    s.LastLooked = r.value(10).toLongLong();
    s.NewSinceLooked = r.value(11).toInt();
    return s;
}

const char* ListingName(EListing listing) {
    switch (listing) {
    case EListing::Delisted:
        return "delisted";
    case EListing::Gone:
        return "gone";
    case EListing::OnSale:
        break;
    }
    return "onsale";
}

EListing ListingFromName(const std::string& name) {
    return name == "delisted" ? EListing::Delisted
           : name == "gone"   ? EListing::Gone
                              : EListing::OnSale;
}

const QString kWatchedColumns = QStringLiteral(
    "w.iid, w.title, w.pic_url, w.nick, w.city, w.price_cents, w.post_fee_cents, w.volume, "
    "w.score, w.link, w.added, w.target_cents, w.note, w.alerted_drop_cents, w.target_alerted, "
    "w.missing_since, "
    "(SELECT min(price_cents + post_fee_cents) FROM observation o WHERE o.iid = w.iid), "
    "(SELECT price_cents + post_fee_cents FROM observation o WHERE o.iid = w.iid ORDER BY id "
    "LIMIT 1), "
    "(SELECT time FROM observation o WHERE o.iid = w.iid ORDER BY id LIMIT 1), "
    "(SELECT time FROM observation o WHERE o.iid = w.iid ORDER BY id DESC LIMIT 1), "
    "w.listing, w.last_read, w.next_read");

TWatchedItem WatchedFrom(const QSqlQuery& r) {
    TWatchedItem w;
    TFoundItem& f = w.Item;
    f.Iid = Str(r.value(0));
    f.Title = Str(r.value(1));
    f.PicUrl = Str(r.value(2));
    f.Nick = Str(r.value(3));
    f.City = Str(r.value(4));
    f.PriceCents = r.value(5).toLongLong();
    f.PostFeeCents = r.value(6).toLongLong();
    f.Volume = r.value(7).toInt();
    f.Score = r.value(8).toInt();
    f.Link = Str(r.value(9));
    w.Added = r.value(10).toLongLong();
    w.TargetCents = Opt(r.value(11));
    w.Note = Str(r.value(12));
    w.AlertedDropCents = Opt(r.value(13));
    w.TargetAlerted = r.value(14).toInt() != 0;
    w.MissingSince = r.value(15).toLongLong();
    w.LowestLandedCents = Opt(r.value(16));
    w.FirstLandedCents = Opt(r.value(17));
    w.FirstSeen = r.value(18).toLongLong();
    w.LastSeen = r.value(19).toLongLong();
    w.Listing = ListingFromName(Str(r.value(20)));
    w.LastRead = r.value(21).toLongLong();
    w.NextRead = r.value(22).toLongLong();
    return w;
}

} // namespace

std::vector<TSavedSearch> TStore::SavedSearches() const {
    return Read(FConnection, FPath, [](const QSqlDatabase& db) {
        TQuery q(db,
                 QStringLiteral("SELECT %1 FROM saved_search s ORDER BY s.id").arg(kSearchColumns));
        std::vector<TSavedSearch> out;
        for (QSqlQuery& r = q.Exec(); r.next();)
            out.push_back(SearchFrom(r));
        return out;
    });
}

std::optional<TSavedSearch> TStore::SavedSearch(std::int64_t id) const {
    return Read(FConnection, FPath, [id](const QSqlDatabase& db) -> std::optional<TSavedSearch> {
        TQuery q(
            db, QStringLiteral("SELECT %1 FROM saved_search s WHERE s.id = ?").arg(kSearchColumns));
        QSqlQuery& r = q.Bind(Int(id)).Exec();
        if (!r.next())
            return std::nullopt;
        return SearchFrom(r);
    });
}

std::int64_t TStore::AddSavedSearch(const TSavedSearch& s, TTime now) {
    std::int64_t id = 0;
    Transaction("save search", [&] {
        const QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        TQuery q(db, QStringLiteral("INSERT INTO saved_search (name, entry, category_name, "
                                    "interval_s, created, next_check, last_looked) "
                                    "VALUES (?, ?, ?, ?, ?, ?, ?)"));
        QSqlQuery& r = q.Bind(Text(s.Name))
                           .Bind(Text(EntryToJson(s.Entry)))
                           .Bind(Text(s.CategoryName))
                           .Bind(s.IntervalSeconds)
                           .Bind(Int(now))
                           .Bind(Int(s.IntervalSeconds > 0 ? now : 0))
                           .Bind(Int(now))
                           .Exec();
        id = r.lastInsertId().toLongLong();
    });
    return id;
}

void TStore::RenameSavedSearch(std::int64_t id, const std::string& name) {
    Transaction("rename search", [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("UPDATE saved_search SET name = ? WHERE id = ?"))
            .Bind(Text(name))
            .Bind(Int(id))
            .Exec();
    });
}

void TStore::SetCheckInterval(std::int64_t id, std::int32_t seconds, TTime now) {
    Transaction("set check interval", [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("UPDATE saved_search SET interval_s = ?, next_check = ?, "
                              "failures = 0 WHERE id = ?"))
            .Bind(seconds)
            .Bind(Int(seconds > 0 ? now : 0))
            .Bind(Int(id))
            .Exec();
    });
}

void TStore::RemoveSavedSearch(std::int64_t id) {
    Transaction("remove search", [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("DELETE FROM saved_search WHERE id = ?"))
            .Bind(Int(id))
            .Exec();
    });
}

void TStore::MarkLooked(std::int64_t id, TTime now) {
    Transaction("mark looked", [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("UPDATE saved_search SET last_looked = ? WHERE id = ?"))
            .Bind(Int(now))
            .Bind(Int(id))
            .Exec();
    });
}

std::vector<TWatchedItem> TStore::WatchedItems() const {
    return Read(FConnection, FPath, [](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT %1 FROM watched_item w ORDER BY w.added, w.iid")
                         .arg(kWatchedColumns));
        std::vector<TWatchedItem> out;
        for (QSqlQuery& r = q.Exec(); r.next();)
            out.push_back(WatchedFrom(r));
        return out;
    });
}

std::optional<TWatchedItem> TStore::WatchedItem(const std::string& iid) const {
    return Read(FConnection, FPath, [&iid](const QSqlDatabase& db) -> std::optional<TWatchedItem> {
        TQuery q(
            db,
            QStringLiteral("SELECT %1 FROM watched_item w WHERE w.iid = ?").arg(kWatchedColumns));
        QSqlQuery& r = q.Bind(Text(iid)).Exec();
        if (!r.next())
            return std::nullopt;
        return WatchedFrom(r);
    });
}

bool TStore::IsWatched(const std::string& iid) const {
    return Read(FConnection, FPath, [&iid](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT 1 FROM watched_item WHERE iid = ?"));
        return q.Bind(Text(iid)).Exec().next();
    });
}

namespace {

// Writes the observation of `item` when it differs from the item's last one;
// thins the item's history once it grows beyond the bound. True when written.
bool Observe(const QSqlDatabase& db, const TFoundItem& item, TTime now) {
    TQuery last(db, QStringLiteral("SELECT price_cents, post_fee_cents, volume FROM observation "
                                   "WHERE iid = ? ORDER BY id DESC LIMIT 1"));
    QSqlQuery& r = last.Bind(Text(item.Iid)).Exec();
    if (r.next() && r.value(0).toLongLong() == item.PriceCents &&
        r.value(1).toLongLong() == item.PostFeeCents && r.value(2).toInt() == item.Volume)
        return false;
    r.finish();
    // The watched item shows its latest price.
    TQuery(db, QStringLiteral("UPDATE watched_item SET price_cents = ?, post_fee_cents = ?, "
                              "volume = ? WHERE iid = ?"))
        .Bind(Int(item.PriceCents))
        .Bind(Int(item.PostFeeCents))
        .Bind(item.Volume)
        .Bind(Text(item.Iid))
        .Exec();
    TQuery(db, QStringLiteral("INSERT INTO observation (iid, time, price_cents, post_fee_cents, "
                              "volume) VALUES (?, ?, ?, ?, ?)"))
        .Bind(Text(item.Iid))
        .Bind(Int(now))
        .Bind(Int(item.PriceCents))
        .Bind(Int(item.PostFeeCents))
        .Bind(item.Volume)
        .Exec();
    TQuery count(db, QStringLiteral("SELECT count(*) FROM observation WHERE iid = ?"));
    QSqlQuery& c = count.Bind(Text(item.Iid)).Exec();
    if (c.next() && c.value(0).toInt() > kMaxObservationsPerItem) {
        c.finish();
        std::vector<TObservation> history;
        TQuery all(db, QStringLiteral("SELECT id, time, price_cents, post_fee_cents, volume FROM "
                                      "observation WHERE iid = ? ORDER BY id"));
        for (QSqlQuery& h = all.Bind(Text(item.Iid)).Exec(); h.next();)
            history.push_back({item.Iid, h.value(1).toLongLong(), h.value(2).toLongLong(),
                               h.value(3).toLongLong(), h.value(4).toInt(),
                               h.value(0).toLongLong()});
        // Thin to three quarters, so it is not done again at the next change.
        TQuery del(db, QStringLiteral("DELETE FROM observation WHERE id = ?"));
        for (std::int64_t id : ThinObservations(history, kMaxObservationsPerItem * 3 / 4)) {
            del.Bind(Int(id)).Exec();
        }
    }
    return true;
}

} // namespace

void TStore::Watch(const TFoundItem& item, TTime now) {
    Transaction("watch", [&] {
        const QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        TQuery(db, QStringLiteral(
                       "INSERT INTO watched_item (iid, title, pic_url, nick, city, price_cents, "
                       "post_fee_cents, volume, score, link, added) VALUES (?,?,?,?,?,?,?,?,?,?,?) "
                       "ON CONFLICT(iid) DO UPDATE SET title = excluded.title, pic_url = "
                       "excluded.pic_url, nick = excluded.nick, city = excluded.city, price_cents "
                       "= excluded.price_cents, post_fee_cents = excluded.post_fee_cents, volume "
                       "= excluded.volume, score = excluded.score, link = excluded.link"))
            .Bind(Text(item.Iid))
            .Bind(Text(item.Title))
            .Bind(Text(item.PicUrl))
            .Bind(Text(item.Nick))
            .Bind(Text(item.City))
            .Bind(Int(item.PriceCents))
            .Bind(Int(item.PostFeeCents))
            .Bind(item.Volume)
            .Bind(item.Score)
            .Bind(Text(item.Link))
            .Bind(Int(now))
            .Exec();
        Observe(db, item, now);
    });
}

void TStore::Unwatch(const std::vector<std::string>& iids) {
    Transaction("unwatch", [&] {
        TQuery q(QSqlDatabase::database(FConnection, false),
                 QStringLiteral("DELETE FROM watched_item WHERE iid = ?"));
        for (const std::string& iid : iids)
            q.Bind(Text(iid)).Exec();
    });
}

void TStore::SetTarget(const std::string& iid, std::optional<std::int64_t> cents) {
    Transaction("set target", [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("UPDATE watched_item SET target_cents = ?, target_alerted = 0 "
                              "WHERE iid = ?"))
            .Bind(OptInt(cents))
            .Bind(Text(iid))
            .Exec();
    });
}

void TStore::SetNote(const std::string& iid, const std::string& note) {
    Transaction("set note", [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("UPDATE watched_item SET note = ? WHERE iid = ?"))
            .Bind(Text(note))
            .Bind(Text(iid))
            .Exec();
    });
}

int TStore::RecordObservations(const std::vector<TFoundItem>& items, TTime now) {
    int written = 0;
    Transaction("record observations", [&] {
        const QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        TQuery kept(db, QStringLiteral("SELECT EXISTS (SELECT 1 FROM watched_item WHERE iid = ?) "
                                       "OR EXISTS (SELECT 1 FROM seen_item WHERE iid = ?)"));
        for (const TFoundItem& item : items) {
            QSqlQuery& r = kept.Bind(Text(item.Iid)).Bind(Text(item.Iid)).Exec();
            const bool wanted = r.next() && r.value(0).toBool();
            r.finish();
            if (wanted && Observe(db, item, now))
                ++written;
        }
    });
    return written;
}

std::vector<TObservation> TStore::Observations(const std::string& iid) const {
    return Read(FConnection, FPath, [&iid](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT id, time, price_cents, post_fee_cents, volume FROM "
                                    "observation WHERE iid = ? ORDER BY id"));
        std::vector<TObservation> out;
        for (QSqlQuery& r = q.Bind(Text(iid)).Exec(); r.next();)
            out.push_back({iid, r.value(1).toLongLong(), r.value(2).toLongLong(),
                           r.value(3).toLongLong(), r.value(4).toInt(), r.value(0).toLongLong()});
        return out;
    });
}

void TStore::ApplyRead(const TReadOutcome& o) {
    Transaction("apply read", [&] {
        const QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        TQuery(db, QStringLiteral("UPDATE watched_item SET last_read = ?, next_read = ? "
                                  "WHERE iid = ?"))
            .Bind(Int(o.Time))
            .Bind(Int(o.NextRead))
            .Bind(Text(o.Iid))
            .Exec();
        if (o.Memory)
            TQuery(db, QStringLiteral("UPDATE watched_item SET alerted_drop_cents = ?, "
                                      "target_alerted = ?, missing_since = ?, listing = ? "
                                      "WHERE iid = ?"))
                .Bind(OptInt(o.Memory->AlertedDropCents))
                .Bind(o.Memory->TargetAlerted ? 1 : 0)
                .Bind(Int(o.Memory->MissingSince))
                .Bind(Text(ListingName(o.Memory->Listing)))
                .Bind(Text(o.Iid))
                .Exec();
        if (o.Found)
            Observe(db, *o.Found, o.Time);
    });
}

void TStore::ApplyCheck(const TCheckOutcome& o) {
    Transaction("apply check", [&] {
        const QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        TQuery(db, QStringLiteral("UPDATE saved_search SET last_check = ?, next_check = ?, "
                                  "failures = ?, last_error = ? WHERE id = ?"))
            .Bind(Int(o.Time))
            .Bind(Int(o.NextCheck))
            .Bind(o.Failures)
            .Bind(Text(o.Ok ? std::string() : o.Error))
            .Bind(Int(o.SearchId))
            .Exec();
        if (!o.Ok)
            return;
        TQuery seen(db, QStringLiteral("INSERT INTO seen_item (search_id, iid, first_seen, "
                                       "last_seen) VALUES (?, ?, ?, ?) ON CONFLICT(search_id, "
                                       "iid) DO UPDATE SET last_seen = excluded.last_seen"));
        for (const TFoundItem& item : o.Found)
            seen.Bind(Int(o.SearchId))
                .Bind(Text(item.Iid))
                .Bind(Int(o.Baseline ? 0 : o.Time))
                .Bind(Int(o.Time))
                .Exec();
        // The market's list and its rules need the titles and sellers.
        TQuery shown(
            db, QStringLiteral("INSERT INTO found_item (iid, title, pic_url, nick, city, score, "
                               "link) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(iid) DO UPDATE SET "
                               "title = excluded.title, pic_url = excluded.pic_url, nick = "
                               "excluded.nick, city = excluded.city, score = excluded.score, link "
                               "= excluded.link"));
        for (const TFoundItem& item : o.Found)
            shown.Bind(Text(item.Iid))
                .Bind(Text(item.Title))
                .Bind(Text(item.PicUrl))
                .Bind(Text(item.Nick))
                .Bind(Text(item.City))
                .Bind(item.Score)
                .Bind(Text(item.Link))
                .Exec();
        for (const TFoundItem& item : o.Found)
            Observe(db, item, o.Time);
        TQuery memory(db, QStringLiteral("UPDATE watched_item SET alerted_drop_cents = ?, "
                                         "target_alerted = ?, missing_since = ? WHERE iid = ?"));
        for (const TWatchedItem& w : o.AlertMemory)
            memory.Bind(OptInt(w.AlertedDropCents))
                .Bind(w.TargetAlerted ? 1 : 0)
                .Bind(Int(w.MissingSince))
                .Bind(Text(w.Item.Iid))
                .Exec();
    });
}

void TStore::RecordSweep(std::int64_t id, const std::vector<TFoundItem>& items, TTime time) {
    Transaction("record sweep", [&] {
        const QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        TQuery seen(db, QStringLiteral("INSERT INTO seen_item (search_id, iid, first_seen, "
                                       "last_seen) VALUES (?, ?, 0, ?) ON CONFLICT(search_id, "
                                       "iid) DO UPDATE SET last_seen = max(last_seen, "
                                       "excluded.last_seen)"));
        TQuery shown(
            db, QStringLiteral("INSERT INTO found_item (iid, title, pic_url, nick, city, score, "
                               "link) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(iid) DO UPDATE SET "
                               "title = excluded.title, pic_url = excluded.pic_url, nick = "
                               "excluded.nick, city = excluded.city, score = excluded.score, link "
                               "= excluded.link"));
        for (const TFoundItem& item : items) {
            seen.Bind(Int(id)).Bind(Text(item.Iid)).Bind(Int(time)).Exec();
            shown.Bind(Text(item.Iid))
                .Bind(Text(item.Title))
                .Bind(Text(item.PicUrl))
                .Bind(Text(item.Nick))
                .Bind(Text(item.City))
                .Bind(item.Score)
                .Bind(Text(item.Link))
                .Exec();
            Observe(db, item, time);
        }
    });
}

std::vector<std::string> TStore::SeenIds(std::int64_t id) const {
    return Read(FConnection, FPath, [id](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT iid FROM seen_item WHERE search_id = ?"));
        std::vector<std::string> out;
        for (QSqlQuery& r = q.Bind(Int(id)).Exec(); r.next();)
            out.push_back(Str(r.value(0)));
        return out;
    });
}

std::string TStore::Preference(const std::string& key) const {
    return Read(FConnection, FPath, [&key](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT value FROM preference WHERE key = ?"));
        QSqlQuery& r = q.Bind(Text(key)).Exec();
        return r.next() ? Str(r.value(0)) : std::string();
    });
}

void TStore::SetPreference(const std::string& key, const std::string& value) {
    Transaction("set preference", [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("INSERT INTO preference (key, value) VALUES (?, ?) "
                              "ON CONFLICT(key) DO UPDATE SET value = excluded.value"))
            .Bind(Text(key))
            .Bind(Text(value))
            .Exec();
    });
}

int TStore::CountCall(std::int64_t day) {
    int calls = 1;
    Transaction("count a call", [&] {
        const QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        const auto read = [&db](const char* key) {
            TQuery q(db, QStringLiteral("SELECT value FROM preference WHERE key = ?"));
            QSqlQuery& r = q.Bind(Text(key)).Exec();
            return r.next() ? r.value(0).toLongLong() : -1;
        };
        if (read("budget.day") == day)
            calls = static_cast<int>(std::max<qlonglong>(0, read("budget.calls"))) + 1;
        TQuery set(db, QStringLiteral("INSERT INTO preference (key, value) VALUES (?, ?) "
                                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
        set.Bind(Text("budget.day")).Bind(Text(std::to_string(day))).Exec();
        set.Bind(Text("budget.calls")).Bind(Text(std::to_string(calls))).Exec();
    });
    return calls;
}

std::int64_t TStore::SizeOnDisk() const {
    std::int64_t size = 0;
    for (const char* suffix : {"", "-wal", "-shm"})
        size += QFileInfo(FPath + QLatin1String(suffix)).size();
    return size;
}

namespace {

const QString kRuleColumns = QStringLiteral("id, kind, text, folded, search_id, created");

TRule RuleFrom(const QSqlQuery& r) {
    TRule rule;
    rule.Id = r.value(0).toLongLong();
    rule.Kind = RuleKindFromName(Str(r.value(1))).value_or(ERuleKind::Word);
    rule.Text = Str(r.value(2));
    rule.Folded = Str(r.value(3));
    rule.SearchId = Opt(r.value(4));
    rule.Created = r.value(5).toLongLong();
    return rule;
}

} // namespace

std::int64_t TStore::AddRule(const TRule& rule, TTime now) {
    const std::string folded = FoldForMatch(rule.Text);
    if (folded.empty())
        return 0;
    std::int64_t id = 0;
    Transaction("add rule", [&] {
        const QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        const QString kind = QString::fromLatin1(RuleKindName(rule.Kind));
        TQuery(db, QStringLiteral("INSERT INTO exclusion_rule (kind, text, folded, search_id, "
                                  "created) VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"))
            .Bind(kind)
            .Bind(Text(rule.Text))
            .Bind(Text(folded))
            .Bind(OptInt(rule.SearchId))
            .Bind(Int(now))
            .Exec();
        TQuery q(db, QStringLiteral("SELECT id FROM exclusion_rule WHERE kind = ? AND folded = ? "
                                    "AND ifnull(search_id, 0) = ?"));
        QSqlQuery& r = q.Bind(kind).Bind(Text(folded)).Bind(Int(rule.SearchId.value_or(0))).Exec();
        if (r.next())
            id = r.value(0).toLongLong();
    });
    return id;
}

void TStore::RemoveRule(std::int64_t id) {
    Transaction("remove rule", [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("DELETE FROM exclusion_rule WHERE id = ?"))
            .Bind(Int(id))
            .Exec();
    });
}

std::vector<TRule> TStore::Rules() const {
    return Read(FConnection, FPath, [](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT %1 FROM exclusion_rule ORDER BY id").arg(kRuleColumns));
        std::vector<TRule> out;
        for (QSqlQuery& r = q.Exec(); r.next();)
            out.push_back(RuleFrom(r));
        return out;
    });
}

std::vector<TRule> TStore::Rules(std::int64_t searchId) const {
    return Read(FConnection, FPath, [searchId](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT %1 FROM exclusion_rule WHERE search_id IS NULL OR "
                                    "search_id = ? ORDER BY id")
                         .arg(kRuleColumns));
        std::vector<TRule> out;
        for (QSqlQuery& r = q.Bind(Int(searchId)).Exec(); r.next();)
            out.push_back(RuleFrom(r));
        return out;
    });
}

namespace {

const QString kSnapshotColumns = QStringLiteral(
    "id, time, search_id, entry, items_read, items_excluded, pages_read, complete, count, "
    "landed, without_post_fee, lowest_cents, p10_cents, q1_cents, median_cents, q3_cents, "
    "p90_cents, highest_cents, mean_lowest5_cents");

// The figures' members in the order of their columns.
constexpr std::optional<std::int64_t> TMarketSnapshot::*kFigures[] = {
    &TMarketSnapshot::LowestCents,  &TMarketSnapshot::P10Cents,        &TMarketSnapshot::Q1Cents,
    &TMarketSnapshot::MedianCents,  &TMarketSnapshot::Q3Cents,         &TMarketSnapshot::P90Cents,
    &TMarketSnapshot::HighestCents, &TMarketSnapshot::MeanLowest5Cents};

TMarketSnapshot SnapshotFrom(const QSqlQuery& r) {
    TMarketSnapshot s;
    s.Id = r.value(0).toLongLong();
    s.Time = r.value(1).toLongLong();
    s.SearchId = Opt(r.value(2));
    if (!r.value(3).isNull())
        s.Entry = EntryFromJson(Str(r.value(3))).value_or(search::TSearchEntry{});
    s.ItemsRead = r.value(4).toInt();
    s.ItemsExcluded = r.value(5).toInt();
    s.PagesRead = r.value(6).toInt();
    s.Complete = r.value(7).toInt() != 0;
    s.Count = r.value(8).toInt();
    s.Landed = r.value(9).toInt();
    s.WithoutPostFee = r.value(10).toInt();
    int column = 11;
    for (auto figure : kFigures)
        s.*figure = Opt(r.value(column++));
    return s;
}

} // namespace

std::int64_t TStore::AddSnapshot(const TMarketSnapshot& s) {
    std::int64_t id = 0;
    Transaction("add snapshot", [&] {
        TQuery q(QSqlDatabase::database(FConnection, false),
                 QStringLiteral("INSERT INTO market_snapshot (%1) VALUES "
                                "(NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                     .arg(kSnapshotColumns));
        q.Bind(Int(s.Time))
            .Bind(OptInt(s.SearchId))
            .Bind(s.Entry ? Text(EntryToJson(*s.Entry)) : QVariant(QMetaType(QMetaType::QString)))
            .Bind(s.ItemsRead)
            .Bind(s.ItemsExcluded)
            .Bind(s.PagesRead)
            .Bind(s.Complete ? 1 : 0)
            .Bind(s.Count)
            .Bind(s.Landed)
            .Bind(s.WithoutPostFee);
        for (auto figure : kFigures)
            q.Bind(OptInt(s.*figure));
        id = q.Exec().lastInsertId().toLongLong();
    });
    return id;
}

std::vector<TMarketSnapshot> TStore::Snapshots(std::int64_t searchId) const {
    return Read(FConnection, FPath, [searchId](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT %1 FROM market_snapshot WHERE search_id = ? "
                                    "ORDER BY time, id")
                         .arg(kSnapshotColumns));
        std::vector<TMarketSnapshot> out;
        for (QSqlQuery& r = q.Bind(Int(searchId)).Exec(); r.next();)
            out.push_back(SnapshotFrom(r));
        return out;
    });
}

std::vector<TMarketSnapshot> TStore::SnapshotsOfEntry(const search::TSearchEntry& entry) const {
    return Read(FConnection, FPath, [&entry](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT %1 FROM market_snapshot WHERE entry = ? "
                                    "ORDER BY time, id")
                         .arg(kSnapshotColumns));
        std::vector<TMarketSnapshot> out;
        for (QSqlQuery& r = q.Bind(Text(EntryToJson(entry))).Exec(); r.next();)
            out.push_back(SnapshotFrom(r));
        return out;
    });
}

std::vector<TStore::TSeenItem> TStore::FoundItems(std::int64_t searchId) const {
    return Read(FConnection, FPath, [searchId](const QSqlDatabase& db) {
        // An item found before the market was kept may lack its shown values.
        TQuery q(db, QStringLiteral(
                         "SELECT s.iid, f.title, f.pic_url, f.nick, f.city, f.score, f.link, "
                         "s.first_seen, s.last_seen, o.price_cents, o.post_fee_cents, o.volume, "
                         "o.time FROM seen_item s LEFT JOIN found_item f ON f.iid = s.iid "
                         "LEFT JOIN observation o ON o.id = (SELECT max(id) FROM observation "
                         "WHERE iid = s.iid) WHERE s.search_id = ? ORDER BY s.last_seen DESC, "
                         "s.iid"));
        std::vector<TSeenItem> out;
        for (QSqlQuery& r = q.Bind(Int(searchId)).Exec(); r.next();) {
            TSeenItem s;
            TFoundItem& f = s.Item;
            f.Iid = Str(r.value(0));
            f.Title = Str(r.value(1));
            f.PicUrl = Str(r.value(2));
            f.Nick = Str(r.value(3));
            f.City = Str(r.value(4));
            f.Score = r.value(5).toInt();
            f.Link = Str(r.value(6));
            s.FirstSeen = r.value(7).toLongLong();
            s.LastSeen = r.value(8).toLongLong();
            f.PriceCents = r.value(9).toLongLong();
            f.PostFeeCents = r.value(10).toLongLong();
            f.Volume = r.value(11).toInt();
            s.Observed = r.value(12).toLongLong();
            out.push_back(std::move(s));
        }
        return out;
    });
}

std::vector<TStore::TSeenMark> TStore::SeenItems(std::int64_t id) const {
    return Read(FConnection, FPath, [id](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT iid, first_seen FROM seen_item WHERE search_id = ?"));
        std::vector<TSeenMark> out;
        for (QSqlQuery& r = q.Bind(Int(id)).Exec(); r.next();)
            out.push_back({Str(r.value(0)), r.value(1).toLongLong()});
        return out;
    });
}

TMarketHistory TStore::MarketHistory(std::int64_t searchId) const {
    return Read(FConnection, FPath, [searchId](const QSqlDatabase& db) {
        TMarketHistory history;
        TQuery times(db, QStringLiteral("SELECT DISTINCT time FROM market_snapshot WHERE "
                                        "search_id = ? ORDER BY time"));
        for (QSqlQuery& r = times.Bind(Int(searchId)).Exec(); r.next();)
            history.Checks.push_back({r.value(0).toLongLong(), {}});
        // Items by iid, each with its whole kept history, oldest first.
        TQuery items(db, QStringLiteral(
                             "SELECT s.iid, f.title, f.pic_url, f.nick, f.city, f.score, f.link, "
                             "s.first_seen, s.last_seen, o.time, o.price_cents, o.post_fee_cents, "
                             "o.volume FROM seen_item s LEFT JOIN found_item f ON f.iid = s.iid "
                             "JOIN observation o ON o.iid = s.iid WHERE s.search_id = ? "
                             "ORDER BY s.iid, o.id"));
        struct TSpan {
            TTime First = 0, Last = 0;
            std::vector<TObservation> Seen;
        };
        std::vector<TSpan> spans;
        for (QSqlQuery& r = items.Bind(Int(searchId)).Exec(); r.next();) {
            const std::string iid = Str(r.value(0));
            if (history.Items.empty() || history.Items.back().Iid != iid) {
                TFoundItem f;
                f.Iid = iid;
                f.Title = Str(r.value(1));
                f.PicUrl = Str(r.value(2));
                f.Nick = Str(r.value(3));
                f.City = Str(r.value(4));
                f.Score = r.value(5).toInt();
                f.Link = Str(r.value(6));
                history.Items.push_back(std::move(f));
                spans.push_back({r.value(7).toLongLong(), r.value(8).toLongLong(), {}});
            }
            TObservation o{iid, r.value(9).toLongLong(), r.value(10).toLongLong(),
                           r.value(11).toLongLong(), r.value(12).toInt()};
            TFoundItem& latest = history.Items.back();
            latest.PriceCents = o.PriceCents;
            latest.PostFeeCents = o.PostFeeCents;
            latest.Volume = o.Volume;
            spans.back().Seen.push_back(std::move(o));
        }
        for (TMarketHistory::TCheck& check : history.Checks)
            for (std::size_t i = 0; i < spans.size(); ++i) {
                const TSpan& span = spans[i];
                if (span.First > check.Time || span.Last < check.Time)
                    continue;
                // The latest observation not after the check.
                const auto after =
                    std::upper_bound(span.Seen.begin(), span.Seen.end(), check.Time,
                                     [](TTime t, const TObservation& o) { return t < o.Time; });
                if (after == span.Seen.begin())
                    continue;
                const TObservation& then = *std::prev(after);
                check.Prices.push_back({i, then.PriceCents, then.PostFeeCents});
            }
        return history;
    });
}

std::int64_t TStore::RestoreSavedSearch(const TSavedSearch& s, const std::vector<TSeenMark>& seen) {
    std::int64_t id = 0;
    Transaction("restore search", [&] {
        const QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        TQuery taken(db, QStringLiteral("SELECT 1 FROM saved_search WHERE id = ?"));
        const bool free = !taken.Bind(Int(s.Id)).Exec().next();
        TQuery q(db, QStringLiteral("INSERT INTO saved_search (id, name, entry, category_name, "
                                    "interval_s, created, last_check, next_check, failures, "
                                    "last_error, last_looked) VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
        QSqlQuery& r =
            q.Bind(OptInt(free && s.Id > 0 ? std::optional<std::int64_t>(s.Id) : std::nullopt))
                .Bind(Text(s.Name))
                .Bind(Text(EntryToJson(s.Entry)))
                .Bind(Text(s.CategoryName))
                .Bind(s.IntervalSeconds)
                .Bind(Int(s.Created))
                .Bind(Int(s.LastCheck))
                .Bind(Int(s.NextCheck))
                .Bind(s.Failures)
                .Bind(Text(s.LastError))
                .Bind(Int(s.LastLooked))
                .Exec();
        id = r.lastInsertId().toLongLong();
        TQuery item(db, QStringLiteral("INSERT OR IGNORE INTO seen_item (search_id, iid, "
                                       "first_seen) VALUES (?, ?, ?)"));
        for (const TSeenMark& i : seen)
            item.Bind(Int(id)).Bind(Text(i.Iid)).Bind(Int(i.FirstSeen)).Exec();
    });
    return id;
}

void TStore::RestoreWatched(const std::vector<TWatchedItem>& items,
                            const std::vector<TObservation>& observations) {
    Transaction("restore watched", [&] {
        const QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        TQuery q(db, QStringLiteral(
                         "INSERT INTO watched_item (iid, title, pic_url, nick, city, price_cents, "
                         "post_fee_cents, volume, score, link, added, target_cents, note, "
                         "alerted_drop_cents, target_alerted, missing_since) "
                         "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(iid) DO UPDATE SET "
                         "added = min(added, excluded.added), target_cents = "
                         "excluded.target_cents, note = excluded.note"));
        for (const TWatchedItem& w : items) {
            const TFoundItem& f = w.Item;
            q.Bind(Text(f.Iid))
                .Bind(Text(f.Title))
                .Bind(Text(f.PicUrl))
                .Bind(Text(f.Nick))
                .Bind(Text(f.City))
                .Bind(Int(f.PriceCents))
                .Bind(Int(f.PostFeeCents))
                .Bind(f.Volume)
                .Bind(f.Score)
                .Bind(Text(f.Link))
                .Bind(Int(w.Added))
                .Bind(OptInt(w.TargetCents))
                .Bind(Text(w.Note))
                .Bind(OptInt(w.AlertedDropCents))
                .Bind(w.TargetAlerted ? 1 : 0)
                .Bind(Int(w.MissingSince))
                .Exec();
        }
        TQuery o(db, QStringLiteral("INSERT OR IGNORE INTO observation (id, iid, time, "
                                    "price_cents, post_fee_cents, volume) VALUES (?,?,?,?,?,?)"));
        for (const TObservation& ob : observations)
            o.Bind(Int(ob.Id))
                .Bind(Text(ob.Iid))
                .Bind(Int(ob.Time))
                .Bind(Int(ob.PriceCents))
                .Bind(Int(ob.PostFeeCents))
                .Bind(ob.Volume)
                .Exec();
    });
}

std::int64_t TStore::DataVersion() const {
    return Read(FConnection, FPath, [](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("PRAGMA data_version"));
        QSqlQuery& r = q.Exec();
        return r.next() ? r.value(0).toLongLong() : 0;
    });
}

namespace {

const char* const kPausedKey = "alerts.paused";
const char* const kMinDropCentsKey = "alerts.min_drop_cents";
const char* const kMinDropPercentKey = "alerts.min_drop_percent";

const char* FateName(EAlertFate fate) {
    switch (fate) {
    case EAlertFate::Undelivered:
        return "undelivered";
    case EAlertFate::Muted:
        return "muted";
    case EAlertFate::Paused:
        return "paused";
    case EAlertFate::Notified:
        break;
    }
    return "notified";
}

EAlertFate FateFromName(const std::string& name) {
    return name == "undelivered" ? EAlertFate::Undelivered
           : name == "muted"     ? EAlertFate::Muted
           : name == "paused"    ? EAlertFate::Paused
                                 : EAlertFate::Notified;
}

// A stored number, or `fallback` when unset or not a number (another
// version's value, a hand edit).
std::int64_t NumberOr(const std::string& text, std::int64_t fallback) {
    bool ok = false;
    const qlonglong v = QString::fromStdString(text).toLongLong(&ok);
    return ok && v >= 0 ? v : fallback;
}

} // namespace

TDropRule TStore::DropRule() const {
    TDropRule rule;
    rule.MinCents = NumberOr(Preference(kMinDropCentsKey), kMinDropCents);
    rule.MinPercent = static_cast<int>(
        std::min<std::int64_t>(100, NumberOr(Preference(kMinDropPercentKey), kMinDropPercent)));
    return rule;
}

TAlertSettings TStore::AlertSettings() const {
    TAlertSettings out;
    out.Drop = DropRule();
    out.Paused = Preference(kPausedKey) == "1";
    Read(FConnection, FPath, [&out](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT search_id, iid FROM alert_mute"));
        for (QSqlQuery& r = q.Exec(); r.next();) {
            if (r.value(0).isNull())
                out.MutedItems.insert(Str(r.value(1)));
            else
                out.MutedSearches.insert(r.value(0).toLongLong());
        }
        return 0;
    });
    return out;
}

void TStore::SetDropRule(const TDropRule& rule) {
    Transaction("set minimum drop", [&] {
        TQuery set(QSqlDatabase::database(FConnection, false),
                   QStringLiteral("INSERT INTO preference (key, value) VALUES (?, ?) "
                                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
        set.Bind(Text(kMinDropCentsKey))
            .Bind(Text(std::to_string(std::max<std::int64_t>(0, rule.MinCents))))
            .Exec();
        set.Bind(Text(kMinDropPercentKey))
            .Bind(Text(std::to_string(std::clamp(rule.MinPercent, 0, 100))))
            .Exec();
    });
}

void TStore::SetAlertsPaused(bool paused) {
    SetPreference(kPausedKey, paused ? "1" : "0");
}

void TStore::SetSearchMuted(std::int64_t id, bool muted) {
    Transaction("mute search", [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               muted ? QStringLiteral("INSERT OR IGNORE INTO alert_mute (search_id) "
                                      "SELECT id FROM saved_search WHERE id = ?")
                     : QStringLiteral("DELETE FROM alert_mute WHERE search_id = ?"))
            .Bind(Int(id))
            .Exec();
    });
}

void TStore::SetItemMuted(const std::string& iid, bool muted) {
    Transaction("mute item", [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               muted ? QStringLiteral("INSERT OR IGNORE INTO alert_mute (iid) VALUES (?)")
                     : QStringLiteral("DELETE FROM alert_mute WHERE iid = ?"))
            .Bind(Text(iid))
            .Exec();
    });
}

std::int64_t TStore::AddAlertRecord(const TAlertRecord& a) {
    std::int64_t id = 0;
    Transaction("record alert", [&] {
        const QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        std::string newIids;
        for (const std::string& iid : a.NewIids)
            newIids += (newIids.empty() ? "" : " ") + iid;
        TQuery q(db, QStringLiteral("INSERT INTO alert_record (time, search_id, search_name, iid, "
                                    "title, kind, text, fate, opened, new_iids) "
                                    "VALUES (?,?,?,?,?,?,?,?,?,?)"));
        id = q.Bind(Int(a.Time))
                 .Bind(Int(a.SearchId))
                 .Bind(Text(a.SearchName))
                 .Bind(Text(a.Iid))
                 .Bind(Text(a.Title))
                 .Bind(Text(a.Kind))
                 .Bind(Text(a.Text))
                 .Bind(Text(FateName(a.Fate)))
                 .Bind(Int(a.Opened))
                 .Bind(Text(newIids))
                 .Exec()
                 .lastInsertId()
                 .toLongLong();
        TQuery(db, QStringLiteral("DELETE FROM alert_record WHERE id <= ? - ?"))
            .Bind(Int(id))
            .Bind(kAlertRecordsKept)
            .Exec();
    });
    return id;
}

void TStore::SetAlertFate(std::int64_t id, EAlertFate fate) {
    Transaction("set alert fate", [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("UPDATE alert_record SET fate = ? WHERE id = ?"))
            .Bind(Text(FateName(fate)))
            .Bind(Int(id))
            .Exec();
    });
}

void TStore::MarkAlertOpened(std::int64_t id, TTime when) {
    Transaction("mark alert opened", [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("UPDATE alert_record SET opened = ? WHERE id = ?"))
            .Bind(Int(when))
            .Bind(Int(id))
            .Exec();
    });
}

std::vector<TAlertRecord> TStore::AlertRecords(int limit) const {
    return Read(FConnection, FPath, [limit](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT id, time, search_id, search_name, iid, title, kind, "
                                    "text, fate, opened, new_iids FROM alert_record "
                                    "ORDER BY id DESC LIMIT ?"));
        std::vector<TAlertRecord> out;
        for (QSqlQuery& r = q.Bind(limit).Exec(); r.next();) {
            TAlertRecord a;
            a.Id = r.value(0).toLongLong();
            a.Time = r.value(1).toLongLong();
            a.SearchId = r.value(2).toLongLong();
            a.SearchName = Str(r.value(3));
            a.Iid = Str(r.value(4));
            a.Title = Str(r.value(5));
            a.Kind = Str(r.value(6));
            a.Text = Str(r.value(7));
            a.Fate = FateFromName(Str(r.value(8)));
            a.Opened = r.value(9).toLongLong();
            for (const QString& iid :
                 QString::fromStdString(Str(r.value(10))).split(' ', Qt::SkipEmptyParts))
                a.NewIids.push_back(iid.toStdString());
            out.push_back(std::move(a));
        }
        return out;
    });
}

} // namespace vendrix::desk
