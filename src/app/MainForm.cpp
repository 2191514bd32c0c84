#include "app/MainForm.h"

#include "app/AboutBox.h"
#include "app/Artwork.h"
#include "app/BmpButton.h"
#include "app/CollapseSplitter.h"
#include "app/Logging.h"
#include "app/Messages.h"
#include "app/Placement.h"
#include "app/QtText.h"
#include "app/SearchInput.h"
#include "app/Skin.h"
#include "app/StateKeeper.h"
#include "app/StatusLabel.h"
#include "browser/Browser.h"
#include "browser/FindBar.h"
#include "catalog/CatalogResource.h"
#include "catalog/CategoryItemDelegate.h"
#include "catalog/DataThread.h"
#include "catalog/FillTree.h"
#include "render/LoadingPage.h"
#include "render/OutsideText.h"
#include "render/ResultPage.h"
#include "search/Narrowing.h"
#include "search/Options.h"
#include "search/Settings.h"
#include "skinsb/SkinSB.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWindow>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vendrix::app {

namespace {

const QString kTitle = QStringLiteral("速览客Vendrix  V1.0  —  淘宝搜索客户端");
// A search answered within this time goes straight to its results: a loading
// page standing for less would only flash.
constexpr int kLoadingPageHoldMs = 100;
// Result cards hidden in the start page. Laying out and drawing them warms
// the page renderer up for the first search's page, about 25 ms of it when
// the renderer has had time to draw the start page.
constexpr int kStartPageSampleCards = 8;

// The bundled start page with the line that says where the items come from
// in place of its marker.
QByteArray WithSourceNote(QByteArray page, const QString& note) {
    const QByteArray line = note.isEmpty()
                                ? QByteArray()
                                : "<p class=\"src\">" + note.toHtmlEscaped().toUtf8() + "</p>";
    return page.replace("<!--source-->", line);
}

} // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent), FSession(new TSearchSession(*this, this)) {
    setObjectName("MainForm");
    setWindowTitle(kTitle);
    setAttribute(Qt::WA_StyledBackground);
    setFont(SimSunFont(12));
    setStyleSheet(SkinStyleSheet());
    BuildControls();
    FKeeper = new TStateKeeper({this, DFSSplitter21, DFSSplitter1, KeyWordEdit,
                                [this] { return Zoom(); }, [this](double z) { SetZoom(z); }},
                               this);
    FormCreate();
}

TMainForm::~TMainForm() {
    FKeeper->Save();
    // FormDestroy: the tree gets its own scroll bars back.
    skinsb::GetSkinSB().UnInitSkinSB(TreeView);
}

void TMainForm::FormCreate() {
    // 1. The tree's scroll bars are drawn and driven by the skin.
    skinsb::GetSkinSB().InitSkinSB(TreeView);
    // 2. Drop-down rows 18 pixels high.
    for (QComboBox* list : {LocalChk, OrderChk, MinCreditChk, MaxCreditChk, PageSizeChk, ClassChk})
        list->view()->setStyleSheet(QStringLiteral("QListView::item { min-height: 18px; }"));
    // 3. Tree rows 25 pixels high.
    TreeView->setStyleSheet(QStringLiteral("QTreeView::item { height: 25px; }"));
    // 4. Price boxes: digits only, centred.
    for (QLineEdit* price : {MinPriceEdit, MaxPriceEdit}) {
        price->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), price));
        price->setAlignment(Qt::AlignCenter);
    }
    // 5. The start page: opened when the browser is created, right after the first paint.
    // 6. The catalogue lists.
    SourceList = std::make_unique<std::vector<std::string>>();
    TargetList = std::make_unique<catalog::TCategoryList>();
    // 7. Read the catalogue and parse it off the UI thread.
    StartCatalogLoader();
    // 8. Paging starts at the first page: the session has put it there.

    KeyWordEdit->setFocus();
}

browser::TWebView* TMainForm::Browser() {
    if (Web)
        return Web;
    Web = new browser::TWebView;
    Web->setObjectName("Web");
    Web->setAccessibleName(QStringLiteral("搜索结果"));
    connect(Web, &browser::TWebView::NavigateError, this, &TMainForm::WebNavigateError);
    connect(Web, &browser::TWebView::ItemMenuOpening, this, &TMainForm::ItemMenuOpening);
    // Queued: the new blank document is asked for once the old renderer is gone.
    connect(Web->page(), &QWebEnginePage::renderProcessTerminated, this,
            &TMainForm::WebRenderProcessTerminated, Qt::QueuedConnection);
    Web->setMinimumHeight(kSmallestPageHeight);
    delete DFSSplitter1->replaceWidget(1, Web);
    DFSSplitter1->setStretchFactor(1, 1); // the browser takes what the tool panel leaves
    FWebSlot = nullptr;
    Web->SetZoom(FStartZoom);
    FFindBar = new browser::TFindBar(Web);
    connect(Web, &browser::TWebView::LinkFailed, this,
            [this](const QUrl& url) { InformLinkFailed(this, url.toString(QUrl::FullyEncoded)); });
    ShowStartPage();
    return Web;
}

