#pragma once

#include "render/Answer.h"
#include "search/PlatformError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The desk's items in plain text: what it takes from a search's answer and
// from one item read by its id, and the money and text helpers for them.
namespace vendrix::desk {

// One item as a result page shows it, in plain text: no markup, no character
// references, no control characters. Money in cents (fen).
struct TFoundItem {
    std::string Iid;
    std::string Title;
    std::string PicUrl;
    std::string Nick;
    std::string City;
    std::int64_t PriceCents = 0;
    std::int64_t PostFeeCents = 0;
    std::int32_t Volume = 0;
    std::int32_t Score = 0;
    std::string Link;
    std::int64_t ListTime = 0; // when it was listed, seconds since the epoch; 0 unknown
    bool OnSale = true;        // false only when the platform says it is delisted

    bool PostFeeKnown = true; // the answer gave a post fee that reads as money

    std::int64_t LandedCents() const { return PriceCents + PostFeeCents; }
};

// "128.00", "39.9", "12" as cents; nullopt for anything else (signs, more
// than two decimals, overflow).
std::optional<std::int64_t> ParseCents(std::string_view text);

// "¥128.00" style text without the sign: "128.00", "-3.50".
std::string FormatCents(std::int64_t cents);

// A title from the platform as plain text: the keyword highlight tags
// removed, character references decoded, control and bidirectional-override
// characters dropped, runs of white space made one space.
std::string PlainText(std::string_view title);

// `text` cut to at most `maxChars` characters (code points), "…" marking a cut.
std::string CutText(std::string_view text, std::size_t maxChars);

// The items of a read answer, at most `maxItems`, in plain text, with links
// on `itemSite` (as the result page builds them); items without a numeric id
// are left out. Nothing for an answer without items.
std::vector<TFoundItem> FoundItems(const render::TAnswer& answer, std::string_view itemSite,
                                   std::size_t maxItems);

// A search answer as the desk reads it: its items, or why there are none.
struct TFoundPage {
    std::vector<TFoundItem> Items;
    bool Ok = false; // the answer had a total and (maybe) items
    // The platform's error answer, when it sent one.
    std::optional<search::TPlatformError> PlatformError;
    // Why there are no items when !Ok: the platform's msg, or a short reason.
    std::string Problem;
};

// Reads `body` with the one answer reader and takes its items.
TFoundPage ReadFoundPage(std::string_view body, std::string_view itemSite, std::size_t maxItems);

// One item read by its id (taobao.item.get) as the desk reads it.
struct TFoundById {
    enum class EKind {
        Found,         // the item, on sale (or of a status the platform did not name)
        Delisted,      // the platform knows the item and says it is off sale ("instock")
        NotExist,      // the platform says no item has this id
        PlatformError, // another error answer: a ban, a fault, the settings...
        Failed,        // no answer of the platform's: not JSON, or JSON without an item
    };
    EKind Kind = EKind::Failed;
    TFoundItem Item; // for Found and Delisted (OnSale false)
    // The error answer, for NotExist and PlatformError.
    std::optional<search::TPlatformError> PlatformError;
    // Why there is no item: the platform's msg, or a short reason.
    std::string Problem;

    // Gone for the shopper: "已下架" or "已找不到了", never a failed call.
    bool Gone() const { return Kind == EKind::Delisted || Kind == EKind::NotExist; }
};

// Reads `body` with the one answer reader; the link on `itemSite`.
TFoundById ReadFoundItem(std::string_view body, std::string_view itemSite);

// The items of a search answer, at most `maxItems`, with links on `itemSite`
// (as the result page builds them). An error answer or a body that is not
// JSON gives nothing and sets `error` to the platform's message when there
// is one (or a short reason).
std::vector<TFoundItem> ParseItems(std::string_view body, std::string_view itemSite,
                                   std::size_t maxItems, std::string* error = nullptr);

} // namespace vendrix::desk
