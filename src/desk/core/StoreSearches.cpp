// The store's saved searches: their rows, what their checks and sweeps found
// and saw, and a removed one put back.
#include "desk/core/Store.h"

#include "desk/core/Entry.h"
#include "desk/core/StoreRows.h"
#include "desk/core/StoreSql.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <vector>

namespace vendrix::desk {

using namespace sql;

namespace {

// Names the columns of kSearchColumns in the same order, so each enumerator's integer value is the
// index At reads from the row; End equals the count, 12.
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

// Every column but the last is read straight from saved_search. NewSinceLooked counts seen_item
// rows whose first_seen is later than last_looked. Items recorded with first_seen 0, which covers
// baseline checks, sweeps and restores of such rows, never count toward it, because last_looked is
// set to the time of creation.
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
// Compilation stops if an entry is moved, missing or extra, so SearchFrom's reads by enum cannot
// drift from the SELECT list.
static_assert(InOrder(kSearchColumns));
const QString kSearchList = ColumnList(kSearchColumns);

// Expects a row selected through kSearchList. An entry column whose JSON does not parse becomes a
// default search::TSearchEntry rather than an error, so one bad row does not block reading the
// list.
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

// Keeps the shown values of `items` found by a check or a sweep: the
// market's list and its rules need the titles and sellers.
void KeepFound(const QSqlDatabase& db, const std::vector<TFoundItem>& items) {
    // One prepared upsert is rebound and run for each item. An iid already kept has its shown
    // values overwritten, so found_item holds the values as last found.
    TQuery shown(db,
                 QStringLiteral("INSERT INTO found_item (iid, title, pic_url, nick, city, score, "
                                "link) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(iid) DO UPDATE SET "
                                "title = excluded.title, pic_url = excluded.pic_url, nick = "
                                "excluded.nick, city = excluded.city, score = excluded.score, link "
                                "= excluded.link"));
    for (const TFoundItem& item : items)
        shown.Bind(Text(item.Iid))
            .Bind(Text(item.Title))
            .Bind(Text(item.PicUrl))
            .Bind(Text(item.Nick))
            .Bind(Text(item.City))
            .Bind(item.Score)
            .Bind(Text(item.Link))
            .Exec();
}

} // namespace

// Rows come back in id order. Read turns an SQL failure into a TStoreError with the user's text
// and leaves the damage mark on corruption.
std::vector<TSavedSearch> TStore::SavedSearches() const {
    return Read(FConnection, FPath, [](const QSqlDatabase& db) {
        TQuery q(db,
                 QStringLiteral("SELECT %1 FROM saved_search s ORDER BY s.id").arg(kSearchList));
        return AllRows(q.Exec(), SearchFrom);
    });
}

// Returns nullopt when no saved search has this id, instead of throwing.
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

// next_check is now when an interval is set, so the first check is due at once, and 0 otherwise.
// last_looked starts at now, so NewSinceLooked starts at 0. The id comes from lastInsertId inside
// the transaction; if the transaction fails, the function throws and the 0 is never returned.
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

// An id with no row updates nothing, but the SavedSearches change is still announced.
void TStore::RenameSavedSearch(std::int64_t id, const std::string& name) {
    Transaction("rename search", EStoreChange::SavedSearches, [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("UPDATE saved_search SET name = ? WHERE id = ?"))
            .Bind(Text(name))
            .Bind(Int(id))
            .Exec();
    });
}

// A new interval also clears the failure count and reschedules: next_check is now for a positive
// interval, or 0 to turn checks off. For example, seconds = 600 stores next_check = now, not now +
// 600.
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

// seen_item, market_snapshot, exclusion_rule and alert_mute rows reference saved_search with ON
// DELETE CASCADE, so with foreign keys enforced they go with it. Each seen_item row deleted that
// way can fire found_item_unseen.
void TStore::RemoveSavedSearch(std::int64_t id) {
    Transaction("remove search", EStoreChange::SavedSearches, [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("DELETE FROM saved_search WHERE id = ?"))
            .Bind(Int(id))
            .Exec();
    });
}

// Moves last_looked to now, so NewSinceLooked counts only items first seen after this moment.
void TStore::MarkLooked(std::int64_t id, TTime now) {
    Transaction("mark looked", EStoreChange::SavedSearches, [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("UPDATE saved_search SET last_looked = ? WHERE id = ?"))
            .Bind(Int(now))
            .Bind(Int(id))
            .Exec();
    });
}

