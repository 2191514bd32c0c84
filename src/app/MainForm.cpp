#include "app/MainForm.h"

#include "app/AboutBox.h"
#include "app/Artwork.h"
#include "app/BmpButton.h"
#include "app/CollapseSplitter.h"
#include "app/Filters.h"
#include "app/Logging.h"
#include "app/Messages.h"
#include "app/Placement.h"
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
#include "search/Options.h"
#include "search/Settings.h"
#include "skinsb/SkinSB.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWindow>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vendrix::app {

namespace {

const QString kTitle = QStringLiteral("速览客Vendrix  V1.0  —  淘宝搜索客户端");
// Room kept around the search controls so that neither splitter cuts them.
constexpr int kToolPanelRightMargin = 8;
constexpr int kToolPanelBottomMargin = 4;
// A search answered within this time goes straight to its results: a loading
// page standing for less would only flash.
constexpr int kLoadingPageHoldMs = 100;
// Result cards hidden in the start page. Laying out and drawing them warms
// the page renderer up for the first search's page, about 25 ms of it when
// the renderer has had time to draw the start page.
constexpr int kStartPageSampleCards = 8;

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The bundled start page with the line that says where the items come from
// in place of its marker.
QByteArray WithSourceNote(QByteArray page, const QString& note) {
    const QByteArray line = note.isEmpty()
                                ? QByteArray()
                                : "<p class=\"src\">" + note.toHtmlEscaped().toUtf8() + "</p>";
    return page.replace("<!--source-->", line);
}

QLabel* AddLabel(QWidget* parent, const QString& text, int x, int y, QWidget* buddy) {
    auto* label = new QLabel(text, parent);
    // The layout gives the top of the characters. The fallback CJK fonts put
    // some leading above them, so the text is raised inside the box by that
    // much; the box itself stays where the layout puts it.
    const QFontMetrics metrics(label->font());
    const int leading = std::max(0, metrics.ascent() + metrics.tightBoundingRect("国").top());
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    label->adjustSize();
    label->setGeometry(x, y, label->width(), metrics.height() - leading);
    label->setBuddy(buddy);
    return label;
}

// A list's accessible name is its current item on some platforms, so what it
// is for goes in the description as well.
void Describe(QComboBox* list, const QString& what) {
    list->setAccessibleName(what);
    list->setAccessibleDescription(what);
}

QComboBox* AddList(QWidget* parent, const char* name, QRect place, int rowsShown) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setGeometry(place);
    box->setEditable(false); // selection only
    box->setMaxVisibleItems(rowsShown);
    box->setView(new QListView(box)); // honours the item height of the style sheet
    return box;
}

QCheckBox* AddCheck(QWidget* parent, search::ECheck check, QRect place) {
    const auto& option = search::CheckOption(check);
    auto* box = new QCheckBox(Q(option.Caption), parent);
    box->setObjectName(Q(option.Control));
    box->setGeometry(place);
    box->setChecked(option.Ticked);
    return box;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, QRect place, const QString& text) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setGeometry(place);
    return edit;
}

QWidget* AddPanel(QWidget* parent, const char* name) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setAttribute(Qt::WA_StyledBackground);
    return panel;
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

