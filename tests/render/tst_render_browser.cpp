#include "browser/Browser.h"
#include "render/LoadingPage.h"
#include "render/ResultPage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineScript>

#include <algorithm>

using namespace vendrix::browser;
using namespace vendrix::render;

namespace {

// Stands in for xdg-open, first on PATH while it lives: notes each link the
// view hands to the desktop's browser, one a line.
class TUrlRecorder {
public:
    TUrlRecorder() : FPath(qgetenv("PATH")) {
        QFile script(FDir.filePath("xdg-open"));
        if (!script.open(QIODevice::WriteOnly))
            return;
        script.write(
            QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1/opened'\n").arg(FDir.path()).toUtf8());
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(FDir.path()) + ':' + FPath);
    }
    ~TUrlRecorder() { qputenv("PATH", FPath); }
    QList<QUrl> Opened() const {
        QFile file(FDir.filePath("opened"));
        QList<QUrl> urls;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    urls << QUrl::fromEncoded(line);
        return urls;
    }

private:
    QTemporaryDir FDir;
    QByteArray FPath;
};

// Answers every request with a 1x1 GIF.
class TPictureServer : public QTcpServer {
public:
    TPictureServer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    static const QByteArray gif = QByteArray::fromBase64(
                        "R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: " +
                             QByteArray::number(gif.size()) + "\r\nConnection: close\r\n\r\n" +
                             gif);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                ++Requests;
            }
        });
    }
    int Requests = 0;
};

// Runs `js` in the application world (which works with page script off).
QVariant Eval(QWebEngineView* view, const QString& js) {
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(js, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 20000))
        qWarning("script did not answer: %s", qPrintable(js));
    return result;
}

bool Write(TWebView* view, const QString& html) {
    QSignalSpy written(view, &TWebView::HtmlWritten);
    view->WriteHtml(html);
    return written.wait(20000);
}

QString BodyText(TWebView* view) {
    return Eval(view, QStringLiteral("document.body ? document.body.textContent : '<no body>'"))
        .toString();
}

std::string Item(const QString& title, const QString& pic = QStringLiteral("\"http://p/1.jpg\"")) {
    return QStringLiteral(R"~({"iid":1,"title":%1,"pic_url":%2,"price":"1.00","post_fee":"0",)~"
                          R"~("nick":"n","location":{"city":"c"},"score":3})~")
        .arg(title, pic)
        .toStdString();
}

QString Page(const std::string& items) {
    const std::string body =
        R"~({"items_search_response":{"total_results":3,"item_search":{"items":{"item":[)~" +
        items + "]}}}}";
    // The largest page size, so a fixture of up to 200 items shows them all.
    const auto view =
        ComputeResults(body, 200, 1, false, "http://item.example", "http://pic.example");
    if (view.Failed)
        qFatal("fixture is not a result: %s", body.c_str());
    return QString::fromStdString(view.Html);
}

// Centre of the first element matching `selector`, in view coordinates.
QPoint CentreOf(QWebEngineView* view, const QString& selector) {
    const QVariantList r =
        Eval(view, QStringLiteral("(function(){var r=document.querySelector('%1')"
                                  ".getBoundingClientRect();return [r.left+r.width/2,"
                                  "r.top+r.height/2];})()")
                       .arg(selector))
            .toList();
    return r.size() == 2 ? QPoint(int(r[0].toDouble()), int(r[1].toDouble())) : QPoint();
}

} // namespace

class TRenderBrowserTest : public QObject {
    Q_OBJECT
public:
    // The browser composes its frames as the program has it do.
    static void initMain() { vendrix::browser::PrepareEngine(); }

private slots:
    void init();
    void cleanup();

