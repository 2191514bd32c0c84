// The store's market: exclusion rules, snapshots, what saved searches found
// and the history a trend is recomputed from.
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

// Column positions of exclusion_rule, matched to names by kRuleColumns. kRuleList selects the
// columns in this order, and RuleFrom reads them back by the same positions.
enum class ERuleColumn { Id, Kind, Text, Folded, SearchId, Created, End };

constexpr TColumn<ERuleColumn> kRuleColumns[] = {
    {ERuleColumn::Id, "id"},
    {ERuleColumn::Kind, "kind"},
    {ERuleColumn::Text, "text"},
    {ERuleColumn::Folded, "folded"},
    {ERuleColumn::SearchId, "search_id"},
    {ERuleColumn::Created, "created"},
};
static_assert(InOrder(kRuleColumns));
const QString kRuleList = ColumnList(kRuleColumns);

TRule RuleFrom(const QSqlQuery& r) {
    using enum ERuleColumn;
    TRule rule;
    rule.Id = At(r, Id).toLongLong();
    // An unrecognised kind name falls back to ERuleKind::Word, so the row is still read.
    rule.Kind = RuleKindFromName(Str(At(r, Kind))).value_or(ERuleKind::Word);
    rule.Text = Str(At(r, Text));
    rule.Folded = Str(At(r, Folded));
    // A null search_id marks a rule that applies to every search; Rules(searchId) selects these
    // alongside the search's own rules.
    rule.SearchId = Opt(At(r, SearchId));
    rule.Created = At(r, Created).toLongLong();
    return rule;
}

} // namespace

std::int64_t TStore::AddRule(const TRule& rule, TTime now) {
    // Text that folds to nothing is refused: the method returns 0 and writes nothing.
    const std::string folded = FoldForMatch(rule.Text);
    if (folded.empty())
        return 0;
    std::int64_t id = 0;
    Transaction("add rule", EStoreChange::Rules, [&] {
        const QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        const QString kind = QString::fromLatin1(RuleKindName(rule.Kind));
        // If the rule clashes with a stored one, DO NOTHING inserts no row. The SELECT below then
        // finds the existing rule, so adding a duplicate returns the id already stored.
        TQuery(db, QStringLiteral("INSERT INTO exclusion_rule (kind, text, folded, search_id, "
                                  "created) VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"))
            .Bind(kind)
            .Bind(Text(rule.Text))
            .Bind(Text(folded))
            .Bind(OptInt(rule.SearchId))
            .Bind(Int(now))
            .Exec();
        // A plain `=` never matches NULL, so ifnull maps a global rule's null search_id to 0. That
        // 0 is then compared with SearchId.value_or(0), which lets global rules be found as well.
        TQuery q(db, QStringLiteral("SELECT id FROM exclusion_rule WHERE kind = ? AND folded = ? "
                                    "AND ifnull(search_id, 0) = ?"));
        QSqlQuery& r = q.Bind(kind).Bind(Text(folded)).Bind(Int(rule.SearchId.value_or(0))).Exec();
        // With no matching row, `id` stays 0.
        if (r.next())
            id = r.value(0).toLongLong();
    });
    return id;
}

void TStore::RemoveRule(std::int64_t id) {
    Transaction("remove rule", EStoreChange::Rules, [&] {
        TQuery(QSqlDatabase::database(FConnection, false),
               QStringLiteral("DELETE FROM exclusion_rule WHERE id = ?"))
            .Bind(Int(id))
            .Exec();
    });
}

std::vector<TRule> TStore::Rules() const {
    return Read(FConnection, FPath, [](const QSqlDatabase& db) {
        // Rules are returned in id order, which is the order they were inserted.
        TQuery q(db, QStringLiteral("SELECT %1 FROM exclusion_rule ORDER BY id").arg(kRuleList));
        return AllRows(q.Exec(), RuleFrom);
    });
}

