/*
 * Defines the vendrix.render logging category, which by default shows info messages and above.
 */
#include "render/Logging.h"

Q_LOGGING_CATEGORY(lcRender, "vendrix.render", QtInfoMsg)
