// The search session without a window: a fake form, a scripted server, and
// nothing but the event loop in between.

#include "../fetch/ScriptedServer.h"

#include "app/SearchInput.h"
#include "app/SearchSession.h"
#include "search/SearchHistory.h"
#include "search/Settings.h"

#include <QRegularExpression>
#include <QTest>
#include <QThreadPool>
#include <QUrlQuery>

#include <condition_variable>
#include <functional>
#include <mutex>

using namespace vendrix;
using app::ISearchForm;
using app::TScreen;
using app::TSearchSession;
using testing::TPeer;
using testing::TScriptedServer;

namespace {

// The controls of a window, as the session sees them.
class TFakeForm : public ISearchForm {
public:
    // What CurrentEntry hands the session. SetControls copies only the Controls part into it, so
    // the entry's other fields stay as the test left them.
    search::TSearchEntry Controls;
    // Must be set before the first DoSearch, which dereferences it.
    TSearchSession* Session = nullptr;
    int Sent = 0; // searches sent through DoSearch

    search::TSearchEntry CurrentEntry() const override { return Controls; }
    void SetControls(const search::TSearchEntry& entry) override {
        Controls.Controls = entry.Controls;
    }
    // The session also calls this through the form for back, retry and saved searches. That is why
    // a row's sent count can exceed the steps that call DoSearch directly: "a b back retry" sends
    // 4.
    void DoSearch(std::optional<std::size_t> historyIndex) override {
        ++Sent;
        Session->Start(historyIndex);
    }
};

// A session that runs a step of the test the moment an answer comes in,
// before its page is built: a key pressed while the answer is on its way in.
class TRacedSession : public TSearchSession {
public:
    using TSearchSession::TSearchSession;
    // One-shot step. It is cleared before it runs, so it fires for the first answer after being
    // set and not for later ones.
    std::function<void()> OnAnswer;

    // Runs the base handling first and only then the step. A step that starts a new search
    // therefore lands after the answer has arrived but before that answer's page is painted.
    void ShowResponse(std::string body, std::string contentType) override {
        TSearchSession::ShowResponse(std::move(body), std::move(contentType));
        if (auto step = std::exchange(OnAnswer, nullptr))
            step();
    }
};

// Answers each search with one card titled "shown-<keyword>-p<page>", 1000
// items in all; "err..." with the platform's refusal and "down..." with HTTP
// 503. While held, answers wait for Release.
class TPlatform {
public:
    // Each request reads q and page_no from the target's query. It then blocks under FLock until
    // Hold(false), or for at most 20 s so a test that never releases still ends. A prefix of
    // "down" is tested before "err". Otherwise page_no is echoed verbatim into the card title:
    // q=a, page_no=2 gives "shown-a-p2", which ShownText reports as "a-p2". Content-Length counts
    // body bytes, so the UTF-8 title is measured correctly.
    TPlatform()
        : FServer([this](TPeer& peer) {
              const QUrlQuery query(QUrl(QString::fromStdString(peer.Target())).query());
              const std::string q = query.queryItemValue("q").toStdString();
              const std::string page = query.queryItemValue("page_no").toStdString();
              {
                  std::unique_lock lock(FLock);
                  FReleased.wait_for(lock, std::chrono::seconds(20), [this] { return !FHeld; });
              }
              if (q.starts_with("down"))
                  return peer.Send("HTTP/1.1 503 Service Unavailable\r\nContent-Length: "
                                   "0\r\nConnection: close\r\n\r\n");
              const std::string body =
                  q.starts_with("err")
                      ? R"({"error_response":{"code":7,"msg":"refused"}})"
                      : R"({"items_search_response":{"total_results":"1000","item_search":)"
                        R"({"items":{"item":[{"iid":"1","title":"shown-)" +
                            q + "-p" + page +
                            R"(","pic_url":"http://127.0.0.1/p.jpg","price":"9.00",)"
                            R"("post_fee":"0","nick":"n","score":"1"}]}}}})";
              peer.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json; "
                        "charset=utf-8\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
          }) {}
    // Wakes any request still waiting, so FServer, destroyed first as the last member, does not
    // wait out the 20 s timeout when it joins its threads.
    ~TPlatform() { Hold(false); }

    // The router URL the session is pointed at, on the scripted server's own address.
    std::string Router() const { return FServer.Url("/router/rest?"); }
    // Sets the flag under the lock and notifies after releasing it. notify_all wakes every waiting
    // request, not just one.
    void Hold(bool held) {
        {
            std::lock_guard lock(FLock);
            FHeld = held;
        }
        FReleased.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FReleased;
    bool FHeld = false;
    TScriptedServer FServer; // last: its threads end before the rest goes
};

