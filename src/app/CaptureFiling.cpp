// One run of the capture road, as steps: capture or retake, choose the profile, keep the
// screenshot; CaptureFilingOutcome.cpp files it, replaces the earlier issue and records the
// outcome.

#include "app/CaptureFiling.h"

#include "app/Logging.h"

#include "capture/MetadataCollector.h"
#include "config/ConfigManager.h"
#include "providers/Provider.h"
#include "storage/ImageEncoder.h"
#include "storage/ImageFile.h"
#include "storage/ScreenshotStore.h"
#include "util/FileUtil.h"
#include "util/WorkerWait.h"

#include <QDateTime>
#include <QImage>

#include <exception>
#include <set>
#include <utility>

namespace quorvex {

namespace fs = std::filesystem;
using namespace filing;

namespace {

// How long each notice raised through CaptureFiling::notify stays on screen, in milliseconds.
constexpr int NoticeMs = 5000;

// One row of storageRules: a storage mode and provider readiness pair, mapped to the plan
// storagePlan returns for it.
struct StorageRule {
    StorageMode mode;
    bool providerReady;
    StoragePlan plan;
};

constexpr auto Info = NotificationType::Info;
constexpr auto Warning = NotificationType::Warning;
constexpr const char* SavedLocally = "Screenshot saved locally (upload disabled)";
constexpr const char* NotOnlineOnly = "No profile selected - saved locally instead of online only.";
constexpr const char* LocalOnlyInstead = "No profile selected - screenshot saved locally only.";

// clang-format off
constexpr StorageRule storageRules[] = {
    // mode                   ready   kept in                filed  notice when nothing is filed
    {StorageMode::localOnly,  true,  {KeptIn::Store,         false, Info,    SavedLocally}},
    {StorageMode::localOnly,  false, {KeptIn::Store,         false, Info,    SavedLocally}},
    {StorageMode::onlineOnly, true,  {KeptIn::TemporaryFile, true,  Info,    nullptr}},
    {StorageMode::onlineOnly, false, {KeptIn::Store,         false, Warning, NotOnlineOnly}},
    {StorageMode::both,       true,  {KeptIn::Store,         true,  Info,    nullptr}},
    {StorageMode::both,       false, {KeptIn::Store,         false, Info,    LocalOnlyInstead}},
};
// clang-format on

SystemMetadata metadataFrom(const std::map<std::string, std::string>& values)
{
    // A key the collector did not report gives an empty string, so a missing field leaves that
    // metadata entry empty rather than failing.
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
    // The timestamp is the moment of this conversion, not a value taken from the collector.
    metadata.timestamp = currentTime();
    return metadata;
}

// Writes the image whole or not at all, so an exit in the middle leaves no half-written file.
// Encoding and writing a large screenshot takes long enough to freeze the GUI, so they run on a
// worker while the capture waits. A failure names its cause, for the notice.
Result<void, std::string> saveImageAtomically(const QPixmap& image, const fs::path& path,
                                              const std::string& format)
{
    // The pixmap is turned into a QImage here, on the calling thread, so the worker only touches
    // the QImage; Qt intends QPixmap for the GUI thread.
    const QImage pixels = image.toImage();
    std::string failure;
    // The lambda captures by reference: failure is written on the worker and read below, once
    // runWhileWaiting has returned.
    runWhileWaiting([&] {
        // Caught on the worker: the save fails, the capture road goes on.
        try {
            const std::optional<QByteArray> bytes = image_encoder::encode(pixels, format);
            // No bytes means the encoder cannot produce this format, which is distinct from a
            // write that failed.
            if (!bytes) {
                failure = "the image cannot be written as \"" + format + "\"";
            } else if (auto written = file_util::writeAtomically(
                           path, std::string_view(bytes->constData(), bytes->size()));
                       written.isError()) {
                failure = file_util::describeError(path, written.error().errorNumber);
            }
        } catch (const std::exception& e) {
            failure = file_util::pathToUtf8(path) + ": " + e.what();
        }
    });
    // An empty failure means success; a non-empty one becomes the error string of the returned
    // Result.
    if (!failure.empty()) {
        qCWarning(lcApp, "Failed to save a temporary screenshot: %s", failure.c_str());
        return failure;
    }
    return {};
}

// Said after a failed save: what was typed is not lost with the screenshot.
constexpr const char* DescriptionKept = "\nThe description is kept for the next capture.";

} // namespace

// A linear search of the six rules. For example, onlineOnly with no ready provider gives Store, no
// upload, a Warning and NotOnlineOnly.
StoragePlan filing::storagePlan(StorageMode mode, bool providerReady)
{
    for (const StorageRule& rule : storageRules) {
        if (rule.mode == mode && rule.providerReady == providerReady) {
            return rule.plan;
        }
    }
    // A mode with no row is planned as both. The recursion ends at once, because both has a row
    // for either readiness.
    return storagePlan(StorageMode::both, providerReady);
}

RedoPlan filing::redoPlan(bool filedBefore, bool retaken, bool sameProfile)
{
    if (!filedBefore) {
        return {FileBy::Create, false}; // a new capture, or a record never filed
    }
    // This is checked before sameProfile, so a retaken image on the same profile still creates a
    // new issue and replaces the earlier one.
    if (retaken) {
        return {FileBy::Create, true}; // a new image is a new issue
    }
    if (sameProfile) {
        // Here replaceEarlier is false. If the provider reports NotImplemented for updateIssue,
        // file() creates instead, and nothing removes the earlier issue.
        return {FileBy::Update, false}; // or a new issue where the provider cannot update
    }
    return {FileBy::Create, true}; // moved to another profile
}

std::vector<std::pair<std::string, std::string>> filing::buildProfileChoices()
{
    std::vector<std::pair<std::string, std::string>> choices;
    const auto config = ConfigManager::instance().getConfig();
    if (!config) {
        return choices;
    }
    // The empty profile name stands for "Local Only", so an empty active profile preselects this
    // entry in the dialog.
    choices.emplace_back("", "Local Only");
    for (const auto& [name, profile] : config.value().profiles) {
        choices.emplace_back(name, name);
    }
    return choices;
}

int filing::adoptLeftoverScreenshots(ScreenshotStore& store, const fs::path& folder)
{
    std::error_code ec;
    std::vector<fs::path> leftovers;
    // The error_code form does not throw: a missing or unreadable folder gives no entries, and the
    // function returns 0.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        // symlink_status checks the entry itself, so a symlink is never followed and is never
        // adopted or removed.
        if (file_util::pathToUtf8(entry.path().filename()).starts_with("temp_screenshot_") &&
            entry.symlink_status(ec).type() == fs::file_type::regular) {
            leftovers.push_back(entry.path());
        }
    }
    if (leftovers.empty()) {
        return 0;
    }
    // Without the listing nothing tells which of them a record stands for: they stay.
    auto listed = store.listScreenshots();
    if (!listed) {
        qCWarning(lcApp, "Screenshots left by unfinished filings stay in %s: %s",
                  file_util::pathToUtf8(folder).c_str(), listed.error().withDetails().c_str());
        return 0;
    }
    // The names of temporary files that a stored record already stands for, taken from each
    // record's TemporaryFileKey entry.
    std::set<std::string> standFor;
    for (const ScreenshotRecord& record : listed.value()) {
        if (const auto it = record.customData.find(TemporaryFileKey);
            it != record.customData.end()) {
            standFor.insert(it->second);
        }
    }
    int adopted = 0;
    for (const fs::path& path : leftovers) {
        const std::string name = file_util::pathToUtf8(path.filename());
        // A leftover some record already stands for skips adoption and is only removed below.
        if (!standFor.count(name)) {
            const file_util::FileRead file = image_file::readBytes(path);
            const QImage image = file.status == file_util::FileRead::Status::Ok
                                     ? image_file::decode(file.content)
                                     : QImage();
            // An unreadable or undecodable file continues before the removal, so it stays on disk.
            if (image.isNull()) {
                qCWarning(lcApp, "%s is no readable screenshot; it stays where it is",
                          file_util::pathToUtf8(path).c_str());
                continue;
            }
            // Whether its filing reached the tracker is not known: it is offered as not filed.
            auto saved = store.saveScreenshot(QPixmap::fromImage(image), {}, {},
                                              ScreenshotStore::ImageWork::OnCaller, std::nullopt,
                                              {{TemporaryFileKey, name}});
            // A failed save also continues before the removal, so the file stays for a later
            // start.
            if (!saved) {
                qCWarning(lcApp, "%s could not be put into the store: %s",
                          file_util::pathToUtf8(path).c_str(), saved.error().withDetails().c_str());
                continue;
            }
            ++adopted;
            qCInfo(lcApp, "%s, left by a filing that did not finish, is now screenshot %s",
                   name.c_str(), saved.value().id.c_str());
        }
        // This is reached only for a file a record stands for or one just adopted. A failed
        // removal is ignored through ec.
        fs::remove(path, ec);
    }
    return adopted;
}

