#include "gui/NoScrollFilter.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace quorvex::gui {

bool NoScrollFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && qobject_cast<QComboBox*>(watched)) {
        // Ignored and filtered: the box never sees it, and wheel delivery tries its parents.
        event->ignore();
        return true;
    }
    return false;
}

void installNoScrollFilter(QWidget* root)
{
    if (!root) {
        return;
    }
    // A QPointer, so that a new application object gets a filter of its own.
    static QPointer<NoScrollFilter> filter;
    if (!filter) {
        filter = new NoScrollFilter(QCoreApplication::instance());
    }
    if (qobject_cast<QComboBox*>(root)) {
        root->installEventFilter(filter);
    }
    const QList<QComboBox*> boxes = root->findChildren<QComboBox*>();
    for (QComboBox* box : boxes) {
        box->installEventFilter(filter);
    }
}

} // namespace quorvex::gui
