// Start-up and search-to-cards figures of the real window, under an X server.
//
//   vendrix-uibench start          process start to the window shown (one sample)
//   vendrix-uibench bare-start     the same for a bare web view (the floor)
//   vendrix-uibench enter N ROUTER RUNS
//                                  Enter to N result cards in the page, in turns
//                                  with writing the same page into a bare view
//   vendrix-uibench first N ROUTER MS [shown|start] [SETTLED]
//                                  the first search of a fresh window, MS after it
//                                  is shown (or after the process started), then
//                                  SETTLED searches of the same page once it has
//                                  settled, and SETTLED pages on (new items each);
//                                  then stays VENDRIX_BENCH_LINGER_MS (0) longer,
//                                  for a recording of the engine's trace to end
//   vendrix-uibench memory ROUTER [N]
//                                  memory of the process and its helpers over N
//                                  searches (on standard error)
//
// Times are printed as "<what> <milliseconds>" lines; ui-bench.sh runs the
// modes repeatedly and reports medians.

#include "app/BmpButton.h"
#include "app/MainForm.h"
#include "browser/Browser.h"
#include "render/ResultPage.h"
#include "search/SearchState.h"
#include "search/Settings.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

// Milliseconds since the harness started this process (it passes its clock).
double SinceLaunch() {
    const char* t0 = std::getenv("VENDRIX_BENCH_T0_NS");
    if (!t0)
        return -1;
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return double(now - std::atoll(t0)) / 1e6;
}

// Seconds on the clock a `perf record -k CLOCK_MONOTONIC` stamps its samples
// with, so that they can be told apart by search.
double MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Handles events until `done`, sleeping while there are none (a spinning wait
// would take a core from the processes being measured); looks at least every
// millisecond.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The value of `script`, run in the page's application world; invalid when
// the page did not answer within 5 s.
QVariant PageValue(QWebEngineView* view, const QString& script) {
    QVariant value;
    bool done = false;
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
        value = v;
        done = true;
    });
    WaitFor([&] { return done; }, 5000);
    return value;
}

int BlockCount(QWebEngineView* view) {
    QElapsedTimer t;
    t.start();
    const QVariant count =
        PageValue(view, QStringLiteral("document.querySelectorAll('.block').length"));
    if (qEnvironmentVariableIsSet("VENDRIX_BENCH_VERBOSE"))
        std::fprintf(stderr, "poll %d in %.1f ms (done %d)\n", count.isValid() ? count.toInt() : -1,
                     t.nsecsElapsed() / 1e6, count.isValid());
    return count.isValid() ? count.toInt() : -1;
}

// True once every picture of the page has come in (or failed).
bool PicturesIn(QWebEngineView* view) {
    return PageValue(view, QStringLiteral("Array.prototype.every.call(document.images,"
                                          "function(i){return i.complete;})"))
        .toBool();
}

// A response of `n` items, like the platform's.
std::string FakeResponse(int n) {
    std::string body = R"({"items_search_response":{"total_results":)" + std::to_string(n * 10) +
                       R"(,"item_search":{"items":{"item":[)";
    for (int i = 0; i < n; ++i) {
        if (i)
            body += ',';
        body +=
            R"({"iid":")" + std::to_string(1000000 + i) +
            R"(","pic_url":"http://127.0.0.1:9/p.png","title":"新款<span class=H>包包</span>女士单肩斜挎包 )" +
            std::to_string(i) +
            R"(","nick":"小店","location":{"city":"杭州","state":"浙江"},"price":"128.00","post_fee":"10.00","score":"12"})";
    }
    return body + "]}}}}";
}

// Records when a window paints for the first time: the moment it is shown.
class TFirstPaint : public QObject {
public:
    double At = -1;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (At < 0 && event->type() == QEvent::Paint)
            At = SinceLaunch();
        return QObject::eventFilter(watched, event);
    }
};

int Start(bool bare) {
    TFirstPaint firstPaint;
    if (bare) {
        // The view in a plain window, whose paint tells when it is shown.
        QWidget window;
        window.setAutoFillBackground(true);
        window.installEventFilter(&firstPaint);
        auto* view = new QWebEngineView(&window);
        view->resize(1000, 665);
        view->setUrl(QUrl(QStringLiteral("about:blank")));
        window.resize(1000, 700); // a strip of its own shows below the view
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return 1;
        std::printf("bare-start %.1f\n", firstPaint.At);
        return 0;
    }
    const double atApp = SinceLaunch();
    vendrix::app::TMainForm form;
    form.installEventFilter(&firstPaint);
    const double atForm = SinceLaunch();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    std::printf("start %.1f app %.1f form %.1f\n", firstPaint.At, atApp, atForm);
    return 0;
}

