#pragma once

#include <QColor>
#include <QWidget>

namespace quorvex::gui {

// The keyboard focus as a ring on the focused control's frame, or around the current row of a
// focused list, drawn by a widget of its own laid over the control: the styles' focus rectangle
// hugs the label and so ran through its letters. Fields show their focus in their own frame and
// take no ring. Made and moved by installFocusRing().
class FocusRing : public QWidget {
    Q_OBJECT

public:
    explicit FocusRing(QWidget* parent);

    void setColour(const QColor& value);
    QColor colour() const { return ringColour; }
    // Pixels between the widget's edge and the ring.
    void setInset(int value);

    // Lines this wide, drawn just inside the edge of the widget.
    static constexpr int Width = 2;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor ringColour;
    int inset = 0;
};

// A widget with this property set true draws its own focus mark and takes no ring.
inline constexpr const char* DrawsOwnFocusProperty = "drawsOwnFocus";

// Makes the application's focus ring follow the focus from now on (once, however often it is
// called). The ring shows while the keyboard moves the focus and goes at a click of the mouse,
// as a browser shows a focus that is visible. Does nothing without a QApplication.
void installFocusRing();

} // namespace quorvex::gui