// Points searches at `platform`, from a fresh search state.
void UsePlatform(const TPlatform& platform) {
    // Settings and the search state are process-wide, so each test resets them. Only Router
    // differs from the defaults, and the page number and state left by an earlier row are cleared.
    auto settings = search::DefaultSettings();
    settings.Router = platform.Router();
    search::SetSettings(settings);
    search::SearchState() = {};
}

// "a [b] c": the history's keywords and pages, the marked entry in brackets.
QString HistoryText(const search::TSearchHistory& history) {
    // An empty history gives "". Page 1 carries no suffix, so entries a/p1 and a/p2 with Index() 1
    // read "a [a-p2]".
    QStringList entries;
    for (std::size_t i = 0; i < history.Size(); ++i) {
        const auto& e = history.At(i);
        QString text = QString::fromStdString(e.Controls.KeyWord);
        if (e.PageNo != 1)
            text += QStringLiteral("-p%1").arg(e.PageNo);
        entries << (i == history.Index() ? '[' + text + ']' : text);
    }
    return entries.join(' ');
}

// What the screen shows: the card's keyword and page, "start", "failed" or "blank".
QString ShownText(const TScreen& screen) {
    // Start and Blank are decided by the page kind alone. A failed blank reads "failed". Only an
    // Html page is searched for the card title.
    switch (screen.Page) {
    case TScreen::EPage::Start:
        return QStringLiteral("start");
    case TScreen::EPage::Blank:
        return screen.Failed ? QStringLiteral("failed") : QStringLiteral("blank");
    case TScreen::EPage::Html:
        break;
    }
    // The keyword part matches lower-case letters only, so a card for a keyword outside that set
    // reads as "page without a card".
    const auto match =
        QRegularExpression(QStringLiteral("shown-([a-z]+-p[0-9]+)")).match(screen.Html);
    return match.hasMatch() ? match.captured(1) : QStringLiteral("page without a card");
}

} // namespace

