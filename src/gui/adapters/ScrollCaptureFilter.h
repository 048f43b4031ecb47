#pragma once

#include <QObject>

class QAbstractScrollArea;
class QEvent;

namespace quorvex::gui {

// Keeps the wheel over a small scrolling panel (the instructions of a setup dialog) to that
// panel: it scrolls the panel by three steps a notch and is always consumed, so the dialog's
// own scroll area never moves under the pointer. One per process, owned by the application.
class ScrollCaptureFilter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs the process-wide filter on the area and on its viewport.
void installScrollCaptureFilter(QAbstractScrollArea* area);

} // namespace quorvex::gui
