/*
 * Defines the module's log category, enabling info messages and above by default.
 */
#include "fetch/Logging.h"

Q_LOGGING_CATEGORY(lcFetch, "vendrix.fetch", QtInfoMsg)