std::vector<TRule> TStore::Rules(std::int64_t searchId) const {
    return Read(FConnection, FPath, [searchId](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT %1 FROM exclusion_rule WHERE search_id IS NULL OR "
                                    "search_id = ? ORDER BY id")
                         .arg(kRuleList));
        // Global rules come together with this search's own rules, interleaved in id order.
        return AllRows(q.Bind(Int(searchId)).Exec(), RuleFrom);
    });
}

namespace {

// Column positions of market_snapshot. End is the column count that sizes AddSnapshot's value
// array.
enum class ESnapshotColumn {
    Id,
    Time,
    SearchId,
    Entry,
    ItemsRead,
    ItemsExcluded,
    PagesRead,
    Complete,
    Count,
    Landed,
    WithoutPostFee,
    Lowest,
    P10,
    Q1,
    Median,
    Q3,
    P90,
    Highest,
    MeanLowest5,
    End
};

constexpr TColumn<ESnapshotColumn> kSnapshotColumns[] = {
    {ESnapshotColumn::Id, "id"},
    {ESnapshotColumn::Time, "time"},
    {ESnapshotColumn::SearchId, "search_id"},
    {ESnapshotColumn::Entry, "entry"},
    {ESnapshotColumn::ItemsRead, "items_read"},
    {ESnapshotColumn::ItemsExcluded, "items_excluded"},
    {ESnapshotColumn::PagesRead, "pages_read"},
    {ESnapshotColumn::Complete, "complete"},
    {ESnapshotColumn::Count, "count"},
    {ESnapshotColumn::Landed, "landed"},
    {ESnapshotColumn::WithoutPostFee, "without_post_fee"},
    {ESnapshotColumn::Lowest, "lowest_cents"},
    {ESnapshotColumn::P10, "p10_cents"},
    {ESnapshotColumn::Q1, "q1_cents"},
    {ESnapshotColumn::Median, "median_cents"},
    {ESnapshotColumn::Q3, "q3_cents"},
    {ESnapshotColumn::P90, "p90_cents"},
    {ESnapshotColumn::Highest, "highest_cents"},
    {ESnapshotColumn::MeanLowest5, "mean_lowest5_cents"},
};
static_assert(InOrder(kSnapshotColumns));
const QString kSnapshotList = ColumnList(kSnapshotColumns);

// The figures' columns and members.
constexpr std::pair<ESnapshotColumn, std::optional<std::int64_t> TMarketSnapshot::*> kFigures[] = {
    {ESnapshotColumn::Lowest, &TMarketSnapshot::LowestCents},
    {ESnapshotColumn::P10, &TMarketSnapshot::P10Cents},
    {ESnapshotColumn::Q1, &TMarketSnapshot::Q1Cents},
    {ESnapshotColumn::Median, &TMarketSnapshot::MedianCents},
    {ESnapshotColumn::Q3, &TMarketSnapshot::Q3Cents},
    {ESnapshotColumn::P90, &TMarketSnapshot::P90Cents},
    {ESnapshotColumn::Highest, &TMarketSnapshot::HighestCents},
    {ESnapshotColumn::MeanLowest5, &TMarketSnapshot::MeanLowest5Cents}};

// The eight price figures are read by looping over kFigures. A null column leaves its member
// unset.
TMarketSnapshot SnapshotFrom(const QSqlQuery& r) {
    using enum ESnapshotColumn;
    TMarketSnapshot s;
    s.Id = At(r, Id).toLongLong();
    s.Time = At(r, Time).toLongLong();
    s.SearchId = Opt(At(r, SearchId));
    // A null entry leaves s.Entry empty, while stored JSON that fails to parse yields a default
    // TSearchEntry. The two cases therefore stay distinct.
    if (!At(r, Entry).isNull())
        s.Entry = EntryFromJson(Str(At(r, Entry))).value_or(search::TSearchEntry{});
    s.ItemsRead = At(r, ItemsRead).toInt();
    s.ItemsExcluded = At(r, ItemsExcluded).toInt();
    s.PagesRead = At(r, PagesRead).toInt();
    // Any nonzero value counts as complete.
    s.Complete = At(r, Complete).toInt() != 0;
    s.Count = At(r, Count).toInt();
    s.Landed = At(r, Landed).toInt();
    s.WithoutPostFee = At(r, WithoutPostFee).toInt();
    for (const auto& [column, figure] : kFigures)
        s.*figure = Opt(At(r, column));
    return s;
}

} // namespace

