#include "storage/ScreenshotRecord.h"

#include <ctime>
#include <tuple>

namespace quorvex {

TimePoint currentTime()
{
    return std::chrono::time_point_cast<Ticks>(std::chrono::system_clock::now());
}

std::string formatLocalTime(TimePoint t, const char* pattern)
{
    std::int64_t ticks = t.time_since_epoch().count();
    // The local-time conversion the records were designed with rejects such times; the only way
    // to get one is a time text that could not be converted, so the epoch stands in for it.
    if (ticks < 0) {
        ticks = 0;
    }
    const std::time_t seconds = static_cast<std::time_t>(ticks / 10000000);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) {
        const std::time_t epoch = 0;
        ::localtime_r(&epoch, &local);
    }
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &local);
    return std::string(buffer, n);
}

std::map<std::string, std::string> SystemMetadata::toMap() const
{
    return {
        {"active_process", activeProcess},
        {"active_window", activeWindow},
        {"hostname", hostname},
        {"os_name", osName},
        {"os_version", osVersion},
        {"timestamp", formatLocalTime(timestamp, "%Y-%m-%d %H:%M:%S")},
        {"username", username},
    };
}

namespace {

const std::string& profileOf(const ScreenshotRecord& r)
{
    static const std::string none;
    return r.uploadInfo ? r.uploadInfo->profileName : none;
}

// std::string compares through char_traits<char>, which orders bytes as unsigned values: the
// bytewise, locale-free order the listing needs.
template <typename Key> bool before(bool ascending, const Key& a, const Key& b)
{
    return ascending ? a < b : b < a;
}

} // namespace

bool recordComesBefore(ScreenshotSortField field, bool ascending, const ScreenshotRecord& a,
                       const ScreenshotRecord& b)
{
    switch (field) {
    case ScreenshotSortField::date:
        return before(ascending, std::tie(a.capturedAt, a.id), std::tie(b.capturedAt, b.id));
    case ScreenshotSortField::profile:
        return before(ascending, std::tie(profileOf(a), a.isUploaded, a.capturedAt, a.id),
                      std::tie(profileOf(b), b.isUploaded, b.capturedAt, b.id));
    case ScreenshotSortField::uploadStatus:
        return before(ascending, std::tie(a.isUploaded, a.capturedAt, a.id),
                      std::tie(b.isUploaded, b.capturedAt, b.id));
    case ScreenshotSortField::description:
        return before(ascending, std::tie(a.description, a.capturedAt, a.id),
                      std::tie(b.description, b.capturedAt, b.id));
    }
    return false;
}

} // namespace quorvex
