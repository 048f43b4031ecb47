#pragma once

#include <string>

namespace quorvex {

// One credential renewal at a time for each profile, across every thread of the process: a
// rotating refresh token works once, so two providers of a profile must never spend it both.
// Held from its construction to its destruction; a provider that has to wait for it finds the
// renewed pair stored once it holds it.
class RenewalGate {
public:
    // Waits until no renewal of `profileName` runs. On the application's main thread the wait is
    // a local event loop, so the GUI goes on being served meanwhile.
    explicit RenewalGate(std::string profileName);
    ~RenewalGate();

    RenewalGate(const RenewalGate&) = delete;
    RenewalGate& operator=(const RenewalGate&) = delete;

private:
    std::string m_profileName;
    bool m_held = false;
};

} // namespace quorvex
