#pragma once

namespace quorvex {

// Registers the embedded icons and font under ":/". Registering again is harmless.
void registerResources();

} // namespace quorvex
