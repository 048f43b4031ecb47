#pragma once

#include <cstdint>

namespace quorvex::request_cancel {

// Transports that block their thread (the Trello one) cannot be ended by leaving an event loop,
// so the program's exit ends them through this: every request that started before a call to
// cancelRunning() breaks off as failed, later ones run as usual.

// Safe to call from a signal handler.
void cancelRunning() noexcept;

// Taken when a request starts; the request is cancelled once cancelled() says so.
std::uint64_t generation() noexcept;
bool cancelled(std::uint64_t taken) noexcept;

// While one lives, the requests that its thread starts are not broken off by cancelRunning():
// the background uploads, which the exit gives a bounded wait instead, so that an issue the
// tracker files in that time is read back and recorded.
class OutlastExit {
public:
    OutlastExit() noexcept;
    ~OutlastExit();
    OutlastExit(const OutlastExit&) = delete;
    OutlastExit& operator=(const OutlastExit&) = delete;

private:
    bool m_earlier;
};

} // namespace quorvex::request_cancel
