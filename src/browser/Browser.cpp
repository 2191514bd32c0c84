#include "browser/Browser.h"

#include "browser/Logging.h"
#include "browser/Zoom.h"
#include "render/OutsideText.h"
#include "render/ResultPage.h"
#include "render/ScriptText.h"
#include "search/Host.h"
#include "search/Settings.h"

#include <tuple>
#include <utility>

#include <QAuthenticator>
#include <QChildEvent>
#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QQuickWindow>
#include <QToolTip>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace vendrix::browser {

namespace {

const QUrl kBlankUrl(QStringLiteral("about:blank"));

// Puts the host style sheet first in the document, so the document's own
// rules win over it, and turns text selection off. Runs in the application
// world, which works with the page's own script disabled.
const QString& HostStyleScript() {
    static const QString script = [] {
        const QString css = QString::fromUtf8(kHostStyleSheet.data(), kHostStyleSheet.size()) +
                            QStringLiteral("html{-webkit-user-select:none;user-select:none;}");
        return QStringLiteral("(function(){var d=document;if(!d.documentElement||"
                              "d.getElementById('vendrix-host-style'))return;"
                              "var s=d.createElement('style');s.id='vendrix-host-style';"
                              "s.textContent=%1;var h=d.head||d.documentElement;"
                              "h.insertBefore(s,h.firstChild);})();")
            .arg(render::ScriptStringLiteral(css));
    }();
    return script;
}

// Gives the cards' credit badges their level as text, which the page leaves
// out, so a screen reader says it; a label of the accessibility tree only,
// which draws nothing, also where a badge does not load. Application world,
// as the style's.
const QString& CreditNamesScript() {
    static const QString script = [] {
        QStringList pairs;
        for (const auto& [file, name] : render::ScoreNames())
            pairs << render::ScriptStringLiteral(QString::fromStdString(file)) + ':' +
                         render::ScriptStringLiteral(QString::fromUtf8(name.data(), name.size()));
        return QStringLiteral(
                   "(function(){var n={%1};"
                   "var im=document.querySelectorAll('.score img:not([alt]):not([aria-label])');"
                   "for(var i=0;i<im.length;i++){"
                   "var f=(im[i].getAttribute('src')||'').split('/').pop();"
                   "if(Object.prototype.hasOwnProperty.call(n,f))"
                   "im[i].setAttribute('aria-label',n[f]);}})();")
            .arg(pairs.join(','));
    }();
    return script;
}

constexpr int kCollectAfterMs = 3000;  // of a page standing
constexpr int kCollectEveryPages = 10; // written without a pause
constexpr int kCollectOverdueMs = 250; // after the page that makes it due
constexpr int kZoomTipMs = 1200;       // the zoom level shown after a step

void PrepareComposition() {
    // The engine draws our pages in software. Handed over as an OpenGL texture,
    // each of its frames is uploaded and the whole window redrawn through
    // OpenGL, as it is on every repaint of any other widget, the status line
    // or the keyword box's cursor included: 10-25 ms each where OpenGL itself
    // runs in software. The raster scene graph paints the frames into the
    // window's own picture, and a widget's repaint redraws only that widget.
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        return;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Then nothing of ours draws through OpenGL, and the engine needs no
    // OpenGL context to share. Leaving the OpenGL driver unloaded saves about
    // 100 ms at start where it is Mesa's software one (llvmpipe); an X server
    // without OpenGL works the same. QT_XCB_GL_INTEGRATION still chooses.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, false);
    if (!qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        return;
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    // The engine still tries for an OpenGL context at start, and says so
    // twice on every start; it renders in software as asked.
    static QtMessageHandler next = nullptr;
    next = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (type == QtWarningMsg &&
                (text == QLatin1String("QXcbIntegration: Cannot create platform OpenGL context, "
                                       "neither GLX nor EGL are enabled") ||
                 text.trimmed() == QLatin1String("No suitable graphics backend found")))
                return;
            next(type, context, text);
        });
}

} // namespace

