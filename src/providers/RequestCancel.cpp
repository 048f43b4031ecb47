#include "RequestCancel.h"

#include <atomic>

namespace quorvex::request_cancel {

namespace {

std::atomic<std::uint64_t> current{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

} // namespace

void cancelRunning() noexcept
{
    current.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t generation() noexcept
{
    return current.load(std::memory_order_relaxed);
}

} // namespace quorvex::request_cancel
