/*
 * Runs the tray application. initialize starts the single-instance server and loads the
 * configuration. It then clears leftovers, builds the GUI and hotkeys, makes the provider for the
 * active profile and fills the tray menu, in that order. Requests come from another instance over
 * the socket (queued to the event loop), from the tray menu, from hotkeys and from the settings
 * window, and they all reach the same handlers. A profile switch goes through ConfigManager and
 * then reloadProvider, which rebuilds the provider and hands its pointer to the main window. The
 * destructor takes things down in a set order, and the instance lock is released only after the
 * server has closed.
 */
#include "app/Application.h"
#include "app/CaptureFiling.h"

#include "app/CommandLine.h"
#include "app/ConsoleWizard.h"
#include "app/InstanceLock.h"
#include "app/Logging.h"
#include "app/SingleInstance.h"
#include "app/UploadJob.h"

#include "capture/MetadataCollector.h"
#include "capture/ShortcutListener.h"
#include "config/ConfigManager.h"
#include "gui/GuiManager.h"
#include "gui/MainWindow.h"
#include "gui/ProfileSelectorDialog.h"
#include "providers/Provider.h"
#include "providers/ProviderFactory.h"
#include "providers/RequestCancel.h"
#include "storage/ScreenshotStore.h"

#include <QApplication>
#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace quorvex {

// The sink is shared so that it can outlive this controller; the destructor detaches it before
// anything else is torn down.
Application::Application(QObject* parent)
    : QObject(parent), uploadSink(std::make_shared<UploadSink>(this, new QObject(this)))
{
}

Application::~Application()
{
    // Workers still running after main's bounded wait must not reach a destroyed controller.
    uploadSink->detach();
    // Hotkeys are stopped before the listener and the rest are reset below, so no press arrives
    // during teardown.
    if (shortcutListener) {
        shortcutListener->stopListening();
    }
    // Closing a server unlinks its socket path. Once the lock is released the next instance may
    // already have put its own socket there, so ours goes first.
    if (singleInstance) {
        singleInstance->closeServer();
    }
    InstanceLock::release();
    lastScreenshotId.clear();
    lastTitle.clear();
    lastProfileName.clear();
    provider.reset();
    metadataCollector.reset();
    shortcutListener.reset();
    guiManager.reset();
}

// Static and independent of any controller, so it can be asked before an Application exists.
bool Application::isAnotherInstanceRunning(const QString& commandWord, QString* errorText)
{
    return SingleInstance::isAnotherInstanceRunning(commandWord, errorText);
}

int Application::runConsoleConfiguration()
{
    // The wizard works on the process's standard input and output; its return value is passed back
    // unchanged as the exit status.
    return ConsoleWizard(std::cin, std::cout, STDIN_FILENO).run();
}

void Application::startSingleInstanceServer()
{
    // The server is a child of this controller and is destroyed with it. All four requests are
    // connected before startServer, so none that arrives can go unhandled.
    singleInstance = new SingleInstance(this);
    // Acted on from the event loop, not inside the socket's signal.
    connect(singleInstance, &SingleInstance::captureRequested, this,
            &Application::captureScreenshot, Qt::QueuedConnection);
    connect(singleInstance, &SingleInstance::profileSelectorRequested, this,
            &Application::showProfileSelector, Qt::QueuedConnection);
    connect(singleInstance, &SingleInstance::settingsRequested, this, &Application::onTrayActivated,
            Qt::QueuedConnection);
    connect(singleInstance, &SingleInstance::redoRequested, this, &Application::editLastSubmission,
            Qt::QueuedConnection);
    singleInstance->startServer();
}

void Application::onNewConnection()
{
    if (singleInstance) {
        singleInstance->onNewConnection();
    }
}