QByteArray EngineFlags(const QByteArray& userFlags, const QByteArray& proxyFlags,
                       bool assistiveBus) {
    QByteArray flags = userFlags.trimmed();
    const auto add = [&](const char* flag, const char* about) {
        if (!flags.contains(about))
            flags = (flags + ' ' + flag).trimmed();
    };
    // The pages of a search leave garbage that the engine, on a machine with
    // memory to spare, let grow by about 2.5 MB a search, idle or not; the
    // view collects it when pages stand (gc()).
    add("--js-flags=--expose-gc", "--js-flags");
    // The engine starts two helper processes to fork its others from, and
    // waits for both: one for sandboxed processes (our page renderer) and one
    // for unsandboxed helpers, which this program never needs. Started side
    // by side they load the engine's library on both cores of a small machine
    // at once; without the second the browser is ready about 30 ms sooner,
    // and a process lighter. An unsandboxed helper, were one ever needed,
    // would be started on its own.
    add("--no-unsandboxed-zygote", "unsandboxed-zygote");
    // The engine builds a page's accessibility tree only when asked at start:
    // Qt's accessibility turning on later leaves the page an empty document
    // to a screen reader. The tree costs time on every page, so only where
    // assistive technology listens.
    if (assistiveBus)
        add("--force-renderer-accessibility", "renderer-accessibility");
    // A proxy the user gives the engine directly wins over the setting's.
    if (!flags.contains("proxy-server") && !flags.contains("proxy-bypass-list") &&
        !flags.contains("proxy-pac-url"))
        flags = (flags + ' ' + proxyFlags.trimmed()).trimmed();
    return flags;
}

QByteArray EngineProxyFlags(const std::string& setting, const search::TVariable& environment) {
    const auto server = [](const search::TProxy& proxy) {
        return QByteArray::fromStdString(proxy.Name());
    };
    if (setting.empty())
        return {};
    if (setting != "system") {
        const auto proxy = search::ParseProxy(setting);
        if (!proxy)
            return {};
        return "--proxy-server=http://" + server(*proxy) + " --proxy-bypass-list=<-loopback>";
    }
    // Per scheme, as the fetch picks them; no_proxy's names cover their
    // subdomains, as curl reads them.
    QByteArrayList servers;
    for (const auto& [scheme, lower, upper] : {std::tuple{"http", "http_proxy", "HTTP_PROXY"},
                                               std::tuple{"https", "https_proxy", "HTTPS_PROXY"}}) {
        const auto value = search::ProxyVariable(environment, lower, upper);
        if (const auto proxy = value ? search::ParseProxy(*value) : std::nullopt)
            servers << QByteArray(scheme) + '=' + server(*proxy);
    }
    if (servers.isEmpty())
        return {};
    // The entries curl would honour, and only those: an entry with a port,
    // which curl never matches, would otherwise send the engine around the
    // proxy where the fetch goes through it. Each entry is a plain name or
    // address by now, so nothing in it can end the switch.
    QByteArrayList bypass;
    for (const search::TNoProxyEntry& entry : search::NoProxyEntries(
             search::ProxyVariable(environment, "no_proxy", "NO_PROXY").value_or(std::string()))) {
        const QByteArray text = QByteArray::fromStdString(entry.Text);
        switch (entry.Kind) {
        case search::TNoProxyEntry::EKind::All:
            return "--no-proxy-server";
        case search::TNoProxyEntry::EKind::Name:
            bypass << text << "*." + text;
            break;
        case search::TNoProxyEntry::EKind::Network:
            if (entry.Bits != (text.contains(':') ? 128 : 32))
                bypass << text + '/' + QByteArray::number(entry.Bits);
            else
                bypass << QByteArray::fromStdString(search::BracketedHost(entry.Text));
            break;
        }
    }
    bypass << "<-loopback>";
    return "--proxy-server=" + servers.join(';') + " --proxy-bypass-list=" + bypass.join(';');
}

bool AssistiveBusListens() {
    if (!qEnvironmentVariableIsEmpty("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        return true;
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    // A connection of our own: the application object, which the shared one
    // wants, is not made yet. The bus launcher is activatable, so only one
    // already running counts, and only when it says assistive technology is
    // on, as Qt's own bridge reads it.
    const QString name = QStringLiteral("vendrix-assistive-probe");
    bool listens = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        const QString service = QStringLiteral("org.a11y.Bus");
        if (bus.isConnected() && bus.interface()->isServiceRegistered(service).value()) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                service, QStringLiteral("/org/a11y/bus"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            for (const char* property : {"IsEnabled", "ScreenReaderEnabled"}) {
                get.setArguments(
                    {QStringLiteral("org.a11y.Status"), QString::fromLatin1(property)});
                const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                    qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool())
                    listens = true;
            }
        }
    }
    QDBusConnection::disconnectFromBus(name);
    qCDebug(lcBrowser) << "assistive technology" << (listens ? "listens" : "absent");
    return listens;
}

