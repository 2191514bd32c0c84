// Drawing of the skinned bars: which cells of the skin picture end up where,
// and the shipped picture itself.

#include "SkinTestSupport.h"

#include "skinsb/SkinPaint.h"
#include "skinsb/SkinSB.h"

#include <QFile>
#include <QPainter>
#include <QTest>
#include <QtEndian>

#include <optional>
#include <type_traits>
#include <vector>

using namespace vendrix::skinsb;

// Any other construction than through GetSkinSB is refused by the compiler.
static_assert(!std::is_default_constructible_v<TSkinSB>);
static_assert(!std::is_copy_constructible_v<TSkinSB>);

namespace {

// Fills each fresh canvas. Its blue byte is 3, not kFixtureMark, so Source never takes an
// untouched pixel for one copied from the fixture.
constexpr QRgb kBackground = 0xff010203;
// Blue value stamped on every fixture pixel. Source reads it to tell copied pixels apart from the
// background.
constexpr int kFixtureMark = 77;

// A picture whose every pixel tells where it came from: red is x, green 16 * y.
QImage Fixture() {
    // Same size as the shipped picture: twelve 16-px cells side by side. Red x stays at most 191
    // and green 16 * y at most 240, so both fit a byte. For example, pixel (37,5) holds
    // qRgb(37,80,77).
    QImage image(192, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 192; ++x)
            image.setPixel(x, y, qRgb(x, y * 16, kFixtureMark));
    return image;
}

// Every pixel starts as kBackground, so UntouchedOutside can spot any write.
QImage Canvas(int width, int height) {
    QImage canvas(width, height, QImage::Format_RGB32);
    canvas.fill(kBackground);
    return canvas;
}

// Where in the fixture a canvas pixel was copied from; nothing if not from it.
std::optional<QPoint> Source(const QImage& canvas, int x, int y) {
    const QRgb c = canvas.pixel(x, y);
    // A copied pixel must carry the mark in blue and a multiple of 16 in green. Any other value
    // counts as not from the fixture.
    if (qBlue(c) != kFixtureMark || qGreen(c) % 16 != 0)
        return std::nullopt;
    // Reverses Fixture's encoding: qRgb(37,80,77) decodes to (37,5).
    return QPoint(qRed(c), qGreen(c) / 16);
}

// Draws a single element with DrawElem from a freshly built fixture onto its own background
// canvas, 120 x 120 unless told otherwise.
QImage Drawn(TBarPosCode code, const TRect& r, bool down, int width = 120, int height = 120) {
    QImage canvas = Canvas(width, height);
    QPainter p(&canvas);
    DrawElem(p, Fixture(), code, r, down);
    p.end();
    return canvas;
}

// Gives a QVERIFY2 failure message that names the pixel.
QString Where(int x, int y) {
    return QStringLiteral("at (%1,%2)").arg(x).arg(y);
}

// Pixels of `canvas` outside `r` still show the background.
bool UntouchedOutside(const QImage& canvas, QRect r) {
    // Scans the whole canvas. Passing an empty QRect, which contains no point, therefore checks
    // that nothing was drawn anywhere.
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (!r.contains(x, y) && canvas.pixel(x, y) != kBackground)
                return false;
    return true;
}

QRgb Px(const QImage& image, int x, int y) {
    // Drops the alpha byte that pixel() returns for RGB32, so the result compares equal to Rgb
    // values.
    return image.pixel(x, y) & 0xffffff;
}
constexpr QRgb Rgb(int r, int g, int b) {
    // Packs without alpha, in the 0x00RRGGBB form Px returns: Rgb(214,231,255) is 0xD6E7FF.
    return QRgb((r << 16) | (g << 8) | b);
}

} // namespace