void TMainForm::BuildControls() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Top: logo at its own size, the banner stretched across the rest.
    TopPanel = AddPanel(this, "TopPanel");
    TopPanel->setFixedHeight(65);
    auto* top = new QHBoxLayout(TopPanel);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    Image2 = new QLabel(TopPanel);
    Image2->setObjectName("Image2");
    Image2->setPixmap(LogoPicture(devicePixelRatioF()));
    Image2->setFixedSize(295, 65);
    Image2->setScaledContents(true);
    Image1 = new QLabel(TopPanel);
    Image1->setObjectName("Image1");
    Image1->setPixmap(BannerPicture(devicePixelRatioF()));
    Image1->setScaledContents(true);
    Image1->setMinimumWidth(1);
    Image1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    top->addWidget(Image2);
    top->addWidget(Image1, 1);
    // About: F1, or the logo's menu.
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            &TMainForm::ShowAboutBox);
    Image2->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* about = new QAction(QStringLiteral("关于速览客"), Image2);
    connect(about, &QAction::triggered, this, &TMainForm::ShowAboutBox);
    Image2->addAction(about);
    for (QLabel* image : {Image1, Image2})
        image->installEventFilter(this);
    outer->addWidget(TopPanel);

    // Body: the tree on the left, the search area on the right.
    DFSSplitter21 = new TCollapseSplitter(Qt::Horizontal, this);
    DFSSplitter21->setObjectName("DFSSplitter21");
    LeftPanel = AddPanel(DFSSplitter21, "LeftPanel");
    LeftPanel->setMinimumWidth(1);
    auto* left = new QVBoxLayout(LeftPanel);
    left->setContentsMargins(0, 0, 0, 0);
    TreeView = new QTreeWidget(LeftPanel);
    TreeView->setObjectName("TreeView");
    TreeView->setHeaderHidden(true);
    TreeView->setFrameShape(QFrame::NoFrame);
    TreeView->setFont(SimSunFont(14));
    TreeView->setIndentation(19);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView->setAccessibleName(QStringLiteral("商品分类"));
    catalog::InstallCategoryItemDrawing(TreeView);
    // One column as wide as its widest shown item: names are never cut, the
    // tree scrolls sideways instead.
    TreeView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    TreeView->header()->setStretchLastSection(false);
    TreeView->setTextElideMode(Qt::ElideNone);
    left->addWidget(TreeView);

    RightPanel = AddPanel(DFSSplitter21, "RightPanel");
    auto* right = new QVBoxLayout(RightPanel);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    DFSSplitter1 = new TCollapseSplitter(Qt::Vertical, RightPanel);
    DFSSplitter1->setObjectName("DFSSplitter1");
    ToolPanel = AddPanel(DFSSplitter1, "ToolPanel");
    ToolPanel->setMinimumHeight(1);
    BuildToolPanel();
    // The browser engine takes a quarter of a second to start: the window is
    // shown first, on a white stand-in, and the browser takes its place as
    // soon as the window has been painted (or earlier, when it is needed).
    FWebSlot = AddPanel(DFSSplitter1, "WebSlot");
    FWebSlot->setStyleSheet(QStringLiteral("#WebSlot { background: white; }"));
    // Where the browser draws through OpenGL, a shown window that gains such a
    // child destroys and re-creates its native window: a blink, and lost focus
    // under a window manager. A hidden OpenGL child from the start has the
    // window made for OpenGL when it is first shown; it goes with the stand-in.
    if (!browser::UsesRasterComposition())
        (new QOpenGLWidget(FWebSlot))->hide();
    DFSSplitter1->addWidget(ToolPanel);
    DFSSplitter1->addWidget(FWebSlot);
    DFSSplitter1->setStretchFactor(0, 0);
    DFSSplitter1->setStretchFactor(1, 1);
    right->addWidget(DFSSplitter1, 1);

    BottomPanel = AddPanel(RightPanel, "BottomPanel");
    BottomPanel->setFixedHeight(40);
    Label7 = new TStatusLabel(BottomPanel);
    Label7->setObjectName("Label7");
    Label7->move(10, 15);
    Label7->resize(600, Label7->sizeHint().height());
    LastPageBtn = new TBmpButton(BottomPanel);
    LastPageBtn->setObjectName("LastPageBtn");
    NextPageBtn = new TBmpButton(BottomPanel);
    NextPageBtn->setObjectName("NextPageBtn");
    const QString lastText = QStringLiteral("上一页");
    const QString nextText = QStringLiteral("下一页");
    const qreal dpr = devicePixelRatioF();
    for (auto [button, text, key] :
         {std::tuple{LastPageBtn, lastText, QStringLiteral("Ctrl+PgUp")},
          std::tuple{NextPageBtn, nextText, QStringLiteral("Ctrl+PgDown")}}) {
        auto picture = [&](EButtonLook look) {
            return WithTransparentColor(PagerButtonPicture(text, look, dpr));
        };
        button->SetPictures(picture(EButtonLook::Normal), picture(EButtonLook::Hot),
                            picture(EButtonLook::Pressed), picture(EButtonLook::Disabled));
        button->setToolTip(QStringLiteral("%1（%2）")
                               .arg(text, QKeySequence(key).toString(QKeySequence::NativeText)));
        button->setAccessibleName(text);
    }
    LastPageBtn->setGeometry(631, 9, 75, 23);
    NextPageBtn->setGeometry(717, 9, 75, 23);
    LastPageBtn->setEnabled(false);
    NextPageBtn->setEnabled(false);
    BottomPanel->installEventFilter(this);
    right->addWidget(BottomPanel);

    DFSSplitter21->addWidget(LeftPanel);
    DFSSplitter21->addWidget(RightPanel);
    DFSSplitter21->setStretchFactor(0, 0);
    DFSSplitter21->setStretchFactor(1, 1);
    DFSSplitter21->SetStartSize(180);
    DFSSplitter1->SetStartSize(97);
    // Neither splitter may cut a search control: the tree stops where the
    // controls would begin to be hidden, the tool panel folds away whole or
    // stays tall enough for all of them.
    const QRect controls = ToolPanel->childrenRect();
    RightPanel->setMinimumWidth(controls.right() + 1 + kToolPanelRightMargin);
    DFSSplitter1->SetOpenMinimum(controls.bottom() + 1 + kToolPanelBottomMargin);
    FWebSlot->setMinimumHeight(kSmallestPageHeight);
    outer->addWidget(DFSSplitter21, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    Timer1->start();

    connect(SearchBtn, &QAbstractButton::clicked, this, &TMainForm::SearchBtnClick);
    connect(LastPageBtn, &QAbstractButton::clicked, this, &TMainForm::LastPageBtnClick);
    connect(NextPageBtn, &QAbstractButton::clicked, this, &TMainForm::NextPageBtnClick);
    // toggled fires for clicks and for states set from code, when the state changes.
    connect(NewgoodsChk, &QCheckBox::toggled, this, &TMainForm::NewgoodsChkClick);
    connect(SecondgoodsChk, &QCheckBox::toggled, this, &TMainForm::SecondgoodsChkClick);
    connect(GensecurityChk, &QCheckBox::toggled, this, &TMainForm::GensecurityChkClick);
    connect(ClassChk, &QComboBox::currentIndexChanged, this, &TMainForm::ClassChkChange);
    // A double-click anywhere in the tree, or Return on it, acts on the selected node.
    TreeView->viewport()->installEventFilter(this);
    TreeView->installEventFilter(this);
    // Enter searches and still reaches the edit box.
    connect(KeyWordEdit, &TKeywordBox::KeyDown, this, &TMainForm::KeyWordEditKeyDown);
    BuildConveniences();

    FixBorder(true);
    resize(kClientWidth, kClientHeight);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
}

