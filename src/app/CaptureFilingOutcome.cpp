// The second half of one run of the capture road: the filing, the earlier issue it replaces,
// and the outcome recorded in the store, the redo memory and the gallery.

#include "app/CaptureFiling.h"
#include "app/InFlight.h"
#include "app/Logging.h"

#include "config/ConfigManager.h"
#include "providers/Provider.h"
#include "providers/ProviderFactory.h"
#include "storage/ImageFile.h"
#include "storage/ScreenshotStore.h"
#include "util/FileUtil.h"

#include <cstdio>
#include <utility>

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
    } else if (created) {
        // The issue exists, whatever failed after the tracker created it.
        recordFiled(created->remoteId, result.error());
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
    request.onCreated = [this](const std::string& remoteId) { recordCreated(remoteId); };
    return provider->createIssue(request);
}

// The issue exists and its screenshot is not sent yet: from here on a record names the issue,
// so that a filing broken off now (a kill, the end of the session) never leads to a second one.
void CaptureFiling::recordCreated(const std::string& remoteId)
{
    UploadInfo info = filedAs;
    info.remoteId = remoteId;
    info.uploadedAt = currentTime();
    created = info;
    info.attachmentFailure = FilingContext::AttachmentUnconfirmed;
    if (!storedId.empty()) {
        // Held as uploaded for the rest of the run even where the disk refuses the write.
        (void)store.markUploaded(storedId, info);
        return;
    }
    if (temporaryFile.empty()) {
        return;
    }
    // Online only: a temporary file does not say which issue it belongs to, so a record that
    // says it and stands for the file is made in one write. The file stays: the tracker reads it.
    auto saved = store.saveScreenshot(
        screenshot, chosen.text, metadata, ScreenshotStore::ImageWork::OnWorker, info,
        {{TemporaryFileKey, file_util::pathToUtf8(temporaryFile.filename())}});
    if (saved) {
        storedId = saved.value().id;
        storedUntilAttached = true;
    } else {
        qCWarning(lcApp, "The record of issue %s could not be stored: %s", remoteId.c_str(),
                  saved.error().withDetails().c_str());
    }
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
    if (notAttached && storedUntilAttached) {
        // Made when the issue was created; it stays, the issue lacking the screenshot.
        storedUntilAttached = false;
        context.rememberSubmission(submission());
    } else if (notAttached && !temporaryFile.empty()) {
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
    if (!storedId.empty() && !storedUntilAttached) {
        UploadInfo info = filedAs;
        info.remoteId = remoteId;
        info.uploadedAt = created ? created->uploadedAt : currentTime();
        if (notAttached) {
            info.attachmentFailure = notAttached->withDetails();
        }
        recorded = store.markUploaded(storedId, info);
    }
    // The provider's answer problem belongs to its last create, which this filing may not be.
    const std::optional<Error> answerProblem = updated ? std::nullopt : provider->answerProblem();
    context.notifyFiled(
        updated ? "Issue Updated" : "Issue Created",
        FilingContext::filedText(updated ? "Issue updated: " : "Issue created: ", remoteId),
        recorded, notAttached, kept, answerProblem);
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
    // The issue has its screenshot: online only keeps no copy. The file went first, so that no
    // moment leaves it without the record that stands for it.
    if (storedUntilAttached) {
        (void)store.deleteScreenshot(std::exchange(storedId, {}));
        context.refreshImagesPage();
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
