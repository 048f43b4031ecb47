#pragma once

#include "capture/MetadataCollector.h"
#include "storage/ScreenshotRecord.h"

#include <string>
#include <string_view>

namespace quorvex {

// System information on Linux: host and user from libc, the distribution from os-release with the
// kernel release, and the focused window from the X server (EWMH, else the input focus).
class LinuxMetadataCollector : public MetadataCollector {
public:
    std::map<std::string, std::string> collect() override;

    // Host, user, OS, the active window's title and process, and the current time. An item that
    // cannot be had stays empty; without an X server the window fields are empty.
    SystemMetadata gatherSystemInfo();

    // PRETTY_NAME of /etc/os-release (else /usr/lib/os-release) with the kernel release, as in
    // "Debian GNU/Linux 12 (bookworm) (Kernel 6.1.0-18-amd64)".
    std::string getOsVersion();

    // getOsVersion's text from an os-release file's content and a kernel release. A missing or
    // empty PRETTY_NAME reads as "Linux", the default os-release gives it; an empty kernel
    // release leaves the suffix out.
    static std::string osVersionFrom(std::string_view osRelease, std::string_view kernelRelease);
};

} // namespace quorvex
