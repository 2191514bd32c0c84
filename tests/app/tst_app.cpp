/*
 * Qt Test cases for the application's helpers and small widgets: where and how large the window
 * opens, splitter pane limits, the filter names a thin search reports, drawn pictures and colour
 * keying, and the state file's reading, writing, on-disk handling, size cap and keyword merging
 * across windows. The file's path, zoom steps and plain tooltips are covered as well. Each slot
 * ending in _data adds columns and named rows, and the slot of the same name without it runs once
 * per row, taking the values with QFETCH. The file tests work inside a QTemporaryDir, which is
 * removed when it goes out of scope.
 */
#include "app/Artwork.h"
#include "app/BmpButton.h"
#include "app/CollapseSplitter.h"
#include "app/Filters.h"
#include "app/KeywordBox.h"
#include "app/Placement.h"
#include "app/StateKeeper.h"
#include "app/WindowState.h"
#include "browser/Zoom.h"
#include "render/OutsideText.h"
#include "search/Narrowing.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <sys/stat.h>
#include <unistd.h>

using namespace vendrix::app;
using vendrix::browser::ZoomStep;
using vendrix::render::OutsideLine;
using vendrix::render::PlainToolTip;
namespace search = vendrix::search;

namespace {

// Joins with single spaces so that a keyword list can be compared as one string; an empty list
// gives an empty string.
QString Join(const std::vector<std::string>& words) {
    QStringList out;
    for (const std::string& w : words)
        out << QString::fromStdString(w);
    return out.join(' ');
}

} // namespace

// Needed before these types can be table columns or QFETCH targets.
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(vendrix::search::TControlSnapshot)

class TestApp : public QObject {
    Q_OBJECT

private slots:
    // Where the window opens: centred, never with its top-left off the free area.
    void startPosition_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("expected");
        // Centred: x = (1280 - 1000) / 2 = 140, y = (1024 - 665) / 2 = 179.5, which is expected as
        // 179.
        QTest::newRow("fits: centred")
            << QSize(1000, 665) << QRect(0, 0, 1280, 1024) << QPoint(140, 179);
        // The free area starts at y 30: 30 + (994 - 665) / 2 = 194.5, expected as 194.
        QTest::newRow("fits beside a panel: centred in the free area")
            << QSize(1000, 665) << QRect(0, 30, 1280, 994) << QPoint(140, 194);
        // Too big both ways: the free area's top-left corner.
        QTest::newRow("2x scale on 1280x1024: wider and taller than the screen")
            << QSize(1000, 665) << QRect(0, 0, 640, 512) << QPoint(0, 0);
        // Only the height overflows: x = (800 - 600) / 2 = 100, and y falls back to the top, 0.
        QTest::newRow("too tall only: top kept, still centred across")
            << QSize(600, 700) << QRect(0, 0, 800, 600) << QPoint(100, 0);
        // On a screen placed at x 1280 the result stays inside that screen's free area; here it is
        // the corner, since the window overflows both ways.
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

    // The window's size on a screen: the designed size where it fits, the room
    // there is where it does not, never below the layout's smallest.
    void fitSize_data() {
        QTest::addColumn<QSize>("room");
        QTest::addColumn<QSize>("expected");
        const QSize designed(1000, 665);
        // Each side is the designed one cut to the room: min(1000, w) by min(665, h).
        QTest::newRow("big screen: as designed") << QSize(1278, 999) << designed;
        QTest::newRow("exactly the designed size") << designed << designed;
        QTest::newRow("1280x600 less a title bar: height given up")
            << QSize(1278, 575) << QSize(1000, 575);
        QTest::newRow("1024x600 less a frame") << QSize(1022, 575) << QSize(1000, 575);
        QTest::newRow("narrow only") << QSize(900, 800) << QSize(900, 665);
        // Both sides below 820 x 400 give that smallest size, as does an empty room in the next
        // row.
        QTest::newRow("below the smallest: the smallest") << QSize(640, 360) << QSize(820, 400);
        QTest::newRow("no room known yet: the smallest") << QSize(0, 0) << QSize(820, 400);
    }

    void fitSize() {
        QFETCH(QSize, room);
        QFETCH(QSize, expected);
        QCOMPARE(FitSize(QSize(1000, 665), room, QSize(820, 400)), expected);
        // A smallest size beyond the design never makes the window grow.
        QCOMPARE(FitSize(QSize(1000, 665), room, QSize(2000, 2000)), QSize(1000, 665));
    }

