// Background uploads of stored screenshots, one worker thread each, a few at a time.

#include "app/Application.h"
#include "app/UploadJob.h"

#include "config/ConfigManager.h"
#include "providers/Provider.h"
#include "providers/RequestCancel.h"
#include "storage/ScreenshotStore.h"

#include <QDeadlineTimer>
#include <QThread>

#include <chrono>

namespace quorvex {

void Application::onScreenshotUploadRequested(const QString& screenshotId)
{
    if (!provider || !provider->isConfigured()) {
        notify("Error", "No provider configured for upload", NotificationType::Error, 5000);
        return;
    }
    const std::string id = screenshotId.toStdString();
    // A second request while an upload or a redo files the record would file a second issue.
    if (uploadsInFlight.count(id)) {
        notify("Upload In Progress", "This screenshot is already being uploaded",
               NotificationType::Warning, 5000);
        emit screenshotUploadFinished(screenshotId, false);
        return;
    }
    UploadJob job;
    job.app = uploadSink;
    job.screenshotId = id;
    if (const auto config = ConfigManager::instance().getConfig();
        config && !config.value().activeProfile.empty()) {
        job.profileName = config.value().activeProfile;
        if (const auto it = config.value().profiles.find(job.profileName);
            it != config.value().profiles.end()) {
            job.providerType = it->second.providerType;
            job.providerConfig = it->second.toProviderConfig();
        }
    }
    uploadsInFlight.insert(id);
    uploads().submit(std::move(job));
}

UploadQueue& Application::uploads()
{
    if (!uploadQueue) {
        uploadQueue = std::make_shared<UploadQueue>(MaxRunningUploads, [this](UploadJob job) {
            std::erase_if(uploadThreads,
                          [](const QPointer<QThread>& done) { return done.isNull(); });
            uploadSink->workerStarted();
            QThread* thread = QThread::create([job = std::move(job)] {
                {
                    // The exit waits for it, within a bound, rather than cutting it short.
                    const request_cancel::OutlastExit waitedFor;
                    runUploadJob(job);
                }
                job.app->workerEnded();
            });
            connect(thread, &QThread::finished, thread, &QObject::deleteLater);
            uploadThreads.push_back(thread);
            thread->start();
        });
    }
    return *uploadQueue;
}

void Application::finishUpload(const std::string& screenshotId, UploadOutcome outcome,
                               const std::string& detail, const std::string& profileName,
                               const std::string& providerType,
                               const std::optional<Error>& notAttached,
                               const std::optional<Error>& answerProblem)
{
    uploadsInFlight.erase(screenshotId);
    // Its worker is done: the next waiting upload may start.
    uploads().finished();
    bool success = false;
    switch (outcome) {
    case UploadOutcome::NotFound:
        notify("Error", "Screenshot not found", NotificationType::Error, 5000);
        break;
    case UploadOutcome::AlreadyUploaded:
        notify("Info", "Screenshot is already uploaded", NotificationType::Info, 5000);
        success = true;
        break;
    case UploadOutcome::ImageUnreadable:
        notify("Error", "Failed to load screenshot image", NotificationType::Error, 5000);
        break;
    case UploadOutcome::FileUnreadable:
        notify("Error", "Failed to read screenshot file", NotificationType::Error, 5000);
        break;
    case UploadOutcome::NoProvider:
        notify("Error", "Failed to create provider", NotificationType::Error, 5000);
        break;
    case UploadOutcome::Filed: {
        UploadInfo info;
        info.profileName = profileName;
        info.providerType = providerType;
        info.remoteId = detail;
        info.uploadedAt = currentTime();
        if (notAttached) {
            // The record names the issue, so the gallery does not file it again, and says that
            // the issue lacks the screenshot, which stays in the store.
            info.attachmentFailure = notAttached->withDetails();
            notifyFiled("Issue Created", filedText("Issue created: ", detail),
                        ScreenshotStore::instance().markUploaded(screenshotId, info), notAttached,
                        {}, answerProblem);
        } else {
            notifyFiled("Uploaded", filedText("Screenshot uploaded: ", detail),
                        ScreenshotStore::instance().markUploaded(screenshotId, info), {}, {},
                        answerProblem);
        }
        success = true;
        break;
    }
    case UploadOutcome::FilingFailed:
        notify("Error", "Failed to upload: " + detail, NotificationType::Error, 5000);
        break;
    }
    emit screenshotUploadFinished(QString::fromStdString(screenshotId), success);
}

void Application::recordUploadCreated(const std::string& screenshotId, const std::string& remoteId,
                                      const std::string& profileName,
                                      const std::string& providerType)
{
    UploadInfo info;
    info.profileName = profileName;
    info.providerType = providerType;
    info.remoteId = remoteId;
    info.uploadedAt = currentTime();
    info.attachmentFailure = AttachmentUnconfirmed;
    // A record that cannot be written now is still held as uploaded for the rest of the run, and
    // the outcome's write tries again.
    (void)ScreenshotStore::instance().markUploaded(screenshotId, info);
}

bool Application::waitForUploads(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Uploads still waiting would start only through the event loop, which has ended.
    uploads().close();
    // A worker whose issue was just created waits for its record to be written here.
    bool allDone = uploadSink->serveUntilWorkersEnd(deadline.deadline<std::chrono::steady_clock>());
    for (const QPointer<QThread>& thread : uploadThreads) {
        if (thread && !thread->wait(deadline)) {
            allDone = false;
        }
    }
    // From here on no worker posts to this controller, finished or not; what came in during the
    // wait is acted on, so that an issue filed meanwhile is recorded and not filed again later.
    uploadSink->detach();
    uploadSink->deliverPosted();
    // The last chance for what a full disk kept from being written: the records of filed
    // screenshots and renewed sign-ins.
    (void)ScreenshotStore::flushPending();
    (void)ConfigManager::instance().flushRotations();
    return allDone;
}

} // namespace quorvex
