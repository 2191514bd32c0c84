/*
 * Ties the desk together. TDesk opens the store; when that fails it keeps the message in FProblem
 * and builds nothing else, so most public methods check FStore, FWriter or FChecker first.
 * Otherwise it builds the writer, removals, notifier and checker and wires their signals to the
 * window, which ShowWindow creates on first use, and to the alert history. Changes go through the
 * writer, either at once with RunNow, wrapped by Change to turn a TStoreError into a message, or
 * queued with Write and Ask, whose callbacks come back with this object as context. Messages told
 * before the window exists are kept and replayed when it opens.
 */
#include "desk/window/Desk.h"

#include "desk/core/Entry.h"
#include "desk/core/Export.h"
#include "desk/core/Logging.h"
#include "desk/core/Recorder.h"
#include "desk/core/Removals.h"
#include "desk/core/StoreWriter.h"
#include "desk/core/Sweep.h"
#include "desk/window/DeskWindow.h"
#include "desk/window/MarketView.h"
#include "search/Settings.h"

#include <QApplication>
#include <QDateTime>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace vendrix::desk {

namespace {

// Wall-clock seconds since the epoch: the time stamp of everything the desk writes.
TTime Now() {
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

TDesk::TDesk(QObject* parent, const QString& storePath, QDBusConnection bus) : QObject(parent) {
    try {
        FStore = std::make_unique<TStore>(storePath);
        // The store reports a file it could not read through BrokenFile; the user is told where it
        // was moved.
        if (!FStore->BrokenFile().isEmpty())
            Tell(QStringLiteral("关注数据文件无法读取，已移到 %1，并新建了一个空的。")
                     .arg(FStore->BrokenFile()));
    } catch (const TStoreError& e) {
        // The constructor returns here, so writer, notifier and checker stay unbuilt and later
        // calls that need the store tell FProblem instead.
        FProblem = e.UserMessage();
        qCWarning(lcDesk, "desk store unavailable: %s", e.what());
        Tell(FProblem);
        return;
    }
    // The writer opens the same path as FStore; writes from the desk, its window, its market view
    // and the checker are handed to it.
    FWriter = std::make_unique<TStoreWriter>(storePath);
    FRemovals = new TRemovals(*FWriter, this);
    FNotifier = new TNotifier(bus, this);
    connect(FNotifier, &TNotifier::Unavailable, this,
            [this] { Tell(QStringLiteral("没有桌面通知服务：新宝贝和降价只在这个窗口里显示。")); });
    connect(FNotifier, &TNotifier::Activated, this, [this](qint64 searchId, const QString& iid) {
        ShowWindow()->ShowEntry(searchId, iid);
    });
    // What no notification could tell is shown in the desk instead.
    connect(FNotifier, &TNotifier::NoticeUndelivered, this, [this](const TNotice& notice) {
        Tell(QStringLiteral("提醒：") + QString::fromStdString(notice.Summary));
        if (notice.RecordId)
            Write([id = notice.RecordId](TStore& store) {
                store.SetAlertFate(id, EAlertFate::Undelivered);
            });
    });
    connect(FNotifier, &TNotifier::Opened, this, [this](qint64 recordId) {
        // The opening time is taken when the signal arrives, not when the queued write runs.
        Write([recordId, now = Now()](TStore& store) { store.MarkAlertOpened(recordId, now); });
    });
    FChecker = std::make_unique<TChecker>(*FStore, FWriter.get());
    connect(FChecker.get(), &TChecker::AlertsFound, this, &TDesk::OnAlerts);
    connect(FChecker.get(), &TChecker::CheckStarted, this, [this](qint64 searchId) {
        if (FWindow)
            FWindow->SetChecking(searchId, FChecker->CheckingSince());
    });
    // What the check found reaches the window through the store's announcement.
    connect(FChecker.get(), &TChecker::Checked, this, [this] {
        if (FWindow)
            FWindow->SetChecking(0, 0);
    });
    connect(FChecker.get(), &TChecker::StoreFailed, this, [this](const QString& message) {
        Tell(message);
        if (FWindow)
            FWindow->Tell(message, TDeskWindow::kStoreCause);
    });
    // The store takes changes again: its trouble leaves the desk's banner.
    connect(FChecker.get(), &TChecker::StoreRecovered, this, [this] {
        if (FWindow)
            FWindow->Untell(TDeskWindow::kStoreCause);
    });
    connect(FChecker.get(), &TChecker::LimitsChanged, this, [this] {
        if (FWindow)
            FWindow->SetLimits(FChecker->LimitsText());
    });
    // Started only after all its signals are connected, so nothing it emits early is lost.
    FChecker->Start();
}

TDesk::~TDesk() {
    delete FSweep;
    // The window and market view are made without a parent, so the desk deletes them itself.
    delete FMarket;
    delete FWindow;
}

// Without a window a message is kept once for ShowWindow to replay; Message is emitted either way.
void TDesk::Tell(const QString& message) {
    if (FWindow)
        FWindow->Tell(message);
    else if (!FToldLater.contains(message))
        FToldLater << message;
    emit Message(message);
}

void TDesk::OnAlerts(const std::vector<TAlert>& alerts) {
    TAlertSettings settings;
    try {
        settings = FStore->AlertSettings();
    } catch (const TStoreError& e) {
        qCWarning(lcDesk, "alert settings unread: %s", e.what()); // told as set by default
    }
    // Each notice is first added to the alert history on the writer, and only when that answer
    // returns is it handed to the notifier, so it carries the record id that Opened and
    // NoticeUndelivered report back; fates other than Notified are only recorded.
    for (TNotice& n : Notices(alerts, settings)) {
        FWriter->Ask<std::int64_t>(
            [record = RecordOf(n, Now())](TStore& store) { return store.AddAlertRecord(record); },
            [this, n](std::int64_t id, const std::optional<TStoreError>& error) mutable {
                // Told even when the history cannot take it: the alert matters more.
                if (error)
                    qCWarning(lcDesk, "alert not recorded: %s", error->what());
                n.RecordId = id;
                if (n.Fate == EAlertFate::Notified)
                    FNotifier->Notify(n);
                // An open window's history is reloaded so the new record shows.
                if (FWindow)
                    FWindow->ReloadHistory();
            },
            this);
    }
}

std::int64_t TDesk::SaveSearch(const search::TSearchEntry& entry, const std::string& categoryName) {
    if (!FStore) {
        Tell(FProblem);
        return 0;
    }
    TSavedSearch s;
    s.Entry = entry;
    // Saved from page 1 whatever page was shown, so its JSON matches a save of the same search
    // made from another page.
    s.Entry.PageNo = 1;
    s.CategoryName = categoryName;
    s.Name = DefaultName(entry, categoryName);
    try {
        const std::string json = EntryToJson(s.Entry);
        // Duplicates are found by comparing the entries' JSON; only the first match is handled,
        // and any answer other than Cancel ends the loop.
        for (const TSavedSearch& saved : FStore->SavedSearches()) {
            if (EntryToJson(saved.Entry) != json)
                continue;
            // FAskDuplicate, when set, answers in place of the dialog.
            const TDuplicateAnswer answer =
                FAskDuplicate ? FAskDuplicate(saved) : AskDuplicate(saved);
            if (answer.Kind == TDuplicateAnswer::Cancel)
                return 0;
            if (answer.Kind == TDuplicateAnswer::Rename) {
                s.Name = CutText(answer.Name, 100);
            } else {
                // Fresh, but checked as often as the one it replaces.
                s.IntervalSeconds = saved.IntervalSeconds;
                // The old search is removed through TRemovals before the new one is written; only
                // its interval carries over.
                FRemovals->RemoveSearch(saved.Id);
            }
            break;
        }
        std::int64_t id = 0;
        // RunNow returns only after the work has run, so id is set when returned; a TStoreError it
        // throws is caught below.
        FWriter->RunNow([&](TStore& store) { id = store.AddSavedSearch(s, Now()); });
        return id;
    } catch (const TStoreError& e) {
        Tell(e.UserMessage());
        return 0;
    }
}

// Asks over the active window; 替换 gives Replace, 另存为… with a nonblank name gives Rename, and
// anything else (取消, closing the box, an empty or cancelled name) leaves the answer as
// constructed.
TDesk::TDuplicateAnswer TDesk::AskDuplicate(const TSavedSearch& saved) {
    QWidget* over = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Question, QStringLiteral("保存此搜索"),
                    QStringLiteral("这个搜索已经保存过了：「%1」。")
                        .arg(QString::fromStdString(CutText(saved.Name, 60))),
                    QMessageBox::NoButton, over);
    QPushButton* rename = box.addButton(QStringLiteral("另存为…"), QMessageBox::AcceptRole);
    QPushButton* replace = box.addButton(QStringLiteral("替换"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(rename);
    box.exec();
    TDuplicateAnswer answer;
    if (box.clickedButton() == replace) {
        answer.Kind = TDuplicateAnswer::Replace;
    } else if (box.clickedButton() == rename) {
        bool ok = false;
        // The old name with " (2)" is proposed; surrounding whitespace is trimmed and a blank
        // result counts as no answer.
        const QString name =
            QInputDialog::getText(over, QStringLiteral("另存为"), QStringLiteral("名称："),
                                  QLineEdit::Normal,
                                  QString::fromStdString(saved.Name) + QStringLiteral(" (2)"), &ok)
                .trimmed();
        if (ok && !name.isEmpty()) {
            answer.Kind = TDuplicateAnswer::Rename;
            answer.Name = name.toStdString();
        }
    }
    return answer;
}

bool TDesk::IsWatched(const std::string& iid) const {
    try {
        // False without a store, or when the store cannot answer.
        return FStore && FStore->IsWatched(iid);
    } catch (const TStoreError&) {
        return false;
    }
}

bool TDesk::Watch(const render::TAnswer& answer, const std::string& iid) {
    if (!FStore) {
        Tell(FProblem);
        return false;
    }
    // The item is looked up again in the shown answer by id, so the watch stores its full found
    // values; an id not on the page returns false without telling.
    for (const TFoundItem& item :
         FoundItems(answer, search::Settings().ItemSite, render::kMaxAnswerItems))
        if (item.Iid == iid)
            return Change(
                [&] { FWriter->RunNow([&](TStore& store) { store.Watch(item, Now()); }); });
    return false;
}

bool TDesk::Unwatch(const std::string& iid) {
    if (!FStore)
        return false;
    return Change([&] { FRemovals->Unwatch({iid}); });
}

// Runs a change that writes at once, turning a TStoreError into a told message and false; other
// exceptions pass through.
bool TDesk::Change(const std::function<void()>& change) {
    try {
        change();
    } catch (const TStoreError& e) {
        Tell(e.UserMessage());
        return false;
    }
    return true;
}

// Queues the work without waiting; a failure comes back to this object to be logged and told.
void TDesk::Write(TStoreWriter::TWork change) {
    FWriter->Run(
        std::move(change),
        [this](const std::optional<TStoreError>& error) {
            if (error) {
                qCWarning(lcDesk, "%s", error->what());
                Tell(error->UserMessage());
            }
        },
        this);
}

// Records a shown page in the background: the answer is shared into the work, the item site and
// time are fixed now, and Recorded reports the row count RecordAnswer returns.
void TDesk::RecordPage(std::shared_ptr<const render::TAnswer> answer) {
    if (!FWriter || !answer)
        return;
    FWriter->Ask<int>([answer = std::move(answer), site = search::Settings().ItemSite, now = Now()](
                          TStore& store) { return RecordAnswer(store, *answer, site, now); },
                      [this](int rows, const std::optional<TStoreError>& error) {
                          if (error)
                              Tell(error->UserMessage());
                          else
                              emit Recorded(rows);
                      },
                      this);
}

bool TDesk::ExportPage(const render::TAnswer& answer, QWidget* parent, const std::string& keyword) {
    const auto items = FoundItems(answer, search::Settings().ItemSite, render::kMaxAnswerItems);
    const TExportJob job{QStringLiteral("导出当前结果"),
                         ExportFileName(keyword.empty() ? QStringLiteral("搜索结果")
                                                        : QString::fromStdString(keyword),
                                        QDate::currentDate()),
                         [&items](bool json) { return json ? ItemsJson(items) : ItemsCsv(items); }};
    QString error;
    if (RunExport(FStore.get(), FWriter.get(), FAskSaveFile, parent, job, &error))
        return true;
    // A false result with no error text tells nothing.
    if (!error.isEmpty())
        Tell(error);
    return false;
}

// The asker is kept for views built later and passed on to those already open.
void TDesk::SetSaveFileAsker(TSaveFileAsker asker) {
    FAskSaveFile = std::move(asker);
    if (FWindow)
        FWindow->SetSaveFileAsker(FAskSaveFile);
    if (FMarket)
        FMarket->SetSaveFileAsker(FAskSaveFile);
}

void TDesk::SetLinkOpener(TLinkOpener opener) {
    FOpenLink = std::move(opener);
    if (FWindow)
        FWindow->SetLinkOpener(FOpenLink);
}

TDeskWindow* TDesk::ShowWindow() {
    // Built once and kept, with delete-on-close off, so closing only hides it and FWindow stays
    // valid; later calls just show and raise it.
    if (!FWindow) {
        if (!FStore) {
            // Without a store only Message carries the problem: there is no window to hold it.
            emit Message(FProblem);
            return nullptr;
        }
        FWindow = new TDeskWindow(*FStore, FWriter.get());
        FWindow->SetLinkOpener(FOpenLink);
        FWindow->SetSaveFileAsker(FAskSaveFile);
        FWindow->SetRemovals(FRemovals);
        FWindow->setAttribute(Qt::WA_DeleteOnClose, false);
        // Closing the main window ends the program, the desk open or not.
        FWindow->setAttribute(Qt::WA_QuitOnClose, false);
        connect(FWindow, &TDeskWindow::RunSearchRequested, this, &TDesk::RunSearchRequested);
        connect(FWindow, &TDeskWindow::CheckNowRequested, FChecker.get(), &TChecker::CheckNow);
        connect(FWindow, &TDeskWindow::MarketRequested, this,
                [this](qint64 searchId) { ShowMarket(searchId); });
        connect(FWindow, &TDeskWindow::ExcludeRequested, this,
                [this](ERuleKind kind, const QString& text) {
                    AddRule(kind, text.toStdString(), std::nullopt);
                });
        // The new window learns the check in progress and the limits, whose signals came before it
        // existed.
        FWindow->SetChecking(FChecker->Checking(), FChecker->CheckingSince());
        FWindow->SetLimits(FChecker->LimitsText());
        // Messages told before the window existed are shown now, once.
        for (const QString& message : FToldLater)
            FWindow->Tell(message);
        FToldLater.clear();
    }
    FWindow->show();
    FWindow->raise();
    FWindow->activateWindow();
    return FWindow;
}

TMarketView* TDesk::Market() const {
    return FMarket;
}

TSweep* TDesk::Sweep() const {
    return FSweep;
}

// A page-1 entry equal to a saved search's opens that search's market with a sweep, tied to its
// id; any other entry is swept with no id.
TMarketView* TDesk::ShowMarket(const search::TSearchEntry& entry) {
    if (!FStore) {
        Tell(FProblem);
        return nullptr;
    }
    search::TSearchEntry first = entry;
    first.PageNo = 1;
    try {
        for (const TSavedSearch& s : FStore->SavedSearches())
            if (s.Entry == first)
                return ShowMarket(s.Id, true);
    } catch (const TStoreError& e) {
        Tell(e.UserMessage());
        return nullptr;
    }
    return ShowMarketOf(first, std::nullopt, true);
}

TMarketView* TDesk::ShowMarket(std::int64_t searchId, bool sweep) {
    if (!FStore) {
        Tell(FProblem);
        return nullptr;
    }
    std::optional<TSavedSearch> search;
    try {
        search = FStore->SavedSearch(searchId);
    } catch (const TStoreError& e) {
        Tell(e.UserMessage());
        return nullptr;
    }
    // An unknown id shows nothing and returns null without telling.
    if (!search)
        return nullptr;
    return ShowMarketOf(search->Entry, searchId, sweep);
}

TMarketView* TDesk::ShowMarketOf(const search::TSearchEntry& entry,
                                 std::optional<std::int64_t> searchId, bool sweep) {
    // Built once and reused; its link opener reads FOpenLink at each call, so a later
    // SetLinkOpener reaches it too.
    if (!FMarket) {
        FMarket = new TMarketView(*FStore, FWriter.get());
        FMarket->setAttribute(Qt::WA_QuitOnClose, false);
        FMarket->SetSaveFileAsker(FAskSaveFile);
        FMarket->SetLinkOpener([this](const QUrl& link) {
            if (FOpenLink)
                FOpenLink(link);
        });
        connect(FMarket, &TMarketView::Told, this, &TDesk::Tell);
    }
    if (sweep) {
        // One sweep at a time: the one before is cancelled and the new one takes FSweep.
        if (FSweep)
            FSweep->Cancel();
        FSweep = new TSweep(*FStore, *FChecker, entry, searchId, this);
        FMarket->ShowSweep(FSweep);
        // Each sweep deletes itself after it finishes or fails.
        connect(FSweep, &TSweep::Finished, FSweep, &QObject::deleteLater);
        connect(FSweep, &TSweep::Failed, FSweep, &QObject::deleteLater);
        FSweep->Start();
    } else if (searchId) {
        FMarket->ShowSearch(*searchId);
    }
    FMarket->show();
    FMarket->raise();
    FMarket->activateWindow();
    return FMarket;
}

bool TDesk::AddRule(ERuleKind kind, const std::string& text, std::optional<std::int64_t> searchId) {
    if (!FStore) {
        Tell(FProblem);
        return false;
    }
    const TRule rule = MakeRule(kind, text, searchId);
    // A rule whose folded text is empty is refused quietly.
    if (rule.Folded.empty())
        return false;
    if (!Change([&] { FWriter->RunNow([&](TStore& store) { store.AddRule(rule, Now()); }); }))
        return false;
    return true;
}

// Looks up the item on the shown answer to take its seller's nick; an id not on the page adds
// nothing.
bool TDesk::ExcludeSeller(const render::TAnswer& answer, const std::string& iid) {
    for (const TFoundItem& item :
         FoundItems(answer, search::Settings().ItemSite, render::kMaxAnswerItems))
        if (item.Iid == iid)
            return AddRule(ERuleKind::Seller, item.Nick);
    return false;
}

TDeskWindow* TDesk::Window() const {
    return FWindow;
}

void TDesk::NoteAnswer(const std::optional<search::TPlatformError>& error) {
    if (FChecker)
        FChecker->NoteAnswer(error);
}

// Empty without a checker, or when no ban holds at the current wall-clock time and the checker's
// monotonic clock.
QString TDesk::BanNotice() const {
    if (!FChecker)
        return {};
    const auto now = QDateTime::currentSecsSinceEpoch();
    const auto ban = FChecker->Budget().Ban(now, FChecker->MonotonicMs());
    return ban ? QString::fromStdString(desk::BanNotice(*ban, now)) : QString();
}

// Each start is counted as one user call before the running state is set; a stop only clears the
// state.
void TDesk::SetUserSearchRunning(bool running) {
    if (FChecker && running)
        FChecker->CountUserCall();
    if (FChecker)
        FChecker->SetUserSearchRunning(running);
}

} // namespace vendrix::desk
