/*
 * Builds a fixed-width notice window: an icon beside a column holding a bold, elided title and an
 * optional word-wrapped message, coloured by notification type and framed by a rounded border
 * painted by hand. Visibility runs through one opacity effect driven by one property animation:
 * fadeIn animates it from 0 to 1, and fadeOut animates it from its current value to 0. The close
 * timer and a mouse press both lead to fadeOut. When an animation finishes, onFadeFinished tells a
 * finished fade-out from a finished fade-in and, only once, emits closed and schedules deletion.
 * The constructor starts neither the fade-in nor the timer.
 */
#include "gui/ToastNotification.h"

#include "gui/ElidedLabel.h"
#include "gui/Palette.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvex::gui {

namespace {

constexpr int ToastWidth = 350;
constexpr int IconSize = 32;
constexpr int SideMargin = 16;
constexpr int ColumnSpacing = 12;
// What the text column gets of the toast's fixed width.
constexpr int TextWidth = ToastWidth - 2 * SideMargin - IconSize - ColumnSpacing;

// Colour strings for the style sheet: the surface fill, the border (also handed to the painted
// frame) and the title text.
struct ToastColours {
    const char* background;
    const char* border;
    const char* title;
};

ToastColours coloursFor(NotificationType type)
{
    switch (type) {
    case NotificationType::Success:
        return {palette::successSurface, palette::success, palette::success};
    case NotificationType::Warning:
        return {palette::warningSurface, palette::warning, palette::warning};
    case NotificationType::Error:
        return {palette::dangerSurface, palette::danger, palette::danger};
    case NotificationType::Info:
        break;
    }
    // Also for values outside the enumeration.
    return {palette::infoSurface, palette::accent, palette::accent};
}

// Both fade directions take this long.
constexpr int fadeDurationMs = 300;

} // namespace

ToastNotification::ToastNotification(const QString& title, const QString& message,
                                     NotificationType type, QWidget* parent)
    : QWidget(parent), title(title), message(message), type(type)
{
    // A tool window that stays on top but never takes focus, so a toast appearing does not steal
    // keystrokes from the window being typed in.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus);
    // Lets the corners outside the rounded path stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);

    setupUi();
    applyStyle(this->type);

    // The animation drives this effect, not the window; starting at 1 keeps a toast that is never
    // faded in visible.
    opacityEffect = new QGraphicsOpacityEffect(this);
    opacityEffect->setOpacity(1.0);
    setGraphicsEffect(opacityEffect);

    closeTimer = new QTimer(this);
    // Single-shot: one timeout leads to one fade-out.
    closeTimer->setSingleShot(true);
    connect(closeTimer, &QTimer::timeout, this, &ToastNotification::fadeOut);

    fadeAnimation = new QPropertyAnimation(opacityEffect, "opacity", this);
    fadeAnimation->setDuration(fadeDurationMs);
    // Both fade directions end here, so onFadeFinished must tell them apart by the opacity
    // reached.
    connect(fadeAnimation, &QPropertyAnimation::finished, this, &ToastNotification::onFadeFinished);
}

