#pragma once

#include <chrono>

namespace quorvex::memory {

// Hands the heap's free pages back to the system. The C library keeps freed memory for reuse, and
// after a capture that is several 4K frames' worth; an idle tray program should not hold it.
void releaseFreedMemory();

// How long releaseFreedMemoryLater waits.
constexpr std::chrono::milliseconds ReleaseDelay{2000};

// releaseFreedMemory once the event loop has gone ReleaseDelay without another call, so that
// captures in quick succession (a Retake) reuse warm memory and only an idle program gives it
// back. Call it from the GUI thread.
void releaseFreedMemoryLater();

} // namespace quorvex::memory
