/*
 * Carries out one export for any caller. RunExport builds the start path from the remembered
 * folder, or the home folder when none is stored, and asks for a file through the given asker or
 * the save-file dialog. It then queues the chosen folder to be remembered through the writer and
 * hands the path to WriteExportJob. WriteExportJob picks JSON or CSV by the file's ending and only
 * then asks the job for its bytes.
 */
#include "desk/window/ExportFlow.h"

#include "desk/core/Export.h"
#include "desk/core/Logging.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace vendrix::desk {

namespace {

const std::string kFolderKey = "export.folder";

} // namespace

bool WriteExportJob(const QString& path, const TExportJob& job, QString* error) {
    // The check ignores case, so "prices.JSON" is written as JSON; any other ending, such as
    // ".txt", gets CSV.
    const bool json = path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
    return WriteExport(path, job.Content(json), error);
}

bool RunExport(TStore* store, TStoreWriter* writer, const TSaveFileAsker& ask, QWidget* parent,
               const TExportJob& job, QString* error) {
    // Clearing first lets a cancelled dialog return false with an empty error, which callers read
    // as "nothing chosen" rather than a failure.
    error->clear();
    // The folder is a convenience: a store that cannot give or keep it
    // costs the user only the start folder, never the export.
    QString folder;
    try {
        if (store)
            folder = QString::fromStdString(store->Preference(kFolderKey));
    } catch (const TStoreError& e) {
        qCWarning(lcDesk, "export folder not read: %s", e.what());
    }
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QString start = folder + QLatin1Char('/') + job.FileName;
    const QString filter = QStringLiteral("CSV 表格 (*.csv);;JSON (*.json)");
    const QString path = ask ? ask(parent, job.Caption, start, filter)
                             : QFileDialog::getSaveFileName(parent, job.Caption, start, filter);
    if (path.isEmpty())
        return false;
    // The folder is queued before the file is written, so it is remembered even when writing then
    // fails; without a writer nothing is remembered.
    if (writer)
        writer->Run([folder = QFileInfo(path).absolutePath().toStdString()](TStore& store) {
            store.SetPreference(kFolderKey, folder);
        });
    return WriteExportJob(path, job, error);
}

} // namespace vendrix::desk
