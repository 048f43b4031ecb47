#include "gui/GuiLog.h"

namespace quorvex {

Q_LOGGING_CATEGORY(lcGui, "quorvex.gui")

} // namespace quorvex
