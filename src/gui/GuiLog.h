#pragma once

#include <QLoggingCategory>

namespace quorvex {

// Diagnostics of the windows, the tray and the capture overlays.
Q_DECLARE_LOGGING_CATEGORY(lcGui)

} // namespace quorvex
