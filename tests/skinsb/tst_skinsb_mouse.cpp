// The skinned bars under the mouse: clicks, held presses with auto-repeat on a
// clock the test moves by hand, thumb drags with snap-back, and the bars'
// look while pressed, on a real scroll area.

#include "SkinTestSupport.h"

#include "skinsb/SkinPaint.h"
#include "skinsb/SkinSB.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

using namespace vendrix::skinsb;

namespace {

// Single-shot timers on a clock that only moves when the test says so.
class TManualClock final : public ITimerSource {
public:
    int Start(int ms, std::function<void()> fire) override {
        FPending.push_back({++FNext, FNow + ms, std::move(fire)});
        return FNext;
    }
    void Cancel(int id) override {
        std::erase_if(FPending, [id](const TTimer& t) { return t.Id == id; });
    }
    void Advance(int ms) {
        const qint64 target = FNow + ms;
        for (;;) {
            const auto next =
                std::min_element(FPending.begin(), FPending.end(),
                                 [](const TTimer& a, const TTimer& b) { return a.Due < b.Due; });
            if (next == FPending.end() || next->Due > target)
                break;
            FNow = next->Due;
            auto fire = std::move(next->Fire);
            FPending.erase(next);
            fire();
        }
        FNow = target;
    }
    int Pending() const { return int(FPending.size()); }

private:
    struct TTimer {
        int Id;
        qint64 Due;
        std::function<void()> Fire;
    };
    std::vector<TTimer> FPending;
    qint64 FNow = 0;
    int FNext = 0;
};

TRect ToRect(const QRect& r) {
    return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

using A = QAbstractSlider::SliderAction;

} // namespace

Q_DECLARE_METATYPE(QList<int>)

class TestSkinMouse : public QObject {
    Q_OBJECT

    std::unique_ptr<QAbstractScrollArea> FView;
    TManualClock FClock;
    QWidget* FGrabber = nullptr;

    QScrollBar* VBar() const { return FView->verticalScrollBar(); }
    QScrollBar* HBar() const { return FView->horizontalScrollBar(); }

    // A second bar: horizontal range 0..200, page 50, step 5, at 100.
    void ShowBothBars() {
        FView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        HBar()->setRange(0, 200);
        HBar()->setPageStep(50);
        HBar()->setSingleStep(5);
        HBar()->setValue(100);
        QTRY_VERIFY(HBar()->isVisible());
        QTRY_COMPARE(HBar()->height(), 16);
    }