// Timestamps of one search's stages, from the window's and the browser
// writer's debug lines, in milliseconds after Enter.
class TStages {
public:
    static TStages& Get() {
        static TStages stages;
        return stages;
    }

    // `lateMs`: how long ago the key was meant to be pressed (the window was
    // busy then); every time counts from that moment.
    void Begin(double lateMs = 0) {
        FLines.clear();
        FLate = lateMs;
        FClock.start();
        FOn = true;
    }
    void End() { FOn = false; }
    bool On() const { return FOn; }
    double Now() const { return FLate + FClock.nsecsElapsed() / 1e6; }

    // " name ms" pairs for the stages; -1 where a stage did not happen.
    QString Columns() const {
        double loadingSent = -1, loadingDone = -1, handed = -1, answer = -1, state = -1,
               resultSent = -1, resultDone = -1, blankReady = -1, fetchRunning = -1,
               fetchEnded = -1;
        QString loadingSeq, resultSeq;
        for (const auto& [at, text] : FLines) {
            const QStringList w = text.split(' ');
            if (w.value(0) == "write" && w.size() >= 3) {
                const QString& seq = w[1];
                if (w[2] == "asked" && loadingSeq.isEmpty())
                    loadingSeq = seq;
                else if (w[2] == "asked" && state >= 0 && resultSeq.isEmpty())
                    resultSeq = seq;
                else if (w[2] == "sent" && seq == loadingSeq)
                    loadingSent = at;
                else if (w[2] == "done" && seq == loadingSeq)
                    loadingDone = at;
                else if (w[2] == "sent" && seq == resultSeq)
                    resultSent = at;
                else if (w[2] == "done" && seq == resultSeq)
                    resultDone = at;
            } else if (text.startsWith("search handed")) {
                handed = at;
            } else if (text == "fetch running") {
                fetchRunning = at;
            } else if (text.startsWith("fetch ended")) {
                fetchEnded = at;
            } else if (text.startsWith("answer in")) {
                answer = at;
            } else if (text == "result state set") {
                state = at;
            } else if (text == "blank ready" && blankReady < 0) {
                blankReady = at;
            }
        }
        QString out;
        const std::pair<const char*, double> columns[] = {{"blank-ready", blankReady},
                                                          {"loading-sent", loadingSent},
                                                          {"loading-done", loadingDone},
                                                          {"handed", handed},
                                                          {"fetch-running", fetchRunning},
                                                          {"fetch-ended", fetchEnded},
                                                          {"answer", answer},
                                                          {"state", state},
                                                          {"result-sent", resultSent},
                                                          {"result-done", resultDone}};
        for (auto [name, at] : columns)
            out += QStringLiteral(" %1 %2").arg(name).arg(at, 0, 'f', 1);
        return out + QStringLiteral(" late %1").arg(FLate, 0, 'f', 1);
    }

    static void Handler(QtMsgType, const QMessageLogContext&, const QString& text) {
        // The fetch worker logs from its own thread.
        static std::mutex lock;
        const std::lock_guard guard(lock);
        TStages& s = Get();
        static const bool trace = qEnvironmentVariableIsSet("VENDRIX_BENCH_TRACE");
        // During a search: ms after Enter; otherwise "L" and ms after the
        // process started, which shows how start-up meets the first search.
        if (trace && s.FOn)
            std::fprintf(stderr, "%8.2f %s\n", s.Now(), qPrintable(text));
        else if (trace)
            std::fprintf(stderr, "L%8.2f %s\n", SinceLaunch(), qPrintable(text));
        if (s.FOn)
            s.FLines.emplace_back(s.Now(), text);
    }

private:
    QElapsedTimer FClock;
    double FLate = 0;
    bool FOn = false;
    std::vector<std::pair<double, QString>> FLines;
};

void UseRouter(const QString& router) {
    auto settings = vendrix::search::DefaultSettings();
    settings.Router = router.toStdString();
    vendrix::search::SetSettings(settings);
    QLoggingCategory::setFilterRules(
        QStringLiteral("*.debug=false\nvendrix.app.debug=true\nvendrix.browser.debug=true\nvendrix."
                       "fetch.debug=true"));
    qInstallMessageHandler(&TStages::Handler);
}

