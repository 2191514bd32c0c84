// The store's alerts: the minimum drop, the pause and mutes, and the history.
#include "desk/core/Store.h"

#include "desk/core/Entry.h"
#include "desk/core/StoreRows.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <map>
#include <unordered_map>

namespace vendrix::desk {

using namespace sql;

namespace {

// Preference keys for the alert settings, stored as text. DropRule and SetDropRule use the two
// drop keys. AlertSettings and SetAlertsPaused use the pause key.
const char* const kPausedKey = "alerts.paused";
const char* const kMinDropCentsKey = "alerts.min_drop_cents";
const char* const kMinDropPercentKey = "alerts.min_drop_percent";

// Maps each fate to the text kept in alert_record's fate column. AddAlertRecord and SetAlertFate
// write through it with NameOf, and AlertRecords reads it back with ValueOf.
constexpr TStoredName<EAlertFate> kFateNames[] = {{EAlertFate::Notified, "notified"},
                                                  {EAlertFate::Undelivered, "undelivered"},
                                                  {EAlertFate::Muted, "muted"},
                                                  {EAlertFate::Paused, "paused"}};

// A stored number, or `fallback` when unset or not a number (another
// version's value, a hand edit).
std::int64_t NumberOr(const std::string& text, std::int64_t fallback) {
    bool ok = false;
    const qlonglong v = QString::fromStdString(text).toLongLong(&ok);
    // A value that parses but is negative also yields the fallback. For example, "250" gives 250,
    // while "-5" and "abc" both give `fallback`.
    return ok && v >= 0 ? v : fallback;
}

} // namespace

TDropRule TStore::DropRule() const {
    TDropRule rule;
    // The cents threshold is never negative, because NumberOr rejects negatives and falls back to
    // kMinDropCents.
    rule.MinCents = NumberOr(Preference(kMinDropCentsKey), kMinDropCents);
    // The percent is capped at 100 on read, and NumberOr already rules out negatives, so
    // MinPercent lies in 0..100. A stored "250" becomes 100.
    rule.MinPercent = static_cast<int>(
        std::min<std::int64_t>(100, NumberOr(Preference(kMinDropPercentKey), kMinDropPercent)));
    return rule;
}

TAlertSettings TStore::AlertSettings() const {
    TAlertSettings out;
    out.Drop = DropRule();
    // Only the exact text "1" counts as paused, and any other stored text leaves alerts running.
    out.Paused = Preference(kPausedKey) == "1";
    Read(FConnection, FPath, [&out](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT search_id, iid FROM alert_mute"));
        for (QSqlQuery& r = q.Exec(); r.next();) {
            // Each alert_mute row holds either a search id or an iid. A null search_id marks an
            // item mute, so that row's iid goes to MutedItems; otherwise the search id goes to
            // MutedSearches.
            if (r.value(0).isNull())
                out.MutedItems.insert(Str(r.value(1)));
            else
                out.MutedSearches.insert(r.value(0).toLongLong());
        }
        // Read's result is not used here; the lambda fills `out` by reference.
        return 0;
    });
    return out;
}

void TStore::SetDropRule(const TDropRule& rule) {
    Transaction("set minimum drop", [&] {
        // The same prepared upsert is reused for both keys. ON CONFLICT(key) replaces a value
        // already stored under that key instead of failing.
        TQuery set(QSqlDatabase::database(FConnection, false),
                   QStringLiteral("INSERT INTO preference (key, value) VALUES (?, ?) "
                                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
        // The values are kept in the same ranges DropRule reads back: negative cents are stored as
        // "0", and a MinPercent of 150 is stored as "100".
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
        // Muting inserts by selecting from saved_search, so an id with no saved search inserts
        // nothing. OR IGNORE skips a row that would break a constraint.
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
        // Item mutes leave search_id null, which is how AlertSettings tells them apart from search
        // mutes.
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
        // Joins the new iids with single spaces, so {"a","b"} becomes "a b". AlertRecords splits
        // this text on spaces.
        for (const std::string& iid : a.NewIids)
            newIids += (newIids.empty() ? "" : " ") + iid;
        TQuery q(db, QStringLiteral("INSERT INTO alert_record (time, search_id, search_name, iid, "
                                    "title, kind, text, fate, opened, new_iids) "
                                    "VALUES (?,?,?,?,?,?,?,?,?,?)"));
        // `id` is the row id the database gave to the inserted record. Both the trim below and the
        // return value use it.
        id = q.Bind(Int(a.Time))
                 .Bind(Int(a.SearchId))
                 .Bind(Text(a.SearchName))
                 .Bind(Text(a.Iid))
                 .Bind(Text(a.Title))
                 .Bind(Text(a.Kind))
                 .Bind(Text(a.Text))
                 .Bind(Text(NameOf(a.Fate, kFateNames)))
                 .Bind(Int(a.Opened))
                 .Bind(Text(newIids))
                 .Exec()
                 .lastInsertId()
                 .toLongLong();
        // Keeps only the newest kAlertRecordsKept ids. For example, with id 1200 and 1000 kept,
        // rows with id <= 200 are deleted.
        TQuery(db, QStringLiteral("DELETE FROM alert_record WHERE id <= ? - ?"))
            .Bind(Int(id))
            .Bind(kAlertRecordsKept)
            .Exec();
    });
    return id;
}

void TStore::SetAlertFate(std::int64_t id, EAlertFate fate) {
    Transaction("set alert fate", [&] {
        // An id with no record updates nothing.
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("UPDATE alert_record SET fate = ? WHERE id = ?"))
            .Bind(Text(NameOf(fate, kFateNames)))
            .Bind(Int(id))
            .Exec();
    });
}

void TStore::MarkAlertOpened(std::int64_t id, TTime when) {
    Transaction("mark alert opened", [&] {
        // `when` replaces any earlier opened time for the record.
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("UPDATE alert_record SET opened = ? WHERE id = ?"))
            .Bind(Int(when))
            .Bind(Int(id))
            .Exec();
    });
}

// Records come newest first by id, and there are at most `limit` of them.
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
            a.Fate = ValueOf(Str(r.value(8)), kFateNames);
            a.Opened = r.value(9).toLongLong();
            // Undoes the space-joining done in AddAlertRecord. SkipEmptyParts makes an empty
            // column give an empty list.
            for (const QString& iid :
                 QString::fromStdString(Str(r.value(10))).split(' ', Qt::SkipEmptyParts))
                a.NewIids.push_back(iid.toStdString());
            out.push_back(std::move(a));
        }
        return out;
    });
}

} // namespace vendrix::desk
