/*
 * Turns catalogue lines into category records: each line is trimmed, split at its first two
 * commas, and each field cut to its GBK capacity.
 */
#include "catalog/CategoryRec.h"

#include "search/GbkText.h"

namespace vendrix::catalog {

namespace {

bool IsBlank(char c) {
    // The unsigned cast keeps bytes of 0x80 and above, such as UTF-8 multibyte parts, from
    // counting as blank where char is signed.
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string Cut(std::string_view text, std::size_t capacity) {
    return std::string(search::CutToGbkLength(text, capacity));
}

// The text before the first comma (empty when there is none); `rest` loses
// everything up to and including that comma.
std::string_view TakeField(std::string_view& rest) {
    const auto comma = rest.find(',');
    if (comma == std::string_view::npos)
        return {};
    const std::string_view field = rest.substr(0, comma);
    rest.remove_prefix(comma + 1);
    return field;
}

} // namespace

std::string_view TrimLine(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Only Id and Name are trimmed. Example: for "a,b", Id is "a". The second TakeField finds no comma
// in "b" and returns empty, so ParentId is empty and Name is "b".
TCategoryRec ParseCategoryLine(std::string_view line) {
    std::string_view rest = TrimLine(line);
    TCategoryRec rec;
    rec.Id = Cut(TrimLine(TakeField(rest)), kIdCapacity);
    rec.ParentId = Cut(TakeField(rest), kParentIdCapacity);
    rec.Name = Cut(TrimLine(rest), kNameCapacity);
    return rec;
}

TCategoryList ParseCatalog(const std::vector<std::string>& lines) {
    TCategoryList records;
    records.reserve(lines.size());
    for (const std::string& line : lines)
        records.push_back(ParseCategoryLine(line));
    return records;
}

} // namespace vendrix::catalog
