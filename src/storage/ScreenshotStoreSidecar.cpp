// The sidecar record's conversions, kept apart from the file handling so that a fuzzer can build
// them without the rest of the store.

#include "storage/ScreenshotStore.h"

#include "storage/StorageLog.h"
#include "util/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <set>

namespace quorvex {

using nlohmann::json;

namespace {

constexpr std::int64_t TicksPerSecond = 10000000;
constexpr std::int64_t TicksPerMillisecond = 10000;

// A sidecar whose content has the wrong shape: a value of the wrong kind, or a file name that
// points anywhere but into the store's own folder.
Error invalidSidecar(std::string what)
{
    return Error(ErrorCode::InvalidData, "Invalid JSON in metadata file", std::move(what));
}

const json* member(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Reads the members of one JSON object and keeps the first problem it meets; what is read after
// one is only a default, so a conversion reads on and reports the first problem in the order it
// reads the members, which is not the file's (keys sorted) order.
class MemberReader {
public:
    MemberReader(const json& object, const char* where) : object(object), where(where) {}

    std::string text(const char* key)
    {
        const std::string* value = string(key);
        return value != nullptr ? *value : std::string();
    }

    TimePoint time(const char* key)
    {
        const std::string* value = string(key);
        return value != nullptr ? ScreenshotStore::stringToTime(*value) : TimePoint{};
    }

    void fail(std::string what)
    {
        if (!problem) {
            problem = std::move(what);
        }
    }

    // The conversion's outcome: the value read, or the first problem.
    template <typename T> Result<T> result(T value) &&
    {
        if (problem) {
            return invalidSidecar(std::move(*problem));
        }
        return value;
    }

private:
    // Null for a missing member, and for one that is no string, which is a problem.
    const std::string* string(const char* key)
    {
        const json* value = member(object, key);
        if (value != nullptr && !value->is_string()) {
            fail(std::string(where) + "\"" + key + "\" is not a string");
            return nullptr;
        }
        return value != nullptr ? &value->get_ref<const std::string&>() : nullptr;
    }

    const json& object;
    const char* where;
    std::optional<std::string> problem;
};

// What a record says when its reason for a missing attachment is stored as something other than a
// text: the record still counts as filed, and the gallery still says the screenshot is missing.
constexpr char unknownAttachmentFailure[] = "unknown reason";

// Once per record for the life of the program, however often its sidecar is read again.
void warnUnreadableAttachmentFailure(const std::string& id, const json& value)
{
    static std::mutex mutex;
    static std::set<std::string> warned;
    const std::lock_guard lock(mutex);
    if (warned.insert(id).second) {
        qCWarning(lcStorage,
                  "record %s: \"uploadInfo.attachmentFailure\" is %s, not a string; read as \"%s\"",
                  id.c_str(), value.type_name(), unknownAttachmentFailure);
    }
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the numbers of "year-month-dayThour:minute:second.millisecond" the way the scanning
// pattern "%d-%d-%dT%d:%d:%d.%d" does: each number may have leading blanks and a sign, each
// separator must follow at once, and reading stops at the first mismatch. Values too large for
// 32 bits are flagged instead of wrapping.
int scanTimeFields(std::string_view text, std::array<std::int64_t, 7>& fields, bool& tooLarge)
{
    static constexpr std::array<char, 6> separators{'-', '-', 'T', ':', ':', '.'};
    std::size_t pos = 0;
    int count = 0;
    for (std::size_t field = 0; field < fields.size(); ++field) {
        if (field > 0) {
            if (pos >= text.size() || text[pos] != separators[field - 1]) {
                break;
            }
            ++pos;
        }
        while (pos < text.size() && isBlank(text[pos])) {
            ++pos;
        }
        bool negative = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            negative = text[pos] == '-';
            ++pos;
        }
        if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') {
            break;
        }
        std::int64_t value = 0;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
            if (value <= std::int64_t{INT_MAX} + 1) {
                value = value * 10 + (text[pos] - '0');
            }
        }
        value = negative ? -value : value;
        if (value < INT_MIN || value > INT_MAX) {
            tooLarge = true;
        }
        fields[field] = value;
        ++count;
    }
    return count;
}

// The instant a valid local date and time names, found with localtime_r alone. glibc's mktime
// checks the zone file on every call when TZ is unset, which costs more than the rest of reading a
// sidecar. An answer is given only when localtime_r maps it back to exactly these fields, so it is
// the instant mktime finds (for a time that occurs twice, one of the two, as with mktime); times in
// a gap and fields out of range are left to mktime and its normalisation.
std::optional<std::time_t> localToUtc(const std::array<std::int64_t, 7>& f)
{
    using namespace std::chrono;
    if (f[0] < 1900 || f[0] > 9999 || f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] < 0 ||
        f[3] > 23 || f[4] < 0 || f[4] > 59 || f[5] < 0 || f[5] > 59) {
        return std::nullopt;
    }
    const year_month_day date{year(static_cast<int>(f[0])), month(static_cast<unsigned>(f[1])),
                              day(static_cast<unsigned>(f[2]))};
    if (!date.ok()) {
        return std::nullopt;
    }
    const std::time_t asUtc =
        sys_days(date).time_since_epoch().count() * 86400 + f[3] * 3600 + f[4] * 60 + f[5];
    std::tm local{};
    if (::localtime_r(&asUtc, &local) == nullptr) {
        return std::nullopt;
    }
    std::time_t guess = asUtc - local.tm_gmtoff;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::localtime_r(&guess, &local) == nullptr) {
            return std::nullopt;
        }
        if (local.tm_year == f[0] - 1900 && local.tm_mon == f[1] - 1 && local.tm_mday == f[2] &&
            local.tm_hour == f[3] && local.tm_min == f[4] && local.tm_sec == f[5]) {
            return guess;
        }
        guess = asUtc - local.tm_gmtoff;
    }
    return std::nullopt;
}

} // namespace