// The lambda returns which changes to announce. A failed check records only its schedule and error
// and announces SavedSearches; a successful one clears last_error and also writes items,
// observations and alert memory.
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
        // A failed check records nothing it found.
        if (!o.Ok)
            return EStoreChange::SavedSearches;
        TQuery seen(db, QStringLiteral("INSERT INTO seen_item (search_id, iid, first_seen, "
                                       "last_seen) VALUES (?, ?, ?, ?) ON CONFLICT(search_id, "
                                       "iid) DO UPDATE SET last_seen = excluded.last_seen"));
        // On conflict only last_seen changes, so first_seen keeps its first value. A baseline
        // check writes first_seen 0; for example, a new search's first check marks its whole
        // result as already known instead of new.
        for (const TFoundItem& item : o.Found)
            seen.Bind(Int(o.SearchId))
                .Bind(Text(item.Iid))
                .Bind(Int(o.Baseline ? 0 : o.Time))
                .Bind(Int(o.Time))
                .Exec();
        KeepFound(db, o.Found);
        // Observe's result is ignored here. It writes only when an item's values differ from its
        // last observation.
        for (const TFoundItem& item : o.Found)
            Observe(db, item, o.Time);
        // Writes back each watched item's alert state from the outcome. An iid with no
        // watched_item row updates nothing.
        TQuery memory(db, QStringLiteral("UPDATE watched_item SET alerted_drop_cents = ?, "
                                         "target_alerted = ?, missing_since = ? WHERE iid = ?"));
        for (const TWatchedItem& w : o.AlertMemory)
            memory.Bind(OptInt(w.AlertedDropCents))
                .Bind(w.TargetAlerted ? 1 : 0)
                .Bind(Int(w.MissingSince))
                .Bind(Text(w.Item.Iid))
                .Exec();
        // The three kinds are announced together because this one transaction wrote to all of
        // them.
        return EStoreChange::SavedSearches | EStoreChange::Watched | EStoreChange::Observations;
    });
}

// Sweep items are recorded with first_seen 0, so they never count as new. On conflict, max keeps
// last_seen from moving backwards when an older sweep is recorded after a newer check.
void TStore::RecordSweep(std::int64_t id, const std::vector<TFoundItem>& items, TTime time) {
    Transaction("record sweep", [&] {
        const QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        TQuery seen(db, QStringLiteral("INSERT INTO seen_item (search_id, iid, first_seen, "
                                       "last_seen) VALUES (?, ?, 0, ?) ON CONFLICT(search_id, "
                                       "iid) DO UPDATE SET last_seen = max(last_seen, "
                                       "excluded.last_seen)"));
        for (const TFoundItem& item : items) {
            seen.Bind(Int(id)).Bind(Text(item.Iid)).Bind(Int(time)).Exec();
            Observe(db, item, time);
        }
        KeepFound(db, items);
    });
}

// Rows come back in no guaranteed order.
std::vector<std::string> TStore::SeenIds(std::int64_t id) const {
    return Read(FConnection, FPath, [id](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT iid FROM seen_item WHERE search_id = ?"));
        std::vector<std::string> out;
        for (QSqlQuery& r = q.Bind(Int(id)).Exec(); r.next();)
            out.push_back(Str(r.value(0)));
        return out;
    });
}

// Pairs each iid with its first_seen, in the shape RestoreSavedSearch takes back.
std::vector<TStore::TSeenMark> TStore::SeenItems(std::int64_t id) const {
    return Read(FConnection, FPath, [id](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT iid, first_seen FROM seen_item WHERE search_id = ?"));
        std::vector<TSeenMark> out;
        for (QSqlQuery& r = q.Bind(Int(id)).Exec(); r.next();)
            out.push_back({Str(r.value(0)), r.value(1).toLongLong()});
        return out;
    });
}

// The check for a free id and the insert run in the same IMMEDIATE transaction, so no other writer
// can take the id between them.
std::int64_t TStore::RestoreSavedSearch(const TSavedSearch& s, const std::vector<TSeenMark>& seen) {
    std::int64_t id = 0;
    Transaction("restore search", EStoreChange::SavedSearches, [&] {
        const QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        TQuery taken(db, QStringLiteral("SELECT 1 FROM saved_search WHERE id = ?"));
        const bool free = !taken.Bind(Int(s.Id)).Exec().next();
        TQuery q(db, QStringLiteral("INSERT INTO saved_search (id, name, entry, category_name, "
                                    "interval_s, created, last_check, next_check, failures, "
                                    "last_error, last_looked) VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
        // A NULL id lets SQLite assign a new rowid when the old id is taken or not positive. For
        // example, s.Id = 7 keeps 7 only if no row has id 7.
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
        // This is the id actually used, which may differ from s.Id, so callers must use the
        // returned value.
        id = r.lastInsertId().toLongLong();
        // INSERT OR IGNORE skips a repeated iid in `seen`. last_seen is left at its default of 0.
        TQuery item(db, QStringLiteral("INSERT OR IGNORE INTO seen_item (search_id, iid, "
                                       "first_seen) VALUES (?, ?, ?)"));
        for (const TSeenMark& i : seen)
            item.Bind(Int(id)).Bind(Text(i.Iid)).Bind(Int(i.FirstSeen)).Exec();
    });
    return id;
}

} // namespace vendrix::desk
