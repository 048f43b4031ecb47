#pragma once

#include <QLineEdit>

class QPaintEvent;

namespace quorvex::gui {

// A field for a folder path. A path too long for it shows its end while the field is not being
// edited, cut at a folder boundary behind an ellipsis ("…/Pictures/Quorvex"): the folder the
// path leads to stays in view and no name is cut in half. Editing shows the whole text, and
// text() is always the whole path.
class PathField : public QLineEdit {
    Q_OBJECT

public:
    explicit PathField(QWidget* parent = nullptr);

    // What the field shows while it is not being edited.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textArea() const;
};

} // namespace quorvex::gui
