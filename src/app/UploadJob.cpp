#include "UploadJob.h"

#include "Application.h"

#include "config/FileUtil.h"
#include "providers/ProviderFactory.h"
#include "storage/ScreenshotStore.h"

#include <QByteArrayView>
#include <QImage>
#include <QString>

#include <filesystem>
#include <optional>

namespace quorvex {

namespace {

void postOutcome(const UploadJob& job, UploadOutcome outcome, std::string detail = {})
{
    job.app->post([id = job.screenshotId, outcome, detail = std::move(detail),
                   profile = job.profileName, type = job.providerType](Application* app) {
        app->finishUpload(id, outcome, detail, profile, type);
    });
}

} // namespace

void runUploadJob(UploadJob job)
{
    ScreenshotStore& store = ScreenshotStore::instance();
    const auto record = store.getScreenshot(job.screenshotId);
    if (!record) {
        postOutcome(job, UploadOutcome::NotFound);
        return;
    }
    if (record.value().isUploaded) {
        postOutcome(job, UploadOutcome::AlreadyUploaded);
        return;
    }
    const auto path = store.getStorageDir() / record.value().filename;
    const std::string pathText = file_util::pathToUtf8(path);
    // One read of a regular file: a FIFO in its place would block the worker for ever, and what
    // is decoded is then what is sent. A file that is gone does not load as an image.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) {
        postOutcome(job, UploadOutcome::ImageUnreadable);
        return;
    }
    const auto bytes = std::filesystem::is_regular_file(status) ? file_util::readFile(path)
                                                                : std::optional<std::string>();
    if (!bytes) {
        postOutcome(job, UploadOutcome::FileUnreadable);
        return;
    }
    // QImage, not QPixmap: pixmaps belong to the GUI thread.
    const QImage image =
        QImage::fromData(QByteArrayView(bytes->data(), static_cast<qsizetype>(bytes->size())));
    if (image.isNull()) {
        postOutcome(job, UploadOutcome::ImageUnreadable);
        return;
    }
    IssueRequest request;
    request.description = record.value().description;
    request.screenshot.filePath = pathText;
    request.screenshot.format = "png";
    request.screenshot.width = image.width();
    request.screenshot.height = image.height();
    request.screenshot.imageData.assign(bytes->begin(), bytes->end());
    request.metadata = record.value().metadata;

    auto provider = ProviderFactory::create(job.providerType);
    if (!provider) {
        postOutcome(job, UploadOutcome::NoProvider);
        return;
    }
    provider->configure(job.providerConfig);
    auto result = provider->createIssue(request);
    provider.reset();
    if (result) {
        postOutcome(job, UploadOutcome::Filed, result.value());
    } else {
        postOutcome(job, UploadOutcome::FilingFailed, result.error().message);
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
