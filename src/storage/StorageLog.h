#pragma once

#include <QLoggingCategory>

namespace quorvex {

// Diagnostics of the screenshot store: failed writes with their cause.
Q_DECLARE_LOGGING_CATEGORY(lcStorage)

} // namespace quorvex