// Members initialize in declaration order, so this->existingId already holds the moved value; the
// parameter existingId is moved-from by then.
CaptureFiling::CaptureFiling(FilingContext& context, std::string initialTitle,
                             std::string existingId, std::string profileOverride)
    : context(context), store(context.store()), existingId(std::move(existingId)),
      profileOverride(std::move(profileOverride)), title(std::move(initialTitle)),
      redoneId(this->existingId)
{
}

// Returning after captureAndDescribe ends the run before beginFiling. Returning after keep() ends
// it before anything is remembered, filed or refreshed.
void CaptureFiling::run()
{
    findEarlierIssue();
    collectMetadata();
    if (!captureAndDescribe()) {
        return;
    }
    context.beginFiling();
    chooseProfile();
    settle();
    if (!keep()) {
        return;
    }
    rememberSubmission();
    if (plan.upload) {
        fileAndRecord();
    } else {
        recordLocalOnly();
    }
    refreshGallery();
}

// earlier stays empty unless the record is marked uploaded and has upload information, so redoPlan
// treats any other redo as never filed.
void CaptureFiling::findEarlierIssue()
{
    if (existingId.empty()) {
        return;
    }
    if (auto record = store.getScreenshot(existingId);
        record && record.value().isUploaded && record.value().uploadInfo) {
        earlier = record.value().uploadInfo;
    }
}

