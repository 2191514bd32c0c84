#pragma once

#include "search/KeywordHistory.h"

#include <QLineEdit>
#include <QList>

#include <string>
#include <vector>

class QAction;
class QCompleter;
class QStringListModel;

namespace vendrix::app {

// The keyword box: a line edit that offers the keywords searched before,
// matching anywhere in them, and whose menu can clear that list.
class TKeywordBox : public QLineEdit {
    Q_OBJECT

public:
    explicit TKeywordBox(const QString& text, QWidget* parent = nullptr);

    // `keyword` was searched: it leads the list now.
    void Add(const std::string& keyword);
    // `keyword` taken out of the list for good (Shift+Delete on it in the list).
    void Remove(const std::string& keyword);
    // Replaces the list (a remembered one).
    void Assign(const std::vector<std::string>& keywords);
    const search::TKeywordHistory& History() const { return FKeywords; }
    QCompleter* Completer() const { return FCompleter; }
    // `action` goes in the box's menu after 清除搜索历史 (the window's own
    // actions that concern the search, such as 重置筛选).
    void AddMenuAction(QAction* action) { FMenuActions << action; }

signals:
    // A key was pressed in the box, Enter included while the list is open
    // and no keyword in it is chosen.
    void KeyDown(int key);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateList();
    void ShowMenu(const QPoint& at);

    search::TKeywordHistory FKeywords;
    QStringListModel* FModel = nullptr;
    QCompleter* FCompleter = nullptr;
    QList<QAction*> FMenuActions;
};

} // namespace vendrix::app