bool Application::initialize()
{
    // A second call returns true and does nothing, so the server, GUI and provider are never built
    // twice.
    if (initialized) {
        return true;
    }
    startSingleInstanceServer();
    // A file that exists but cannot be read is named with its fault; it is left as it is, for
    // the user to mend, rather than replaced by defaults.
    std::optional<std::string> unreadableConfig;
    // Only a loaded configuration switches the store's folder; after a failed load the store keeps
    // the folder it already had.
    if (auto loaded = ConfigManager::instance().loadConfig()) {
        ScreenshotStore::useFolder(loaded.value().screenshotDir);
    } else {
        unreadableConfig = ConfigManager::unreadableText(loaded.error());
        // Named once: a file that could not be opened names itself already.
        const std::string path = ConfigManager::getConfigFilePath().string();
        // The path is appended only when the message lacks it. A message that already names the
        // configuration file's path is logged alone; any other gets "(path)" added.
        if (unreadableConfig->find(path) == std::string::npos) {
            qCWarning(lcApp, "%s (%s)", unreadableConfig->c_str(), path.c_str());
        } else {
            qCWarning(lcApp, "%s", unreadableConfig->c_str());
        }
    }
    // Left by saves a kill cut short, in the default folders and the chosen save location; none
    // of ours is under way yet.
    (void)ConfigManager::removeStaleTemporaryFiles();
    (void)ScreenshotStore::instance().removeStaleTemporaryFiles();
    // Screenshots that filings cut short left outside the store are shown in the gallery.
    (void)filing::adoptLeftoverScreenshots(ScreenshotStore::instance(),
                                           ConfigManager::getScreenshotsDir());
    // A GUI failure ends initialization with false, while a shortcut failure below is only printed
    // and startup goes on without hotkeys.
    if (!setupGui()) {
        std::fputs("Failed to initialize GUI\n", stderr);
        return false;
    }
    if (!setupShortcuts()) {
        std::fputs("Failed to setup shortcuts\n", stderr);
    }
    metadataCollector = MetadataCollector::create();
    // providerReady is false both when no profile is active and when the provider is not
    // configured; the tray menu is built after it.
    const bool providerReady = reloadProvider();
    setupTrayMenu();
    initialized = true;

    // Only one startup warning is shown: an unreadable file (10 s) takes priority over a missing
    // provider (5 s).
    if (unreadableConfig) {
        notify("Configuration Unreadable",
               *unreadableConfig + "\nThe file was left unchanged: correct it, then start Quorvex "
                                   "again.",
               NotificationType::Warning, 10000);
    } else if (!providerReady) {
        notify("Configuration Required", "Please configure a provider to create issues.",
               NotificationType::Warning, 5000);
    }
    const auto config = ConfigManager::instance().getConfig();
    const std::string shortcut =
        config ? config.value().captureShortcut.toString() : std::string("Ctrl+Alt+S");
    // A combination that does nothing must not be offered as the way to capture.
    const std::vector<Unavailable> held = unavailableHotkeys();
    // The ready message names the hotkey only if the listener exists and is listening, the first
    // hotkey in force has a non-zero key, and no unavailable entry is the capture one.
    const bool captureHotkeyWorks =
        shortcutListener && hotkeysListening && hotkeysInForce[0].key != 0 &&
        std::none_of(held.begin(), held.end(),
                     [](const Unavailable& u) { return u.id == ShortcutId::Capture; });
    notify("Quorvex Ready",
           captureHotkeyWorks ? "Press " + shortcut + " to capture a screenshot"
                              : std::string("Capture a screenshot from the tray menu"),
           NotificationType::Info, 3000);
    // Once, and last, so that it stays in view: a hotkey another program holds does nothing.
    reportUnavailableHotkeys(held);
    return true;
}