void ToastNotification::setupUi()
{
    setFixedWidth(ToastWidth);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(SideMargin, 12, SideMargin, 12);
    layout->setSpacing(ColumnSpacing);

    auto* iconLabel = new QLabel(this);
    iconLabel->setFixedSize(IconSize, IconSize);
    const QPixmap icon(QStringLiteral(":/icons/app_icon.png"));
    // Without the resource the label stays empty but keeps its 32 by 32 space, so the text column
    // does not shift.
    if (!icon.isNull()) {
        iconLabel->setPixmap(
            icon.scaled(IconSize, IconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    layout->addWidget(iconLabel, 0, Qt::AlignTop);

    auto* textColumn = new QWidget(this);
    auto* textLayout = new QVBoxLayout(textColumn);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(4);

    auto* titleLabel = new ElidedLabel(textColumn);
    titleLabel->setObjectName(QStringLiteral("notificationTitle"));
    titleLabel->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 13px;"));
    titleLabel->setElidedText(title);
    titleLabel->setToolTip(title);
    textLayout->addWidget(titleLabel);

    // Without a message only the title row exists, and adjustSize gives a shorter toast.
    if (!message.isEmpty()) {
        auto* messageLabel = new QLabel(textColumn);
        messageLabel->setObjectName(QStringLiteral("notificationMessage"));
        messageLabel->setTextFormat(Qt::PlainText);
        messageLabel->setWordWrap(true);
        messageLabel->setStyleSheet(QStringLiteral("font-size: 12px;"));
        // Polishing first applies the 12px style, so the font metrics measured next match the font
        // actually drawn.
        messageLabel->ensurePolished();
        // The text is measured against the text column's width: 350 - 2*16 - 32 - 12 = 274 pixels.
        messageLabel->setText(breakableWords(message, messageLabel->fontMetrics(), TextWidth));
        // Screen readers get the message as given, not the text altered for wrapping.
        messageLabel->setAccessibleName(message);
        textLayout->addWidget(messageLabel);
    }
    layout->addWidget(textColumn, 1);

    // The width is fixed, so this settles the height to fit the content.
    adjustSize();
}

void ToastNotification::applyStyle(NotificationType type)
{
    const ToastColours colours = coloursFor(type);
    // The frame is painted by hand from the palette, which a style sheet border does not reach;
    // Mid carries the border colour to the painter.
    QPalette framePalette = palette();
    framePalette.setColor(QPalette::Mid, QColor(QLatin1String(colours.border)));
    setPalette(framePalette);
    // Style sheets name a namespaced class with "--" in place of "::".
    setStyleSheet(palette::themed("quorvex--gui--ToastNotification { background-color: %1; "
                                  "border: 2px solid %2; border-radius: 10px; }"
                                  "#notificationTitle { color: %3; }"
                                  "#notificationMessage { color: @text; }")
                      .arg(QLatin1String(colours.background), QLatin1String(colours.border),
                           QLatin1String(colours.title)));
}

void ToastNotification::fadeIn()
{
    // Stopping a running fade first keeps it from overwriting the opacity set here.
    fadeAnimation->stop();
    // Set at once so the first frame shown is already transparent.
    opacityEffect->setOpacity(0.0);
    fadeAnimation->setStartValue(0.0);
    fadeAnimation->setEndValue(1.0);
    fadeAnimation->start();
}

void ToastNotification::startCloseTimer(int durationMs)
{
    // A duration of 0 or less starts nothing, so only a click closes the toast.
    if (durationMs > 0) {
        closeTimer->start(durationMs);
    }
}

void ToastNotification::fadeOut()
{
    // A click before the timeout must not trigger a second fade-out later.
    closeTimer->stop();
    fadeAnimation->stop();
    // Starting from the current value lets a fade-out that interrupts a fade-in continue smoothly
    // instead of jumping back to opaque.
    fadeAnimation->setStartValue(opacityEffect->opacity());
    fadeAnimation->setEndValue(0.0);
    fadeAnimation->start();
}

void ToastNotification::onFadeFinished()
{
    // A finished fade-in ends at 1 and leaves the toast alone.
    if (opacityEffect->opacity() >= 0.1 || closedEmitted) {
        return;
    }
    // The flag stops a second finished fade-out from emitting closed twice.
    closedEmitted = true;
    emit closed();
    // Deleted later, since this runs inside the animation's finished signal.
    deleteLater();
}

void ToastNotification::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Inset by one pixel so the 2-pixel pen, centred on the path, stays inside the widget.
    path.addRoundedRect(QRectF(1, 1, width() - 2, height() - 2), 10, 10);
    painter.fillPath(path, palette().color(QPalette::Window));
    painter.setPen(QPen(palette().color(QPalette::Mid), 2));
    painter.drawPath(path);
}

void ToastNotification::mousePressEvent(QMouseEvent* event)
{
    // Accepted, so the press goes no further to a parent.
    event->accept();
    fadeOut();
}

} // namespace quorvex::gui