bool ScreenshotStore::isPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool ScreenshotStore::isImageFileName(std::string_view name)
{
    if (!isPlainFileName(name) || name == ThumbnailsFolder) {
        return false;
    }
    // Whatever the case: the name is not another record's sidecar on any file system.
    constexpr std::string_view sidecarExtension = ".json";
    if (name.size() < sidecarExtension.size()) {
        return true;
    }
    const std::string_view tail = name.substr(name.size() - sidecarExtension.size());
    return !std::equal(tail.begin(), tail.end(), sidecarExtension.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

std::string ScreenshotStore::timeToString(TimePoint time)
{
    std::int64_t ticks = time.time_since_epoch().count();
    if (ticks < 0) {
        ticks = 0; // written as the epoch, as formatLocalTime shows it
    }
    const std::int64_t seconds = ticks / TicksPerSecond;
    const std::int64_t millis = ticks / TicksPerMillisecond - seconds * 1000;
    // The fraction is a plain count of milliseconds (7 ms is ".7"): that is what stored files hold.
    return formatLocalTime(TimePoint(Ticks(ticks)), "%Y-%m-%dT%H:%M:%S") + "." +
           std::to_string(millis);
}

TimePoint ScreenshotStore::stringToTime(const std::string& text)
{
    std::array<std::int64_t, 7> fields{};
    bool tooLarge = false;
    const int count = scanTimeFields(text, fields, tooLarge);
    if (count < 6) {
        return currentTime();
    }
    std::int64_t millis = count >= 7 ? fields[6] : 0;
    std::int64_t seconds = -1;
    if (!tooLarge && fields[0] - 1900 >= INT_MIN && fields[1] - 1 >= INT_MIN) {
        std::tm local{};
        local.tm_year = static_cast<int>(fields[0] - 1900);
        local.tm_mon = static_cast<int>(fields[1] - 1);
        local.tm_mday = static_cast<int>(fields[2]);
        local.tm_hour = static_cast<int>(fields[3]);
        local.tm_min = static_cast<int>(fields[4]);
        local.tm_sec = static_cast<int>(fields[5]);
        local.tm_isdst = -1;
        const std::optional<std::time_t> quick = localToUtc(fields);
        const std::time_t converted = quick ? *quick : std::mktime(&local);
        // Times before 1970 do not convert.
        if (converted >= 0) {
            seconds = converted;
        }
    }
    if (tooLarge) {
        millis = 0;
    }
    // Nor do times too far out for the tick count.
    std::int64_t ticks = 0;
    if (__builtin_mul_overflow(seconds, TicksPerSecond, &ticks) ||
        __builtin_add_overflow(ticks, millis * TicksPerMillisecond, &ticks)) {
        ticks = -TicksPerSecond;
    }
    return TimePoint(Ticks(ticks));
}

json ScreenshotStore::systemMetadataToJson(const SystemMetadata& metadata)
{
    return json{
        {"activeProcess", metadata.activeProcess}, {"activeWindow", metadata.activeWindow},
        {"hostname", metadata.hostname},           {"osName", metadata.osName},
        {"osVersion", metadata.osVersion},         {"timestamp", timeToString(metadata.timestamp)},
        {"username", metadata.username},
    };
}

Result<SystemMetadata> ScreenshotStore::systemMetadataFromJson(const json& object)
{
    if (!object.is_object()) {
        return invalidSidecar("\"metadata\" is not an object");
    }
    MemberReader read(object, "metadata: ");
    SystemMetadata metadata;
    metadata.hostname = read.text("hostname");
    metadata.username = read.text("username");
    metadata.osName = read.text("osName");
    metadata.osVersion = read.text("osVersion");
    metadata.activeWindow = read.text("activeWindow");
    metadata.activeProcess = read.text("activeProcess");
    metadata.timestamp = read.time("timestamp");
    return std::move(read).result(std::move(metadata));
}

json ScreenshotStore::uploadInfoToJson(const UploadInfo& info)
{
    json object{
        {"profileName", info.profileName},
        {"providerType", info.providerType},
        {"remoteId", info.remoteId},
        {"remoteUrl", info.remoteUrl},
        {"uploadedAt", timeToString(info.uploadedAt)},
    };
    // Only when it says something: records filed whole keep the form older readers know.
    if (!info.attachmentFailure.empty()) {
        object["attachmentFailure"] = info.attachmentFailure;
    }
    return object;
}

Result<UploadInfo> ScreenshotStore::uploadInfoFromJson(const json& object)
{
    if (!object.is_object()) {
        return invalidSidecar("\"uploadInfo\" is not an object");
    }
    MemberReader read(object, "uploadInfo: ");
    UploadInfo info;
    info.profileName = read.text("profileName");
    info.providerType = read.text("providerType");
    info.remoteId = read.text("remoteId");
    info.remoteUrl = read.text("remoteUrl");
    info.uploadedAt = read.time("uploadedAt");
    // Only a reason: a record whose reason is damaged is still a filed issue, and is kept.
    if (const json* failure = member(object, "attachmentFailure")) {
        info.attachmentFailure =
            failure->is_string() ? failure->get<std::string>() : unknownAttachmentFailure;
    }
    return std::move(read).result(std::move(info));
}

json ScreenshotStore::recordToJson(const ScreenshotRecord& record)
{
    json customData = json::object();
    for (const auto& [key, value] : record.customData) {
        customData[key] = value;
    }
    json object{
        {"capturedAt", timeToString(record.capturedAt)},
        {"customData", std::move(customData)},
        {"description", record.description},
        {"filename", record.filename},
        {"id", record.id},
        {"isUploaded", record.isUploaded},
        {"metadata", systemMetadataToJson(record.metadata)},
    };
    if (record.uploadInfo) {
        object["uploadInfo"] = uploadInfoToJson(*record.uploadInfo);
    }
    return object;
}

Result<ScreenshotRecord> ScreenshotStore::recordFromJson(const json& object)
{
    if (!object.is_object()) {
        return invalidSidecar("the record is not a JSON object");
    }
    MemberReader read(object, "");
    ScreenshotRecord record;
    record.id = read.text("id");
    record.filename = read.text("filename");
    // Every path the store touches for a record is built from this name, so it must not reach
    // another record's files.
    if (!isPlainFileName(record.filename)) {
        read.fail("\"filename\" is not a plain file name");
    } else if (!isImageFileName(record.filename)) {
        read.fail("\"filename\" names a metadata file or the thumbnails folder, not an image");
    }
    record.description = read.text("description");
    record.capturedAt = read.time("capturedAt");
    if (const json* uploaded = member(object, "isUploaded")) {
        if (uploaded->is_boolean()) {
            record.isUploaded = uploaded->get<bool>();
        } else {
            read.fail("\"isUploaded\" is not a boolean");
        }
    }
    if (const json* info = member(object, "uploadInfo"); info != nullptr && !info->is_null()) {
        if (auto upload = uploadInfoFromJson(*info); upload.isSuccess()) {
            record.uploadInfo = std::move(upload).value();
            if (const json* failure = member(*info, "attachmentFailure");
                failure != nullptr && !failure->is_string()) {
                warnUnreadableAttachmentFailure(record.id, *failure);
            }
        } else {
            read.fail(std::move(upload).error().details);
        }
    }
    if (const json* metadata = member(object, "metadata")) {
        if (auto system = systemMetadataFromJson(*metadata); system.isSuccess()) {
            record.metadata = std::move(system).value();
        } else {
            read.fail(std::move(system).error().details);
        }
    }
    if (const json* custom = member(object, "customData");
        custom != nullptr && custom->is_object()) {
        for (const auto& [key, value] : custom->items()) {
            if (!value.is_string()) {
                read.fail("customData: \"" + key + "\" is not a string");
                break;
            }
            record.customData.emplace(key, value.get<std::string>());
        }
    }
    // Without an id a record cannot be told from another one without it. Named last: a value of
    // the wrong kind says more of what happened to the file.
    if (record.id.empty()) {
        read.fail("\"id\" is missing or empty");
    }
    return std::move(read).result(std::move(record));
}

Result<ScreenshotRecord> ScreenshotStore::parseSidecar(std::string_view text)
{
    json parsed;
    try {
        parsed = json_text::parse(text);
    } catch (const json_text::SyntaxError& e) {
        return Error(ErrorCode::InvalidData, "Invalid JSON in metadata file", e.what());
    } catch (const std::exception& e) {
        return Error(ErrorCode::ReadFailed, "Failed to read metadata file", e.what());
    }
    return recordFromJson(parsed);
}

} // namespace quorvex
