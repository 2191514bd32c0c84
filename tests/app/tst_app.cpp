#include "app/Artwork.h"
#include "app/BmpButton.h"
#include "app/Placement.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using namespace vendrix::app;

class TestApp : public QObject {
    Q_OBJECT

private slots:
    // Where the window opens: centred, never with its top-left off the free area.
    void startPosition_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("fits: centred")
            << QSize(1000, 665) << QRect(0, 0, 1280, 1024) << QPoint(140, 179);
        QTest::newRow("fits beside a panel: centred in the free area")
            << QSize(1000, 665) << QRect(0, 30, 1280, 994) << QPoint(140, 194);
        QTest::newRow("2x scale on 1280x1024: wider and taller than the screen")
            << QSize(1000, 665) << QRect(0, 0, 640, 512) << QPoint(0, 0);
        QTest::newRow("too tall only: top kept, still centred across")
            << QSize(600, 700) << QRect(0, 0, 800, 600) << QPoint(100, 0);
        QTest::newRow("second screen to the right, with a top panel")
            << QSize(1000, 665) << QRect(1280, 24, 640, 456) << QPoint(1280, 24);
        QTest::newRow("exactly the free area")
            << QSize(800, 600) << QRect(10, 20, 800, 600) << QPoint(10, 20);
    }

    void startPosition() {
        QFETCH(QSize, size);
        QFETCH(QRect, available);
        QFETCH(QPoint, expected);
        QCOMPARE(StartPosition(size, available), expected);
    }

    // The pictures are drawn at the pixel ratio asked for, at their logical size.
    void picturesAtPixelRatio_data() {
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("1x") << qreal(1);
        QTest::newRow("2x") << qreal(2);
        QTest::newRow("1.5x") << qreal(1.5);
    }

    void picturesAtPixelRatio() {
        QFETCH(qreal, dpr);
        const struct {
            QPixmap Picture;
            QSize Logical;
        } pictures[] = {
            {LogoPicture(dpr), {295, 65}},
            {BannerPicture(dpr), {705, 65}},
            {SearchButtonPicture(EButtonLook::Normal, dpr), {109, 76}},
            {PagerButtonPicture(QStringLiteral("下一页"), EButtonLook::Disabled, dpr), {75, 23}},
        };
        for (const auto& p : pictures) {
            QCOMPARE(p.Picture.devicePixelRatio(), dpr);
            QCOMPARE(p.Picture.size(), p.Logical * dpr);
            QCOMPARE(p.Picture.deviceIndependentSize().toSize(), p.Logical);
        }
    }

    // The button pictures' edges fade into transparency, not into the key colour.
    void buttonEdgesFadeToTransparent() {
        const QImage image = SearchButtonPicture(EButtonLook::Normal)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        int partial = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                QVERIFY(QColor(p).rgb() != kTransparentColor.rgb() || qAlpha(p) == 0);
                partial += (qAlpha(p) > 0 && qAlpha(p) < 255) ? 1 : 0;
            }
        QVERIFY2(partial > 0, "the rounded edge should be drawn with partial coverage");
    }

    // The transparent colour of the bitmap buttons still applies to any picture
    // that uses it.
    void transparentColourIsKeyedOut() {
        QPixmap picture(20, 10);
        picture.fill(Qt::red);
        {
            QPainter p(&picture);
            p.fillRect(QRect(0, 0, 10, 10), kTransparentColor);
        }
        TBmpButton button;
        button.SetPictures(WithTransparentColor(picture), {}, {});
        button.resize(20, 10);
        QImage shown(20, 10, QImage::Format_ARGB32);
        shown.fill(Qt::blue);
        button.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(shown.pixelColor(3, 3), QColor(Qt::blue));
        QCOMPARE(shown.pixelColor(15, 5), QColor(Qt::red));
    }
};

QTEST_MAIN(TestApp)
#include "tst_app.moc"
