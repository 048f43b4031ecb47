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
#include <QScopeGuard>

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
    captureAndSubmit(unkeptDescription, {}, {});
}

bool Application::refuseWhileCapturing()
{
    if (capturePhase == CapturePhase::None) {
        return false;
    }
    // While the overlay or the dialog is open the user sees the capture under way: nothing to
    // add. The filing runs unseen, so a request then is answered, once, not left in silence.
    if (capturePhase == CapturePhase::Filing && !busyNoticeGiven) {
        busyNoticeGiven = true;
        notify("Filing In Progress",
               "A screenshot is still being filed. Try again once it is done.",
               NotificationType::Info, 5000);
    }
    return true;
}

void Application::beginFiling()
{
    capturePhase = CapturePhase::Filing;
    busyNoticeGiven = false;
}

void Application::editLastSubmission()
{
    qCDebug(lcApp, "Edit of the last submission requested");
    if (!guiManager || captureOpen()) {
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
    if (!guiManager || refuseWhileCapturing() || QApplication::activeModalWidget()) {
        return;
    }
    CaptureGuard guard(capturing);
    if (!guard.owned()) {
        return;
    }
    capturePhase = CapturePhase::Open;
    const auto ended = qScopeGuard([this] { capturePhase = CapturePhase::None; });
    const gui::RegionCaptureResult region = guiManager->captureScreenshot();
    if (region.valid && !region.pixmap.isNull()) {
        notify("Test Successful", "Screenshot selection works! (No image saved)",
               NotificationType::Success, 3000);
    }
}

void Application::captureAndSubmit(const std::string& initialTitle, const std::string& existingId,
                                   const std::string& profileOverride)
{
    if (!guiManager || refuseWhileCapturing() || QApplication::activeModalWidget()) {
        return;
    }
    CaptureGuard guard(capturing);
    if (!guard.owned()) {
        return;
    }
    capturePhase = CapturePhase::Open;
    const auto ended = qScopeGuard([this] { capturePhase = CapturePhase::None; });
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
                                       request.image, request.cycleShortcut, request.place);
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