// Every test function builds its own platform, form and session, so no search, hold or history
// carries from one row to the next.
class TestSession : public QObject {
    Q_OBJECT

private slots:
    // The search button's rules, each row from the controls' start values
    // (keyword 包包, prices 100–500, credit 一心–五皇冠).
    void searchInput_data() {
        // classIndex 1 is the "current category" choice, which needs a selected category; 0
        // searches all. Credit indices run 0 to 14. An empty message means the input was accepted.
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<int>("classIndex");
        QTest::addColumn<bool>("categorySelected");
        QTest::addColumn<int>("minCredit");
        QTest::addColumn<int>("maxCredit");
        QTest::addColumn<QString>("minPrice");
        QTest::addColumn<QString>("maxPrice");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("newSeries");
        const QString keyword = QStringLiteral("请输入搜索关键字");
        const QString category = QStringLiteral("请展开左侧分类列表选择类目。");
        const QString credit = QStringLiteral("最低信用不能大于最高信用，请重新选择。");
        const QString whole = QStringLiteral("价格必须是整数，请重新输入。");
        const QString prices = QStringLiteral("最低价格不能大于最高价格，请重新输入。");
        QTest::newRow("start values") << "包包" << 0 << false << 0 << 14 << "100"
                                      << "500"
                                      << "" << true;
        QTest::newRow("a space is a keyword, sent as typed")
            << " " << 0 << false << 0 << 14 << "100"
            << "500"
            << "" << true;
        // The keyword comes first, and only its refusal starts no series.
        QTest::newRow("no keyword, every rule broken") << "" << 1 << false << 5 << 2 << "x"
                                                       << "1" << keyword << false;
        // The category check applies only to class index 1 and only when no category is selected.
        QTest::newRow("当前分类 without a category") << "包包" << 1 << false << 0 << 14 << "100"
                                                     << "500" << category << true;
        QTest::newRow("当前分类 with a category") << "包包" << 1 << true << 0 << 14 << "100"
                                                  << "500"
                                                  << "" << true;
        QTest::newRow("所有分类 ignores the tree") << "包包" << 0 << false << 0 << 14 << "100"
                                                   << "500"
                                                   << "" << true;
        // Reversed credit here is never reported: the category refusal is returned first.
        QTest::newRow("category before credit") << "包包" << 1 << false << 5 << 2 << "100"
                                                << "500" << category << true;
        QTest::newRow("credit the wrong way round") << "包包" << 0 << false << 5 << 2 << "100"
                                                    << "500" << credit << true;
        QTest::newRow("one credit level") << "包包" << 0 << false << 5 << 5 << "100"
                                          << "500"
                                          << "" << true;
        // Both credit and prices are reversed, and only the credit message comes back.
        QTest::newRow("credit before prices") << "包包" << 0 << false << 5 << 2 << "9"
                                              << "1" << credit << true;
        QTest::newRow("prices the wrong way round") << "包包" << 0 << false << 0 << 14 << "500"
                                                    << "100" << prices << true;
        QTest::newRow("one price") << "包包" << 0 << false << 0 << 14 << "100"
                                   << "100"
                                   << "" << true;
        // The upper price overflows int. The order would be fine, so the whole-number message
        // comes from the overflow.
        QTest::newRow("a price past int") << "包包" << 0 << false << 0 << 14 << "1"
                                          << "99999999999" << whole << true;
        // "9x" against "1" would also be reversed, but the unreadable price is reported first.
        QTest::newRow("unreadable before the order") << "包包" << 0 << false << 0 << 14 << "9x"
                                                     << "1" << whole << true;
        // A single price is sent as typed: the box takes digits only.
        QTest::newRow("lower price only") << "包包" << 0 << false << 0 << 14 << "99999999999"
                                          << ""
                                          << "" << true;
        QTest::newRow("upper price only") << "包包" << 0 << false << 0 << 14 << ""
                                          << "5"
                                          << "" << true;
    }

    // Fields the row does not set keep the snapshot's defaults. Only the message and whether a new
    // history series starts are checked.
    void searchInput() {
        QFETCH(QString, keyword);
        QFETCH(int, classIndex);
        QFETCH(bool, categorySelected);
        QFETCH(int, minCredit);
        QFETCH(int, maxCredit);
        QFETCH(QString, minPrice);
        QFETCH(QString, maxPrice);
        QFETCH(QString, message);
        QFETCH(bool, newSeries);
        search::TControlSnapshot controls;
        controls.KeyWord = keyword.toStdString();
        controls.ClassIndex = classIndex;
        controls.MinCreditIndex = minCredit;
        controls.MaxCreditIndex = maxCredit;
        controls.MinPrice = minPrice.toStdString();
        controls.MaxPrice = maxPrice.toStdString();
        const app::TSearchInput input = app::CheckSearchInput(controls, categorySelected);
        QCOMPARE(input.Message, message);
        QCOMPARE(input.NewSeries, newSeries);
    }

