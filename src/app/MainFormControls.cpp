// The window's controls: the banner, the tool panel with the search
// controls, the tree, the page's slot and the status line, placed where the
// design puts them.
#include "app/MainForm.h"

#include "app/Artwork.h"
#include "app/BmpButton.h"
#include "app/CollapseSplitter.h"
#include "app/KeywordBox.h"
#include "app/QtText.h"
#include "app/Skin.h"
#include "app/StatusLabel.h"
#include "browser/Browser.h"
#include "catalog/CategoryItemDelegate.h"
#include "search/Options.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QOpenGLWidget>
#include <QShortcut>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace vendrix::app {

namespace {

// Room kept around the search controls so that neither splitter cuts them.
constexpr int kToolPanelRightMargin = 8;
constexpr int kToolPanelBottomMargin = 4;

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
    Image2->setAccessibleName(QStringLiteral("速览客"));
    Image2->setAccessibleDescription(QStringLiteral("标志；菜单或 F1：关于速览客"));
    Image1->setAccessibleName(QStringLiteral("横幅"));
    outer->addWidget(TopPanel);

    // Body: the tree on the left, the search area on the right.
    DFSSplitter21 = new TCollapseSplitter(Qt::Horizontal, this);
    DFSSplitter21->setObjectName("DFSSplitter21");
    DFSSplitter21->setAccessibleName(QStringLiteral("分类与搜索"));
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
    DFSSplitter1->setAccessibleName(QStringLiteral("搜索条件与结果"));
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
    // The bars between the parts, which a screen reader lists as controls
    // (the first one, before the first part, too, though never shown).
    for (int i = 0; i < DFSSplitter21->count(); ++i)
        DFSSplitter21->handle(i)->setAccessibleName(QStringLiteral("分类栏分隔条"));
    for (int i = 0; i < DFSSplitter1->count(); ++i)
        DFSSplitter1->handle(i)->setAccessibleName(QStringLiteral("搜索条件分隔条"));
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
    Describe(LocalChk, QStringLiteral("城市"));
    AddLabel(p, QStringLiteral("城市："), 527, 15, LocalChk);
    OrderChk = AddList(p, "OrderChk", {567, 38, 100, 20}, 10);
    Describe(OrderChk, QStringLiteral("排序"));
    AddLabel(p, QStringLiteral("排序："), 527, 43, OrderChk);
    PageSizeChk = AddList(p, "PageSizeChk", {567, 66, 100, 20}, 10);
    Describe(PageSizeChk, QStringLiteral("每页条数"));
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

} // namespace vendrix::app
