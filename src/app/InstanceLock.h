#pragma once

#include <QString>

namespace quorvex {

// Stands in for a named mutex: an exclusive flock on a file in a private runtime folder of our
// own, held until release() or the end of the process. The kernel drops the lock of a process
// that dies, so a crashed instance never blocks the next start.
class InstanceLock {
public:
    enum class Outcome {
        Acquired,      // this process holds the lock now (or held it already)
        HeldElsewhere, // another process holds it
        Failed,        // the lock could not be tried; errorString() says why
    };

    static Outcome acquire();
    static void release();
    static bool isHeld();
    // Why the last acquire() failed.
    static QString errorString();

    // The folder that holds the lock file and the single-instance socket: "quorvex" in
    // $XDG_RUNTIME_DIR when that is a folder of this user, else "quorvex-UID" in the temporary
    // folder, else "quorvex-runtime" in the cache folder; the first that is, or can be made, a
    // folder of this user's only (mode 0700, not a symbolic link). Settled on first use; empty
    // when none can be had.
    static QString runtimeDirectory();
    static QString socketPath();
    static QString lockFilePath();
};

} // namespace quorvex
