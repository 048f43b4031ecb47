#pragma once

#include <QDialog>
#include <QString>

class QRect;
class QScreen;
class QShowEvent;
class QWidget;

namespace quorvex::gui {

// Puts a top-level widget where it can be used whole: centred over the window it belongs to when
// that window is shown, else in the middle of the primary screen, and always inside the available
// area of the screen it lands on (the panels left free), shrunk to that area where it is larger.
// A widget whose minimum size is larger than the area is shrunk to the area too: the content of
// our windows scrolls, so a control below the screen's edge would be the only thing lost.
void placeOnScreen(QWidget* widget);

// The same fit, centred over `area` of `screen` (a region drawn there) and inside that screen's
// available area.
void placeOver(QWidget* widget, const QScreen* screen, const QRect& area);

// The same fit for a window that stays where it opens (the settings window): only moved as far
// as it takes to bring it inside the available area of its screen.
void keepOnScreen(QWidget* widget);

// The frame shared by the borderless dialogs: no title bar, above other windows, and placed with
// placeOnScreen each time it is shown.
class FramelessDialog : public QDialog {
    Q_OBJECT

public:
    explicit FramelessDialog(QWidget* parent = nullptr);

    static constexpr Qt::WindowFlags frameFlags =
        Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    // The container's accent border and the radius of its corners, in pixels.
    static constexpr int borderWidth = 2;
    static constexpr int cornerRadius = 12;

    // The rules of the frame itself, for the front of a dialog's style sheet: the dialog's
    // background, the "mainContainer" box with its accent border, and the scroll bars and message
    // boxes of the theme.
    static QString frameStyleSheet();

protected:
    // The dialog's only child, "mainContainer", in a layout without margins or spacing; the
    // dialog's content goes into the container's own layout.
    QWidget* addMainContainer();

    void showEvent(QShowEvent* event) override;
    // Where each show puts the dialog: placeOnScreen, unless a dialog knows a better place.
    virtual void placeWhenShown();
};

} // namespace quorvex::gui
