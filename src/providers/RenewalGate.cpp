#include "providers/RenewalGate.h"

#include "util/WorkerWait.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace quorvex {

namespace {

struct Gates {
    std::mutex mutex;
    std::condition_variable freed;
    // The thread that holds each profile's gate.
    std::map<std::string, std::thread::id> holders;
};

Gates& gates()
{
    static Gates instance;
    return instance;
}

} // namespace

RenewalGate::RenewalGate(std::string profileName) : m_profileName(std::move(profileName))
{
    Gates& all = gates();
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard lock(all.mutex);
        const auto holder = all.holders.find(m_profileName);
        if (holder == all.holders.end()) {
            all.holders.emplace(m_profileName, self);
            m_held = true;
            return;
        }
        // A renewal further up this thread's stack, reached again through its event loop,
        // would wait for itself for ever.
        if (holder->second == self) {
            return;
        }
    }
    runWhileWaiting([&] {
        std::unique_lock lock(all.mutex);
        all.freed.wait(lock, [&] { return all.holders.count(m_profileName) == 0; });
        all.holders.emplace(m_profileName, self);
    });
    m_held = true;
}

RenewalGate::~RenewalGate()
{
    if (!m_held) {
        return;
    }
    Gates& all = gates();
    {
        std::lock_guard lock(all.mutex);
        all.holders.erase(m_profileName);
    }
    all.freed.notify_all();
}

} // namespace quorvex
