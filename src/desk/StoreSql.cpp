/*
 * Holds the schema's migration steps and turns SQLite errors into user messages and damage marks.
 * PrimaryCode reduces an error to its primary result code. UserText uses that code to pick a
 * message, and NoteDamage uses it to decide whether to leave a mark file beside the database.
 */
#include "desk/StoreSql.h"

#include "desk/Store.h"

#include <QFile>
#include <QFileInfo>

namespace vendrix::desk::sql {

namespace {

// Each version's step from the one before; run in order inside one transaction.
const char* const kMigrations[] = {
    // 0 -> 1: saved searches, watched items and their observations.
    "CREATE TABLE saved_search ("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL,"
    " entry TEXT NOT NULL,"
    " category_name TEXT NOT NULL DEFAULT '',"
    " created INTEGER NOT NULL);"
    "CREATE TABLE watched_item ("
    " iid TEXT PRIMARY KEY,"
    " title TEXT NOT NULL, pic_url TEXT NOT NULL, nick TEXT NOT NULL, city TEXT NOT NULL,"
    " price_cents INTEGER NOT NULL, post_fee_cents INTEGER NOT NULL,"
    " volume INTEGER NOT NULL, score INTEGER NOT NULL, link TEXT NOT NULL,"
    " added INTEGER NOT NULL);"
    "CREATE TABLE observation ("
    " id INTEGER PRIMARY KEY,"
    " iid TEXT NOT NULL, time INTEGER NOT NULL,"
    " price_cents INTEGER NOT NULL, post_fee_cents INTEGER NOT NULL, volume INTEGER NOT NULL);"
    "CREATE INDEX observation_by_item ON observation(iid, id);",
    // 1 -> 2: background checks, what each saved search has seen, targets,
    // notes and the alerts' memory.
    "ALTER TABLE saved_search ADD COLUMN interval_s INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE saved_search ADD COLUMN last_check INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE saved_search ADD COLUMN next_check INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE saved_search ADD COLUMN failures INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE saved_search ADD COLUMN last_error TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE saved_search ADD COLUMN last_looked INTEGER NOT NULL DEFAULT 0;"
    "CREATE TABLE seen_item ("
    " search_id INTEGER NOT NULL REFERENCES saved_search(id) ON DELETE CASCADE,"
    " iid TEXT NOT NULL,"
    " first_seen INTEGER NOT NULL,"
    " PRIMARY KEY (search_id, iid)) WITHOUT ROWID;"
    "CREATE INDEX seen_item_by_iid ON seen_item(iid);"
    "ALTER TABLE watched_item ADD COLUMN target_cents INTEGER;"
    "ALTER TABLE watched_item ADD COLUMN note TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE watched_item ADD COLUMN alerted_drop_cents INTEGER;"
    "ALTER TABLE watched_item ADD COLUMN target_alerted INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE watched_item ADD COLUMN missing_since INTEGER NOT NULL DEFAULT 0;"
    "CREATE TABLE preference (key TEXT PRIMARY KEY, value TEXT NOT NULL);",
};
// The number of steps must equal the schema version, so adding one without the other fails to
// compile.
static_assert(std::size(kMigrations) == kSchemaVersion);

} // namespace

int PrimaryCode(const QSqlError& error) {
    bool ok = false;
    // SQLite extended codes keep the primary code in the low byte: 266 & 0xFF gives 10. A native
    // code that is not a number gives 0.
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xFF) : 0;
}

QString UserText(const QSqlError& error, const QString& path) {
    // The folder is the database file's absolute directory, named in the message when it cannot be
    // written.
    const QString folder = QFileInfo(path).absolutePath();
    switch (PrimaryCode(error)) {
    case kSqliteFull:
        return QStringLiteral("磁盘已满，关注数据没有保存。请腾出空间后重试。");
    case kSqliteReadOnly:
    case kSqliteCantOpen:
        return QStringLiteral("无法写入文件夹 %1，关注数据没有保存。请检查它的权限。").arg(folder);
    case kSqliteIoErr:
        return QStringLiteral("写入 %1 失败（磁盘已满或出错），关注数据没有保存。").arg(path);
    case kSqliteBusy:
    case kSqliteLocked:
        return QStringLiteral("另一个速览客窗口长时间占用关注数据，请稍后重试。");
    case kSqliteCorrupt:
    case kSqliteNotADb:
        return QStringLiteral(
            "关注数据文件已损坏。下次启动速览客时会检查它，无法修复时移走并新建一个。");
    // Any other code shows the database's own error text.
    default:
        return QStringLiteral("关注数据没有保存：%1").arg(error.databaseText());
    }
}

// The mark's name is the database path plus a suffix, so each database has its own.
QString DamageMark(const QString& path) {
    return path + QStringLiteral(".check");
}

void NoteDamage(const QSqlError& error, const QString& path) {
    // Only corruption leaves a mark; full disks, locks and other errors do not.
    if (PrimaryCode(error) != kSqliteCorrupt)
        return;
    QFile mark(DamageMark(path));
    // Opening for writing creates the file, or empties an existing one. If it fails, no mark is
    // left and nothing is reported.
    if (mark.open(QIODevice::WriteOnly))
        mark.close();
}

// The span views the static array, so it stays valid for the program's life.
std::span<const char* const> Migrations() {
    return kMigrations;
}

} // namespace vendrix::desk::sql