// Taken now, before any overlay shows, so the active window is the one the user was looking
// at, not one of ours; a Retake keeps it.
void CaptureFiling::collectMetadata()
{
    if (MetadataCollector* collector = context.collector()) {
        metadata = metadataFrom(collector->collect());
    }
}

bool CaptureFiling::captureAndDescribe()
{
    // The first pass runs with inRetake false. Each Retake runs the loop again with true, until
    // the dialog is cancelled or returns another action.
    for (bool inRetake = false;; inRetake = true) {
        if (!takeImage(inRetake) || !describe(inRetake)) {
            return false;
        }
        if (chosen.action != gui::InputDialogAction::Retake) {
            return true;
        }
        retake();
    }
}

bool CaptureFiling::takeImage(bool inRetake)
{
    // Only the first pass of a redo reads the stored image. A Retake always captures a new region.
    if (!inRetake && !redoneId.empty()) {
        QImage stored;
        runWhileWaiting([&] { stored = store.readScreenshotImage(redoneId); });
        // A null QImage gives a null pixmap, which the next check reports as a load failure.
        screenshot = stored.isNull() ? QPixmap() : QPixmap::fromImage(std::move(stored));
        if (screenshot.isNull()) {
            notify("Error", "Failed to load existing screenshot", NotificationType::Error);
            return false;
        }
        return true;
    }
    const gui::RegionCaptureResult region = context.captureRegion();
    // A cancelled or empty selection ends the run without a notice.
    if (!region.valid || region.pixmap.isNull()) {
        return false;
    }
    screenshot = region.pixmap;
    screenshotPlace = region.place;
    // A new selection of a redo becomes a new record; the redone one goes once that is kept.
    if (!redoneId.empty()) {
        // Emptying redoneId makes keep() save a new record. replacedId takes the old id, so that
        // record can be dropped once the new one is kept.
        replacedId = std::exchange(redoneId, {});
    }
    return true;
}

