#pragma once

#include "storage/ScreenshotRecord.h"
#include "util/Result.h"

#include <QImage>
#include <QPixmap>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct stat;

namespace quorvex {

// Keeps the screenshots the user chose to keep: one image per screenshot, a sidecar JSON record
// beside it and cached PNG thumbnails in "thumbnails". Any thread may call it; changes are made
// from the GUI thread only.
class ScreenshotStore {
public:
    // The largest sidecar read or written; a larger file is no record.
    static constexpr std::size_t MaxSidecarSize = 8 << 20;
    // The subfolder of the cached thumbnails.
    static constexpr std::string_view ThumbnailsFolder = "thumbnails";

    // The store of the save location: the configured folder (AppConfig::screenshotDir) when the
    // first call finds an absolute one, else the default screenshots folder.
    static ScreenshotStore& instance();
    // From now on instance() is the store of dir, or of the default folder when dir is empty (or
    // relative). Stores handed out before stay valid.
    static void useFolder(const std::filesystem::path& dir);
    // Makes the folder that useFolder(dir) would store in, and its thumbnails folder, (0700 where
    // new) and checks that files can be written in both: a save location is proved before it is
    // taken. The error's details name the folder and the cause.
    static Result<void> prepareFolder(const std::filesystem::path& dir);

    // The application uses instance(); a store of its own folder is for tools and benchmarks.
    explicit ScreenshotStore(std::filesystem::path baseDir);
    ~ScreenshotStore();

    ScreenshotStore(const ScreenshotStore&) = delete;
    ScreenshotStore& operator=(const ScreenshotStore&) = delete;

    Result<void> ensureDirectories();
    // Removes what killed saves left in the store's folders (temporary files over an hour old);
    // for the start, before any save of this run. Returns how many went.
    int removeStaleTemporaryFiles();

    // Where a save's slow part, encoding the image and writing its bytes, runs: on the calling
    // thread, or on a worker while the caller waits in a local event loop (runWhileWaiting). The
    // steps that change the store, putting the image in place, the record and the cache, are the
    // caller's either way.
    enum class ImageWork { OnCaller, OnWorker };

    // A record that names its issue from the start (`upload`), or carries `customData`, is
    // written so in its one sidecar write: no moment exists at which it is on disk without them.
    Result<ScreenshotRecord>
    saveScreenshot(const QPixmap& image, const std::string& description,
                   const SystemMetadata& metadata, ImageWork imageWork = ImageWork::OnCaller,
                   const std::optional<UploadInfo>& upload = std::nullopt,
                   const std::map<std::string, std::string>& customData = {});
    Result<std::vector<ScreenshotRecord>>
    listScreenshots(ScreenshotSortField field = ScreenshotSortField::date, bool ascending = false);
    Result<ScreenshotRecord> getScreenshot(const std::string& id);
    QPixmap getScreenshotImage(const std::string& id);
    // The same decoded as an image, which any thread may do: a 4K PNG takes long enough to be
    // read on a worker while the GUI thread waits.
    QImage readScreenshotImage(const std::string& id);
    std::filesystem::path getStorageDir() const { return baseDir; }
    QPixmap getThumbnail(const ScreenshotRecord& record, int size);
    // Given the writing of a new thumbnail file, runs it or leaves it out: a loader that must be
    // able to stop thumbnail files from appearing (before a delete) holds the writes back this
    // way instead of waiting for the decoding before them.
    using ThumbnailWriteGate = std::function<void(const std::function<void()>& write)>;
    // The same as an image, which any thread may hold: for loaders off the GUI thread.
    QImage getThumbnailImage(const ScreenshotRecord& record, int size,
                             const ThumbnailWriteGate& gate = {});

    // Every change first writes the records of uploads that could not be written before (a full
    // disk), so that they reach the disk at the first chance.
    Result<void> updateScreenshot(const ScreenshotRecord& record);
    Result<void> markUploaded(const std::string& id, const UploadInfo& info);
    Result<void> clearUploadStatus(const std::string& id);
    Result<void> deleteScreenshot(const std::string& id);
    Result<void> deleteScreenshots(const std::vector<std::string>& ids);
    // Writes the records of uploads that could not be written before once more, in the folder of
    // every save location used in this run; for the end of the program, after which only the
    // records on disk count. Success when none wait.
    static Result<void> flushPending();

    static std::string generateFilename(const std::string& format);
    std::filesystem::path getMetadataPath(const std::string& filename) const;
    std::filesystem::path getThumbnailPath(const std::string& filename, int size) const;
    QPixmap generateThumbnail(const std::string& filename, int size);
    QImage generateThumbnailImage(const std::string& filename, int size,
                                  const ThumbnailWriteGate& gate = {});
    static Result<ScreenshotRecord> loadMetadata(const std::filesystem::path& path);
    Result<void> saveMetadata(const ScreenshotRecord& record);

