#include "ScreenshotStore.h"

#include "config/ConfigManager.h"
#include "config/FileUtil.h"
#include "config/JsonText.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvex {

namespace fs = std::filesystem;
using file_util::pathToUtf8;
using file_util::utf8ToPath;

namespace {

constexpr std::int64_t NsPerSecond = 1000000000;
constexpr int ThumbnailSizes[] = {60, 150, 200, 300};
// Names tried for one new screenshot before giving up: the base name, then -2, -3, ...
constexpr int MaxNameAttempts = 1000;

std::int64_t toNs(const timespec& t)
{
    return std::int64_t{t.tv_sec} * NsPerSecond + t.tv_nsec;
}

std::int64_t wallClockNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return toNs(now);
}

std::string errnoText(const fs::path& path, int err)
{
    return pathToUtf8(path) + ": " + std::strerror(err);
}

bool isSidecarName(std::string_view name)
{
    // Exactly the extension ".json" in the file-system sense: ".json" alone is a name without one.
    return name.size() > 5 && name.substr(name.size() - 5) == ".json";
}

QString toQString(const fs::path& path)
{
    return QString::fromStdString(pathToUtf8(path));
}

// Images are recognised by their content, whatever their name says; thumbnails are always PNG.
QImage readImage(const fs::path& path, const char* format = nullptr)
{
    QImageReader reader(toQString(path), format);
    reader.setDecideFormatFromContent(format == nullptr);
    return reader.read();
}

std::optional<QByteArray> encodeImage(const QImage& image, const std::string& format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) {
        return std::nullopt;
    }
    QImageWriter writer(&buffer, QByteArray::fromStdString(format));
    if (!writer.write(image)) {
        return std::nullopt;
    }
    return bytes;
}

std::string upperCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

std::string filenameAt(TimePoint now, const std::string& format)
{
    const std::int64_t ticks = now.time_since_epoch().count();
    const std::int64_t millis = (ticks / 10000) % 1000;
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, "_%03d", static_cast<int>(millis));
    return "screenshot_" + formatLocalTime(now, "%Y%m%d_%H%M%S") + fraction + "." +
           (format.empty() ? std::string("png") : format);
}

// The n-th candidate for a new image name: screenshot_X.png, screenshot_X-2.png, ...
std::string numberedName(const std::string& base, int attempt)
{
    if (attempt == 1) {
        return base;
    }
    const auto dot = base.rfind('.');
    return base.substr(0, dot) + "-" + std::to_string(attempt) + base.substr(dot);
}

struct ReadOutcome {
    bool opened = false;
    int error = 0; // errno of a failed open, fstat or read
    struct stat st {};
    std::int64_t openedAtNs = 0;
    std::string content;
};

ReadOutcome readAt(int dirFd, const char* name)
{
    ReadOutcome out;
    out.openedAtNs = wallClockNs();
    // Non-blocking, so that a pipe put in a sidecar's place cannot stall the walk.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        out.error = errno;
        return out;
    }
    out.opened = true;
    // The stamp and the text come from the same open file, so they always belong together.
    if (::fstat(fd, &out.st) != 0 || !S_ISREG(out.st.st_mode)) {
        out.error = S_ISREG(out.st.st_mode) || out.st.st_mode == 0 ? errno : EISDIR;
        ::close(fd);
        return out;
    }
    // One byte more than the size, so that a file read whole needs no second buffer.
    out.content.resize(static_cast<std::size_t>(std::max<off_t>(out.st.st_size, 0)) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == out.content.size()) {
            out.content.resize(used * 2);
        }
        const ssize_t n = ::read(fd, out.content.data() + used, out.content.size() - used);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            out.error = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    out.content.resize(used);
    ::close(fd);
    return out;
}