bool Application::setupGui()
{
    // The GUI must exist before the window signals below can be connected; the caller aborts
    // startup if it fails.
    guiManager = std::make_unique<gui::GuiManager>(this);
    if (!guiManager->initialize()) {
        return false;
    }
    connect(guiManager.get(), &gui::GuiManager::exitRequested, this, &Application::onExitRequested);
    connect(guiManager.get(), &gui::GuiManager::trayActivated, this, &Application::onTrayActivated);
    connect(guiManager.get(), &gui::GuiManager::trayActionTriggered, this,
            &Application::onTrayActionTriggered);
    connect(guiManager.get(), &gui::GuiManager::testCaptureRequested, this,
            &Application::testCapture);
    // Without a main window, none of its profile, shortcut or upload signals is connected.
    if (gui::MainWindow* window = guiManager->getMainWindow()) {
        connect(window, &gui::MainWindow::activeProfileChanged, this,
                &Application::onProfileChanged);
        connect(window, &gui::MainWindow::shortcutsChanged, this, &Application::reloadShortcuts);
        window->setHotkeyControl(this);
        connect(window, &gui::MainWindow::screenshotUploadRequested, this,
                &Application::onScreenshotUploadRequested);
        connect(this, &Application::screenshotUploadFinished, window,
                &gui::MainWindow::onScreenshotUploadFinished);
    }
    return true;
}

void Application::setupTrayMenu()
{
    if (!guiManager) {
        return;
    }
    // These defaults only label the menu entries when no configuration is loaded; the actions do
    // not depend on them.
    std::string capture = "Ctrl+Alt+S";
    std::string selector = "Ctrl+Alt+P";
    std::string editLast = "Ctrl+Alt+Z";
    if (const auto config = ConfigManager::instance().getConfig()) {
        capture = config.value().captureShortcut.toString();
        selector = config.value().profileSelectorShortcut.toString();
        editLast = config.value().editLastSubmissionShortcut.toString();
    }
    auto item = [](std::string id, std::string text, std::function<void()> action = {}) {
        gui::TrayMenuItem entry;
        entry.id = std::move(id);
        entry.text = std::move(text);
        entry.action = std::move(action);
        return entry;
    };
    auto separator = [](std::string id) {
        gui::TrayMenuItem entry;
        entry.id = std::move(id);
        entry.isSeparator = true;
        return entry;
    };
    std::vector<gui::TrayMenuItem> items;
    gui::TrayMenuItem header = item("header", "Quorvex v" + getVersion().toStdString());
    // The version header is shown greyed out and does nothing.
    header.enabled = false;
    items.push_back(std::move(header));
    items.push_back(separator("sep1"));
    items.push_back(
        item("capture", "Capture Screenshot (" + capture + ")", [this] { captureScreenshot(); }));
    items.push_back(item("editLast", "Edit Last Submission (" + editLast + ")",
                         [this] { editLastSubmission(); }));
    items.push_back(item("profileModal", "Open Profile Selector (" + selector + ")",
                         [this] { showProfileSelector(); }));
    items.push_back(item("generalModal", "Open General Settings",
                         [this] { showPageOfMainWindow(QStringLiteral("General")); }));
    items.push_back(
        item("images", "Open Images", [this] { showPageOfMainWindow(QStringLiteral("Images")); }));
    items.push_back(item("providers", "Open Profiles",
                         [this] { showPageOfMainWindow(QStringLiteral("Providers")); }));
    items.push_back(separator("sep2"));
    // The exit entry carries no action of its own.
    items.push_back(item("exit", "Exit"));
    guiManager->setTrayMenu(items);
    guiManager->setTrayToolTip("Quorvex - Screenshot & Issue Capture");
}

void Application::showPageOfMainWindow(const QString& page)
{
    if (!guiManager) {
        return;
    }
    guiManager->showMainWindow();
    if (gui::MainWindow* window = guiManager->getMainWindow()) {
        window->showPage(page);
    }
}

bool Application::reloadProvider()
{
    const auto config = ConfigManager::instance().getConfig();
    if (config) {
        const AppConfig& app = config.value();
        const auto profile = app.profiles.find(app.activeProfile);
        // Both a non-empty active name and a profile of that name are needed; otherwise the
        // provider is dropped below.
        if (!app.activeProfile.empty() && profile != app.profiles.end()) {
            provider = ProviderFactory::create(profile->second.providerType);
            // An unknown provider type leaves provider empty, and the window is told so before
            // false is returned.
            if (!provider) {
                updateMainWindowProvider();
                return false;
            }
            provider->configure(profile->second.toProviderConfig());
            updateMainWindowProvider();
            // The provider is kept even when configure leaves it unconfigured; only the result
            // reports it.
            return provider->isConfigured();
        }
    }
    provider.reset();
    // Every path ends by giving the window the current provider pointer, null included.
    updateMainWindowProvider();
    return false;
}

