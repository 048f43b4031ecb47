#pragma once

#include "gui/NotificationType.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <deque>
#include <vector>

namespace quorvex::gui {

class ToastNotification;

// A toast waiting for a free place on screen.
struct PendingNotification {
    int durationMs = 0;
    NotificationType type = NotificationType::Info;
    QString message;
    QString title;
};

// Shows toasts stacked at the bottom-right of the primary screen, at most maxVisible at a time;
// the rest wait their turn in arrival order.
class NotificationManager : public QObject {
    Q_OBJECT

public:
    explicit NotificationManager(QObject* parent = nullptr);
    ~NotificationManager() override;

    NotificationManager(const NotificationManager&) = delete;
    NotificationManager& operator=(const NotificationManager&) = delete;

    // A duration of 0 or less keeps the toast until it is clicked.
    void showNotification(const QString& title, const QString& message, NotificationType type,
                          int durationMs);
    void repositionNotifications();

    // Oldest first.
    const std::vector<ToastNotification*>& visibleNotifications() const
    {
        return activeNotifications;
    }
    std::size_t pendingCount() const { return queue.size(); }

private slots:
    void onNotificationClosed();
    void processQueue();

private:
    void forget(ToastNotification* toast);

    std::vector<ToastNotification*> activeNotifications;
    std::deque<PendingNotification> queue;
    int maxVisible = 3;
    int marginRight = 20;
    int marginBottom = 20;
    int spacing = 10;
};

} // namespace quorvex::gui
