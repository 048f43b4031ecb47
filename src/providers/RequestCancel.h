#pragma once

#include <cstdint>

namespace quorvex::request_cancel {

// Transports that block their thread (the Trello one) cannot be ended by leaving an event loop,
// so the program's exit ends them through this: every request that started before a call to
// cancelRunning() breaks off as failed, later ones run as usual.

// Safe to call from a signal handler.
void cancelRunning() noexcept;

// Taken when a request starts; the request is cancelled once this no longer matches.
std::uint64_t generation() noexcept;

} // namespace quorvex::request_cancel