void Application::updateMainWindowProvider()
{
    if (guiManager && guiManager->getMainWindow()) {
        guiManager->getMainWindow()->setProvider(provider.get());
    }
}

void Application::notify(const std::string& title, const std::string& message,
                         NotificationType type, int durationMs)
{
    if (guiManager) {
        guiManager->showNotification(title, message, type, durationMs);
    }
}

void Application::onTrayActionTriggered(const QString& actionId)
{
    // Only "capture" and "settings" are acted on; any other id is ignored here.
    if (actionId == QLatin1String("capture")) {
        captureScreenshot();
    } else if (actionId == QLatin1String("settings") && guiManager) {
        guiManager->showMainWindow();
    }
}

void Application::showProfileSelector()
{
    qCDebug(lcApp, "Profile selector requested");
    // Over an open capture it would take the keyboard from the selection and the dialog.
    if (captureOpen() || QApplication::activeModalWidget()) {
        return;
    }
    // A new parentless dialog is made on each request and deleted when it closes.
    auto* selector = new gui::ProfileSelectorDialog();
    selector->setAttribute(Qt::WA_DeleteOnClose);
    connect(selector, &gui::ProfileSelectorDialog::profileSelected, this,
            &Application::onProfileSelected);
    selector->show();
    selector->raise();
    selector->activateWindow();
}

void Application::onProfileSelected(const QString& profileName)
{
    const std::string name = profileName.toStdString();
    // On failure the provider and the window stay as they were.
    if (ConfigManager::instance().setActiveProfile(name).isError()) {
        notify("Error", "Failed to switch profile", NotificationType::Error, 5000);
        return;
    }
    reloadProvider();
    if (!guiManager) {
        return;
    }
    // An empty name means no profile: screenshots are kept locally and no issues are created.
    if (!name.empty()) {
        notify("Profile Changed", "Active provider switched to " + name, NotificationType::Info,
               3000);
    } else {
        notify("Issue Creation Disabled", "No profile selected. Screenshots will be saved locally.",
               NotificationType::Warning, 3000);
    }
    if (gui::MainWindow* window = guiManager->getMainWindow()) {
        window->refreshProfileList();
        if (window->isVisible()) {
            // This signal is connected to onProfileChanged in setupGui, so emitting it runs
            // reloadProvider a second time.
            emit window->activeProfileChanged();
        }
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

void Application::onHotkeyPressed()
{
    captureScreenshot();
}

void Application::onProfileSelectorHotkeyPressed()
{
    showProfileSelector();
}

void Application::onEditLastSubmissionHotkeyPressed()
{
    editLastSubmission();
}

void Application::onExitRequested()
{
    qCDebug(lcApp, "Exit requested");
    // Requests on blocking transports end now instead of holding the exit up; background
    // uploads are exempt and get main's bounded wait.
    request_cancel::cancelRunning();
    emit aboutToQuit();
    // exit(), not quit(): quit() first asks every window to close, and the settings window
    // refuses (closing it only hides it), which would cancel the exit.
    QCoreApplication::exit(0);
}

void Application::onTrayActivated()
{
    // The settings window would otherwise come up over the capture; the request is dropped, not
    // deferred.
    if (captureOpen()) {
        qCDebug(lcApp, "Settings window not shown over the open capture");
        return;
    }
    if (guiManager) {
        guiManager->showMainWindow();
    }
}

void Application::onProfileChanged()
{
    // This is reached when the main window emits activeProfileChanged, including the emits in
    // onProfileSelected and switchActiveProfile.
    reloadProvider();
}

} // namespace quorvex
