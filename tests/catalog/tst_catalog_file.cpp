/*
 * Reads the shipped category tree resource, splits it into CR LF lines, decodes each from strict
 * GBK and checks its form: byte-order marks, line endings, three fields, name length, the nine
 * fixed groups at the top in order, id syntax, repeats, and that each category reaches a group
 * within five levels. Check collects every fault as text in a TCatalogue rather than stopping at
 * the first. initTestCase runs Check once on the shipped file, and the later slots read its
 * Problems, Lines and Depth. faultsAreFound feeds hand-built byte strings to Check to prove that
 * each fault is reported.
 */
#include "TestPaths.h"
#include "catalog/CategoryRec.h"
#include "search/GbkText.h"

#include <QFile>
#include <QTest>

#include <algorithm>
#include <iconv.h>
#include <map>
#include <set>

using namespace vendrix::catalog;

namespace {

// The first nine lines of a catalogue must be exactly these, in this order, each with parent "0".
const std::vector<std::pair<std::string, std::string>> kGroups = {
    {"1x", "服饰/鞋/包"},        {"2x", "手机/数码/办公/家电"}, {"3x", "家居/母婴/食品"},
    {"4x", "美容护肤/个人护理"}, {"5x", "文体/汽车"},           {"6x", "珠宝/首饰"},
    {"7x", "收藏/爱好"},         {"8x", "游戏/话费"},           {"9x", "生活服务/其它"}};

// Strict GBK (not its GB18030 superset) to UTF-8; false when the bytes are not GBK.
bool StrictGbkToUtf8(const std::string& in, std::string& out) {
    // Plain GBK has no four-byte sequences, so GB18030 text fails here, as the four-byte row
    // expects.
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // A two-byte GBK character becomes at most three UTF-8 bytes, so twice the input size leaves
    // room.
    out.assign(in.size() * 2 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    // iconv returns -1 and stops at the first sequence it cannot convert.
    const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    // Keeps only the bytes written; after a failure, out holds the prefix converted so far.
    out.resize(out.size() - dstLeft);
    return ok;
}

// One to eight decimal digits with no leading zero: "50010001" passes, while "500100011" (nine
// digits), "5001a" and group ids such as "1x" fail.
bool IsCategoryId(const std::string& id) {
    if (id.empty() || id.size() > 8 || id[0] == '0')
        return false;
    for (char c : id)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// What is read from a catalogue file: its lines in UTF-8 and every fault of
// form found on the way.
struct TCatalogue {
    std::vector<std::string> Lines;
    QStringList Problems;
    // Holds only the categories whose chain reaches a group within five levels.
    std::map<std::string, int> Depth; // category id -> levels below its group
};

TCatalogue Check(const QByteArray& bytes) {
    TCatalogue c;
    auto problem = [&](const QString& text) { c.Problems << text; };
    const std::string raw = bytes.toStdString();
    // The UTF-8, UTF-16 LE and UTF-16 BE marks.
    if (raw.starts_with("\xEF\xBB\xBF") || raw.starts_with("\xFF\xFE") ||
        raw.starts_with("\xFE\xFF"))
        problem("byte-order mark");
    if (!raw.ends_with("\r\n"))
        problem("last line without CR LF");

    // Splits on CR LF; a trailing CR LF ends the loop with start equal to the size, so no empty
    // last line is added, and a last line without one sets start past the end.
    std::size_t start = 0;
    while (start < raw.size()) {
        std::size_t end = raw.find("\r\n", start);
        if (end == std::string::npos)
            end = raw.size();
        const std::string line = raw.substr(start, end - start);
        start = end + 2;
        const int number = int(c.Lines.size()) + 1;
        if (line.find_first_of("\r\n") != std::string::npos)
            problem(QString("line %1: bare CR or LF").arg(number));
        std::string utf8;
        if (!StrictGbkToUtf8(line, utf8))
            problem(QString("line %1: not GBK").arg(number));
        // Lines that fail to decode are still kept, so later line numbers stay aligned.
        c.Lines.push_back(utf8);
    }

    std::map<std::string, std::string> parentOf;
    for (std::size_t i = 0; i < c.Lines.size(); ++i) {
        const std::string& line = c.Lines[i];
        const QString at = QString("line %1: ").arg(i + 1);
        // Exactly two commas, so a name cannot hold a comma: "女,装" gives three and is rejected.
        if (std::count(line.begin(), line.end(), ',') != 2) {
            problem(at + "not three fields");
            continue;
        }
        const TCategoryRec rec = ParseCategoryLine(line);
        // Rejoining the parsed fields must give back the line, and the parent must not change when
        // trimmed; " 1x" trips this.
        if (rec.Id + "," + rec.ParentId + "," + rec.Name != line ||
            TrimLine(rec.ParentId) != rec.ParentId)
            problem(at + "spaces around a field or a cut field");
        // Length is counted in GBK bytes: 31 ASCII letters fail, while 15 two-byte characters are
        // exactly 30.
        if (rec.Name.empty() || vendrix::search::GbkLength(rec.Name) > 30)
            problem(at + "name empty or over 30 bytes");
        // Group lines skip the id checks and are not put in parentOf, so the walk below stops at
        // them.
        if (i < kGroups.size()) {
            if (rec.Id != kGroups[i].first || rec.ParentId != "0" || rec.Name != kGroups[i].second)
                problem(at + "not the group " + QString::fromStdString(kGroups[i].first));
            continue;
        }
        if (!IsCategoryId(rec.Id))
            problem(at + "id is not a decimal of up to 8 digits");
        // The first line with an id is kept; each later one is reported.
        if (!parentOf.emplace(rec.Id, rec.ParentId).second)
            problem(at + "repeated id " + QString::fromStdString(rec.Id));
    }
    if (c.Lines.size() < kGroups.size())
        problem("fewer lines than groups");

    // Every category must reach a group through existing parents, at most
    // five levels below it.
    auto isGroup = [](const std::string& id) {
        return std::any_of(kGroups.begin(), kGroups.end(), [&](auto& g) { return g.first == id; });
    };
    // depth counts levels below a group: a direct child has 1. The walk stops at a group, at a
    // missing parent, or once depth reaches 6. With the chain 16→15→14→13→12→11→1x, the group is
    // reached at depth 6, so 16 is reported; a cycle such as 11↔12 keeps bouncing until depth 6.
    for (const auto& [id, parent] : parentOf) {
        std::string at = parent;
        int depth = 1;
        while (!isGroup(at) && depth <= 5) {
            const auto up = parentOf.find(at);
            if (up == parentOf.end())
                break;
            at = up->second;
            ++depth;
        }
        if (isGroup(at) && depth <= 5)
            c.Depth[id] = depth;
        else
            problem("category " + QString::fromStdString(id) +
                    " has a missing parent or is nested too deep");
    }
    return c;
}

QByteArray Gbk(const std::string& utf8) {
    return QByteArray::fromStdString(vendrix::search::Utf8ToGbk(utf8));
}

std::string GroupLines() {
    std::string out;
    for (const auto& [id, name] : kGroups)
        out += id + ",0," + name + "\r\n";
    return out;
}

} // namespace

class TestCatalogFile : public QObject {
    Q_OBJECT

    QByteArray FBytes;
    TCatalogue FCatalogue;

private slots:
    void initTestCase() {
        QFile file(vendrix::testing::SourcePath(QStringLiteral("resources/Tree.txt")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        FBytes = file.readAll();
        FCatalogue = Check(FBytes);
    }

    // Any fault in the shipped file fails the test and shows the full list.
    void shippedFileHasNoFaults() { QCOMPARE(FCatalogue.Problems, QStringList()); }

    // The checks themselves must see each fault.
    void faultsAreFound_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");

        const std::string groups = GroupLines();
        const std::string good = groups + "50010001,1x,女装\r\n";
        // An empty expected problem means Check must report nothing at all.
        QTest::newRow("well-formed") << Gbk(good) << "";
        QTest::newRow("bom") << "\xEF\xBB\xBF" + Gbk(good) << "byte-order mark";
        QTest::newRow("LF only") << Gbk(groups + "50010001,1x,女装\n") << "last line without";
        QTest::newRow("bare LF inside")
            << Gbk(groups + "50010001,1x,女装\n50010002,1x,男装\r\n") << "line 10: bare CR or LF";
        QTest::newRow("UTF-8 bytes") << QByteArray::fromStdString(good) << "not GBK";
        QTest::newRow("four-byte GB18030")
            << Gbk(groups + "50010001,1x,女装😀\r\n") << "line 10: not GBK";
        // Swaps the first group line for one with a shortened name, keeping the rest of the good
        // text.
        QTest::newRow("group renamed") << Gbk("1x,0,服饰\r\n" + good.substr(good.find('\n') + 1))
                                       << "line 1: not the group 1x";
        QTest::newRow("groups out of order")
            << Gbk(groups.substr(groups.find('\n') + 1) + groups.substr(0, groups.find('\n') + 1))
            << "line 1: not the group 1x";
        QTest::newRow("two fields") << Gbk(groups + "50010001,女装\r\n") << "not three fields";
        QTest::newRow("four fields") << Gbk(groups + "50010001,1x,女,装\r\n") << "not three fields";
        QTest::newRow("spaced parent") << Gbk(groups + "50010001, 1x,女装\r\n") << "spaces";
        QTest::newRow("long name")
            << Gbk(groups + "50010001,1x," + std::string(31, 'a') + "\r\n") << "over 30 bytes";
        QTest::newRow("nine-digit id") << Gbk(groups + "500100011,1x,女装\r\n") << "not a decimal";
        QTest::newRow("letters in id") << Gbk(groups + "5001a,1x,女装\r\n") << "not a decimal";
        QTest::newRow("repeated id") << Gbk(good + "50010001,2x,男装\r\n") << "repeated id";
        QTest::newRow("missing parent")
            << Gbk(good + "50010002,50019999,T恤\r\n") << "category 50010002 has a missing parent";
        QTest::newRow("parent cycle") << Gbk(groups + "11,12,甲\r\n12,11,乙\r\n")
                                      << "category 11 has a missing parent or is nested too deep";
        QTest::newRow("six levels deep")
            << Gbk(groups + "11,1x,a\r\n12,11,b\r\n13,12,c\r\n14,13,d\r\n15,14,e\r\n16,15,f\r\n")
            << "category 16 has a missing parent or is nested too deep";
    }
    void faultsAreFound() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        const QStringList problems = Check(bytes).Problems;
        if (problem.isEmpty()) {
            QCOMPARE(problems, QStringList());
            return;
        }
        // Substring match, so the expected text may be a prefix of the message; on failure all
        // problems are printed.
        QVERIFY2(std::any_of(problems.begin(), problems.end(),
                             [&](const QString& p) { return p.contains(problem); }),
                 qPrintable(problems.join("; ")));
    }

    void levelCounts_data() {
        QTest::addColumn<int>("fromDepth");
        QTest::addColumn<int>("toDepth");
        QTest::addColumn<int>("atLeast");
        // Minimum counts of categories by depth in the shipped file; the last two ranges overlap
        // and are checked independently.
        QTest::newRow("categories of a group") << 1 << 1 << 60;
        QTest::newRow("their categories") << 2 << 2 << 600;
        QTest::newRow("below the tree's levels") << 3 << 5 << 100;
        QTest::newRow("four or five below a group") << 4 << 5 << 100;
    }
    void levelCounts() {
        QFETCH(int, fromDepth);
        QFETCH(int, toDepth);
        QFETCH(int, atLeast);
        const auto count =
            std::count_if(FCatalogue.Depth.begin(), FCatalogue.Depth.end(), [&](const auto& entry) {
                return entry.second >= fromDepth && entry.second <= toDepth;
            });
        QVERIFY2(count >= atLeast, qPrintable(QString::number(count)));
    }

    void solidStateDiskSitsUnderComputerHardware() {
        std::map<std::string, TCategoryRec> byId;
        // Parses every line, groups included; a later line with the same id overwrites an earlier
        // one.
        for (const std::string& line : FCatalogue.Lines) {
            TCategoryRec rec = ParseCategoryLine(line);
            byId[rec.Id] = rec;
        }
        // at() throws if the id is absent, which fails the test.
        const TCategoryRec& ssd = byId.at("50013151");
        QCOMPARE(ssd.Name, std::string("固态硬盘"));
        const TCategoryRec& hardware = byId.at(ssd.ParentId);
        QCOMPARE(hardware.Name, std::string("电脑硬件/台式整机/网络设备"));
        QCOMPARE(hardware.ParentId, std::string("2x"));
    }
};

QTEST_MAIN(TestCatalogFile)
#include "tst_catalog_file.moc"
