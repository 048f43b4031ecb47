#include "gui/FramelessDialog.h"

#include "gui/Palette.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <string>

namespace quorvex::gui {

namespace {

// The shown window a dialog belongs to, if any.
const QWidget* ownerWindow(const QWidget* widget)
{
    const QWidget* parent = widget->parentWidget();
    if (!parent) {
        return nullptr;
    }
    const QWidget* window = parent->window();
    return window->isVisible() ? window : nullptr;
}

// Lowers the widget's minimum and maximum size to the room the area leaves inside the window
// manager's frame, and shrinks the widget to it. Returns its frame's size afterwards.
QSize fitInto(QWidget* widget, const QRect& available)
{
    const QSize room = available.size() - (widget->frameGeometry().size() - widget->size());
    const QSize minimum = widget->minimumSize().boundedTo(room);
    if (minimum != widget->minimumSize()) {
        widget->setMinimumSize(minimum);
    }
    const QSize maximum = widget->maximumSize().boundedTo(room);
    if (maximum != widget->maximumSize()) {
        widget->setMaximumSize(maximum);
    }
    widget->resize(widget->size().boundedTo(room));
    return widget->frameGeometry().size();
}

// The top-left corner that keeps a frame of `size` at `wanted` as far as the area allows; a frame
// larger than the area shows its top-left corner.
QPoint clampInto(QPoint wanted, const QSize& size, const QRect& available)
{
    const int right = std::max(available.left(), available.right() + 1 - size.width());
    const int bottom = std::max(available.top(), available.bottom() + 1 - size.height());
    return {std::clamp(wanted.x(), available.left(), right),
            std::clamp(wanted.y(), available.top(), bottom)};
}

// Centres the fitted widget over `around` (the available area itself when empty), inside the
// screen's available area.
void placeAround(QWidget* widget, const QScreen* screen, const QRect& around)
{
    const QRect available = screen->availableGeometry();
    const QSize size = fitInto(widget, available);
    const QRect centre = around.isEmpty() ? available : around;
    // Integer division truncates toward zero; the clamp keeps the result inside.
    const QPoint centred(centre.left() + (centre.width() - size.width()) / 2,
                         centre.top() + (centre.height() - size.height()) / 2);
    widget->move(clampInto(centred, size, available));
}

} // namespace

void placeOnScreen(QWidget* widget)
{
    if (!widget) {
        return;
    }
    const QWidget* owner = ownerWindow(widget);
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    placeAround(widget, screen, owner ? owner->frameGeometry() : QRect());
}

void placeOver(QWidget* widget, const QScreen* screen, const QRect& area)
{
    if (widget && screen) {
        placeAround(widget, screen, area);
    }
}

void keepOnScreen(QWidget* widget)
{
    if (!widget) {
        return;
    }
    const QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    const QSize size = fitInto(widget, available);
    const QPoint at = clampInto(widget->frameGeometry().topLeft(), size, available);
    if (at != widget->frameGeometry().topLeft()) {
        widget->move(at);
    }
}

FramelessDialog::FramelessDialog(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(frameFlags);
}

QString FramelessDialog::frameStyleSheet()
{
    // The dialog behind the container shows only at the rounded corners.
    const std::string frame =
        QStringLiteral("QDialog { background-color: @windowBackground; }\n"
                       "#mainContainer { background-color: @windowBackground; "
                       "border: %1px solid @accent; border-radius: %2px; }\n")
            .arg(borderWidth)
            .arg(cornerRadius)
            .toStdString();
    return palette::themed(frame) + palette::windowRules();
}

QWidget* FramelessDialog::addMainContainer()
{
    auto* outerLayout = new QVBoxLayout(this);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    outerLayout->setSpacing(0);
    auto* container = new QWidget();
    container->setObjectName("mainContainer");
    container->setAttribute(Qt::WA_StyledBackground);
    outerLayout->addWidget(container);
    return container;
}

void FramelessDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    placeWhenShown();
}

void FramelessDialog::placeWhenShown()
{
    placeOnScreen(this);
}

} // namespace quorvex::gui
