// The store's file: opening it, looking into it without writing, migrating
// and moving a broken one aside; its small values and its size.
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
#include <QUuid>
#include <QVariant>

#include <algorithm>

namespace vendrix::desk {

using namespace sql;

namespace {

// "VDRX": marks the file as ours, so another program's database is not taken for it.
constexpr int kApplicationId = 0x56445258;

} // namespace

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

std::int64_t TStore::DataVersion() const {
    return Read(FConnection, FPath, [](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("PRAGMA data_version"));
        QSqlQuery& r = q.Exec();
        return r.next() ? r.value(0).toLongLong() : 0;
    });
}

} // namespace vendrix::desk
