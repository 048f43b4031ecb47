#pragma once

#include "app/FilingContext.h"

#include "gui/HotkeyControl.h"
#include "gui/NotificationType.h"
#include "storage/ScreenshotRecord.h"
#include "util/Result.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QThread;

namespace quorvex {

class MetadataCollector;
class Provider;
class ShortcutListener;
class SingleInstance;
class UploadQueue;
class UploadSink;
enum class UploadOutcome;

namespace gui {
class GuiManager;
}

// The program's controller: made once by main, which asks it about other instances, runs the
// console wizard through it or starts it and queues the command-line commands on it. It owns
// the GUI manager, the hotkey listener, the system-information collector, the active profile's
// provider and the single-instance server. Each capture runs as a CaptureFiling on the
// controller's FilingContext side.
class Application : public QObject, public gui::HotkeyControl, private FilingContext {
    Q_OBJECT

public:
    explicit Application(QObject* parent = nullptr);
    ~Application() override;

    // True when another instance runs (and, where it answered, has been handed `commandWord`);
    // false when this process is the first and now holds the instance lock, or when the lock
    // cannot be tried at all, which `errorText` then explains.
    static bool isAnotherInstanceRunning(const QString& commandWord, QString* errorText = nullptr);

    // The console configuration wizard; its result is the process exit code.
    int runConsoleConfiguration();

    // Starts the GUI side; false only when the GUI cannot be built. A second call does nothing.
    bool initialize();

    gui::GuiManager* getGuiManager() const { return guiManager.get(); }
    Provider* currentProvider() const { return provider.get(); }

    // Waits at most timeoutMs for running background uploads and acts on the outcomes they
    // posted, also once the event loop has ended; afterwards none of them reaches this
    // controller. Then writes what a full disk held back (records of filed screenshots, renewed
    // sign-ins) once more. False when some uploads are still running.
    bool waitForUploads(int timeoutMs);

    // The outcome of a background upload, on the GUI thread; `notAttached` is why an issue that
    // was filed lacks its screenshot, `answerProblem` what of the tracker's answer was unusable.
    void finishUpload(const std::string& screenshotId, UploadOutcome outcome,
                      const std::string& detail, const std::string& profileName,
                      const std::string& providerType,
                      const std::optional<Error>& notAttached = std::nullopt,
                      const std::optional<Error>& answerProblem = std::nullopt);
    // A background upload's issue exists and its screenshot is on its way: the record names the
    // issue from now on. On the GUI thread.
    void recordUploadCreated(const std::string& screenshotId, const std::string& remoteId,
                             const std::string& profileName, const std::string& providerType);

    // One capture and submission; a non-empty existingId redoes that stored screenshot, a
    // non-empty profileOverride is preselected in the describe dialog.
    void captureAndSubmit(const std::string& initialTitle, const std::string& existingId,
                          const std::string& profileOverride);

