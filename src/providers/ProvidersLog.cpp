/*
 * Defines the provider logging category, filtered under the name quorvex.providers.
 */
#include "providers/ProvidersLog.h"

namespace quorvex {

Q_LOGGING_CATEGORY(lcProviders, "quorvex.providers")

} // namespace quorvex
