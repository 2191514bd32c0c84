#include "render/Answer.h"

#include "render/Json.h"
#include "render/ResultPage.h"

#include <algorithm>
#include <array>

namespace vendrix::render {

namespace {

constexpr std::array<std::string_view, 2> kHighlightOpen = {"<span class=H>", "<span class=\"H\">"};
constexpr std::string_view kHighlightClose = "</span>";

} // namespace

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
    while (pos < title.size()) {
        const auto lt = title.find('<', pos);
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

std::string ItemLink(std::string_view itemSite, std::string_view iid) {
    std::string link(itemSite);
    link += "/auction/item_detail.jhtml?item_id=";
    link += iid;
    return link;
}

TAnswer ReadAnswer(std::string_view body, std::size_t maxItems) {
    // Only what the page, the desk and the status line use is kept, so that a
    // huge answer costs memory only for that.
    static const TJsonKeep all;
    static const TJsonKeep location{{{"city", &all}}};
    static const TJsonKeep item{{{"iid", &all},
                                 {"pic_url", &all},
                                 {"title", &all},
                                 {"price", &all},
                                 {"post_fee", &all},
                                 {"nick", &all},
                                 {"location", &location},
                                 {"volume", &all},
                                 {"score", &all}}};
    TJsonKeep itemList;
    itemList.Elements = &item;
    itemList.MaxElements = maxItems;
    const TJsonKeep itemsKeep{{{"item", &itemList}}};
    const TJsonKeep itemSearch{{{"items", &itemsKeep}}};
    const TJsonKeep response{{{"total_results", &all}, {"item_search", &itemSearch}}};
    static const TJsonKeep error{{{"code", &all},
                                  {"msg", &all},
                                  {"sub_code", &all},
                                  {"sub_msg", &all},
                                  {"request_id", &all}}};
    const TJsonKeep keep{{{"items_search_response", &response}, {"error_response", &error}}};

    bool ok = false;
    const TJsonValue root = ParseJson(body, &ok, &keep);
    TAnswer answer;
    if (const TJsonValue* total = root.Find("items_search_response.total_results");
        total && ReadInteger(total->Text(), answer.Total) && answer.Total >= 0) {
        // A negative count has no pages to show, for the page and the desk alike.
        answer.Kind = TAnswer::EKind::Items;
        answer.TotalResults = total->Text();
        if (const TJsonValue* items = root.Find("items_search_response.item_search.items.item")) {
            const auto found = items->Elements();
            answer.Items.reserve(std::min(found.size(), maxItems));
            for (const TJsonValue* v : found) {
                if (answer.Items.size() >= maxItems)
                    break;
                answer.Items.push_back({v->TextAt("iid"), v->TextAt("title"), v->TextAt("pic_url"),
                                        v->TextAt("price"), v->TextAt("post_fee"),
                                        v->TextAt("nick"), v->TextAt("location.city"),
                                        v->TextAt("volume"), v->TextAt("score")});
            }
        }
        return answer;
    }
    if (const TJsonValue* e = root.Member("error_response"); e && e->IsObject()) {
        answer.Kind = TAnswer::EKind::PlatformError;
        answer.Error =
            search::ReadPlatformError(e->TextAt("code"), e->TextAt("msg"), e->TextAt("sub_code"),
                                      e->TextAt("sub_msg"), e->TextAt("request_id"));
        return answer;
    }
    answer.Total = 0;
    answer.Kind = ok ? TAnswer::EKind::NoTotal : TAnswer::EKind::NotJson;
    if (!ok)
        answer.Head = std::string(body.substr(0, search::kShownHeadBytes));
    return answer;
}

} // namespace vendrix::render