    // Sidecar conversions. recordFromJson and its parts fail with InvalidData for content of the
    // wrong shape (a value of the wrong kind, a file name that points out of the store's folder);
    // parseSidecar is the whole reading step with the store's own error mapping.
    static nlohmann::json recordToJson(const ScreenshotRecord& record);
    static Result<ScreenshotRecord> recordFromJson(const nlohmann::json& json);
    static nlohmann::json uploadInfoToJson(const UploadInfo& info);
    static Result<UploadInfo> uploadInfoFromJson(const nlohmann::json& json);
    static nlohmann::json systemMetadataToJson(const SystemMetadata& metadata);
    static Result<SystemMetadata> systemMetadataFromJson(const nlohmann::json& json);
    static std::string timeToString(TimePoint time);
    static TimePoint stringToTime(const std::string& text);
    static Result<ScreenshotRecord> parseSidecar(std::string_view text);
    // A name that stays inside one folder: not empty, not "." or "..", no "/" and no NUL.
    static bool isPlainFileName(std::string_view name);
    // A plain name that a record's image may have: no sidecar (".json" in any case) and not the
    // thumbnails folder, so that nothing done to one record reaches another record's files.
    static bool isImageFileName(std::string_view name);

    // Sidecar files parsed so far by every store of the process, so that tests and benchmarks can
    // see the record cache answer.
    static std::uint64_t parsedSidecarCount();
    // For tests only: from now on the record cache judges file stamps by a clock `shift` ahead
    // of the wall clock, so that a test can step past the window in which a stamp proves nothing
    // (20 ms, or 2 s where file times keep whole seconds) without waiting for it. A file changed
    // after that must be given a time of the shifted clock, as it would have had were the time
    // really passed; otherwise the cache may not see the change.
    static void setCacheClockShift(std::chrono::nanoseconds shift);

private:
    // A record with the sidecar it was read from.
    struct Located {
        ScreenshotRecord record;
        std::string sidecarName;
    };

    // What identifies one version of a file without reading it.
    struct FileStamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t mtimeNs = 0;
        std::int64_t ctimeNs = 0;

        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };

    struct CacheEntry {
        FileStamp stamp;
        std::optional<ScreenshotRecord> record; // empty: the file does not hold a valid record
        bool settled = false;                   // the stamp alone proves the content unchanged
        std::uint64_t seenInWalk = 0;
    };

    static FileStamp stampOf(const struct stat& st);
    static bool isSettled(const struct stat& st, std::int64_t observedAtNs);

    Result<void> refreshLocked();
    Result<std::vector<ScreenshotRecord>> listRecords(ScreenshotSortField field, bool ascending);
    Result<Located> locate(const std::string& id);
    void putEntryLocked(const std::string& sidecarName, CacheEntry entry);
    void unindexLocked(const std::string& sidecarName, const CacheEntry& entry);
    void indexLocked(const std::string& sidecarName, const std::string& id);
    const std::string* sidecarOfIdLocked(const std::string& id) const;
    const std::string& answeringSidecarLocked(const std::vector<std::string>& names) const;
    void applyUploadInMemoryLocked(ScreenshotRecord& record) const;
    const std::string* cachedLookupLocked(const std::string& id) const;
    void forgetSidecar(const std::filesystem::path& sidecarPath);
    Result<void> writeRecord(const ScreenshotRecord& record, const std::filesystem::path& path);
    // updateScreenshot without writing the waiting uploads first.
    Result<void> writeUpdated(const ScreenshotRecord& record);
    // Writes the waiting uploads, all but the one of `exceptId`; the last failure.
    Result<void> writeWaitingUploads(const std::string& exceptId = {});
    // writeWaitingUploads, naming in the log what still waits.
    Result<void> flushWaitingUploads();
    // A sidecar that holds no usable record is named in the log once for each fault it has.
    void noteUnusableLocked(const std::string& sidecarName, const std::string& problem);
    Result<void> writeSidecar(const std::filesystem::path& path, const std::string& text,
                              bool exclusive, bool* nameTaken);

    const std::filesystem::path baseDir;
    const std::filesystem::path thumbnailsDir;

    // Parsed sidecars by file name, so that lookups and listings read only what changed.
    mutable std::mutex cacheMutex;
    bool dirKnown = false;
    bool dirSettled = false;
    std::uint64_t walkCount = 0;
    FileStamp dirStamp;
    std::unordered_map<std::string, CacheEntry> entries;
    std::unordered_map<std::string, std::vector<std::string>> sidecarsById;
    // Uploads filed but not written to their sidecar (a full disk): the records read as uploaded
    // for the rest of the run all the same, so that nothing files them a second time.
    std::unordered_map<std::string, UploadInfo> uploadsInMemory;
    // The sidecars named in the log as unusable, with the fault named.
    std::unordered_map<std::string, std::string> unusableNamed;

    // Held while a screenshot's files are removed and while a thumbnail is written, so that a
    // thumbnail made while its screenshot is deleted is not left behind.
    std::mutex removalMutex;
};

} // namespace quorvex
