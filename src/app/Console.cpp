#include "Console.h"

namespace quorvex {

void attachConsole() {}

} // namespace quorvex
