#pragma once

#include <QEventLoop>

#include <functional>

namespace quorvex {

// Runs `work` to its end on a thread of its own and returns once it has ended. Called on the
// application's main thread, the caller waits in a local event loop (processing `flags`), so that
// timers, the tray, hotkeys and queued calls go on being served: a blocking transport or a large
// file write does not freeze the GUI. Should that loop be told to end first (the program exits),
// `breakOff` is called, when given, to ask the work to stop early, and the wait goes on until the
// work has ended. On any other thread, or before an application object exists, `work` runs on
// the calling thread: a worker has no loop to keep alive. An exception from `work` is thrown again
// on the calling thread.
void runWhileWaiting(const std::function<void()>& work,
                     QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents,
                     const std::function<void()>& breakOff = {});

} // namespace quorvex
