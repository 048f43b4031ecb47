#pragma once

#include "gui/InputDialog.h"
#include "gui/NotificationType.h"
#include "gui/RegionCaptureResult.h"
#include "gui/SystemTrayManager.h"

#include <QObject>
#include <QString>

#include <string>
#include <vector>

namespace quorvex::gui {

class MainWindow;
class NotificationManager;

// The one object through which the application controller reaches the GUI: it owns the settings
// window, the tray and the toasts, relays their signals and shows notifications.
class GuiManager : public QObject {
    Q_OBJECT

public:
    explicit GuiManager(QObject* parent = nullptr);
    ~GuiManager() override;

    bool initialize();
    MainWindow* getMainWindow() const { return mainWindow; }
    SystemTrayManager* getTrayManager() const { return trayManager; }
    NotificationManager* getNotificationManager() const { return notificationManager; }
    void showMainWindow();
    void showNotification(const std::string& title, const std::string& message,
                          NotificationType type, int durationMs);
    void setTrayMenu(const std::vector<TrayMenuItem>& items);
    void setTrayToolTip(const std::string& text);
    RegionCaptureResult captureScreenshot();
    // Runs the describe dialog modally for one capture; choices are (profile name, display name).
    // It opens over the region at `place`, when there is one.
    InputDialogResult showInputDialog(
        const std::string& title, const std::string& prompt, const std::string& initialText,
        const std::vector<std::pair<std::string, std::string>>& profileChoices,
        const std::string& currentProfile, bool showRetake, bool editMode, const QPixmap& image,
        const ShortcutConfig& cycleShortcut, const RegionPlace& place = {});

signals:
    void trayActivated();
    void exitRequested();
    void trayActionTriggered(QString actionId);
    void testCaptureRequested();

private:
    void connectSignals();

    MainWindow* mainWindow = nullptr;
    SystemTrayManager* trayManager = nullptr;
    NotificationManager* notificationManager = nullptr;
    bool initialized = false;
};

} // namespace quorvex::gui
