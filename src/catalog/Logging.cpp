/*
 * Defines the catalogue log category; its debug messages are off unless enabled.
 */
#include "catalog/Logging.h"

Q_LOGGING_CATEGORY(lcCatalog, "vendrix.catalog", QtInfoMsg)
