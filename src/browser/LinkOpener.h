#pragma once

#include <QObject>
#include <QUrl>

namespace vendrix::browser {

// Opens item links in the desktop's browser and says when that failed. Where
// the desktop opens links through xdg-open, it is run here and its exit status
// watched without waiting for it: Qt starts it detached and cannot tell that
// there was no browser to open.
class TLinkOpener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void Open(const QUrl& url);

signals:
    // `url` could not be opened; `why` is for the log.
    void Failed(const QUrl& url, const QString& why);
};

} // namespace vendrix::browser