void TMainForm::BuildToolPanel() {
    QWidget* p = ToolPanel;
    using search::ECheck;

    KeyWordEdit = new TKeywordBox(QStringLiteral("包包"), p);
    KeyWordEdit->setObjectName("KeyWordEdit");
    KeyWordEdit->setGeometry(55, 10, 75, 20);
    AddLabel(p, QStringLiteral("搜索："), 16, 15, KeyWordEdit);
    ClassChk = AddList(p, "ClassChk", {141, 10, 76, 20}, 25);
    Describe(ClassChk, QStringLiteral("分类范围"));
    MinPriceEdit = AddEdit(p, "MinPriceEdit", {55, 38, 75, 20}, QStringLiteral("100"));
    MinPriceEdit->setAccessibleName(QStringLiteral("最低价格"));
    AddLabel(p, QStringLiteral("价格："), 16, 43, MinPriceEdit);
    MaxPriceEdit = AddEdit(p, "MaxPriceEdit", {141, 38, 76, 20}, QStringLiteral("500"));
    MaxPriceEdit->setAccessibleName(QStringLiteral("最高价格"));
    AddLabel(p, QStringLiteral("-"), 133, 43, nullptr);
    MinCreditChk = AddList(p, "MinCreditChk", {55, 66, 75, 20}, 25);
    Describe(MinCreditChk, QStringLiteral("最低信用"));
    AddLabel(p, QStringLiteral("信用："), 16, 71, MinCreditChk);
    MaxCreditChk = AddList(p, "MaxCreditChk", {141, 66, 76, 20}, 25);
    Describe(MaxCreditChk, QStringLiteral("最高信用"));
    AddLabel(p, QStringLiteral("-"), 133, 71, nullptr);

    IscodChk = AddCheck(p, ECheck::Iscod, {280, 13, 97, 17});
    AddLabel(p, QStringLiteral("服务："), 238, 15, IscodChk);
    IsmallChk = AddCheck(p, ECheck::Ismall, {359, 13, 97, 17});
    // Widened from 77 (this box), 44/47/49 (全新, 二手, 闲置) and 95 (the
    // three lists on the right) where CJK fonts draw the texts wider than
    // SimSun: within the panel's free space, nothing else moves.
    OnestationChk = AddCheck(p, ECheck::Onestation, {435, 13, 85, 17});
    IsprepayChk = AddCheck(p, ECheck::Isprepay, {280, 40, 97, 17});
    AddLabel(p, QStringLiteral("保障："), 238, 43, IsprepayChk);
    ProserviceChk = AddCheck(p, ECheck::Proservice, {359, 40, 97, 17});
    GensecurityChk = AddCheck(p, ECheck::Gensecurity, {435, 40, 77, 17});
    NewgoodsChk = AddCheck(p, ECheck::Newgoods, {280, 68, 50, 17});
    AddLabel(p, QStringLiteral("新旧："), 238, 71, NewgoodsChk);
    SecondgoodsChk = AddCheck(p, ECheck::Secondgoods, {331, 68, 50, 17});
    UnusedgoodsChk = AddCheck(p, ECheck::Unusedgoods, {382, 68, 50, 17});
    WwStatusChk = AddCheck(p, ECheck::WwStatus, {435, 68, 77, 17});

    LocalChk = AddList(p, "LocalChk", {567, 10, 100, 20}, 30);
    AddLabel(p, QStringLiteral("城市："), 527, 15, LocalChk);
    OrderChk = AddList(p, "OrderChk", {567, 38, 100, 20}, 10);
    AddLabel(p, QStringLiteral("排序："), 527, 43, OrderChk);
    PageSizeChk = AddList(p, "PageSizeChk", {567, 66, 100, 20}, 10);
    AddLabel(p, QStringLiteral("显示："), 527, 71, PageSizeChk);

    for (auto item : search::kClassItems)
        ClassChk->addItem(Q(item));
    for (auto item : search::kCreditItems) {
        MinCreditChk->addItem(Q(item));
        MaxCreditChk->addItem(Q(item));
    }
    for (auto item : search::kCityItems)
        LocalChk->addItem(Q(item));
    for (const auto& item : search::kOrderItems)
        OrderChk->addItem(Q(item.Item));
    for (const auto& item : search::kPageSizeItems)
        PageSizeChk->addItem(Q(item.Item));
    ClassChk->setCurrentIndex(search::kClassStart);
    MinCreditChk->setCurrentIndex(search::kMinCreditStart);
    MaxCreditChk->setCurrentIndex(search::kMaxCreditStart);
    LocalChk->setCurrentIndex(search::kCityStart);
    OrderChk->setCurrentIndex(search::kOrderStart);
    PageSizeChk->setCurrentIndex(search::kPageSizeStart);

    SearchBtn = new TBmpButton(p);
    SearchBtn->setObjectName("SearchBtn");
    const qreal dpr = devicePixelRatioF();
    SearchBtn->SetPictures(WithTransparentColor(SearchButtonPicture(EButtonLook::Normal, dpr)),
                           WithTransparentColor(SearchButtonPicture(EButtonLook::Hot, dpr)),
                           WithTransparentColor(SearchButtonPicture(EButtonLook::Pressed, dpr)));
    SearchBtn->setGeometry(683, 10, 109, 76);
    SearchBtn->setToolTip(QStringLiteral("搜索"));
    SearchBtn->setAccessibleName(QStringLiteral("搜索"));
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
    if (KeyWordEdit->text().isEmpty()) {
        Inform(this, QStringLiteral("请输入搜索关键字"));
        return;
    }
    // A new series starts here, even if a later check stops this search.
    FSession->NewSeries();

    if (ClassChk->currentIndex() == 1) {
        const QTreeWidgetItem* node = SelectedNode();
        if (!node || !node->parent()) {
            Inform(this, QStringLiteral("请展开左侧分类列表选择类目。"));
            return;
        }
    }
    if (MinCreditChk->currentIndex() > MaxCreditChk->currentIndex()) {
        Inform(this, QStringLiteral("最低信用不能大于最高信用，请重新选择。"));
        return;
    }
    const QString minText = MinPriceEdit->text();
    const QString maxText = MaxPriceEdit->text();
    if (!minText.isEmpty() && !maxText.isEmpty()) {
        bool minOk = false;
        bool maxOk = false;
        const int minPrice = minText.toInt(&minOk);
        const int maxPrice = maxText.toInt(&maxOk);
        if (!minOk || !maxOk) {
            Inform(this, QStringLiteral("价格必须是整数，请重新输入。"));
            return;
        }
        if (minPrice > maxPrice) {
            Inform(this, QStringLiteral("最低价格不能大于最高价格，请重新输入。"));
            return;
        }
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

void TMainForm::TreeViewDblClick() {
    const QTreeWidgetItem* node = SelectedNode();
    if (!node || !node->parent())
        return; // groups search nothing
    FSession->NewTreeSeries();
    KeyWordEdit->clear();
    DoSearch();
}

void TMainForm::ShowResults() {
    const auto& state = search::SearchState();
    const auto& settings = search::Settings();
    FSession->Show(render::ComputeResults(state.ResponseText, state.PageSize, state.PageNo,
                                          LastPageBtn->isEnabled(), settings.ItemSite,
                                          settings.PicHost, NextPageBtn->isEnabled()));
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
    FFilters = screen.Filters;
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

} // namespace vendrix::app

namespace vendrix::app {

// Sees every event of the application before its receiver does.
class TMainForm::TAppWatcher : public QObject {
public:
    explicit TAppWatcher(TMainForm* form) : QObject(form), FForm(form) {
        qApp->installEventFilter(this);
    }
    ~TAppWatcher() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Anywhere in the window, the page included: the mouse's back and forward buttons.
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == FForm) {
            const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
            if (button == Qt::BackButton || button == Qt::ForwardButton) {
                FForm->Session().GoInHistory(button == Qt::BackButton ? -1 : 1);
                return true;
            }
        }
        return false;
    }

private:
    TMainForm* FForm;
};

void TMainForm::BuildConveniences() {
    // Keys that work anywhere in the window, the page included.
    auto key = [this](const QKeySequence& sequence, auto handler) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, handler);
        return shortcut;
    };
    key(QKeySequence(Qt::ALT | Qt::Key_Left), &TMainForm::GoBack);
    key(QKeySequence(Qt::ALT | Qt::Key_Right), &TMainForm::GoForward);
    key(QKeySequence(Qt::Key_F5), &TMainForm::Retry);
    key(QKeySequence(Qt::CTRL | Qt::Key_R), &TMainForm::Retry);
    // Escape is left to everything else while no search runs.
    FCancelKey = key(QKeySequence(Qt::Key_Escape), &TMainForm::CancelSearch);
    FCancelKey->setEnabled(false);
    connect(FSession, &TSearchSession::RunningChanged, FCancelKey, &QShortcut::setEnabled);
    connect(FSession, &TSearchSession::ScreenChanged, this, &TMainForm::Paint);
    connect(FSession, &TSearchSession::PagerChanged, this, [this](bool last, bool next) {
        LastPageBtn->setEnabled(last);
        NextPageBtn->setEnabled(next);
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_PageDown), [this] {
        if (NextPageBtn->isEnabled())
            NextPageBtn->click();
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_PageUp), [this] {
        if (LastPageBtn->isEnabled())
            LastPageBtn->click();
    });
    for (const QKeySequence& in :
         {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)})
        key(in, [this] { ZoomBy(1); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { ZoomBy(-1); });
    key(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { ZoomBy(0); });
    // In the keyword box's menu, after 清除搜索历史.
    FResetFilters = new QAction(QStringLiteral("重置筛选"), this);
    FResetFilters->setObjectName("ResetFilters");
    FResetFilters->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace));
    FResetFilters->setShortcutContext(Qt::WindowShortcut);
    FResetFilters->setToolTip(
        QStringLiteral("重置筛选：清除价格、信用、服务/保障/新旧与城市（%1）")
            .arg(FResetFilters->shortcut().toString(QKeySequence::NativeText)));
    connect(FResetFilters, &QAction::triggered, this, &TMainForm::ResetFilters);
    addAction(FResetFilters);
    KeyWordEdit->AddMenuAction(FResetFilters);
    // The mouse's back and forward buttons reach the page's own widgets
    // first: they are watched on their way.
    new TAppWatcher(this);

    // The keys every desktop program has.
    for (const QKeySequence& address :
         {QKeySequence(Qt::CTRL | Qt::Key_L), QKeySequence(Qt::ALT | Qt::Key_D),
          QKeySequence(Qt::Key_F6)})
        key(address, &TMainForm::FocusKeywordBox);
    key(QKeySequence(Qt::CTRL | Qt::Key_F), &TMainForm::FindInPage);
    key(QKeySequence(Qt::CTRL | Qt::Key_G), &TMainForm::JumpToPage);
    key(QKeySequence(Qt::CTRL | Qt::Key_Q), &QWidget::close);
    connect(FSession, &TSearchSession::RunningChanged, this, &TMainForm::UpdateStatusTip);
}