bool CaptureFiling::describe(bool inRetake)
{
    const auto config = ConfigManager::instance().getConfig();
    // Read each time the dialog is shown, because a Retake may have switched the active profile in
    // between.
    activeProfile = config ? config.value().activeProfile : std::string();
    // A Retake preselects the profile chosen last time. Otherwise a non-empty override wins over
    // the active profile.
    const std::string preselected = inRetake                  ? chosen.profileName
                                    : profileOverride.empty() ? activeProfile
                                                              : profileOverride;
    const ShortcutConfig cycle =
        config ? config.value().dialogProfileCycleShortcut : AppConfig().dialogProfileCycleShortcut;
    DescribeRequest request;
    request.title = "Quorvex - Describe Issue";
    request.prompt = "Enter a brief description (" + cycle.toString() + " to switch profile)";
    request.text = title;
    request.choices = buildProfileChoices();
    request.preselected = preselected;
    request.retakeOffered = true;
    // The dialog opens in edit mode only when the redone record names an earlier issue.
    request.editMode = earlier.has_value();
    request.image = screenshot;
    request.place = screenshotPlace;
    request.cycleShortcut = cycle;
    chosen = context.describe(request);
    // Only dialog code 1 counts as accepted; any other code ends the run.
    return chosen.dialogCode == 1;
}

void CaptureFiling::retake()
{
    // The typed text comes back as the next dialog's starting text. The profile is switched now,
    // so the next describe reads the new profile as active.
    title = chosen.text;
    retaken = true;
    if (chosen.profileName != activeProfile) {
        context.switchActiveProfile(chosen.profileName, false);
    }
}

void CaptureFiling::chooseProfile()
{
    // This compares against the active profile read at the last describe, so after a Retake that
    // already switched, nothing is switched twice.
    if (chosen.profileName != activeProfile) {
        context.switchActiveProfile(chosen.profileName, true);
    }
}

// Read afresh after the dialog, whose profile choice may have changed the provider.
void CaptureFiling::settle()
{
    const auto config = ConfigManager::instance().getConfig();
    provider = context.activeProvider();
    // The provider counts as ready only when it exists and is configured; otherwise the plan never
    // uploads.
    plan = storagePlan(config ? config.value().storageMode : StorageMode::both,
                       provider && provider->isConfigured());
    // An empty format falls back to png. "jpeg" becomes "jpg" because format serves both as the
    // encoder format and as the file extension.
    format = config && !config.value().screenshotFormat.empty() ? config.value().screenshotFormat
                                                                : std::string("png");
    if (format == "jpeg") {
        format = "jpg";
    }
    // filedAs stays empty when the active profile is not among the configured profiles.
    if (config) {
        if (const auto it = config.value().profiles.find(config.value().activeProfile);
            it != config.value().profiles.end()) {
            filedAs.profileName = it->first;
            filedAs.providerType = it->second.providerType;
        }
    }
    // With no earlier issue, sameProfile is false, but redoPlan already returns Create because
    // filedBefore is false.
    redo = redoPlan(earlier.has_value(), retaken,
                    earlier && earlier->profileName == chosen.profileName);
}