    void ResultPageInView();
    void ItemDataRunsNoScript_data();
    void ItemDataRunsNoScript();
    void TwoWritesLeaveTheSecond_data();
    void TwoWritesLeaveTheSecond();
    void HeldWrite_data();
    void HeldWrite();
    void WritesReuseTheBlankDocument();
    void EmptyWriteLeavesEmptyDocument();
    void BlankClearsWrittenPage();
    void HostStyleSheetEverywhere();
    void NoTextSelection();
    void HttpPicturesLoad();
    void BundledLoadingPictureShows();
    void BlankTargetLinks_data();
    void BlankTargetLinks();
    void SwallowedKeys_data();
    void SwallowedKeys();
    void CtrlNNeverReachesPage();
    void NoContextMenu_data();
    void NoContextMenu();
    void NavigationErrorSignalled();
    void WriteWhileStartPageLoads();
    void DestroyedWithWriteInFlight();
    void TextSurvivesTheWrite_data();
    void TextSurvivesTheWrite();
    void GarbageCollectedWhenPagesStand();
    void GarbageCollectedWhenPagesRush();
    void SampleCardsUnseen();
    void EngineFlagsKeepTheUsers_data();
    void EngineFlagsKeepTheUsers();
    void OneForkHelperOnly();

private:
    TWebView* FView = nullptr;
};

void TRenderBrowserTest::init() {
    FView = new TWebView;
    FView->resize(1000, 700);
    FView->show();
    QVERIFY(QTest::qWaitForWindowExposed(FView));
}

void TRenderBrowserTest::cleanup() {
    delete FView;
    FView = nullptr;
}

void TRenderBrowserTest::ResultPageInView() {
    const QString html = Page(Item(R"~("新款<span class=H>包包</span>")~") + "," +
                              Item(R"~("b")~") + "," + Item(R"~("c")~"));
    QVERIFY(Write(FView, html));
    QCOMPARE(Eval(FView, "document.querySelectorAll('.block').length").toInt(), 3);
    QCOMPARE(Eval(FView, "document.querySelector('.title .H').textContent").toString(),
             QStringLiteral("包包"));
    QCOMPARE(
        Eval(FView, "getComputedStyle(document.querySelector('.title .H')).fontWeight").toString(),
        QStringLiteral("700"));
    QCOMPARE(Eval(FView, "document.compatMode").toString(), QStringLiteral("CSS1Compat"));
}

void TRenderBrowserTest::ItemDataRunsNoScript_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("pic");
    const QString pic = QStringLiteral(R"~("http://p/1.jpg")~");
    QTest::newRow("script element")
        << R"~("<script>document.documentElement.setAttribute('data-ran','1')</script>")~" << pic;
    QTest::newRow("img onerror")
        << R"~("<img src=x onerror=\"document.documentElement.setAttribute('data-ran','1')\">")~"
        << pic;
    QTest::newRow("breaks out of alt")
        << R"~("\"><img src=x onerror=\"document.documentElement.setAttribute('data-ran','1')\">")~"
        << pic;
    QTest::newRow("closes the highlight first")
        << R"~("<span class=H>k</span><svg onload=\"document.documentElement.setAttribute('data-ran','1')\">")~"
        << pic;
    QTest::newRow("javascript picture")
        << R"~("t")~"
        << "\"javascript:document.documentElement.setAttribute('data-ran','1')\"";
    QTest::newRow("picture breaks out of src")
        << R"~("t")~"
        << "\"http://p/x.jpg\\\" "
           "onerror=\\\"document.documentElement.setAttribute('data-ran','1')\"";
}

void TRenderBrowserTest::ItemDataRunsNoScript() {
    QFETCH(QString, title);
    QFETCH(QString, pic);
    QVERIFY(Write(FView, Page(Item(title, pic))));
    QCOMPARE(Eval(FView, "document.querySelectorAll('.block').length").toInt(), 1);
    // The marker such a script would set is absent...
    QCOMPARE(Eval(FView, "document.documentElement.getAttribute('data-ran')"), QVariant());
    // ...and nothing is there that could run later: no script elements, no
    // handler attributes, no script addresses.
    QCOMPARE(
        Eval(FView, "document.querySelectorAll('script,[onerror],[onload],svg').length").toInt(),
        0);
    QCOMPARE(Eval(FView, "Array.from(document.images).filter(i=>/^javascript:/i.test("
                         "i.getAttribute('src'))).length")
                 .toInt(),
             0);
}

