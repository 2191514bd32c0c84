/*
 * Turns found items, watched items and an item's price history into CSV or JSON text, names the
 * export file and writes it whole. CSV text starts with a UTF-8 byte-order mark and a header row,
 * and each row passes through CsvRow and CsvCell, with money formatted by FormatCents. JSON text
 * is built from QJsonObjects, with money as yuan numbers. Watched exports reuse the item helpers
 * and append watch-specific columns or keys. WriteExport goes through QSaveFile, so a failed write
 * leaves any existing file at the path untouched.
 */
#include "desk/core/Export.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace vendrix::desk {

std::string CsvCell(std::string_view text) {
    std::string cell;
    // Reserves room for a leading ' and the two enclosing quotes.
    cell.reserve(text.size() + 3);
    // The guard runs before quoting, so the ' ends up inside the quotes: =1,2 becomes '=1,2, and
    // then, because it holds a comma, it is wrapped in double quotes.
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                          text[0] == '\t' || text[0] == '\r'))
        cell += '\'';
    cell += text;
    if (cell.find_first_of(",\"\r\n") == std::string::npos)
        return cell;
    std::string quoted = "\"";
    // Each quote is doubled inside the quoted cell: a"b becomes "a""b".
    for (char c : cell) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string CsvRow(const std::vector<std::string>& cells) {
    std::string row;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i)
            row += ',';
        row += CsvCell(cells[i]);
    }
    // Every row, the last one included, ends with CR LF.
    row += "\r\n";
    return row;
}

namespace {

// Prepended to each CSV export so the text is marked as UTF-8.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Cents as a JSON number of yuan: 12850 -> 128.5.
double YuanNumber(std::int64_t cents) {
    return static_cast<double>(cents) / 100.0;
}

std::vector<std::string> ItemHeader() {
    // The column order must match ItemCells, and WatchedCsv appends its extra columns after these
    // ten.
    return {"编号", "标题", "卖家", "所在地", "价格", "运费", "到手价", "销量", "信用", "链接"};
}

std::vector<std::string> ItemCells(const TFoundItem& f) {
    // PicUrl is left out of the CSV but kept in the JSON object.
    return {f.Iid,
            f.Title,
            f.Nick,
            f.City,
            FormatCents(f.PriceCents),
            FormatCents(f.PostFeeCents),
            FormatCents(f.LandedCents()),
            std::to_string(f.Volume),
            std::to_string(f.Score),
            f.Link};
}

QJsonObject ItemObject(const TFoundItem& f) {
    QJsonObject o;
    o["iid"] = QString::fromStdString(f.Iid);
    o["title"] = QString::fromStdString(f.Title);
    o["nick"] = QString::fromStdString(f.Nick);
    o["city"] = QString::fromStdString(f.City);
    // Money as numbers (yuan), as a program reading the file expects.
    o["price"] = YuanNumber(f.PriceCents);
    o["post_fee"] = YuanNumber(f.PostFeeCents);
    o["landed"] = YuanNumber(f.LandedCents());
    o["volume"] = f.Volume;
    o["score"] = f.Score;
    o["link"] = QString::fromStdString(f.Link);
    o["pic_url"] = QString::fromStdString(f.PicUrl);
    return o;
}

std::string Money(const std::optional<std::int64_t>& cents) {
    // An absent amount gives an empty cell rather than 0.00.
    return cents ? FormatCents(*cents) : std::string();
}

QString TimeText(std::int64_t t) {
    // Zero means unknown and gives empty text; other values are shown in local time to the minute.
    return t ? QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd HH:mm"))
             : QString();
}

std::string StateName(const TWatchedItem& w) {
    // An item that has never been read is reported as such, whatever its Listing value.
    if (w.LastRead == 0)
        return "尚未读取";
    return w.Listing == EListing::Delisted ? "已下架"
           : w.Listing == EListing::Gone   ? "已找不到"
                                           : "在售";
}

// The landed price now against the first one seen: "+12.00", "-3.50", "0.00".
std::int64_t Change(const TWatchedItem& w) {
    // With no first landed price recorded, the change is 0. For example, a first price of 10000
    // and a current one of 11200 give 1200, shown as +12.00.
    return w.Item.LandedCents() - w.FirstLandedCents.value_or(w.Item.LandedCents());
}

} // namespace

std::string ItemsCsv(const std::vector<TFoundItem>& items) {
    std::string out(kBom);
    out += CsvRow(ItemHeader());
    for (const TFoundItem& f : items)
        out += CsvRow(ItemCells(f));
    return out;
}

std::string ItemsJson(const std::vector<TFoundItem>& items) {
    QJsonArray array;
    for (const TFoundItem& f : items)
        array.append(ItemObject(f));
    return QJsonDocument(array).toJson(QJsonDocument::Indented).toStdString();
}

