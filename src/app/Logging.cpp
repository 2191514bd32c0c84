/*
 * Defines the application's logging category, with messages below info level off by default.
 */
#include "app/Logging.h"

Q_LOGGING_CATEGORY(lcApp, "vendrix.app", QtInfoMsg)