    // A splitter's first pane never takes what the second needs whole, and never
    // goes below its own minimum.
    void clampPaneSize_data() {
        QTest::addColumn<int>("wanted");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("firstMinimum");
        QTest::addColumn<int>("secondMinimum");
        QTest::addColumn<int>("expected");
        // The first pane gets at most the total minus the second's minimum: 991 - 800 = 191 here.
        QTest::newRow("tree as designed") << 180 << 991 << 1 << 800 << 180;
        QTest::newRow("tree at the limit") << 191 << 991 << 1 << 800 << 191;
        // 700 is cut to 191; with a total of 1911 the limit is 1111, and 700 stays.
        QTest::newRow("tree remembered over-wide") << 700 << 991 << 1 << 800 << 191;
        QTest::newRow("over-wide tree, maximized on a wide screen")
            << 700 << 1911 << 1 << 800 << 700;
        QTest::newRow("tool panel below its controls") << 20 << 390 << 92 << 50 << 92;
        // 390 - 50 = 340 caps the wanted 600.
        QTest::newRow("tool panel as tall as the page") << 600 << 390 << 92 << 50 << 340;
        // The limit 120 - 50 = 70 is below the first minimum 92; the first minimum wins, and the
        // second pane gets less than its own.
        QTest::newRow("no room for both: the first keeps its minimum")
            << 100 << 120 << 92 << 50 << 92;
    }

    void clampPaneSize() {
        QFETCH(int, wanted);
        QFETCH(int, total);
        QFETCH(int, firstMinimum);
        QFETCH(int, secondMinimum);
        QFETCH(int, expected);
        QCOMPARE(ClampPaneSize(wanted, total, firstMinimum, secondMinimum), expected);
    }

    // The filters named when a search finds little, and what resetting leaves.
    void narrowingFilters_data() {
        using vendrix::search::ECheck;
        using vendrix::search::TControlSnapshot;
        QTest::addColumn<TControlSnapshot>("controls");
        QTest::addColumn<QStringList>("expected");
        const TControlSnapshot start;
        // A default snapshot narrows by price, by credit and by one ticked box, in that order.
        QTest::newRow("start values")
            << start << QStringList{"价格 100–500", "信用 一心–五皇冠", "全新"};
        TControlSnapshot open = start;
        // Clearing both prices, setting the maximum credit index to 19 and unticking Newgoods is
        // what this snapshot needs to name no filter.
        open.MinPrice = open.MaxPrice = "";
        open.MaxCreditIndex = 19;
        open.SetTicked(ECheck::Newgoods, false);
        QTest::newRow("nothing narrows") << open << QStringList();
        TControlSnapshot some = open;
        // A lone lower price is named with ≥ and a lone upper one (next row) with ≤; ticked boxes
        // and the city follow the credit range.
        some.MinPrice = "20";
        some.MinCreditIndex = 5;
        some.SetTicked(ECheck::Iscod, true);
        some.SetTicked(ECheck::WwStatus, true);
        some.LocalIndex = 1;
        QTest::newRow("lower price, credit from 一钻, two boxes, a city")
            << some
            << QStringList{"价格 ≥20", "信用 一钻–五金冠", "货到付款", "旺旺在线", "城市 北京"};
        TControlSnapshot maxOnly = open;
        maxOnly.MaxPrice = "80";
        QTest::newRow("upper price only") << maxOnly << QStringList{"价格 ≤80"};
        // Keyword, category, order and page size are the search, not filters.
        TControlSnapshot other = open;
        other.KeyWord = "T恤";
        other.ClassIndex = 1;
        other.OrderIndex = 2;
        other.PageSizeIndex = 0;
        QTest::newRow("keyword, class, order, page size") << other << QStringList();
    }

