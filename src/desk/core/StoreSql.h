#pragma once

// The store's dealings with SQLite that are not the store's own: statements
// that throw on failure, values in and out of the driver's variants, what a
// failure tells the user, the mark a damaged file leaves, column lists read
// by name, and the schema's steps from one version to the next.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vendrix::desk::sql {

// SQLite's primary result codes, as the driver reports them.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteIoErr = 10;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteFull = 13;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqliteNotADb = 26;

int PrimaryCode(const QSqlError& error);
// What went wrong and what to do, for the window.
QString UserText(const QSqlError& error, const QString& path);

// A damaged page is found only when it is read. Checking the whole file at
// every opening costs too much, so a store found damaged is marked, and the
// next opening checks it and moves it aside when the check fails.
QString DamageMark(const QString& path);
// Leaves the mark when `error` says the file is damaged.
void NoteDamage(const QSqlError& error, const QString& path);

// One prepared statement with bound values; throws on failure.
class TQuery {
public:
    TQuery(const QSqlDatabase& db, const QString& sql) : FQuery(db) {
        FQuery.setForwardOnly(true);
        if (!FQuery.prepare(sql))
            Fail(sql);
    }
    TQuery& Bind(const QVariant& v) {
        FQuery.addBindValue(v);
        return *this;
    }
    QSqlQuery& Exec() {
        if (!FQuery.exec())
            Fail(FQuery.lastQuery());
        return FQuery;
    }
    QSqlQuery& Q() { return FQuery; }

private:
    [[noreturn]] void Fail(const QString& sql) { throw TSqlFailure{FQuery.lastError(), sql}; }
    QSqlQuery FQuery;

public:
    struct TSqlFailure {
        QSqlError Error;
        QString Sql;
    };
};

inline QVariant Text(const std::string& s) {
    return QString::fromStdString(s);
}
inline QVariant Int(std::int64_t v) {
    return QVariant::fromValue<qlonglong>(v);
}
inline QVariant OptInt(const std::optional<std::int64_t>& v) {
    return v ? Int(*v) : QVariant(QMetaType(QMetaType::LongLong));
}
inline std::string Str(const QVariant& v) {
    return v.toString().toStdString();
}
inline std::optional<std::int64_t> Opt(const QVariant& v) {
    return v.isNull() ? std::nullopt : std::optional<std::int64_t>(v.toLongLong());
}

// A SELECT list and the reader of its rows from one table: `E` names the
// columns (ending in End) in the order of the list, which InOrder checks
// at compile time, so the list and the reader cannot drift apart.
template <typename E> struct TColumn {
    E Which;
    const char* Sql;
};

template <typename E, std::size_t N> consteval bool InOrder(const TColumn<E> (&columns)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<std::size_t>(columns[i].Which) != i)
            return false;
    return N == static_cast<std::size_t>(E::End);
}

// "a, b, c" for SELECT (or INSERT) from the columns' text.
template <typename E, std::size_t N> QString ColumnList(const TColumn<E> (&columns)[N]) {
    QStringList parts;
    for (const TColumn<E>& c : columns)
        parts << QString::fromUtf8(c.Sql);
    return parts.join(QStringLiteral(", "));
}

// The value of `column` in the query's current row.
template <typename E> QVariant At(const QSqlQuery& row, E column) {
    return row.value(static_cast<int>(column));
}

// Each version's step from the one before, as its statements; one step for
// each version up to the store's.
std::span<const std::span<const char* const>> Migrations();

} // namespace vendrix::desk::sql
