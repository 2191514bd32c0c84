#include "desk/core/Store.h"

#include "desk/core/Entry.h"
#include "desk/core/Logging.h"
#include "desk/core/StoreRows.h"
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
#include <array>
#include <set>
#include <type_traits>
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
    // A journal beside the store is looked at before anything is written: a
    // read-write connection would fold it into the file on closing, and a
    // stale one (another database's) would take the store with it. Without a
    // journal nothing can be folded in, and the checks at opening suffice.
    if (QFileInfo::exists(FPath) && QFileInfo(FPath + QStringLiteral("-wal")).size() > 0) {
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
    Transaction("migrate", {}, [&] {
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

namespace {

enum class ESearchColumn {
    Id,
    Name,
    Entry,
    CategoryName,
    Interval,
    Created,
    LastCheck,
    NextCheck,
    Failures,
    LastError,
    LastLooked,
    NewSinceLooked,
    End
};

constexpr TColumn<ESearchColumn> kSearchColumns[] = {
    {ESearchColumn::Id, "s.id"},
    {ESearchColumn::Name, "s.name"},
    {ESearchColumn::Entry, "s.entry"},
    {ESearchColumn::CategoryName, "s.category_name"},
    {ESearchColumn::Interval, "s.interval_s"},
    {ESearchColumn::Created, "s.created"},
    {ESearchColumn::LastCheck, "s.last_check"},
    {ESearchColumn::NextCheck, "s.next_check"},
    {ESearchColumn::Failures, "s.failures"},
    {ESearchColumn::LastError, "s.last_error"},
    {ESearchColumn::LastLooked, "s.last_looked"},
    {ESearchColumn::NewSinceLooked, "(SELECT count(*) FROM seen_item i WHERE i.search_id = s.id "
                                    "AND i.first_seen > s.last_looked)"},
};
static_assert(InOrder(kSearchColumns));
const QString kSearchList = ColumnList(kSearchColumns);

TSavedSearch SearchFrom(const QSqlQuery& r) {
    using enum ESearchColumn;
    TSavedSearch s;
    s.Id = At(r, Id).toLongLong();
    s.Name = Str(At(r, Name));
    s.Entry = EntryFromJson(Str(At(r, Entry))).value_or(search::TSearchEntry{});
    s.CategoryName = Str(At(r, CategoryName));
    s.IntervalSeconds = At(r, Interval).toInt();
    s.Created = At(r, Created).toLongLong();
    s.LastCheck = At(r, LastCheck).toLongLong();
    s.NextCheck = At(r, NextCheck).toLongLong();
    s.Failures = At(r, Failures).toInt();
    s.LastError = Str(At(r, LastError));
    s.LastLooked = At(r, LastLooked).toLongLong();
    s.NewSinceLooked = At(r, NewSinceLooked).toInt();
    return s;
}

constexpr TStoredName<EListing> kListingNames[] = {
    {EListing::OnSale, "onsale"}, {EListing::Delisted, "delisted"}, {EListing::Gone, "gone"}};

enum class EWatchedColumn {
    Iid,
    Title,
    PicUrl,
    Nick,
    City,
    Price,
    PostFee,
    Volume,
    Score,
    Link,
    Added,
    Target,
    Note,
    AlertedDrop,
    TargetAlerted,
    MissingSince,
    LowestLanded,
    FirstLanded,
    FirstSeen,
    LastSeen,
    Listing,
    LastRead,
    NextRead,
    PreviousVolume,
    End
};

constexpr TColumn<EWatchedColumn> kWatchedColumns[] = {
    {EWatchedColumn::Iid, "w.iid"},
    {EWatchedColumn::Title, "w.title"},
    {EWatchedColumn::PicUrl, "w.pic_url"},
    {EWatchedColumn::Nick, "w.nick"},
    {EWatchedColumn::City, "w.city"},
    {EWatchedColumn::Price, "w.price_cents"},
    {EWatchedColumn::PostFee, "w.post_fee_cents"},
    {EWatchedColumn::Volume, "w.volume"},
    {EWatchedColumn::Score, "w.score"},
    {EWatchedColumn::Link, "w.link"},
    {EWatchedColumn::Added, "w.added"},
    {EWatchedColumn::Target, "w.target_cents"},
    {EWatchedColumn::Note, "w.note"},
    {EWatchedColumn::AlertedDrop, "w.alerted_drop_cents"},
    {EWatchedColumn::TargetAlerted, "w.target_alerted"},
    {EWatchedColumn::MissingSince, "w.missing_since"},
    {EWatchedColumn::LowestLanded,
     "(SELECT min(price_cents + post_fee_cents) FROM observation o WHERE o.iid = w.iid)"},
    {EWatchedColumn::FirstLanded, "(SELECT price_cents + post_fee_cents FROM observation o "
                                  "WHERE o.iid = w.iid ORDER BY id LIMIT 1)"},
    {EWatchedColumn::FirstSeen,
     "(SELECT time FROM observation o WHERE o.iid = w.iid ORDER BY id LIMIT 1)"},
    {EWatchedColumn::LastSeen,
     "(SELECT time FROM observation o WHERE o.iid = w.iid ORDER BY id DESC LIMIT 1)"},
    {EWatchedColumn::Listing, "w.listing"},
    {EWatchedColumn::LastRead, "w.last_read"},
    {EWatchedColumn::NextRead, "w.next_read"},
    {EWatchedColumn::PreviousVolume,
     "(SELECT volume FROM observation o WHERE o.iid = w.iid ORDER BY id DESC LIMIT 1 OFFSET 1)"},
};
static_assert(InOrder(kWatchedColumns));
const QString kWatchedList = ColumnList(kWatchedColumns);

TWatchedItem WatchedFrom(const QSqlQuery& r) {
    using enum EWatchedColumn;
    TWatchedItem w;
    TFoundItem& f = w.Item;
    f.Iid = Str(At(r, Iid));
    f.Title = Str(At(r, Title));
    f.PicUrl = Str(At(r, PicUrl));
    f.Nick = Str(At(r, Nick));
    f.City = Str(At(r, City));
    f.PriceCents = At(r, Price).toLongLong();
    f.PostFeeCents = At(r, PostFee).toLongLong();
    f.Volume = At(r, Volume).toInt();
    f.Score = At(r, Score).toInt();
    f.Link = Str(At(r, Link));
    w.Added = At(r, Added).toLongLong();
    w.TargetCents = Opt(At(r, Target));
    w.Note = Str(At(r, Note));
    w.AlertedDropCents = Opt(At(r, AlertedDrop));
    w.TargetAlerted = At(r, TargetAlerted).toInt() != 0;
    w.MissingSince = At(r, MissingSince).toLongLong();
    w.LowestLandedCents = Opt(At(r, LowestLanded));
    w.FirstLandedCents = Opt(At(r, FirstLanded));
    w.FirstSeen = At(r, FirstSeen).toLongLong();
    w.LastSeen = At(r, LastSeen).toLongLong();
    w.Listing = ValueOf(Str(At(r, Listing)), kListingNames);
    w.LastRead = At(r, LastRead).toLongLong();
    w.NextRead = At(r, NextRead).toLongLong();
    w.PreviousVolume = At(r, PreviousVolume).isNull()
                           ? std::nullopt
                           : std::optional(At(r, PreviousVolume).toInt());
    return w;
}

// An item's observations as the store keeps them.
enum class EObservationColumn { Id, Time, Price, PostFee, Volume, End };

constexpr TColumn<EObservationColumn> kObservationColumns[] = {
    {EObservationColumn::Id, "id"},
    {EObservationColumn::Time, "time"},
    {EObservationColumn::Price, "price_cents"},
    {EObservationColumn::PostFee, "post_fee_cents"},
    {EObservationColumn::Volume, "volume"},
};
static_assert(InOrder(kObservationColumns));
const QString kObservationList = ColumnList(kObservationColumns);

TObservation ObservationFrom(const QSqlQuery& r, const std::string& iid) {
    using enum EObservationColumn;
    return {iid,
            At(r, Time).toLongLong(),
            At(r, Price).toLongLong(),
            At(r, PostFee).toLongLong(),
            At(r, Volume).toInt(),
            At(r, Id).toLongLong()};
}

} // namespace

std::vector<TSavedSearch> TStore::SavedSearches() const {
    return Read(FConnection, FPath, [](const QSqlDatabase& db) {
        TQuery q(db,
                 QStringLiteral("SELECT %1 FROM saved_search s ORDER BY s.id").arg(kSearchList));
        return AllRows(q.Exec(), SearchFrom);
    });
}

std::optional<TSavedSearch> TStore::SavedSearch(std::int64_t id) const {
    return Read(FConnection, FPath, [id](const QSqlDatabase& db) -> std::optional<TSavedSearch> {
        TQuery q(db,
                 QStringLiteral("SELECT %1 FROM saved_search s WHERE s.id = ?").arg(kSearchList));
        QSqlQuery& r = q.Bind(Int(id)).Exec();
        if (!r.next())
            return std::nullopt;
        return SearchFrom(r);
    });
}

std::int64_t TStore::AddSavedSearch(const TSavedSearch& s, TTime now) {
    std::int64_t id = 0;
    Transaction("save search", EStoreChange::SavedSearches, [&] {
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
    Transaction("rename search", EStoreChange::SavedSearches, [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("UPDATE saved_search SET name = ? WHERE id = ?"))
            .Bind(Text(name))
            .Bind(Int(id))
            .Exec();
    });
}

void TStore::SetCheckInterval(std::int64_t id, std::int32_t seconds, TTime now) {
    Transaction("set check interval", EStoreChange::SavedSearches, [&] {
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
    Transaction("remove search", EStoreChange::SavedSearches, [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("DELETE FROM saved_search WHERE id = ?"))
            .Bind(Int(id))
            .Exec();
    });
}

void TStore::MarkLooked(std::int64_t id, TTime now) {
    Transaction("mark looked", EStoreChange::SavedSearches, [&] {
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
                         .arg(kWatchedList));
        return AllRows(q.Exec(), WatchedFrom);
    });
}

std::optional<TWatchedItem> TStore::WatchedItem(const std::string& iid) const {
    return Read(FConnection, FPath, [&iid](const QSqlDatabase& db) -> std::optional<TWatchedItem> {
        TQuery q(db,
                 QStringLiteral("SELECT %1 FROM watched_item w WHERE w.iid = ?").arg(kWatchedList));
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
    TQuery last(db, QStringLiteral("SELECT %1 FROM observation WHERE iid = ? ORDER BY id DESC "
                                   "LIMIT 1")
                        .arg(kObservationList));
    QSqlQuery& r = last.Bind(Text(item.Iid)).Exec();
    if (r.next()) {
        const TObservation o = ObservationFrom(r, item.Iid);
        if (o.PriceCents == item.PriceCents && o.PostFeeCents == item.PostFeeCents &&
            o.Volume == item.Volume)
            return false;
    }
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
        TQuery all(db, QStringLiteral("SELECT %1 FROM observation WHERE iid = ? ORDER BY id")
                           .arg(kObservationList));
        for (QSqlQuery& h = all.Bind(Text(item.Iid)).Exec(); h.next();)
            history.push_back(ObservationFrom(h, item.Iid));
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
    Transaction("watch", EStoreChange::Watched | EStoreChange::Observations, [&] {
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
    Transaction("unwatch", EStoreChange::Watched, [&] {
        TQuery q(QSqlDatabase::database(FConnection, false),
                 QStringLiteral("DELETE FROM watched_item WHERE iid = ?"));
        for (const std::string& iid : iids)
            q.Bind(Text(iid)).Exec();
    });
}

void TStore::SetTarget(const std::string& iid, std::optional<std::int64_t> cents) {
    Transaction("set target", EStoreChange::Watched, [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("UPDATE watched_item SET target_cents = ?, target_alerted = 0 "
                              "WHERE iid = ?"))
            .Bind(OptInt(cents))
            .Bind(Text(iid))
            .Exec();
    });
}

void TStore::SetNote(const std::string& iid, const std::string& note) {
    Transaction("set note", EStoreChange::Watched, [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("UPDATE watched_item SET note = ? WHERE iid = ?"))
            .Bind(Text(note))
            .Bind(Text(iid))
            .Exec();
    });
}

int TStore::RecordObservations(const std::vector<TFoundItem>& items, TTime now) {
    int written = 0;
    // A page that changed no price changes nothing to show.
    Transaction("record observations", {}, [&]() -> TStoreChanges {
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
        if (written == 0)
            return {};
        return EStoreChange::Observations | EStoreChange::Watched;
    });
    return written;
}

std::vector<TObservation> TStore::Observations(const std::string& iid) const {
    return Read(FConnection, FPath, [&iid](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT %1 FROM observation WHERE iid = ? ORDER BY id")
                         .arg(kObservationList));
        std::vector<TObservation> out;
        for (QSqlQuery& r = q.Bind(Text(iid)).Exec(); r.next();)
            out.push_back(ObservationFrom(r, iid));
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
                .Bind(Text(NameOf(o.Memory->Listing, kListingNames)))
                .Bind(Text(o.Iid))
                .Exec();
        if (o.Found)
            Observe(db, *o.Found, o.Time);
    });
}

void TStore::ApplyCheck(const TCheckOutcome& o) {
    Transaction("apply check", {}, [&]() -> TStoreChanges {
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
            return EStoreChange::SavedSearches;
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
        return EStoreChange::SavedSearches | EStoreChange::Watched | EStoreChange::Observations;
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
    Transaction("set preference", EStoreChange::Preferences, [&] {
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
    Transaction("count a call", EStoreChange::Preferences, [&] {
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

std::vector<TStore::TSeenMark> TStore::SeenItems(std::int64_t id) const {
    return Read(FConnection, FPath, [id](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT iid, first_seen FROM seen_item WHERE search_id = ?"));
        std::vector<TSeenMark> out;
        for (QSqlQuery& r = q.Bind(Int(id)).Exec(); r.next();)
            out.push_back({Str(r.value(0)), r.value(1).toLongLong()});
        return out;
    });
}

std::int64_t TStore::RestoreSavedSearch(const TSavedSearch& s, const std::vector<TSeenMark>& seen) {
    std::int64_t id = 0;
    Transaction("restore search", EStoreChange::SavedSearches, [&] {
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
    Transaction("restore watched", EStoreChange::Watched | EStoreChange::Observations, [&] {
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

} // namespace vendrix::desk
