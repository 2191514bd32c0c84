/*
 * Folds text for matching and tests found items against exclusion rules; MakeRule stores the
 * folded text once, so ExcludedBy only folds the item's title or nick, each at most once per call,
 * and compares.
 */
#include "desk/core/Rules.h"

#include <QChar>
#include <QList>
#include <QString>

namespace vendrix::desk {

std::string_view RuleKindName(ERuleKind kind) {
    return kind == ERuleKind::Seller ? "seller" : "word";
}

std::optional<ERuleKind> RuleKindFromName(std::string_view name) {
    if (name == "word")
        return ERuleKind::Word;
    if (name == "seller")
        return ERuleKind::Seller;
    return std::nullopt;
}

std::string FoldForMatch(std::string_view text) {
    // Only the width of ASCII is folded: NFKC would also turn ①, ㎏ and
    // the like into other text the user never typed.
    QString narrow;
    narrow.reserve(static_cast<qsizetype>(text.size()));
    bool space = false;
    for (char32_t c :
         QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4()) {
        // Full-width ASCII shifts down by 0xFEE0: Ｔ (U+FF34) becomes T (U+0054).
        if (c >= 0xFF01 && c <= 0xFF5E)
            c -= 0xFEE0;
        // A space is only remembered, and written before the next visible character, so leading
        // and trailing white space vanishes and a run becomes one space.
        if (c == 0x3000 || QChar::isSpace(c)) {
            space = !narrow.isEmpty();
            continue;
        }
        if (space)
            narrow += QLatin1Char(' ');
        space = false;
        narrow += QString::fromUcs4(&c, 1);
    }
    return narrow.toCaseFolded().toStdString();
}

TRule MakeRule(ERuleKind kind, std::string_view text, std::optional<std::int64_t> searchId) {
    TRule rule;
    rule.Kind = kind;
    rule.Text = std::string(text);
    rule.Folded = FoldForMatch(text);
    rule.SearchId = searchId;
    return rule;
}

const TRule* ExcludedBy(const TFoundItem& item, const std::vector<TRule>& rules,
                        std::optional<std::int64_t> searchId) {
    std::optional<std::string> title, nick; // folded when first needed
    for (const TRule& rule : rules) {
        // A rule tied to a search applies only when searchId equals it; with searchId nullopt
        // every search-bound rule is skipped.
        if (rule.Folded.empty() || (rule.SearchId && rule.SearchId != searchId))
            continue;
        if (rule.Kind == ERuleKind::Seller) {
            if (!nick)
                nick = FoldForMatch(item.Nick);
            // Seller rules need the whole folded nick to match; word rules below match anywhere in
            // the folded plain title.
            if (*nick == rule.Folded)
                return &rule;
        } else {
            if (!title)
                title = FoldForMatch(PlainText(item.Title));
            if (title->find(rule.Folded) != std::string::npos)
                return &rule;
        }
    }
    return nullptr;
}

} // namespace vendrix::desk
