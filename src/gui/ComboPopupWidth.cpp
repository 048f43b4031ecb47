#include "gui/ComboPopupWidth.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace quorvex::gui {

namespace {

// The width the view's entries ask for, padding and margins of the style sheet included.
int widestEntry(const QComboBox* combo)
{
    const QAbstractItemView* view = combo->view();
    const QAbstractItemModel* model = view->model();
    if (!model) {
        return 0;
    }
    const QModelIndex root = view->rootIndex();
    const int column = combo->modelColumn();
    int widest = 0;
    for (int row = 0; row < model->rowCount(root); ++row) {
        widest = std::max(widest, view->sizeHintForIndex(model->index(row, column, root)).width());
    }
    return widest;
}

void widen(QWidget* container, const QComboBox* combo)
{
    const QAbstractItemView* view = combo->view();
    // Frame, border and a shown scroll bar: all that is not the entries' own room.
    const int chrome = container->width() - view->viewport()->width();
    const QScreen* screen = combo->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    int wanted = std::max(container->width(), widestEntry(combo) + chrome);
    if (available.isValid()) {
        wanted = std::min(wanted, std::max(container->width(), available.width()));
    }
    if (wanted == container->width()) {
        return;
    }
    QRect geometry = container->geometry();
    geometry.setWidth(wanted);
    if (available.isValid() && geometry.right() > available.right()) {
        geometry.moveRight(available.right());
        if (geometry.left() < available.left()) {
            geometry.moveLeft(available.left());
        }
    }
    container->setGeometry(geometry);
}

} // namespace

bool ComboPopupWidthFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        // The list's container is a child of its combo box, shown as a window of its own.
        auto* container = static_cast<QWidget*>(watched);
        if (const auto* combo = qobject_cast<const QComboBox*>(container->parentWidget())) {
            widen(container, combo);
        }
    }
    return false;
}

void installComboPopupWidth(QWidget* root)
{
    if (!root) {
        return;
    }
    static QPointer<ComboPopupWidthFilter> filter;
    if (!filter) {
        filter = new ComboPopupWidthFilter(QCoreApplication::instance());
    }
    QList<QComboBox*> boxes = root->findChildren<QComboBox*>();
    if (auto* box = qobject_cast<QComboBox*>(root)) {
        boxes.prepend(box);
    }
    for (QComboBox* box : std::as_const(boxes)) {
        // view() makes the container on first use; its parent is the box.
        box->view()->parentWidget()->installEventFilter(filter);
    }
}

} // namespace quorvex::gui
