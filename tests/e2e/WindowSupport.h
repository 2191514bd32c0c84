#pragma once

// Reading the real window in end-to-end tests: the status line, the tree,
// tooltips as they read on screen; a stand-in for xdg-open.

#include "E2eSupport.h"
#include "app/MainForm.h"

#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTreeWidget>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace e2e::window {

using vendrix::app::TMainForm;

inline const QRegularExpression
    kStatus(QStringLiteral("^找到【(\\d+)】个宝贝 共【(\\d+)】页 当前第【(\\d+)】页$"));

struct TStatus {
    qint64 Total = -1;
    qint64 Pages = -1;
    int Page = -1;
};

inline TStatus ReadStatus(const TMainForm& form) {
    const auto m = kStatus.match(form.Label7->text());
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toLongLong(), m.captured(2).toLongLong(), m.captured(3).toInt()};
}

// Cards a page of `status` should show.
inline int CardsOnPage(const TStatus& status, int pageSize) {
    const qint64 before = qint64(status.Page - 1) * pageSize;
    return int(std::clamp<qint64>(status.Total - before, 0, pageSize));
}

// A tooltip as it reads on screen: rich text when it looks like markup.
inline QString ShownTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
}

inline QTreeWidgetItem* FindNode(QTreeWidget* tree, const QString& name) {
    const auto found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// Opens `node`'s branches, scrolls it into view and clicks it; returns where.
inline QPoint RevealAndClick(QTreeWidget* tree, QTreeWidgetItem* node) {
    for (QTreeWidgetItem* up = node->parent(); up; up = up->parent())
        up->setExpanded(true);
    tree->scrollToItem(node);
    const QPoint at = tree->visualItemRect(node).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    return at;
}

// Shows `form` active and waits for its tree and its browser.
inline void ShowAndWait(TMainForm& form) {
    QSignalSpy filled(&form, &TMainForm::TreeFilled);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(filled.count() > 0 || filled.wait(15000));
    QTRY_VERIFY(form.Web);
}

// Runs `action`, then picks `pick` from the first menu that pops up and
// returns its entries ("" when none came within the time).
inline QStringList CatchMenu(const std::function<void()>& action, const QString& pick,
                             const QString& screenshot = {}, int timeoutMs = 5000) {
    auto seen = std::make_shared<QStringList>();
    auto* poll = new QTimer;
    QElapsedTimer timer;
    timer.start();
    QObject::connect(poll, &QTimer::timeout, [=] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            poll->stop();
            QAction* chosen = nullptr;
            for (QAction* a : menu->actions()) {
                if (a->isSeparator())
                    continue;
                *seen << a->text();
                if (a->text() == pick)
                    chosen = a;
            }
            if (!screenshot.isEmpty())
                e2e::Screenshot(screenshot);
            menu->close();
            if (chosen)
                chosen->trigger();
        } else if (timer.elapsed() > timeoutMs) {
            poll->stop();
        }
    });
    poll->start(30);
    action();
    while (poll->isActive())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    poll->deleteLater();
    return *seen;
}

// Runs `action` and returns the one search request `sandbox` then answered;
// a failure of the running test when none came.
inline QString RequestOf(TSandbox& sandbox, const std::function<void()>& action) {
    const qsizetype before = sandbox.Requests().size();
    action();
    if (!QTest::qWaitFor([&] { return sandbox.Requests().size() > before; }, 15000)) {
        QTest::qFail("no search request reached the sandbox", __FILE__, __LINE__);
        return {};
    }
    return sandbox.Requests().value(before);
}

// One parameter of a request target, decoded.
inline QString Param(const QString& target, const QString& name) {
    return QUrlQuery(QUrl(target).query(QUrl::FullyEncoded))
        .queryItemValue(name, QUrl::FullyDecoded);
}

// Stands in for the desktop's xdg-open while it lives: first on PATH, it
// notes the link it was given, then ends with `status` after `delayMs`
// (a status of 3 with xdg-open's words for no browser found).
class TXdgOpen {
public:
    explicit TXdgOpen(int status, int delayMs = 0) : FPath(qgetenv("PATH")) {
        QFile script(FDir.filePath("xdg-open"));
        if (!script.open(QIODevice::WriteOnly))
            return;
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1/opened.tmp'\n"
                                    "mv '%1/opened.tmp' '%1/opened'\nsleep %2\n"
                                    "echo 'xdg-open: no method available for opening' >&2\n"
                                    "exit %3\n")
                         .arg(FDir.path())
                         .arg(delayMs / 1000.0)
                         .arg(status)
                         .toUtf8());
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(FDir.path()) + ':' + FPath);
    }
    ~TXdgOpen() { qputenv("PATH", FPath); }
    // The link given to it; empty before it was run.
    QString Opened() const {
        QFile file(FDir.filePath("opened"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir FDir;
    QByteArray FPath;
};

} // namespace e2e::window
