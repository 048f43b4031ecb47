/*
 * Defines the "quorvex.config" logging category used for configuration diagnostics.
 */
#include "config/ConfigLog.h"

namespace quorvex {

Q_LOGGING_CATEGORY(lcConfig, "quorvex.config")

} // namespace quorvex