void TRenderBrowserTest::TwoWritesLeaveTheSecond_data() {
    QTest::addColumn<bool>("waitBetween");
    QTest::addColumn<bool>("blankFirst");
    QTest::newRow("one after the other") << true << false;
    QTest::newRow("back to back") << false << false;
    QTest::newRow("while the blank page loads") << false << true;
}

void TRenderBrowserTest::TwoWritesLeaveTheSecond() {
    QFETCH(bool, waitBetween);
    QFETCH(bool, blankFirst);
    QVERIFY(Write(FView, "<p>warm</p>"));
    if (blankFirst)
        FView->NavigateBlank();
    QSignalSpy written(FView, &TWebView::HtmlWritten);
    FView->WriteHtml("<html><body><p class=first>first</p></body></html>");
    if (waitBetween)
        QVERIFY(written.wait(20000));
    FView->WriteHtml("<html><body><p class=second>second</p></body></html>");
    QVERIFY(QTest::qWaitFor([&] { return !FView->WritePending(); }, 20000));
    QVERIFY(!written.isEmpty());
    QCOMPARE(BodyText(FView), QStringLiteral("second"));
    QCOMPARE(Eval(FView, "document.querySelectorAll('p').length").toInt(), 1);
}

void TRenderBrowserTest::HeldWrite_data() {
    QTest::addColumn<QString>("then"); // what is asked for while the write is held
    QTest::addColumn<bool>("fromStartPage");
    QTest::addColumn<QString>("shown");
    QTest::newRow("nothing: shown after its time") << "" << false << "held";
    QTest::newRow("nothing, over a navigated page") << "" << true << "held";
    QTest::newRow("a write takes its place") << "write" << false << "next";
    QTest::newRow("a write, over a navigated page") << "write" << true << "next";
    QTest::newRow("a blank page takes its place") << "blank" << false << "";
}

void TRenderBrowserTest::HeldWrite() {
    QFETCH(QString, then);
    QFETCH(bool, fromStartPage);
    QFETCH(QString, shown);
    constexpr int kHold = 400;
    QVERIFY(Write(FView, "<p>before</p>"));
    if (fromStartPage) {
        QSignalSpy loaded(FView, &QWebEngineView::loadFinished);
        FView->Navigate(QUrl(QStringLiteral("data:text/html,<p>before</p>")));
        QVERIFY(loaded.wait(20000));
    }
    // Every paragraph that ever enters the document, across writes.
    QVERIFY(Eval(FView, "window.seen=[];new MutationObserver(function(ms){ms.forEach(function(m){"
                        "m.addedNodes.forEach(function(n){if(n.querySelectorAll)n.querySelectorAll("
                        "'p').forEach(function(p){seen.push(p.textContent)});})})})"
                        ".observe(document,{childList:true,subtree:true});true")
                .toBool());
    QElapsedTimer clock;
    clock.start();
    FView->WriteHtml("<p>held</p>", kHold);
    QVERIFY(FView->WriteHeld());
    QVERIFY(FView->WritePending());
    if (then == "write")
        FView->WriteHtml("<p>next</p>");
    else if (then == "blank")
        FView->NavigateBlank();
    else {
        // Not before its time; a navigated page gives way to the blank document at once.
        QTest::qWait(kHold / 4);
        QCOMPARE(BodyText(FView), fromStartPage ? QString() : QStringLiteral("before"));
        QVERIFY(clock.elapsed() < kHold);
    }
    QTest::qWait(kHold + 300);
    QVERIFY(QTest::qWaitFor([&] { return !FView->WritePending(); }, 20000));
    QCOMPARE(BodyText(FView), shown);
    // A held page that something took the place of never entered the document.
    if (!fromStartPage && then != "blank") // the observer lives in the written document
        QCOMPARE(Eval(FView, "window.seen.indexOf('held')>=0").toBool(), shown == "held");
}

