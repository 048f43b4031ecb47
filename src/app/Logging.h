#pragma once

#include <QLoggingCategory>
#include <QtGlobal>

#include <QString>

namespace quorvex {

// Diagnostics of the controller and the process around it.
Q_DECLARE_LOGGING_CATEGORY(lcApp)

// The process-wide Qt message handler: one "[Level] message (file:line, function)" line on
// stderr per message, flushed at once.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Installs messageHandler and writes the session banner to stdout.
void initializeLogging();

} // namespace quorvex
