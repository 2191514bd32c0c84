/*
 * Converts a saved search entry to and from compact JSON, and derives from it a display name, a
 * one-line summary and the request state a background check sends. EntryToJson writes every
 * control under a fixed key. EntryFromJson reads the same keys back into a default entry, so
 * missing or malformed members keep their start values. DefaultName and Summary join their parts
 * with " · ", and both add the category name when the entry came from the tree or has a class
 * index of 1.
 */
#include "desk/core/Entry.h"

#include "search/Mapping.h"
#include "search/Narrowing.h"
#include "search/Options.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vendrix::desk {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Reads a list index and falls back to `start` when the member is absent, not a number, not a
// whole number (toInt then yields -2) or outside -1..size-1. For example, with size 5, both 7 and
// 2.5 give `start`, while -1 and 4 are kept.
int Index(const QJsonObject& o, const char* name, int start, std::size_t size) {
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isDouble())
        return start;
    const int i = v.toInt(-2);
    return i >= -1 && i < static_cast<int>(size) ? i : start;
}

} // namespace

std::string EntryToJson(const search::TSearchEntry& entry) {
    const search::TControlSnapshot& c = entry.Controls;
    QJsonObject o;
    o["keyword"] = Q(c.KeyWord);
    o["minPrice"] = Q(c.MinPrice);
    o["maxPrice"] = Q(c.MaxPrice);
    o["class"] = c.ClassIndex;
    o["minCredit"] = c.MinCreditIndex;
    o["maxCredit"] = c.MaxCreditIndex;
    o["city"] = c.LocalIndex;
    o["order"] = c.OrderIndex;
    o["pageSize"] = c.PageSizeIndex;
    QJsonObject ticks;
    // Each checkbox is stored as a bool under its control name, so the JSON does not depend on the
    // order of search::kCheckBoxes.
    for (const auto& box : search::kCheckBoxes)
        ticks[QString::fromUtf8(box.Control.data(), box.Control.size())] = c.IsTicked(box.Check);
    o["ticked"] = ticks;
    o["cid"] = c.SelectedCid;
    o["fromTree"] = entry.FromTree;
    QJsonArray path;
    for (int row : entry.TreePath)
        path.append(row);
    o["treePath"] = path;
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<search::TSearchEntry> EntryFromJson(std::string_view json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    // Text that is not valid JSON, or whose top level is not an object, gives nullopt; any object
    // is accepted.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    search::TSearchEntry e;
    search::TControlSnapshot& c = e.Controls;
    // toString returns the given default when the member is missing or not a string, so the
    // default entry's value survives.
    c.KeyWord = o.value("keyword").toString(Q(c.KeyWord)).toStdString();
    c.MinPrice = o.value("minPrice").toString(Q(c.MinPrice)).toStdString();
    c.MaxPrice = o.value("maxPrice").toString(Q(c.MaxPrice)).toStdString();
    c.ClassIndex = Index(o, "class", search::kClassStart, search::kClassItems.size());
    c.MinCreditIndex = Index(o, "minCredit", search::kMinCreditStart, search::kCreditItems.size());
    c.MaxCreditIndex = Index(o, "maxCredit", search::kMaxCreditStart, search::kCreditItems.size());
    c.LocalIndex = Index(o, "city", search::kCityStart, search::kCityItems.size());
    c.OrderIndex = Index(o, "order", search::kOrderStart, search::kOrderItems.size());
    c.PageSizeIndex = Index(o, "pageSize", search::kPageSizeStart, search::kPageSizeItems.size());
    const QJsonObject ticks = o.value("ticked").toObject();
    // Only bool values change a box; a missing or non-bool member leaves the box as the default
    // entry has it.
    for (const auto& box : search::kCheckBoxes) {
        const QJsonValue v = ticks.value(QString::fromUtf8(box.Control.data(), box.Control.size()));
        if (v.isBool())
            c.SetTicked(box.Check, v.toBool());
    }
    c.SelectedCid = o.value("cid").toInt(0);
    e.FromTree = o.value("fromTree").toBool(false);
    // A treePath that is not an array gives an empty path; elements that are not numbers read as
    // 0.
    for (const QJsonValue& row : o.value("treePath").toArray())
        e.TreePath.push_back(row.toInt());
    // The page number is never written by EntryToJson, so a restored search starts at its first
    // page.
    e.PageNo = 1;
    return e;
}

std::string DefaultName(const search::TSearchEntry& entry, std::string_view categoryName) {
    std::string name = entry.Controls.KeyWord;
    const bool inCategory = entry.FromTree || entry.Controls.ClassIndex == 1;
    if (inCategory && !categoryName.empty()) {
        // For example, keyword "phone" with category "Cases" gives "phone · Cases". An empty
        // keyword gives just the category, and with neither the fixed fallback name is returned.
        if (!name.empty())
            name += " · ";
        name += categoryName;
    }
    return name.empty() ? "全部宝贝" : name;
}

std::string Summary(const search::TSearchEntry& entry, std::string_view categoryName) {
    const search::TControlSnapshot& c = entry.Controls;
    std::string out;
    // Appends a part after a " · " separator and skips empty parts, so a missing category or an
    // out-of-range list item leaves no stray separator.
    const auto add = [&out](std::string_view part) {
        if (part.empty())
            return;
        if (!out.empty())
            out += " · ";
        out += part;
    };
    const search::TNarrowing narrowing = search::Narrowing(c);
    if ((entry.FromTree || c.ClassIndex == 1) && !categoryName.empty())
        add(categoryName);
    if (narrowing.Price())
        add("¥" + c.MinPrice + "–" + c.MaxPrice);
    // Gives an empty view for an index outside the list, which add then skips.
    const auto item = [](const auto& list, int i) -> std::string_view {
        return i >= 0 && i < static_cast<int>(list.size()) ? std::string_view(list[i])
                                                           : std::string_view();
    };
    if (narrowing.Credit)
        add(std::string(item(search::kCreditItems, c.MinCreditIndex)) + "–" +
            std::string(item(search::kCreditItems, c.MaxCreditIndex)));
    if (narrowing.City)
        add(item(search::kCityItems, c.LocalIndex));
    for (const auto& box : search::kCheckBoxes)
        if (narrowing.Box(box.Check))
            add(box.Caption);
    // Order and page size are added whenever their index is in range, not only when they narrow
    // the results.
    if (c.OrderIndex >= 0 && c.OrderIndex < static_cast<int>(search::kOrderItems.size()))
        add(search::kOrderItems[c.OrderIndex].Item);
    if (c.PageSizeIndex >= 0 && c.PageSizeIndex < static_cast<int>(search::kPageSizeItems.size()))
        add(search::kPageSizeItems[c.PageSizeIndex].Item);
    return out;
}

search::TSearchState CheckState(const search::TSearchEntry& entry) {
    search::TSearchState state;
    state.FromTree = entry.FromTree;
    search::ApplyMapping(entry.Controls, state);
    // A check looks at as many items as one request may bring, whatever the
    // page size the user reads them in.
    state.PageSize = 200;
    state.PageNo = 1;
    return state;
}

} // namespace vendrix::desk
