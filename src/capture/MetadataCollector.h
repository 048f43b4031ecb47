#pragma once

#include <map>
#include <memory>
#include <string>

namespace quorvex {

// Gathers the system information filed with every screenshot.
class MetadataCollector {
public:
    // The collector of this platform.
    static std::unique_ptr<MetadataCollector> create();

    virtual ~MetadataCollector() = default;

    // The key/value form of freshly gathered system information: "hostname", "username",
    // "os_name", "os_version", "active_window", "active_process" and "timestamp" (local time as
    // "%Y-%m-%d %H:%M:%S"). Every value is valid UTF-8; what cannot be had is empty.
    virtual std::map<std::string, std::string> collect() = 0;
};

} // namespace quorvex