void PrepareEngine() {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            EngineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"),
                        EngineProxyFlags(search::Settings().Proxy, search::ProcessVariable),
                        AssistiveBusListens()));
    PrepareComposition();
}

bool UsesRasterComposition() {
    // The raster scene graph is a backend of its own beside the graphics APIs.
    return QQuickWindow::sceneGraphBackend() == QLatin1String("software");
}

bool IsSwallowedKey(const QKeyEvent& event) {
    const auto mods = event.modifiers() & ~Qt::KeypadModifier;
    return event.key() == Qt::Key_N &&
           (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier));
}

bool IsWebUrl(const QUrl& url) {
    // The same check the pages' links pass when they are written.
    return url.isValid() && render::IsWebUrlText(url.toEncoded().toStdString());
}

namespace {

// The credentials the proxy setting gives for the proxy at `proxyHost`.
std::optional<search::TProxy> ProxyWithCredentials(const QString& proxyHost) {
    const std::string& setting = search::Settings().Proxy;
    std::vector<std::string> addresses{setting};
    // Read as the fetch reads them: a variable set but empty gives way to its
    // upper-case twin.
    if (setting == "system")
        addresses = {search::ProxyVariable(search::ProcessVariable, "http_proxy", "HTTP_PROXY")
                         .value_or(std::string()),
                     search::ProxyVariable(search::ProcessVariable, "https_proxy", "HTTPS_PROXY")
                         .value_or(std::string())};
    for (const std::string& address : addresses) {
        const auto proxy = search::ParseProxy(address);
        if (proxy && !proxy->User.empty() &&
            QString::fromStdString(proxy->Host).compare(proxyHost, Qt::CaseInsensitive) == 0)
            return proxy;
    }
    return std::nullopt;
}

} // namespace

TWebPage::TWebPage(QObject* parent) : QWebEnginePage(parent) {
    QWebEngineSettings* s = settings();
    // Item data lands in these pages: none of it may run script.
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);

    QWebEngineScript style;
    style.setName(QStringLiteral("vendrix-host-style"));
    style.setInjectionPoint(QWebEngineScript::DocumentReady);
    style.setWorldId(QWebEngineScript::ApplicationWorld);
    style.setRunsOnSubFrames(false);
    style.setSourceCode(HostStyleScript());
    scripts().insert(style);
    QWebEngineScript credits;
    credits.setName(QStringLiteral("vendrix-credit-names"));
    credits.setInjectionPoint(QWebEngineScript::DocumentReady);
    credits.setWorldId(QWebEngineScript::ApplicationWorld);
    credits.setRunsOnSubFrames(false);
    credits.setSourceCode(CreditNamesScript());
    scripts().insert(credits);

    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                // Not opened in here; the desktop's browser takes web links only.
                const QUrl url = request.requestedUrl();
                if (IsWebUrl(url))
                    emit OpenLink(url);
                else
                    qCDebug(lcBrowser) << "new window refused for" << url.scheme();
            });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl&, QAuthenticator* authenticator, const QString& proxyHost) {
                // Without credentials the engine shows the proxy's refusal.
                if (const auto proxy = ProxyWithCredentials(proxyHost)) {
                    authenticator->setUser(QString::fromStdString(proxy->User));
                    authenticator->setPassword(QString::fromStdString(proxy->Password));
                }
            });
}

QWebEnginePage* TWebPage::createWindow(WebWindowType) {
    return nullptr;
}

TWebView::TWebView(QWidget* parent)
    : QWebEngineView(parent), FHold(new QTimer(this)), FCollect(new QTimer(this)),
      FLinks(new TLinkOpener(this)) {
    FHold->setSingleShot(true);
    connect(FHold, &QTimer::timeout, this, &TWebView::Release);
    FCollect->setSingleShot(true);
    connect(FCollect, &QTimer::timeout, this, &TWebView::Collect);
    setPage(new TWebPage(this));
    connect(static_cast<TWebPage*>(page()), &TWebPage::OpenLink, FLinks, &TLinkOpener::Open);
    connect(FLinks, &TLinkOpener::Failed, this, &TWebView::LinkFailed);
    // The engine's own menu never shows; an item's link gets ours.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &TWebView::ShowItemMenu);
    connect(page(), &QWebEnginePage::linkHovered, this, &TWebView::ShowLinkTip);
    installEventFilter(this);
    for (QObject* child : children())
        WatchChild(child);
    connect(page(), &QWebEnginePage::loadingChanged, this, &TWebView::OnLoadingChanged);
    // A new document starts at the engine's own zoom.
    connect(this, &QWebEngineView::loadFinished, this, &TWebView::ApplyZoom);
}

