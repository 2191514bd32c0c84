#pragma once

// One export as the desk does it, whoever asks for it (the main window's
// 导出当前结果, the desk window's 导出…, the market view's 导出…): ask where, starting in the
// folder the last export went to; remember the folder chosen; write the file whole or not at all;
// say why it failed.

#include "desk/core/Store.h"
#include "desk/core/StoreWriter.h"

#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace vendrix::desk {

// What asks for the file an export goes to, as QFileDialog::getSaveFileName
// does (its default); "" for none. Tests give their own.
using TSaveFileAsker = std::function<QString(QWidget* parent, const QString& caption,
                                             const QString& start, const QString& filter)>;

struct TExportJob {
    QString Caption;  // the dialog's title
    QString FileName; // offered in the remembered folder
    // The file's bytes, JSON or CSV; made when written, after the asking.
    std::function<std::string(bool json)> Content;
};

// Writes `job` to `path`: JSON when it ends in ".json", CSV otherwise. On
// failure returns false and sets `error` to a message for the user.
bool WriteExportJob(const QString& path, const TExportJob& job, QString* error);

// Asks where with `ask` (the file dialog when empty) over `parent`, starting
// in the folder `store` remembers, keeps the folder chosen through `writer`
// (none without them; a store that cannot take it only loses the folder),
// then writes. True when written; false with `error`
// empty when no file was chosen, with the reason when writing failed.
bool RunExport(TStore* store, TStoreWriter* writer, const TSaveFileAsker& ask, QWidget* parent,
               const TExportJob& job, QString* error);

} // namespace vendrix::desk
