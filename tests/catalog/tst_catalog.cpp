/*
 * Tests the category catalogue from raw text to painted tree. Catalogue lines are split from GBK
 * bytes and parsed into records whose fields are capped in GBK bytes. BuildCategoryTree turns the
 * records into group, category and subcategory nodes, setting each placed record's Used flag. A
 * literal triple-scan reference serves as the oracle for that tree and for the Used flags, on
 * examples, random catalogues and the shipped file. Further tests cover FillTree, which pumps
 * events while it fills a QTreeWidget, the data thread's hand-off of parsed records to the UI
 * thread, and the delegate that paints selected rows in fixed colours.
 */
#include "TestPaths.h"
#include "catalog/CatalogResource.h"
#include "catalog/CategoryItemDelegate.h"
#include "catalog/CategoryRec.h"
#include "catalog/CategoryTree.h"
#include "catalog/DataThread.h"
#include "catalog/FillTree.h"
#include "search/GbkText.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeWidget>

#include <random>

using namespace vendrix::catalog;
using vendrix::search::GbkLength;

using TLines = std::vector<std::string>;
Q_DECLARE_METATYPE(TLines)

namespace {

// toStdString yields UTF-8, which is what the parser and the GBK length checks take.
std::string U8(const QString& s) {
    return s.toStdString();
}

// Gives "" for times of 0 or less.
std::string Repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The tree as the literal algorithm builds it: a full scan of the records for
// every group and every category, inner scans starting after the groups.
std::vector<TCategoryNode> BuildCategoryTreeByScans(TCategoryList& r) {
    // A group is any unused record with a lower-case 'x' anywhere in its id, wherever it stands in
    // the list. Category and child scans start at index 9, past the nine groups, so a record among
    // the first nine is never placed below a group. Only three levels are built, and each record
    // is claimed by the first scan that reaches it. Example: "10,1x,甲" at index 9 becomes a
    // category of group 1x with cid 10.
    std::vector<TCategoryNode> groups;
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (r[i].Used || r[i].Id.find('x') == std::string::npos)
            continue;
        r[i].Used = true;
        // Groups carry cid 0. Used is set before the inner scans, so a group is never taken as its
        // own category.
        TCategoryNode group{r[i].Name, 0, {}};
        for (std::size_t j = 9; j < r.size(); ++j) {
            if (r[j].Used || r[j].ParentId != r[i].Id)
                continue;
            TCategoryNode category{r[j].Name, CategoryIdOf(r[j].Id), {}};
            r[j].Used = true;
            for (std::size_t k = 9; k < r.size(); ++k) {
                if (r[k].Used || r[k].ParentId != r[j].Id)
                    continue;
                category.Children.push_back({r[k].Name, CategoryIdOf(r[k].Id), {}});
                r[k].Used = true;
            }
            group.Children.push_back(std::move(category));
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

// The nine groups, parent "0". Lines that follow start at index 9, where the scans begin.
const TLines kGroupLines = {
    "1x,0,服饰/鞋/包",        "2x,0,手机/数码/办公/家电", "3x,0,家居/母婴/食品",
    "4x,0,美容护肤/个人护理", "5x,0,文体/汽车",           "6x,0,珠宝/首饰",
    "7x,0,收藏/爱好",         "8x,0,游戏/话费",           "9x,0,生活服务/其它"};

// Appends the given lines after the groups, keeping them at index 9 and later.
TLines WithGroups(std::initializer_list<std::string> lines) {
    TLines all = kGroupLines;
    all.insert(all.end(), lines);
    return all;
}

// Deeper levels, a child listed before its parent, a missing parent and a
// parent id with spaces around it.
const TLines kFixture = WithGroups({
    "50010388,1x,女装/女士精品",
    "50000671,50010388,T恤",
    "162104,50010388,裙子",
    "50022889,162104,连衣裙",       // fourth level: never placed
    "50022890,50022889,雪纺连衣裙", // fifth level: never placed
    "50013151,50018222,固态硬盘",   // before its parent
    "50018222,2x,电脑硬件/台式整机/网络设备",
    "110502,50018222,显示器",
    "99999901,77777777,无主类目", // parent missing
    "50012082, 2x ,大家电",       // spaced parent matches nothing
    "50016348,3x,家居饰品",
    "50016349,50016348,相框/画框",
});

TCategoryNode Node(const char* name, std::int32_t cid, std::vector<TCategoryNode> children = {}) {
    return TCategoryNode{name, cid, std::move(children)};
}

// The expected tree for kFixture. 固态硬盘 sits under its later parent because child scans cover every
// record from index 9. 大家电 is missing because " 2x " is not "2x". Groups without categories still
// appear.
std::vector<TCategoryNode> FixtureTree() {
    return {
        Node("服饰/鞋/包", 0,
             {Node("女装/女士精品", 50010388, {Node("T恤", 50000671), Node("裙子", 162104)})}),
        Node("手机/数码/办公/家电", 0,
             {Node("电脑硬件/台式整机/网络设备", 50018222,
                   {Node("固态硬盘", 50013151), Node("显示器", 110502)})}),
        Node("家居/母婴/食品", 0, {Node("家居饰品", 50016348, {Node("相框/画框", 50016349)})}),
        Node("美容护肤/个人护理", 0),
        Node("文体/汽车", 0),
        Node("珠宝/首饰", 0),
        Node("收藏/爱好", 0),
        Node("游戏/话费", 0),
        Node("生活服务/其它", 0),
    };
}

// One line per node as "name #cid", indented two spaces per level. Tree mismatches then show up as
// readable text differences.
QString Describe(const std::vector<TCategoryNode>& nodes, int depth = 0) {
    QString out;
    for (const auto& n : nodes) {
        out += QString(depth * 2, ' ') + QString::fromStdString(n.Name) + " #" +
               QString::number(n.Cid) + "\n";
        out += Describe(n.Children, depth + 1);
    }
    return out;
}

// The Used flags in record order, compared between the built and the scanned copies.
std::vector<bool> UsedFlags(const TCategoryList& records) {
    std::vector<bool> used;
    for (const auto& r : records)
        used.push_back(r.Used);
    return used;
}

// Rebuilds nodes from the widget using column 0 text and kCategoryIdRole. An item without that
// data reads as cid 0.
std::vector<TCategoryNode> NodesOf(QTreeWidgetItem* parent) {
    std::vector<TCategoryNode> nodes;
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* item = parent->child(i);
        nodes.push_back({U8(item->text(0)), item->data(0, kCategoryIdRole).toInt(), NodesOf(item)});
    }
    return nodes;
}

std::vector<TCategoryNode> NodesOf(QTreeWidget& tree) {
    return NodesOf(tree.invisibleRootItem());
}

// Counts only exact colour matches, so anti-aliased edge pixels count for neither colour.
int CountPixels(const QImage& image, QColor colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

} // namespace

class TestCatalog : public QObject {
    Q_OBJECT

private slots:
    // Per these rows: the id and name are trimmed, but the parent keeps its spaces. Characters
    // around the whole line are stripped. With no comma the line is all name; with one comma, id
    // and name. Commas past the second belong to the name.
    void parseLine_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("parentId");
        QTest::addColumn<QString>("name");

        QTest::newRow("group") << "1x,0,服饰/鞋/包"
                               << "1x"
                               << "0"
                               << "服饰/鞋/包";
        QTest::newRow("category") << "50013151,50018222,固态硬盘"
                                  << "50013151"
                                  << "50018222"
                                  << "固态硬盘";
        QTest::newRow("spaces around every field keep the parent's")
            << "  50013151 ,  1x  ,  固态硬盘  "
            << "50013151"
            << "  1x  "
            << "固态硬盘";
        QTest::newRow("control characters around the line") << "\t\x01"
                                                               "50013151,1x,固态硬盘\r\n"
                                                            << "50013151"
                                                            << "1x"
                                                            << "固态硬盘";
        QTest::newRow("spaces inside the name stay") << "7,1x, 男 装  外套 "
                                                     << "7"
                                                     << "1x"
                                                     << "男 装  外套";
        QTest::newRow("empty line") << ""
                                    << ""
                                    << ""
                                    << "";
        QTest::newRow("blank line") << " \t \r"
                                    << ""
                                    << ""
                                    << "";
        QTest::newRow("no comma: all name") << "  固态硬盘 "
                                            << ""
                                            << ""
                                            << "固态硬盘";
        QTest::newRow("one comma: no parent") << "50013151, 固态硬盘"
                                              << "50013151"
                                              << ""
                                              << "固态硬盘";
        QTest::newRow("commas only") << ",,"
                                     << ""
                                     << ""
                                     << "";
        QTest::newRow("leading comma") << ",1x,女装"
                                       << ""
                                       << "1x"
                                       << "女装";
        QTest::newRow("extra commas belong to the name") << "5,1x,a,b,c"
                                                         << "5"
                                                         << "1x"
                                                         << "a,b,c";
        QTest::newRow("space after the parent, none before") << "5,1x ,女装"
                                                             << "5"
                                                             << "1x "
                                                             << "女装";
        QTest::newRow("empty parent between commas") << "5,,女装"
                                                     << "5"
                                                     << ""
                                                     << "女装";

        // Capacities count GBK bytes and never split a character.
        const QString a45 = QString(45, 'a');
        QTest::newRow("45-byte ASCII name") << "1,1x," + a45 << "1"
                                            << "1x" << QString(40, 'a');
        QTest::newRow("45-byte name cut before a split character")
            << QString::fromStdString("1,1x,a" + Repeat("服", 22)) << "1"
            << "1x" << QString::fromStdString("a" + Repeat("服", 19));
        QTest::newRow("name of exactly 40 bytes")
            << QString::fromStdString("1,1x," + Repeat("鞋", 20)) << "1"
            << "1x" << QString::fromStdString(Repeat("鞋", 20));
        QTest::newRow("44-byte name") << QString::fromStdString("1,1x," + Repeat("鞋", 22)) << "1"
                                      << "1x" << QString::fromStdString(Repeat("鞋", 20));
        // GbkLength counts this character as four bytes. 38 + 4 = 42 exceeds 40, so it is dropped
        // whole; after 36 bytes it fits exactly.
        QTest::newRow("four-byte character that does not fit")
            << QString::fromStdString("1,1x," + std::string(38, 'b') + "😀") << "1"
            << "1x" << QString(38, 'b');
        QTest::newRow("four-byte character that fits")
            << QString::fromStdString("1,1x," + std::string(36, 'b') + "😀") << "1"
            << "1x" << QString::fromStdString(std::string(36, 'b') + "😀");
        QTest::newRow("long id") << QString::fromStdString(std::string(25, '7') + ",1x,n")
                                 << QString(20, '7') << "1x"
                                 << "n";
        QTest::newRow("double-byte id") << QString::fromStdString(Repeat("类", 11) + ",1x,n")
                                        << QString::fromStdString(Repeat("类", 10)) << "1x"
                                        << "n";
        // The two leading spaces count against the 20-byte parent, leaving room for 18 digits.
        QTest::newRow("untrimmed parent counts its spaces")
            << QString::fromStdString("1,  " + std::string(20, '9') + ",n") << "1"
            << QString::fromStdString("  " + std::string(18, '9')) << "n";
        // Untrimmed, the spaces would push characters out. Trimmed, the 20 包 make exactly 40
        // bytes.
        QTest::newRow("name trimmed before it is cut")
            << QString::fromStdString("1,1x,    " + Repeat("包", 20) + "   ") << "1"
            << "1x" << QString::fromStdString(Repeat("包", 20));
    }
    void parseLine() {
        QFETCH(QString, line);
        QFETCH(QString, id);
        QFETCH(QString, parentId);
        QFETCH(QString, name);
        // Besides the fields, every parsed record must start unused and within each capacity.
        const TCategoryRec rec = ParseCategoryLine(U8(line));
        QCOMPARE(QString::fromStdString(rec.Id), id);
        QCOMPARE(QString::fromStdString(rec.ParentId), parentId);
        QCOMPARE(QString::fromStdString(rec.Name), name);
        QVERIFY(!rec.Used);
        QVERIFY(GbkLength(rec.Id) <= kIdCapacity);
        QVERIFY(GbkLength(rec.ParentId) <= kParentIdCapacity);
        QVERIFY(GbkLength(rec.Name) <= kNameCapacity);
    }

    void splitText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TLines>("lines");

        // CR LF, lone LF and lone CR each end a line, and LF CR counts as two ends. A final line
        // end adds no empty line, and empty text gives no lines.
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << TLines{"a", "b"};
        QTest::newRow("no final line end") << QByteArray("a\r\nb") << TLines{"a", "b"};
        QTest::newRow("empty line kept") << QByteArray("a\r\n\r\nb\r\n") << TLines{"a", "", "b"};
        QTest::newRow("bare LF and CR") << QByteArray("a\nb\rc") << TLines{"a", "b", "c"};
        QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << TLines{"a", "", "b"};
        QTest::newRow("empty text") << QByteArray() << TLines{};
        QTest::newRow("one line end") << QByteArray("\r\n") << TLines{""};
        // The input bytes are GBK. The line must come back as the UTF-8 text given.
        QTest::newRow("GBK decoded") << QByteArray("1x,0,\xB7\xFE\xCA\xCE/\xD0\xAC/\xB0\xFC\r\n")
                                     << TLines{"1x,0,服饰/鞋/包"};
    }
    void splitText() {
        QFETCH(QByteArray, bytes);
        QFETCH(TLines, lines);
        QCOMPARE(SplitCatalogText(std::string_view(bytes.constData(), bytes.size())), lines);
    }

