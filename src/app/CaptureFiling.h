#pragma once

#include "app/FilingContext.h"

#include "config/AppConfig.h"
#include "gui/InputDialog.h"
#include "gui/NotificationType.h"
#include "storage/ScreenshotRecord.h"
#include "util/Result.h"

#include <QPixmap>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvex {

class Provider;
class ScreenshotStore;

namespace filing {

// Where a screenshot is kept and whether it is filed, by storage mode and provider
// readiness; `notice` is what a run that files nothing says, null where it files.
enum class KeptIn { Store, TemporaryFile };
struct StoragePlan {
    KeptIn keptIn = KeptIn::Store;
    bool upload = false;
    NotificationType noticeType = NotificationType::Info;
    const char* notice = nullptr;
};
StoragePlan storagePlan(StorageMode mode, bool providerReady);

// What a redo does with the issue its record was filed as.
enum class FileBy { Create, Update };
struct RedoPlan {
    FileBy fileBy = FileBy::Create;
    bool replaceEarlier = false; // removed through the profile that filed it
};
RedoPlan redoPlan(bool filedBefore, bool retaken, bool sameProfile);

// The describe dialog's profile choices, (profile name, display name): "Local Only" first, then
// every profile by name; none when the configuration cannot be read.
std::vector<std::pair<std::string, std::string>> buildProfileChoices();

// The customData entry of a record made from an online-only filing's temporary file: that
// file's name, which the record stands for from then on.
inline constexpr const char* TemporaryFileKey = "temporaryFile";
// For the start, before any capture: the temporary files that filings which did not finish left
// in `folder` become visible. One a record stands for goes; any other is put into the store
// as a record that was not filed. Returns how many were put into the store.
int adoptLeftoverScreenshots(ScreenshotStore& store, const std::filesystem::path& folder);

} // namespace filing

// One run of the capture road, made by Application::captureAndSubmit once its guards passed:
// the image and its description, the profile, where the screenshot is kept, the filing, the
// earlier issue a redo replaces, and the outcome recorded. Each step leaves what the later
// ones need in the state below.
class CaptureFiling {
public:
    // An empty existingId captures anew; otherwise that stored screenshot is redone. A
    // non-empty profileOverride is preselected in the describe dialog.
    CaptureFiling(FilingContext& context, std::string initialTitle, std::string existingId,
                  std::string profileOverride);

    void run();

private:
    // The steps, in the order run() takes them; a bool step ends the run when false.
    void findEarlierIssue();
    void collectMetadata();
    bool captureAndDescribe();
    bool takeImage(bool inRetake);
    bool describe(bool inRetake);
    void retake();
    void chooseProfile();
    void settle();
    bool keep();
    void rememberSubmission();
    void fileAndRecord();
    void recordLocalOnly();
    void refreshGallery();

    // Helpers of the steps.
    bool keepRedoneRecord();
    bool saveInStore();
    Result<void> storeScreenshot();
    bool saveTemporaryFile();
    bool replacedWaitsForFiling() const;
    void dropReplacedOnceStored();
    void dropReplaced();
    Result<std::string> file();
    void recordCreated(const std::string& remoteId);
    void recordFiled(const std::string& remoteId, const std::optional<Error>& notAttached);
    void recordFailure(const Error& error);
    void replaceEarlier();
    Result<bool> removeEarlierIssue() const;
    void removeTemporaryFile();
    void notify(const std::string& title, const std::string& message, NotificationType type);
    LastSubmission submission() const;

    FilingContext& context;
    ScreenshotStore& store;
    const std::string existingId;
    const std::string profileOverride;

    // The image and its description.
    std::string title;
    SystemMetadata metadata;
    QPixmap screenshot;
    gui::RegionPlace screenshotPlace;
    // The stored screenshot being redone; a Retake empties it, so the new image is a new record.
    std::string redoneId;
    // The stored screenshot a Retake replaces; removed only once its replacement is kept.
    std::string replacedId;
    // The issue the redone record was filed as.
    std::optional<UploadInfo> earlier;
    bool retaken = false;
    gui::InputDialogResult chosen;
    // The active profile when the dialog was last shown.
    std::string activeProfile;

    // Settled after the dialog. The provider is held for the whole filing: a profile switch
    // meanwhile (a second instance's word, the settings window) replaces the controller's
    // provider but cannot destroy this one mid-call.
    filing::StoragePlan plan;
    filing::RedoPlan redo;
    std::string format;
    std::shared_ptr<Provider> provider;
    // The profile and type this filing goes through, for the record's upload information.
    UploadInfo filedAs;

    // Where the screenshot was kept.
    std::string storedId;
    std::string filePath;
    std::filesystem::path temporaryFile;
    // The operation whose result decides the outcome.
    filing::FileBy filedBy = filing::FileBy::Create;
    // The issue the tracker created, once it answered so; its screenshot may still be on its way.
    std::optional<UploadInfo> created;
    // Online only: the record made when the issue was created, which goes again once the
    // screenshot is attached.
    bool storedUntilAttached = false;
};

} // namespace quorvex
