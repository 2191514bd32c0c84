/*
 * Runs the catalogue parse on a worker thread and reports either the parsed records or the
 * exception's text by signal.
 */
#include "catalog/DataThread.h"

#include "catalog/Logging.h"

#include <exception>

namespace vendrix::catalog {

TDataThread::TDataThread(std::vector<std::string> lines, QObject* parent)
    : QThread(parent), FStrList(std::move(lines)) {
    // Deleting on finished means the thread object must not be used after run ends.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TDataThread::run() {
    Execute();
}

void TDataThread::Execute() {
    // An exception must not leave run(): it would end the process.
    try {
        auto records = std::make_shared<TCategoryList>(ParseCatalog(FStrList));
        qCDebug(lcCatalog) << FStrList.size() << "catalogue lines parsed into" << records->size()
                           << "categories";
        emit Parsed(std::move(records));
    } catch (const std::exception& e) {
        emit Failed(QString::fromUtf8(e.what()));
    }
}

} // namespace vendrix::catalog