// Taking the temporary file or the target's name is this write's "open"; the rest is the write.
Error sidecarWriteError(const fs::path& path, const file_util::WriteFailure& failure)
{
    if (failure.stage == file_util::WriteFailure::Stage::Open) {
        return Error(ErrorCode::StorageWriteFailed, "Failed to open metadata file for writing",
                     pathToUtf8(path));
    }
    return Error(ErrorCode::StorageWriteFailed, "Failed to save metadata", failure.text);
}

Error notPlainName(const std::string& filename)
{
    return Error(ErrorCode::StorageWriteFailed, "Failed to save metadata",
                 "\"filename\" is not a plain file name: " + filename);
}

} // namespace

ScreenshotStore& ScreenshotStore::instance()
{
    static ScreenshotStore store(ConfigManager::getScreenshotsDir());
    return store;
}

ScreenshotStore::ScreenshotStore(fs::path dir)
    : baseDir(std::move(dir)), thumbnailsDir(baseDir / "thumbnails")
{
}

ScreenshotStore::~ScreenshotStore() = default;

Result<void> ScreenshotStore::ensureDirectories()
{
    for (const fs::path& dir : {baseDir, thumbnailsDir}) {
        if (auto failure = file_util::createPrivateDirectories(dir)) {
            return Error(ErrorCode::StorageWriteFailed, "Failed to create directories", *failure);
        }
    }
    return Result<void>::success();
}

std::string ScreenshotStore::generateFilename(const std::string& format)
{
    return filenameAt(currentTime(), format);
}

fs::path ScreenshotStore::getMetadataPath(const std::string& filename) const
{
    const auto dot = filename.rfind('.');
    return baseDir / utf8ToPath(filename.substr(0, dot) + ".json");
}

fs::path ScreenshotStore::getThumbnailPath(const std::string& filename, int size) const
{
    const auto dot = filename.rfind('.');
    if (dot == std::string::npos) {
        return thumbnailsDir / utf8ToPath(filename);
    }
    return thumbnailsDir /
           utf8ToPath(filename.substr(0, dot) + "_" + std::to_string(size) + filename.substr(dot));
}

Result<ScreenshotRecord> ScreenshotStore::saveScreenshot(const QPixmap& image,
                                                         const std::string& description,
                                                         const SystemMetadata& metadata)
{
    if (auto dirs = ensureDirectories(); dirs.isError()) {
        return std::move(dirs).error();
    }
    if (image.isNull()) {
        return Error(ErrorCode::StorageWriteFailed, "Cannot save null image");
    }
    std::string format = "png";
    if (auto config = ConfigManager::instance().getConfig();
        config.isSuccess() && !config.value().screenshotFormat.empty()) {
        format = config.value().screenshotFormat;
    }

    const TimePoint now = currentTime();
    ScreenshotRecord record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    record.filename = filenameAt(now, format);
    record.description = description;
    record.metadata = metadata;
    record.capturedAt = now;
    const std::string baseName = record.filename;

    // A description that cannot be stored fails here, before anything reaches the disk.
    try {
        (void)json_text::serialize(recordToJson(record));
    } catch (const std::exception& e) {
        return Error(ErrorCode::StorageWriteFailed, "Failed to save metadata", e.what());
    }
    // Encoded in memory first, so the file is created only once its whole content is known.
    const std::optional<QByteArray> bytes =
        isPlainFileName(baseName) ? encodeImage(image.toImage(), upperCase(format)) : std::nullopt;
    if (!bytes) {
        return Error(ErrorCode::StorageWriteFailed, "Failed to save image",
                     pathToUtf8(baseDir / utf8ToPath(baseName)));
    }

    // Two screenshots of the same millisecond (or of the same millisecond in two formats, which
    // share a sidecar name) must not overwrite each other: both files are created exclusively and
    // a taken name moves on to the next numbered one.
    for (int attempt = 1; attempt <= MaxNameAttempts; ++attempt) {
        record.filename = numberedName(baseName, attempt);
        const fs::path imagePath = baseDir / utf8ToPath(record.filename);
        if (auto failure = file_util::writeFileAtomically(
                imagePath, std::string_view(bytes->constData(), bytes->size()),
                file_util::WriteMode::Exclusive)) {
            if (failure->errorNumber == EEXIST) {
                continue;
            }
            return Error(ErrorCode::StorageWriteFailed, "Failed to save image",
                         pathToUtf8(imagePath));
        }
        bool nameTaken = false;
        Result<void> saved =
            writeSidecar(record, json_text::serialize(recordToJson(record)), true, &nameTaken);
        if (saved.isSuccess()) {
            return record;
        }
        // No image may stay behind without its record.
        std::error_code ec;
        fs::remove(imagePath, ec);
        if (ec) {
            const Error& cause = saved.error();
            return Error(ErrorCode::StorageWriteFailed, "Failed to remove image without metadata",
                         pathToUtf8(imagePath) + ": " + ec.message() + " (" + cause.message + ": " +
                             cause.details + ")");
        }
        if (!nameTaken) {
            return std::move(saved).error();
        }
    }
    return Error(ErrorCode::StorageWriteFailed, "Failed to save image",
                 pathToUtf8(baseDir / utf8ToPath(baseName)));
}

