#include "gui/SystemTrayManager.h"

#include "gui/GuiLog.h"
#include "gui/Palette.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QCursor>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace quorvex::gui {

namespace {

// Without a parent the menu inherits no window's style sheet: it carries the theme itself.
QMenu* createMenu()
{
    auto* created = new QMenu;
    created->setStyleSheet(palette::themed(palette::menuRules));
    return created;
}

// How long messages wait for the tray host to take the icon in before they are handed back.
constexpr int DockTimeoutMs = 15000;

} // namespace

TrayMenuAction toTrayMenuAction(const TrayMenuItem& item)
{
    TrayMenuAction action;
    action.id = QString::fromStdString(item.id);
    action.text = QString::fromStdString(item.text);
    action.callback = item.action;
    action.isSeparator = item.isSeparator;
    action.enabled = item.enabled;
    action.checkable = item.checkable;
    action.checked = item.checked;
    return action;
}

QSystemTrayIcon::MessageIcon trayMessageIcon(NotificationType type)
{
    switch (type) {
    case NotificationType::Warning:
        return QSystemTrayIcon::Warning;
    case NotificationType::Error:
        return QSystemTrayIcon::Critical;
    case NotificationType::Info:
    case NotificationType::Success:
        break;
    }
    return QSystemTrayIcon::Information;
}

SystemTrayManager::SystemTrayManager(QObject* parent) : QObject(parent) {}

SystemTrayManager::~SystemTrayManager()
{
    actionIds.clear();
    menuActions.clear();
    delete menu;
    menu = nullptr;
    delete trayIcon;
    trayIcon = nullptr;
}

bool SystemTrayManager::initialize(const QString& tooltip)
{
    if (initialized) {
        return true;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCWarning(lcGui,
                  "System tray reported as unavailable, but attempting to initialize anyway...");
    }

    delete trayIcon;
    trayIcon = new QSystemTrayIcon(this);
    setupIcon();
    trayIcon->setToolTip(tooltip);

    if (!menu) {
        menu = createMenu();
    }
    // Entries set before the icon existed must be what a right click offers.
    trayIcon->setContextMenu(menu);

    connect(trayIcon, &QSystemTrayIcon::activated, this, &SystemTrayManager::onTrayActivated);

    initialized = true;
    return true;
}

void SystemTrayManager::setupIcon()
{
    if (!trayIcon) {
        return;
    }
    // Loaded as a pixmap: a QIcon made from a missing file is not null, only empty.
    const QPixmap picture(QStringLiteral(":/icons/app_icon.png"));
    QIcon icon(picture);
    if (picture.isNull()) {
        QPixmap pixmap(64, 64);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setBrush(QColor(0x41, 0x69, 0xe1));
        // With the one-pixel default pen the outline covers (10, 10) to (53, 53).
        painter.drawRect(10, 10, 43, 43);
        painter.end();
        icon = QIcon(pixmap);
    }
    trayIcon->setIcon(icon);
}

void SystemTrayManager::setMenuActions(std::vector<TrayMenuAction> actions)
{
    menuActions = std::move(actions);
    rebuildMenu();
}

void SystemTrayManager::rebuildMenu()
{
    if (!menu) {
        menu = createMenu();
    }
    menu->clear();
    actionIds.clear();

    for (const TrayMenuAction& entry : menuActions) {
        if (entry.isSeparator) {
            menu->addSeparator();
            continue;
        }
        auto* action = new QAction(entry.text, menu);
        action->setEnabled(entry.enabled);
        if (entry.checkable) {
            action->setCheckable(true);
            action->setChecked(entry.checked);
        }
        menu->addAction(action);
        actionIds[action] = entry.id;
        if (entry.callback) {
            connect(action, &QAction::triggered, action,
                    [callback = entry.callback] { callback(); });
        } else {
            connect(action, &QAction::triggered, this, &SystemTrayManager::onMenuActionTriggered);
        }
    }

    if (trayIcon && menu) {
        trayIcon->setContextMenu(menu);
    }
}

void SystemTrayManager::setToolTip(const QString& tooltip)
{
    if (trayIcon) {
        trayIcon->setToolTip(tooltip);
    }
}

void SystemTrayManager::show()
{
    if (!initialized) {
        initialize(QStringLiteral("Quorvex"));
    }
    trayIcon->show();
    watchDocking();
}

