#include "app/UploadJob.h"

#include "app/Application.h"
#include "app/Logging.h"

#include "providers/ProviderFactory.h"
#include "storage/ImageFile.h"
#include "storage/ScreenshotStore.h"
#include "util/FileUtil.h"

#include <QImage>
#include <QString>

#include <cerrno>
#include <exception>
#include <optional>
#include <utility>

namespace quorvex {

namespace {

void postOutcome(const UploadJob& job, UploadOutcome outcome, std::string detail = {},
                 std::optional<Error> notAttached = {}, std::optional<Error> answerProblem = {})
{
    job.app->post([id = job.screenshotId, outcome, detail = std::move(detail),
                   profile = job.profileName, type = job.providerType,
                   notAttached = std::move(notAttached),
                   answerProblem = std::move(answerProblem)](Application* app) {
        app->finishUpload(id, outcome, detail, profile, type, notAttached, answerProblem);
    });
}

} // namespace

namespace {

// What makes the request of a stored screenshot; nullopt once the outcome that ends the upload
// has been posted.
std::optional<IssueRequest> requestOf(const UploadJob& job)
{
    ScreenshotStore& store = ScreenshotStore::instance();
    const auto record = store.getScreenshot(job.screenshotId);
    if (!record) {
        postOutcome(job, UploadOutcome::NotFound);
        return std::nullopt;
    }
    if (record.value().isUploaded) {
        postOutcome(job, UploadOutcome::AlreadyUploaded);
        return std::nullopt;
    }
    const auto path = store.getStorageDir() / file_util::utf8ToPath(record.value().filename);
    // One read: what is decoded is then what is sent. A file that is gone does not load as an
    // image; anything else that is no file of sane size cannot be read as one.
    const file_util::FileRead file = image_file::readBytes(path);
    if (file.status != file_util::FileRead::Status::Ok) {
        const bool gone =
            file.status == file_util::FileRead::Status::OpenFailed && file.errorNumber == ENOENT;
        postOutcome(job, gone ? UploadOutcome::ImageUnreadable : UploadOutcome::FileUnreadable);
        return std::nullopt;
    }
    // QImage, not QPixmap: pixmaps belong to the GUI thread.
    const QImage image = image_file::decode(file.content);
    if (image.isNull()) {
        postOutcome(job, UploadOutcome::ImageUnreadable);
        return std::nullopt;
    }
    IssueRequest request;
    request.description = record.value().description;
    request.screenshot.filePath = file_util::pathToUtf8(path);
    request.screenshot.format = "png";
    request.screenshot.width = image.width();
    request.screenshot.height = image.height();
    request.screenshot.imageData.assign(file.content.begin(), file.content.end());
    request.metadata = record.value().metadata;
    return request;
}

void fileRequest(const UploadJob& job, IssueRequest request)
{
    auto provider = ProviderFactory::create(job.providerType);
    if (!provider) {
        postOutcome(job, UploadOutcome::NoProvider);
        return;
    }
    provider->configure(job.providerConfig);
    // The record names the issue before the screenshot is sent, and the worker goes on only once
    // it is written, so that an end of the program meanwhile does not leave it to be filed again.
    std::optional<std::string> created;
    request.onCreated = [&job, &created](const std::string& remoteId) {
        created = remoteId;
        job.app->call([id = job.screenshotId, remoteId, profile = job.profileName,
                       type = job.providerType](Application* app) {
            app->recordUploadCreated(id, remoteId, profile, type);
        });
    };
    auto result = provider->createIssue(request);
    std::optional<Error> notAttached = provider->attachmentFailure();
    std::optional<Error> answerProblem = provider->answerProblem();
    provider.reset();
    if (result) {
        postOutcome(job, UploadOutcome::Filed, result.value(), std::move(notAttached),
                    std::move(answerProblem));
    } else if (created) {
        // The issue exists whatever went wrong after it was created.
        postOutcome(job, UploadOutcome::Filed, *created, result.error(), std::move(answerProblem));
    } else {
        postOutcome(job, UploadOutcome::FilingFailed, result.error().withDetails());
    }
}

} // namespace

void runUploadJob(const UploadJob& job)
{
    // An exception must not end the worker thread, which would end the program: the upload
    // fails with its cause instead. Every step posts its outcome last, so none is posted twice.
    try {
        if (auto request = requestOf(job)) {
            fileRequest(job, std::move(*request));
        }
    } catch (const std::exception& e) {
        qCWarning(lcApp, "Upload of %s failed: %s", job.screenshotId.c_str(), e.what());
        postOutcome(job, UploadOutcome::FilingFailed, e.what());
    }
}

void UploadQueue::submit(UploadJob job)
{
    if (m_closed) {
        return;
    }
    m_waiting.push_back(std::move(job));
    startWaiting();
}

void UploadQueue::finished()
{
    if (m_running > 0) {
        --m_running;
    }
    startWaiting();
}

void UploadQueue::close()
{
    m_closed = true;
    m_waiting.clear();
}

void UploadQueue::startWaiting()
{
    while (!m_closed && m_running < m_limit && !m_waiting.empty()) {
        UploadJob job = std::move(m_waiting.front());
        m_waiting.pop_front();
        ++m_running;
        m_start(std::move(job));
    }
}

} // namespace quorvex
