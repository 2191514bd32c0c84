#pragma once

#include "desk/core/Store.h"

#include <QDialog>
#include <QUrl>

#include <vector>

class QLabel;
class QListWidget;
class QTableWidget;

namespace vendrix::desk {

// 提醒记录: what the alerts told (or kept back), newest first, with what
// became of each; selecting a round shows its new items. Double-clicking a
// row asks the desk to open it, a new item its link. Reads the store only.
class TAlertHistory : public QDialog {
    Q_OBJECT

public:
    explicit TAlertHistory(TStore& store, QWidget* parent = nullptr);

    void Reload();

    QTableWidget* List() const { return FList; }
    QListWidget* NewItems() const { return FNewItems; }
    // The record shown in row `row`, null for none.
    const TAlertRecord* At(int row) const;

    enum EColumn { Time, Search, Item, Kind, Text, Fate, ColumnCount };
    // "已提醒", "未送达", "已静音", "已暂停"; "，已打开" once opened.
    static QString FateText(const TAlertRecord& record);
    static QString KindText(const std::string& kind);

signals:
    void OpenRequested(const vendrix::desk::TAlertRecord& record);
    void LinkRequested(const QUrl& link);

private:
    void ShowNewItems();

    TStore& FStore;
    QTableWidget* FList;
    QLabel* FNewLabel;
    QListWidget* FNewItems;
    std::vector<TAlertRecord> FRecords;
};

} // namespace vendrix::desk