bool Found(const vendrix::app::TMainForm& form) {
    return form.Label7->text().startsWith(QStringLiteral("找到"));
}

// The fields of a /proc stat file after the process or thread name (which
// may hold spaces and parentheses): state, ppid, pgrp, session, tty, tpgid,
// flags, minflt, ...; empty when the file could not be read.
std::vector<std::string> StatFields(const std::filesystem::path& file) {
    std::ifstream stat(file);
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream rest(line.substr(close + 1));
    return {std::istream_iterator<std::string>(rest), {}};
}

// This process and every process under it (the browser engine's helpers),
// each with its kind: "main" or the engine's --type.
std::vector<std::pair<int, std::string>> ProcessTree() {
    std::map<int, int> parent;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const auto fields = StatFields(entry.path() / "stat");
        if (fields.size() > 1)
            parent[std::stoi(name)] = std::stoi(fields[1]);
    }
    const int self = int(getpid());
    std::vector<std::pair<int, std::string>> tree;
    for (const auto& [pid, ppid] : parent) {
        int p = pid;
        while (p > 1 && p != self)
            p = parent.count(p) ? parent[p] : 0;
        if (p != self)
            continue;
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
        const std::string all((std::istreambuf_iterator<char>(cmdline)), {});
        const auto type = all.find("--type=");
        tree.emplace_back(pid, type == std::string::npos
                                   ? "main"
                                   : all.substr(type + 7, all.find('\0', type) - type - 7));
    }
    return tree;
}

// What one thread (or all threads of one name in a process) has used so far.
struct TThreadUse {
    double RunMs = 0;   // on a CPU
    double WaitMs = 0;  // ready to run, waiting for a CPU
    double Faults = 0;  // minor page faults: memory touched for the first time
};

// The threads of the process tree, and of the sandbox platform when
// VENDRIX_BENCH_SANDBOX_PID names it, by "kind/thread name".
std::map<std::string, TThreadUse> ThreadUses() {
    auto processes = ProcessTree();
    if (const int sandbox = qEnvironmentVariableIntValue("VENDRIX_BENCH_SANDBOX_PID"))
        processes.emplace_back(sandbox, "sandbox");
    std::map<std::string, TThreadUse> uses;
    for (const auto& [pid, kind] : processes) {
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(
                 "/proc/" + std::to_string(pid) + "/task", error)) {
            std::ifstream comm(task.path() / "comm"), schedstat(task.path() / "schedstat");
            std::string name;
            double runNs = 0, waitNs = 0;
            const auto fields = StatFields(task.path() / "stat");
            if (!std::getline(comm, name) || !(schedstat >> runNs >> waitNs) || fields.size() < 8)
                continue;
            TThreadUse& use = uses[kind + "/" + name];
            use.RunMs += runNs / 1e6;
            use.WaitMs += waitNs / 1e6;
            use.Faults += std::stod(fields[7]);
        }
    }
    return uses;
}

// With VENDRIX_BENCH_THREADS set, prints on standard error what every thread
// used during a search: "<thread> <cpu ms>/<ms waiting for a cpu>", busiest
// first, and the page faults per process kind. The threads and processes
// that compete with the page renderer for the machine's cores show there.
class TThreadDelta {
public:
    TThreadDelta() : FOn(qEnvironmentVariableIsSet("VENDRIX_BENCH_THREADS")) {
        if (FOn)
            FBefore = ThreadUses();
    }

    // The search has ended (its cards are in the page).
    void Stop() {
        if (FOn)
            FAfter = ThreadUses();
    }

    void Print(const QString& search) const {
        if (!FOn)
            return;
        std::vector<std::tuple<double, double, std::string>> rows;
        std::map<std::string, double> faults;
        double all = 0;
        for (const auto& [thread, now] : FAfter) {
            const auto before = FBefore.find(thread);
            const TThreadUse was = before == FBefore.end() ? TThreadUse{} : before->second;
            const double run = now.RunMs - was.RunMs;
            all += run;
            faults[thread.substr(0, thread.find('/'))] += now.Faults - was.Faults;
            if (run >= 0.5)
                rows.emplace_back(run, now.WaitMs - was.WaitMs, thread);
        }
        std::sort(rows.rbegin(), rows.rend());
        std::fprintf(stderr, "threads %s cpu %.1f:", qPrintable(search), all);
        for (const auto& [run, wait, thread] : rows)
            std::fprintf(stderr, " %s %.1f/%.1f", thread.c_str(), run, wait);
        std::fprintf(stderr, "; faults");
        for (const auto& [kind, count] : faults)
            std::fprintf(stderr, " %s %.0f", kind.c_str(), count);
        std::fprintf(stderr, "\n");
    }

private:
    bool FOn;
    std::map<std::string, TThreadUse> FBefore, FAfter;
};