void TRenderBrowserTest::WritesReuseTheBlankDocument() {
    QVERIFY(Write(FView, "<p>first</p>"));
    QSignalSpy started(FView, &QWebEngineView::loadStarted);
    std::string items;
    for (int i = 0; i < 200; ++i)
        items += (i ? "," : "") + Item(QStringLiteral("\"title %1\"").arg(i));
    const QString page = Page(items);
    // Writes into the loaded blank document: none of them is a navigation.
    QVERIFY(Write(FView, page));
    QVERIFY(Write(FView, "<p>between</p>"));
    QVERIFY(Write(FView, page));
    QCOMPARE(Eval(FView, "document.querySelectorAll('.block').length").toInt(), 200);
    QCOMPARE(started.count(), 0);
    QCOMPARE(FView->url(), QUrl("about:blank"));
}

void TRenderBrowserTest::EmptyWriteLeavesEmptyDocument() {
    QVERIFY(Write(FView, "<p>before</p>"));
    QVERIFY(Write(FView, ""));
    QCOMPARE(Eval(FView, "document.body.childNodes.length").toInt(), 0);
    QCOMPARE(BodyText(FView), QString());
}

void TRenderBrowserTest::BlankClearsWrittenPage() {
    QVERIFY(Write(FView, "<p>results</p>"));
    QSignalSpy loaded(FView, &QWebEngineView::loadFinished);
    FView->NavigateBlank();
    QVERIFY(loaded.wait(20000));
    QCOMPARE(FView->url(), QUrl("about:blank"));
    QCOMPARE(BodyText(FView), QString());
    // The next write goes into that blank document.
    QVERIFY(Write(FView, "<p>again</p>"));
    QCOMPARE(BodyText(FView), QStringLiteral("again"));
}

void TRenderBrowserTest::HostStyleSheetEverywhere() {
    const QString bg = QStringLiteral("getComputedStyle(document.body).backgroundColor");
    QVERIFY(Write(FView, "<html><body><p>x</p></body></html>"));
    QCOMPARE(Eval(FView, bg).toString(), QStringLiteral("rgb(255, 255, 255)"));

    QSignalSpy loaded(FView, &QWebEngineView::loadFinished);
    FView->setHtml("<html><body><p>navigated</p></body></html>");
    QVERIFY(loaded.wait(20000));
    QVERIFY(
        QTest::qWaitFor([&] { return Eval(FView, bg).toString() == "rgb(255, 255, 255)"; }, 20000));

    // A generated page's own rules still win over the host's.
    QVERIFY(Write(FView, "<html><body style=\"background:#ff0000\"><p>x</p></body></html>"));
    QCOMPARE(Eval(FView, bg).toString(), QStringLiteral("rgb(255, 0, 0)"));
}

void TRenderBrowserTest::NoTextSelection() {
    QVERIFY(Write(FView, Page(Item(R"~("some title text")~"))));
    QCOMPARE(Eval(FView, "document.execCommand('selectAll');getSelection().toString()").toString(),
             QString());
    const QPoint from = CentreOf(FView, ".nick span");
    QTest::mousePress(FView->focusProxy(), Qt::LeftButton, {}, from - QPoint(20, 0));
    QTest::mouseMove(FView->focusProxy(), from + QPoint(20, 0));
    QTest::mouseRelease(FView->focusProxy(), Qt::LeftButton, {}, from + QPoint(20, 0));
    QCOMPARE(Eval(FView, "getSelection().toString()").toString(), QString());
}

