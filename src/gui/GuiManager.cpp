/*
 * Builds and owns the GUI's three parts (the notification manager, the settings window and the
 * tray manager) and passes on what they report through its own signals. initialize must run first:
 * before it, the pointers are null and every other method here does nothing. Notices go through
 * showNotification. It drops silenced info and success notices and sends the rest to the tray as
 * balloons, or to toasts when no system tray exists. Balloons that the tray reports as undelivered
 * also end up as toasts.
 */
#include "gui/GuiManager.h"

#include "gui/BehaviorSettings.h"
#include "gui/GuiLog.h"
#include "gui/MainWindow.h"
#include "gui/NotificationManager.h"

#include <QSystemTrayIcon>

#include <exception>

namespace quorvex::gui {

namespace {

// Only warning and critical icons have their own type; NoIcon and Information fall through to
// Info.
NotificationType notificationTypeOf(QSystemTrayIcon::MessageIcon icon)
{
    switch (icon) {
    case QSystemTrayIcon::Warning:
        return NotificationType::Warning;
    case QSystemTrayIcon::Critical:
        return NotificationType::Error;
    case QSystemTrayIcon::NoIcon:
    case QSystemTrayIcon::Information:
        break;
    }
    return NotificationType::Info;
}

} // namespace

GuiManager::GuiManager(QObject* parent) : QObject(parent) {}

GuiManager::~GuiManager()
{
    // The three objects are raw pointers owned here and created in initialize; deleting them is
    // harmless when initialize never ran, since they are still null.
    delete notificationManager;
    delete trayManager;
    delete mainWindow;
}

bool GuiManager::initialize()
{
    // After one success, later calls return at once. After a failure, initialized stays false, so
    // a later call tries again.
    if (initialized) {
        return true;
    }
    try {
        // Each delete frees what an earlier failed attempt may have built before its throw, so a
        // retry does not leak it.
        delete notificationManager;
        notificationManager = new NotificationManager();
        delete mainWindow;
        mainWindow = new MainWindow();
        delete trayManager;
        trayManager = new SystemTrayManager();
        connectSignals();
    } catch (const std::exception& e) {
        qCCritical(lcGui, "Failed to initialize GUI: %s", e.what());
        return false;
    }
    initialized = true;
    return true;
}

void GuiManager::connectSignals()
{
    // These connections use the manager as context and end when it is destroyed. The window's
    // connections below use the window as context and end with it.
    if (trayManager) {
        connect(trayManager, &SystemTrayManager::activated, this, &GuiManager::trayActivated);
        connect(trayManager, &SystemTrayManager::exitRequested, this, &GuiManager::exitRequested);
        connect(trayManager, &SystemTrayManager::actionTriggered, this,
                &GuiManager::trayActionTriggered);
        // A tray host that never takes the icon in would leave the notices unseen.
        connect(trayManager, &SystemTrayManager::messageUndelivered, this,
                [this](const QString& title, const QString& message,
                       QSystemTrayIcon::MessageIcon icon, int durationMs) {
                    if (notificationManager) {
                        notificationManager->showNotification(title, message,
                                                              notificationTypeOf(icon), durationMs);
                    }
                });
    }
    if (mainWindow) {
        // Closing the window only hides it; the window object stays, and showMainWindow brings it
        // back.
        connect(mainWindow, &MainWindow::closeRequested, mainWindow, [this] {
            if (mainWindow) {
                mainWindow->hide();
            }
        });
        connect(mainWindow, &MainWindow::exitRequested, mainWindow,
                [this] { emit exitRequested(); });
        connect(mainWindow, &MainWindow::testScreenshotRequested, mainWindow,
                [this] { emit testCaptureRequested(); });
        connect(mainWindow, &MainWindow::notificationRequested, mainWindow,
                [this](const QString& title, const QString& message, NotificationType type,
                       int durationMs) {
                    // The window's request goes through the same silencing and routing as the
                    // controller's notices.
                    showNotification(title.toStdString(), message.toStdString(), type, durationMs);
                });
    }
}

void GuiManager::showMainWindow()
{
    if (mainWindow) {
        mainWindow->show();
        mainWindow->raise();
        mainWindow->activateWindow();
    }
}

void GuiManager::showNotification(const std::string& title, const std::string& message,
                                  NotificationType type, int durationMs)
{
    const QString qtitle = QString::fromStdString(title);
    const QString qmessage = QString::fromStdString(message);
    // Logged before the filters, so silenced notices still appear in the debug log.
    qCDebug(lcGui, "Notification (%d): %s: %s", static_cast<int>(type), title.c_str(),
            message.c_str());
    // The user may silence the notices; warnings and errors still show.
    if ((type == NotificationType::Info || type == NotificationType::Success) &&
        !BehaviorSettings::current().showNotifications) {
        return;
    }
    // Without a tray (GNOME ships without one) balloons would be dropped: no outcome may be
    // silent, so the toasts take over.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (notificationManager) {
            notificationManager->showNotification(qtitle, qmessage, type, durationMs);
        }
        return;
    }
    if (trayManager) {
        trayManager->showMessage(qtitle, qmessage, trayMessageIcon(type), durationMs);
    }
}

void GuiManager::setTrayMenu(const std::vector<TrayMenuItem>& items)
{
    if (!trayManager) {
        return;
    }
    // Each item is converted in order, and the tray is shown again after every menu change.
    std::vector<TrayMenuAction> actions;
    actions.reserve(items.size());
    for (const auto& item : items) {
        actions.push_back(toTrayMenuAction(item));
    }
    trayManager->setMenuActions(std::move(actions));
    trayManager->show();
}

void GuiManager::setTrayToolTip(const std::string& text)
{
    // Before initialize succeeds, the tooltip is dropped, not kept for later.
    if (trayManager) {
        trayManager->setToolTip(QString::fromStdString(text));
    }
}

} // namespace quorvex::gui
