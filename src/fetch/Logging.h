#pragma once

#include "search/LogText.h"

#include <QLoggingCategory>

// The module's log: warnings show by default, debug lines when asked for
// (QT_LOGGING_RULES="vendrix.fetch.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcFetch)

namespace vendrix::fetch {

// The log's address masking lives with the text helpers the platform shares.
using search::WithoutSign;

} // namespace vendrix::fetch