std::string WatchedCsv(const std::vector<TWatchedItem>& items) {
    std::string out(kBom);
    // The seven extra headers must stay in step with the seven cells pushed for each item below.
    auto header = ItemHeader();
    for (const char* extra :
         {"目标价", "最低到手价", "首次看到", "最后看到", "变化", "状态", "备注"})
        header.push_back(extra);
    out += CsvRow(header);
    for (const TWatchedItem& w : items) {
        auto cells = ItemCells(w.Item);
        cells.push_back(Money(w.TargetCents));
        cells.push_back(Money(w.LowestLandedCents));
        // When there is no first-seen time, the time the item was added is shown instead.
        cells.push_back(TimeText(w.FirstSeen ? w.FirstSeen : w.Added).toStdString());
        cells.push_back(TimeText(w.LastSeen).toStdString());
        // Only a positive change gets an explicit +; FormatCents already puts - before a negative
        // one, and zero shows as 0.00.
        cells.push_back((Change(w) > 0 ? "+" : "") + FormatCents(Change(w)));
        cells.push_back(StateName(w));
        cells.push_back(w.Note);
        out += CsvRow(cells);
    }
    return out;
}

std::string WatchedJson(const std::vector<TWatchedItem>& items) {
    QJsonArray array;
    for (const TWatchedItem& w : items) {
        QJsonObject o = ItemObject(w.Item);
        // Absent amounts become JSON null rather than 0.
        o["target"] = w.TargetCents ? QJsonValue(YuanNumber(*w.TargetCents)) : QJsonValue();
        o["lowest_landed"] =
            w.LowestLandedCents ? QJsonValue(YuanNumber(*w.LowestLandedCents)) : QJsonValue();
        o["first_seen"] = TimeText(w.FirstSeen ? w.FirstSeen : w.Added);
        o["last_seen"] = TimeText(w.LastSeen);
        o["change"] = YuanNumber(Change(w));
        o["state"] = QString::fromStdString(StateName(w));
        o["note"] = QString::fromStdString(w.Note);
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented).toStdString();
}

std::string HistoryCsv(const TFoundItem& item, const std::vector<TObservation>& history) {
    std::string out(kBom);
    out += CsvRow({"编号", "标题", "时间", "价格", "运费", "到手价", "销量"});
    for (const TObservation& o : history)
        out += CsvRow({item.Iid, item.Title, TimeText(o.Time).toStdString(),
                       FormatCents(o.PriceCents), FormatCents(o.PostFeeCents),
                       FormatCents(o.LandedCents()), std::to_string(o.Volume)});
    return out;
}

std::string HistoryJson(const TFoundItem& item, const std::vector<TObservation>& history) {
    QJsonArray points;
    for (const TObservation& o : history) {
        QJsonObject p;
        p["time"] = TimeText(o.Time);
        p["price"] = YuanNumber(o.PriceCents);
        p["post_fee"] = YuanNumber(o.PostFeeCents);
        p["landed"] = YuanNumber(o.LandedCents());
        p["volume"] = o.Volume;
        points.append(p);
    }
    QJsonObject o;
    o["iid"] = QString::fromStdString(item.Iid);
    o["title"] = QString::fromStdString(item.Title);
    o["history"] = points;
    return QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString();
}

QString ExportFileName(const QString& what, const QDate& date) {
    QString name;
    // The name is trimmed first, then each control or reserved character is replaced one for one.
    // For example, "a/b:c" becomes "a_b_c-<yyyyMMdd>.csv".
    for (const QChar c : what.trimmed()) {
        const bool unsafe =
            c.category() == QChar::Other_Control || QStringLiteral("/\\:*?\"<>|").contains(c);
        name += unsafe ? QChar('_') : c;
    }
    if (name.size() > 40)
        name = name.left(40);
    // A name that was empty or all white space gets the fixed fallback.
    if (name.isEmpty())
        name = QStringLiteral("导出");
    return name + QLatin1Char('-') + date.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".csv");
}

bool WriteExport(const QString& path, const std::string& bytes, QString* error) {
    QSaveFile file(path);
    // Unbuffered: a buffered write that fails at the final flush still lets
    // commit() report success on a full disk, replacing the old file with a
    // short one. Each write is checked, and the flush before commit too.
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // Writes until every byte is out; a write returning 0 or -1 ends the loop as a failure.
    for (std::size_t done = 0; written && done < bytes.size();) {
        const qint64 n = file.write(bytes.data() + done, static_cast<qint64>(bytes.size() - done));
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    written = written && file.flush() && file.error() == QFileDevice::NoError;
    if (!written) {
        const QString why = file.errorString();
        // Discards the temporary file, so the file at `path` stays as it was, as the message tells
        // the user.
        file.cancelWriting();
        if (error)
            *error = QStringLiteral("无法写入 %1：%2。已有的同名文件保持原样。").arg(path, why);
        return false;
    }
    // commit() moves the temporary file into place at `path`; if it fails, the same message is
    // given with its reason.
    if (file.commit())
        return true;
    if (error)
        *error = QStringLiteral("无法写入 %1：%2。已有的同名文件保持原样。")
                     .arg(path, file.errorString());
    return false;
}

} // namespace vendrix::desk