std::int64_t TStore::AddSnapshot(const TMarketSnapshot& s) {
    using enum ESnapshotColumn;
    // Each value in its column's place; the id is the store's to give.
    std::array<QVariant, static_cast<std::size_t>(End)> values;
    // Each value is stored at its column's position, so the array order matches kSnapshotList no
    // matter what order `put` is called in.
    const auto put = [&values](ESnapshotColumn column, QVariant value) {
        values[static_cast<std::size_t>(column)] = std::move(value);
    };
    put(Id, QVariant(QMetaType(QMetaType::LongLong)));
    put(Time, Int(s.Time));
    put(SearchId, OptInt(s.SearchId));
    // A missing entry is bound as a null string, which SnapshotFrom reads back as no entry.
    put(Entry, s.Entry ? Text(EntryToJson(*s.Entry)) : QVariant(QMetaType(QMetaType::QString)));
    put(ItemsRead, s.ItemsRead);
    put(ItemsExcluded, s.ItemsExcluded);
    put(PagesRead, s.PagesRead);
    // Complete is stored as 1 or 0.
    put(Complete, s.Complete ? 1 : 0);
    put(Count, s.Count);
    put(Landed, s.Landed);
    put(WithoutPostFee, s.WithoutPostFee);
    for (const auto& [column, figure] : kFigures)
        put(column, OptInt(s.*figure));
    std::int64_t id = 0;
    Transaction("add snapshot", EStoreChange::Snapshots, [&] {
        QStringList marks;
        // Adds one placeholder per column: values.size() is End, so there are 19 marks for the 19
        // columns.
        for (std::size_t i = 0; i < values.size(); ++i)
            marks << QStringLiteral("?");
        TQuery q(QSqlDatabase::database(FConnection, false),
                 QStringLiteral("INSERT INTO market_snapshot (%1) VALUES (%2)")
                     .arg(kSnapshotList, marks.join(QLatin1Char(','))));
        // Values are bound in array order, which is kSnapshotList's column order.
        for (const QVariant& value : values)
            q.Bind(value);
        id = q.Exec().lastInsertId().toLongLong();
    });
    return id;
}

std::vector<TMarketSnapshot> TStore::Snapshots(std::int64_t searchId) const {
    return Read(FConnection, FPath, [searchId](const QSqlDatabase& db) {
        // Ordering by time then id keeps snapshots with equal times in insertion order.
        TQuery q(db, QStringLiteral("SELECT %1 FROM market_snapshot WHERE search_id = ? "
                                    "ORDER BY time, id")
                         .arg(kSnapshotList));
        return AllRows(q.Bind(Int(searchId)).Exec(), SnapshotFrom);
    });
}

std::vector<TMarketSnapshot> TStore::SnapshotsOfEntry(const search::TSearchEntry& entry) const {
    return Read(FConnection, FPath, [&entry](const QSqlDatabase& db) {
        TQuery q(db, QStringLiteral("SELECT %1 FROM market_snapshot WHERE entry = ? "
                                    "ORDER BY time, id")
                         .arg(kSnapshotList));
        // Matches rows whose stored entry text equals EntryToJson(entry) exactly.
        return AllRows(q.Bind(Text(EntryToJson(entry))).Exec(), SnapshotFrom);
    });
}

