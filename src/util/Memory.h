#pragma once

#include <chrono>
#include <cstddef>

namespace quorvex::memory {

// Makes the heap keep the large blocks a capture uses (the frame, the overlays' window images,
// the buffers that send them to the X server) for the next capture, and readies `bytes` of it
// for transparent huge pages before anything touches them. Freed 4 KB pages that the system takes
// back cost a fresh page fault each on the next touch, which for a 4K desktop is tens of
// thousands of faults: a capture after a pause then took twice as long as a quick repeat.
// Call it from the GUI thread before a capture; again with a larger size when the screens grew.
void keepCaptureMemory(std::size_t bytes);

// Hands the heap's free pages back to the system. The C library keeps freed memory for reuse, and
// after a capture that is several 4K frames' worth; an idle tray program should not hold it.
// Once keepCaptureMemory has run, large free blocks are handed back lazily (MADV_FREE): the
// system takes their pages the moment it needs memory, and until then the next capture writes
// into them without a fault. Called off the GUI thread, the work is queued to it.
void releaseFreedMemory();

// Whether releaseFreedMemory hands large free blocks back lazily: after keepCaptureMemory, where
// the C library's own allocator is in use.
bool releasesLazily();

// How long releaseFreedMemoryLater waits.
constexpr std::chrono::milliseconds ReleaseDelay{2000};

// releaseFreedMemory once the event loop has gone ReleaseDelay without another call, so that
// captures in quick succession (a Retake) reuse warm memory and only an idle program gives it
// back. Call it from the GUI thread.
void releaseFreedMemoryLater();

} // namespace quorvex::memory
