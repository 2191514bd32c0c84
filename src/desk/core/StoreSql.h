#pragma once

// The store's dealings with SQLite that are not the store's own: statements
// that throw on failure, values in and out of the driver's variants, what a
// failure tells the user, the mark a damaged file leaves, and the schema's
// steps from one version to the next.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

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

// Each version's step from the one before, as its statements; one step for
// each version up to the store's.
std::span<const std::span<const char* const>> Migrations();

} // namespace vendrix::desk::sql