    void narrowingFilters() {
        using vendrix::search::TControlSnapshot;
        QFETCH(TControlSnapshot, controls);
        QFETCH(QStringList, expected);
        QCOMPARE(NarrowingFilters(controls), expected);
        // Whatever was set, resetting must leave no filter named and must keep the four search
        // fields as they were.
        const TControlSnapshot reset = vendrix::search::WithoutFilters(controls);
        QCOMPARE(NarrowingFilters(reset), QStringList());
        QCOMPARE(reset.KeyWord, controls.KeyWord);
        QCOMPARE(reset.ClassIndex, controls.ClassIndex);
        QCOMPARE(reset.OrderIndex, controls.OrderIndex);
        QCOMPARE(reset.PageSizeIndex, controls.PageSizeIndex);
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
        // At 1.5x the logo's 295 x 65 becomes 443 x 98, because QSize rounds 442.5 and 97.5 to the
        // nearest; its device-independent size is still 295 x 65.
        for (const auto& p : pictures) {
            QCOMPARE(p.Picture.devicePixelRatio(), dpr);
            QCOMPARE(p.Picture.size(), p.Logical * dpr);
            QCOMPARE(p.Picture.deviceIndependentSize().toSize(), p.Logical);
        }
    }

    // The button pictures' edges fade into transparency, not into the key colour.
    void buttonEdgesFadeToTransparent() {
        // Converted to ARGB32 so that each pixel's alpha can be read directly.
        const QImage image = SearchButtonPicture(EButtonLook::Normal)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        int partial = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                // A QColor built from a QRgb drops the alpha, so this compares colour only: a
                // key-coloured pixel is allowed only when it is fully transparent.
                QVERIFY(QColor(p).rgb() != kTransparentColor.rgb() || qAlpha(p) == 0);
                partial += (qAlpha(p) > 0 && qAlpha(p) < 255) ? 1 : 0;
            }
        // At least one pixel with alpha strictly between 0 and 255 shows that the edge is smoothed
        // rather than cut.
        QVERIFY2(partial > 0, "the rounded edge should be drawn with partial coverage");
    }

    // The transparent colour of the bitmap buttons still applies to any picture
    // that uses it.
    void transparentColourIsKeyedOut() {
        QPixmap picture(20, 10);
        picture.fill(Qt::red);
        {
            QPainter p(&picture);
            // Left half in the key colour, right half red.
            p.fillRect(QRect(0, 0, 10, 10), kTransparentColor);
        }
        TBmpButton button;
        button.SetPictures(WithTransparentColor(picture), {}, {});
        button.resize(20, 10);
        QImage shown(20, 10, QImage::Format_ARGB32);
        shown.fill(Qt::blue);
        // DrawChildren without DrawWindowBackground leaves the blue fill wherever the button draws
        // nothing, so the keyed half reads blue.
        button.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(shown.pixelColor(3, 3), QColor(Qt::blue));
        QCOMPARE(shown.pixelColor(15, 5), QColor(Qt::red));
    }

    // The state file: what is read back, and what is refused as a whole.
    void windowStateRead_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("why"); // a part of the reason when refused

        QTest::newRow("everything")
            << QByteArray(R"({"version":1,"window":{"x":-20,"y":40,"maximized":true},)"
                          R"("tree":{"size":250,"collapsed":true},"tools":{"size":60},)"
                          R"("zoom":1.25,"keywords":["包包","手机"]})")
            << true << "";
        QTest::newRow("version only: the start state")
            << QByteArray(R"({"version":1})") << true << "";
        QTest::newRow("folded without a size: the start state")
            << QByteArray(R"({"version":1,"tree":{"collapsed":true}})") << true << "";
        QTest::newRow("empty file") << QByteArray() << false << "not JSON";
        QTest::newRow("cut short")
            << QByteArray(R"({"version":1,"window":{"x":)") << false << "not JSON";
        // The length is given because the bytes hold zeros, which would end a char string early.
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << false << "not JSON";
        QTest::newRow("a list") << QByteArray("[1]") << false << "not a JSON object";
        QTest::newRow("no version") << QByteArray(R"({"zoom":1})") << false << "version 1";
        QTest::newRow("another version") << QByteArray(R"({"version":2})") << false << "version 1";
        QTest::newRow("version as text")
            << QByteArray(R"({"version":"1"})") << false << "version 1";
        // Each refusal below names the part at fault; the reason only has to contain the why
        // column.
        QTest::newRow("zoom out of range")
            << QByteArray(R"({"version":1,"zoom":40})") << false << "zoom";
        QTest::newRow("zoom as text")
            << QByteArray(R"({"version":1,"zoom":"big"})") << false << "zoom";
        QTest::newRow("pane size zero")
            << QByteArray(R"({"version":1,"tree":{"size":0}})") << false << "pane";
        // Pane sizes must be whole positive numbers, so 0 and 9.5 are both refused.
        QTest::newRow("pane size fractional")
            << QByteArray(R"({"version":1,"tools":{"size":9.5}})") << false << "pane";
        // A coordinate of 1e12 is refused even though it is valid JSON.
        QTest::newRow("position far away")
            << QByteArray(R"({"version":1,"window":{"x":1e12,"y":0}})") << false << "window";
        QTest::newRow("maximized as a number")
            << QByteArray(R"({"version":1,"window":{"maximized":1}})") << false << "window";
        QTest::newRow("keyword not text")
            << QByteArray(R"({"version":1,"keywords":["a",2]})") << false << "keywords";
    }

    void windowStateRead() {
        QFETCH(QByteArray, text);
        QFETCH(bool, read);
        QFETCH(QString, why);
        QString reason;
        const std::optional<TWindowState> state = ReadWindowState(text, &reason);
        QCOMPARE(state.has_value(), read);
        if (!read)
            QVERIFY2(reason.contains(why), qPrintable(reason));
        else // what was read is written back the same
            QCOMPARE(ReadWindowState(WriteWindowState(*state)), state);
    }

    void windowStateValues() {
        const auto state =
            ReadWindowState(R"({"version":1,"window":{"x":-20,"y":40,"maximized":true},)"
                            R"("tree":{"size":250,"collapsed":true},"tools":{"size":60},)"
                            R"("zoom":1.25,"keywords":["包包","手机"]})");
        QVERIFY(state);
        // Every field set in the text is compared; tools has no collapsed key and reads as false.
        QCOMPARE(state->Position, std::optional<QPoint>(QPoint(-20, 40)));
        QVERIFY(state->Maximized);
        QCOMPARE(state->Tree, (TPaneState{250, true}));
        QCOMPARE(state->Tools, (TPaneState{60, false}));
        QCOMPARE(state->Zoom, 1.25);
        QCOMPARE(state->Keywords, (std::vector<std::string>{"包包", "手机"}));
        // Nothing remembered: the start state.
        const auto start = ReadWindowState(R"({"version":1,"window":{"x":5}})");
        QVERIFY(start);
        QVERIFY(!start->Position); // half a position is none
        // The start state in field order: no position, not maximized, default tree and tools, zoom
        // 1.0 and no keywords.
        QCOMPARE(*start, (TWindowState{std::nullopt, false, {}, {}, 1.0, {}}));
    }

    // Files that cannot be used are ignored, never waited on.
    void windowStateFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("read");
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("written by us") << "saved" << true;
        QTest::newRow("a directory") << "directory" << false;
        QTest::newRow("a FIFO") << "fifo" << false;
        QTest::newRow("over 1 MB") << "huge" << false;
        QTest::newRow("corrupt") << "corrupt" << false;
    }

    void windowStateFile() {
        QFETCH(QString, kind);
        QFETCH(bool, read);
        QTemporaryDir dir;
        // Vendrix/ is made for every kind, so the rows differ only in what sits at the state
        // file's own place.
        const QString path = dir.filePath("Vendrix/state.json");
        QDir().mkpath(dir.filePath("Vendrix"));
        TWindowState saved;
        saved.Position = QPoint(3, 4);
        saved.Keywords = {"鞋"};
        if (kind == "saved") {
            QVERIFY(SaveWindowState(path, saved));
        } else if (kind == "directory") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "fifo") {
            // A FIFO with no writer: opening it for reading would block, so this row also shows
            // that LoadWindowState does not hang on it.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind != "missing") {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // 2 << 20 puts 2,097,152 spaces before valid JSON, so the file is refused for its size
            // alone; the other kind is cut after the first comma.
            out.write(kind == "huge" ? QByteArray(2 << 20, ' ') + R"({"version":1})"
                                     : QByteArray(R"({"version":1,)"));
        }
        const auto state = LoadWindowState(path);
        QCOMPARE(state.has_value(), read);
        if (read)
            QCOMPARE(*state, saved);
    }

    // Saving never writes through what is in the file's place: a link is
    // replaced by a file of our own (its target unchanged), a file or folder
    // of another user is left as it is.
    void windowStateSaveInPlace_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("saved");
        QTest::newRow("nothing yet") << "none" << true;
        QTest::newRow("an older state") << "file" << true;
        QTest::newRow("a link to another file") << "link" << true;
        QTest::newRow("a link to nowhere") << "dangling" << true;
        QTest::newRow("a FIFO: never opened") << "fifo" << true;
        QTest::newRow("another user's file") << "foreign file" << false;
        QTest::newRow("in another user's folder") << "foreign folder" << false;
    }
    void windowStateSaveInPlace() {
        QFETCH(QString, before);
        QFETCH(bool, saved);
        // The foreign rows need chown, which only root may do, so they are skipped otherwise.
        const bool foreign = before.startsWith("foreign");
        if (foreign && ::geteuid() != 0)
            QSKIP("needs root to give a file away");
        // The uid and gid that the foreign rows give the file or folder to.
        constexpr uid_t kOther = 65534;
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("Vendrix"));
        QVERIFY(QDir(dir.path()).mkpath("elsewhere"));
        const QString path = dir.filePath("Vendrix/state.json");
        const QString target = dir.filePath("elsewhere/precious");
        const QByteArray precious = "someone else's\n";
        auto writeFile = [](const QString& where, const QByteArray& text) {
            QFile out(where);
            return out.open(QIODevice::WriteOnly) && out.write(text) == text.size();
        };
        const QByteArray old = R"({"version":1,"zoom":2})";
        if (before == "file" || before == "foreign file" || before == "foreign folder")
            QVERIFY(writeFile(path, old));
        if (before == "link") {
            QVERIFY(writeFile(target, precious));
            // The state file's place holds a link to a file outside Vendrix/ whose text must
            // survive the save.
            QVERIFY(QFile::link(target, path));
        }
        // A link to a target that does not exist; saving must not create it.
        if (before == "dangling")
            QVERIFY(QFile::link(target, path));
        if (before == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (before == "foreign file")
            QCOMPARE(::chown(QFile::encodeName(path).constData(), kOther, kOther), 0);
        if (before == "foreign folder")
            QCOMPARE(
                ::chown(QFile::encodeName(dir.filePath("Vendrix")).constData(), kOther, kOther), 0);

        TWindowState state;
        state.Position = QPoint(7, 8);
        state.Zoom = 1.5;
        state.Keywords = {"鞋"};
        QCOMPARE(SaveWindowState(path, state), saved);
        if (saved) {
            const QFileInfo written(path);
            QVERIFY(!written.isSymLink());
            QVERIFY(written.isFile());
            // The written file must not be readable by group or others.
            QCOMPARE(written.permissions() & (QFile::ReadOther | QFile::ReadGroup),
                     QFile::Permissions());
            QCOMPARE(LoadWindowState(path), std::optional<TWindowState>(state));
        } else {
            QFile kept(path);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            // A refused save leaves the earlier text in place.
            QCOMPARE(kept.readAll(), old);
        }
        // The link's target is untouched, and a missing one is not made.
        if (before == "link") {
            QFile kept(target);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), precious);
        } else {
            QVERIFY(!QFileInfo::exists(target));
        }
        // Nothing is left behind but the state file.
        QCOMPARE(QDir(dir.filePath("Vendrix"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"state.json"});
    }

    // Whatever is saved is read back at the next start: keywords too long to
    // remember are left out, and the oldest when the whole would not fit.
    void windowStateSize_data() {
        QTest::addColumn<std::vector<std::string>>("keywords");
        QTest::addColumn<std::vector<std::string>>("kept"); // empty: a leading part of them
        QTest::addColumn<int>("least");                     // kept at least

        // Builds count keywords, each its index and a space followed by keyword repeated repeat
        // times, so all of them are distinct.
        auto many = [](int count, const std::string& keyword, int repeat) {
            std::vector<std::string> out;
            for (int i = 0; i < count; ++i) {
                std::string k = std::to_string(i) + ' ';
                for (int j = 0; j < repeat; ++j)
                    k += keyword;
                out.push_back(k);
            }
            return out;
        };
        // The keyword box takes 32,767 characters: twelve such made 1.18 MB.
        std::vector<std::string> box = many(12, "鞋", 32767);
        // Two short keywords among the long ones; only these two survive, in their order.
        box.insert(box.begin() + 5, "包包");
        box.push_back("手机");
        QTest::newRow("twelve at the box's maximum")
            << box << std::vector<std::string>{"包包", "手机"} << 2;
        // 100 keywords of 680 three-byte characters, about 2 KB each and 204 KB together, all fit
        // and are all kept.
        QTest::newRow("a hundred at the longest kept")
            << many(100, "鞋", 680) << many(100, "鞋", 680) << 100;
        // Control characters are written six bytes each ("\u0001").
        QTest::newRow("a hundred escaped")
            << many(100, "\x01", 2000) << std::vector<std::string>() << 50;
    }
    void windowStateSize() {
        QFETCH(std::vector<std::string>, keywords);
        QFETCH(std::vector<std::string>, kept);
        QFETCH(int, least);
        QTemporaryDir dir;
        const QString path = dir.filePath("Vendrix/state.json");
        TWindowState state;
        state.Position = QPoint(-30, 40);
        state.Zoom = 0.75;
        state.Tree = {210, true};
        state.Keywords = keywords;
        QVERIFY(SaveWindowState(path, state));
        // The saved file stays within 1 << 20 = 1,048,576 bytes, a size that the load test's
        // over-1-MB file exceeds.
        QVERIFY(QFileInfo(path).size() <= 1 << 20);
        const std::optional<TWindowState> read = LoadWindowState(path);
        QVERIFY(read);
        QCOMPARE(read->Position, state.Position);
        QCOMPARE(read->Zoom, 0.75);
        QCOMPARE(read->Tree, state.Tree);
        QVERIFY2(int(read->Keywords.size()) >= least,
                 qPrintable(QString::number(read->Keywords.size())));
        if (!kept.empty())
            QCOMPARE(read->Keywords, kept);
        else // the most recent ones
            QVERIFY(std::equal(read->Keywords.begin(), read->Keywords.end(), keywords.begin()));
    }

    // Windows that close one after the other, each saving over what the one
    // before saved: nobody's keywords are lost, and what one removed stays out.
    void keywordsOfWindowsClosingTogether() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath("Vendrix/state.json");
        // A window with both splitters and the keyword box parented to it; members are made in
        // order, so the keeper is built after the widgets it is handed.
        struct TWindow {
            QWidget Window;
            TCollapseSplitter* Tree = new TCollapseSplitter(Qt::Horizontal, &Window);
            TCollapseSplitter* Tools = new TCollapseSplitter(Qt::Vertical, &Window);
            TKeywordBox* Box = new TKeywordBox(QString(), &Window);
            // Zoom always reads as 1.0 and a set zoom is ignored; only keywords matter here.
            TStateKeeper Keeper{{&Window, Tree, Tools, Box, [] { return 1.0; }, [](double) {}}};
            explicit TWindow(const QString& file) { Keeper.Remember(file); }
            void Search(const QStringList& keywords) {
                for (const QString& k : keywords)
                    Box->Add(k.toStdString());
            }
        };
        // The keywords in the file as one string, or "no file" when nothing could be loaded.
        auto saved = [&file] {
            const auto state = LoadWindowState(file);
            return state ? Join(state->Keywords) : QStringLiteral("no file");
        };
        {
            TWindow a(file), b(file);
            a.Search({"a1", "s"});
            b.Search({"b1", "s"});
            a.Keeper.Save();
            // Keywords are newest first: a searched a1 and then s, so its list is s a1.
            QCOMPARE(saved(), QStringLiteral("s a1"));
            b.Keeper.Save();
            // b's own list, s b1, comes first, then a1 from the file; s appears only once.
            QCOMPARE(saved(), QStringLiteral("s b1 a1")); // the closing window's first
        }
        {
            // One removes an entry, the other had it from the file: it stays out.
            TWindow c(file), d(file);
            c.Box->Remove("b1");
            d.Search({"d1"});
            c.Keeper.Save();
            d.Keeper.Save();
            // c saves s a1; d had s b1 a1 from the file plus d1, but b1 is no longer in the file,
            // so d keeps d1 and what the file still holds.
            QCOMPARE(saved(), QStringLiteral("d1 s a1"));
        }
        {
            // A keyword the other saved meanwhile comes after this one's own;
            // one removed and searched again is this window's again.
            TWindow e(file), f(file);
            f.Search({"f1"});
            f.Keeper.Save();
            QCOMPARE(saved(), QStringLiteral("f1 d1 s a1"));
            e.Box->Remove("s");
            e.Box->Add("s"); // searched again after the removal: kept
            e.Keeper.Save();
            QCOMPARE(saved(), QStringLiteral("s d1 a1 f1"));
        }
        // The merged list is capped as one window's is, the own keywords first.
        std::vector<std::string> own, disk;
        for (int i = 0; i < 80; ++i) {
            own.push_back("o" + std::to_string(i));
            disk.push_back("d" + std::to_string(i));
        }
        const auto merged = MergeKeywords(own, own, &disk, {});
        QCOMPARE(merged.size(), search::TKeywordHistory::kMaxKeywords);
        QCOMPARE(merged.front(), std::string("o0"));
        // The 80 own keywords fill the front, o0 first, and the disk ones follow from index 80, d0
        // first, up to the cap.
        QCOMPARE(merged[80], std::string("d0"));
    }

    void windowStateFilePath_data() {
        QTest::addColumn<QString>("xdgStateHome");
        QTest::addColumn<QString>("expected");
        QTest::newRow("set") << "/tmp/s"
                             << "/tmp/s/Vendrix/state.json";
        QTest::newRow("unset") << ""
                               << "/home/u/.local/state/Vendrix/state.json";
        // A relative value is ignored and the home folder's .local/state is used, as when it is
        // unset.
        QTest::newRow("relative: not used") << "state"
                                            << "/home/u/.local/state/Vendrix/state.json";
    }

    void windowStateFilePath() {
        QFETCH(QString, xdgStateHome);
        QFETCH(QString, expected);
        QCOMPARE(WindowStateFilePath(xdgStateHome, "/home/u"), expected);
    }

    void zoomSteps_data() {
        QTest::addColumn<double>("from");
        QTest::addColumn<int>("direction");
        QTest::addColumn<double>("expected");
        QTest::newRow("in from 100 %") << 1.0 << 1 << 1.1;
        QTest::newRow("out from 100 %") << 1.0 << -1 << 0.9;
        QTest::newRow("in at the top stays") << 3.0 << 1 << 3.0;
        QTest::newRow("out at the bottom stays") << 0.25 << -1 << 0.25;
        // 1.2 lies between the steps 1.1 and 1.25: zooming in goes to the one above, zooming out
        // to the one below.
        QTest::newRow("between steps: the next one") << 1.2 << 1 << 1.25;
        QTest::newRow("between steps: the one below") << 1.2 << -1 << 1.1;
        // Direction 0 resets to 100 % from any zoom.
        QTest::newRow("reset") << 2.5 << 0 << 1.0;
    }

    void zoomSteps() {
        QFETCH(double, from);
        QFETCH(int, direction);
        QFETCH(double, expected);
        // QCOMPARE compares doubles fuzzily, so 1.1 need not match bit for bit.
        QCOMPARE(ZoomStep(from, direction), expected);
    }

    // Outside text in a tooltip reads as it came, on one line, cut.
    void plainToolTip_data() {
        QTest::addColumn<QString>("outside");
        QTest::addColumn<QString>("shown");
        QTest::newRow("underline tag") << R"(charset="<u>tf-8")"
                                       << R"(charset="<u>tf-8")";
        QTest::newRow("font tag") << "http://<font color=red size=7>RED<font>/x"
                                  << "http://<font color=red size=7>RED<font>/x";
        QTest::newRow("image") << "<img src=x>"
                               << "<img src=x>";
        QTest::newRow("entity stays literal") << "a &amp; b"
                                              << "a &amp; b";
        QTest::newRow("second line dropped") << "one\ntwo"
                                             << "one";
        // 3000 characters are cut to the first 100 plus an ellipsis.
        QTest::newRow("long host cut") << QString(3000, 'h') << QString(100, 'h') + "…";
    }

    void plainToolTip() {
        QFETCH(QString, outside);
        QFETCH(QString, shown);
        const QString tip = PlainToolTip({OutsideLine(outside), QStringLiteral("按 F5 重试")});
        // The tip must be taken as rich text, so only its escaping keeps the outside markup
        // literal.
        QVERIFY(Qt::mightBeRichText(tip));
        QTextDocument doc;
        doc.setHtml(tip);
        QCOMPARE(doc.toPlainText(), shown + "\n按 F5 重试");
        QVERIFY(!doc.toHtml().contains("<img"));
        // An empty list of lines gives an empty tip.
        QCOMPARE(PlainToolTip({}), QString());
    }
};

// Builds the application object and runs every private slot; the moc include provides TestApp's
// meta-object, since Q_OBJECT is used in a .cpp file.
QTEST_MAIN(TestApp)
#include "tst_app.moc"
