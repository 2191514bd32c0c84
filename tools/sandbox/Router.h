#pragma once

#include "Gate.h"
#include "ItemSet.h"

#include <QDateTime>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The router of the sandbox platform: checks a request the way the platform
// does and answers it in the platform's JSON.
namespace vendrix::sandbox {

// Parameters in the order they arrived, names and values form-decoded.
using TParams = std::vector<std::pair<std::string, std::string>>;

// The entries of a raw query in the order received, names and values
// form-decoded ("+" a space, "%XX" a byte, a "%" that starts no escape
// itself). A query holding a byte a query may not hold (a space, a control,
// non-ASCII) gives nothing, and `ok` false.
TParams ParseQuery(std::string_view rawQuery, bool* ok = nullptr);

// The first occurrence of `word` in `text` at or after `from` that starts and
// ends on UTF-8 character boundaries; npos when there is none.
std::size_t FindWholeCharacters(std::string_view text, std::string_view word, std::size_t from = 0);

struct TCredentials {
    std::string AppKey;
    std::string AppSecret;
};

// One search, checked and ready to run.
struct TSearchRequest {
    std::vector<std::string> Words; // all must be in the title
    std::optional<std::pair<std::uint32_t, std::uint32_t>> Category;
    bool NoCategory = false; // a cid that names no category: nothing matches
    std::optional<std::int64_t> MinPriceCents, MaxPriceCents;
    std::optional<std::int32_t> MinScore, MaxScore;
    std::vector<bool> Cities; // allowed Cities() indexes; empty: every city
    std::optional<std::string> Stuff;
    bool Mall = false, Cod = false, OneStation = false, Prepay = false;
    bool PromotedService = false, GenuineSecurity = false, WwOnline = false;
    EOrder Order = EOrder::None;
    std::int32_t PageNo = 1;
    std::int32_t PageSize = 40;
};

// The search parameters of a request; nullopt when one is invalid (page_size
// not 1..200, page_no below 1, a price or score that is not a number, an
// unknown order or flag value), with its name in `invalid` when given.
std::optional<TSearchRequest> ReadSearchRequest(const TItemSet& items, const TParams& params,
                                                std::string* invalid = nullptr);

bool Matches(const TItem& item, const TSearchRequest& request);

struct TSearchPage {
    std::size_t Total = 0;
    std::vector<const TItem*> Items; // the asked-for page, in order
};

TSearchPage Search(const TItemSet& items, const TSearchRequest& request);

// Every occurrence of every word marked with <span class=H>…</span>.
std::string HighlightTitle(std::string_view title, const std::vector<std::string>& words);

struct TRouterAnswer {
    int ErrorCode = 0; // 0 for a search's or an item's answer
    std::string Json;
};

// The whole router: checks, then the `gate`'s quotas and faults when there
// is one, then the JSON answer of taobao.items.search (only items on sale;
// list_time in each item when `fields` asks for it) or of taobao.item.get
// (an item taken off sale is "instock", an unknown id the error code 15
// isv.item-not-exist:invalid-numIid). Pictures are linked at
// http://`host`/pics/<iid>.jpg. `now` is the server's local time.
TRouterAnswer HandleRouter(const TItemSet& items, const TCredentials& credentials,
                           const TParams& params, std::string_view host, const QDateTime& now,
                           TGate* gate = nullptr);

// An error as the platform words it: code and msg for the kind, sub_code and
// sub_msg for what exactly.
struct TRouterError {
    int Code = 0;
    std::string Msg;
    std::string SubCode;
    std::string SubMsg;
};

// The refusal of the gate: code 7 with an "accesscontrol." sub_code and the
// seconds the ban lasts, or code 15 with an "isp." one.
TRouterError GateError(const TGateRefusal& refusal);

// A request id of the platform's form: 13 lower-case letters and digits,
// another for every call.
std::string NextRequestId();

// {"error_response":{"code":N,"msg":"...","sub_code":"...","sub_msg":"...","request_id":"..."}},
// under a new request id or the given one.
std::string ErrorJson(const TRouterError& error);
std::string ErrorJson(const TRouterError& error, std::string_view requestId);

} // namespace vendrix::sandbox
