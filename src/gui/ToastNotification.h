#pragma once

#include "gui/NotificationType.h"

#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QTimer;

namespace quorvex::gui {

// A short-lived, frameless notice window. It fades in, stays for its duration, fades out and
// then emits closed() once and deletes itself; a click fades it out early.
class ToastNotification : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal windowOpacity READ windowOpacity WRITE setWindowOpacity)

public:
    ToastNotification(const QString& title, const QString& message, NotificationType type,
                      QWidget* parent = nullptr);

    // Fades from transparent to opaque.
    void fadeIn();
    // Fades out after durationMs; 0 or less keeps the toast until it is clicked.
    void startCloseTimer(int durationMs);
    void fadeOut();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setupUi();
    void applyStyle(NotificationType type);
    void onFadeFinished();

    QString title;
    QString message;
    NotificationType type;
    QTimer* closeTimer = nullptr;
    QPropertyAnimation* fadeAnimation = nullptr;
    QGraphicsOpacityEffect* opacityEffect = nullptr;
    bool closedEmitted = false;
};

} // namespace quorvex::gui
