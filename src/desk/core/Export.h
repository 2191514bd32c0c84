#pragma once

#include "desk/core/Item.h"
#include "desk/core/Store.h"

#include <QDate>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace vendrix::desk {

// One CSV cell (RFC 4180): a cell beginning with = + - @ a tab or a carriage
// return gets a leading ' so that no spreadsheet runs it as a formula; a cell
// holding a comma, a quote or a line break is quoted with quotes doubled.
std::string CsvCell(std::string_view text);

// The cells joined with commas and ended with CR LF.
std::string CsvRow(const std::vector<std::string>& cells);

// Items as a spreadsheet reads them: UTF-8 with a byte-order mark, a header
// row, one row per item; money in yuan with two decimals.
std::string ItemsCsv(const std::vector<TFoundItem>& items);
// The same as a JSON array of objects (UTF-8, no byte-order mark).
std::string ItemsJson(const std::vector<TFoundItem>& items);

// Watched items with their target, lowest price seen and note as well.
std::string WatchedCsv(const std::vector<TWatchedItem>& items);
std::string WatchedJson(const std::vector<TWatchedItem>& items);

// An item's price history: when, price, post fee, landed price and volume,
// oldest first; the item's id and title head the JSON.
std::string HistoryCsv(const TFoundItem& item, const std::vector<TObservation>& history);
std::string HistoryJson(const TFoundItem& item, const std::vector<TObservation>& history);

// The name an export is offered under: "<what>-<yyyyMMdd>.csv", with what
// cannot stand in a file name (/ \ : * ? " < > | and control characters)
// made "_", and cut to 40 characters; "导出" when nothing is left.
QString ExportFileName(const QString& what, const QDate& date);

// Writes `bytes` to `path` whole or not at all (a temporary file renamed into
// place). On failure returns false and sets `error` to a message for the user.
bool WriteExport(const QString& path, const std::string& bytes, QString* error);

} // namespace vendrix::desk
