#pragma once

#include "app/KeywordBox.h"
#include "app/SearchSession.h"
#include "app/StatusLabel.h"
#include "catalog/CategoryRec.h"
#include "search/Mapping.h"
#include "search/SearchState.h"

#include <QMargins>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QCompleter;
class QShortcut;
class QLabel;
class QLineEdit;
class QMenu;
Q_MOC_INCLUDE(<QMenu>)
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace vendrix::browser {
class TFindBar;
class TWebView;
} // namespace vendrix::browser

namespace vendrix::app {

class TBmpButton;
class TCollapseSplitter;
class TStateKeeper;

// The one window: search controls at the top right, the category tree on the
// left, the result browser in the middle, the status line and pager below.
class TMainForm : public QWidget, public ISearchForm {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Controls, named for their role and kind.
    QWidget* TopPanel = nullptr;
    QLabel* Image2 = nullptr; // logo
    QLabel* Image1 = nullptr; // banner
    QWidget* LeftPanel = nullptr;
    QTreeWidget* TreeView = nullptr;
    TCollapseSplitter* DFSSplitter21 = nullptr;
    QWidget* RightPanel = nullptr;
    QWidget* ToolPanel = nullptr;
    TCollapseSplitter* DFSSplitter1 = nullptr;
    QWidget* BottomPanel = nullptr;
    TStatusLabel* Label7 = nullptr; // status line
    TBmpButton* LastPageBtn = nullptr;
    TBmpButton* NextPageBtn = nullptr;
    browser::TWebView* Web = nullptr; // created by Browser()

    TKeywordBox* KeyWordEdit = nullptr;
    QComboBox* ClassChk = nullptr;
    QLineEdit* MinPriceEdit = nullptr;
    QLineEdit* MaxPriceEdit = nullptr;
    QComboBox* MinCreditChk = nullptr;
    QComboBox* MaxCreditChk = nullptr;
    QCheckBox* IscodChk = nullptr;
    QCheckBox* IsmallChk = nullptr;
    QCheckBox* OnestationChk = nullptr;
    QCheckBox* IsprepayChk = nullptr;
    QCheckBox* ProserviceChk = nullptr;
    QCheckBox* GensecurityChk = nullptr;
    QCheckBox* NewgoodsChk = nullptr;
    QCheckBox* SecondgoodsChk = nullptr;
    QCheckBox* UnusedgoodsChk = nullptr;
    QCheckBox* WwStatusChk = nullptr;
    QComboBox* LocalChk = nullptr;
    QComboBox* OrderChk = nullptr;
    QComboBox* PageSizeChk = nullptr;
    TBmpButton* SearchBtn = nullptr;
    QTimer* Timer1 = nullptr;

    // The catalogue lines and their parsed records; freed when the window closes.
    std::unique_ptr<std::vector<std::string>> SourceList;
    std::unique_ptr<catalog::TCategoryList> TargetList;

    // Handlers.
    void SearchBtnClick();
    void KeyWordEditKeyDown(int key);
    void LastPageBtnClick();
    void NextPageBtnClick();
    void NewgoodsChkClick();
    void SecondgoodsChkClick();
    void GensecurityChkClick();
    void WebNavigateError();
    void BottomPanelResize();
    void Timer1Timer();
    void TreeViewDblClick();

    // Conveniences beyond the search flow.
    void GoBack();              // Alt+Left, the mouse's back button
    void GoForward();           // Alt+Right, the mouse's forward button
    void Retry();               // F5, Ctrl+R
    void CancelSearch();        // Escape
    void ZoomBy(int direction); // +1 in, -1 out, 0 back to 100 %
    // Clears every filter that narrows a search: prices, credit, the check
    // boxes, city (Ctrl+Shift+Backspace, the action ResetFiltersAction()).
    void ResetFilters();
    QAction* ResetFiltersAction() const { return FResetFilters; }
    void FocusKeywordBox(); // Ctrl+L, Alt+D, F6: the box, its text selected
    void FindInPage();      // Ctrl+F: the find bar
    void JumpToPage();      // Ctrl+G: "跳到第…页" of the search shown

