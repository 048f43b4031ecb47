#pragma once

namespace quorvex {

// Makes sure the standard streams reach a console before console text is written. A Linux
// process inherits its streams from whatever started it, so there is nothing to attach to; the
// call stays at the places that write console text so those read the same on every platform.
void attachConsole();

} // namespace quorvex
