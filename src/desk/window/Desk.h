#pragma once

#include "desk/core/Checker.h"
#include "desk/core/Item.h"
#include "desk/core/Notifier.h"
#include "desk/core/Rules.h"
#include "desk/core/Store.h"
#include "desk/core/StoreWriter.h"
#include "desk/window/ExportFlow.h"
#include "render/Answer.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace vendrix::desk {

class TDeskWindow;
class TMarketView;
class TRemovals;
class TSweep;

// Everything the main window needs of the desk, wired with a few lines:
// the store, the background checker, notifications and the desk window,
// behind calls that take the window's own values (the shown response, the
// controls' snapshot). Made once by the program; works (saying why once)
// when the store cannot be opened.
class TDesk : public QObject {
    Q_OBJECT

public:
    explicit TDesk(QObject* parent = nullptr, const QString& storePath = DefaultStorePath(),
                   QDBusConnection bus = QDBusConnection::sessionBus());
    ~TDesk() override;

    // Whether the store could be opened; Problem() says why not.
    bool Available() const { return FStore != nullptr; }
    const QString& Problem() const { return FProblem; }
    TStore* Store() const { return FStore.get(); }
    TStoreWriter* Writer() const { return FWriter.get(); }
    TChecker* Checker() const { return FChecker.get(); }
    TNotifier* Notifier() const { return FNotifier; }

    // 保存此搜索 (Ctrl+D): stores the search shown, named after its keyword
    // and category; returns its id, or 0 after telling why not. The same
    // search saved already is offered to be saved under another name or to
    // replace the saved one (which 撤销 in the desk brings back); 0 when the
    // user would rather not.
    std::int64_t SaveSearch(const search::TSearchEntry& entry, const std::string& categoryName);

    // What the user wants when the search to save is saved already as `saved`.
    struct TDuplicateAnswer {
        enum EKind { Cancel, Rename, Replace } Kind = Cancel;
        std::string Name; // Rename: the new one's name
    };
    // What asks it: a message box with 另存为… (then the name), 替换 and 取消
    // by default. Tests give their own.
    using TDuplicateAsker = std::function<TDuplicateAnswer(const TSavedSearch& saved)>;
    void SetDuplicateAsker(TDuplicateAsker asker) { FAskDuplicate = std::move(asker); }

    // The card menu's 关注此宝贝 / 取消关注 for item `iid` of the shown
    // answer; 取消关注 can be taken back in the desk window.
    bool IsWatched(const std::string& iid) const;
    bool Watch(const render::TAnswer& answer, const std::string& iid);
    bool Unwatch(const std::string& iid);

    // Records the observations of a shown page (the items watched or found by
    // a saved search) on the store writer's thread: the caller only hands the
    // answer, as the window read it, over. Recorded(rows) follows.
    void RecordPage(std::shared_ptr<const render::TAnswer> answer);

    // 导出当前结果 (Ctrl+E): asks where, then writes the shown page's items;
    // the folder chosen is where the next export starts. True when written.
    bool ExportPage(const render::TAnswer& answer, QWidget* parent,
                    const std::string& keyword = {});

    // What asks where an export goes, this one's and the desk window's.
    void SetSaveFileAsker(TSaveFileAsker asker);

    // What the desk window opens item links with (TDeskWindow::SetLinkOpener).
    using TLinkOpener = std::function<void(const QUrl& link)>;
    void SetLinkOpener(TLinkOpener opener);

    // Opens (or raises) the desk window; Ctrl+Shift+O and the logo's menu.
    TDeskWindow* ShowWindow();
    TDeskWindow* Window() const; // null until first shown

    // 分析行情 (Ctrl+Shift+M) on the search shown: sweeps `entry` (as the
    // saved search with the same controls, when there is one) and shows its
    // market in the market view, which follows the sweep. A sweep already
    // running is cancelled first. Null when the store is unavailable.
    TMarketView* ShowMarket(const search::TSearchEntry& entry);
    // The desk's 分析行情 on saved search `searchId`: sweeps it when `sweep`,
    // else shows what the store has of its market.
    TMarketView* ShowMarket(std::int64_t searchId, bool sweep = true);
    TMarketView* Market() const; // null until first shown
    TSweep* Sweep() const;       // the sweep running, or null

    // An exclusion rule (不看此卖家, 排除此卖家, 排除含…的宝贝): global, or of
    // saved search `searchId`. The desk and the market view show the market
    // under it at once. False (told why) when it was not stored.
    bool AddRule(ERuleKind kind, const std::string& text,
                 std::optional<std::int64_t> searchId = std::nullopt);
    // The card menu's 不看此卖家 for item `iid` of the shown answer: a global
    // seller rule for its seller.
    bool ExcludeSeller(const render::TAnswer& answer, const std::string& iid);

public slots:
    // The main window's own search started or ended (a start is a call the
    // day's budget counts).
    void SetUserSearchRunning(bool running);
    // An answer the main window showed: a ban in it holds background work.
    void NoteAnswer(const std::optional<vendrix::search::TPlatformError>& error);
    // "平台限流中，14:05 恢复（…）" while a ban is in force, "" otherwise.
    QString BanNotice() const;

signals:
    // The desk asks the main window to run a saved search (as going back in history does).
    void RunSearchRequested(const vendrix::search::TSearchEntry& entry);
    // Something the main window should tell the user (a failed save...).
    void Message(const QString& text);
    // A page's observations are in the store.
    void Recorded(int rows);

private:
    void Tell(const QString& message);
    // Runs `change` on the store; its failure is told. False when it failed.
    bool Change(const std::function<void()>& change);
    // Hands `change` to the store's writer; its failure is told when it comes.
    void Write(TStoreWriter::TWork change);
    void OnAlerts(const std::vector<TAlert>& alerts);
    static TDuplicateAnswer AskDuplicate(const TSavedSearch& saved);
    TMarketView* ShowMarketOf(const search::TSearchEntry& entry,
                              std::optional<std::int64_t> searchId, bool sweep);

    std::unique_ptr<TStore> FStore;        // read on this thread
    std::unique_ptr<TStoreWriter> FWriter; // every change, in order
    std::unique_ptr<TChecker> FChecker;
    TNotifier* FNotifier = nullptr;
    TRemovals* FRemovals = nullptr; // what the desk window can take back
    QPointer<TDeskWindow> FWindow;
    QPointer<TMarketView> FMarket;
    QPointer<TSweep> FSweep;
    QString FProblem;
    QStringList FToldLater; // told before the window existed
    TSaveFileAsker FAskSaveFile;
    TDuplicateAsker FAskDuplicate;
    TLinkOpener FOpenLink;
};

} // namespace vendrix::desk