namespace {

// A found item's shown values beside what a saved search saw of it; the
// market's readers add an observation's columns after them.
enum class EFoundColumn {
    Iid,
    Title,
    PicUrl,
    Nick,
    City,
    Score,
    Link,
    FirstSeen,
    LastSeen,
    Time,
    Price,
    PostFee,
    Volume,
    End
};

// The prefixes s, f and o are the aliases that FoundItems and MarketHistory give to seen_item,
// found_item and observation.
constexpr TColumn<EFoundColumn> kFoundColumns[] = {
    {EFoundColumn::Iid, "s.iid"},
    {EFoundColumn::Title, "f.title"},
    {EFoundColumn::PicUrl, "f.pic_url"},
    {EFoundColumn::Nick, "f.nick"},
    {EFoundColumn::City, "f.city"},
    {EFoundColumn::Score, "f.score"},
    {EFoundColumn::Link, "f.link"},
    {EFoundColumn::FirstSeen, "s.first_seen"},
    {EFoundColumn::LastSeen, "s.last_seen"},
    {EFoundColumn::Time, "o.time"},
    {EFoundColumn::Price, "o.price_cents"},
    {EFoundColumn::PostFee, "o.post_fee_cents"},
    {EFoundColumn::Volume, "o.volume"},
};
static_assert(InOrder(kFoundColumns));
const QString kFoundList = ColumnList(kFoundColumns);

// The item's shown values of a row, its price from the row's observation.
TFoundItem FoundFrom(const QSqlQuery& r) {
    using enum EFoundColumn;
    TFoundItem f;
    f.Iid = Str(At(r, Iid));
    f.Title = Str(At(r, Title));
    f.PicUrl = Str(At(r, PicUrl));
    f.Nick = Str(At(r, Nick));
    f.City = Str(At(r, City));
    f.Score = At(r, Score).toInt();
    f.Link = Str(At(r, Link));
    // Price, post fee and volume come from the joined observation. Where FoundItems' left join
    // finds no observation they are null, and they read as 0.
    f.PriceCents = At(r, Price).toLongLong();
    f.PostFeeCents = At(r, PostFee).toLongLong();
    f.Volume = At(r, Volume).toInt();
    return f;
}

} // namespace

std::vector<TStore::TSeenItem> TStore::FoundItems(std::int64_t searchId) const {
    return Read(FConnection, FPath, [searchId](const QSqlDatabase& db) {
        // An item found before the market was kept may lack its shown values.
        TQuery q(db, QStringLiteral("SELECT %1 FROM seen_item s LEFT JOIN found_item f ON f.iid = "
                                    "s.iid LEFT JOIN observation o ON o.id = (SELECT max(id) FROM "
                                    "observation WHERE iid = s.iid) WHERE s.search_id = ? ORDER "
                                    "BY s.last_seen DESC, s.iid")
                         .arg(kFoundList));
        std::vector<TSeenItem> out;
        for (QSqlQuery& r = q.Bind(Int(searchId)).Exec(); r.next();) {
            using enum EFoundColumn;
            // The last value is the time of that latest observation, or 0 when the item has none.
            out.push_back({FoundFrom(r), At(r, FirstSeen).toLongLong(),
                           At(r, LastSeen).toLongLong(), At(r, Time).toLongLong()});
        }
        return out;
    });
}

