#pragma once

#include <QMetaType>

namespace quorvex {

// The kind of a notification; it decides the tray balloon's icon and a toast's colours. The
// numeric values are stable: the settings window sends them through queued signals.
enum class NotificationType : int {
    Info = 0,
    Success = 1,
    Warning = 2,
    Error = 3,
};

} // namespace quorvex

Q_DECLARE_METATYPE(quorvex::NotificationType)