// Presses Enter in the keyword box and waits for `cards` cards in the page.
// Prints "<name> <total ms>" and the stage columns, the last of them
// "pictures": when every picture of the page had come in (-1: not in 10 s).
// With `button`, the search is a click on it instead.
bool SearchOnce(vendrix::app::TMainForm& form, int cards, const QString& name, double lateMs = 0,
                QWidget* button = nullptr) {
    // The status line is emptied, so that the answer changes it as a new
    // search's does, and painted before Enter: the search pays only for the
    // repaints it causes itself.
    form.Label7->clear();
    QTest::qWait(50);
    TStages& stages = TStages::Get();
    TThreadDelta threads;
    const double began = MonotonicSeconds();
    stages.Begin(lateMs);
    if (button)
        QTest::mouseClick(button, Qt::LeftButton);
    else
        QTest::keyClick(form.KeyWordEdit, Qt::Key_Return);
    const bool ok = WaitFor(
        [&] {
            return Found(form) && !form.Browser()->WritePending() &&
                   BlockCount(form.Browser()) == cards;
        },
        20000);
    const double total = stages.Now();
    const double ended = MonotonicSeconds();
    threads.Stop();
    if (!ok) {
        stages.End();
        std::fprintf(stderr, "cards did not appear\n");
        return false;
    }
    // Then the pictures, which come in after the cards; looked for every 2 ms.
    double pictures = -1;
    QElapsedTimer waited;
    waited.start();
    while (pictures < 0 && waited.elapsed() < 10000) {
        QTest::qWait(2);
        if (PicturesIn(form.Browser()))
            pictures = stages.Now();
    }
    stages.End();
    threads.Print(name);
    // With VENDRIX_BENCH_MARKS set, "mark <name> <began> <ended>" on standard
    // error (MonotonicSeconds), before the search's own line.
    if (qEnvironmentVariableIsSet("VENDRIX_BENCH_MARKS"))
        std::fprintf(stderr, "mark %s %.6f %.6f\n", qPrintable(name), began, ended);
    std::printf("%s %.1f%s pictures %.1f\n", qPrintable(name), total, qPrintable(stages.Columns()),
                pictures);
    std::fflush(stdout);
    return true;
}

