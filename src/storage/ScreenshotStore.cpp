#include "storage/ScreenshotStore.h"

#include "config/ConfigManager.h"
#include "storage/ImageEncoder.h"
#include "storage/ImageFile.h"
#include "storage/StorageLog.h"
#include "util/FileUtil.h"
#include "util/JsonText.h"
#include "util/WorkerWait.h"

#include <QByteArray>
#include <QImage>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvex {

namespace fs = std::filesystem;
using file_util::pathToUtf8;
using file_util::utf8ToPath;

namespace {

constexpr std::int64_t NsPerSecond = 1000000000;
// The sizes a deletion removes: the gallery's 60 and 150 at the device pixel ratios 1, 1.5 and 2
// that it makes thumbnails for, and 200 of earlier versions.
constexpr int ThumbnailSizes[] = {60, 90, 120, 150, 200, 225, 300};
// Names tried for one new screenshot before giving up: the base name, then -2, -3, ...
constexpr int MaxNameAttempts = 1000;

std::atomic<std::uint64_t> parsedSidecars{0};
std::atomic<std::int64_t> cacheClockShiftNs{0};

std::int64_t toNs(const timespec& t)
{
    return std::int64_t{t.tv_sec} * NsPerSecond + t.tv_nsec;
}

// The moment the record cache compares file stamps with: the wall clock, which file times
// follow, unless a test has moved it on.
std::int64_t cacheClockNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return toNs(now) + cacheClockShiftNs.load(std::memory_order_relaxed);
}

// The name of the sidecar named after an image: up to its last ".", then ".json".
std::string sidecarNameOf(const std::string& filename)
{
    return filename.substr(0, filename.rfind('.')) + ".json";
}

bool isSidecarName(std::string_view name)
{
    // Exactly the extension ".json" in the file-system sense: ".json" alone is a name without one.
    return name.size() > 5 && name.substr(name.size() - 5) == ".json";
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

// A failed write is logged with its cause, which a notice showing only the message leaves out.
Error logged(Error error)
{
    qCWarning(lcStorage, "%s: %s", error.message.c_str(), error.details.c_str());
    return error;
}

// Taking the temporary file or the target's name is this write's "open"; the rest is the write.
Error sidecarWriteError(const fs::path& path, const file_util::WriteFailure& failure)
{
    if (failure.stage == file_util::WriteFailure::Stage::Open) {
        return Error(ErrorCode::StorageWriteFailed, "Failed to open metadata file for writing",
                     file_util::describeError(path, failure.errorNumber));
    }
    return Error(ErrorCode::StorageWriteFailed, "Failed to save metadata",
                 file_util::describeError(path, failure.errorNumber));
}

Error imageWriteError(const fs::path& path, const file_util::WriteFailure& failure)
{
    return logged(Error(ErrorCode::StorageWriteFailed, "Failed to save image",
                        file_util::describeError(path, failure.errorNumber)));
}

// A record that could not be read back, or whose files would be another record's.
Error notAnImageName(const std::string& filename)
{
    return Error(ErrorCode::StorageWriteFailed, "Failed to save metadata",
                 "\"filename\" is not the plain name of an image: " + filename);
}

} // namespace

namespace {

fs::path folderOf(const fs::path& configured)
{
    // A relative folder (a hand-edited file) would move with the working folder.
    return configured.is_absolute() ? configured : ConfigManager::getScreenshotsDir();
}

// One store per folder used in this run. A store stays until exit once made: a worker thread or a
// caller may still hold the one of an earlier save location.
struct StoreRegistry {
    std::mutex mutex;
    std::vector<std::unique_ptr<ScreenshotStore>> stores;
    ScreenshotStore* current = nullptr;

    ScreenshotStore& storeOf(const fs::path& configured)
    {
        const fs::path dir = folderOf(configured);
        for (const auto& store : stores) {
            if (store->getStorageDir() == dir) {
                return *store;
            }
        }
        stores.push_back(std::make_unique<ScreenshotStore>(dir));
        return *stores.back();
    }
};

StoreRegistry& storeRegistry()
{
    static StoreRegistry registry;
    return registry;
}

} // namespace

ScreenshotStore& ScreenshotStore::instance()
{
    StoreRegistry& registry = storeRegistry();
    std::lock_guard lock(registry.mutex);
    if (registry.current == nullptr) {
        fs::path configured;
        if (auto config = ConfigManager::instance().getConfig()) {
            configured = config.value().screenshotDir;
        }
        registry.current = &registry.storeOf(configured);
    }
    return *registry.current;
}

