#pragma once

#include <QLoggingCategory>

// The module's log: warnings show by default, debug lines when asked for
// (QT_LOGGING_RULES="vendrix.browser.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcBrowser)
