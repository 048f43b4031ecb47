#pragma once

#include <QObject>

class QEvent;
class QWidget;

namespace quorvex::gui {

// Keeps the mouse wheel from changing combo boxes: the wheel is passed on, ignored, to the
// widgets around the box, so a scrolling page scrolls instead. One per process, owned by the
// application object.
class NoScrollFilter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs the process-wide filter on root when it is a combo box and on every combo box below
// it. Combo boxes created afterwards are not covered.
void installNoScrollFilter(QWidget* root);

} // namespace quorvex::gui
