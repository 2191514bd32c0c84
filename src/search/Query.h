#pragma once

#include "search/SearchState.h"

#include <QDateTime>

#include <cstdint>
#include <string>
#include <string_view>

namespace vendrix::search {

// The complete, URL-encoded query for the current search state: the sorted
// entries, each followed by "&", then "sign=" and the signature. Reads the
// local time once, so the signed and the sent timestamp are the same.
std::string BuildQuery();

// The same for a given state, credentials and time (no process-wide values).
std::string BuildQuery(const TSearchState& state, std::string_view appKey,
                       std::string_view appSecret, const QDateTime& now);

// A background check's query for new items: `state`'s search at page
// `pageNo`, newest listed first (order_by list_time:desc whatever the state's
// order) and list_time among the fields; signed as BuildQuery signs.
std::string BuildNewestFirstQuery(const TSearchState& state, std::int32_t pageNo,
                                  std::string_view appKey, std::string_view appSecret,
                                  const QDateTime& now);

// What a watched item is read by its id for.
inline constexpr std::string_view kItemGetFields =
    "num_iid,title,nick,price,post_fee,location,pic_url,volume,score,approve_status,list_time";

// The signed query of taobao.item.get for the item `numIid`, kItemGetFields
// asked for; the same entries' form and signature as a search's.
std::string BuildItemGetQuery(std::string_view numIid, std::string_view appKey,
                              std::string_view appSecret, const QDateTime& now);

// Its sorted entries, each followed by "&".
std::string BuildItemGetParamString(std::string_view numIid, std::string_view appKey,
                                    std::string_view timestamp);

// "yyyy-mm-dd hh:nn:ss" in the time's own zone.
std::string FormatTimestamp(const QDateTime& time);

// The 25 entries "name=value" sorted with CompareParams, each followed by "&".
std::string BuildParamString(const TSearchState& state, std::string_view appKey,
                             std::string_view timestamp);

// 32 upper-case hex digits: MD5 of secret + paramString without "=" and "&" + secret.
std::string BuildSign(std::string_view paramString, std::string_view appSecret);

// <0, 0 or >0 as `a` sorts before, with or after `b`; ASCII letters compare
// case-folded, other bytes by value, a prefix sorts first.
int CompareParams(std::string_view a, std::string_view b);

// `text` without any byte that occurs in `chars`.
std::string DeleteChars(std::string_view text, std::string_view chars);

// Percent-encodes every byte except "%&-.=_", digits and ASCII letters; a
// space becomes "+" with spaceAsPlus, else "%20".
std::string UrlEncode(std::string_view bytes, bool spaceAsPlus);

} // namespace vendrix::search