void TRenderBrowserTest::HttpPicturesLoad() {
    TPictureServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("http://127.0.0.1:%1/p.gif").arg(server.serverPort());
    QVERIFY(
        Write(FView, QStringLiteral("<html><body><img id=p src=\"%1\"></body></html>").arg(url)));
    QVERIFY(QTest::qWaitFor(
        [&] { return Eval(FView, "document.getElementById('p').complete").toBool(); }, 20000));
    QCOMPARE(Eval(FView, "document.getElementById('p').naturalWidth").toInt(), 1);
    QVERIFY(server.Requests >= 1);
}

void TRenderBrowserTest::BundledLoadingPictureShows() {
    QVERIFY(Write(FView, QString::fromStdString(LoadingPage(BundledLoadingPicture()))));
    QVERIFY(BodyText(FView).contains(QStringLiteral("数据加载中...")));
    QVERIFY(QTest::qWaitFor([&] { return Eval(FView, "document.images[0].complete").toBool(); },
                            20000));
    QCOMPARE(Eval(FView, "document.images[0].naturalWidth").toInt(), 32);
}

void TRenderBrowserTest::BlankTargetLinks_data() {
    QTest::addColumn<QString>("href");
    QTest::addColumn<bool>("opens");
    QTest::newRow("http") << "http://item.example/auction/item_detail.jhtml?item_id=7" << true;
    QTest::newRow("https") << "https://item.example/x" << true;
    QTest::newRow("ftp") << "ftp://item.example/x" << false;
    QTest::newRow("file") << "file:///etc/hostname" << false;
    QTest::newRow("data") << "data:text/html,<p>x</p>" << false;
}

void TRenderBrowserTest::BlankTargetLinks() {
    QFETCH(QString, href);
    QFETCH(bool, opens);
    TUrlRecorder recorder;
    const QString after = QStringLiteral("http://after.example/");
    QVERIFY(Write(FView, QStringLiteral("<html><body><a id=l target=\"_blank\" href=\"%1\">"
                                        "link</a><br><a id=m target=\"_blank\" href=\"%2\">"
                                        "next</a></body></html>")
                             .arg(href.toHtmlEscaped(), after)));
    QTest::mouseClick(FView->focusProxy(), Qt::LeftButton, {}, CentreOf(FView, "#l"));
    // A second, opening click marks the point by which the first was handled.
    QTest::mouseClick(FView->focusProxy(), Qt::LeftButton, {}, CentreOf(FView, "#m"));
    QVERIFY(QTest::qWaitFor([&] { return recorder.Opened().contains(QUrl(after)); }, 20000));
    QList<QUrl> want;
    if (opens)
        want << QUrl(href);
    want << QUrl(after);
    // Each link is its own xdg-open: they may end in any order.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.Opened().size(), want.size(), 5000);
    QList<QUrl> opened = recorder.Opened();
    std::sort(opened.begin(), opened.end());
    std::sort(want.begin(), want.end());
    QCOMPARE(opened, want);
    QCOMPARE(FView->url(), QUrl("about:blank"));
}

void TRenderBrowserTest::SwallowedKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("swallowed");
    QTest::newRow("Ctrl+N") << int(Qt::Key_N) << int(Qt::ControlModifier) << true;
    QTest::newRow("Ctrl+Shift+N") << int(Qt::Key_N) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                  << true;
    QTest::newRow("N") << int(Qt::Key_N) << int(Qt::NoModifier) << false;
    QTest::newRow("Shift+N") << int(Qt::Key_N) << int(Qt::ShiftModifier) << false;
    QTest::newRow("Ctrl+Alt+N") << int(Qt::Key_N) << int(Qt::ControlModifier | Qt::AltModifier)
                                << false;
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << false;
    QTest::newRow("Ctrl+A") << int(Qt::Key_A) << int(Qt::ControlModifier) << false;
}

void TRenderBrowserTest::SwallowedKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, swallowed);
    const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(IsSwallowedKey(event), swallowed);
}