    void Send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
              Qt::MouseButtons buttons) {
        const QPoint local = w->mapFrom(FView.get(), at);
        QMouseEvent event(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
    // Mouse events at view coordinates; after a press the pressed widget gets
    // everything up to the button-up, as Qt's implicit grab does.
    void Press(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        FGrabber = FView->childAt(at);
        if (!FGrabber)
            FGrabber = FView.get();
        Send(FGrabber, QEvent::MouseButtonPress, at, button, button);
    }
    void Move(QPoint at) { Send(FGrabber, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void Release(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        Send(FGrabber, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    }

    const TSkinSBWndRec& Rec() const { return *GetSkinSB().FindRec(FView.get()); }

    // Whether the 16 x 16 square of the view at `at` shows skin cell `cell`.
    bool ShowsCell(QPoint at, int cell) const {
        const QImage shot = FView->grab().toImage();
        const QImage& skin = GetSkinSB().Bitmap();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if ((shot.pixel(at.x() + x, at.y() + y) & 0xffffff) !=
                    (skin.pixel(cell + x, y) & 0xffffff))
                    return false;
        return true;
    }

    static QList<int> Actions(const QSignalSpy& spy) {
        QList<int> actions;
        for (const auto& args : spy)
            actions << args.at(0).toInt();
        return actions;
    }

private slots:
    // A frameless 180 x 300 view with a vertical bar: range 0..100, page 10,
    // at 50. Track 16..284, thumb 24 px at 138..162.
    void init() {
        FView = std::make_unique<QAbstractScrollArea>();
        FView->setFrameShape(QFrame::NoFrame);
        FView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        FView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        VBar()->setRange(0, 100);
        VBar()->setPageStep(10);
        VBar()->setSingleStep(1);
        VBar()->setValue(50);
        FView->resize(180, 300);
        GetSkinSB().SetTimerSource(&FClock);
        GetSkinSB().InitSkinSB(FView.get());
        FView->show();
        QVERIFY(QTest::qWaitForWindowExposed(FView.get()));
        QTRY_COMPARE(VBar()->width(), 16);
    }

    void cleanup() {
        FView.reset();
        QCOMPARE(FClock.Pending(), 0);
        GetSkinSB().SetTimerSource(nullptr);
    }

    void BarsLieWhereTheGeometrySays_data() {
        QTest::addColumn<bool>("both");
        QTest::newRow("vertical only") << false;
        QTest::newRow("both bars") << true;
    }
    void BarsLieWhereTheGeometrySays() {
        QFETCH(bool, both);
        if (both)
            ShowBothBars();
        const TBarWindow w = ReadBarWindow(FView.get());
        QCOMPARE(w.Style, both ? kStyleHScroll | kStyleVScroll : kStyleVScroll);
        QCOMPARE(GetBarRect(w, sbVert), ToRect(VBar()->parentWidget()->geometry()));
        QCOMPARE(VBar()->geometry(), QRect(QPoint(), VBar()->parentWidget()->size()));
        const TBarLayout v = CalcBarLayout(w, sbVert);
        QVERIFY(ShowsCell({v.Arrow1.Left, v.Arrow1.Top}, 32));
        QVERIFY(ShowsCell({v.Arrow2.Left, v.Arrow2.Top}, 48));
        const QImage shot = FView->grab().toImage();
        const int thumbMiddle = (v.Thumb.Top + v.Thumb.Bottom) / 2;
        QCOMPARE(shot.pixel(v.Thumb.Left + 5, thumbMiddle), GetSkinSB().Bitmap().pixel(144 + 5, 8));
        if (both) {
            QCOMPARE(GetBarRect(w, sbHorz), ToRect(HBar()->parentWidget()->geometry()));
            const TBarLayout h = CalcBarLayout(w, sbHorz);
            QVERIFY(ShowsCell({h.Arrow1.Left, h.Arrow1.Top}, 0));
            QVERIFY(ShowsCell({h.Arrow2.Left, h.Arrow2.Top}, 16));
            const TRect cross = GetBarRect(w, sbBoth);
            QCOMPARE(shot.pixel(cross.Left, cross.Top), kCrossColour);
            QCOMPARE(shot.pixel(cross.Right - 1, cross.Bottom - 1), kCrossColour);
        } else {
            QVERIFY(GetBarRect(w, sbBoth).IsEmpty());
        }
    }

    void SkinAndUnskin() {
        TSkinSB& skin = GetSkinSB();
        const TSkinSBWndRec* rec = skin.FindRec(FView.get());
        QVERIFY(rec);
        skin.InitSkinSB(FView.get()); // already skinned: nothing changes
        QCOMPARE(skin.FindRec(FView.get()), rec);
        QCOMPARE(FView->findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly).size(),
                 QAbstractScrollArea()
                         .findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly)
                         .size() +
                     1);

        skin.UnInitSkinSB(FView.get());
        QVERIFY(!skin.FindRec(FView.get()));
        const int ownExtent =
            VBar()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, VBar());
        QTRY_COMPARE(VBar()->width(), ownExtent);
        QVERIFY(!ShowsCell({VBar()->parentWidget()->x(), 0}, 32));
        skin.UnInitSkinSB(FView.get()); // not skinned: nothing happens
        QVERIFY(!skin.FindRec(FView.get()));
        // A press is Qt's own again: a click on the track jumps or pages as the style says,
        // and no skin timer is started.
        Press({175, 250});
        Release({175, 250});
        QCOMPARE(FClock.Pending(), 0);

        skin.InitSkinSB(FView.get());
        QVERIFY(skin.FindRec(FView.get()));
        QTRY_COMPARE(VBar()->width(), 16);
    }

    // A click steps once, at the button-up, when the cursor is still on the
    // element: the request, then the end of the scroll.
    void Clicks_data() {
        QTest::addColumn<bool>("both");
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<QList<int>>("actions");
        QTest::addColumn<int>("value");
        const QList<int> none;
        auto step = [](A a) { return QList<int>{a, A::SliderNoAction}; };
        QTest::newRow("up arrow") << false << QPoint(170, 8) << QPoint(170, 8)
                                  << step(A::SliderSingleStepSub) << 49;
        QTest::newRow("down arrow")
            << false << QPoint(170, 290) << QPoint(172, 286) << step(A::SliderSingleStepAdd) << 51;
        QTest::newRow("page up") << false << QPoint(170, 60) << QPoint(170, 60)
                                 << step(A::SliderPageStepSub) << 40;
        QTest::newRow("page down")
            << false << QPoint(170, 250) << QPoint(170, 250) << step(A::SliderPageStepAdd) << 60;
        QTest::newRow("page down from the margin beside the bar")
            << false << QPoint(163, 250) << QPoint(163, 250) << step(A::SliderPageStepAdd) << 60;
        QTest::newRow("down arrow, released off it")
            << false << QPoint(170, 290) << QPoint(100, 150) << none << 50;
        QTest::newRow("down arrow, released on the track")
            << false << QPoint(170, 290) << QPoint(170, 283) << none << 50;
        // Until the first repeat a page area ends at the thumb.
        QTest::newRow("page down, released on the thumb")
            << false << QPoint(170, 250) << QPoint(170, 150) << none << 50;
        QTest::newRow("page up, released on page down")
            << false << QPoint(170, 60) << QPoint(170, 250) << none << 50;
        QTest::newRow("thumb clicked in place ends the scroll")
            << false << QPoint(170, 150) << QPoint(170, 150) << QList<int>{A::SliderNoAction} << 50;
        // Horizontal: range 0..200, page 50, step 5, at 100; thumb 69..95.
        QTest::newRow("left arrow")
            << true << QPoint(8, 292) << QPoint(8, 292) << step(A::SliderSingleStepSub) << 95;
        QTest::newRow("right arrow")
            << true << QPoint(156, 292) << QPoint(156, 292) << step(A::SliderSingleStepAdd) << 105;
        QTest::newRow("page left")
            << true << QPoint(40, 292) << QPoint(40, 292) << step(A::SliderPageStepSub) << 50;
        QTest::newRow("page right")
            << true << QPoint(120, 292) << QPoint(120, 292) << step(A::SliderPageStepAdd) << 150;
        QTest::newRow("page right from the margin above the bar")
            << true << QPoint(120, 282) << QPoint(120, 282) << step(A::SliderPageStepAdd) << 150;
    }
    void Clicks() {
        QFETCH(bool, both);
        QFETCH(QPoint, press);
        QFETCH(QPoint, release);
        if (both)
            ShowBothBars();
        QScrollBar* bar = both ? HBar() : VBar();
        QScrollBar* other = both ? VBar() : HBar();
        QSignalSpy actions(bar, &QAbstractSlider::actionTriggered);
        QSignalSpy otherActions(other, &QAbstractSlider::actionTriggered);
        Press(press);
        QVERIFY(Rec().Pressed);
        QCOMPARE(actions.count(), 0); // nothing before the button-up
        Release(release);
        QTEST(Actions(actions), "actions");
        QTEST(bar->value(), "value");
        QCOMPARE(otherActions.count(), 0);
        QVERIFY(!Rec().Pressed);
        QCOMPARE(FClock.Pending(), 0);
    }

    void HoldRepeats() {
        QSignalSpy actions(VBar(), &QAbstractSlider::actionTriggered);
        Press({170, 290});
        FClock.Advance(999);
        QCOMPARE(VBar()->value(), 50);
        FClock.Advance(1);
        QCOMPARE(VBar()->value(), 51); // first step 1000 ms after the press
        FClock.Advance(79);
        QCOMPARE(VBar()->value(), 51);
        FClock.Advance(1);
        QCOMPARE(VBar()->value(), 52); // then one every 80 ms
        FClock.Advance(400);
        QCOMPARE(VBar()->value(), 57);
        QVERIFY(Rec().Pressed);
        Release({170, 290});
        QCOMPARE(VBar()->value(), 57); // the button-up after repeats adds nothing
        QCOMPARE(actions.count(), 2 * 7);
        QCOMPARE(FClock.Pending(), 0);
        QVERIFY(!Rec().Pressed);
    }

    // A tick that finds the cursor off the element ends repeating for that press.
    void LeavingStopsRepeats() {
        Press({170, 290});
        FClock.Advance(1000);
        QCOMPARE(VBar()->value(), 51);
        Move({100, 150});
        FClock.Advance(80);
        QCOMPARE(VBar()->value(), 51);
        QCOMPARE(FClock.Pending(), 0);
        Move({170, 290}); // back on the arrow: no more repeats this press
        FClock.Advance(2000);
        Release({170, 290});
        QCOMPARE(VBar()->value(), 51);
    }

    // Off the element at the first tick and back for the button-up: no step
    // was made yet, so the button-up makes one.
    void BackOnTheElementForTheButtonUp() {
        Press({170, 290});
        Move({100, 290});
        FClock.Advance(1000);
        QCOMPARE(VBar()->value(), 50);
        Move({170, 290});
        Release({170, 290});
        QCOMPARE(VBar()->value(), 51);
    }

    // After the first repeat the watched element is the whole track, so a
    // held page area pages on after the thumb has passed the cursor.
    void HeldPageAreaPagesToTheEnd() {
        Press({170, 200});
        FClock.Advance(1000);
        QCOMPARE(VBar()->value(), 60);
        FClock.Advance(4 * 80);
        QCOMPARE(VBar()->value(), 100);
        QVERIFY(CalcBarLayout(ReadBarWindow(FView.get()), sbVert).Thumb.Top > 200);
        Release({170, 200});
        QCOMPARE(VBar()->value(), 100);
    }

    // The pressed arrow shows its pressed cell from the press to the first repeat.
    void PressedCellUntilFirstRepeat_data() {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("arrow");
        QTest::addColumn<int>("normal");
        QTest::addColumn<int>("pressed");
        QTest::newRow("down") << QPoint(170, 290) << QPoint(164, 284) << 48 << 112;
        QTest::newRow("up") << QPoint(170, 3) << QPoint(164, 0) << 32 << 96;
    }
    void PressedCellUntilFirstRepeat() {
        QFETCH(QPoint, press);
        QFETCH(QPoint, arrow);
        QFETCH(int, normal);
        QFETCH(int, pressed);
        QVERIFY(ShowsCell(arrow, normal));
        Press(press);
        QVERIFY(ShowsCell(arrow, pressed));
        FClock.Advance(999);
        QVERIFY(ShowsCell(arrow, pressed));
        FClock.Advance(1);
        QVERIFY(ShowsCell(arrow, normal));
        Release(press);
        QVERIFY(ShowsCell(arrow, normal));
    }

    // The thumb follows the cursor (live), lets go 150 px across the bar and
    // takes the view back to where the drag began, follows again on return,
    // and stays between the arrows; each drawing writes its rectangle.
    void DragFollowsSnapsBackAndResumes() {
        VBar()->setValue(0); // thumb 16..40
        gTrace.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("vendrix.skinsb.debug=true"));
        gPreviousHandler = qInstallMessageHandler(CollectTrace);
        auto restore = qScopeGuard([] {
            qInstallMessageHandler(gPreviousHandler);
            QLoggingCategory::setFilterRules(QString());
        });
        QSignalSpy actions(VBar(), &QAbstractSlider::actionTriggered);
        struct TStep {
            QPoint At;
            int Value;
            QString Drawn;
        };
        Press({170, 20}); // 4 px below the thumb's top
        QVERIFY(Rec().Pressed);
        QVERIFY(VBar()->isSliderDown());
        const TStep steps[] = {
            {{170, 140}, 49, "R=(164,136,180,160)"},
            {{23, 140}, 49, "R=(164,136,180,160)"},    // 149 px across: still following
            {{22, 140}, 0, "R=(164,16,180,40)"},       // 150 px: back where it began
            {{100, 200}, 74, "R=(164,196,180,220)"},   // back within the band
            {{170, 1000}, 100, "R=(164,260,180,284)"}, // kept above the lower arrow
            {{170, -500}, 0, "R=(164,16,180,40)"},     // kept below the upper arrow
            {{170, 200}, 74, "R=(164,196,180,220)"},
        };
        QStringList expected{"R=(164,16,180,40)"};
        for (const TStep& step : steps) {
            Move(step.At);
            QCOMPARE(VBar()->value(), step.Value);
            QCOMPARE(VBar()->sliderPosition(), step.Value);
            expected << step.Drawn;
            QCOMPARE(gTrace, expected);
        }
        QVERIFY(!Actions(actions).contains(A::SliderNoAction));
        Release({170, 200});
        expected << "R=(164,197,180,221)"; // where the final position puts it
        QCOMPARE(gTrace, expected);
        QCOMPARE(VBar()->value(), 74);
        QCOMPARE(Actions(actions).last(), int(A::SliderNoAction));
        QVERIFY(!VBar()->isSliderDown());
        QVERIFY(!Rec().Pressed);
    }

    // A button-up away from the bar sends nothing more.
    void ReleaseAwaySendsNothing_data() {
        QTest::addColumn<bool>("snappedBack");
        QTest::addColumn<int>("value");
        QTest::newRow("after snapping back") << true << 0;
        QTest::newRow("straight from following") << false << 49;
    }
    void ReleaseAwaySendsNothing() {
        QFETCH(bool, snappedBack);
        VBar()->setValue(0);
        QSignalSpy actions(VBar(), &QAbstractSlider::actionTriggered);
        Press({170, 20});
        Move({170, 140});
        if (snappedBack)
            Move({0, 140});
        Release({0, 140});
        QTEST(VBar()->value(), "value");
        QVERIFY(!Actions(actions).contains(A::SliderNoAction));
        QVERIFY(!VBar()->isSliderDown());
        QVERIFY(!Rec().Pressed);
    }

    // Positions beyond 16 bits reach the view whole; while one is handed over
    // the record carries it and the skin's scroll query reports it.
    void LargePositionsStayWhole() {
        VBar()->setRange(0, 200000);
        VBar()->setPageStep(1000);
        VBar()->setValue(0); // thumb 1 px at 16
        bool checked = false;
        connect(VBar(), &QAbstractSlider::valueChanged, this, [&](int value) {
            checked = Rec().Tracking && Rec().TrackPos == value &&
                      ReadBarWindow(FView.get()).Info[sbVert].nTrackPos == value;
        });
        Press({170, 16});
        Move({170, 200});
        QCOMPARE(VBar()->value(), 137828); // (200 - 16) * 200000 / 267, rounded
        QVERIFY(checked);
        QVERIFY(!Rec().Tracking);
        Release({170, 200});
        QCOMPARE(VBar()->value(), 137828);
    }

    void OtherButtonsDoNothing_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("right") << Qt::RightButton;
        QTest::newRow("middle") << Qt::MiddleButton;
    }
    void OtherButtonsDoNothing() {
        QFETCH(Qt::MouseButton, button);
        QSignalSpy actions(VBar(), &QAbstractSlider::actionTriggered);
        for (const QPoint at : {QPoint(170, 8), QPoint(170, 250), QPoint(170, 150)}) {
            Press(at, button);
            Release(at, button);
        }
        QCOMPARE(actions.count(), 0);
        QCOMPARE(VBar()->value(), 50);
        QCOMPARE(FClock.Pending(), 0);
    }

