#pragma once

#include <QObject>

class QComboBox;
class QEvent;
class QWidget;

namespace quorvex::gui {

// Widens a combo box's open list to its widest entry, where Qt would give it the box's width and
// cut longer entries short. Never narrower than the box, never wider than the available area of
// the box's screen, and moved left where it would run off that area's right edge. One per
// process, owned by the application object.
class ComboPopupWidthFilter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs the process-wide filter on the list of root when it is a combo box and on the lists of
// every combo box below it. Combo boxes created afterwards are not covered.
void installComboPopupWidth(QWidget* root);

} // namespace quorvex::gui