void TRenderBrowserTest::CtrlNNeverReachesPage() {
    QVERIFY(Write(FView, "<html><body><input id=f></body></html>"));
    Eval(FView, "window.keys=[];document.addEventListener('keydown',function(e){"
                "keys.push((e.ctrlKey?'C-':'')+(e.shiftKey?'S-':'')+e.key.toLowerCase());},true);"
                "document.getElementById('f').focus();");
    FView->activateWindow();
    FView->setFocus();
    QWidget* target = FView->focusProxy();
    QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(target, Qt::Key_B);
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_C);
    QVERIFY(QTest::qWaitFor(
        [&] { return Eval(FView, "document.getElementById('f').value").toString() == "c"; },
        20000));
    const QStringList keys = Eval(FView, "keys.join(' ')").toString().split(' ');
    QVERIFY2(!keys.contains("C-n") && !keys.contains("C-S-n"), qPrintable(keys.join(' ')));
    QVERIFY2(keys.contains("b") && keys.contains("C-a"), qPrintable(keys.join(' ')));
}

void TRenderBrowserTest::NoContextMenu_data() {
    QTest::addColumn<bool>("plain");
    QTest::newRow("plain view shows one (control)") << true;
    QTest::newRow("result view shows none") << false;
}

void TRenderBrowserTest::NoContextMenu() {
    QFETCH(bool, plain);
    QScopedPointer<QWebEngineView> plainView;
    QWebEngineView* view = FView;
    if (plain) {
        plainView.reset(new QWebEngineView);
        plainView->resize(800, 600);
        plainView->show();
        QVERIFY(QTest::qWaitForWindowExposed(plainView.data()));
        view = plainView.data();
    }
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    view->setHtml("<html><body><p>text</p><input id=f autofocus></body></html>");
    QVERIFY(loaded.wait(20000));
    view->activateWindow();
    view->setFocus();
    QVERIFY(Eval(view, "document.getElementById('f').focus();"
                       "document.activeElement.id")
                .toString() == "f");
    QTest::mouseClick(view->focusProxy(), Qt::RightButton, {}, CentreOf(view, "#f"));
    // The page has handled the right click once a key typed after it arrives.
    QTest::keyClick(view->focusProxy(), Qt::Key_X);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return QApplication::activePopupWidget() ||
                   Eval(view, "document.getElementById('f').value").toString() == "x";
        },
        20000));
    QApplication::processEvents();
    QWidget* popup = QApplication::activePopupWidget();
    if (popup)
        popup->close();
    QCOMPARE(popup != nullptr, plain);
}

void TRenderBrowserTest::NavigationErrorSignalled() {
    QSignalSpy failed(FView, &TWebView::NavigateError);
    // Nothing listens on port 1.
    const QUrl url("http://127.0.0.1:1/start");
    FView->Navigate(url);
    QVERIFY(failed.wait(20000));
    QCOMPARE(failed.first().first().toUrl(), url);
    // A write after the failed page still shows.
    QVERIFY(Write(FView, "<p>after</p>"));
    QCOMPARE(BodyText(FView), QStringLiteral("after"));
}

void TRenderBrowserTest::WriteWhileStartPageLoads() {
    // A start page that never answers: the write must replace its load, and
    // the window's answer to a navigation error (blanking) must not eat the write.
    QTcpServer silent;
    QList<QTcpSocket*> held;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection())
            held << s;
    });
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    connect(FView, &TWebView::NavigateError, FView, &TWebView::NavigateBlank);
    QSignalSpy started(FView, &QWebEngineView::loadStarted);
    FView->Navigate(QUrl(QStringLiteral("http://127.0.0.1:%1/start").arg(silent.serverPort())));
    QVERIFY(started.wait(20000));
    QVERIFY(Write(FView, "<p>loading</p>"));
    QCOMPARE(BodyText(FView), QStringLiteral("loading"));
    QVERIFY(Write(FView, "<p>results</p>"));
    QCOMPARE(BodyText(FView), QStringLiteral("results"));
}