TWebView::~TWebView() {
    *FAlive = false;
}

void TWebView::WatchChild(QObject* child) {
    if (child && child->isWidgetType() && child != this)
        child->installEventFilter(this);
}

bool TWebView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (watched == this)
            WatchChild(static_cast<QChildEvent*>(event)->child());
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (IsSwallowedKey(*static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::ContextMenu:
        return true;
    case QEvent::Wheel:
        // Ctrl+wheel over the page zooms it, and scrolls nothing.
        if (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier) {
            const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
            if (delta != 0)
                ZoomBy(delta > 0 ? 1 : -1);
            return true;
        }
        break;
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

void TWebView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
}

void TWebView::SetZoom(double factor) {
    FZoom = factor;
    ApplyZoom();
}

void TWebView::ZoomBy(int direction) {
    SetZoom(ZoomStep(FZoom, direction));
    // The level for a moment at the page's top, where it hides nothing the
    // pointer is on; a later step replaces it.
    if (!FZoomTip) {
        FZoomTip = new QLabel(this);
        FZoomTip->setObjectName("ZoomTip");
        FZoomTip->setAlignment(Qt::AlignCenter);
        FZoomTip->setStyleSheet(QStringLiteral("#ZoomTip { background: rgba(40,40,40,200); "
                                               "color: white; padding: 4px 12px; }"));
        FZoomTip->setAttribute(Qt::WA_TransparentForMouseEvents);
        FZoomTipTimer = new QTimer(this);
        FZoomTipTimer->setSingleShot(true);
        connect(FZoomTipTimer, &QTimer::timeout, FZoomTip, &QWidget::hide);
    }
    FZoomTip->setText(QStringLiteral("缩放 %1%").arg(qRound(FZoom * 100)));
    FZoomTip->adjustSize();
    FZoomTip->move((width() - FZoomTip->width()) / 2, 8);
    FZoomTip->show();
    FZoomTip->raise();
    FZoomTipTimer->start(kZoomTipMs);
}

void TWebView::ApplyZoom() {
    if (!qFuzzyCompare(zoomFactor(), FZoom))
        setZoomFactor(FZoom);
}

void TWebView::ShowItemMenu(const QPoint& at) {
    // Only an item's links have a menu; the rest of the page has none.
    const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
    if (!request)
        return;
    const QUrl link = request->linkUrl();
    if (!IsWebUrl(link))
        return;
    QMenu menu(this);
    menu.setObjectName("ItemMenu");
    connect(menu.addAction(QStringLiteral("在浏览器中打开")), &QAction::triggered, this,
            [this, link] { FLinks->Open(link); });
    connect(menu.addAction(QStringLiteral("复制链接")), &QAction::triggered, this,
            [link] { QGuiApplication::clipboard()->setText(link.toString(QUrl::FullyEncoded)); });
    connect(menu.addAction(QStringLiteral("复制标题")), &QAction::triggered, this, [this, link] {
        // The title as it reads, from the card the link belongs to.
        const QString script =
            QStringLiteral(
                "(function(u){var b=document.querySelectorAll('.block');"
                "for(var i=0;i<b.length;i++){var a=b[i].querySelectorAll('a[href]');"
                "for(var j=0;j<a.length;j++)if(a[j].href===u){var t=b[i].querySelector('.title');"
                "return t?t.textContent.replace(/\\s+/g,' ').trim():'';}}return '';})(%1)")
                .arg(render::ScriptStringLiteral(link.toString(QUrl::FullyEncoded)));
        page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                              [](const QVariant& title) {
                                  if (!title.toString().isEmpty())
                                      QGuiApplication::clipboard()->setText(title.toString());
                              });
    });
    emit ItemMenuOpening(&menu, link);
    menu.exec(mapToGlobal(at));
}

