// The category tree's skinned scroll bars in the real window under X: what
// the screen shows, a click on an arrow, the wheel, and detaching at the end.

#include "E2eSupport.h"
#include "SkinTestSupport.h"

#include "app/MainForm.h"
#include "browser/Browser.h"
#include "skinsb/SkinPaint.h"
#include "skinsb/SkinSB.h"

#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>

using vendrix::app::TMainForm;
using namespace vendrix::skinsb;

class TestSkinWindow : public QObject {
    Q_OBJECT
public:
    // The browser composes its frames as the program has it do.
    static void initMain() { vendrix::browser::PrepareEngine(); }


    std::unique_ptr<TMainForm> FForm;

    QTreeWidget* Tree() const { return FForm->TreeView; }

    // The X screen as it is now, and a point of the tree on it.
    QImage Screen() const {
        QCoreApplication::processEvents();
        QTest::qWait(50);
        return FForm->screen()->grabWindow(0).toImage();
    }
    QPoint OnScreen(int x, int y) const {
        return Tree()->mapToGlobal(QPoint(x, y)) - FForm->screen()->geometry().topLeft();
    }

    // Whether the 16 x 16 square of the tree at (x, y) shows skin cell `cell`.
    bool ShowsCell(const QImage& screen, int x, int y, int cell) const {
        const QImage& skin = GetSkinSB().Bitmap();
        const QPoint at = OnScreen(x, y);
        for (int dy = 0; dy < 16; ++dy)
            for (int dx = 0; dx < 16; ++dx)
                if ((screen.pixel(at.x() + dx, at.y() + dy) & 0xffffff) !=
                    (skin.pixel(cell + dx, dy) & 0xffffff))
                    return false;
        return true;
    }

    // Whether the piece of bar at `r` on screen comes from the cell at `cell`:
    // across the bar every line matches the cell's (thumb middles and tracks
    // stay the same along the bar).
    bool ShowsPiece(const QImage& screen, const TRect& r, bool vert, int cell) const {
        const QImage& skin = GetSkinSB().Bitmap();
        for (int y = r.Top + 2; y < r.Bottom - 2; ++y) {
            for (int x = r.Left + 2; x < r.Right - 2; ++x) {
                const QPoint at = OnScreen(x, y);
                const QRgb want =
                    vert ? skin.pixel(cell + (x - r.Left), 8) : skin.pixel(cell + 8, y - r.Top);
                if ((screen.pixel(at) & 0xffffff) != (want & 0xffffff))
                    return false;
            }
        }
        return true;
    }

    void CheckBarsOnScreen() {
        const QImage screen = Screen();
        const TBarWindow w = ReadBarWindow(Tree());
        QVERIFY(!GetBarRect(w, sbVert).IsEmpty());
        const TBarLayout v = CalcBarLayout(w, sbVert);
        QVERIFY(ShowsCell(screen, v.Arrow1.Left, v.Arrow1.Top, 32));
        QVERIFY(ShowsCell(screen, v.Arrow2.Left, v.Arrow2.Top, 48));
        QVERIFY(ShowsPiece(screen, v.Thumb, true, 144));
        QVERIFY(ShowsPiece(screen, {v.Track.Left, v.Thumb.Bottom, v.Track.Right, v.Track.Bottom},
                           true, 176));
        if (!GetBarRect(w, sbHorz).IsEmpty()) {
            const TBarLayout h = CalcBarLayout(w, sbHorz);
            QVERIFY(ShowsCell(screen, h.Arrow1.Left, h.Arrow1.Top, 0));
            QVERIFY(ShowsCell(screen, h.Arrow2.Left, h.Arrow2.Top, 16));
            QVERIFY(ShowsPiece(screen, h.Thumb, false, 128));
            const TRect cross = GetBarRect(w, sbBoth);
            for (const QPoint corner :
                 {QPoint(cross.Left, cross.Top), QPoint(cross.Right - 1, cross.Bottom - 1)})
                QCOMPARE(screen.pixel(OnScreen(corner.x(), corner.y())), kCrossColour);
        }
    }

private slots:
    void initTestCase() {
        FForm = std::make_unique<TMainForm>();
        QSignalSpy filled(FForm.get(), &TMainForm::TreeFilled);
        FForm->move(0, 0);
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        QVERIFY(filled.count() > 0 || filled.wait(15000));
        QVERIFY(GetSkinSB().FindRec(Tree()));
    }

    void cleanupTestCase() { FForm.reset(); }

    // The groups fit; expanding the largest one makes the tree scroll down,
    // and its long names, shown whole, sideways: both bars and the corner
    // show the skin.
    void ExpandedGroupShowsSkinnedBars() {
        QScrollBar* vbar = Tree()->verticalScrollBar();
        QVERIFY(!vbar->isVisible());
        QVERIFY(!Tree()->horizontalScrollBar()->isVisible());
        QTreeWidgetItem* largest = Tree()->topLevelItem(0);
        for (int i = 1; i < Tree()->topLevelItemCount(); ++i)
            if (Tree()->topLevelItem(i)->childCount() > largest->childCount())
                largest = Tree()->topLevelItem(i);
        Tree()->expandItem(largest);
        QTRY_VERIFY(vbar->isVisible());
        QTRY_VERIFY(Tree()->horizontalScrollBar()->isVisible());
        QVERIFY(Tree()->header()->sectionSize(0) > Tree()->viewport()->width());
        QCOMPARE(vbar->width(), 16);
        QCOMPARE(Tree()->horizontalScrollBar()->height(), 16);
        CheckBarsOnScreen();
        e2e::Screenshot("skin-tree");
    }

    void ClickOnLowerArrowScrollsOneRow() {
        QScrollBar* vbar = Tree()->verticalScrollBar();
        const int before = vbar->value();
        QVERIFY(before < vbar->maximum());
        const QModelIndex top = Tree()->indexAt(QPoint(2, 2));
        QVERIFY(top.isValid());
        QTest::mouseClick(vbar, Qt::LeftButton, {}, QPoint(8, vbar->height() - 8));
        QCOMPARE(vbar->value(), before + 1);
        QCOMPARE(Tree()->indexAt(QPoint(2, 2)), Tree()->indexBelow(top));
        QVERIFY(!GetSkinSB().FindRec(Tree())->Pressed);
        CheckBarsOnScreen();
    }

    void WheelStillScrolls() {
        QScrollBar* vbar = Tree()->verticalScrollBar();
        vbar->setValue(0);
        const QPoint at = Tree()->viewport()->rect().center();
        QWheelEvent wheel(at, Tree()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Tree()->viewport(), &wheel);
        QVERIFY(vbar->value() > 0);
        CheckBarsOnScreen();
    }

    void ClosingDetachesTheSkin() {
        gTrace.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("vendrix.skinsb.debug=true"));
        gPreviousHandler = qInstallMessageHandler(CollectTrace);
        FForm->close();
        FForm.reset();
        qInstallMessageHandler(gPreviousHandler);
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(gTrace, QStringList{QStringLiteral("unskinned \"TreeView\"")});
    }
};

QTEST_MAIN(TestSkinWindow)
#include "tst_skin_window.moc"
