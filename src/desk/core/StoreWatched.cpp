// The store's watched items and the prices observed: their rows, an item's
// history kept and thinned, what reading an item found, removed ones put back.
#include "desk/core/Store.h"

#include "desk/core/StoreRows.h"
#include "desk/core/StoreSql.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace vendrix::desk {

using namespace sql;

// Gives the ids of history rows to delete so that `keep` rows remain (at least three), always
// keeping the first row, the last row and the lowest landed price; history must be in id order.
// Example: ten rows, keep 5, lowest at index 4. Spread is 5-2-1 = 2 over a middle of 8, which
// marks indexes 1 and 5. So 0, 1, 4, 5 and 9 stay, and the ids at 2, 3, 6, 7 and 8 are returned.
std::vector<std::int64_t> ThinObservations(const std::vector<TObservation>& history, int keep) {
    std::vector<std::int64_t> drop;
    const int n = static_cast<int>(history.size());
    // Nothing is dropped when the history already fits, or when it has three rows or fewer, which
    // the first, last and lowest cover anyway.
    if (n <= keep || n <= 3)
        return drop;
    // Raised to three only after the check, so a smaller keep still thins a longer history down to
    // the first, last and lowest rows.
    keep = std::max(keep, 3);
    // The comparison is strict, so among equal lowest landed prices the earliest row is the one
    // kept.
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
    // When spread is 0 (keep 3, lowest in the middle) the loop does not run, so the division below
    // never sees zero.
    for (int k = 0; k < spread; ++k)
        kept[1 + static_cast<int>(static_cast<std::int64_t>(k) * middle / spread)] = true;
    // Equals keep, or is one short exactly when a spread row fell on an interior lowest row.
    int count = static_cast<int>(std::count(kept.begin(), kept.end(), true));
    // Spreading may have met the lowest row: fill up with the nearest others.
    for (int i = 1; i < n - 1 && count < keep; ++i)
        if (!kept[i]) {
            kept[i] = true;
            ++count;
        }
    // The ids come out in the history's order.
    for (int i = 0; i < n; ++i)
        if (!kept[i])
            drop.push_back(history[i].Id);
    return drop;
}

namespace {

// The text stored in watched_item.listing for each EListing. WatchedFrom reads it back through
// ValueOf, and ApplyRead writes it through NameOf.
constexpr TStoredName<EListing> kListingNames[] = {
    {EListing::OnSale, "onsale"}, {EListing::Delisted, "delisted"}, {EListing::Gone, "gone"}};

// The enum's order is the order of kWatchedColumns, which the select list follows.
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

// Select expressions for a watched item aliased w. The four that read the observation table are
// computed per row. LowestLanded is the lowest price plus post fee ever observed. FirstLanded and
// FirstSeen come from the smallest observation id, and LastSeen from the largest. PreviousVolume
// comes from the second-largest and is NULL while the item has fewer than two observations. An
// item with no observations gets NULL for all of them.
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
// Evaluated at compile time, so a table that InOrder rejects fails the build.
static_assert(InOrder(kWatchedColumns));
// Built once at start-up and pasted into every watched-item select below.
const QString kWatchedList = ColumnList(kWatchedColumns);

// Fills a TWatchedItem from one row selected with kWatchedList. Times go through toLongLong, so a
// NULL such as FirstSeen for an item with no observations reads as 0.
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
    // Maps the stored text back to an EListing through kListingNames.
    w.Listing = ValueOf(Str(At(r, Listing)), kListingNames);
    w.LastRead = At(r, LastRead).toLongLong();
    w.NextRead = At(r, NextRead).toLongLong();
    // Checked for NULL explicitly, since toInt would read a missing previous observation as volume
    // 0.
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

// The iid is not among the selected columns; the caller passes the one its query filtered on.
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

std::vector<TWatchedItem> TStore::WatchedItems() const {
    return Read(FConnection, FPath, [](const QSqlDatabase& db) {
        // Ordered by time added, with iid breaking ties, so items added at the same time keep a
        // fixed order.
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
        // No row means the iid is not watched.
        if (!r.next())
            return std::nullopt;
        return WatchedFrom(r);
    });
}

bool TStore::IsWatched(const std::string& iid) const {
    return Read(FConnection, FPath, [&iid](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT 1 FROM watched_item WHERE iid = ?"));
        // True as soon as one row exists; the selected value itself is never read.
        return q.Bind(Text(iid)).Exec().next();
    });
}

// Records `item` as a new observation unless it repeats the newest one's price, post fee and
// volume, and returns whether it wrote. It also copies those three values onto the watched_item
// row, which changes nothing for an iid that is not watched. Each caller in this file runs it
// inside a Transaction, so the insert and any thinning land together.
bool Observe(const QSqlDatabase& db, const TFoundItem& item, TTime now) {
    TQuery last(db, QStringLiteral("SELECT %1 FROM observation WHERE iid = ? ORDER BY id DESC "
                                   "LIMIT 1")
                        .arg(kObservationList));
    QSqlQuery& r = last.Bind(Text(item.Iid)).Exec();
    // With no earlier observation, the item is always recorded.
    if (r.next()) {
        const TObservation o = ObservationFrom(r, item.Iid);
        if (o.PriceCents == item.PriceCents && o.PostFeeCents == item.PostFeeCents &&
            o.Volume == item.Volume)
            return false;
    }
    // Releases the read's result before the same connection runs the update and insert.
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
    // Counted after the insert, so thinning starts with the first observation beyond
    // kMaxObservationsPerItem.
    TQuery count(db, QStringLiteral("SELECT count(*) FROM observation WHERE iid = ?"));
    QSqlQuery& c = count.Bind(Text(item.Iid)).Exec();
    if (c.next() && c.value(0).toInt() > kMaxObservationsPerItem) {
        // Released before the same connection reads the full history.
        c.finish();
        std::vector<TObservation> history;
        TQuery all(db, QStringLiteral("SELECT %1 FROM observation WHERE iid = ? ORDER BY id")
                           .arg(kObservationList));
        for (QSqlQuery& h = all.Bind(Text(item.Iid)).Exec(); h.next();)
            history.push_back(ObservationFrom(h, item.Iid));
        // Thin to three quarters, so it is not done again at the next change.
        TQuery del(db, QStringLiteral("DELETE FROM observation WHERE id = ?"));
        // Integer division: were the limit 8, the ninth observation would leave 6 rows, the first,
        // last and lowest among them. One prepared delete is reused for each id.
        for (std::int64_t id : ThinObservations(history, kMaxObservationsPerItem * 3 / 4)) {
            del.Bind(Int(id)).Exec();
        }
    }
    return true;
}

// Adds the item, or refreshes the listed details of one already watched. The upsert never touches
// added, target, note or alert state, so those are kept. It then records the price as an
// observation in the same transaction.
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
        // The observation is skipped when it matches the newest one, so watching an item again
        // adds no duplicate row.
        Observe(db, item, now);
    });
}

