#include "app/KeywordBox.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QMenu>
#include <QStringListModel>

#include <memory>

namespace vendrix::app {

TKeywordBox::TKeywordBox(const QString& text, QWidget* parent)
    : QLineEdit(text, parent), FModel(new QStringListModel(this)),
      FCompleter(new QCompleter(FModel, this)) {
    FCompleter->setFilterMode(Qt::MatchContains);
    FCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    FCompleter->setCompletionMode(QCompleter::PopupCompletion);
    FCompleter->setModelSorting(QCompleter::UnsortedModel);
    FCompleter->setMaxVisibleItems(12);
    setCompleter(FCompleter);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &TKeywordBox::ShowMenu);
}

void TKeywordBox::Add(const std::string& keyword) {
    FKeywords.Add(keyword);
    UpdateList();
}

void TKeywordBox::Remove(const std::string& keyword) {
    FKeywords.Remove(keyword);
    UpdateList();
}

void TKeywordBox::Assign(const std::vector<std::string>& keywords) {
    FKeywords.Assign(keywords);
    UpdateList();
}

void TKeywordBox::UpdateList() {
    QStringList list;
    for (const std::string& keyword : FKeywords.Keywords())
        list << QString::fromStdString(keyword);
    FModel->setStringList(list);
}

void TKeywordBox::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    QAbstractItemView* popup = FCompleter->popup();
    // Shift+Delete on a keyword chosen in the list takes it out of the list
    // and the history, as browsers do; the box gets back what was typed.
    if (key == Qt::Key_Delete && event->modifiers() == Qt::ShiftModifier && popup->isVisible() &&
        popup->currentIndex().isValid()) {
        const QString typed = FCompleter->completionPrefix();
        Remove(popup->currentIndex().data().toString().toStdString());
        setText(typed);
        FCompleter->setCompletionPrefix(typed);
        if (FCompleter->completionCount() > 0)
            FCompleter->complete();
        else
            popup->hide();
        event->accept();
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && popup->isVisible()) {
        // A keyword chosen in the list is taken into the box by the completer.
        if (popup->currentIndex().isValid())
            return QLineEdit::keyPressEvent(event);
        // Otherwise the list only happens to be open over what was typed (a
        // keyword searched before): Enter is for the box, not for the list.
        popup->hide();
    }
    emit KeyDown(key);
    QLineEdit::keyPressEvent(event);
}

void TKeywordBox::ShowMenu(const QPoint& at) {
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    menu->addSeparator();
    QAction* clear = menu->addAction(QStringLiteral("清除搜索历史"));
    clear->setObjectName("ClearHistory");
    clear->setEnabled(!FKeywords.Keywords().empty());
    connect(clear, &QAction::triggered, this, [this] {
        FKeywords.Clear();
        UpdateList();
    });
    for (QAction* action : FMenuActions)
        menu->addAction(action);
    menu->exec(mapToGlobal(at));
}

} // namespace vendrix::app