    // Each row runs its steps on a fresh platform and session, then compares the end state.
    void steps_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("history");
        QTest::addColumn<QString>("painted"); // each screen shown, the last one stays
        QTest::addColumn<QString>("box");     // the keyword in the controls at the end
        QTest::addColumn<int>("pageNo");      // the search state's page at the end
        QTest::addColumn<int>("sent");        // searches sent
        QTest::addColumn<bool>("lastOn");     // the pager as shown
        QTest::addColumn<bool>("nextOn");
        // Steps: a word types it and searches; "saved:<word>" runs a saved
        // search for it (as the desk asks); "hold" keeps answers back until
        // "release"; "race <step>" runs the step the moment the next answer
        // comes in. Every step that sends waits for the search to end unless
        // answers are held.
        const auto row = [](const char* name, const char* steps, const char* history,
                            const char* painted, const char* box, int pageNo, int sent, bool lastOn,
                            bool nextOn) {
            // Steps are split on single spaces, so a step word can hold no space.
            QTest::newRow(name) << QString::fromLatin1(steps).split(' ') << history << painted
                                << box << pageNo << sent << lastOn << nextOn;
        };
        // Two searches: the history mark follows the newest, and the pager allows next but not
        // last on page 1.
        row("searches join the history", "a b", "a [b]", "a-p1 b-p1", "b", 1, 2, false, true);
        // Back from the failed "err" goes to the marked entry b, which is searched again. That is
        // the fourth send and paints b-p1 after "failed".
        row("back from a failure not in the history", "a b err back", "a [b]",
            "a-p1 b-p1 failed b-p1", "b", 1, 4, false, true);
        // Back is sent while c is held. After release, c's answer is not painted and c never joins
        // the history.
        row("back from a search on its way, not in the history", "a b hold c back release", "a [b]",
            "a-p1 b-p1 b-p1", "b", 1, 4, false, true);
        row("a refusal stays out of the history", "a err", "[a]", "a-p1 failed", "err", 1, 2, false,
            false);
        row("a failed fetch stays out of the history", "a down", "[a]", "a-p1 failed", "down", 1, 2,
            false, false);
        // Retry resends the failed keyword, so "failed" is painted twice and nothing joins the
        // history.
        row("retry of a failure sends it again", "a down retry", "[a]", "a-p1 failed failed",
            "down", 1, 3, false, false);
        // Back moves the mark to a. Retry sends a again and paints it again without moving the
        // mark or dropping b.
        row("retry of a history entry marks it", "a b back retry", "[a] b", "a-p1 b-p1 a-p1 a-p1",
            "a", 1, 4, false, true);
        row("forward after back", "a b back forward", "a [b]", "a-p1 b-p1 a-p1 b-p1", "b", 1, 4,
            false, true);
        row("a new search after back drops what is ahead", "a b back c", "a [c]",
            "a-p1 b-p1 a-p1 c-p1", "c", 1, 4, false, true);
        // Each page is its own history entry. prev moves the mark back to a-p2 and turns the last
        // button on.
        row("pages join the history", "a next next prev", "a a-p2 a-p3 [a-p2]",
            "a-p1 a-p2 a-p3 a-p2", "a", 2, 4, true, true);
        // "refuse": the controls changed and the search button's checks
        // refused them (page 1 of none); the pager pages the search shown.
        row("next after a refused search", "a next next refuse next", "a a-p2 a-p3 [a-p4]",
            "a-p1 a-p2 a-p3 a-p4", "a", 4, 4, true, true);
        row("prev after a refused search", "a next next refuse prev", "a a-p2 a-p3 [a-p2]",
            "a-p1 a-p2 a-p3 a-p2", "a", 2, 4, true, true);
        // a-p3 is still held when the next "next" pages on from it. a-p3 is never painted and
        // never enters the history, while a-p4 does.
        row("next after a refused search, the shown one on its way",
            "a next hold next refuse next release", "a a-p2 [a-p4]", "a-p1 a-p2 a-p4", "a", 4, 4,
            true, true);
        // GoToPage pages the shown search even after a refusal, and only one DoSearch is added.
        row("a page gone to", "a refuse goto3", "a [a-p3]", "a-p1 a-p3", "a", 3, 2, true, true);
        // GoToPage returns false for an out-of-range page, so no search is sent and the state is
        // unchanged.
        row("no page 0", "a goto0", "[a]", "a-p1", "a", 1, 1, false, true);
        row("no page past the count", "a goto99999", "[a]", "a-p1", "a", 1, 1, false, true);
        // Nothing was ever shown, so no page can be gone to. The controls keep their starting
        // keyword.
        row("no page before anything was shown", "goto1", "", "", "包包", 1, 0, false, false);
        // Cancel of the held a-p3 puts page 2 back in the search state and paints a-p2 again.
        row("cancel restores page number and screen", "a next hold next cancel", "a [a-p2]",
            "a-p1 a-p2 a-p2", "a", 2, 3, true, true);
        // With nothing shown before, cancel repaints the start page. The typed keyword stays in
        // the box.
        row("cancel of the first search shows the start page again", "hold a cancel", "", "start",
            "a", 1, 1, false, false);
        // Back had written a's controls into the form. Cancel puts b's back.
        row("cancel after back restores the controls", "a b hold back cancel", "a [b]",
            "a-p1 b-p1 b-p1", "b", 1, 3, false, true);
        row("cancel after two steps back restores the controls", "a b c hold back back cancel",
            "a b [c]", "a-p1 b-p1 c-p1 c-p1", "c", 1, 5, false, true);
        // Cancel leaves the user's own typing alone: the screen shows a, the box still b.
        row("cancel keeps what the user typed", "a hold b cancel", "[a]", "a-p1 a-p1", "b", 1, 2,
            false, true);
        // Step b starts when a's answer arrives, before a's page is painted. a's answer then
        // belongs to an older search and is dropped, so only b is painted and kept.
        row("a stale serial is dropped", "race b a", "[b]", "b-p1", "b", 1, 2, false, true);
        row("back at the first entry does nothing", "a back", "[a]", "a-p1", "a", 1, 1, false,
            true);
        row("back with no history does nothing", "back forward retry", "", "", "包包", 1, 0, false,
            false);
        // Cancel inside the first answer's arrival shows the start page and keeps the answer out
        // of the history.
        row("Escape racing the first answer", "race cancel a", "", "start", "a", 1, 1, false,
            false);
        row("Escape racing the answer of back", "a b race cancel back", "a [b]", "a-p1 b-p1 b-p1",
            "b", 1, 3, false, true);
        row("cancel with nothing on its way does nothing", "a cancel", "[a]", "a-p1", "a", 1, 1,
            false, true);
        // A saved search is sent through the form too (3 sends) and becomes an entry that back can
        // leave.
        row("a saved search joins the history", "a saved:s back", "[a] s", "a-p1 s-p1 a-p1", "a", 1,
            3, false, true);
        // Page 2 of a does not carry over: the saved search starts at page 1.
        row("a saved search from a later page starts at its first", "a next saved:s", "a a-p2 [s]",
            "a-p1 a-p2 s-p1", "s", 1, 3, false, true);
        row("cancel of a saved search restores the controls", "a hold saved:s cancel", "[a]",
            "a-p1 a-p1", "a", 1, 2, false, true);
    }

    // Expected values come from steps_data; "painted" lists every ScreenChanged in order.
    void steps() {
        QFETCH(QStringList, steps);
        QFETCH(QString, history);
        QFETCH(QString, painted);
        QFETCH(QString, box);
        QFETCH(int, pageNo);
        QFETCH(int, sent);
        QFETCH(bool, lastOn);
        QFETCH(bool, nextOn);

        TPlatform platform;
        UsePlatform(platform);

        TFakeForm form;
        // A TRacedSession, so "race" steps can hook the arrival of an answer.
        TRacedSession session(form);
        form.Session = &session;
        QStringList screens;
        connect(&session, &TSearchSession::ScreenChanged, this,
                [&](const TScreen& screen) { screens << ShownText(screen); });
        // Mirrors the platform's hold. Waiting for a held search to end would only time out.
        bool held = false;
        // `settle`: wait for the search to end (not inside an answer's arrival).
        std::function<void(const QString&, bool)> run = [&](const QString& step, bool settle) {
            if (step == "hold") {
                held = true;
                platform.Hold(true);
                return;
            }
            if (step == "release") {
                held = false;
                platform.Hold(false);
            } else if (step == "back" || step == "forward") {
                session.GoInHistory(step == "back" ? -1 : 1);
            } else if (step == "retry") {
                session.Retry();
            } else if (step == "cancel") {
                session.Cancel();
            } else if (step.startsWith("goto")) {
                // The number after "goto" is parsed with toLongLong; text that does not parse
                // gives 0.
                if (session.GoToPage(step.mid(4).toLongLong()))
                    form.DoSearch(std::nullopt);
            } else if (step == "refuse") {
                // Edits the controls and starts a new series without sending, as the search button
                // does when its checks refuse.
                form.Controls.Controls.KeyWord = "edited";
                session.NewSeries();
            } else if (step.startsWith("saved:")) {
                search::TSearchEntry saved;
                saved.Controls.KeyWord = step.mid(6).toStdString();
                session.Run(saved);
            } else if (step == "next" || step == "prev") {
                if (session.TurnPage(step == "next" ? 1 : -1))
                    form.DoSearch(std::nullopt);
            } else {
                // Any other word types it as the keyword, starts a new series and sends it.
                form.Controls.Controls.KeyWord = step.toStdString();
                session.NewSeries();
                form.DoSearch(std::nullopt);
            }
            // Polls while processing events, so answers get delivered during the wait.
            if (settle && !held)
                QTRY_VERIFY_WITH_TIMEOUT(!session.Searching(), 20000);
        };
        for (int i = 0; i < steps.size(); ++i) {
            // The next token is the step to race. It runs without settling because it executes
            // inside ShowResponse.
            if (steps[i] == "race") {
                const QString step = steps.value(++i);
                session.OnAnswer = [&run, step] { run(step, false); };
                continue;
            }
            run(steps[i], true);
            // Stops at the first failed wait so later steps do not pile up on a broken state.
            if (QTest::currentTestFailed())
                return;
        }
        // A page dropped on its way must stay dropped.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(HistoryText(session.History()), history);
        QCOMPARE(screens.join(' '), painted);
        // With nothing painted, the session's screen must still be the start page.
        QCOMPARE(ShownText(session.Screen()), screens.value(screens.size() - 1, "start"));
        QCOMPARE(QString::fromStdString(form.Controls.Controls.KeyWord), box);
        QCOMPARE(search::SearchState().PageNo, pageNo);
        QCOMPARE(form.Sent, sent);
        QCOMPARE(session.Screen().LastEnabled, lastOn);
        QCOMPARE(session.Screen().NextEnabled, nextOn);
        // The session's own pager accessor must agree with the flag on its screen.
        QCOMPARE(session.LastEnabled(), lastOn);
        QVERIFY(!session.Searching());
    }

    // What the window paints is what the session says, in the order it says it.
    void signalsFollowTheSearch() {
        // A plain TSearchSession: no races are needed here.
        TPlatform platform;
        UsePlatform(platform);
        TFakeForm form;
        TSearchSession session(form);
        form.Session = &session;
        QStringList seen;
        connect(&session, &TSearchSession::RunningChanged, this,
                [&](bool running) { seen << (running ? "running" : "ended"); });
        connect(&session, &TSearchSession::ScreenChanged, this,
                [&](const TScreen& screen) { seen << "screen " + ShownText(screen); });
        connect(&session, &TSearchSession::PagerChanged, this, [&](bool last, bool next) {
            seen << QStringLiteral("pager %1 %2").arg(last).arg(next);
        });
        form.Controls.Controls.KeyWord = "a";
        session.NewSeries();
        form.DoSearch(std::nullopt);
        // A search reports "ended" before its screen and pager. The first answer leads to pager "0
        // 1": last off, next on.
        QTRY_VERIFY_WITH_TIMEOUT(!session.Searching(), 20000);
        // On page 1 there is no previous page. TurnPage refuses and emits nothing, which the list
        // below confirms.
        QVERIFY(!session.TurnPage(-1));
        form.Controls.Controls.KeyWord = "down";
        session.NewSeries();
        form.DoSearch(std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(!session.Searching(), 20000);
        // After a failure only the screen is emitted; no pager change follows it.
        QCOMPARE(seen, (QStringList{"running", "ended", "screen a-p1", "pager 0 1", "running",
                                    "ended", "screen failed"}));
        // The failure's reason is a line fit to show; the status line keeps its text.
        QVERIFY(session.Screen().Reason.contains("503"));
        QVERIFY(session.Screen().Failed);
        QCOMPARE(session.Screen().Status, QStringLiteral("数据加载失败，请重试。"));
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