void TMainForm::ShowStartPage() {
    // The bundled start page is written like every page of ours, so the first
    // search finds a written document in place and need not load a blank one.
    // A start page of the user's own is shown as it is.
    const std::string& start = search::Settings().StartPage;
    if (start.empty()) {
        QFile page(QStringLiteral(":/pages/start.html"));
        if (page.open(QIODevice::ReadOnly))
            browser::WriteHtml(Web, render::WithSampleCards(
                                        WithSourceNote(page.readAll(), FSourceNote).toStdString(),
                                        kStartPageSampleCards));
        else
            qCWarning(lcApp) << "bundled start page unreadable";
    } else {
        browser::Navigate(Web, QUrl(Q(start)));
    }
}

void TMainForm::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!Web && !FBrowserQueued) {
        FBrowserQueued = true;
        QTimer::singleShot(0, this, [this] {
            // The frame is known by now: the window fits the screen with it.
            FitToScreen();
            Browser();
        });
    }
}

void TMainForm::StartCatalogLoader() {
    try {
        *SourceList = catalog::GetResourceLines();
    } catch (const std::exception& e) {
        qCWarning(lcApp) << "category catalogue unreadable:" << e.what();
        return;
    }
    auto* loader = new catalog::TDataThread(*SourceList);
    connect(loader, &catalog::TDataThread::Parsed, this, &TMainForm::CatalogParsed);
    connect(loader, &catalog::TDataThread::Failed, this,
            [](const QString& message) { qCWarning(lcApp) << "category catalogue:" << message; });
    loader->start();
}

void TMainForm::CatalogParsed(std::shared_ptr<catalog::TCategoryList> records) {
    if (!TargetList || !records)
        return; // the window closed while the catalogue was parsed
    *TargetList = std::move(*records);
    catalog::FillTree(TreeView, *TargetList);
    emit TreeFilled();
}

void TMainForm::SearchBtnClick() {
    const TSearchInput input = CheckSearchInput(Snapshot(), CategorySelected());
    if (input.NewSeries)
        FSession->NewSeries();
    if (!input.Message.isEmpty()) {
        Inform(this, input.Message);
        return;
    }
    KeyWordEdit->Add(KeyWordEdit->text().toStdString());
    DoSearch();
}

void TMainForm::KeyWordEditKeyDown(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        SearchBtnClick();
}

std::array<std::pair<search::ECheck, QCheckBox*>, search::kCheckCount>
TMainForm::CheckBoxes() const {
    using search::ECheck;
    return {{{ECheck::Iscod, IscodChk},
             {ECheck::Ismall, IsmallChk},
             {ECheck::Onestation, OnestationChk},
             {ECheck::Isprepay, IsprepayChk},
             {ECheck::Proservice, ProserviceChk},
             {ECheck::Gensecurity, GensecurityChk},
             {ECheck::Newgoods, NewgoodsChk},
             {ECheck::Secondgoods, SecondgoodsChk},
             {ECheck::Unusedgoods, UnusedgoodsChk},
             {ECheck::WwStatus, WwStatusChk}}};
}

search::TControlSnapshot TMainForm::Snapshot() const {
    using search::ECheck;
    search::TControlSnapshot c;
    c.KeyWord = KeyWordEdit->text().toStdString();
    c.MinPrice = MinPriceEdit->text().toStdString();
    c.MaxPrice = MaxPriceEdit->text().toStdString();
    c.ClassIndex = ClassChk->currentIndex();
    c.MinCreditIndex = MinCreditChk->currentIndex();
    c.MaxCreditIndex = MaxCreditChk->currentIndex();
    c.LocalIndex = LocalChk->currentIndex();
    c.OrderIndex = OrderChk->currentIndex();
    c.PageSizeIndex = PageSizeChk->currentIndex();
    const auto boxes = CheckBoxes();
    for (auto [check, box] : boxes)
        c.SetTicked(check, box->isChecked());
    if (const QTreeWidgetItem* node = SelectedNode())
        c.SelectedCid = node->data(0, catalog::kCategoryIdRole).toInt();
    return c;
}

