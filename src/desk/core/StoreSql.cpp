#include "desk/core/StoreSql.h"

#include "desk/core/Schema.h"

#include <QFile>
#include <QFileInfo>

namespace vendrix::desk::sql {

namespace {

// Each version's step from the one before, one statement a string (a
// trigger's body holds ";"); run in order inside one transaction.
const char* const kTo1[] = {
    // Saved searches, watched items and their observations.
    "CREATE TABLE saved_search ("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL,"
    " entry TEXT NOT NULL,"
    " category_name TEXT NOT NULL DEFAULT '',"
    " created INTEGER NOT NULL)",
    "CREATE TABLE watched_item ("
    " iid TEXT PRIMARY KEY,"
    " title TEXT NOT NULL, pic_url TEXT NOT NULL, nick TEXT NOT NULL, city TEXT NOT NULL,"
    " price_cents INTEGER NOT NULL, post_fee_cents INTEGER NOT NULL,"
    " volume INTEGER NOT NULL, score INTEGER NOT NULL, link TEXT NOT NULL,"
    " added INTEGER NOT NULL)",
    "CREATE TABLE observation ("
    " id INTEGER PRIMARY KEY,"
    " iid TEXT NOT NULL, time INTEGER NOT NULL,"
    " price_cents INTEGER NOT NULL, post_fee_cents INTEGER NOT NULL, volume INTEGER NOT NULL)",
    "CREATE INDEX observation_by_item ON observation(iid, id)",
};

const char* const kTo2[] = {
    // Background checks, what each saved search has seen, targets, notes and
    // the alerts' memory.
    "ALTER TABLE saved_search ADD COLUMN interval_s INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE saved_search ADD COLUMN last_check INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE saved_search ADD COLUMN next_check INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE saved_search ADD COLUMN failures INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE saved_search ADD COLUMN last_error TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE saved_search ADD COLUMN last_looked INTEGER NOT NULL DEFAULT 0",
    "CREATE TABLE seen_item ("
    " search_id INTEGER NOT NULL REFERENCES saved_search(id) ON DELETE CASCADE,"
    " iid TEXT NOT NULL,"
    " first_seen INTEGER NOT NULL,"
    " PRIMARY KEY (search_id, iid)) WITHOUT ROWID",
    "CREATE INDEX seen_item_by_iid ON seen_item(iid)",
    "ALTER TABLE watched_item ADD COLUMN target_cents INTEGER",
    "ALTER TABLE watched_item ADD COLUMN note TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE watched_item ADD COLUMN alerted_drop_cents INTEGER",
    "ALTER TABLE watched_item ADD COLUMN target_alerted INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE watched_item ADD COLUMN missing_since INTEGER NOT NULL DEFAULT 0",
    "CREATE TABLE preference (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
};

const char* const kTo3[] = {
    // The market: one row per check or sweep, its figures in cents (NULL
    // when too few items had a landed price).
    "CREATE TABLE market_snapshot ("
    " id INTEGER PRIMARY KEY,"
    " time INTEGER NOT NULL,"
    " search_id INTEGER REFERENCES saved_search(id) ON DELETE CASCADE,"
    " entry TEXT,"
    " items_read INTEGER NOT NULL, items_excluded INTEGER NOT NULL,"
    " pages_read INTEGER NOT NULL, complete INTEGER NOT NULL,"
    " count INTEGER NOT NULL, landed INTEGER NOT NULL, without_post_fee INTEGER NOT NULL,"
    " lowest_cents INTEGER, p10_cents INTEGER, q1_cents INTEGER, median_cents INTEGER,"
    " q3_cents INTEGER, p90_cents INTEGER, highest_cents INTEGER, mean_lowest5_cents INTEGER,"
    // A saved search's row or an unsaved sweep's, never both nor neither.
    " CHECK ((search_id IS NULL) <> (entry IS NULL)))",
    "CREATE INDEX market_snapshot_by_search ON market_snapshot(search_id, time)",
    "CREATE INDEX market_snapshot_by_entry ON market_snapshot(entry, time) "
    "WHERE entry IS NOT NULL",
    // Rules that leave items out, global (search_id NULL) or of one saved search.
    "CREATE TABLE exclusion_rule ("
    " id INTEGER PRIMARY KEY,"
    " kind TEXT NOT NULL CHECK (kind IN ('word', 'seller')),"
    " text TEXT NOT NULL,"
    " folded TEXT NOT NULL,"
    " search_id INTEGER REFERENCES saved_search(id) ON DELETE CASCADE,"
    " created INTEGER NOT NULL)",
    // A second click on the same seller adds nothing.
    "CREATE UNIQUE INDEX exclusion_rule_once ON exclusion_rule(kind, folded, "
    "ifnull(search_id, 0))",
    // Removing a saved search finds its rules through it.
    "CREATE INDEX exclusion_rule_by_search ON exclusion_rule(search_id)",
    // What the market's list and the rules need of an item a saved search
    // found: its shown values as last found, and the span it was found in.
    "CREATE TABLE found_item ("
    " iid TEXT PRIMARY KEY,"
    " title TEXT NOT NULL, pic_url TEXT NOT NULL, nick TEXT NOT NULL, city TEXT NOT NULL,"
    " score INTEGER NOT NULL, link TEXT NOT NULL)",
    "INSERT INTO found_item SELECT iid, title, pic_url, nick, city, score, link FROM "
    "watched_item WHERE iid IN (SELECT iid FROM seen_item)",
    "ALTER TABLE seen_item ADD COLUMN last_seen INTEGER NOT NULL DEFAULT 0",
    // Until now only the last check is known to have found them.
    "UPDATE seen_item SET last_seen = "
    "(SELECT last_check FROM saved_search s WHERE s.id = seen_item.search_id)",
    // Nothing is kept of an item no saved search has seen any more.
    "CREATE TRIGGER found_item_unseen AFTER DELETE ON seen_item "
    "WHEN NOT EXISTS (SELECT 1 FROM seen_item WHERE iid = old.iid) "
    "BEGIN DELETE FROM found_item WHERE iid = old.iid; END",
};

// 3 -> 4: each watched item read by its own id, on its own time.
const char* const kTo4[] = {
    "ALTER TABLE watched_item ADD COLUMN listing TEXT NOT NULL DEFAULT 'onsale'",
    "ALTER TABLE watched_item ADD COLUMN last_read INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE watched_item ADD COLUMN next_read INTEGER NOT NULL DEFAULT 0",
};

// 4 -> 5: what alerts may tell, and what they told.
const char* const kTo5[] = {
    // A muted saved search (search_id) or item (iid); an item's mute outlives
    // its watch, so that watching it again keeps it quiet.
    "CREATE TABLE alert_mute ("
    " search_id INTEGER REFERENCES saved_search(id) ON DELETE CASCADE,"
    " iid TEXT,"
    " CHECK ((search_id IS NULL) <> (iid IS NULL)))",
    "CREATE UNIQUE INDEX alert_mute_once ON alert_mute(ifnull(search_id, 0), ifnull(iid, ''))",
    // One row per notification meant (sent or kept back); the search's name
    // and the item's title as they were, so that a removal leaves it readable.
    "CREATE TABLE alert_record ("
    " id INTEGER PRIMARY KEY,"
    " time INTEGER NOT NULL,"
    " search_id INTEGER NOT NULL DEFAULT 0, search_name TEXT NOT NULL DEFAULT '',"
    " iid TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT '',"
    " kind TEXT NOT NULL, text TEXT NOT NULL,"
    " fate TEXT NOT NULL CHECK (fate IN ('notified', 'undelivered', 'muted', 'paused')),"
    " opened INTEGER NOT NULL DEFAULT 0,"
    " new_iids TEXT NOT NULL DEFAULT '')",
};

const std::span<const char* const> kMigrations[] = {kTo1, kTo2, kTo3, kTo4, kTo5};
static_assert(std::size(kMigrations) == kSchemaVersion);

} // namespace

int PrimaryCode(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xFF) : 0;
}

QString UserText(const QSqlError& error, const QString& path) {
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
    default:
        return QStringLiteral("关注数据没有保存：%1").arg(error.databaseText());
    }
}

QString DamageMark(const QString& path) {
    return path + QStringLiteral(".check");
}

void NoteDamage(const QSqlError& error, const QString& path) {
    if (PrimaryCode(error) != kSqliteCorrupt)
        return;
    QFile mark(DamageMark(path));
    if (mark.open(QIODevice::WriteOnly))
        mark.close();
}

std::span<const std::span<const char* const>> Migrations() {
    return kMigrations;
}

} // namespace vendrix::desk::sql