TMarketHistory TStore::MarketHistory(std::int64_t searchId) const {
    return Read(FConnection, FPath, [searchId](const QSqlDatabase& db) {
        TMarketHistory history;
        // Each distinct snapshot time of the search becomes one check. The checks are in ascending
        // time, and their prices are filled in below.
        TQuery times(db, QStringLiteral("SELECT DISTINCT time FROM market_snapshot WHERE "
                                        "search_id = ? ORDER BY time"));
        for (QSqlQuery& r = times.Bind(Int(searchId)).Exec(); r.next();)
            history.Checks.push_back({r.value(0).toLongLong(), {}});
        // Items by iid, each with its whole kept history, oldest first.
        TQuery items(db, QStringLiteral("SELECT %1 FROM seen_item s LEFT JOIN found_item f ON "
                                        "f.iid = s.iid JOIN observation o ON o.iid = s.iid WHERE "
                                        "s.search_id = ? ORDER BY s.iid, o.id")
                             .arg(kFoundList));
        struct TSpan {
            TTime First = 0, Last = 0;
            std::vector<TObservation> Seen;
        };
        std::vector<TSpan> spans;
        for (QSqlQuery& r = items.Bind(Int(searchId)).Exec(); r.next();) {
            using enum EFoundColumn;
            TFoundItem found = FoundFrom(r);
            // Rows are sorted by iid, so each item's rows are contiguous. Comparing against the
            // last item is therefore enough to start a new item and its span.
            if (history.Items.empty() || history.Items.back().Iid != found.Iid) {
                history.Items.push_back(found);
                spans.push_back({At(r, FirstSeen).toLongLong(), At(r, LastSeen).toLongLong(), {}});
            }
            TObservation o{found.Iid, At(r, Time).toLongLong(), found.PriceCents,
                           found.PostFeeCents, found.Volume};
            // After the loop, the item's price fields hold those of its highest-id observation.
            TFoundItem& latest = history.Items.back();
            latest.PriceCents = o.PriceCents;
            latest.PostFeeCents = o.PostFeeCents;
            latest.Volume = o.Volume;
            spans.back().Seen.push_back(std::move(o));
        }
        for (TMarketHistory::TCheck& check : history.Checks)
            for (std::size_t i = 0; i < spans.size(); ++i) {
                const TSpan& span = spans[i];
                // An item takes part in a check only if its first and last seen times enclose the
                // check's time.
                if (span.First > check.Time || span.Last < check.Time)
                    continue;
                // The latest observation not after the check.
                const auto after =
                    std::upper_bound(span.Seen.begin(), span.Seen.end(), check.Time,
                                     [](TTime t, const TObservation& o) { return t < o.Time; });
                // Suppose Seen holds times 100, 200 and 300. A check at 250 lands on 300, so the
                // price observed at 200 is used. A check at 50 lands on the start, so the item
                // gets no price for that check.
                if (after == span.Seen.begin())
                    continue;
                const TObservation& then = *std::prev(after);
                // `i` also indexes history.Items, because spans and items were pushed together.
                check.Prices.push_back({i, then.PriceCents, then.PostFeeCents});
            }
        return history;
    });
}

std::map<std::string, TMarketSnapshot> TStore::LatestSnapshotsOfWatched() const {
    return Read(FConnection, FPath, [](const QSqlDatabase& db) {
        // Each search's latest snapshot with a median, through the index by
        // (search_id, time); then each watched item takes the newest of its searches'.
        TQuery pairs(db, QStringLiteral(
                             "SELECT s.iid, (SELECT m.id FROM market_snapshot m WHERE m.search_id "
                             "= s.search_id AND m.median_cents IS NOT NULL ORDER BY m.time DESC "
                             "LIMIT 1) FROM seen_item s JOIN watched_item w ON w.iid = s.iid"));
        // Groups watched iids by snapshot id, so each snapshot row is read once even when several
        // items share it. A search with no snapshot that has a median gives null and is dropped.
        std::map<std::int64_t, std::vector<std::string>> itemsOf;
        for (QSqlQuery& r = pairs.Exec(); r.next();)
            if (!r.value(1).isNull())
                itemsOf[r.value(1).toLongLong()].push_back(Str(r.value(0)));
        std::map<std::string, TMarketSnapshot> out;
        TQuery one(
            db, QStringLiteral("SELECT %1 FROM market_snapshot WHERE id = ?").arg(kSnapshotList));
        for (const auto& [id, iids] : itemsOf) {
            QSqlQuery& r = one.Bind(Int(id)).Exec();
            if (!r.next())
                continue;
            const TMarketSnapshot snapshot = SnapshotFrom(r);
            // Releases the result before the same prepared query runs again for the next id.
            r.finish();
            for (const std::string& iid : iids) {
                auto it = out.find(iid);
                // An item seen by several searches keeps the snapshot with the latest Time. For
                // example, one search at time 500 and another at 700 leaves the 700 snapshot. On a
                // tie, the lower snapshot id wins, since the map is walked in ascending id.
                if (it == out.end() || it->second.Time < snapshot.Time)
                    out[iid] = snapshot;
            }
        }
        return out;
    });
}

} // namespace vendrix::desk