void TRenderBrowserTest::DestroyedWithWriteInFlight() {
    auto* doomed = new TWebView;
    doomed->show();
    QVERIFY(Write(doomed, "<p>first</p>"));
    doomed->WriteHtml("<p>second</p>");
    delete doomed;
    // The surviving view still works after the other one went away mid-write.
    QVERIFY(Write(FView, "<p>alive</p>"));
    QCOMPARE(BodyText(FView), QStringLiteral("alive"));
}

void TRenderBrowserTest::TextSurvivesTheWrite_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("quotes and backslashes") << QStringLiteral("a\"b'c\\d\\\"e\\\\");
    QTest::newRow("line breaks and tabs") << QStringLiteral("a\r\nb\nc\td");
    QTest::newRow("control characters") << QString::fromUtf16(u"a\u0001b\u001fc\u007fd");
    QTest::newRow("line and paragraph separators") << QString::fromUtf16(u"a\u2028b\u2029c");
    QTest::newRow("script end and comment") << QStringLiteral("</script><!-- -->");
    QTest::newRow("CJK and beyond the BMP") << QString::fromUtf16(u"包包\U0001F45C\u00a5");
    QTest::newRow("empty") << QString();
}

// Every character of a page reaches the document as it was.
void TRenderBrowserTest::TextSurvivesTheWrite() {
    QFETCH(QString, text);
    // The text goes in as the content of a textarea, which holds it raw.
    QVERIFY(Write(FView, QStringLiteral("<textarea id=t>") + text.toHtmlEscaped() +
                             QStringLiteral("</textarea>")));
    QCOMPARE(Eval(FView, "document.getElementById('t').value").toString(),
             QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void TRenderBrowserTest::GarbageCollectedWhenPagesStand() {
    QSignalSpy collected(FView, &TWebView::GarbageCollected);
    QVERIFY(Write(FView, "<p>one</p>"));
    QTest::qWait(1500);
    QCOMPARE(collected.size(), 0); // not while the user may still act on it
    QVERIFY(collected.wait(5000));
    QCOMPARE(collected.size(), 1);
    QCOMPARE(collected[0][0].toBool(), true); // the engine lets the collector be called
    QTest::qWait(3500);
    QCOMPARE(collected.size(), 1); // once a page
}

void TRenderBrowserTest::GarbageCollectedWhenPagesRush() {
    // Pages faster than the pause a collection waits for: every tenth page
    // brings one all the same, soon after it.
    QList<int> pagesAtCollection;
    connect(FView, &TWebView::GarbageCollected, this, [&] { pagesAtCollection << -1; });
    for (int page = 1; page <= 25; ++page) {
        QVERIFY(Write(FView, QStringLiteral("<p>%1</p>").arg(page)));
        for (int& at : pagesAtCollection)
            if (at < 0)
                at = page;
        QTest::qWait(150);
    }
    QVERIFY2(pagesAtCollection.size() == 2, qPrintable(QString::number(pagesAtCollection.size())));
    for (int i = 0; i < 2; ++i)
        QVERIFY2(pagesAtCollection[i] >= 10 * (i + 1) && pagesAtCollection[i] <= 10 * (i + 1) + 3,
                 qPrintable(QString::number(pagesAtCollection[i])));
}

QTEST_MAIN(TRenderBrowserTest)
void TRenderBrowserTest::SampleCardsUnseen() {
    // Text of the page's own where the samples lie, as on the start page.
    const std::string page = "<html><head><style>body{margin:0;padding:30px;background:#fff;"
                             "font-size:14px;}</style></head><body><h1>速览客 Vendrix</h1>"
                             "<p>在上方输入关键字，按回车或点击“搜索”。</p></body></html>";
    // Settled: two grabs 100 ms apart agree, and the page has drawn (a busy
    // machine can take longer than that to draw anything at all).
    const auto blank = [](const QImage& image) {
        QImage white(image.size(), image.format());
        white.fill(Qt::white);
        return image == white;
    };
    const auto settledShot = [&] {
        QImage last;
        QImage shot = FView->grab().toImage();
        for (int i = 0; i < 100 && (shot != last || blank(shot)); ++i) {
            QTest::qWait(100);
            last = shot;
            shot = FView->grab().toImage();
        }
        return shot;
    };
    QVERIFY(Write(FView, QString::fromStdString(page)));
    const QImage plain = settledShot();
    const QImage white = [&] {
        QImage image(plain.size(), plain.format());
        image.fill(Qt::white);
        return image;
    }();
    QVERIFY(plain != white); // the page's own text is drawn

    QVERIFY(Write(FView, QString::fromStdString(WithSampleCards(page, 8))));
    // The cards are there and laid out in view...
    QCOMPARE(Eval(FView, "document.querySelectorAll('.block').length").toInt(), 8);
    const QVariantList box =
        Eval(FView, "(function(){var r=document.querySelector('.block')"
                    ".getBoundingClientRect();return [r.left,r.top,r.width];})()")
            .toList();
    QCOMPARE(box.size(), 3);
    QVERIFY(box[0].toDouble() < 1000 && box[1].toDouble() < 700);
    QCOMPARE(box[2].toDouble(), 160.0);
    // ...but nothing can reach them...
    QCOMPARE(Eval(FView, "(function(){var a=document.querySelector('.block a');a.focus();"
                         "return document.activeElement===a;})()")
                 .toBool(),
             false);
    // ...and the page looks exactly as without them.
    QCOMPARE(settledShot(), plain);
}

void TRenderBrowserTest::EngineFlagsKeepTheUsers_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<bool>("assistive"); // assistive technology listens
    QTest::addColumn<QByteArray>("flags");
    const QByteArray ours = "--js-flags=--expose-gc --no-unsandboxed-zygote";
    QTest::newRow("none") << QByteArray() << false << ours;
    QTest::newRow("others kept first") << QByteArray(" --disable-gpu --no-sandbox ") << false
                                       << "--disable-gpu --no-sandbox " + ours;
    QTest::newRow("own script engine options")
        << QByteArray("--js-flags=--max-old-space-size=64") << false
        << QByteArray("--js-flags=--max-old-space-size=64 --no-unsandboxed-zygote");
    QTest::newRow("already without the helper")
        << QByteArray("--no-unsandboxed-zygote") << false
        << QByteArray("--no-unsandboxed-zygote --js-flags=--expose-gc");
    QTest::newRow("a screen reader listens")
        << QByteArray() << true << ours + " --force-renderer-accessibility";
    QTest::newRow("the user's own accessibility choice")
        << QByteArray("--disable-renderer-accessibility") << true
        << "--disable-renderer-accessibility " + ours;
}

void TRenderBrowserTest::EngineFlagsKeepTheUsers() {
    QFETCH(QByteArray, user);
    QFETCH(bool, assistive);
    QFETCH(QByteArray, flags);
    QCOMPARE(EngineFlags(user, {}, assistive), flags);
    QCOMPARE(EngineFlags(EngineFlags(user, {}, assistive), {}, assistive),
             flags); // nothing doubles
}

void TRenderBrowserTest::OneForkHelperOnly() {
    QVERIFY(Write(FView, "<p>up</p>"));
    // The engine's helpers are this process's children; the one that forks
    // unsandboxed processes would say so on its command line.
    int helpers = 0, unsandboxed = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() < 2 || rest[1].toLongLong() != QCoreApplication::applicationPid())
            continue;
        const QByteArray args = cmdline.readAll();
        if (!args.contains("--type=zygote"))
            continue;
        ++helpers;
        if (args.contains("--no-zygote-sandbox"))
            ++unsandboxed;
    }
    QCOMPARE(helpers, 1);
    QCOMPARE(unsandboxed, 0);
}

#include "tst_render_browser.moc"
