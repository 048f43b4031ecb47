#pragma once

#include <QDialog>
#include <QString>

class QShowEvent;
class QWidget;

namespace quorvex::gui {

// Moves a top-level widget so that it sits in the middle of the primary screen's available area,
// whichever screen its parent is on; without a primary screen it stays where it is.
void centerOnPrimaryScreen(QWidget* widget);

// The frame shared by the borderless dialogs: no title bar, above other windows, and centred on
// the primary screen each time it is shown.
class FramelessDialog : public QDialog {
    Q_OBJECT

public:
    explicit FramelessDialog(QWidget* parent = nullptr);

    static constexpr Qt::WindowFlags frameFlags =
        Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

    // The rules of the frame itself, for the front of a dialog's style sheet: the dialog's
    // background and the "mainContainer" box with its accent border.
    static QString frameStyleSheet();

protected:
    // The dialog's only child, "mainContainer", in a layout without margins or spacing; the
    // dialog's content goes into the container's own layout.
    QWidget* addMainContainer();

    void showEvent(QShowEvent* event) override;
};

} // namespace quorvex::gui
