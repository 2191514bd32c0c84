#pragma once

#include "desk/core/Item.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Rules that leave items out of the market's figures, new-item counts and
// alerts: a word in the title or a seller's nick, for every saved search or
// for one. Pure: no store, no widgets.
namespace vendrix::desk {

enum class ERuleKind { Word, Seller };

// "word" or "seller", as the store keeps them; and back (nullopt for anything else).
std::string_view RuleKindName(ERuleKind kind);
std::optional<ERuleKind> RuleKindFromName(std::string_view name);

// Text as the rules compare it, so that what the user types matches what the
// platform sends: full-width ASCII (U+FF01–U+FF5E) made half-width, U+3000 a
// space, case folded, runs of white space one space, none at either end.
// "Ｔ恤" and "t恤" fold alike.
std::string FoldForMatch(std::string_view text);

struct TRule {
    std::int64_t Id = 0; // row id, 0 before it is stored
    ERuleKind Kind = ERuleKind::Word;
    std::string Text;                     // as the user typed it
    std::string Folded;                   // FoldForMatch(Text)
    std::optional<std::int64_t> SearchId; // the saved search it belongs to; nullopt: global
    std::int64_t Created = 0;             // seconds since the epoch
};

// A rule of `kind` for `text` with its folded text, not yet stored.
TRule MakeRule(ERuleKind kind, std::string_view text, std::optional<std::int64_t> searchId = {});

// The first of `rules` that leaves `item` out when it is found by saved
// search `searchId` (nullopt: an unsaved search, only global rules apply):
// a word rule whose folded text is in the item's folded plain title, or a
// seller rule whose folded text is the item's whole folded nick. A rule
// that folds to nothing catches nothing. nullptr when none does.
const TRule* ExcludedBy(const TFoundItem& item, const std::vector<TRule>& rules,
                        std::optional<std::int64_t> searchId);

} // namespace vendrix::desk
