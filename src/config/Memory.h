#pragma once

namespace quorvex::memory {

// Hands the heap's free pages back to the system. The C library keeps freed memory for reuse, and
// after a capture that is several 4K frames' worth; an idle tray program should not hold it.
void releaseFreedMemory();

} // namespace quorvex::memory