// The page of a response as a script string literal.
QString PageLiteral(const std::string& response, int cards, const std::string& itemSite,
                    const std::string& picHost) {
    const auto page = vendrix::render::ComputeResults(response, cards, 1, false, itemSite, picHost);
    return QString::fromUtf8(QJsonDocument(QJsonArray{QString::fromStdString(page.Html)})
                                 .toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// A plain web view showing a loaded blank page: the floor of a search's last
// step is writing a result page into it.
class TBareView {
public:
    TBareView() { FView.resize(1000, 665); }

    bool Show(QPoint at) {
        FView.move(at);
        FView.show();
        if (!QTest::qWaitForWindowExposed(&FView))
            return false;
        bool loaded = false;
        QObject::connect(&FView, &QWebEngineView::loadFinished, [&] { loaded = true; });
        FView.setUrl(QUrl(QStringLiteral("about:blank")));
        return WaitFor([&] { return loaded; }, 10000);
    }

    // Writes the page, waits for its cards in the DOM, prints the time as
    // `name`, and empties the page again.
    bool WriteOnce(const QString& literal, int cards, const QString& name) {
        QElapsedTimer timer;
        timer.start();
        double tw = -1;
        FView.page()->runJavaScript(
            QStringLiteral("document.open();document.write(%1);document.close();").arg(literal),
            QWebEngineScript::ApplicationWorld,
            [&](const QVariant&) { tw = timer.nsecsElapsed() / 1e6; });
        WaitFor([&] { return tw >= 0; }, 20000);
        if (!WaitFor([&] { return BlockCount(&FView) == cards; }, 20000))
            return false;
        std::printf("%s %.1f written %.1f\n", qPrintable(name), timer.nsecsElapsed() / 1e6, tw);
        std::fflush(stdout);
        FView.page()->runJavaScript(QStringLiteral("document.open();document.close();"),
                                    QWebEngineScript::ApplicationWorld);
        QTest::qWait(200);
        return true;
    }

private:
    QWebEngineView FView;
};

// Settled searches and the bare view's writes, taken in turns in one process
// so that both see the same load on the machine.
int Enter(int cards, const QString& router, int runs) {
    UseRouter(router);
    vendrix::app::TMainForm form;
    form.move(0, 0);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    TBareView bare;
    if (!bare.Show(QPoint(form.width() + 10, 0)))
        return 1;
    QTest::qWait(1500); // start page and catalogue settle
    form.KeyWordEdit->setText(QStringLiteral("包"));
    form.PageSizeChk->setCurrentIndex(cards == 200 ? 4 : 1);
    // Two searches first warm the page renderer up; they are reported apart.
    constexpr int kWarmUp = 2;
    // Two floors: a page of made-up items whose pictures fail at once (no
    // picture work at all), and the very page the window shows, pictures
    // included.
    const QString refused =
        PageLiteral(FakeResponse(cards), cards, "http://127.0.0.1:9", "http://127.0.0.1:9");
    QString same;
    for (int i = 0; i < runs + kWarmUp; ++i) {
        const bool warmUp = i < kWarmUp;
        if (!SearchOnce(form, cards,
                        QStringLiteral("enter-%1%2").arg(cards).arg(warmUp ? "-warm-up" : "")))
            return 1;
        QTest::qWait(200);
        if (same.isEmpty()) {
            const auto& settings = vendrix::search::Settings();
            same = PageLiteral(vendrix::search::SearchState().ResponseText, cards,
                               settings.ItemSite, settings.PicHost);
        }
        if (!warmUp &&
            (!bare.WriteOnce(refused, cards, QStringLiteral("bare-write-%1").arg(cards)) ||
             !bare.WriteOnce(same, cards, QStringLiteral("bare-same-%1").arg(cards))))
            return 1;
    }
    return 0;
}

// The first search of a fresh window, as a user presses Enter on the
// prefilled keyword: `delayMs` after the window is shown, or after the
// process started when `fromStart`. Then, once settled, `settled` more
// searches of the same page in the same process to compare it with, and
// `settled` clicks on the next page, which bring other items each.
int First(int cards, const QString& router, int delayMs, bool fromStart, int settled) {
    UseRouter(router);
    TFirstPaint firstPaint;
    vendrix::app::TMainForm form;
    form.installEventFilter(&firstPaint);
    form.PageSizeChk->setCurrentIndex(cards == 200 ? 4 : 1);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form) || !WaitFor([&] { return firstPaint.At >= 0; }, 5000))
        return 1;
    // A key pressed while the window is busy waits in the queue; the time
    // counts from the press.
    const double pressAt = fromStart ? delayMs : firstPaint.At + delayMs;
    if (qEnvironmentVariableIsSet("VENDRIX_BENCH_TRACE"))
        std::fprintf(stderr, "L%8.2f shown, press at %.1f\n", firstPaint.At, pressAt);
    WaitFor([&] { return SinceLaunch() >= pressAt; }, 60000);
    if (!SearchOnce(form, cards, QStringLiteral("first-%1").arg(cards), SinceLaunch() - pressAt))
        return 1;
    std::printf("first-%d-at %.1f\n", cards, SinceLaunch()); // after the process started
    QTest::qWait(1500);
    for (int i = 0; i < settled + 2; ++i) {
        if (!SearchOnce(form, cards,
                        QStringLiteral("settled-%1%2").arg(cards).arg(i < 2 ? "-warm-up" : "")))
            return 1;
        QTest::qWait(200);
    }
    // Searches that bring other items each time (the next page), with
    // pictures and words the page has not shown yet, as the first search's.
    for (int i = 0; i < settled; ++i) {
        // VENDRIX_BENCH_FRESH_GAP_MS: an idle pause before each, as long as
        // the first search's wait, to tell first-time work from a waking machine.
        QTest::qWait(qEnvironmentVariableIntValue("VENDRIX_BENCH_FRESH_GAP_MS"));
        if (!SearchOnce(form, cards, QStringLiteral("fresh-%1").arg(cards), 0, form.NextPageBtn))
            return 1;
        QTest::qWait(200);
    }
    QTest::qWait(qEnvironmentVariableIntValue("VENDRIX_BENCH_LINGER_MS"));
    return 0;
}

