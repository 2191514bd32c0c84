// Start-up and search-to-cards figures of the real window, under an X server.
//
//   vendrix-uibench start          process start to the window shown (one sample)
//   vendrix-uibench bare-start     the same for a bare web view (the floor)
//   vendrix-uibench enter N ROUTER runs: Enter to N result cards in the page
//   vendrix-uibench bare-write N   writing an N-card page into a bare blank view
//
// Times are printed as "<what> <milliseconds>" lines; ui-bench.sh runs the
// modes repeatedly and reports medians.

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
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

int BlockCount(QWebEngineView* view) {
    int count = -1;
    bool done = false;
    view->page()->runJavaScript(QStringLiteral("document.querySelectorAll('.block').length"),
                                QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
                                    count = v.toInt();
                                    done = true;
                                });
    WaitFor([&] { return done; }, 5000);
    return count;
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

int Enter(int cards, const QString& router, int runs) {
    auto settings = vendrix::search::DefaultSettings();
    settings.Router = router.toStdString();
    vendrix::search::SetSettings(settings);
    vendrix::app::TMainForm form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    QTest::qWait(1500); // start page and catalogue settle
    form.KeyWordEdit->setText(QStringLiteral("包"));
    form.PageSizeChk->setCurrentIndex(cards == 200 ? 4 : 1);
    // Two searches first warm the page renderer up; they are reported apart.
    constexpr int kWarmUp = 2;
    for (int i = 0; i < runs + kWarmUp; ++i) {
        QElapsedTimer timer;
        timer.start();
        double tStatus = -1, tWritten = -1;
        auto c2 = QObject::connect(form.Browser(), &vendrix::render::TWebView::HtmlWritten, [&] {
            if (form.Label7->text().startsWith(QStringLiteral("找到")))
                tWritten = timer.nsecsElapsed() / 1e6;
        });
        QTest::keyClick(form.KeyWordEdit, Qt::Key_Return);
        WaitFor(
            [&] {
                if (tStatus < 0 && form.Label7->text().startsWith(QStringLiteral("找到")))
                    tStatus = timer.nsecsElapsed() / 1e6;
                return tStatus >= 0;
            },
            20000);
        const bool ok = WaitFor(
            [&] {
                return !form.Browser()->WritePending() &&
                       form.Label7->text().startsWith(QStringLiteral("找到")) &&
                       BlockCount(form.Browser()) == cards;
            },
            20000);
        if (!ok) {
            std::fprintf(stderr, "cards did not appear\n");
            return 1;
        }
        // Total, then when the status line changed and when the page write was done.
        std::printf("enter-%d%s %.1f status %.1f written %.1f\n", cards,
                    i < kWarmUp ? "-warm-up" : "", timer.nsecsElapsed() / 1e6, tStatus, tWritten);
        QObject::disconnect(c2);
        form.Label7->clear();
        QTest::qWait(200);
    }
    return 0;
}

int BareWrite(int cards, int runs) {
    QWebEngineView view;
    view.resize(1000, 665);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    bool loaded = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&] { loaded = true; });
    view.setUrl(QUrl(QStringLiteral("about:blank")));
    WaitFor([&] { return loaded; }, 10000);
    const auto page = vendrix::render::ComputeResults(FakeResponse(cards), cards, 1, false,
                                                      "http://127.0.0.1:9", "http://127.0.0.1:9");
    // The page as a JavaScript string literal.
    const QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{QString::fromStdString(page.Html)})
                              .toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        double tw = -1;
        view.page()->runJavaScript(
            QStringLiteral("document.open();document.write(%1);document.close();").arg(literal),
            QWebEngineScript::ApplicationWorld,
            [&](const QVariant&) { tw = timer.nsecsElapsed() / 1e6; });
        WaitFor([&] { return tw >= 0; }, 20000);
        if (!WaitFor([&] { return BlockCount(&view) == cards; }, 20000))
            return 1;
        std::printf("bare-write-%d %.1f written %.1f\n", cards, timer.nsecsElapsed() / 1e6, tw);
        view.page()->runJavaScript(QStringLiteral("document.open();document.close();"),
                                   QWebEngineScript::ApplicationWorld);
        QTest::qWait(200);
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    const double atMain = SinceLaunch();
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("VENDRIX_BENCH_VERBOSE"))
        std::fprintf(stderr, "main %.1f\n", atMain);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == "start" || mode == "bare-start")
        return Start(mode == "bare-start");
    if (mode == "enter" && args.size() >= 4)
        return Enter(args[2].toInt(), args[3], args.value(4, "10").toInt());
    if (mode == "bare-write" && args.size() >= 3)
        return BareWrite(args[2].toInt(), args.value(3, "10").toInt());
    std::fprintf(
        stderr,
        "usage: vendrix-uibench start|bare-start|enter N ROUTER [RUNS]|bare-write N [RUNS]\n");
    return 2;
}