    // The settings window's hold on the global hotkeys.
    std::vector<Unavailable> applyHotkeys(const Hotkeys& values) override;
    void setHotkeysPaused(bool paused) override;
    std::vector<Unavailable> unavailableHotkeys() const override;
    void retryHotkeys() override;

signals:
    void aboutToQuit();
    void screenshotUploadFinished(QString screenshotId, bool success);

public slots:
    void captureScreenshot();
    void testCapture();
    void showProfileSelector();
    void editLastSubmission();
    void reloadShortcuts();
    void onHotkeyPressed();
    void onProfileSelectorHotkeyPressed();
    void onEditLastSubmissionHotkeyPressed();
    void onExitRequested();
    void onTrayActivated();
    void onNewConnection();
    void onProfileChanged();
    void onProfileSelected(const QString& profileName);
    void onScreenshotUploadRequested(const QString& screenshotId);

private:
    void startSingleInstanceServer();
    bool setupGui();
    bool setupShortcuts();
    // The three hotkeys of the configuration, or the defaults when it cannot be read.
    static Hotkeys storedHotkeys();
    // Stores the hotkey in the listener with its callback (taken while it listens), and
    // remembers the value as the one in force.
    void registerHotkey(std::size_t index, const ShortcutConfig& value);
    void registerHotkeys(const Hotkeys& values);
    // Gives the listener the values that differ from those in force; returns their indices.
    std::vector<std::size_t> takeChangedHotkeys(const Hotkeys& values);
    // The Shortcuts page marks the hotkeys that do not work.
    void showHotkeyStates();
    // One warning notice naming each of these hotkeys and why it does not work; they are then
    // the ones told of.
    void reportUnavailableHotkeys(const std::vector<Unavailable>& unavailable);
    // After a keyboard change or a retry: the page shows the outcome, and a hotkey that stopped
    // working is told of as at the start.
    void onHotkeyStatesChanged();
    ShortcutProblem hotkeyProblem(std::size_t index) const;
    void setupTrayMenu();
    bool reloadProvider();
    void updateMainWindowProvider();
    void onTrayActionTriggered(const QString& actionId);
    void showPageOfMainWindow(const QString& page);

    // What a capture's filing reaches through the controller.
    gui::RegionCaptureResult captureRegion() override;
    void beginFiling() override;
    gui::InputDialogResult describe(const DescribeRequest& request) override;
    MetadataCollector* collector() override { return metadataCollector.get(); }
    std::shared_ptr<Provider> activeProvider() const override { return provider; }
    void switchActiveProfile(const std::string& profileName, bool announceToWindow) override;
    ScreenshotStore& store() override;
    void notify(const std::string& title, const std::string& message, NotificationType type,
                int durationMs) override;
    void rememberSubmission(const LastSubmission& submission) override;
    std::set<std::string>& filingsInFlight() override { return uploadsInFlight; }
    void refreshImagesPage() override;
    void keepDescription(const std::string& text) override { unkeptDescription = text; }

    std::unique_ptr<gui::GuiManager> guiManager;
    std::unique_ptr<ShortcutListener> shortcutListener;
    // The values given to the listener, and whether it holds them from the system (false while
    // paused, and where this platform has no global hotkeys).
    Hotkeys hotkeysInForce{};
    bool hotkeysListening = false;
    // The hotkeys the last warning notice named.
    std::vector<Unavailable> toldUnavailable;
    std::unique_ptr<MetadataCollector> metadataCollector;
    // Shared so that a filing in progress keeps its provider alive across a profile switch.
    std::shared_ptr<Provider> provider;
    // The single-instance server's side; a Qt child, made by initialize.
    SingleInstance* singleInstance = nullptr;
    bool initialized = false;
    std::atomic<bool> capturing{false};
    // What the capture under way (while `capturing`) is at: its overlay or describe dialog is
    // open, over which nothing else of ours may open, or it keeps and files the screenshot,
    // which may take as long as the tracker does.
    enum class CapturePhase { None, Open, Filing };
    CapturePhase capturePhase = CapturePhase::None;
    // A request refused while a screenshot is filed is told so once per filing.
    bool busyNoticeGiven = false;
    bool captureOpen() const { return capturePhase == CapturePhase::Open; }
    // True when a capture is under way, which refuses another one; during the filing the first
    // request it refuses gets a notice.
    bool refuseWhileCapturing();
    std::string lastScreenshotId;
    std::string lastTitle;
    std::string lastProfileName;
    bool hasLastSubmission = false;
    // Typed for a capture that could not be saved; the next capture starts with it.
    std::string unkeptDescription;
    // The queue in front of the upload workers, made on first use.
    UploadQueue& uploads();
    static constexpr std::size_t MaxRunningUploads = 3;

    std::shared_ptr<UploadSink> uploadSink;
    std::shared_ptr<UploadQueue> uploadQueue;
    std::set<std::string> uploadsInFlight;
    std::vector<QPointer<QThread>> uploadThreads;
};

} // namespace quorvex
