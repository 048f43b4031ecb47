#include "gui/adapters/ScrollCaptureFilter.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

namespace quorvex::gui {

bool ScrollCaptureFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel) {
        return false;
    }
    // Installed on the viewport, the area is the viewport's parent.
    auto* area = qobject_cast<QAbstractScrollArea*>(watched);
    if (!area && watched) {
        area = qobject_cast<QAbstractScrollArea*>(watched->parent());
    }
    if (!area) {
        return false;
    }
    QScrollBar* bar = area->verticalScrollBar();
    if (bar && bar->isVisible()) {
        const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (dy > 0) {
            bar->setValue(bar->value() - 3 * bar->singleStep());
        } else if (dy < 0) {
            bar->setValue(bar->value() + 3 * bar->singleStep());
        }
    }
    event->accept();
    return true;
}

void installScrollCaptureFilter(QAbstractScrollArea* area)
{
    if (!area) {
        return;
    }
    // A QPointer, so that a new application object gets a filter of its own.
    static QPointer<ScrollCaptureFilter> filter;
    if (!filter) {
        filter = new ScrollCaptureFilter(QCoreApplication::instance());
    }
    area->installEventFilter(filter);
    area->viewport()->installEventFilter(filter);
}

} // namespace quorvex::gui
