#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <ratio>
#include <string>

namespace quorvex {

// 100-nanosecond ticks since 1970-01-01 00:00:00 UTC, the resolution the records were designed
// with; sidecar files keep them to the millisecond.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
using TimePoint = std::chrono::time_point<std::chrono::system_clock, Ticks>;

// The current system time at tick resolution.
TimePoint currentTime();

struct SystemMetadata {
    std::string hostname;
    std::string username;
    std::string osName;
    std::string osVersion;
    std::string activeWindow;
    std::string activeProcess;
    TimePoint timestamp{};

    // The key/value form the providers put into issue texts; keys ascending, empty values kept.
    std::map<std::string, std::string> toMap() const;

    friend bool operator==(const SystemMetadata&, const SystemMetadata&) = default;
};

struct UploadInfo {
    std::string profileName;
    std::string providerType;
    std::string remoteId;
    std::string remoteUrl; // carried unchanged; nothing in the system fills it
    TimePoint uploadedAt{};
    // Why the tracker took the issue but not its screenshot; empty when it took both. Such a
    // screenshot exists only in the store, so it must never be treated as delivered.
    std::string attachmentFailure{};

    friend bool operator==(const UploadInfo&, const UploadInfo&) = default;
};

struct ScreenshotRecord {
    std::string id;       // random UUID, 36 lower-case characters
    std::string filename; // image file name inside the store's folder, with extension
    std::string description;
    TimePoint capturedAt{};
    bool isUploaded = false;
    std::optional<UploadInfo> uploadInfo;
    SystemMetadata metadata;
    std::map<std::string, std::string> customData;

    friend bool operator==(const ScreenshotRecord&, const ScreenshotRecord&) = default;
};

enum class ScreenshotSortField : std::int32_t {
    date = 0,
    profile = 1,
    uploadStatus = 2,
    description = 3,
};

// Whether a comes before b in a listing sorted by field. Ties fall back to capturedAt, then id;
// descending order reverses the tie-breakers too. An unknown field orders nothing.
bool recordComesBefore(ScreenshotSortField field, bool ascending, const ScreenshotRecord& a,
                       const ScreenshotRecord& b);

// Local time of the whole seconds of t, in the given strftime pattern. A time before 1970 is
// shown as the epoch.
std::string formatLocalTime(TimePoint t, const char* pattern);

} // namespace quorvex
