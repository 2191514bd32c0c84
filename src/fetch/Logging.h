#pragma once

#include <QLoggingCategory>

#include <string>
#include <string_view>

// The module's log: warnings show by default, debug lines when asked for
// (QT_LOGGING_RULES="vendrix.fetch.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcFetch)

namespace vendrix::fetch {

// `url` with the value of every "sign" query parameter replaced by "(hidden)",
// for logs: a signature would let a reader replay the request.
std::string WithoutSign(std::string_view url);

} // namespace vendrix::fetch