void TMainForm::FocusKeywordBox() {
    KeyWordEdit->setFocus(Qt::ShortcutFocusReason);
    KeyWordEdit->selectAll();
}

void TMainForm::FindInPage() {
    Browser();
    FFindBar->Open();
}

void TMainForm::JumpToPage() {
    // Pages of the search shown; before its page count is known there are none.
    const std::int64_t count = FSession->ShownPageCount();
    if (count < 1)
        return;
    const int last = int(std::min<std::int64_t>(count, std::numeric_limits<int>::max()));
    bool ok = false;
    const int page = QInputDialog::getInt(
        this, QStringLiteral("跳到第…页"), QStringLiteral("页码（1–%1）：").arg(last),
        std::clamp(search::SearchState().PageNo, 1, last), 1, last, 1, &ok);
    if (ok && FSession->GoToPage(page))
        DoSearch();
}

search::TSearchEntry TMainForm::CurrentEntry() const {
    search::TSearchEntry entry;
    entry.Controls = Snapshot();
    entry.FromTree = search::SearchState().FromTree;
    entry.PageNo = search::SearchState().PageNo;
    // The tree's selection is part of the search only where it is sent.
    if (!entry.FromTree && entry.Controls.ClassIndex != 1) {
        entry.Controls.SelectedCid = 0;
        return entry;
    }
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

void TMainForm::GoBack() {
    FSession->GoInHistory(-1);
}

void TMainForm::GoForward() {
    FSession->GoInHistory(1);
}

void TMainForm::Retry() {
    FSession->Retry();
}

void TMainForm::CancelSearch() {
    FSession->Cancel();
}

void TMainForm::UpdateStatusTip() {
    QStringList lines;
    if (Label7->Elided())
        lines << Label7->text();
    const TScreen& screen = FSession->Screen();
    if (!screen.Reason.isEmpty())
        lines << screen.Reason;
    if (screen.Failed)
        lines << QStringLiteral("按 F5 重试");
    if (!FFilters.isEmpty()) {
        lines << QStringLiteral("筛选条件：%1").arg(FFilters.join(QStringLiteral("；")));
        lines << QStringLiteral("按 %1 重置筛选")
                     .arg(FResetFilters->shortcut().toString(QKeySequence::NativeText));
    }
    if (FSession->Searching())
        lines << QStringLiteral("按 Esc 取消");
    Label7->setToolTip(render::PlainToolTip(lines));
}

void TMainForm::ResetFilters() {
    const search::TControlSnapshot open = WithoutFilters(Snapshot());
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

void TMainForm::ZoomBy(int direction) {
    Browser()->ZoomBy(direction);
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
