/*
 * Defines lcSearch, named "vendrix.search", logging info messages and above.
 */
#include "search/Logging.h"

Q_LOGGING_CATEGORY(lcSearch, "vendrix.search", QtInfoMsg)