void TStore::Unwatch(const std::vector<std::string>& iids) {
    // One prepared statement is reused for each iid; an iid that is not watched deletes nothing.
    // Only watched_item rows are removed here.
    Transaction("unwatch", EStoreChange::Watched, [&] {
        TQuery q(QSqlDatabase::database(FConnection, false),
                 QStringLiteral("DELETE FROM watched_item WHERE iid = ?"));
        for (const std::string& iid : iids)
            q.Bind(Text(iid)).Exec();
    });
}

void TStore::SetTarget(const std::string& iid, std::optional<std::int64_t> cents) {
    // Resetting target_alerted lets an alert fire again for the new target.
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

// Observes each item that is watched or already seen, returning how many got a new observation;
// items in neither table are skipped without a write.
int TStore::RecordObservations(const std::vector<TFoundItem>& items, TTime now) {
    int written = 0;
    // A page that changed no price changes nothing to show.
    Transaction("record observations", {}, [&]() -> TStoreChanges {
        const QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        TQuery kept(db, QStringLiteral("SELECT EXISTS (SELECT 1 FROM watched_item WHERE iid = ?) "
                                       "OR EXISTS (SELECT 1 FROM seen_item WHERE iid = ?)"));
        for (const TFoundItem& item : items) {
            // The same iid fills both placeholders; one prepared query serves every item.
            QSqlQuery& r = kept.Bind(Text(item.Iid)).Bind(Text(item.Iid)).Exec();
            // A missing row and a false EXISTS both count as not wanted.
            const bool wanted = r.next() && r.value(0).toBool();
            // Released before Observe runs its own statements on the connection.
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
    // Oldest first, by id.
    return Read(FConnection, FPath, [&iid](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT %1 FROM observation WHERE iid = ? ORDER BY id")
                         .arg(kObservationList));
        std::vector<TObservation> out;
        for (QSqlQuery& r = q.Bind(Text(iid)).Exec(); r.next();)
            out.push_back(ObservationFrom(r, iid));
        return out;
    });
}

// Stamps the item's last and next read times. When present, it then overwrites the item's alert
// memory (alerted drop, target alerted, missing since, listing). It also records what the read
// found as an observation at the read's time. All of this happens in one transaction.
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

// Puts watched items and their observations back from saved copies. For an iid already present,
// only added (the earlier of the two), target and note are taken; details and alert memory stay as
// stored. Listing and read times are not written here.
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
        // Each observation keeps its saved id, and an id already present is skipped, so restoring
        // the same observations twice adds nothing.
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

} // namespace vendrix::desk
