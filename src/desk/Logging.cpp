/*
 * Defines the desk log category; its debug messages are off unless enabled.
 */
#include "desk/Logging.h"

Q_LOGGING_CATEGORY(lcDesk, "vendrix.desk", QtInfoMsg)
