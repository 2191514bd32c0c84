#pragma once

#include "search/PlatformError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The one reader of a platform answer: a search's total and its items' raw
// fields, one item read by its id, and the platform's error answer, read once
// and handed to the card page, the window and the desk. Also the item link
// and the keyword highlight tags, defined once for all of them.
namespace vendrix::render {

// One item's fields as the answer writes them (texts of any length; missing
// fields are empty). Whoever shows or keeps them cuts and cleans them.
struct TAnswerItem {
    std::string Iid;
    std::string Title; // with the platform's highlight tags and character references
    std::string PicUrl;
    std::string Price;
    std::string PostFee;
    std::string Nick;
    std::string City;
    std::string Volume;
    std::string Score;
    std::string ListTime; // "yyyy-MM-dd HH:mm:ss", Beijing time, when fields asked for it
};

struct TAnswer {
    enum class EKind {
        Items,         // a total that is a whole number, at least 0, and its items
        PlatformError, // no such total, and an error_response
        NoTotal,       // JSON, but neither (the total missing, negative, not an integer)
        NotJson,       // no JSON at all: a gateway's or proxy's page, a broken answer
    };
    EKind Kind = EKind::NotJson;
    std::string TotalResults; // the total as written, for Items
    std::int64_t Total = 0;
    std::vector<TAnswerItem> Items; // for Items, at most as many as asked for
    search::TPlatformError Error;   // for PlatformError
    std::string Head;               // for NotJson: the first search::kShownHeadBytes bytes
    std::string ContentType;        // the reply's, when its reader knew it

    bool HasItems() const { return Kind == EKind::Items; }
};

// Most items a reader keeps: the largest page; the rest of a hostile answer
// is checked and dropped.
inline constexpr std::size_t kMaxAnswerItems = 200;

// Reads a search answer, keeping at most `maxItems` items.
TAnswer ReadAnswer(std::string_view body, std::size_t maxItems = kMaxAnswerItems);

// The answer of taobao.item.get.
struct TItemAnswer {
    enum class EKind {
        Item,          // an item_get_response with an item object
        PlatformError, // no such item, and an error_response (an unknown id among them)
        NoItem,        // JSON, but neither
        NotJson,       // no JSON at all
    };
    EKind Kind = EKind::NotJson;
    TAnswerItem Item;             // for Item; Iid from num_iid
    std::string ApproveStatus;    // for Item: "onsale", "instock", ... as written
    search::TPlatformError Error; // for PlatformError
    std::string Head;             // for NotJson: the first search::kShownHeadBytes bytes
};

// Reads an answer of taobao.item.get.
TItemAnswer ReadItemAnswer(std::string_view body);

// The item page of `iid` on `itemSite`, as every card and export links it.
std::string ItemLink(std::string_view itemSite, std::string_view iid);

// Length of the platform's keyword highlight tag at the start of `s`
// (`<span class=H>` or `<span class="H">`, or `</span>`), 0 when none; `open`
// tells which kind.
std::size_t HighlightTagAt(std::string_view s, bool& open);

// `title` without its highlight tags; nothing else changes.
std::string WithoutHighlight(std::string_view title);

} // namespace vendrix::render