// Resident and proportional memory, in MB, of this process and every process
// under it (the browser engine's helpers).
std::pair<double, double> TreeMemory() {
    double rss = 0, pss = 0;
    for (const auto& [pid, kind] : ProcessTree()) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string key;
        double kb;
        std::string unit;
        double own = 0;
        while (rollup >> key) {
            if (key == "Rss:" || key == "Pss:") {
                rollup >> kb >> unit;
                (key == "Rss:" ? rss : pss) += kb / 1024;
                if (key == "Pss:")
                    own = kb / 1024;
            } else {
                rollup.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            }
        }
        if (qEnvironmentVariableIsSet("VENDRIX_BENCH_VERBOSE"))
            std::fprintf(stderr, "  %d %s pss %.0f MB\n", pid, kind.c_str(), own);
    }
    return {rss, pss};
}

// Memory over `searches` searches of changing results: every tenth search
// right after it, and settled (the engine frees what its garbage collectors
// find only once the page has been idle for some seconds) before the first
// search, halfway and at the end.
int Memory(const QString& router, int searches) {
    UseRouter(router);
    vendrix::app::TMainForm form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    const auto report = [](const char* when, int done) {
        const auto [rss, pss] = TreeMemory();
        std::fprintf(stderr, "%s %d searches: rss %.0f MB pss %.0f MB\n", when, done, rss, pss);
    };
    constexpr int kSettleMs = 12000;
    QTest::qWait(kSettleMs);
    report("settled after", 0);
    form.KeyWordEdit->setText(QStringLiteral("包"));
    for (int i = 1; i <= searches; ++i) {
        // A new price floor each time gives other items and pictures.
        form.MinPriceEdit->setText(QString::number(1 + (i * 7) % 90));
        if (!SearchOnce(form, 40, QStringLiteral("search-%1").arg(i)))
            return 1;
        QTest::qWait(100);
        if (i % 10 == 0)
            report("right after", i);
        if (i == searches / 2 || i == searches) {
            QTest::qWait(kSettleMs);
            report("settled after", i);
        }
    }
    return 0;
}

} // namespace

// With VENDRIX_BENCH_TRACE set, every event of the UI thread that keeps it
// busy for more than 1.5 ms during a search is printed beside the stage lines:
// what holds up a hand-over shows there.
class TTraceApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        static const bool trace = qEnvironmentVariableIsSet("VENDRIX_BENCH_TRACE");
        if (!trace)
            return QApplication::notify(receiver, event);
        QElapsedTimer timer;
        timer.start();
        const int type = event->type();
        const bool result = QApplication::notify(receiver, event);
        const double ms = timer.nsecsElapsed() / 1e6;
        if (ms > 1.5 && TStages::Get().On())
            std::fprintf(stderr, "%8.2f event %d to %s %s took %.1f ms\n", TStages::Get().Now(),
                         type, receiver->metaObject()->className(),
                         qPrintable(receiver->objectName()), ms);
        return result;
    }
};

int main(int argc, char* argv[]) {
    const double atMain = SinceLaunch();
    vendrix::browser::PrepareEngine(); // as the program does
    TTraceApp app(argc, argv);
    if (qEnvironmentVariableIsSet("VENDRIX_BENCH_VERBOSE"))
        std::fprintf(stderr, "main %.1f\n", atMain);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == "start" || mode == "bare-start")
        return Start(mode == "bare-start");
    if (mode == "enter" && args.size() >= 4)
        return Enter(args[2].toInt(), args[3], args.value(4, "10").toInt());
    if (mode == "memory" && args.size() >= 3)
        return Memory(args[2], args.value(3, "100").toInt());
    if (mode == "first" && args.size() >= 5)
        return First(args[2].toInt(), args[3], args[4].toInt(), args.value(5) == "start",
                     args.value(6, "3").toInt());
    std::fprintf(stderr, "usage: vendrix-uibench start|bare-start|enter N ROUTER [RUNS]|"
                         "first N ROUTER MS [shown|start] [SETTLED]|memory ROUTER [N]\n");
    return 2;
}
