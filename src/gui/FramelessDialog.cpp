#include "gui/FramelessDialog.h"

#include "gui/Palette.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWidget>

namespace quorvex::gui {

void centerOnPrimaryScreen(QWidget* widget)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!widget || !screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    // Integer division truncates toward zero, also for a dialog larger than the area.
    const int x = available.left() + (available.width() - widget->width()) / 2;
    const int y = available.top() + (available.height() - widget->height()) / 2;
    widget->move(x, y);
}

FramelessDialog::FramelessDialog(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(frameFlags);
}

QString FramelessDialog::frameStyleSheet()
{
    // The dialog behind the container shows only at the rounded corners.
    return palette::themed(
        "QDialog { background-color: @windowBackground; }\n"
        "#mainContainer { background-color: @windowBackground; border: 2px solid @accent; "
        "border-radius: 12px; }\n");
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
    centerOnPrimaryScreen(this);
}

} // namespace quorvex::gui
