#pragma once

#include <QLoggingCategory>

namespace quorvex {

// Transport diagnostics of the providers; the lines whose wording is fixed go to stderr directly.
Q_DECLARE_LOGGING_CATEGORY(lcProviders)

} // namespace quorvex