void ScreenshotStore::useFolder(const fs::path& dir)
{
    StoreRegistry& registry = storeRegistry();
    std::lock_guard lock(registry.mutex);
    registry.current = &registry.storeOf(dir);
}

Result<void> ScreenshotStore::prepareFolder(const fs::path& dir)
{
    const fs::path base = folderOf(dir);
    for (const fs::path& folder : {base, base / ThumbnailsFolder}) {
        if (auto made = file_util::makePrivateDirectories(folder); made.isError()) {
            return Error(ErrorCode::StorageWriteFailed, "Failed to create directories",
                         std::move(made).error());
        }
        if (auto writable = file_util::checkWritable(folder); writable.isError()) {
            return Error(ErrorCode::StorageWriteFailed, "Folder is not writable",
                         std::move(writable).error());
        }
    }
    return Result<void>::success();
}

ScreenshotStore::ScreenshotStore(fs::path dir)
    : baseDir(std::move(dir)), thumbnailsDir(baseDir / ThumbnailsFolder)
{
}

ScreenshotStore::~ScreenshotStore() = default;

Result<void> ScreenshotStore::ensureDirectories()
{
    for (const fs::path& dir : {baseDir, thumbnailsDir}) {
        if (auto made = file_util::makePrivateDirectories(dir); made.isError()) {
            return Error(ErrorCode::StorageWriteFailed, "Failed to create directories",
                         std::move(made).error());
        }
    }
    return Result<void>::success();
}

int ScreenshotStore::removeStaleTemporaryFiles()
{
    return file_util::removeStaleTemporaryFiles(baseDir, file_util::staleTemporaryAge) +
           file_util::removeStaleTemporaryFiles(thumbnailsDir, file_util::staleTemporaryAge);
}

std::string ScreenshotStore::generateFilename(const std::string& format)
{
    return filenameAt(currentTime(), format);
}

