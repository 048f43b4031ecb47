#pragma once

#include "gui/NotificationType.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QTimer;
class QWindow;

namespace quorvex::gui {

// One tray menu entry as the application controller builds it.
struct TrayMenuItem {
    std::string id;               // "exit" without an action ends in exitRequested()
    std::string text;             // UTF-8
    std::function<void()> action; // empty: the entry is reported by id
    bool isSeparator = false;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
};

// The tray manager's own copy of an entry.
struct TrayMenuAction {
    QString id;
    QString text;
    std::function<void()> callback;
    bool isSeparator = false;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
};

// Field-by-field conversion, id and text from UTF-8.
TrayMenuAction toTrayMenuAction(const TrayMenuItem& item);

// The balloon icon a notification of this kind is shown with.
QSystemTrayIcon::MessageIcon trayMessageIcon(NotificationType type);

// The tray icon, its menu and its balloon messages.
class SystemTrayManager : public QObject {
    Q_OBJECT

public:
    explicit SystemTrayManager(QObject* parent = nullptr);
    ~SystemTrayManager() override;

    SystemTrayManager(const SystemTrayManager&) = delete;
    SystemTrayManager& operator=(const SystemTrayManager&) = delete;

    bool initialize(const QString& tooltip);
    void setupIcon();
    void setMenuActions(std::vector<TrayMenuAction> actions);
    void rebuildMenu();
    void setToolTip(const QString& tooltip);
    void show();
    // Dropped unless the icon exists and is visible. Until the tray host has taken the icon in,
    // messages wait, and then show one after the other, each for its duration; a host that never
    // takes it in hands them back through messageUndelivered().
    void showMessage(const QString& title, const QString& message,
                     QSystemTrayIcon::MessageIcon icon, int durationMs);

    bool isInitialized() const { return initialized; }
    QSystemTrayIcon* systemTrayIcon() const { return trayIcon; }
    QMenu* trayMenu() const { return menu; }

signals:
    void activated();
    void doubleClicked();
    void exitRequested();
    void actionTriggered(QString actionId);
    void messageUndelivered(QString title, QString message, QSystemTrayIcon::MessageIcon icon,
                            int durationMs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void onMenuActionTriggered();

private:
    QSystemTrayIcon* trayIcon = nullptr;
    QMenu* menu = nullptr;
    std::vector<TrayMenuAction> menuActions;
    std::map<QAction*, QString> actionIds;
    bool initialized = false;

    struct PendingMessage {
        QString title;
        QString message;
        QSystemTrayIcon::MessageIcon icon;
        int durationMs;
    };
    // The window the tray host embeds; none where the desktop's notifier service shows the icon.
    QWindow* iconWindow() const;
    bool isDocked() const;
    void watchDocking();
    void showNextPending();
    void handBackPending();

    std::deque<PendingMessage> pending;
    QTimer* paceTimer = nullptr;
    QTimer* dockTimer = nullptr;
    QPointer<QWindow> watchedWindow;
    bool dockGaveUp = false;
};

} // namespace quorvex::gui
