// The triggers of the capture road and its guards, and what a run of it (a CaptureFiling)
// reaches through the controller.

#include "app/Application.h"
#include "app/CaptureFiling.h"
#include "app/InFlight.h"
#include "app/Logging.h"

#include "gui/GuiManager.h"
#include "gui/MainWindow.h"
#include "gui/RegionCaptureResult.h"
#include "storage/ScreenshotStore.h"

#include <QApplication>

namespace quorvex {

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

} // namespace

void Application::captureScreenshot()
{
    qCDebug(lcApp, "Capture requested");
    captureAndSubmit({}, {}, {});
}

void Application::editLastSubmission()
{
    qCDebug(lcApp, "Edit of the last submission requested");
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
    qCDebug(lcApp, "Test capture requested");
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
    // A redo may file its record; so may a gallery upload of it. Whichever comes second is
    // refused, so one record never becomes two issues. Held for the whole run: the gallery is
    // usable again while the redo saves, files and removes the earlier issue.
    const InFlight redone(uploadsInFlight, existingId);
    if (!existingId.empty() && !redone.held()) {
        notify("Upload In Progress",
               "The last submission is being uploaded; edit it once the upload has finished",
               NotificationType::Warning, 5000);
        return;
    }
    CaptureFiling(*this, initialTitle, existingId, profileOverride).run();
}

gui::RegionCaptureResult Application::captureRegion()
{
    return guiManager->captureScreenshot();
}

gui::InputDialogResult Application::describe(const DescribeRequest& request)
{
    return guiManager->showInputDialog(request.title, request.prompt, request.text, request.choices,
                                       request.preselected, request.retakeOffered, request.editMode,
                                       request.image, request.cycleShortcut);
}

ScreenshotStore& Application::store()
{
    return ScreenshotStore::instance();
}

void Application::rememberSubmission(const LastSubmission& submission)
{
    lastScreenshotId = submission.screenshotId;
    lastTitle = submission.title;
    lastProfileName = submission.profileName;
    hasLastSubmission = true;
}

void Application::refreshImagesPage()
{
    if (guiManager && guiManager->getMainWindow()) {
        guiManager->getMainWindow()->refreshImagesPage();
        QCoreApplication::processEvents();
    }
}

} // namespace quorvex