void TWebView::ShowLinkTip(const QString& url) {
    // A tooltip of its own: the window's status line keeps its text.
    FLinkTipShown = !url.isEmpty();
    if (url.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(QCursor::pos(), render::PlainToolTip({render::OutsideLine(url)}), this);
}

void TWebView::HideLinkTip() {
    // The link under the pointer went with its page; the engine says so only
    // once the pointer moves.
    if (std::exchange(FLinkTipShown, false))
        QToolTip::hideText();
}

void TWebView::WriteHtml(const QString& html, int holdMs) {
    FPending = html;
    ++FWriteSeq;
    qCDebug(lcBrowser, "write %llu asked", FWriteSeq);
    // The blank document is made ready meanwhile, so a held write does not
    // wait for it afterwards.
    if (FState == EState::Other)
        StartBlank();
    if (holdMs > 0)
        FHold->start(holdMs);
    else
        Release();
}

void TWebView::Release() {
    FHold->stop();
    if (FState == EState::BlankReady)
        Flush();
}

void TWebView::NavigateBlank() {
    FHold->stop();
    FPending.reset();
    ++FWriteSeq;
    StartBlank();
}

void TWebView::Navigate(const QUrl& url) {
    FHold->stop();
    FPending.reset();
    ++FWriteSeq;
    FState = EState::Other;
    HideLinkTip();
    page()->load(url);
}

void TWebView::StartBlank() {
    HideLinkTip();
    qCDebug(lcBrowser, "blank load");
    FState = EState::LoadingBlank;
    page()->load(kBlankUrl);
}

void TWebView::Flush() {
    if (!FPending)
        return;
    if (FUncollected < kCollectEveryPages)
        FCollect->stop(); // not while the next page is on its way
    const QString html = std::move(*FPending);
    FPending.reset();
    HideLinkTip();
    const QString script = QStringLiteral("(function(h){var d=document;d.open();d.write(h);"
                                          "d.close();})(") +
                           render::ScriptStringLiteral(html) + QStringLiteral(");") +
                           HostStyleScript() + CreditNamesScript();
    const quint64 seq = FWriteSeq;
    ++FInFlight;
    qCDebug(lcBrowser, "write %llu sent", seq);
    // The page may answer pending calls while the view is being torn down;
    // FAlive is cleared first thing in the destructor.
    page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                          [this, alive = FAlive, seq](const QVariant&) {
                              if (!*alive)
                                  return;
                              --FInFlight;
                              qCDebug(lcBrowser, "write %llu done", seq);
                              if (seq == FWriteSeq) {
                                  PageWritten();
                                  emit HtmlWritten();
                              }
                          });
}

void TWebView::PageWritten() {
    // A collection holds the renderer up for a few milliseconds, so even a due
    // one waits until the new page has been drawn; once due, later pages do
    // not put it off.
    if (++FUncollected < kCollectEveryPages)
        FCollect->start(kCollectAfterMs);
    else if (!FCollect->isActive() || FCollect->interval() != kCollectOverdueMs)
        FCollect->start(kCollectOverdueMs);
}

void TWebView::Collect() {
    FCollect->stop();
    FUncollected = 0;
    QElapsedTimer took;
    took.start();
    page()->runJavaScript(QStringLiteral("typeof gc==='function'&&(gc(),true)"),
                          QWebEngineScript::ApplicationWorld,
                          [this, alive = FAlive, took](const QVariant& collected) {
                              if (!*alive)
                                  return;
                              qCDebug(lcBrowser, "collected in %lld ms", took.elapsed());
                              emit GarbageCollected(collected.toBool());
                          });
}

void TWebView::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
    const bool blank = info.url() == kBlankUrl;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        if (!blank)
            FState = EState::Other;
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        if (blank && FState == EState::LoadingBlank) {
            qCDebug(lcBrowser, "blank ready");
            FState = EState::BlankReady;
            if (!FHold->isActive())
                Flush();
        }
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        if (!blank)
            emit NavigateError(info.url(), info.errorCode());
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        break;
    }
}

void WriteHtml(TWebView* view, const QString& html, int holdMs) {
    view->WriteHtml(html, holdMs);
}

void WriteHtml(TWebView* view, std::string_view utf8Html) {
    view->WriteHtml(QString::fromUtf8(utf8Html.data(), static_cast<qsizetype>(utf8Html.size())));
}

void NavigateBlank(TWebView* view) {
    view->NavigateBlank();
}

void Navigate(TWebView* view, const QUrl& url) {
    view->Navigate(url);
}

} // namespace vendrix::browser