fs::path ScreenshotStore::getMetadataPath(const std::string& filename) const
{
    return baseDir / utf8ToPath(sidecarNameOf(filename));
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

Result<ScreenshotRecord>
ScreenshotStore::saveScreenshot(const QPixmap& image, const std::string& description,
                                const SystemMetadata& metadata, ImageWork imageWork,
                                const std::optional<UploadInfo>& upload,
                                const std::map<std::string, std::string>& customData)
{
    (void)writeWaitingUploads();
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
    record.isUploaded = upload.has_value();
    record.uploadInfo = upload;
    record.customData = customData;
    const std::string baseName = record.filename;

    // A description that cannot be stored fails here, before anything reaches the disk.
    try {
        (void)json_text::serialize(recordToJson(record));
    } catch (const std::exception& e) {
        return Error(ErrorCode::StorageWriteFailed, "Failed to save metadata", e.what());
    }
    // Encoded in memory and written whole under a temporary name first, so the image appears
    // only once its whole content is on disk.
    const fs::path firstPath = baseDir / utf8ToPath(baseName);
    const QImage pixels = image.toImage(); // a pixmap belongs to the GUI thread, an image not
    bool encoded = false;
    std::string failure;
    file_util::StagedFile staged;
    Result<void, file_util::WriteFailure> staging;
    const auto writeImage = [&] {
        // Caught where it arises, also on a worker: the save fails with its cause.
        try {
            const std::optional<QByteArray> bytes = image_encoder::encode(pixels, format);
            if (bytes) {
                encoded = true;
                staging =
                    staged.stage(firstPath, std::string_view(bytes->constData(), bytes->size()));
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
    };
    if (isImageFileName(baseName)) {
        if (imageWork == ImageWork::OnWorker) {
            runWhileWaiting(writeImage);
        } else {
            writeImage();
        }
    }
    if (!failure.empty()) {
        return logged(Error(ErrorCode::StorageWriteFailed, "Failed to save image",
                            pathToUtf8(firstPath) + ": " + failure));
    }
    if (!encoded) {
        return logged(
            Error(ErrorCode::StorageWriteFailed, "Failed to save image",
                  pathToUtf8(firstPath) + ": the image cannot be written as \"" + format + "\""));
    }
    if (staging.isError()) {
        return imageWriteError(firstPath, staging.error());
    }

    // Two screenshots of the same millisecond (or of the same millisecond in two formats, which
    // share a sidecar name) must not overwrite each other: both files are created exclusively and
    // a taken name moves on to the next numbered one.
    for (int attempt = 1; attempt <= MaxNameAttempts; ++attempt) {
        record.filename = numberedName(baseName, attempt);
        const fs::path imagePath = baseDir / utf8ToPath(record.filename);
        if (auto placed = staged.place(imagePath, file_util::WriteMode::Exclusive);
            placed.isError()) {
            if (placed.error().errorNumber == EEXIST) {
                continue;
            }
            return imageWriteError(imagePath, placed.error());
        }
        bool nameTaken = false;
        Result<void> saved =
            writeSidecar(getMetadataPath(record.filename),
                         json_text::serialize(recordToJson(record)), true, &nameTaken);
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
    return logged(Error(ErrorCode::StorageWriteFailed, "Failed to save image",
                        pathToUtf8(baseDir / utf8ToPath(baseName)) + ": no free file name"));
}

Result<void> ScreenshotStore::saveMetadata(const ScreenshotRecord& record)
{
    if (!isImageFileName(record.filename)) {
        return notAnImageName(record.filename);
    }
    return writeRecord(record, getMetadataPath(record.filename));
}

Result<void> ScreenshotStore::writeRecord(const ScreenshotRecord& record, const fs::path& path)
{
    std::string text;
    try {
        text = json_text::serialize(recordToJson(record));
    } catch (const std::exception& e) {
        return Error(ErrorCode::StorageWriteFailed, "Failed to save metadata", e.what());
    }
    return writeSidecar(path, text, false, nullptr);
}

Result<void> ScreenshotStore::writeSidecar(const fs::path& path, const std::string& text,
                                           bool exclusive, bool* nameTaken)
{
    // A record the reader would refuse is not written: it would vanish from every listing.
    if (text.size() > MaxSidecarSize) {
        return Error(ErrorCode::StorageWriteFailed, "Failed to save metadata",
                     "the record takes " + std::to_string(text.size()) +
                         " bytes, more than the limit of " + std::to_string(MaxSidecarSize) +
                         " bytes for a metadata file");
    }
    if (auto written = file_util::writeAtomically(path, text,
                                                  exclusive ? file_util::WriteMode::Exclusive
                                                            : file_util::WriteMode::Replace);
        written.isError()) {
        const bool taken = exclusive && written.error().errorNumber == EEXIST;
        if (nameTaken != nullptr) {
            *nameTaken = taken;
        }
        Error error = sidecarWriteError(path, written.error());
        return taken ? error : logged(std::move(error));
    }
    forgetSidecar(path);
    return Result<void>::success();
}

Result<ScreenshotRecord> ScreenshotStore::loadMetadata(const fs::path& path)
{
    try {
        const file_util::FileRead read =
            file_util::readRegularFile(AT_FDCWD, path.c_str(), MaxSidecarSize);
        switch (read.status) {
        case file_util::FileRead::Status::Ok:
            break;
        case file_util::FileRead::Status::OpenFailed:
            return Error(ErrorCode::ReadFailed, "Failed to open metadata file", pathToUtf8(path));
        default:
            return Error(ErrorCode::ReadFailed, "Failed to read metadata file",
                         file_util::describeReadFailure(path, read, MaxSidecarSize));
        }
        parsedSidecars.fetch_add(1, std::memory_order_relaxed);
        return parseSidecar(read.content);
    } catch (const std::exception& e) {
        return Error(ErrorCode::ReadFailed, "Failed to read metadata file", e.what());
    }
}

std::uint64_t ScreenshotStore::parsedSidecarCount()
{
    return parsedSidecars.load(std::memory_order_relaxed);
}

void ScreenshotStore::setCacheClockShift(std::chrono::nanoseconds shift)
{
    cacheClockShiftNs.store(shift.count(), std::memory_order_relaxed);
}

Result<std::vector<ScreenshotRecord>> ScreenshotStore::listScreenshots(ScreenshotSortField field,
                                                                       bool ascending)
{
    try {
        return listRecords(field, ascending);
    } catch (const std::exception& e) {
        return Error(ErrorCode::ReadFailed, "Failed to list screenshots", e.what());
    }
}

Result<std::vector<ScreenshotRecord>> ScreenshotStore::listRecords(ScreenshotSortField field,
                                                                   bool ascending)
{
    std::vector<const ScreenshotRecord*> order;
    std::vector<ScreenshotRecord> records;
    std::lock_guard lock(cacheMutex);
    if (auto refreshed = refreshLocked(); refreshed.isError()) {
        return std::move(refreshed).error();
    }
    order.reserve(sidecarsById.size());
    // Copies of the records whose upload lives only in memory; no more than there are such ids,
    // so that the pointers into it stay valid.
    std::vector<ScreenshotRecord> uploadedInMemory;
    uploadedInMemory.reserve(uploadsInMemory.size());
    // One record per id, also where copies of a sidecar share one.
    for (const auto& [id, names] : sidecarsById) {
        const ScreenshotRecord* record = &*entries.at(answeringSidecarLocked(names)).record;
        if (uploadsInMemory.count(id) > 0) {
            uploadedInMemory.push_back(*record);
            applyUploadInMemoryLocked(uploadedInMemory.back());
            record = &uploadedInMemory.back();
        }
        order.push_back(record);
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
    auto found = locate(id);
    if (found.isError()) {
        return std::move(found).error();
    }
    return std::move(found.value().record);
}

Result<ScreenshotStore::Located> ScreenshotStore::locate(const std::string& id)
{
    try {
        std::lock_guard lock(cacheMutex);
        const std::string* sidecar = cachedLookupLocked(id);
        if (sidecar == nullptr) {
            if (auto refreshed = refreshLocked(); refreshed.isError()) {
                return std::move(refreshed).error();
            }
            sidecar = sidecarOfIdLocked(id);
        }
        if (sidecar == nullptr) {
            return Error(ErrorCode::NotFound, "Screenshot not found", id);
        }
        Located found{*entries.at(*sidecar).record, *sidecar};
        applyUploadInMemoryLocked(found.record);
        return found;
    } catch (const std::exception& e) {
        return Error(ErrorCode::ReadFailed, "Failed to list screenshots", e.what());
    }
}

QPixmap ScreenshotStore::getScreenshotImage(const std::string& id)
{
    const QImage image = readScreenshotImage(id);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QImage ScreenshotStore::readScreenshotImage(const std::string& id)
{
    const auto record = getScreenshot(id);
    if (record.isError()) {
        return {};
    }
    // Recognised by its content, whatever its name says.
    return image_file::read(baseDir / utf8ToPath(record.value().filename));
}

QPixmap ScreenshotStore::getThumbnail(const ScreenshotRecord& record, int size)
{
    const QImage image = getThumbnailImage(record, size);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QImage ScreenshotStore::getThumbnailImage(const ScreenshotRecord& record, int size,
                                          const ThumbnailWriteGate& gate)
{
    const auto stored = getScreenshot(record.id);
    if (stored.isError()) {
        return {};
    }
    return generateThumbnailImage(stored.value().filename, size, gate);
}

QPixmap ScreenshotStore::generateThumbnail(const std::string& filename, int size)
{
    const QImage image = generateThumbnailImage(filename, size);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QImage ScreenshotStore::generateThumbnailImage(const std::string& filename, int size,
                                               const ThumbnailWriteGate& gate)
{
    if (!isImageFileName(filename) || size <= 0) {
        return {};
    }
    const fs::path thumbnailPath = getThumbnailPath(filename, size);
    // A cached thumbnail that cannot be read for any reason counts as absent: it is made again.
    if (QImage cached = image_file::read(thumbnailPath, "png"); !cached.isNull()) {
        return cached;
    }
    const fs::path imagePath = baseDir / utf8ToPath(filename);
    const QImage image = image_file::read(imagePath);
    if (image.isNull()) {
        return {};
    }
    QImage scaled = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const auto png = image_encoder::encodePng(scaled);
    const auto write = [&] {
        if (!png || !ensureDirectories().isSuccess()) {
            return;
        }
        // The screenshot may have been deleted since its image was read.
        std::lock_guard removing(removalMutex);
        struct stat st {};
        if (::stat(imagePath.c_str(), &st) == 0) {
            // Only a cache: a thumbnail that cannot be written is made again next time.
            (void)file_util::writeAtomically(thumbnailPath,
                                             std::string_view(png->constData(), png->size()));
        }
    };
    if (gate) {
        gate(write);
    } else {
        write();
    }
    return scaled;
}

Result<void> ScreenshotStore::updateScreenshot(const ScreenshotRecord& record)
{
    (void)writeWaitingUploads(record.id);
    return writeUpdated(record);
}

Result<void> ScreenshotStore::writeUpdated(const ScreenshotRecord& record)
{
    if (!isImageFileName(record.filename)) {
        return notAnImageName(record.filename);
    }
    const fs::path imagePath = baseDir / utf8ToPath(record.filename);
    struct stat st {};
    if (::stat(imagePath.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) {
            return Error(ErrorCode::NotFound, "Screenshot image not found", pathToUtf8(imagePath));
        }
        return Error(ErrorCode::ReadFailed, "Failed to access screenshot image",
                     file_util::describeError(imagePath, err));
    }
    // The record goes back to the sidecar it was read from, which is not always the one named
    // after its image (a copied or renamed sidecar); that one may hold another screenshot.
    const fs::path named = getMetadataPath(record.filename);
    auto stored = locate(record.id);
    if (stored.isSuccess()) {
        return writeRecord(record, baseDir / utf8ToPath(stored.value().sidecarName));
    }
    if (!stored.error().is(ErrorCode::NotFound)) {
        return std::move(stored).error();
    }
    if (auto other = loadMetadata(named); other.isSuccess() && other.value().id != record.id) {
        return Error(ErrorCode::StorageWriteFailed, "Failed to save metadata",
                     pathToUtf8(named) + " holds the record of another screenshot");
    }
    return writeRecord(record, named);
}

Result<void> ScreenshotStore::markUploaded(const std::string& id, const UploadInfo& info)
{
    auto record = getScreenshot(id);
    if (record.isError()) {
        return std::move(record).error();
    }
    record.value().isUploaded = true;
    record.value().uploadInfo = info;
    auto written = updateScreenshot(record.value());
    // The issue exists whether or not its record says so.
    std::lock_guard lock(cacheMutex);
    if (written.isError()) {
        uploadsInMemory.insert_or_assign(id, info);
    } else {
        uploadsInMemory.erase(id);
    }
    return written;
}

Result<void> ScreenshotStore::clearUploadStatus(const std::string& id)
{
    {
        std::lock_guard lock(cacheMutex);
        uploadsInMemory.erase(id);
    }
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
    (void)writeWaitingUploads(id);
    const auto found = locate(id);
    if (found.isError()) {
        return found.error();
    }
    const std::string& filename = found.value().record.filename;
    const fs::path sidecar = baseDir / utf8ToPath(found.value().sidecarName);
    const fs::path named = getMetadataPath(filename);
    // A copied or renamed sidecar takes its image along only when no record of that name owns it.
    bool ownsImage = sidecar == named;
    if (!ownsImage) {
        const auto owner = loadMetadata(named);
        ownsImage = owner.isError() || owner.value().filename != filename;
    }
    std::vector<fs::path> paths;
    if (ownsImage) {
        paths.push_back(baseDir / utf8ToPath(filename));
    }
    paths.push_back(sidecar);
    if (ownsImage) {
        for (int size : ThumbnailSizes) {
            paths.push_back(getThumbnailPath(filename, size));
        }
    }
    std::lock_guard removing(removalMutex);
    for (const fs::path& path : paths) {
        std::error_code ec;
        fs::remove(path, ec);
        if (ec) {
            forgetSidecar(sidecar);
            return Error(ErrorCode::WriteFailed, "Failed to delete screenshot",
                         pathToUtf8(path) + ": " + ec.message());
        }
    }
    forgetSidecar(sidecar);
    {
        std::lock_guard lock(cacheMutex);
        uploadsInMemory.erase(id);
    }
    return Result<void>::success();
}

Result<void> ScreenshotStore::writeWaitingUploads(const std::string& exceptId)
{
    std::vector<std::string> waiting;
    {
        std::lock_guard lock(cacheMutex);
        for (const auto& [id, info] : uploadsInMemory) {
            if (id != exceptId) {
                waiting.push_back(id);
            }
        }
    }
    Result<void> outcome = Result<void>::success();
    for (const std::string& id : waiting) {
        // Read with the upload that lives in memory.
        auto record = getScreenshot(id);
        if (record.isError()) {
            if (record.error().is(ErrorCode::NotFound)) {
                std::lock_guard lock(cacheMutex);
                uploadsInMemory.erase(id);
            } else {
                outcome = std::move(record).error();
            }
            continue;
        }
        auto written = writeUpdated(record.value());
        if (written.isError()) {
            outcome = std::move(written);
            continue;
        }
        qCInfo(lcStorage, "The upload of %s is in its record now", id.c_str());
        std::lock_guard lock(cacheMutex);
        uploadsInMemory.erase(id);
    }
    return outcome;
}

Result<void> ScreenshotStore::flushPending()
{
    // A store of an earlier save location may hold some: the screenshots stay where they are.
    std::vector<ScreenshotStore*> stores;
    {
        StoreRegistry& registry = storeRegistry();
        std::lock_guard lock(registry.mutex);
        for (const auto& store : registry.stores) {
            stores.push_back(store.get());
        }
    }
    Result<void> outcome = Result<void>::success();
    for (ScreenshotStore* store : stores) {
        if (auto flushed = store->flushWaitingUploads(); flushed.isError()) {
            outcome = std::move(flushed);
        }
    }
    return outcome;
}

Result<void> ScreenshotStore::flushWaitingUploads()
{
    auto written = writeWaitingUploads();
    if (written.isError()) {
        std::lock_guard lock(cacheMutex);
        for (const auto& [id, info] : uploadsInMemory) {
            qCWarning(lcStorage,
                      "The record of %s could not be written (%s): it names no issue on disk, "
                      "although it was filed as %s",
                      id.c_str(), written.error().withDetails().c_str(), info.remoteId.c_str());
        }
    }
    return written;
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

const std::string* ScreenshotStore::cachedLookupLocked(const std::string& id) const
{
    // A sidecar added, removed or renamed changes the folder's own stamp. While that stamp is
    // unchanged (and settled) the set of sidecars is the one last walked, so checking the stamps of
    // the id's own sidecars is enough; otherwise a new file could hold the id.
    if (!dirKnown || !dirSettled) {
        return nullptr;
    }
    const auto ids = sidecarsById.find(id);
    if (ids == sidecarsById.end()) {
        return nullptr;
    }
    struct stat st {};
    if (::stat(baseDir.c_str(), &st) != 0 || stampOf(st) != dirStamp) {
        return nullptr;
    }
    for (const std::string& name : ids->second) {
        const CacheEntry& entry = entries.at(name);
        if (!entry.settled || ::stat((baseDir / name).c_str(), &st) != 0 ||
            stampOf(st) != entry.stamp) {
            return nullptr;
        }
    }
    return sidecarOfIdLocked(id);
}

const std::string* ScreenshotStore::sidecarOfIdLocked(const std::string& id) const
{
    const auto ids = sidecarsById.find(id);
    return ids == sidecarsById.end() ? nullptr : &answeringSidecarLocked(ids->second);
}

const std::string&
ScreenshotStore::answeringSidecarLocked(const std::vector<std::string>& names) const
{
    // Several sidecars hold one id when one was copied by hand. One of them answers for the id,
    // whatever order the folder lists them in: the newest record, as a date-ordered listing
    // shows it; among equals the sidecar named after its own image, then the first name.
    const auto answersBefore = [](const std::string& nameA, const ScreenshotRecord& a,
                                  const std::string& nameB, const ScreenshotRecord& b) {
        if (recordComesBefore(ScreenshotSortField::date, false, a, b)) {
            return true;
        }
        if (recordComesBefore(ScreenshotSortField::date, false, b, a)) {
            return false;
        }
        const bool ownA = sidecarNameOf(a.filename) == nameA;
        const bool ownB = sidecarNameOf(b.filename) == nameB;
        return ownA != ownB ? ownA : nameA < nameB;
    };
    const std::string* best = &names.front();
    if (names.size() == 1) {
        return *best;
    }
    const ScreenshotRecord* bestRecord = &*entries.at(*best).record;
    for (const std::string& name : names) {
        const ScreenshotRecord& record = *entries.at(name).record;
        if (answersBefore(name, record, *best, *bestRecord)) {
            best = &name;
            bestRecord = &record;
        }
    }
    return *best;
}

void ScreenshotStore::applyUploadInMemoryLocked(ScreenshotRecord& record) const
{
    if (const auto it = uploadsInMemory.find(record.id); it != uploadsInMemory.end()) {
        record.isUploaded = true;
        record.uploadInfo = it->second;
    }
}

void ScreenshotStore::putEntryLocked(const std::string& sidecarName, CacheEntry entry)
{
    const auto [it, added] = entries.try_emplace(sidecarName);
    const bool sameId =
        !added && it->second.record && entry.record && it->second.record->id == entry.record->id;
    if (!added && !sameId) {
        unindexLocked(sidecarName, it->second);
    }
    it->second = std::move(entry);
    if (!sameId && it->second.record) {
        indexLocked(sidecarName, it->second.record->id);
    }
}

void ScreenshotStore::indexLocked(const std::string& sidecarName, const std::string& id)
{
    std::vector<std::string>& names = sidecarsById[id];
    names.push_back(sidecarName);
    if (names.size() > 1) {
        qCWarning(lcStorage, "Sidecars %s and %s hold the same id %s; only %s is listed",
                  names.front().c_str(), sidecarName.c_str(), id.c_str(),
                  answeringSidecarLocked(names).c_str());
    }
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

void ScreenshotStore::noteUnusableLocked(const std::string& sidecarName, const std::string& problem)
{
    const auto [it, added] = unusableNamed.try_emplace(sidecarName, problem);
    if (!added && it->second == problem) {
        return;
    }
    it->second = problem;
    qCWarning(lcStorage, "Record %s is left out: %s", pathToUtf8(baseDir / sidecarName).c_str(),
              problem.c_str());
}

void ScreenshotStore::forgetSidecar(const fs::path& sidecarPath)
{
    // A file just written cannot be trusted by its stamp yet (another write in the same clock
    // tick would leave it as it is), so the next call reads it again. The entry stays indexed
    // until then: a copy of its id is not reported again for a rewrite.
    std::lock_guard lock(cacheMutex);
    if (const auto it = entries.find(pathToUtf8(sidecarPath.filename())); it != entries.end()) {
        it->second.settled = false;
    }
}

Result<void> ScreenshotStore::refreshLocked()
{
    const auto listingError = [](const std::string& details) {
        return Error(ErrorCode::ReadFailed, "Failed to list screenshots", details);
    };
    // Time texts are read with localtime_r, which does not look for a new system time zone by
    // itself; once per walk is often enough.
    ::tzset();
    const std::int64_t walkStartNs = cacheClockNs();
    struct stat dirSt {};
    if (::stat(baseDir.c_str(), &dirSt) != 0) {
        const int err = errno;
        if (err == ENOENT) {
            entries.clear();
            sidecarsById.clear();
            dirKnown = false;
            return Result<void>::success();
        }
        return listingError(file_util::describeError(baseDir, err));
    }
    if (!S_ISDIR(dirSt.st_mode)) {
        return listingError(file_util::describeError(baseDir, ENOTDIR));
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(baseDir.c_str()), &::closedir);
    if (!handle) {
        return listingError(file_util::describeError(baseDir, errno));
    }
    DIR* const dir = handle.get();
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
                return listingError(file_util::describeError(baseDir, errno));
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
                return listingError(file_util::describeError(baseDir / name, err));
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
        const std::int64_t openedAtNs = cacheClockNs();
        file_util::FileRead read = file_util::readRegularFile(dirFd, name.c_str(), MaxSidecarSize);
        if (read.status != file_util::FileRead::Status::Ok &&
            read.status != file_util::FileRead::Status::TooLarge) {
            // Left out, and tried again next time.
            noteUnusableLocked(
                name, file_util::describeReadFailure(baseDir / name, read, MaxSidecarSize));
            continue;
        }
        // A file too large to be a record is known by its stamp, like one that does not parse.
        CacheEntry entry{stampOf(read.info), std::nullopt, isSettled(read.info, openedAtNs), walk};
        if (read.status == file_util::FileRead::Status::Ok) {
            parsedSidecars.fetch_add(1, std::memory_order_relaxed);
            if (auto parsed = parseSidecar(read.content); parsed.isSuccess()) {
                entry.record = std::move(parsed).value();
                unusableNamed.erase(name);
            } else {
                noteUnusableLocked(name, parsed.error().details);
            }
        } else {
            noteUnusableLocked(name, "larger than the limit of " + std::to_string(MaxSidecarSize) +
                                         " bytes");
        }
        putEntryLocked(name, std::move(entry));
    }

    for (auto it = entries.begin(); it != entries.end();) {
        if (it->second.seenInWalk != walk) {
            unusableNamed.erase(it->first);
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
