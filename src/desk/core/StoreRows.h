#pragma once

// What the store's source files share and no one else sees: a change as one
// transaction that announces what it changed, and reads that turn a failure
// into the user's words. Include only from the store's own files.

#include "desk/core/Logging.h"
#include "desk/core/Store.h"
#include "desk/core/StoreEvents.h"
#include "desk/core/StoreSql.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

namespace vendrix::desk {

using namespace sql;

template <typename F>
void TStore::Transaction(const char* what, TStoreChanges changes, F&& change) {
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
        if constexpr (std::is_same_v<std::invoke_result_t<F>, TStoreChanges>)
            changes = change();
        else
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
    if (changes)
        emit TStoreEvents::Instance().Changed(changes);
}

// Writes the observation of `item` when it differs from the item's last one;
// thins the item's history once it grows beyond the bound. True when written.
// Inside a transaction of the caller's.
bool Observe(const QSqlDatabase& db, const TFoundItem& item, TTime now);

namespace sql {

// Every row of an executed query, each made by `from`.
template <typename F> auto AllRows(QSqlQuery& r, F&& from) {
    std::vector<decltype(from(r))> out;
    while (r.next())
        out.push_back(from(r));
    return out;
}

template <typename F> auto Read(const QString& connection, const QString& path, F&& read) {
    try {
        return read(QSqlDatabase::database(connection, false));
    } catch (const TQuery::TSqlFailure& f) {
        NoteDamage(f.Error, path);
        throw TStoreError(f.Error.text().toStdString(), UserText(f.Error, path));
    }
}

// How an enum is kept in a text column: each value with its name; the first
// entry is what an unknown name (another version's, a hand edit) reads as.
template <typename E> struct TStoredName {
    E Value;
    const char* Name;
};

template <typename E, std::size_t N> const char* NameOf(E value, const TStoredName<E> (&names)[N]) {
    for (const auto& n : names)
        if (n.Value == value)
            return n.Name;
    return names[0].Name;
}

template <typename E, std::size_t N>
E ValueOf(const std::string& name, const TStoredName<E> (&names)[N]) {
    for (const auto& n : names)
        if (name == n.Name)
            return n.Value;
    return names[0].Value;
}

} // namespace sql

} // namespace vendrix::desk