void TMainForm::DoSearch(std::optional<std::size_t> historyIndex) {
    browser::WriteHtml(Browser(), Q(render::LoadingPage()), kLoadingPageHoldMs);
    emit SearchStarted(Q(FSession->Start(historyIndex)));
}

void TMainForm::LastPageBtnClick() {
    // At the first page the session turns the button off instead.
    if (FSession->TurnPage(-1))
        DoSearch();
}

void TMainForm::NextPageBtnClick() {
    if (FSession->TurnPage(1))
        DoSearch();
}

void TMainForm::NewgoodsChkClick() {
    SecondgoodsChk->setChecked(!NewgoodsChk->isChecked());
    UnusedgoodsChk->setChecked(false);
}

void TMainForm::SecondgoodsChkClick() {
    NewgoodsChk->setChecked(!SecondgoodsChk->isChecked());
    UnusedgoodsChk->setChecked(false);
}

void TMainForm::GensecurityChkClick() {
    IsprepayChk->setChecked(true);
    ProserviceChk->setChecked(true);
}

QTreeWidgetItem* TMainForm::SelectedNode() const {
    // The node shown selected, which is not always the current one: Ctrl+click
    // takes the selection away and leaves the current item where it was.
    const QList<QTreeWidgetItem*> selected = TreeView->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

bool TMainForm::CategorySelected() const {
    const QTreeWidgetItem* node = SelectedNode();
    return node && node->parent();
}

void TMainForm::TreeViewDblClick() {
    if (!CategorySelected())
        return; // groups search nothing
    FSession->NewTreeSeries();
    KeyWordEdit->clear();
    DoSearch();
}

void TMainForm::Paint(const TScreen& screen) {
    Label7->setText(screen.Status);
    LastPageBtn->setEnabled(screen.LastEnabled);
    NextPageBtn->setEnabled(screen.NextEnabled);
    switch (screen.Page) {
    case TScreen::EPage::Start:
        ShowStartPage();
        break;
    case TScreen::EPage::Blank:
        browser::NavigateBlank(Browser());
        break;
    case TScreen::EPage::Html:
        browser::WriteHtml(Browser(), screen.Html);
        break;
    }
    UpdateStatusTip();
}

void TMainForm::WebRenderProcessTerminated() {
    // The renderer is gone (crashed, killed, out of memory): a blank document
    // brings up a new one, and the failure state says the page did not come.
    qCWarning(lcApp) << "the page renderer ended; the result area starts afresh";
    FSession->ShowFailure("the page renderer ended");
}

void TMainForm::WebNavigateError() {
    browser::NavigateBlank(Browser());
}

void TMainForm::BottomPanelResize() {
    const int width = BottomPanel->width();
    NextPageBtn->move(width - NextPageBtn->width() - 16, NextPageBtn->y());
    LastPageBtn->move(width - NextPageBtn->width() - LastPageBtn->width() - 26, LastPageBtn->y());
    // The status line ends short of the pager; a longer text is drawn cut.
    Label7->resize(std::max(0, LastPageBtn->x() - 10 - Label7->x()), Label7->height());
    UpdateStatusTip();
}

void TMainForm::SetSourceNote(const QString& note) {
    FSourceNote = note;
    // Cards of the sandbox look like real ones: the title says they are not,
    // whatever the page shows.
    setWindowTitle(note.isEmpty() ? kTitle : kTitle + QStringLiteral("  —  演示数据"));
}

void TMainForm::ShowAboutBox() {
    ShowAbout(this, FSourceNote);
}

void TMainForm::SearchAtStart(const QString& keyword) {
    KeyWordEdit->setText(keyword);
    // After the first paint, like the browser itself, so the window is up first.
    QTimer::singleShot(0, this, [this] { SearchBtnClick(); });
}

void TMainForm::BeginWindowDrag() {
    if (QWindow* window = windowHandle())
        window->startSystemMove();
}

void TMainForm::Timer1Timer() {
    TrimWorkingSet();
}

void TrimWorkingSet() {
#if defined(__GLIBC__)
    // Returning freed memory to the system can take tens of milliseconds with
    // the browser engine's heap in the process: do it on a pool thread, one
    // trim at a time, so the window never stalls for it.
    static std::atomic_bool running{false};
    if (running.exchange(true))
        return;
    QThreadPool::globalInstance()->start([] {
        malloc_trim(0);
        running = false;
    });
#endif
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TreeView->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // Only the left button's double-click searches; the tree does the rest.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            TreeViewDblClick();
    } else if (watched == TreeView && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            TreeViewDblClick();
            return true;
        }
    } else if (watched == BottomPanel && event->type() == QEvent::Resize) {
        BottomPanelResize();
    } else if ((watched == Image1 || watched == Image2) &&
               event->type() == QEvent::MouseButtonPress &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        BeginWindowDrag();
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    FKeeper->Save();
    FormClose();
    QWidget::closeEvent(event);
}

