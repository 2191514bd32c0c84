// Export to spreadsheets: cells that stay text, files written whole.
#include "desk/core/Export.h"
#include "render/ResultPage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace vendrix::desk;

class TExportTest : public QObject {
    Q_OBJECT

private slots:
    void cell_data();
    void cell();
    void csvFileReadsBack();
    void jsonFileReadsBack();
    void failedWriteKeepsOldFile();
    void fileNames_data();
    void fileNames();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
    void throughALink();
    void answerToExport_data();
    void answerToExport();
};

// Rows for cell(), each pairing raw text with the exact CSV cell CsvCell must return. Per these
// rows, a comma, quote, CR or LF makes the whole cell quoted, with inner quotes doubled. A leading
// =, +, -, @, tab or CR gets an apostrophe put in front.
void TExportTest::cell_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell");
    QTest::newRow("plain") << "abc"
                           << "abc";
    QTest::newRow("Chinese") << "新款包包 女"
                             << "新款包包 女";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("comma") << "a,b"
                           << "\"a,b\"";
    QTest::newRow("quotes") << "24\" \"寸\""
                            << "\"24\"\" \"\"寸\"\"\"";
    QTest::newRow("new line") << "a\nb"
                              << "\"a\nb\"";
    QTest::newRow("CR LF") << "a\r\nb"
                           << "\"a\r\nb\"";
    // The apostrophe goes in front first. Because the text holds quotes, the whole cell is then
    // quoted and each quote doubled.
    QTest::newRow("formula =") << "=HYPERLINK(\"http://x\")"
                               << "\"'=HYPERLINK(\"\"http://x\"\")\"";
    QTest::newRow("formula +") << "+1+2"
                               << "'+1+2";
    QTest::newRow("formula -") << "-2+3"
                               << "'-2+3";
    QTest::newRow("formula @") << "@SUM(A1)"
                               << "'@SUM(A1)";
    // A leading tab gets the apostrophe but no quotes, since a tab alone does not force quoting in
    // these rows.
    QTest::newRow("leading tab") << "\t=1"
                                 << "'\t=1";
    // A leading CR is both prefixed and quoted, because the CR also forces quoting.
    QTest::newRow("leading CR") << "\r=1"
                                << "\"'\r=1\"";
    // Only the first character counts: an = later in the text is left as it is.
    QTest::newRow("= inside") << "a=b"
                              << "a=b";
    // A leading apostrophe already there is neither doubled nor quoted.
    QTest::newRow("apostrophe") << "'x"
                                << "'x";
}

void TExportTest::cell() {
    QFETCH(QString, text);
    QFETCH(QString, cell);
    // The text goes to std::string and back as UTF-8, so the Chinese row also checks that CsvCell
    // keeps multi-byte characters intact.
    QCOMPARE(QString::fromStdString(CsvCell(text.toStdString())), cell);
}

namespace {

// Two sample items. The first title mixes a formula start, a comma, quotes and a newline, so one
// row exercises every escaping rule. The second item is a copy with a plain title and no post fee.
std::vector<TFoundItem> Items() {
    TFoundItem a;
    a.Iid = "520000000017";
    a.Title = "=cmd|' /C calc'!A0 新款,\"包包\"\n第二行";
    a.Nick = "杭州小店";
    a.City = "杭州";
    // Money is kept in cents: 12800 and 1000 later show up in the export as 128.00 and 138.00.
    a.PriceCents = 12800;
    a.PostFeeCents = 1000;
    a.Volume = 12;
    a.Score = 7;
    a.Link = "http://127.0.0.1:8930/auction/item_detail.jhtml?item_id=520000000017";
    // b copies every field of a and then overrides three, so the two rows differ only in id, title
    // and post fee.
    TFoundItem b = a;
    b.Iid = "520000000034";
    b.Title = "普通标题";
    b.PostFeeCents = 0;
    return {a, b};
}

// Splits RFC 4180 text into rows of cells.
QList<QStringList> ReadCsv(const QString& text) {
    // Starts with one empty row so the first cell has a row to land in.
    QList<QStringList> rows{{}};
    QString cell;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Inside quotes, a doubled quote is one literal quote and a lone quote ends the quoted
        // part. Commas and line breaks there are kept as text.
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.last() << cell;
            cell.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.last() << cell;
            cell.clear();
            rows << QStringList{};
            ++i;
        } else {
            cell += c;
        }
    }
    // A trailing CRLF leaves an empty last row with no pending cell. Dropping it makes "a\r\n"
    // read as one row [["a"]], not two.
    if (rows.last().isEmpty() && cell.isEmpty())
        rows.removeLast();
    return rows;
}

} // namespace

