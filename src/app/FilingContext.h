#pragma once

#include "config/AppConfig.h"
#include "gui/InputDialog.h"
#include "gui/NotificationType.h"
#include "gui/RegionCaptureResult.h"
#include "util/Result.h"

#include <QPixmap>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorvex {

class MetadataCollector;
class Provider;
class ScreenshotStore;

// What the describe dialog is shown with for one capture; choices are (profile name, display
// name).
struct DescribeRequest {
    std::string title;
    std::string prompt;
    std::string text;
    std::vector<std::pair<std::string, std::string>> choices;
    std::string preselected;
    bool retakeOffered = true;
    bool editMode = false;
    QPixmap image;
    ShortcutConfig cycleShortcut;
    // Where the image's region was drawn, which the dialog opens over; none for a stored image.
    gui::RegionPlace place;
};

// The submission the next redo reopens; an empty screenshotId is one kept only in a temporary
// file.
struct LastSubmission {
    std::string screenshotId;
    std::string title;
    std::string profileName;
};

// What one run of the capture road reaches outside itself: the user's selection and words, the
// system information, the active profile's provider and its switch, the store, notices, the
// redo memory and the records other filings hold.
class FilingContext {
public:
    virtual ~FilingContext() = default;

    // The region the user selects; invalid when the selection was abandoned.
    virtual gui::RegionCaptureResult captureRegion() = 0;
    // The user is done with the overlay and the describe dialog: from here on the run keeps and
    // files the screenshot without them.
    virtual void beginFiling() = 0;
    // Runs the describe dialog modally.
    virtual gui::InputDialogResult describe(const DescribeRequest& request) = 0;
    // The system-information collector; null where there is none.
    virtual MetadataCollector* collector() = 0;
    // The active profile's provider; null when no profile is active.
    virtual std::shared_ptr<Provider> activeProvider() const = 0;
    // Makes the profile active (the empty name: none) and rebuilds the provider; with
    // `announceToWindow` the settings window hears of it too.
    virtual void switchActiveProfile(const std::string& profileName, bool announceToWindow) = 0;
    virtual ScreenshotStore& store() = 0;
    virtual void notify(const std::string& title, const std::string& message, NotificationType type,
                        int durationMs) = 0;
    virtual void rememberSubmission(const LastSubmission& submission) = 0;
    // The records some road (a gallery upload, a filing, a redo) files at the moment.
    virtual std::set<std::string>& filingsInFlight() = 0;
    // The gallery shows a record just kept.
    virtual void refreshImagesPage() = 0;
    // A description typed for a screenshot that could not be kept, which the next capture's
    // describe dialog starts with; the empty text once a screenshot is kept.
    virtual void keepDescription(const std::string& text) { (void)text; }

    // The notice of a filing, `filedText` naming the issue. It is a success only when the issue
    // has its screenshot and the store recorded the upload; otherwise it is a warning that says
    // what is missing and why, the issue existing all the same. `kept` says where a screenshot
    // the tracker refused is kept when that is not its record.
    // `answerProblem` is what of the tracker's answer could not be used; its message is shown,
    // its details (which may quote the answer) only logged.
    void notifyFiled(const std::string& title, const std::string& filedText,
                     const Result<void>& recorded, const std::optional<Error>& notAttached = {},
                     const std::string& kept = {},
                     const std::optional<Error>& answerProblem = std::nullopt);

    // The mark a record gets when its issue was created and its screenshot is still on its way;
    // a filing ended before the tracker took the screenshot leaves it so.
    static constexpr const char* AttachmentUnconfirmed =
        "the filing ended before the tracker confirmed that it took the screenshot";
    // The first line of a filing's notice: `filed` (": " ended) with the reference, or,
    // where the tracker's answer named none, that the issue was created all the same.
    static std::string filedText(const std::string& filed, const std::string& remoteId);
};

} // namespace quorvex
