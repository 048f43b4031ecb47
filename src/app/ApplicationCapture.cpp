// The road of one capture: region, description, profile, saving and filing, and the redo of the
// last submission.

#include "Application.h"

#include "capture/MetadataCollector.h"
#include "config/ConfigManager.h"
#include "config/FileUtil.h"
#include "config/WorkerWait.h"
#include "gui/GuiManager.h"
#include "gui/InputDialog.h"
#include "gui/MainWindow.h"
#include "gui/RegionCaptureResult.h"
#include "providers/ProviderFactory.h"
#include "storage/ImageEncoder.h"
#include "storage/ScreenshotStore.h"

#include <QApplication>
#include <QDateTime>

#include <cstdio>
#include <filesystem>

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// Clears the busy flag however a run ends.
class CaptureGuard {
public:
    explicit CaptureGuard(std::atomic<bool>& flag) : m_flag(flag)
    {
        bool expected = false;
        m_owned = m_flag.compare_exchange_strong(expected, true);
    }
    ~CaptureGuard()
    {
        if (m_owned) {
            m_flag = false;
        }
    }
    CaptureGuard(const CaptureGuard&) = delete;
    CaptureGuard& operator=(const CaptureGuard&) = delete;
    bool owned() const { return m_owned; }

private:
    std::atomic<bool>& m_flag;
    bool m_owned = false;
};

SystemMetadata metadataFrom(const std::map<std::string, std::string>& values)
{
    auto take = [&values](const char* key) {
        const auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    };
    SystemMetadata metadata;
    metadata.hostname = take("hostname");
    metadata.username = take("username");
    metadata.osName = take("os_name");
    metadata.osVersion = take("os_version");
    metadata.activeWindow = take("active_window");
    metadata.activeProcess = take("active_process");
    metadata.timestamp = currentTime();
    return metadata;
}

std::vector<std::uint8_t> readBytes(const std::string& path)
{
    const auto content = file_util::readFile(file_util::utf8ToPath(path));
    if (!content) {
        return {};
    }
    return std::vector<std::uint8_t>(content->begin(), content->end());
}

// Writes the image whole or not at all, so an exit in the middle leaves no half-written file.
// Encoding and writing a large screenshot takes long enough to freeze the GUI, so they run on a
// worker while the capture waits.
bool saveImageAtomically(const QPixmap& image, const fs::path& path, const std::string& format)
{
    const QImage pixels = image.toImage();
    bool saved = false;
    runWhileWaiting([&] {
        const std::optional<QByteArray> bytes = image_encoder::encode(pixels, format);
        saved = bytes && file_util::writeAtomically(
                             path, std::string_view(bytes->constData(), bytes->size()))
                             .isSuccess();
    });
    return saved;
}

} // namespace

Application::MenuOptions Application::buildProfileChoices() const
{
    MenuOptions choices;
    const auto config = ConfigManager::instance().getConfig();
    if (!config) {
        return choices;
    }
    choices.emplace_back("", "Local Only");
    for (const auto& [name, profile] : config.value().profiles) {
        choices.emplace_back(name, name);
    }
    return choices;
}

void Application::captureScreenshot()
{
    qDebug("Capture requested");
    captureAndSubmit({}, {}, {});
}

void Application::editLastSubmission()
{
    qDebug("Edit of the last submission requested");
    if (!guiManager) {
        return;
    }
    if (!hasLastSubmission) {
        notify("No Submission", "No previous submission to edit", NotificationType::Warning, 5000);
        return;
    }
    captureAndSubmit(lastTitle, lastScreenshotId, lastProfileName);
}

void Application::testCapture()
{
    qDebug("Test capture requested");
    if (!guiManager || QApplication::activeModalWidget()) {
        return;
    }
    CaptureGuard guard(capturing);
    if (!guard.owned()) {
        return;
    }
    const gui::RegionCaptureResult region = guiManager->captureScreenshot();
    if (region.valid && !region.pixmap.isNull()) {
        notify("Test Successful", "Screenshot selection works! (No image saved)",
               NotificationType::Success, 3000);
    }
}