void TExportTest::csvFileReadsBack() {
    QTemporaryDir dir;
    // A non-ASCII file name checks that WriteExport handles such paths.
    const QString path = dir.filePath("结果.csv");
    QString error;
    QVERIFY(WriteExport(path, ItemsCsv(Items()), &error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file must begin with the UTF-8 byte order mark, which is cut off before parsing.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const auto rows = ReadCsv(QString::fromUtf8(bytes.mid(3)));
    // One header row plus one row per item.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].first(), QString("编号"));
    // The row with the multi-line, comma-laden title still splits into as many cells as the
    // header, so no separator leaked out of the escaping.
    QCOMPARE(rows[1].size(), rows[0].size());
    // Unquoted, the title comes back whole with CsvCell's apostrophe in front. Column 4 is the
    // 12800-cent price and column 6 that price plus the 1000-cent post fee.
    QCOMPARE(rows[1][1], QString("'=cmd|' /C calc'!A0 新款,\"包包\"\n第二行"));
    QCOMPARE(rows[1][4], QString("128.00"));
    QCOMPARE(rows[1][6], QString("138.00"));
    // With no post fee, column 6 equals the price.
    QCOMPARE(rows[2][1], QString("普通标题"));
    QCOMPARE(rows[2][6], QString("128.00"));
}

void TExportTest::jsonFileReadsBack() {
    TWatchedItem w;
    w.Item = Items()[0];
    // A target of 9900 cents is expected back in the JSON as 99.0.
    w.TargetCents = 9900;
    w.Note = "等双十一";
    QTemporaryDir dir;
    const QString path = dir.filePath("watched.json");
    QVERIFY(WriteExport(path, WatchedJson({w}), nullptr));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonArray a = QJsonDocument::fromJson(f.readAll()).array();
    QCOMPARE(a.size(), 1);
    const QJsonObject o = a[0].toObject();
    QCOMPARE(o["title"].toString(), QString::fromStdString(w.Item.Title));
    // Money as numbers.
    QVERIFY(o["landed"].isDouble());
    // Landed is price plus post fee: 12800 + 1000 cents gives 138.0.
    QCOMPARE(o["landed"].toDouble(), 138.0);
    QCOMPARE(o["target"].toDouble(), 99.0);
    // Only Item, TargetCents and Note are set here, so lowest_landed comes out as JSON null and
    // change as 0.
    QVERIFY(o["lowest_landed"].isNull());
    QCOMPARE(o["state"].toString(), QString("尚未读取"));
    QCOMPARE(o["change"].toDouble(), 0.0);
    QCOMPARE(o["note"].toString(), QString("等双十一"));
}

void TExportTest::failedWriteKeepsOldFile() {
    QTemporaryDir dir;
    QString error;
    // A missing folder is not created, so the write fails. The error text carries the fixed phrase
    // that these checks look for.
    QVERIFY(!WriteExport(dir.filePath("no/such/folder/x.csv"), "a", &error));
    QVERIFY(error.contains("无法写入"));
    // A path that is a folder: the write fails and the folder stays.
    QVERIFY(!WriteExport(dir.path(), "a", &error));
    QVERIFY(QFileInfo(dir.path()).isDir());
}

// Rows for ExportFileName. The text is trimmed and each character a file name cannot hold becomes
// an underscore. The stem is cut to 40 characters, then the date is appended as yyyyMMdd with a
// .csv suffix.
void TExportTest::fileNames_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("name");
    QTest::newRow("keyword") << "包包"
                             << "包包-20261214.csv";
    // Outer spaces are trimmed and \x01 also becomes an underscore. The ? and " between e and f
    // give the double underscore.
    QTest::newRow("what a file name cannot hold") << " a/b\\c:d*e?\"f<g>h|i\x01 "
                                                  << "a_b_c_d_e__f_g_h_i_-20261214.csv";
    // Fifty copies of one character are cut to forty; the cut counts QString characters, not
    // bytes.
    QTest::newRow("cut") << QString(50, QChar(0x58F6))
                         << QString(40, QChar(0x58F6)) + "-20261214.csv";
    // Trimming spaces leaves nothing, so a fixed stem is used instead.
    QTest::newRow("nothing left") << "   "
                                  << "导出-20261214.csv";
}

void TExportTest::fileNames() {
    QFETCH(QString, what);
    QFETCH(QString, name);
    QCOMPARE(ExportFileName(what, QDate(2026, 12, 14)), name);
}

void TExportTest::fullDiskKeepsOldFile_data() {
    QTest::addColumn<int>("bytes");
    // Smaller than Qt's write buffer (the write itself "succeeds"), and larger.
    QTest::newRow("fits the buffer") << 100;
    QTest::newRow("beyond the buffer") << 100000;
}

// A disk that takes no more than 16 bytes a file (RLIMIT_FSIZE): the export
// fails, says so, and the old file is untouched.
void TExportTest::fullDiskKeepsOldFile() {
    QFETCH(int, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath("old.csv");
    // The block closes the file before the size limit is lowered, so the old content is fully on
    // disk first.
    const QByteArray old = "iid,title\r\n1,an export of before\r\n";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(old), old.size());
    }
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the test
    // process. The handler and limit are put back before the result is checked.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, which lets the saved value be set back afterwards.
    small.rlim_cur = 16;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    QString error;
    // Both sizes exceed the 16-byte limit. With 100 bytes the data fits in Qt's buffer, so the
    // failure only surfaces when it is flushed.
    const bool written =
        WriteExport(path, std::string(static_cast<std::size_t>(bytes), 'x'), &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    QVERIFY(!written);
    QVERIFY2(error.contains("无法写入"), qPrintable(error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old);
    // The folder holds nothing but old.csv, so the failed write left no other file behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.csv"});
}

void TExportTest::answerToExport_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("titles"); // the export's; none when the answer is refused
    // Builds a search answer with the given total and a single item whose title is spliced in raw.
    const auto answer = [](const QByteArray& total, const QByteArray& title) {
        return R"({"items_search_response":{"total_results":)" + total +
               R"(,"item_search":{"items":{"item":[{"iid":7,"title":")" + title +
               R"(","price":"1.00"}]}}}})";
    };
    // Highlight markup is stripped: the bare and the escaped-quote attribute forms must both give
    // the plain title.
    QTest::newRow("highlight, bare")
        << answer("1", "新款<span class=H>包包</span>") << QStringList{"新款包包"};
    QTest::newRow("highlight, quoted")
        << answer("1", R"(新款<span class=\"H\">包包</span>)") << QStringList{"新款包包"};
    // A negative or fractional total makes both readers refuse the answer, so the export gets no
    // rows.
    QTest::newRow("negative total") << answer("-1", "x") << QStringList{};
    QTest::newRow("total a fraction") << answer("1.5", "x") << QStringList{};
    QTest::newRow("error answer")
        << QByteArray(R"({"error_response":{"code":7,"msg":"App Call Limited"}})") << QStringList{};
}