    // Reads the window's remembered state from `stateFile` and writes it there
    // when the window closes. Without this call the window remembers nothing.
    void Remember(const QString& stateFile);
    // Centres the window on the primary screen.
    void PlaceAtStart();

    // True while a search runs (its answer not shown yet).
    bool Searching() const { return FSession->Searching(); }
    // The keywords offered for completion, most recent first.
    const search::TKeywordHistory& KeywordHistory() const { return KeyWordEdit->History(); }
    QCompleter* KeywordCompleter() const { return KeyWordEdit->Completer(); }
    // The page's zoom factor, also before the page exists.
    double Zoom() const;
    void SetZoom(double factor);

    // Where the items come from, when that is the sandbox platform: shown on
    // the start page and in the About box. Set before the window is shown.
    void SetSourceNote(const QString& note);
    void ShowAboutBox();
    // Puts `keyword` in the box and searches as the search button does.
    void SearchAtStart(const QString& keyword);

    // The tree node shown selected, or null.
    QTreeWidgetItem* SelectedNode() const;
    // Whether that node is a category (under a group), which a search can send.
    bool CategorySelected() const;

    // Every request goes out through here. `historyIndex`: the entry of the
    // back-and-forth history this search shows again.
    void DoSearch(std::optional<std::size_t> historyIndex = std::nullopt) override;

    // The result browser, created on first use or right after the window's first paint.
    browser::TWebView* Browser();

    // Each check box of the search controls with the check it stands for.
    std::array<std::pair<search::ECheck, QCheckBox*>, search::kCheckCount> CheckBoxes() const;

    // The states of the search controls, as the mapping reads them.
    search::TControlSnapshot Snapshot() const;

    // The search session: what is on its way and shown, back and forth.
    TSearchSession& Session() const { return *FSession; }

signals:
    // The category tree has been filled (tests and start-up measurements wait for it).
    void TreeFilled();
    // A request has been handed to a fetch worker.
    void SearchStarted(const QString& url);
    // The page's menu of an item's `link` is about to open (TWebView::ItemMenuOpening).
    void ItemMenuOpening(QMenu* menu, const QUrl& link);

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BuildControls();
    void BuildToolPanel();
    void FormCreate();
    void FormClose();
    void StartCatalogLoader();
    void CatalogParsed(std::shared_ptr<catalog::TCategoryList> records);
    void Paint(const TScreen& screen);
    void WebRenderProcessTerminated();
    void BeginWindowDrag();
    void FixBorder(bool fixed);
    // The window's size on its screen: as designed where that fits, else the
    // free area, never below the smallest size that keeps the controls whole.
    QSize FittedSize() const;
    std::optional<QMargins> Frame() const;
    QSize SmallestSize() const;
    void FitToScreen();

    class TAppWatcher;
    void BuildConveniences();
    void ShowStartPage();
    search::TSearchEntry CurrentEntry() const override;
    void SetControls(const search::TSearchEntry& entry) override;
    void UpdateStatusTip();

    TSearchSession* FSession = nullptr;
    TStateKeeper* FKeeper = nullptr;
    QShortcut* FCancelKey = nullptr;
    double FStartZoom = 1.0; // the page's zoom until the page exists
    QAction* FResetFilters = nullptr;
    QString FSourceNote;
    QWidget* FWebSlot = nullptr; // stands where the browser goes until it exists
    bool FBrowserQueued = false;
    // The designed client size, the border's drag step (far larger than any
    // screen), and the least of the page a small screen leaves.
    static constexpr int kClientWidth = 1000;
    static constexpr int kClientHeight = 665;
    static constexpr int kNoDragStep = 10000;
    static constexpr int kSmallestPageHeight = 60;
    // Looks at a frame the window manager has not finished yet, 50 ms apart.
    static constexpr int kFramingChecks = 60;
    static constexpr int kFramingCheckMs = 50;
    int FFramingChecks = 0;
    browser::TFindBar* FFindBar = nullptr; // made with the browser

public:
    browser::TFindBar* FindBar() const { return FFindBar; }
};

// Trims the process's working set; nothing where the system has no such call.
void TrimWorkingSet();

} // namespace vendrix::app
