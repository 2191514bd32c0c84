#pragma once

#include "catalog/CategoryRec.h"

#include <QString>
#include <QThread>

#include <memory>
#include <string>
#include <vector>

namespace vendrix::catalog {

// Parses the catalogue lines off the UI thread and hands the records over
// through a queued signal, then deletes itself. It works on its own copy of
// the lines, so the window may free its list while it runs.
class TDataThread : public QThread {
    Q_OBJECT

public:
    explicit TDataThread(std::vector<std::string> lines, QObject* parent = nullptr);

signals:
    // Emitted from the worker; connect with a receiver on the UI thread.
    void Parsed(std::shared_ptr<vendrix::catalog::TCategoryList> records);
    void Failed(QString message);

protected:
    void run() override;

private:
    void Execute();

    std::vector<std::string> FStrList;
};

} // namespace vendrix::catalog