// The desk and the card page read an answer alike: what the page refuses the
// desk refuses, and a title reaches the export as plain text.
void TExportTest::answerToExport() {
    QFETCH(QByteArray, body);
    QFETCH(QStringList, titles);
    const std::string text = body.toStdString();
    // The same text goes through both readers so their verdicts can be compared.
    const TFoundPage page = ReadFoundPage(text, "http://site", 200);
    const auto shown = vendrix::render::ComputeResults(text, 40, 1, false, "", "");
    QCOMPARE(page.Ok, !shown.Failed);
    // Ok must match whether titles are expected, tying each row to accept or refuse.
    QCOMPARE(page.Ok, !titles.isEmpty());
    const auto rows = ReadCsv(QString::fromStdString(ItemsCsv(page.Items)));
    QStringList got;
    // Row 0 is the header, so titles are read from row 1 on, column 1.
    for (qsizetype i = 1; i < rows.size(); ++i)
        got << rows[i][1];
    QCOMPARE(got, titles);
    // The link is built from the base passed to ReadFoundPage and the item's iid 7.
    if (page.Ok)
        QCOMPARE(QString::fromStdString(page.Items[0].Link),
                 QString("http://site/auction/item_detail.jhtml?item_id=7"));
}

// The file chosen is a link to the user's file elsewhere: the export goes
// into that file, the link stays a link; a failed one leaves both as they were.
void TExportTest::throughALink() {
    QTemporaryDir dir;
    // The target sits in a subfolder, so that folder's permissions can change without touching the
    // folder that holds the link.
    QVERIFY(QDir(dir.path()).mkpath("elsewhere"));
    const QString target = dir.filePath("elsewhere/data.csv");
    const QString link = dir.filePath("data.csv");
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    QVERIFY(QFile::link(target, link));
    // Writing through the link replaces the target's content.
    QVERIFY(WriteExport(link, "new", nullptr));
    QVERIFY(QFileInfo(link).isSymLink());
    QFile written(target);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("new"));
    // Closed so the same QFile can be opened again for the second check.
    written.close();
    // Into a folder that cannot be written: nothing changes.
    QFile::setPermissions(dir.filePath("elsewhere"), QFile::ReadOwner | QFile::ExeOwner);
    // The 1-byte size limit is added too, so the write fails even where the permission change
    // alone would not stop it.
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    QString error;
    const bool again = WriteExport(link, "much newer", &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    // Write permission is restored before the checks, so QTemporaryDir can remove the folder even
    // if a check fails.
    QFile::setPermissions(dir.filePath("elsewhere"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!again);
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The target still holds the first export.
    QCOMPARE(written.readAll(), QByteArray("new"));
}

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TExportTest)
#include "tst_export.moc"
