#pragma once

#include "browser/LinkOpener.h"
#include "search/Proxy.h"

#include <QByteArray>
#include <QTimer>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <optional>
#include <string_view>

class QLabel;

class QKeyEvent;
class QMenu;
Q_MOC_INCLUDE(<QMenu>)

namespace vendrix::browser {

// The style sheet the host applies to every document shown.
inline constexpr std::string_view kHostStyleSheet = "body{background:#ffffff;}";

// Sets the browser engine up; call before the application object is made.
// - The engine's frames are painted into the window like any widget's picture
//   (the raster scene graph) rather than through OpenGL, unless
//   QT_QUICK_BACKEND chooses; see UsesRasterComposition.
// - QTWEBENGINE_CHROMIUM_FLAGS becomes EngineFlags of itself, of the
//   proxy flags of the proxy setting (search::Settings().Proxy) and of
//   AssistiveBusListens.
void PrepareEngine();

// The engine options `userFlags` (QTWEBENGINE_CHROMIUM_FLAGS) with ours
// added, where the user's say nothing of the same:
// - --js-flags=--expose-gc: the page collector is callable from the
//   application world; see TWebView;
// - --no-unsandboxed-zygote: no idle helper process to fork unsandboxed
//   processes from;
// - `proxyFlags` (EngineProxyFlags), unless the user's name a proxy;
// - --force-renderer-accessibility with `assistiveBus`: the pages'
//   accessibility tree is built from the start, so a screen reader reads them.
QByteArray EngineFlags(const QByteArray& userFlags, const QByteArray& proxyFlags = {},
                       bool assistiveBus = false);

// True when assistive technology listens on the desktop's accessibility bus
// (AT-SPI: its launcher runs on the session bus and says it is enabled), or
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON is set. Asks the session bus; callable
// before the application object is made.
bool AssistiveBusListens();

// The engine options that send pictures and pages through the proxy the
// proxy `setting` names, as the search fetch goes ("" none, "system" the
// variables of `environment`, or an address): --proxy-server, and
// --proxy-bypass-list with no_proxy's entries and <-loopback> (the engine
// would otherwise never proxy loopback addresses, which the fetch does).
// Empty for no proxy; the credentials never go into them (see TWebPage).
QByteArray EngineProxyFlags(const std::string& setting, const search::TVariable& environment);

// True when the web view paints as a plain widget: the window then stays an
// ordinary raster window when a web view joins it.
bool UsesRasterComposition();

// True for the keys that would open a new browser window: Ctrl+N and Ctrl+Shift+N.
bool IsSwallowedKey(const QKeyEvent& event);

// True for the addresses a link may hand to the desktop's browser.
bool IsWebUrl(const QUrl& url);

// The page behind TWebView: no script of its own, no windows of its own (the
// host's style and the credit badges' names for a screen reader go in from
// the application world); a
// link that asks for a new window goes to the desktop's browser when it is
// http or https. A proxy that asks for credentials gets those of the proxy
// setting, when it names that proxy with them.
class TWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit TWebPage(QObject* parent = nullptr);

signals:
    // A link asks for a window of its own: it is for the desktop's browser.
    void OpenLink(const QUrl& url);

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;
};

// The result area. Generated pages are written into a loaded blank document,
// so most writes skip a navigation; writes apply in call order and the last
// one wins, also while the blank document is still loading. The garbage the
// replaced pages leave is collected once a page has stood for three seconds, or
// after every tenth page when pages follow each other faster.
// The view owns what the user does with it: its zoom (Ctrl+wheel over the
// page, ZoomBy), the menu of an item's link (open, copy link, copy title, and
// what ItemMenuOpening's receivers add; the rest of the page has no menu) and
// the link's address in a tooltip on hover.
class TWebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit TWebView(QWidget* parent = nullptr);
    ~TWebView() override;

    // Makes `html` the whole document. Returns at once; HtmlWritten follows.
    // With `holdMs`, the write waits that long before it goes to the page, and
    // any write or navigation asked for meanwhile takes its place: a page that
    // would stand for less than that is never shown.
    void WriteHtml(const QString& html, int holdMs = 0);
    // Clears the area: navigates to "about:blank", dropping a write not yet done.
    void NavigateBlank();
    // Shows the page at `url` (the start page), dropping a write not yet done.
    void Navigate(const QUrl& url);

    // True while a write has been asked for and is not yet in place.
    bool WritePending() const { return FPending.has_value() || FInFlight > 0; }
    // True while a held write waits for its time.
    bool WriteHeld() const { return FHold->isActive(); }

    // The zoom factor, one of kZoomSteps; it holds for every page shown.
    double Zoom() const { return FZoom; }
    void SetZoom(double factor);
    // One zoom step in `direction` (+1 in, -1 out); 0 back to 100 %.
    void ZoomBy(int direction);
    // The label that shows the zoom level for a moment after ZoomBy.
    QLabel* ZoomTip() const { return FZoomTip; }

signals:
    // The document of the latest WriteHtml is in place.
    void HtmlWritten();
    // A navigation failed (the window then clears the area).
    void NavigateError(const QUrl& url, int errorCode);
    // The page's garbage was collected; false where the engine does not let
    // the collector be called (see PrepareEngine).
    void GarbageCollected(bool collected);
    // An item's link could not be opened in the desktop's browser.
    void LinkFailed(const QUrl& url, const QString& why);
    // The menu of an item's `link` is about to open, with the view's own
    // entries in it: a receiver may add entries of its own for that item.
    void ItemMenuOpening(QMenu* menu, const QUrl& link);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    enum class EState { Other, LoadingBlank, BlankReady };

    void StartBlank();
    void Flush();
    void Release();
    void OnLoadingChanged(const QWebEngineLoadingInfo& info);
    void WatchChild(QObject* child);
    void PageWritten();
    void Collect();
    void ApplyZoom();
    void ShowItemMenu(const QPoint& at);
    void ShowLinkTip(const QString& url);

    EState FState = EState::Other;
    std::optional<QString> FPending;
    QTimer* FHold = nullptr;    // runs while the pending write is held
    QTimer* FCollect = nullptr; // runs while the latest page stands uncollected
    int FUncollected = 0;       // pages written since the last collection
    quint64 FWriteSeq = 0;
    int FInFlight = 0;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    double FZoom = 1.0;
    TLinkOpener* FLinks = nullptr;
    QLabel* FZoomTip = nullptr;
    QTimer* FZoomTipTimer = nullptr;
    bool FLinkTipShown = false;
    void HideLinkTip();
};

// The writer as the rest of the program calls it.
void WriteHtml(TWebView* view, const QString& html, int holdMs = 0);
void WriteHtml(TWebView* view, std::string_view utf8Html);
void NavigateBlank(TWebView* view);
void Navigate(TWebView* view, const QUrl& url);

} // namespace vendrix::browser
