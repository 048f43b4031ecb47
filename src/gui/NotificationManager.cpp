/*
 * Keeps toasts on screen in arrival order, at most maxVisible at a time, and queues the rest. A
 * toast leaves the list through forget, either when it emits closed or when it is destroyed while
 * still listed. forget restacks the remaining toasts and lets one queued toast in through
 * processQueue, which goes back through showNotification.
 */
#include "gui/NotificationManager.h"

#include "gui/ToastNotification.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace quorvex::gui {

NotificationManager::NotificationManager(QObject* parent) : QObject(parent) {}

NotificationManager::~NotificationManager()
{
    for (ToastNotification* toast : activeNotifications) {
        toast->deleteLater();
    }
    activeNotifications.clear();
    queue.clear();
}

void NotificationManager::showNotification(const QString& title, const QString& message,
                                           NotificationType type, int durationMs)
{
    if (static_cast<int>(activeNotifications.size()) >= maxVisible) {
        // The braces fill PendingNotification in its declaration order, so its fields must stay in
        // the order durationMs, type, message, title.
        queue.push_back(PendingNotification{durationMs, type, message, title});
        return;
    }

    auto* toast = new ToastNotification(title, message, type);
    connect(toast, &ToastNotification::closed, this, &NotificationManager::onNotificationClosed);
    // A toast destroyed by anyone else must not stay behind as a dangling entry.
    connect(toast, &QObject::destroyed, this, [this, toast] {
        if (std::find(activeNotifications.begin(), activeNotifications.end(), toast) !=
            activeNotifications.end()) {
            forget(toast);
        }
    });

    activeNotifications.push_back(toast);
    repositionNotifications();

    toast->fadeIn();
    toast->show();
    toast->startCloseTimer(durationMs);
}

void NotificationManager::repositionNotifications()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    // Stacking starts from the newest toast, which goes at the bottom. With an available bottom of
    // 1039, toasts 80 px high are placed at y 939, then 849, then 759.
    int y = available.bottom() - marginBottom;
    for (auto it = activeNotifications.rbegin(); it != activeNotifications.rend(); ++it) {
        ToastNotification* toast = *it;
        y -= toast->height();
        toast->move(available.right() - toast->width() - marginRight, y);
        y -= spacing;
    }
}

void NotificationManager::onNotificationClosed()
{
    // A sender that is not a toast gives a null pointer; forget then removes nothing but still
    // restacks the toasts and drains the queue.
    forget(qobject_cast<ToastNotification*>(sender()));
}

void NotificationManager::forget(ToastNotification* toast)
{
    const auto found = std::find(activeNotifications.begin(), activeNotifications.end(), toast);
    if (found != activeNotifications.end()) {
        activeNotifications.erase(found);
    }
    repositionNotifications();
    processQueue();
}

void NotificationManager::processQueue()
{
    if (queue.empty() || static_cast<int>(activeNotifications.size()) >= maxVisible) {
        return;
    }
    PendingNotification next = std::move(queue.front());
    queue.pop_front();
    showNotification(next.title, next.message, next.type, next.durationMs);
}

} // namespace quorvex::gui
