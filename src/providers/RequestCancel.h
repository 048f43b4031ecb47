#pragma once

#include <atomic>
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

// Ends the requests of one caller that has gone (a dialog the user left) on a blocking
// transport: while a StopScope of it lives, the requests its thread starts once it is raised
// fail without being sent, and one that runs breaks off. Raised from any thread.
class Stop {
public:
    void raise() noexcept { flag.store(true, std::memory_order_relaxed); }
    bool raised() const noexcept { return flag.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> flag{false};
};

class StopScope {
public:
    explicit StopScope(const Stop& stop) noexcept;
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    const Stop* m_earlier;
};

// Whether the Stop of the calling thread's innermost StopScope is raised.
bool stopRaised() noexcept;

// What a request ended so fails with, on either transport.
inline constexpr char stoppedText[] = "The request was cancelled";

} // namespace quorvex::request_cancel
