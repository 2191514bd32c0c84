/*
 * Reads platform answers into TAnswer and TItemAnswer, and holds the helpers for item links and
 * highlight tags. Each reader builds a TJsonKeep filter tree naming just the members it will read,
 * and hands it to ParseJson so that the rest of the body is checked but never stored. It then
 * sorts the tree into kinds: the expected response first, then an error_response object, and
 * otherwise JSON that is neither, or text that is not JSON with the body's head kept. ItemFields
 * reads the fields of both answers; the two answers differ only in the name of the id member.
 */
#include "render/Answer.h"

#include "render/Json.h"
#include "render/ResultPage.h"

#include <algorithm>
#include <array>

namespace vendrix::render {

namespace {

// Both quoting styles of the highlight class are recognised; no other attribute, spacing or letter
// case matches.
constexpr std::array<std::string_view, 2> kHighlightOpen = {"<span class=H>", "<span class=\"H\">"};
constexpr std::string_view kHighlightClose = "</span>";

} // namespace

// Open tags are tried before the close tag. `open` is written only when a tag matches, so on a 0
// return it keeps whatever value the caller gave it.
std::size_t HighlightTagAt(std::string_view s, bool& open) {
    for (auto tag : kHighlightOpen)
        if (s.starts_with(tag)) {
            open = true;
            return tag.size();
        }
    if (s.starts_with(kHighlightClose)) {
        open = false;
        return kHighlightClose.size();
    }
    return 0;
}

std::string WithoutHighlight(std::string_view title) {
    std::string out;
    out.reserve(title.size());
    std::size_t pos = 0;
    // Copies the text between "<" characters. A "<" that starts no highlight tag is kept as one
    // character and the scan resumes after it, so "a<b<span class=H>c</span>" becomes "a<bc".
    while (pos < title.size()) {
        const auto lt = title.find('<', pos);
        // When there is no further "<", npos as the length takes the rest of the title.
        out.append(title.substr(pos, lt == std::string_view::npos ? lt : lt - pos));
        if (lt == std::string_view::npos)
            break;
        bool opens = false;
        const std::size_t len = HighlightTagAt(title.substr(lt), opens);
        if (len == 0)
            out += '<';
        pos = lt + (len == 0 ? 1 : len);
    }
    return out;
}

// Plain concatenation with no escaping: site "S" and iid "42" give
// "S/auction/item_detail.jhtml?item_id=42".
std::string ItemLink(std::string_view itemSite, std::string_view iid) {
    std::string link(itemSite);
    link += "/auction/item_detail.jhtml?item_id=";
    link += iid;
    return link;
}

namespace {

// Only what the page, the desk and the status line use is kept, so that a
// huge answer costs memory only for that.
const TJsonKeep kAll;
// kAll has no members and no element rule, so it keeps a value whole. kLocation keeps only the
// city of a location object, which ItemFields reads as "location.city".
const TJsonKeep kLocation{{{"city", &kAll}}};
// Holds the five members ErrorFields reads; anything else under error_response is dropped while
// parsing.
const TJsonKeep kError{{{"code", &kAll},
                        {"msg", &kAll},
                        {"sub_code", &kAll},
                        {"sub_msg", &kAll},
                        {"request_id", &kAll}}};

// An item's fields under `id` ("iid" in a search, "num_iid" by id).
TAnswerItem ItemFields(const TJsonValue& v, std::string_view id) {
    // Every field goes through TextAt, so a missing member gives an empty string and a number
    // gives its NumberText form: a price written as 12.50 reads "12.5".
    return {
        v.TextAt(id),         v.TextAt("title"),    v.TextAt("pic_url"),       v.TextAt("price"),
        v.TextAt("post_fee"), v.TextAt("nick"),     v.TextAt("location.city"), v.TextAt("volume"),
        v.TextAt("score"),    v.TextAt("list_time")};
}

search::TPlatformError ErrorFields(const TJsonValue& e) {
    return search::ReadPlatformError(e.TextAt("code"), e.TextAt("msg"), e.TextAt("sub_code"),
                                     e.TextAt("sub_msg"), e.TextAt("request_id"));
}

} // namespace

TAnswer ReadAnswer(std::string_view body, std::size_t maxItems) {
    static const TJsonKeep item{{{"iid", &kAll},
                                 {"pic_url", &kAll},
                                 {"title", &kAll},
                                 {"price", &kAll},
                                 {"post_fee", &kAll},
                                 {"nick", &kAll},
                                 {"location", &kLocation},
                                 {"volume", &kAll},
                                 {"score", &kAll},
                                 {"list_time", &kAll}}};
    // The list's filter is built on each call because MaxElements depends on `maxItems`. Elements
    // past that count are still parsed, but not stored.
    TJsonKeep itemList;
    itemList.Elements = &item;
    itemList.MaxElements = maxItems;
    const TJsonKeep itemsKeep{{{"item", &itemList}}};
    const TJsonKeep itemSearch{{{"items", &itemsKeep}}};
    const TJsonKeep response{{{"total_results", &kAll}, {"item_search", &itemSearch}}};
    // Both the search response and an error answer are kept, so one parse serves either outcome.
    const TJsonKeep keep{{{"items_search_response", &response}, {"error_response", &kError}}};

    bool ok = false;
    const TJsonValue root = ParseJson(body, &ok, &keep);
    TAnswer answer;
    // The total decides the kind. It must be present, accepted by ReadInteger and not negative;
    // otherwise the answer falls through to the error check.
    if (const TJsonValue* total = root.Find("items_search_response.total_results");
        total && ReadInteger(total->Text(), answer.Total) && answer.Total >= 0) {
        // A negative count has no pages to show, for the page and the desk alike.
        answer.Kind = TAnswer::EKind::Items;
        answer.TotalResults = total->Text();
        if (const TJsonValue* items = root.Find("items_search_response.item_search.items.item")) {
            const auto found = items->Elements();
            answer.Items.reserve(std::min(found.size(), maxItems));
            for (const TJsonValue* v : found) {
                // Elements() also yields an object's members, so an "item" written as an object is
                // read member by member. Either way, the loop stops at maxItems.
                if (answer.Items.size() >= maxItems)
                    break;
                answer.Items.push_back(ItemFields(*v, "iid"));
            }
        }
        return answer;
    }
    // Reached only without a usable total. error_response must be an object, so an error_response
    // written as a string ends as NoTotal.
    if (const TJsonValue* e = root.Member("error_response"); e && e->IsObject()) {
        answer.Kind = TAnswer::EKind::PlatformError;
        answer.Error = ErrorFields(*e);
        return answer;
    }
    // Reset here, because a negative total that ReadInteger read above would otherwise stay in
    // Total.
    answer.Total = 0;
    // `ok` separates valid JSON from anything else: valid but unrecognised JSON is NoTotal, and
    // only a body that failed to parse keeps its head for display.
    answer.Kind = ok ? TAnswer::EKind::NoTotal : TAnswer::EKind::NotJson;
    if (!ok)
        answer.Head = std::string(body.substr(0, search::kShownHeadBytes));
    return answer;
}

TItemAnswer ReadItemAnswer(std::string_view body) {
    // These filters are static, unlike ReadAnswer's list filter, because nothing here depends on
    // the call. approve_status is kept on top of the fields ItemFields reads.
    static const TJsonKeep item{{{"num_iid", &kAll},
                                 {"title", &kAll},
                                 {"nick", &kAll},
                                 {"price", &kAll},
                                 {"post_fee", &kAll},
                                 {"location", &kLocation},
                                 {"pic_url", &kAll},
                                 {"volume", &kAll},
                                 {"score", &kAll},
                                 {"approve_status", &kAll},
                                 {"list_time", &kAll}}};
    static const TJsonKeep response{{{"item", &item}}};
    static const TJsonKeep keep{{{"item_get_response", &response}, {"error_response", &kError}}};

    bool ok = false;
    const TJsonValue root = ParseJson(body, &ok, &keep);
    TItemAnswer answer;
    // An item object wins over an error_response when both are present; an item that is not an
    // object falls through to the error check.
    if (const TJsonValue* v = root.Find("item_get_response.item"); v && v->IsObject()) {
        answer.Kind = TItemAnswer::EKind::Item;
        answer.Item = ItemFields(*v, "num_iid");
        answer.ApproveStatus = v->TextAt("approve_status");
        return answer;
    }
    if (const TJsonValue* e = root.Member("error_response"); e && e->IsObject()) {
        answer.Kind = TItemAnswer::EKind::PlatformError;
        answer.Error = ErrorFields(*e);
        return answer;
    }
    answer.Kind = ok ? TItemAnswer::EKind::NoItem : TItemAnswer::EKind::NotJson;
    if (!ok)
        answer.Head = std::string(body.substr(0, search::kShownHeadBytes));
    return answer;
}

} // namespace vendrix::render