// Qt Test runs private slots in declaration order, so MissingPictureKeepsNoSkin runs before any
// other slot here reaches GetSkinSB.
class TestSkinPaint : public QObject {
    Q_OBJECT

private slots:
    // First, before anything makes the skin: with the picture gone the skin
    // cannot be made and nothing is kept; with it back the next call succeeds.
    void MissingPictureKeepsNoSkin() {
        // Unregisters the compiled resource, so GetSkinSB has no picture to load.
        Q_CLEANUP_RESOURCE(vendrix_skinsb_bitmap);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, GetSkinSB());
        // A second failing call shows that the first failure left nothing half-made behind for
        // later calls to return.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, GetSkinSB());
        Q_INIT_RESOURCE(vendrix_skinsb_bitmap);
        TSkinSB& skin = GetSkinSB();
        // Every later call returns the same object.
        QCOMPARE(&GetSkinSB(), &skin);
        QCOMPARE(skin.Bitmap().size(), QSize(192, 16));
    }

    // `cell` is the x of the cell's left edge in the picture. Each pressed arrow lies 64 px to the
    // right of its normal one.
    void Arrows_data() {
        QTest::addColumn<TBarPosCode>("code");
        QTest::addColumn<bool>("down");
        QTest::addColumn<int>("cell");
        QTest::newRow("left") << bpcHArrowL << false << 0;
        QTest::newRow("right") << bpcHArrowR << false << 16;
        QTest::newRow("up") << bpcVArrowU << false << 32;
        QTest::newRow("down") << bpcVArrowD << false << 48;
        QTest::newRow("left pressed") << bpcHArrowL << true << 64;
        QTest::newRow("right pressed") << bpcHArrowR << true << 80;
        QTest::newRow("up pressed") << bpcVArrowU << true << 96;
        QTest::newRow("down pressed") << bpcVArrowD << true << 112;
    }
    // 16 x 16 at the rectangle's top-left corner, whatever the rectangle's size.
    void Arrows() {
        QFETCH(TBarPosCode, code);
        QFETCH(bool, down);
        QFETCH(int, cell);
        // The rectangle is 30 wide and 10 tall. The 16 x 16 copy therefore falls short of its
        // width and spills past its bottom, and both are accepted.
        const QImage canvas = Drawn(code, {10, 20, 40, 30}, down);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                QVERIFY2(Source(canvas, 10 + x, 20 + y) == QPoint(cell + x, y),
                         qPrintable(Where(x, y)));
        QVERIFY(UntouchedOutside(canvas, QRect(10, 20, 16, 16)));
    }

    // Lengths around 4 exercise the switch between squeezing and caps-with-middle; 16 and up let
    // the middle reach all 12 lines. Cells: 160 horizontal track, 176 vertical track, 128 and 144
    // the thumbs.
    void Pieces_data() {
        QTest::addColumn<TBarPosCode>("code");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("cell");
        QTest::newRow("page left, 3 px") << bpcHPageL << 3 << 160;
        QTest::newRow("page left, 4 px") << bpcHPageL << 4 << 160;
        QTest::newRow("page right, 16 px") << bpcHPageR << 16 << 160;
        QTest::newRow("page right, 57 px") << bpcHPageR << 57 << 160;
        QTest::newRow("horizontal thumb, 2 px") << bpcHThumb << 2 << 128;
        QTest::newRow("horizontal thumb, 4 px") << bpcHThumb << 4 << 128;
        QTest::newRow("horizontal thumb, 40 px") << bpcHThumb << 40 << 128;
        QTest::newRow("page up, 1 px") << bpcVPageU << 1 << 176;
        QTest::newRow("page up, 3 px") << bpcVPageU << 3 << 176;
        QTest::newRow("page down, 4 px") << bpcVPageD << 4 << 176;
        QTest::newRow("page down, 90 px") << bpcVPageD << 90 << 176;
        QTest::newRow("vertical thumb, 3 px") << bpcVThumb << 3 << 144;
        QTest::newRow("vertical thumb, 5 px") << bpcVThumb << 5 << 144;
        QTest::newRow("vertical thumb, 33 px") << bpcVThumb << 33 << 144;
    }
    // 4 px and more: 2-px caps and the 12-px middle stretched between them;
    // shorter: the whole cell squeezed to the length. 16 px across either way.
    void Pieces() {
        QFETCH(TBarPosCode, code);
        QFETCH(int, length);
        QFETCH(int, cell);
        // Takes every vertical code used here to sort at or after bpcVArrowU, and every horizontal
        // one before it.
        const bool vert = code >= bpcVArrowU;
        // The rectangle is 6 px across for vertical pieces and 10 px for horizontal ones, yet
        // drawing still covers 16 px across. The check below allows exactly that.
        const TRect r = vert ? TRect{30, 5, 36, 5 + length} : TRect{5, 30, 5 + length, 40};
        const QImage canvas = Drawn(code, r, false);
        QVERIFY(
            UntouchedOutside(canvas, QRect(r.Left, r.Top, vert ? 16 : length, vert ? length : 16)));
        int previous = -1;
        for (int k = 0; k < length; ++k) {
            for (int across = 0; across < 16; ++across) {
                const int x = vert ? r.Left + across : r.Left + k;
                const int y = vert ? r.Top + k : r.Top + across;
                const auto src = Source(canvas, x, y);
                QVERIFY2(src, qPrintable(Where(x, y)));
                // Across the bar every row (column) is copied as it is.
                QCOMPARE(vert ? src->x() - cell : src->y(), across);
                const int along = vert ? src->y() : src->x() - cell;
                if (across == 0) {
                    // Along the bar, source positions never go backwards, so no piece is drawn
                    // flipped.
                    QVERIFY2(along >= previous, qPrintable(Where(x, y))); // never mirrored
                    previous = along;
                }
                if (length < 4) {
                    QVERIFY(along >= 0 && along < 16);
                    if (k == length / 2 && length > 1) // from the middle, not a cap
                        QVERIFY2(along >= 2 && along < 14, qPrintable(Where(x, y)));
                } else if (k < 2) {
                    QCOMPARE(along, k);
                } else if (k >= length - 2) {
                    QCOMPARE(along, 16 - (length - k));
                } else {
                    QVERIFY2(along >= 2 && along < 14, qPrintable(Where(x, y)));
                }
            }
        }
        // Below 16 the middle is shorter than 12 px and must drop lines. At exactly 16, 12 pixels
        // match 12 lines one to one.
        if (length >= 16) { // the stretched middle shows all twelve source lines
            QSet<int> seen;
            for (int k = 2; k < length - 2; ++k) {
                const auto src =
                    Source(canvas, vert ? r.Left : r.Left + k, vert ? r.Top + k : r.Top);
                // Safe to dereference: the loop above already verified every pixel of the piece.
                seen.insert(vert ? src->y() : src->x() - cell);
            }
            QCOMPARE(seen.size(), 12);
        }
    }

    void EmptyPiecesDrawNothing_data() {
        QTest::addColumn<TBarPosCode>("code");
        QTest::addColumn<TRect>("r");
        // Right at or left of Left, or Bottom at or above Top, counts as empty; the corner case is
        // empty both ways.
        QTest::newRow("page left, no width") << bpcHPageL << TRect{50, 50, 50, 66};
        QTest::newRow("page right, negative width") << bpcHPageR << TRect{50, 50, 45, 66};
        QTest::newRow("page up, negative height") << bpcVPageU << TRect{50, 50, 66, 40};
        QTest::newRow("thumb of no length") << bpcVThumb << TRect{50, 50, 66, 50};
        QTest::newRow("corner, empty") << bpcCross << TRect{50, 50, 40, 60};
    }
    void EmptyPiecesDrawNothing() {
        QFETCH(TBarPosCode, code);
        QFETCH(TRect, r);
        // With an empty QRect, any drawn pixel at all fails the check.
        QVERIFY(UntouchedOutside(Drawn(code, r, false), QRect()));
    }

    // Both the corner code and bpcNone are expected to fill with kCrossColour.
    void CornerIsFilled_data() {
        QTest::addColumn<TBarPosCode>("code");
        QTest::newRow("corner") << bpcCross;
        QTest::newRow("nothing") << bpcNone;
    }
    void CornerIsFilled() {
        QFETCH(TBarPosCode, code);
        // {5,7,21,30} is 16 x 23. `down` is true to show that pressing does not change the fill.
        const QImage canvas = Drawn(code, {5, 7, 21, 30}, true);
        for (int y = 7; y < 30; ++y)
            for (int x = 5; x < 21; ++x)
                QCOMPARE(canvas.pixel(x, y), kCrossColour);
        QVERIFY(UntouchedOutside(canvas, QRect(5, 7, 16, 23)));
        // The fill colour matches the picture's corner pixel, the same value ShippedPictureCells
        // checks at each cell's corners.
        QCOMPARE(Px(canvas, 5, 7), Rgb(214, 231, 255));
    }

    void PaintBarsCoversEachElementFromItsCell_data() {
        QTest::addColumn<std::uint32_t>("style");
        QTest::newRow("both bars") << std::uint32_t(kStyleHScroll | kStyleVScroll);
        QTest::newRow("vertical only") << std::uint32_t(kStyleVScroll);
        QTest::newRow("horizontal only") << std::uint32_t(kStyleHScroll);
    }
    // Builds the expected cell of every pixel from CalcBarLayout and BarElements, then compares it
    // with what PaintBars drew. Layout and painting must agree.
    void PaintBarsCoversEachElementFromItsCell() {
        QFETCH(std::uint32_t, style);
        TBarWindow w = Window(180, 600, style);
        w.Info[sbVert] = Info(0, 1099, 23, 400);
        w.Info[sbHorz] = Info(0, 238, 164, 30);
        QImage canvas = Canvas(180, 600);
        QPainter p(&canvas);
        PaintBars(p, Fixture(), w);
        p.end();

        // Maps element codes to picture cells. The default, 176, covers the vertical page codes.
        auto cellOf = [](TBarPosCode code) {
            switch (code) {
            case bpcHArrowL:
                return 0;
            case bpcHArrowR:
                return 16;
            case bpcVArrowU:
                return 32;
            case bpcVArrowD:
                return 48;
            case bpcHThumb:
                return 128;
            case bpcVThumb:
                return 144;
            case bpcHPageL:
            case bpcHPageR:
                return 160;
            default:
                return 176;
            }
        };
        std::vector<int> expectedCell(180 * 600, -1); // -1: nothing drawn here
        for (TBarKind bar : {sbHorz, sbVert}) {
            // A bar left out of the style has an empty rectangle and adds nothing to the map.
            if (GetBarRect(w, bar).IsEmpty())
                continue;
            for (const TElem& e : BarElements(CalcBarLayout(w, bar), bar))
                for (int y = e.R.Top; y < e.R.Bottom; ++y)
                    for (int x = e.R.Left; x < e.R.Right; ++x)
                        expectedCell[y * 180 + x] = cellOf(e.Code);
        }
        const TRect cross = GetBarRect(w, sbBoth);
        for (int y = 0; y < 600; ++y) {
            for (int x = 0; x < 180; ++x) {
                const int cell = expectedCell[y * 180 + x];
                // Corner pixels are checked first, whatever the map holds for them.
                if (cross.Contains({x, y})) {
                    QCOMPARE(canvas.pixel(x, y), kCrossColour);
                } else if (cell < 0) {
                    QVERIFY2(canvas.pixel(x, y) == kBackground, qPrintable(Where(x, y)));
                } else {
                    const auto src = Source(canvas, x, y);
                    // Only checks that the pixel came from the right cell. Exact placement within
                    // the cell is left to Pieces and Arrows.
                    QVERIFY2(src && src->x() >= cell && src->x() < cell + 16,
                             qPrintable(Where(x, y)));
                }
            }
        }
    }

    // The shipped picture: a 192 x 16, 24-bit uncompressed BMP whose thumb
    // middles and tracks stay the same along the bar, so stretching them is exact.
    void ShippedPictureFile() {
        QFile file(QStringLiteral(":/BITMAP/scrollbar"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bmp = file.readAll();
        // 54 bytes is the BMP file header (14) plus the info header (40), which the fixed offsets
        // below read.
        QVERIFY(bmp.size() >= 54);
        auto u16 = [&](int at) { return qFromLittleEndian<quint16>(bmp.constData() + at); };
        auto s32 = [&](int at) { return qFromLittleEndian<qint32>(bmp.constData() + at); };
        QCOMPARE(bmp.left(2), QByteArray("BM"));
        QCOMPARE(s32(18), 192); // width
        QCOMPARE(s32(22), 16);  // height
        QCOMPARE(u16(26), 1);   // planes
        QCOMPARE(u16(28), 24);  // bits per pixel
        QCOMPARE(s32(30), 0);   // no compression
        // The pixel data offset plus 16 rows of 576 bytes each; 576 is already a multiple of 4, so
        // rows carry no padding.
        QCOMPARE(bmp.size(), s32(10) + 192 * 3 * 16);
    }

    void ShippedPictureCells() {
        const QImage& b = GetSkinSB().Bitmap();
        QCOMPARE(b.size(), QSize(192, 16));
        // Horizontal track: each row one colour; vertical track: each column.
        for (int i = 0; i < 16; ++i) {
            for (int j = 0; j < 16; ++j) {
                // Horizontal track: every row is one colour. Vertical track (cell 176): every
                // column is one colour.
                QCOMPARE(Px(b, 160 + j, i), Px(b, 160, i));
                QCOMPARE(Px(b, 176 + i, j), Px(b, 176 + i, 0));
            }
        }
        // Thumb middles do not change along the bar.
        for (int i = 0; i < 16; ++i) {
            for (int j = 2; j < 14; ++j) {
                // Columns 2..13 of the horizontal thumb equal column 130, and rows 2..13 of the
                // vertical thumb equal row 2. These are the 12-px middles that Pieces shows being
                // stretched.
                QCOMPARE(Px(b, 128 + j, i), Px(b, 130, i));
                QCOMPARE(Px(b, 144 + i, j), Px(b, 144 + i, 2));
            }
        }
        // The look: light-blue buttons with a border and blended corners,
        // shading from light to darker, a chevron on each arrow; pressed
        // arrows darker; a pale track with edge lines.
        for (int cell = 0; cell < 10; ++cell) {
            const int x0 = cell * 16;
            const bool pressed = cell >= 4 && cell < 8;
            QCOMPARE(Px(b, x0, 0), Rgb(214, 231, 255));
            QCOMPARE(Px(b, x0 + 15, 15), Rgb(214, 231, 255));
            QCOMPARE(Px(b, x0 + 1, 0), pressed ? Rgb(146, 188, 231) : Rgb(176, 207, 239));
            QCOMPARE(Px(b, x0, 8), Px(b, x0 + 1, 0));
            // Cell 9, at x 144, is the vertical thumb, so its shading runs across columns rather
            // than rows.
            if (cell == 9) { // the vertical thumb shades left to right
                QCOMPARE(Px(b, x0 + 1, 8), Rgb(237, 246, 252));
                QCOMPARE(Px(b, x0 + 14, 8), Rgb(197, 220, 241));
            } else if (!pressed) {
                QCOMPARE(Px(b, x0 + 1, 1), Rgb(237, 246, 252));
                QCOMPARE(Px(b, x0 + 1, 14), Rgb(197, 220, 241));
            }
            if (cell < 8) {
                int chevron = 0;
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x)
                        chevron += qBlue(b.pixel(x0 + x, y)) < 200;
                QVERIFY2(chevron >= 10, qPrintable(QString::number(cell)));
            }
            if (pressed) {
                // x0 - 64 is the normal cell of the same arrow, as in Arrows_data.
                const QRgb normal = b.pixel(x0 - 64 + 1, 8);
                const QRgb down = b.pixel(x0 + 1, 8);
                QVERIFY(qGray(down) < qGray(normal));
            }
        }
        // Track cells: edge lines and the pale fill, at x 160 read down the rows and at x 176..190
        // read across the columns.
        QCOMPARE(Px(b, 160, 0), Rgb(228, 235, 241));
        QCOMPARE(Px(b, 160, 15), Rgb(228, 235, 241));
        QCOMPARE(Px(b, 160, 1), Rgb(242, 246, 250));
        QCOMPARE(Px(b, 160, 14), Rgb(229, 236, 241));
        QCOMPARE(Px(b, 176, 5), Rgb(228, 235, 241));
        QCOMPARE(Px(b, 177, 5), Rgb(242, 246, 250));
        QCOMPARE(Px(b, 190, 5), Rgb(229, 236, 241));
    }
};

// TestSkinPaint is declared in this .cpp, so the moc output for its Q_OBJECT is included here.
QTEST_MAIN(TestSkinPaint)
#include "tst_skinsb_paint.moc"
