/*
 * Keeps one process-wide generation counter that cancelRunning() bumps. A request records
 * generation() when it starts, and cancelled() compares that value with the current one, so every
 * request taken before a bump sees a difference. OutlastExit and StopScope each swap a
 * thread-local on construction and put the earlier value back on destruction, so they nest and
 * must end in reverse order.
 */
#include "providers/RequestCancel.h"

#include <atomic>
#include <limits>
#include <utility>

namespace quorvex::request_cancel {

namespace {

std::atomic<std::uint64_t> current{0};
// Lock-free, so the increment in cancelRunning() stays usable from a signal handler.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// The generation of a request that no exit cancels; current never reaches it.
constexpr std::uint64_t Never = std::numeric_limits<std::uint64_t>::max();

thread_local bool outlastsExit = false;
thread_local const Stop* threadStop = nullptr;

} // namespace

void cancelRunning() noexcept
{
    current.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t generation() noexcept
{
    return outlastsExit ? Never : current.load(std::memory_order_relaxed);
}

bool cancelled(std::uint64_t taken) noexcept
{
    return taken != Never && taken != current.load(std::memory_order_relaxed);
}

OutlastExit::OutlastExit() noexcept : m_earlier(std::exchange(outlastsExit, true)) {}

OutlastExit::~OutlastExit()
{
    outlastsExit = m_earlier;
}

StopScope::StopScope(const Stop& stop) noexcept : m_earlier(std::exchange(threadStop, &stop)) {}

StopScope::~StopScope()
{
    threadStop = m_earlier;
}

bool stopRaised() noexcept
{
    return threadStop != nullptr && threadStop->raised();
}

} // namespace quorvex::request_cancel