void Application::switchActiveProfile(const std::string& profileName, bool announceToWindow)
{
    (void)ConfigManager::instance().setActiveProfile(profileName);
    reloadProvider();
    if (!announceToWindow || !guiManager) {
        return;
    }
    if (gui::MainWindow* window = guiManager->getMainWindow()) {
        window->refreshProfileList();
        if (window->isVisible()) {
            emit window->activeProfileChanged();
        }
    }
}

Result<bool> Application::removeEarlierIssue(const UploadInfo& earlier)
{
    const auto config = ConfigManager::instance().getConfig();
    if (!config) {
        return Error(ErrorCode::NotAttempted, "");
    }
    const auto profile = config.value().profiles.find(earlier.profileName);
    if (profile == config.value().profiles.end()) {
        return Error(ErrorCode::NotAttempted, "");
    }
    auto earlierProvider = ProviderFactory::create(profile->second.providerType);
    if (!earlierProvider) {
        return Error(ErrorCode::NotAttempted, "");
    }
    earlierProvider->configure(profile->second.toProviderConfig());
    return earlierProvider->deleteIssue(earlier.remoteId);
}

void Application::captureAndSubmit(const std::string& initialTitle, const std::string& existingId,
                                   const std::string& profileOverride)
{
    if (!guiManager || QApplication::activeModalWidget()) {
        return;
    }
    CaptureGuard guard(capturing);
    if (!guard.owned()) {
        return;
    }
    ScreenshotStore& store = ScreenshotStore::instance();

    std::string title = initialTitle;
    std::string editId = existingId;
    std::optional<UploadInfo> previousUpload;
    if (!existingId.empty()) {
        if (auto record = store.getScreenshot(existingId);
            record && record.value().isUploaded && record.value().uploadInfo) {
            previousUpload = record.value().uploadInfo;
        }
    }

    // Taken now, before any overlay shows, so the active window is the one the user was looking
    // at, not one of ours; a Retake keeps it.
    SystemMetadata metadata;
    if (metadataCollector) {
        metadata = metadataFrom(metadataCollector->collect());
    }

    QPixmap screenshot;
    bool retaken = false;
    // The stored screenshot a Retake replaces; removed only once its replacement is saved.
    std::string replacedId;
    gui::InputDialogResult chosen;
    std::string activeProfile;
    for (bool inRetake = false;; inRetake = true) {
        if (!inRetake && !editId.empty()) {
            screenshot = store.getScreenshotImage(editId);
            if (screenshot.isNull()) {
                notify("Error", "Failed to load existing screenshot", NotificationType::Error,
                       5000);
                return;
            }
        } else {
            const gui::RegionCaptureResult region = guiManager->captureScreenshot();
            if (!region.valid || region.pixmap.isNull()) {
                return;
            }
            screenshot = region.pixmap;
            if (!editId.empty()) {
                replacedId = editId;
                editId.clear();
            }
        }

        const auto config = ConfigManager::instance().getConfig();
        activeProfile = config ? config.value().activeProfile : std::string();
        const std::string preselected = profileOverride.empty() || inRetake
                                            ? (inRetake ? chosen.profileName : activeProfile)
                                            : profileOverride;
        const ShortcutConfig cycle = config ? config.value().dialogProfileCycleShortcut
                                            : AppConfig().dialogProfileCycleShortcut;
        const std::string prompt =
            "Enter a brief description (" + cycle.toString() + " to switch profile)";
        chosen = guiManager->showInputDialog("Quorvex - Describe Issue", prompt, title,
                                             buildProfileChoices(), preselected, true,
                                             previousUpload.has_value(), screenshot, cycle);
        if (chosen.dialogCode != 1) {
            return;
        }
        if (chosen.action != gui::InputDialogAction::Retake) {
            break;
        }
        title = chosen.text;
        retaken = true;
        if (chosen.profileName != activeProfile) {
            switchActiveProfile(chosen.profileName, false);
        }
    }

    const std::string& text = chosen.text;
    const std::string& chosenProfile = chosen.profileName;
    if (chosenProfile != activeProfile) {
        switchActiveProfile(chosenProfile, true);
    }

    const auto config = ConfigManager::instance().getConfig();
    const StorageMode mode = config ? config.value().storageMode : StorageMode::both;
    std::string format = config && !config.value().screenshotFormat.empty()
                             ? config.value().screenshotFormat
                             : std::string("png");
    if (format == "jpeg") {
        format = "jpg";
    }
    // Held for the whole filing: a profile switch meanwhile (a second instance's word, the
    // settings window) replaces the controller's provider but cannot destroy this one mid-call.
    const std::shared_ptr<Provider> filing = provider;
    const bool ready = filing && filing->isConfigured();
    const bool upload = mode != StorageMode::localOnly && ready;
    const bool saveLocal = !(mode == StorageMode::onlineOnly && ready);
    // The profile and type this filing goes through, for the record's upload information.
    UploadInfo filedAs;
    if (config) {
        if (const auto it = config.value().profiles.find(config.value().activeProfile);
            it != config.value().profiles.end()) {
            filedAs.profileName = it->first;
            filedAs.providerType = it->second.providerType;
        }
    }

    std::string storedId;
    std::string filePath;
    fs::path temporaryFile;
    auto storedImagePath = [&store](const ScreenshotRecord& record) {
        return file_util::pathToUtf8(store.getStorageDir() / record.filename);
    };
    auto saveInStore = [&]() -> bool {
        auto saved =
            store.saveScreenshot(screenshot, text, metadata, ScreenshotStore::ImageWork::OnWorker);
        if (!saved) {
            notify("Error", "Failed to save screenshot: " + saved.error().message,
                   NotificationType::Error, 5000);
            return false;
        }
        storedId = saved.value().id;
        filePath = storedImagePath(saved.value());
        return true;
    };

    std::optional<ScreenshotRecord> kept;
    if (!editId.empty()) {
        if (auto record = store.getScreenshot(editId)) {
            kept = std::move(record).value();
        }
    }
    if (kept) {
        kept->description = text;
        (void)store.updateScreenshot(*kept);
        storedId = editId;
        filePath = storedImagePath(*kept);
    } else if (saveLocal) {
        if (!saveInStore()) {
            return;
        }
    } else {
        const fs::path dir = ConfigManager::getScreenshotsDir();
        const QString stamp =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
        temporaryFile = dir / ("temp_screenshot_" + stamp.toStdString() + "." + format);
        if (file_util::makePrivateDirectories(dir).isError() ||
            !saveImageAtomically(screenshot, temporaryFile, format)) {
            notify("Error", "Failed to save temporary screenshot", NotificationType::Error, 5000);
            return;
        }
        filePath = file_util::pathToUtf8(temporaryFile);
    }
    // The replaced screenshot goes only once its replacement is safely stored; while it names
    // an earlier issue that a new filing is to replace, it stays until that filing succeeded,
    // so that a failed filing leaves a record naming the issue that still exists.
    const bool replacedNamesEarlier = previousUpload && !replacedId.empty() && upload;
    auto dropReplaced = [&] {
        if (!replacedId.empty() && !storedId.empty()) {
            (void)store.deleteScreenshot(replacedId);
        }
    };
    if (!replacedNamesEarlier) {
        dropReplaced();
    }

    lastScreenshotId = storedId;
    lastTitle = text;
    lastProfileName = chosenProfile;
    hasLastSubmission = true;

    const bool replacesEarlier =
        previousUpload && (previousUpload->profileName != chosenProfile || retaken);
    // Removes the earlier issue through the profile that filed it; the record whose upload
    // information named it is cleared only when the removal succeeded.
    auto removeEarlier = [&] {
        const auto removed = removeEarlierIssue(*previousUpload);
        if (removed) {
            notify("Old Issue Deleted", "Deleted issue from previous provider",
                   NotificationType::Info, 5000);
            // A record that is about to name the new issue needs no clearing first.
            if (!existingId.empty() && (existingId != storedId || !upload) &&
                store.getScreenshot(existingId)) {
                (void)store.clearUploadStatus(existingId);
            }
        } else if (removed.error().code != static_cast<int>(ErrorCode::NotAttempted)) {
            std::fprintf(stderr, "Failed to delete old issue: %s\n",
                         removed.error().message.c_str());
        }
    };

    if (upload) {
        IssueRequest request;
        request.description = text;
        request.screenshot.filePath = filePath;
        request.screenshot.format = format;
        request.screenshot.width = screenshot.width();
        request.screenshot.height = screenshot.height();
        request.screenshot.imageData = readBytes(filePath);
        request.metadata = metadata;

        // The wait for the tracker lets the gallery in: an upload of this record meanwhile would
        // file it a second time.
        std::string filingId;
        if (!storedId.empty() && uploadsInFlight.insert(storedId).second) {
            filingId = storedId;
        }
        Result<std::string> result = Error(ErrorCode::NotAttempted, "");
        bool updated = false;
        bool fromUpdate = false;
        if (previousUpload && previousUpload->profileName == chosenProfile && !retaken) {
            auto update = filing->updateIssue(previousUpload->remoteId, request);
            if (update) {
                result = previousUpload->remoteId;
                updated = true;
            } else if (!update.error().is(ErrorCode::NotImplemented)) {
                result = update.error();
                fromUpdate = true;
            }
        }
        if (!updated && !fromUpdate) {
            result = filing->createIssue(request);
        }
        if (!filingId.empty()) {
            uploadsInFlight.erase(filingId);
        }

        if (result) {
            notify(updated ? "Issue Updated" : "Issue Created",
                   (updated ? "Issue updated: " : "Issue created: ") + result.value(),
                   NotificationType::Success, 5000);
            // The new issue exists: only now is the earlier one taken away.
            if (replacesEarlier) {
                removeEarlier();
            }
            // The replacement is filed (and stored, unless online only): the redone screenshot
            // goes now if it did not go already.
            if (!replacedId.empty()) {
                (void)store.deleteScreenshot(replacedId);
            }
            if (!storedId.empty()) {
                UploadInfo info = filedAs;
                info.remoteId = result.value();
                info.uploadedAt = currentTime();
                (void)store.markUploaded(storedId, info);
            }
            if (!temporaryFile.empty()) {
                std::error_code ec;
                fs::remove(temporaryFile, ec);
            }
        } else {
            notify("Error",
                   std::string("Failed to ") + (fromUpdate ? "update" : "create") +
                       " issue: " + result.error().message,
                   NotificationType::Error, 5000);
            // Not left behind in an untracked temporary file: the gallery can upload the
            // record later.
            if (!temporaryFile.empty() && saveInStore()) {
                lastScreenshotId = storedId;
                if (!replacedNamesEarlier) {
                    dropReplaced();
                }
                std::error_code ec;
                fs::remove(temporaryFile, ec);
            }
        }
    } else {
        if (replacesEarlier) {
            removeEarlier();
        }
        if (mode == StorageMode::localOnly) {
            notify("Screenshot Saved", "Screenshot saved locally (upload disabled)",
                   NotificationType::Info, 5000);
        } else if (mode == StorageMode::onlineOnly) {
            notify("Screenshot Saved",
                   "No profile selected - saved locally instead of online only.",
                   NotificationType::Warning, 5000);
        } else {
            notify("Screenshot Saved", "No profile selected - screenshot saved locally only.",
                   NotificationType::Info, 5000);
        }
    }

    if (!storedId.empty() && guiManager && guiManager->getMainWindow()) {
        guiManager->getMainWindow()->refreshImagesPage();
        QCoreApplication::processEvents();
    }
}

} // namespace quorvex
