/*
 * Defines the module's logging category.
 */
#include "browser/Logging.h"

// Info messages and above show by default.
Q_LOGGING_CATEGORY(lcBrowser, "vendrix.browser", QtInfoMsg)