// A redo without a Retake keeps its record whatever the mode: new words, the same image.
bool CaptureFiling::keep()
{
    // A redo without a Retake updates its record here. Any other run saves according to
    // plan.keptIn.
    if (!keepRedoneRecord()) {
        const bool kept = plan.keptIn == KeptIn::Store ? saveInStore() : saveTemporaryFile();
        if (!kept) {
            return false;
        }
    }
    // The description is cleared only after a successful keep. On failure, saveInStore and
    // saveTemporaryFile hold on to it.
    context.keepDescription({});
    // If the replaced record waits for filing, recordFiled drops it later. Otherwise it goes now,
    // provided a record was stored.
    if (!replacedWaitsForFiling()) {
        dropReplacedOnceStored();
    }
    return true;
}

bool CaptureFiling::keepRedoneRecord()
{
    if (redoneId.empty()) {
        return false;
    }
    auto record = store.getScreenshot(redoneId);
    // A redone record that can no longer be read falls back to a normal save by plan.
    if (!record) {
        return false;
    }
    ScreenshotRecord kept = std::move(record).value();
    kept.description = chosen.text;
    (void)store.updateScreenshot(kept);
    storedId = redoneId;
    filePath = file_util::pathToUtf8(store.getStorageDir() / kept.filename);
    return true;
}

bool CaptureFiling::saveInStore()
{
    const Result<void> saved = storeScreenshot();
    if (!saved) {
        context.keepDescription(chosen.text);
        notify("Error",
               "Failed to save screenshot: " + saved.error().withDetails() + DescriptionKept,
               NotificationType::Error);
        return false;
    }
    return true;
}

Result<void> CaptureFiling::storeScreenshot()
{
    auto saved = store.saveScreenshot(screenshot, chosen.text, metadata,
                                      ScreenshotStore::ImageWork::OnWorker);
    if (!saved) {
        return saved.error();
    }
    storedId = saved.value().id;
    filePath = file_util::pathToUtf8(store.getStorageDir() / saved.value().filename);
    return Result<void>::success();
}

bool CaptureFiling::saveTemporaryFile()
{
    const fs::path dir = ConfigManager::getScreenshotsDir();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    // The temp_screenshot_ prefix is what adoptLeftoverScreenshots looks for at start, if this
    // filing never finishes.
    temporaryFile = dir / ("temp_screenshot_" + stamp.toStdString() + "." + format);
    // The directory comes first. If it fails, the save is skipped and that error string goes into
    // the notice.
    auto saved = file_util::makePrivateDirectories(dir);
    if (saved) {
        saved = saveImageAtomically(screenshot, temporaryFile, format);
    }
    if (!saved) {
        context.keepDescription(chosen.text);
        notify("Error",
               "Failed to save temporary screenshot (" + saved.error() + ")" + DescriptionKept,
               NotificationType::Error);
        return false;
    }
    filePath = file_util::pathToUtf8(temporaryFile);
    return true;
}

// While the replaced screenshot names an earlier issue that a new filing is to replace, it stays
// until that filing succeeded, so that a failed filing leaves a record naming the issue that
// still exists.
bool CaptureFiling::replacedWaitsForFiling() const
{
    // All three must hold: a redone record that names an issue, a Retake that replaced it, and a
    // plan that files.
    return earlier && !replacedId.empty() && plan.upload;
}

void CaptureFiling::dropReplacedOnceStored()
{
    // A run that kept only a temporary file has no storedId, so the replaced record stays.
    if (!storedId.empty()) {
        dropReplaced();
    }
}

void CaptureFiling::dropReplaced()
{
    if (!replacedId.empty()) {
        (void)store.deleteScreenshot(std::exchange(replacedId, {}));
    }
}

void CaptureFiling::rememberSubmission()
{
    context.rememberSubmission(submission());
}

LastSubmission CaptureFiling::submission() const
{
    // storedId is empty for an online-only run whose screenshot is only in a temporary file.
    return {storedId, chosen.text, chosen.profileName};
}

void CaptureFiling::notify(const std::string& title, const std::string& message,
                           NotificationType type)
{
    context.notify(title, message, type, NoticeMs);
}

} // namespace quorvex