Result<void> ScreenshotStore::saveMetadata(const ScreenshotRecord& record)
{
    if (!isPlainFileName(record.filename)) {
        return notPlainName(record.filename);
    }
    std::string text;
    try {
        text = json_text::serialize(recordToJson(record));
    } catch (const std::exception& e) {
        return Error(ErrorCode::StorageWriteFailed, "Failed to save metadata", e.what());
    }
    return writeSidecar(record, text, false, nullptr);
}

Result<void> ScreenshotStore::writeSidecar(const ScreenshotRecord& record, const std::string& text,
                                           bool exclusive, bool* nameTaken)
{
    const fs::path path = getMetadataPath(record.filename);
    if (auto failure = file_util::writeFileAtomically(path, text,
                                                      exclusive ? file_util::WriteMode::Exclusive
                                                                : file_util::WriteMode::Replace)) {
        if (nameTaken != nullptr) {
            *nameTaken = exclusive && failure->errorNumber == EEXIST;
        }
        return sidecarWriteError(path, *failure);
    }
    forgetSidecar(path);
    return Result<void>::success();
}

Result<ScreenshotRecord> ScreenshotStore::loadMetadata(const fs::path& path)
{
    const ReadOutcome read = readAt(AT_FDCWD, path.c_str());
    if (read.error != 0) {
        if (!read.opened) {
            return Error(ErrorCode::ReadFailed, "Failed to open metadata file", pathToUtf8(path));
        }
        return Error(ErrorCode::ReadFailed, "Failed to read metadata file",
                     errnoText(path, read.error));
    }
    return parseSidecar(read.content);
}

Result<std::vector<ScreenshotRecord>> ScreenshotStore::listScreenshots(ScreenshotSortField field,
                                                                       bool ascending)
{
    std::vector<const ScreenshotRecord*> order;
    std::vector<ScreenshotRecord> records;
    std::lock_guard lock(cacheMutex);
    if (auto refreshed = refreshLocked(); refreshed.isError()) {
        return std::move(refreshed).error();
    }
    order.reserve(entries.size());
    for (const auto& [name, entry] : entries) {
        if (entry.record) {
            order.push_back(&*entry.record);
        }
    }
    std::sort(order.begin(), order.end(),
              [field, ascending](const ScreenshotRecord* a, const ScreenshotRecord* b) {
                  return recordComesBefore(field, ascending, *a, *b);
              });
    records.reserve(order.size());
    for (const ScreenshotRecord* record : order) {
        records.push_back(*record);
    }
    return records;
}

Result<ScreenshotRecord> ScreenshotStore::getScreenshot(const std::string& id)
{
    std::lock_guard lock(cacheMutex);
    if (auto cached = cachedLookupLocked(id)) {
        return std::move(*cached);
    }
    if (auto refreshed = refreshLocked(); refreshed.isError()) {
        return std::move(refreshed).error();
    }
    if (const ScreenshotRecord* found = newestWithIdLocked(id)) {
        return *found;
    }
    return Error(ErrorCode::NotFound, "Screenshot not found", id);
}

