/*
 * Defines the logging category that the storage code's diagnostics are sent to.
 */
#include "storage/StorageLog.h"

namespace quorvex {

Q_LOGGING_CATEGORY(lcStorage, "quorvex.storage")

} // namespace quorvex