void TMainForm::FormClose() {
    SourceList.reset();
    TargetList.reset();
    browser::NavigateBlank(Browser());
}

search::TSearchEntry TMainForm::CurrentEntry() const {
    search::TSearchEntry entry;
    entry.Controls = Snapshot();
    for (QTreeWidgetItem* node = SelectedNode(); node; node = node->parent()) {
        const QTreeWidgetItem* up = node->parent();
        entry.TreePath.insert(entry.TreePath.begin(),
                              up ? up->indexOfChild(node) : TreeView->indexOfTopLevelItem(node));
    }
    return entry;
}

void TMainForm::SetControls(const search::TSearchEntry& entry) {
    using search::ECheck;
    const search::TControlSnapshot& c = entry.Controls;
    KeyWordEdit->setText(Q(c.KeyWord));
    MinPriceEdit->setText(Q(c.MinPrice));
    MaxPriceEdit->setText(Q(c.MaxPrice));
    ClassChk->setCurrentIndex(c.ClassIndex);
    MinCreditChk->setCurrentIndex(c.MinCreditIndex);
    MaxCreditChk->setCurrentIndex(c.MaxCreditIndex);
    LocalChk->setCurrentIndex(c.LocalIndex);
    OrderChk->setCurrentIndex(c.OrderIndex);
    PageSizeChk->setCurrentIndex(c.PageSizeIndex);
    const auto boxes = CheckBoxes();
    for (auto [check, box] : boxes) {
        // Set as they were, without the boxes' interlocks acting on each other.
        const QSignalBlocker quiet(box);
        box->setChecked(c.IsTicked(check));
    }
    // The tree's selection counts only for a category search.
    if (entry.FromTree || c.ClassIndex == 1) {
        QTreeWidgetItem* node = nullptr;
        for (int row : entry.TreePath) {
            node = node ? node->child(row) : TreeView->topLevelItem(row);
            if (!node)
                break;
        }
        if (node) {
            TreeView->setCurrentItem(node);
            TreeView->scrollToItem(node);
        }
    }
}

void TMainForm::UpdateStatusTip() {
    QStringList lines;
    if (Label7->Elided())
        lines << Label7->text();
    const TScreen& screen = FSession->Screen();
    if (!screen.Reason.isEmpty())
        lines << screen.Reason;
    lines << screen.Details;
    if (screen.Failed)
        lines << QStringLiteral("按 F5 重试");
    if (!screen.Filters.isEmpty()) {
        lines << QStringLiteral("筛选条件：%1").arg(screen.Filters.join(QStringLiteral("；")));
        lines << QStringLiteral("按 %1 重置筛选")
                     .arg(FResetFilters->shortcut().toString(QKeySequence::NativeText));
    }
    if (FSession->Searching())
        lines << QStringLiteral("按 Esc 取消");
    Label7->setToolTip(render::PlainToolTip(lines));
}

void TMainForm::ResetFilters() {
    const search::TControlSnapshot open = search::WithoutFilters(Snapshot());
    MinPriceEdit->setText(Q(open.MinPrice));
    MaxPriceEdit->setText(Q(open.MaxPrice));
    MinCreditChk->setCurrentIndex(open.MinCreditIndex);
    MaxCreditChk->setCurrentIndex(open.MaxCreditIndex);
    LocalChk->setCurrentIndex(open.LocalIndex);
    const auto boxes = CheckBoxes();
    for (auto [check, box] : boxes) {
        // All cleared, without the condition boxes ticking each other again.
        const QSignalBlocker quiet(box);
        box->setChecked(open.IsTicked(check));
    }
}

double TMainForm::Zoom() const {
    return Web ? Web->Zoom() : FStartZoom;
}

void TMainForm::SetZoom(double factor) {
    FStartZoom = factor;
    if (Web)
        Web->SetZoom(factor);
}

void TMainForm::PlaceAtStart() {
    FKeeper->PlaceAtStart();
}

void TMainForm::Remember(const QString& stateFile) {
    FKeeper->Remember(stateFile);
}

} // namespace vendrix::app