    void splitTextRejectsInvalidGbk() {
        // Text that does not decode as GBK throws rather than being split.
        QVERIFY_THROWS_EXCEPTION(vendrix::search::TDecodeError, SplitCatalogText("1x,0,\x81\r\n"));
    }

    // The embedded resource must be byte for byte the source tree's file, and its lines must be
    // what SplitCatalogText makes of those bytes.
    void resourceIsTheShippedFile() {
        QFile file(vendrix::testing::SourcePath(QStringLiteral("resources/Tree.txt")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray shipped = file.readAll();
        QVERIFY(!shipped.isEmpty());
        QCOMPARE(GetResourceStream("Tree", "TXT"), shipped);
        const TLines lines = GetResourceLines();
        QCOMPARE(lines.front(), std::string("1x,0,服饰/鞋/包"));
        QCOMPARE(lines, SplitCatalogText(std::string_view(shipped.constData(), shipped.size())));
    }

    void missingResourceThrows() {
        // Both a wrong type and a wrong name throw.
        QVERIFY_THROWS_EXCEPTION(TResourceError, GetResourceStream("Tree", "BITMAP"));
        QVERIFY_THROWS_EXCEPTION(TResourceError, GetResourceStream("Missing", "TXT"));
    }

    // Only a string made entirely of digits that fits in a 32-bit int gives a cid. Overflow,
    // letters, an empty string and a leading space all give 0.
    void categoryId_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("cid");
        QTest::newRow("eight digits") << "50013151" << 50013151;
        QTest::newRow("short") << "16" << 16;
        QTest::newRow("largest 32-bit") << "2147483647" << 2147483647;
        QTest::newRow("beyond 32 bits") << "2147483648" << 0;
        QTest::newRow("group") << "1x" << 0;
        QTest::newRow("digits then letters") << "123abc" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("spaced") << " 12" << 0;
    }
    void categoryId() {
        QFETCH(QString, id);
        QFETCH(int, cid);
        QCOMPARE(CategoryIdOf(U8(id)), cid);
    }

    void treeOfFixture() {
        TCategoryList records = ParseCatalog(kFixture);
        const auto tree = BuildCategoryTree(records);
        QCOMPARE(Describe(tree), Describe(FixtureTree()));
        // Placed: the nine groups and seven categories; the deeper, orphaned
        // and mis-parented ones stay unused.
        for (const auto& r : records) {
            const bool placed = r.Id != "50022889" && r.Id != "50022890" && r.Id != "99999901" &&
                                r.Id != "50012082";
            QVERIFY2(r.Used == placed, r.Id.c_str());
        }
    }

    // The indexed build must give the scans' result, quirks included.
    void treeMatchesScans_data() {
        QTest::addColumn<TLines>("lines");

        QTest::newRow("fixture") << kFixture;
        // 300's parent 200 comes later but is still found, since child scans cover the whole list.
        // 400 would be a fourth level and stays unplaced.
        QTest::newRow("a category whose parent is a later category")
            << WithGroups({"300,200,三级", "200,1x,二级", "400,300,四级", "201,1x,另一个二级"});
        // The first 100 is claimed first and takes both children, leaving the second 100 with
        // none.
        QTest::newRow("repeated category id")
            << WithGroups({"100,1x,甲", "100,1x,乙", "101,100,甲的子类", "102,100,又一个子类"});
        // "1x,1x" becomes a category of group 1x. Its child scan then looks for parent "1x" and
        // takes the siblings listed after it.
        QTest::newRow("a category with its group's id takes its siblings")
            << WithGroups({"10,1x,先", "1x,1x,同号", "11,1x,后", "12,1x,再后"});
        QTest::newRow("an x id after the groups starts a group")
            << WithGroups({"10,1x,甲", "x9,0,新组", "20,x9,乙", "21,20,丙"});
        QTest::newRow("an x id under a group is also its category")
            << WithGroups({"5x,2x,挂在二组", "30,5x,子类"});
        QTest::newRow("group that is a category's child") << WithGroups({"10,1x,甲", "3x,10,借号"});
        QTest::newRow("non-group among the first nine") << TLines{
            "1x,0,甲", "2x,0,乙", "10,1x,不在前九之外", "4x,0,丁", "5x,0,戊", "6x,0,己", "7x,0,庚",
            "8x,0,辛", "9x,0,壬", "11,1x,子",           "12,10,孙"};
        // Scans from index 9 find nothing in three records, so no categories are placed.
        QTest::newRow("fewer records than groups") << TLines{"1x,0,甲", "10,1x,乙", "20,10,丙"};
        // The 'x' test is case-sensitive: "1X" is neither a group nor matched as a parent.
        QTest::newRow("upper-case X is no group") << WithGroups({"1X,0,大写", "10,1X,子"});
        QTest::newRow("parent with spaces") << WithGroups({"10, 1x,甲", "11,1x ,乙", "12,1x,丙"});
        QTest::newRow("empty and broken lines")
            << WithGroups({"", "只有名字", "10,甲", ",1x,无号", "11,,空父"});
    }
    void treeMatchesScans() {
        QFETCH(TLines, lines);
        TCategoryList indexed = ParseCatalog(lines);
        TCategoryList scanned = indexed;
        const auto tree = BuildCategoryTree(indexed);
        const auto expected = BuildCategoryTreeByScans(scanned);
        QCOMPARE(Describe(tree), Describe(expected));
        QVERIFY(tree == expected);
        QCOMPARE(UsedFlags(indexed), UsedFlags(scanned));
    }

    // Small random catalogues over a handful of ids, so repeats, self-parents,
    // cycles and x ids meet in every combination the examples miss.
    void treeMatchesScansOnRandomCatalogues() {
        // The id pool includes "x", spaced ids and the empty id, so records meet as self-parents,
        // repeats and cycles.
        const std::vector<std::string> ids = {"1x", "2x", "x", "1", "2", "3", "4", " 1", "1 ", ""};
        // A fixed seed makes a failing round repeat the same catalogue.
        std::mt19937 random(20261213);
        for (int round = 0; round < 3000; ++round) {
            const int size = std::uniform_int_distribution<int>(0, 20)(random);
            TCategoryList records;
            for (int i = 0; i < size; ++i) {
                TCategoryRec r;
                r.Id = ids[random() % ids.size()];
                r.ParentId = ids[random() % ids.size()];
                r.Name = "n" + std::to_string(i);
                // About one record in 16 starts already used, covering records claimed before
                // building.
                r.Used = random() % 16 == 0;
                records.push_back(r);
            }
            TCategoryList scanned = records;
            const auto tree = BuildCategoryTree(records);
            const auto expected = BuildCategoryTreeByScans(scanned);
            // The failure message prints the round and both trees for comparison.
            if (!(tree == expected) || UsedFlags(records) != UsedFlags(scanned))
                QFAIL(qPrintable(QString("round %1:\n%2---\n%3")
                                     .arg(round)
                                     .arg(Describe(tree), Describe(expected))));
        }
    }

    void shippedCatalogueTree() {
        TCategoryList records = ParseCatalog(GetResourceLines());
        TCategoryList scanned = records;
        const auto tree = BuildCategoryTree(records);
        QVERIFY(tree == BuildCategoryTreeByScans(scanned));
        QCOMPARE(UsedFlags(records), UsedFlags(scanned));

        // The shipped file must give the nine groups, the first being the group for clothes, shoes
        // and bags.
        QCOMPARE(tree.size(), std::size_t(9));
        QCOMPARE(tree[0].Name, std::string("服饰/鞋/包"));
        // Searches the second group's categories for the SSD subcategory to pin one known cid.
        const TCategoryNode* ssd = nullptr;
        for (const auto& category : tree[1].Children)
            if (category.Name == "电脑硬件/台式整机/网络设备")
                for (const auto& sub : category.Children)
                    if (sub.Name == "固态硬盘")
                        ssd = &sub;
        QVERIFY(ssd);
        QCOMPARE(ssd->Cid, 50013151);
    }

    void fillTree() {
        QTreeWidget tree;
        // A leftover item that FillTree must replace.
        tree.addTopLevelItem(new QTreeWidgetItem(QStringList{"old"}));
        TCategoryList records = ParseCatalog(kFixture);
        // Runs in the first event processing, after the first group.
        bool updatesWhileFilling = true;
        int groupsWhileFilling = -1;
        // Queued, so it runs only when FillTree first processes events. The test expects that to
        // happen after one group, with updates off.
        QMetaObject::invokeMethod(
            this,
            [&] {
                updatesWhileFilling = tree.updatesEnabled();
                groupsWhileFilling = tree.topLevelItemCount();
            },
            Qt::QueuedConnection);
        FillTree(&tree, records);

        QVERIFY(!updatesWhileFilling);
        QCOMPARE(groupsWhileFilling, 1);
        QCOMPARE(Describe(NodesOf(tree)), Describe(FixtureTree()));
        QVERIFY(tree.updatesEnabled());
        // After filling, the first group is current and no group is expanded.
        QCOMPARE(tree.currentItem(), tree.topLevelItem(0));
        QCOMPARE(tree.currentItem()->text(0), QString("服饰/鞋/包"));
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            QVERIFY(!tree.topLevelItem(i)->isExpanded());
        // Filling from records builds the tree from them, so the first category at index 9 ends up
        // used.
        QVERIFY(records[9].Used);
    }

    void fillTreeTwiceReplacesItems() {
        QTreeWidget tree;
        TCategoryList records = ParseCatalog(kFixture);
        FillTree(&tree, BuildCategoryTree(records));
        tree.expandAll();
        // Expands everything and selects a category, so the second fill must reset both.
        tree.setCurrentItem(tree.topLevelItem(1)->child(0));
        FillTree(&tree, FixtureTree());
        QCOMPARE(Describe(NodesOf(tree)), Describe(FixtureTree()));
        QCOMPARE(tree.currentItem(), tree.topLevelItem(0));
        QVERIFY(!tree.topLevelItem(1)->isExpanded());
    }

    void fillTreeWithNothing() {
        QTreeWidget tree;
        TCategoryList none;
        // An empty catalogue leaves an empty tree with updates enabled again.
        FillTree(&tree, none);
        QCOMPARE(tree.topLevelItemCount(), 0);
        QVERIFY(tree.updatesEnabled());
    }

    // The tree may go while pending events are processed between groups.
    void fillTreeSurvivesTheTreeBeingDeleted() {
        // A raw pointer. The queued lambda deletes the tree while FillTree is processing events,
        // and the test expects FillTree to return normally afterwards.
        auto* tree = new QTreeWidget;
        QPointer<QTreeWidget> guard(tree);
        // Runs in the first event processing, after the first group.
        QMetaObject::invokeMethod(
            this, [tree] { delete tree; }, Qt::QueuedConnection);
        FillTree(tree, FixtureTree());
        QVERIFY(guard.isNull());
    }

    void dataThreadHandsRecordsToTheUiThread() {
        // A local copy of the fixture, handed to the thread.
        const TLines lines = kFixture;
        auto* thread = new TDataThread(lines);
        QPointer<TDataThread> guard(thread);
        std::shared_ptr<TCategoryList> received;
        QThread* receivedOn = nullptr;
        // The records arrive through a signal and must be delivered on the test's own thread,
        // equal to a direct parse of the same lines.
        connect(thread, &TDataThread::Parsed, this, [&](std::shared_ptr<TCategoryList> records) {
            received = std::move(records);
            receivedOn = QThread::currentThread();
        });
        thread->start();
        QTRY_VERIFY(received != nullptr);
        QCOMPARE(receivedOn, QThread::currentThread());
        QVERIFY(*received == ParseCatalog(lines));
        QTRY_VERIFY(guard.isNull()); // deleted itself once finished
    }

    void itemDrawing_data() {
        // "ours" means the delegate's fixed selection colours are used: for a selected row, with
        // or without focus.
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("ours");
        QTest::newRow("selected, focused") << true << true << true;
        QTest::newRow("selected, without focus") << true << false << true;
        QTest::newRow("not selected") << false << true << false;
    }
    void itemDrawing() {
        QFETCH(bool, selected);
        QFETCH(bool, active);
        QFETCH(bool, ours);

        QTreeWidget tree;
        tree.addTopLevelItem(new QTreeWidgetItem(QStringList{"固态硬盘"}));
        QFont font = tree.font();
        // Large text gives enough text-coloured pixels to count.
        font.setPixelSize(40);
        tree.setFont(font);
        TCategoryItemDelegate delegate;

        const QColor paper(255, 255, 255);
        QImage image(300, 60, QImage::Format_RGB32);
        image.fill(paper);
        QStyleOptionViewItem option;
        option.initFrom(&tree);
        option.rect = image.rect();
        option.font = font;
        option.state = QStyle::State_Enabled;
        if (selected)
            option.state |= QStyle::State_Selected;
        if (active)
            option.state |= QStyle::State_Active;
        {
            QPainter painter(&image);
            delegate.paint(&painter, option, tree.model()->index(0, 0));
        }
        const int area = image.width() * image.height();
        const int background = CountPixels(image, kSelectedBackground);
        const int text = CountPixels(image, kSelectedText);
        if (ours) {
            // A selected row must cover the whole image with the selection background, leaving no
            // paper, and show text in the selection text colour.
            QVERIFY2(background > area / 2, qPrintable(QString::number(background)));
            QVERIFY(text > 0);
            QCOMPARE(CountPixels(image, paper), 0);
        } else {
            // An unselected row keeps the paper background and the palette's text colour, with no
            // selection colours.
            QCOMPARE(background, 0);
            QCOMPARE(text, 0);
            QVERIFY(CountPixels(image, paper) > area / 2);
            QVERIFY(CountPixels(image, tree.palette().color(QPalette::Text)) > 0);
        }
    }

    // In a real tree the whole selected row is ours, its indentation included.
    void treeSelectionColours() {
        QTreeWidget tree;
        tree.setHeaderHidden(true);
        tree.resize(300, 200);
        // Installs the delegate on the tree; the check below confirms it is the item delegate.
        InstallCategoryItemDrawing(&tree);
        QVERIFY(qobject_cast<TCategoryItemDelegate*>(tree.itemDelegate()));
        FillTree(&tree, FixtureTree());
        QTreeWidgetItem* group = tree.topLevelItem(1);
        group->setExpanded(true);
        QTreeWidgetItem* selected = group->child(0);
        tree.setCurrentItem(selected);
        const QRect row = tree.visualItemRect(selected);
        const QRect other = tree.visualItemRect(tree.topLevelItem(0));
        const QImage image = tree.viewport()->grab().toImage();

        // The row starts more than 4 px in, so x = 2 lies in the indentation, which must still
        // carry the selection colour.
        QVERIFY(row.left() > 4); // indented below its group
        QCOMPARE(image.pixelColor(2, row.center().y()), kSelectedBackground);
        QCOMPARE(image.pixelColor(row.right() - 2, row.center().y()), kSelectedBackground);
        // The unselected first group must not carry the selection colour.
        QVERIFY(image.pixelColor(other.right() - 2, other.center().y()) != kSelectedBackground);
    }
};

QTEST_MAIN(TestCatalog)
#include "tst_catalog.moc"
