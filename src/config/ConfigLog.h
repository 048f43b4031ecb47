#pragma once

#include <QLoggingCategory>

namespace quorvex {

// Diagnostics of the configuration: failed saves, unreadable credentials.
Q_DECLARE_LOGGING_CATEGORY(lcConfig)

} // namespace quorvex
