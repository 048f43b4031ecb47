#pragma once

#include <QString>

namespace quorvex {

// Stands in for a named mutex: an exclusive flock on a file in the per-user runtime folder, held
// until release() or the end of the process. The kernel drops the lock of a process that dies,
// so a crashed instance never blocks the next start.
class InstanceLock {
public:
    // True when this process now holds the lock; false when another process holds it (or the
    // lock file cannot be opened, which is treated the same way so that two instances never run).
    static bool acquire();
    static void release();
    static bool isHeld();

    // The per-user runtime folder ($XDG_RUNTIME_DIR, else Qt's runtime location), which holds the
    // lock file and the single-instance socket.
    static QString runtimeDirectory();
    static QString socketPath();
    static QString lockFilePath();
};

} // namespace quorvex
