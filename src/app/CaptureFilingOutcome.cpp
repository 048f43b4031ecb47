// The second half of one run of the capture road: the filing, the earlier issue it replaces,
// and the outcome recorded in the store, the redo memory and the gallery.

#include "app/CaptureFiling.h"
#include "app/InFlight.h"

#include "config/ConfigManager.h"
#include "providers/Provider.h"
#include "providers/ProviderFactory.h"
#include "storage/ImageFile.h"
#include "storage/ScreenshotStore.h"
#include "util/FileUtil.h"

#include <cstdio>

namespace quorvex {

namespace fs = std::filesystem;
using namespace filing;

namespace {

std::vector<std::uint8_t> readBytes(const std::string& path)
{
    const file_util::FileRead file = image_file::readBytes(file_util::utf8ToPath(path));
    if (file.status != file_util::FileRead::Status::Ok) {
        return {};
    }
    return std::vector<std::uint8_t>(file.content.begin(), file.content.end());
}

} // namespace

void CaptureFiling::fileAndRecord()
{
    const Result<std::string> result = file();
    if (result) {
        const std::optional<Error> notAttached = provider->attachmentFailure();
        recordFiled(result.value(), notAttached);
    } else {
        recordFailure(result.error());
    }
}

Result<std::string> CaptureFiling::file()
{
    IssueRequest request;
    request.description = chosen.text;
    request.screenshot.filePath = filePath;
    request.screenshot.format = format;
    request.screenshot.width = screenshot.width();
    request.screenshot.height = screenshot.height();
    request.screenshot.imageData = readBytes(filePath);
    request.metadata = metadata;

    // The wait for the tracker lets the gallery in: an upload of the record being filed meanwhile
    // would file it a second time, so the record counts as in flight until the filing returns.
    const InFlight inFlight(context.filingsInFlight(), storedId);
    if (redo.fileBy == FileBy::Update) {
        filedBy = FileBy::Update;
        auto updated = provider->updateIssue(earlier->remoteId, request);
        if (updated) {
            return earlier->remoteId;
        }
        if (!updated.error().is(ErrorCode::NotImplemented)) {
            return updated.error();
        }
    }
    filedBy = FileBy::Create;
    return provider->createIssue(request);
}

void CaptureFiling::recordFiled(const std::string& remoteId,
                                const std::optional<Error>& notAttached)
{
    const bool updated = filedBy == FileBy::Update;
    // The issue stands without its screenshot, which then exists only here: one kept in a
    // temporary file goes into the store, whose record names the issue, so that it is neither
    // lost nor filed a second time.
    std::string kept;
    bool temporaryFileNeeded = false;
    if (notAttached && !temporaryFile.empty()) {
        const std::string temporaryPath = filePath;
        if (const Result<void> stored = storeScreenshot(); stored) {
            context.rememberSubmission(submission());
        } else {
            temporaryFileNeeded = true;
            kept = "It could not be stored (" + stored.error().withDetails() + ") and stays in " +
                   temporaryPath;
        }
    }
    Result<void> recorded = Result<void>::success();
    if (!storedId.empty()) {
        UploadInfo info = filedAs;
        info.remoteId = remoteId;
        info.uploadedAt = currentTime();
        if (notAttached) {
            info.attachmentFailure = notAttached->withDetails();
        }
        recorded = store.markUploaded(storedId, info);
    }
    context.notifyFiled(updated ? "Issue Updated" : "Issue Created",
                        (updated ? "Issue updated: " : "Issue created: ") + remoteId, recorded,
                        notAttached, kept);
    // The new issue exists: only now is the earlier one taken away.
    if (redo.replaceEarlier) {
        replaceEarlier();
    }
    // The replacement is filed (and kept, unless online only): the redone screenshot goes now
    // if it did not go already.
    dropReplaced();
    if (!temporaryFileNeeded) {
        removeTemporaryFile();
    }
}

void CaptureFiling::recordFailure(const Error& error)
{
    notify("Error",
           std::string("Failed to ") + (filedBy == FileBy::Update ? "update" : "create") +
               " issue: " + error.withDetails(),
           NotificationType::Error);
    // Not left behind in an untracked temporary file: the gallery can upload the record later.
    if (!temporaryFile.empty() && saveInStore()) {
        context.rememberSubmission(submission());
        if (!replacedWaitsForFiling()) {
            dropReplacedOnceStored();
        }
        removeTemporaryFile();
    }
}

void CaptureFiling::recordLocalOnly()
{
    if (redo.replaceEarlier) {
        replaceEarlier();
    }
    notify("Screenshot Saved", plan.notice, plan.noticeType);
}

// Removes the earlier issue through the profile that filed it; the record whose upload
// information named it is cleared only when the removal succeeded.
void CaptureFiling::replaceEarlier()
{
    const auto removed = removeEarlierIssue();
    if (removed) {
        notify("Old Issue Deleted", "Deleted issue from previous provider", NotificationType::Info);
        // A record that is about to name the new issue needs no clearing first.
        if (!existingId.empty() && (existingId != storedId || !plan.upload) &&
            store.getScreenshot(existingId)) {
            (void)store.clearUploadStatus(existingId);
        }
    } else if (!removed.error().is(ErrorCode::NotAttempted)) {
        std::fprintf(stderr, "Failed to delete old issue: %s\n", removed.error().message.c_str());
    }
}

Result<bool> CaptureFiling::removeEarlierIssue() const
{
    const auto config = ConfigManager::instance().getConfig();
    if (!config) {
        return Error(ErrorCode::NotAttempted, "");
    }
    const auto profile = config.value().profiles.find(earlier->profileName);
    if (profile == config.value().profiles.end()) {
        return Error(ErrorCode::NotAttempted, "");
    }
    auto earlierProvider = ProviderFactory::create(profile->second.providerType);
    if (!earlierProvider) {
        return Error(ErrorCode::NotAttempted, "");
    }
    earlierProvider->configure(profile->second.toProviderConfig());
    return earlierProvider->deleteIssue(earlier->remoteId);
}

void CaptureFiling::removeTemporaryFile()
{
    if (!temporaryFile.empty()) {
        std::error_code ec;
        fs::remove(temporaryFile, ec);
    }
}

void CaptureFiling::refreshGallery()
{
    if (!storedId.empty()) {
        context.refreshImagesPage();
    }
}

} // namespace quorvex
