#pragma once

#include "desk/core/MarketList.h"
#include "desk/core/Snapshot.h"

#include <string>
#include <vector>

// The market view's export: its items with landed price, marks and the rule
// that left each out, and the search's snapshots. Bytes only; written with
// WriteExport (desk/Export.h) like every export.
namespace vendrix::desk {

// UTF-8 with a byte-order mark: the items' header and rows, an empty line,
// then the snapshots' header and rows (oldest first). Money in yuan.
std::string MarketCsv(const std::vector<TMarketRow>& rows,
                      const std::vector<TMarketSnapshot>& snapshots);
// {"items": [...], "snapshots": [...], "rules": [...]}: money as "128.00"
// strings, figures a snapshot lacks as null, times as seconds since the epoch.
std::string MarketJson(const std::vector<TMarketRow>& rows,
                       const std::vector<TMarketSnapshot>& snapshots,
                       const std::vector<TRule>& rules);

} // namespace vendrix::desk
