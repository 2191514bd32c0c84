/*
 * Turns the market view's rows and a search's snapshots into export bytes, as CSV or JSON. Both
 * functions walk the rows, then the snapshots, and write money through FormatCents. An absent
 * figure or landed price becomes an empty cell in CSV and null in JSON. The eight snapshot figures
 * come from one table of member pointers, kFigures, which both formats read, with kFigureNames
 * giving their JSON keys. Only the JSON also carries the exclusion rules.
 */
#include "desk/core/MarketExport.h"

#include "desk/core/Export.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vendrix::desk {

namespace {

// Written before the first CSV header, so the output opens with the byte-order mark that MarketCsv
// promises.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A blank CSV cell for an absent amount, so an unknown figure never reads as zero.
std::string Money(const std::optional<std::int64_t>& cents) {
    return cents ? FormatCents(*cents) : std::string();
}

// The JSON counterpart of Money: null instead of an empty string.
QJsonValue JsonMoney(const std::optional<std::int64_t>& cents) {
    return cents ? QJsonValue(Q(FormatCents(*cents))) : QJsonValue();
}

// A landed price only when the row's post fee is known; otherwise the export leaves it blank or
// null rather than showing the price alone as landed.
std::optional<std::int64_t> Landed(const TMarketRow& row) {
    return row.PostFeeKnown ? std::optional(row.Item.LandedCents()) : std::nullopt;
}

std::string Outlier(const TMarketRow& row) {
    return row.Outlier ? std::string(OutlierLabel(*row.Outlier)) : std::string();
}

// Member pointers to the snapshot figures in output order. kFigureNames and the CSV's figure
// headers follow the same order and the same count of eight, so adding a figure means changing all
// three.
constexpr std::optional<std::int64_t> TMarketSnapshot::*kFigures[] = {
    &TMarketSnapshot::LowestCents,  &TMarketSnapshot::P10Cents,        &TMarketSnapshot::Q1Cents,
    &TMarketSnapshot::MedianCents,  &TMarketSnapshot::Q3Cents,         &TMarketSnapshot::P90Cents,
    &TMarketSnapshot::HighestCents, &TMarketSnapshot::MeanLowest5Cents};
constexpr const char* kFigureNames[] = {"lowest", "p10", "q1",      "median",
                                        "q3",     "p90", "highest", "mean_lowest5"};

} // namespace

std::string MarketCsv(const std::vector<TMarketRow>& rows,
                      const std::vector<TMarketSnapshot>& snapshots) {
    std::string out(kBom);
    // Twelve header cells, one for each cell written per row below.
    out += CsvRow({"编号", "标题", "卖家", "所在地", "价格", "运费", "到手价", "销量", "信用",
                   "链接", "异常", "排除规则"});
    for (const TMarketRow& r : rows) {
        const TFoundItem& f = r.Item;
        // The post-fee cell is blank when the fee is unknown, instead of printing whatever
        // PostFeeCents holds.
        out += CsvRow({f.Iid, f.Title, f.Nick, f.City, FormatCents(f.PriceCents),
                       r.PostFeeKnown ? FormatCents(f.PostFeeCents) : std::string(),
                       Money(Landed(r)), std::to_string(f.Volume), std::to_string(f.Score), f.Link,
                       Outlier(r), r.ExcludedBy ? RuleText(*r.ExcludedBy) : std::string()});
    }
    // The empty line that separates the item table from the snapshot table.
    out += "\r\n";
    out += CsvRow({"时间", "读取页数", "读完", "读取件数", "排除件数", "计入件数", "有到手价",
                   "运费未知", "最低", "P10", "下四分位", "中位", "上四分位", "P90", "最高",
                   "最低5件均价"});
    for (const TMarketSnapshot& s : snapshots) {
        // Eight count cells, then the eight figures from kFigures, matching the sixteen headers.
        // The time is seconds since the epoch, written as an ISO date-time.
        std::vector<std::string> cells{
            QDateTime::fromSecsSinceEpoch(s.Time).toString(Qt::ISODate).toStdString(),
            std::to_string(s.PagesRead),
            s.Complete ? "是" : "否",
            std::to_string(s.ItemsRead),
            std::to_string(s.ItemsExcluded),
            std::to_string(s.Count),
            std::to_string(s.Landed),
            std::to_string(s.WithoutPostFee)};
        for (auto figure : kFigures)
            cells.push_back(Money(s.*figure));
        out += CsvRow(cells);
    }
    return out;
}

std::string MarketJson(const std::vector<TMarketRow>& rows,
                       const std::vector<TMarketSnapshot>& snapshots,
                       const std::vector<TRule>& rules) {
    QJsonArray items;
    for (const TMarketRow& r : rows) {
        const TFoundItem& f = r.Item;
        QJsonObject o;
        o["iid"] = Q(f.Iid);
        o["title"] = Q(f.Title);
        o["nick"] = Q(f.Nick);
        o["city"] = Q(f.City);
        o["price"] = Q(FormatCents(f.PriceCents));
        // Same rule as the CSV: null rather than a fee when the fee is unknown.
        o["post_fee"] = r.PostFeeKnown ? QJsonValue(Q(FormatCents(f.PostFeeCents))) : QJsonValue();
        o["landed"] = JsonMoney(Landed(r));
        o["volume"] = f.Volume;
        o["score"] = f.Score;
        o["link"] = Q(f.Link);
        o["outlier"] = r.Outlier ? QJsonValue(Q(Outlier(r))) : QJsonValue();
        o["excluded_by"] = r.ExcludedBy ? QJsonValue(Q(RuleText(*r.ExcludedBy))) : QJsonValue();
        items.append(o);
    }
    QJsonArray kept;
    for (const TMarketSnapshot& s : snapshots) {
        QJsonObject o;
        o["time"] = static_cast<qint64>(s.Time);
        o["pages_read"] = s.PagesRead;
        o["complete"] = s.Complete;
        o["items_read"] = s.ItemsRead;
        o["items_excluded"] = s.ItemsExcluded;
        o["count"] = s.Count;
        // Here "landed" is the snapshot's own Landed value written as a number, unlike an item's
        // "landed", which is a money string.
        o["landed"] = s.Landed;
        o["without_post_fee"] = s.WithoutPostFee;
        // Keys come from kFigureNames, so they line up with kFigures by index.
        for (std::size_t i = 0; i < std::size(kFigures); ++i)
            o[kFigureNames[i]] = JsonMoney(s.*kFigures[i]);
        kept.append(o);
    }
    QJsonArray ruleArray;
    for (const TRule& rule : rules) {
        QJsonObject o;
        o["kind"] = Q(std::string(RuleKindName(rule.Kind)));
        o["text"] = Q(rule.Text);
        // Null when the rule has no SearchId, otherwise the id of the saved search the rule
        // belongs to.
        o["search_id"] =
            rule.SearchId ? QJsonValue(static_cast<qint64>(*rule.SearchId)) : QJsonValue();
        ruleArray.append(o);
    }
    QJsonObject root;
    root["items"] = items;
    root["snapshots"] = kept;
    root["rules"] = ruleArray;
    // Pretty-printed UTF-8 JSON.
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

} // namespace vendrix::desk
