#include "app/Console.h"

namespace quorvex {

void attachConsole() {}

} // namespace quorvex
