/*
 * Defines the desk's logging category, enabling info messages and above by default.
 */
#include "desk/core/Logging.h"

Q_LOGGING_CATEGORY(lcDesk, "vendrix.desk", QtInfoMsg)