void SystemTrayManager::showMessage(const QString& title, const QString& message,
                                    QSystemTrayIcon::MessageIcon icon, int durationMs)
{
    if (!trayIcon || !trayIcon->isVisible()) {
        return;
    }
    // A balloon replaces the one before it, and one shown before the host has the icon points
    // at the screen's corner: the notices of a start would all be lost.
    if (dockGaveUp && !isDocked()) {
        emit messageUndelivered(title, message, icon, durationMs);
        return;
    }
    if (!pending.empty() || !isDocked() || (paceTimer && paceTimer->isActive())) {
        pending.push_back({title, message, icon, durationMs});
        watchDocking();
        if (isDocked() && !(paceTimer && paceTimer->isActive())) {
            showNextPending();
        }
        return;
    }
    qCDebug(lcGui, "Tray message shown: %s", qUtf8Printable(title));
    trayIcon->showMessage(title, message, icon, durationMs);
}

QWindow* SystemTrayManager::iconWindow() const
{
    // Qt's XEmbed icon is a top-level widget of its own; the tray host maps it when it docks it.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* widget : windows) {
        if (widget->inherits("QSystemTrayIconSys")) {
            return widget->windowHandle();
        }
    }
    return nullptr;
}

bool SystemTrayManager::isDocked() const
{
    const QWindow* window = iconWindow();
    return !window || window->isExposed();
}

void SystemTrayManager::watchDocking()
{
    QWindow* window = iconWindow();
    if (window && window != watchedWindow) {
        if (watchedWindow) {
            watchedWindow->removeEventFilter(this);
        }
        watchedWindow = window;
        window->installEventFilter(this);
    }
    if (pending.empty() || isDocked()) {
        return;
    }
    if (!dockTimer) {
        dockTimer = new QTimer(this);
        dockTimer->setSingleShot(true);
        connect(dockTimer, &QTimer::timeout, this, &SystemTrayManager::handBackPending);
    }
    if (!dockTimer->isActive()) {
        dockTimer->start(DockTimeoutMs);
    }
}

bool SystemTrayManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow && event->type() == QEvent::Expose) {
        // After the window has handled it: only then does it count as exposed.
        QTimer::singleShot(0, this, [this] {
            if (!isDocked()) {
                return;
            }
            dockGaveUp = false;
            if (!pending.empty() && !(paceTimer && paceTimer->isActive())) {
                showNextPending();
            }
        });
    }
    return QObject::eventFilter(watched, event);
}

void SystemTrayManager::showNextPending()
{
    if (dockTimer) {
        dockTimer->stop();
    }
    if (pending.empty() || !trayIcon) {
        return;
    }
    const PendingMessage next = pending.front();
    pending.pop_front();
    qCDebug(lcGui, "Tray message shown: %s", qUtf8Printable(next.title));
    trayIcon->showMessage(next.title, next.message, next.icon, next.durationMs);
    if (!paceTimer) {
        paceTimer = new QTimer(this);
        paceTimer->setSingleShot(true);
        connect(paceTimer, &QTimer::timeout, this, &SystemTrayManager::showNextPending);
    }
    // The next one waits until this one has had its time on screen.
    paceTimer->start(next.durationMs);
}

void SystemTrayManager::handBackPending()
{
    dockGaveUp = true;
    std::deque<PendingMessage> undelivered;
    undelivered.swap(pending);
    for (const PendingMessage& message : undelivered) {
        emit messageUndelivered(message.title, message.message, message.icon, message.durationMs);
    }
}

void SystemTrayManager::onTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Context:
        // Where the tray host has already opened the context menu, a second popup would only
        // move it.
        if (menu && !menu->isVisible()) {
            menu->popup(QCursor::pos());
        }
        break;
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::Trigger:
        emit activated();
        break;
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
        break;
    }
}

void SystemTrayManager::onMenuActionTriggered()
{
    auto* action = qobject_cast<QAction*>(sender());
    const auto found = actionIds.find(action);
    if (!action || found == actionIds.end()) {
        return;
    }
    const QString id = found->second;
    if (id == QLatin1String("exit")) {
        emit exitRequested();
    } else {
        emit actionTriggered(id);
    }
}

} // namespace quorvex::gui