QPixmap ScreenshotStore::getScreenshotImage(const std::string& id)
{
    const auto record = getScreenshot(id);
    if (record.isError()) {
        return {};
    }
    const QImage image = readImage(baseDir / utf8ToPath(record.value().filename));
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QPixmap ScreenshotStore::getThumbnail(const ScreenshotRecord& record, int size)
{
    const QImage image = getThumbnailImage(record, size);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QImage ScreenshotStore::getThumbnailImage(const ScreenshotRecord& record, int size)
{
    const auto stored = getScreenshot(record.id);
    if (stored.isError()) {
        return {};
    }
    return generateThumbnailImage(stored.value().filename, size);
}

QPixmap ScreenshotStore::generateThumbnail(const std::string& filename, int size)
{
    const QImage image = generateThumbnailImage(filename, size);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QImage ScreenshotStore::generateThumbnailImage(const std::string& filename, int size)
{
    if (!isPlainFileName(filename) || size <= 0) {
        return {};
    }
    const fs::path thumbnailPath = getThumbnailPath(filename, size);
    // A cached thumbnail that cannot be read for any reason counts as absent: it is made again.
    if (QImage cached = readImage(thumbnailPath, "png"); !cached.isNull()) {
        return cached;
    }
    const QImage image = readImage(baseDir / utf8ToPath(filename));
    if (image.isNull()) {
        return {};
    }
    const QImage scaled = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (ensureDirectories().isSuccess()) {
        if (const auto png = encodeImage(scaled, "PNG")) {
            // Only a cache: a thumbnail that cannot be written is made again next time.
            (void)file_util::writeFileAtomically(thumbnailPath,
                                                 std::string_view(png->constData(), png->size()));
        }
    }
    return scaled;
}

Result<void> ScreenshotStore::updateScreenshot(const ScreenshotRecord& record)
{
    if (!isPlainFileName(record.filename)) {
        return notPlainName(record.filename);
    }
    const fs::path imagePath = baseDir / utf8ToPath(record.filename);
    struct stat st {};
    if (::stat(imagePath.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) {
            return Error(ErrorCode::NotFound, "Screenshot image not found", pathToUtf8(imagePath));
        }
        return Error(ErrorCode::ReadFailed, "Failed to access screenshot image",
                     errnoText(imagePath, err));
    }
    return saveMetadata(record);
}

Result<void> ScreenshotStore::markUploaded(const std::string& id, const UploadInfo& info)
{
    auto record = getScreenshot(id);
    if (record.isError()) {
        return std::move(record).error();
    }
    record.value().isUploaded = true;
    record.value().uploadInfo = info;
    return updateScreenshot(record.value());
}

Result<void> ScreenshotStore::clearUploadStatus(const std::string& id)
{
    auto record = getScreenshot(id);
    if (record.isError()) {
        return std::move(record).error();
    }
    record.value().isUploaded = false;
    record.value().uploadInfo.reset();
    return updateScreenshot(record.value());
}

Result<void> ScreenshotStore::deleteScreenshot(const std::string& id)
{
    const auto found = getScreenshot(id);
    if (found.isError()) {
        return found.error();
    }
    const std::string& filename = found.value().filename;
    std::vector<fs::path> paths{baseDir / utf8ToPath(filename), getMetadataPath(filename)};
    for (int size : ThumbnailSizes) {
        paths.push_back(getThumbnailPath(filename, size));
    }
    for (const fs::path& path : paths) {
        std::error_code ec;
        fs::remove(path, ec);
        if (ec) {
            forgetSidecar(paths[1]);
            return Error(ErrorCode::WriteFailed, "Failed to delete screenshot",
                         pathToUtf8(path) + ": " + ec.message());
        }
    }
    forgetSidecar(paths[1]);
    return Result<void>::success();
}

Result<void> ScreenshotStore::deleteScreenshots(const std::vector<std::string>& ids)
{
    for (const std::string& id : ids) {
        if (auto deleted = deleteScreenshot(id); deleted.isError()) {
            return deleted;
        }
    }
    return Result<void>::success();
}

// ---- the record cache ------------------------------------------------------------------------
//
// Results must be those of reading every sidecar on every call, so each cached record is tied to
// the stamp (inode, size, modification and change times) of the file it came from, and every call
// checks what it relies on.

ScreenshotStore::FileStamp ScreenshotStore::stampOf(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size), toNs(st.st_mtim), toNs(st.st_ctim)};
}

bool ScreenshotStore::isSettled(const struct stat& st, std::int64_t observedAtNs)
{
    // File times come from the kernel's coarse clock: a second change within the tick of the one
    // we saw leaves them as they were. A stamp proves nothing until it is clearly older than the
    // moment we looked; until then the file is read again each time.
    static const std::int64_t fineWindowNs = [] {
        timespec res{};
        ::clock_getres(CLOCK_REALTIME_COARSE, &res);
        return std::max<std::int64_t>(2 * toNs(res), 20'000'000);
    }();
    // Whole-second stamps come from file systems that keep nothing finer.
    const bool coarse = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
    const std::int64_t window = coarse ? 2 * NsPerSecond : fineWindowNs;
    const std::int64_t lastChange = std::max(toNs(st.st_mtim), toNs(st.st_ctim));
    return observedAtNs - lastChange > window;
}

std::optional<ScreenshotRecord> ScreenshotStore::cachedLookupLocked(const std::string& id) const
{
    // A sidecar added, removed or renamed changes the folder's own stamp. While that stamp is
    // unchanged (and settled) the set of sidecars is the one last walked, so checking the stamps of
    // the id's own sidecars is enough; otherwise a new file could hold the id.
    if (!dirKnown || !dirSettled) {
        return std::nullopt;
    }
    const auto ids = sidecarsById.find(id);
    if (ids == sidecarsById.end()) {
        return std::nullopt;
    }
    struct stat st {};
    if (::stat(baseDir.c_str(), &st) != 0 || stampOf(st) != dirStamp) {
        return std::nullopt;
    }
    for (const std::string& name : ids->second) {
        const CacheEntry& entry = entries.at(name);
        if (!entry.settled || ::stat((baseDir / name).c_str(), &st) != 0 ||
            stampOf(st) != entry.stamp) {
            return std::nullopt;
        }
    }
    return *newestWithIdLocked(id);
}

const ScreenshotRecord* ScreenshotStore::newestWithIdLocked(const std::string& id) const
{
    const auto ids = sidecarsById.find(id);
    if (ids == sidecarsById.end()) {
        return nullptr;
    }
    const ScreenshotRecord* best = nullptr;
    for (const std::string& name : ids->second) {
        const ScreenshotRecord* record = &*entries.at(name).record;
        if (best == nullptr ||
            recordComesBefore(ScreenshotSortField::date, false, *record, *best)) {
            best = record;
        }
    }
    return best;
}

void ScreenshotStore::putEntryLocked(const std::string& sidecarName, CacheEntry entry)
{
    const auto it = entries.find(sidecarName);
    if (it == entries.end()) {
        if (entry.record) {
            sidecarsById[entry.record->id].push_back(sidecarName);
        }
        entries.emplace(sidecarName, std::move(entry));
        return;
    }
    const bool sameId =
        it->second.record && entry.record && it->second.record->id == entry.record->id;
    if (!sameId) {
        unindexLocked(sidecarName, it->second);
        if (entry.record) {
            sidecarsById[entry.record->id].push_back(sidecarName);
        }
    }
    it->second = std::move(entry);
}

void ScreenshotStore::unindexLocked(const std::string& sidecarName, const CacheEntry& entry)
{
    if (!entry.record) {
        return;
    }
    const auto ids = sidecarsById.find(entry.record->id);
    if (ids != sidecarsById.end()) {
        std::erase(ids->second, sidecarName);
        if (ids->second.empty()) {
            sidecarsById.erase(ids);
        }
    }
}

void ScreenshotStore::dropEntryLocked(const std::string& sidecarName)
{
    const auto it = entries.find(sidecarName);
    if (it != entries.end()) {
        unindexLocked(sidecarName, it->second);
        entries.erase(it);
    }
}

void ScreenshotStore::forgetSidecar(const fs::path& sidecarPath)
{
    // A file just written cannot be trusted by its stamp yet (another write in the same clock
    // tick would leave it as it is), so the next call reads it again.
    std::lock_guard lock(cacheMutex);
    dropEntryLocked(pathToUtf8(sidecarPath.filename()));
}

Result<void> ScreenshotStore::refreshLocked()
{
    const auto listingError = [](const std::string& details) {
        return Error(ErrorCode::ReadFailed, "Failed to list screenshots", details);
    };
    // Time texts are read with localtime_r, which does not look for a new system time zone by
    // itself; once per walk is often enough.
    ::tzset();
    const std::int64_t walkStartNs = wallClockNs();
    struct stat dirSt {};
    if (::stat(baseDir.c_str(), &dirSt) != 0) {
        const int err = errno;
        if (err == ENOENT) {
            entries.clear();
            sidecarsById.clear();
            dirKnown = false;
            return Result<void>::success();
        }
        return listingError(errnoText(baseDir, err));
    }
    if (!S_ISDIR(dirSt.st_mode)) {
        return listingError(errnoText(baseDir, ENOTDIR));
    }
    DIR* dir = ::opendir(baseDir.c_str());
    if (dir == nullptr) {
        return listingError(errnoText(baseDir, errno));
    }
    const int dirFd = ::dirfd(dir);
    // The folder's stamp is taken before its entries are read: a change made during the walk then
    // shows up as a different stamp next time.
    ::fstat(dirFd, &dirSt);
    dirKnown = false; // until this walk is complete
    const std::uint64_t walk = ++walkCount;

    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (item == nullptr) {
            if (errno != 0) {
                const int err = errno;
                ::closedir(dir);
                return listingError(errnoText(baseDir, err));
            }
            break;
        }
        const std::string name = item->d_name;
        if (!isSidecarName(name)) {
            continue;
        }
        const auto known = entries.find(name);
        // A plain file never seen before is simply read; anything else is looked at first.
        if (known != entries.end() || item->d_type != DT_REG) {
            struct stat st {};
            if (::fstatat(dirFd, name.c_str(), &st, 0) != 0) {
                const int err = errno;
                if (err == ENOENT) {
                    continue; // removed since the folder was read, or a link to nothing
                }
                ::closedir(dir);
                return listingError(errnoText(baseDir / name, err));
            }
            if (!S_ISREG(st.st_mode)) {
                continue;
            }
            if (known != entries.end() && known->second.settled &&
                known->second.stamp == stampOf(st)) {
                known->second.seenInWalk = walk;
                continue;
            }
        }
        ReadOutcome read = readAt(dirFd, name.c_str());
        if (read.error != 0) {
            continue; // a sidecar that cannot be read is left out, and tried again next time
        }
        auto parsed = parseSidecar(read.content);
        CacheEntry entry{stampOf(read.st), std::nullopt, isSettled(read.st, read.openedAtNs), walk};
        if (parsed.isSuccess()) {
            entry.record = std::move(parsed).value();
        }
        putEntryLocked(name, std::move(entry));
    }
    ::closedir(dir);

    for (auto it = entries.begin(); it != entries.end();) {
        if (it->second.seenInWalk != walk) {
            unindexLocked(it->first, it->second);
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
    dirStamp = stampOf(dirSt);
    dirSettled = isSettled(dirSt, walkStartNs);
    dirKnown = true;
    return Result<void>::success();
}

} // namespace quorvex
