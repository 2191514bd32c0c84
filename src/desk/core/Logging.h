#pragma once

#include <QLoggingCategory>

// The desk's log: warnings show by default, debug lines when asked for
// (QT_LOGGING_RULES="vendrix.desk.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcDesk)