    void NoContextMenu() {
        bool popup = false;
        QTimer::singleShot(300, this, [&] {
            if (QWidget* menu = QApplication::activePopupWidget()) {
                popup = true;
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(8, 150),
                                VBar()->mapToGlobal(QPoint(8, 150)));
        QApplication::sendEvent(VBar(), &event);
        QTest::qWait(400);
        QVERIFY(!popup);
    }

    // Another window taking the mouse ends a press without a step and a drag
    // without a final position.
    void LosingTheWindowEnds_data() {
        QTest::addColumn<QPoint>("press");
        QTest::newRow("a press") << QPoint(170, 290);
        QTest::newRow("a drag") << QPoint(170, 150);
    }
    void LosingTheWindowEnds() {
        QFETCH(QPoint, press);
        QSignalSpy actions(VBar(), &QAbstractSlider::actionTriggered);
        Press(press);
        Move({170, 180});
        const int value = VBar()->value();
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(FView.get(), &deactivate);
        QTRY_VERIFY(!Rec().Pressed);
        QVERIFY(!VBar()->isSliderDown());
        QCOMPARE(FClock.Pending(), 0);
        Release({170, 290});
        FClock.Advance(3000);
        QCOMPARE(VBar()->value(), value);
        QVERIFY(!Actions(actions).contains(A::SliderNoAction));
    }

    void UnskinningEndsAPress() {
        Press({170, 290});
        GetSkinSB().UnInitSkinSB(FView.get());
        QCOMPARE(FClock.Pending(), 0);
        FClock.Advance(3000);
        QCOMPARE(VBar()->value(), 50);
    }

    void ViewDestroyedDuringAPress() {
        Press({170, 290});
        QCOMPARE(FClock.Pending(), 1);
        FView.reset();
        QCOMPARE(FClock.Pending(), 0);
        FClock.Advance(3000);
    }

    void ViewDestroyedDuringADrag() {
        Press({170, 150});
        Move({170, 200});
        QVERIFY(Rec().Pressed);
        FView.reset();
    }
};

QTEST_MAIN(TestSkinMouse)
#include "tst_skinsb_mouse.moc"
