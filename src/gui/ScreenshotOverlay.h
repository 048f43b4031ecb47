#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRegion>

class QFontMetrics;
class QPainter;
class QScreen;

namespace quorvex::gui {

// A full-screen window on one screen showing that screen's part of the grab, dimmed, on which the
// user drags out a rectangle (F takes the whole screen, Escape cancels). The outcome comes through
// accept() and reject(); after an accept getSelection() holds the rectangle.
//
// Coordinates are the widget's, which are the slice's logical pixels; the slice may carry a device
// pixel ratio other than 1 and is then read at its full resolution.
class ScreenshotOverlay : public QDialog {
    Q_OBJECT

public:
    ScreenshotOverlay(const QPixmap& screenshot, QScreen* screen, QWidget* parent = nullptr);
    // Shows `area` (device pixels) of `desktop`, the whole grab, at `ratio` device pixels per
    // logical pixel. The grab is shared, not copied: a 4K frame copied per screen cost more than
    // the grab itself.
    ScreenshotOverlay(const QPixmap& desktop, const QRect& area, qreal ratio, QScreen* screen,
                      QWidget* parent = nullptr);
    ~ScreenshotOverlay() override;

    // The accepted rectangle in the slice's logical pixels (those it touches, at a fractional
    // scale); null until one is accepted.
    QRect getSelection() const { return selection; }
    // The accepted rectangle in the slice's device pixels, the part of the image it stands for:
    // from the device pixel where the drag began to the one where it ended, at the screen's last
    // column and row through the edge.
    QRect getDeviceSelection() const { return deviceSelection; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Nothing here shows the focus; QWidget's own handlers would repaint the whole screen, and
    // send every pixel to the display once more, when the window takes the keyboard.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The corner between device pixels at a pointer position, kept within the slice: the top-left
    // one of the pixel under the pointer, or the slice's edge on its last column and row.
    QPoint cornerAt(const QPointF& position) const;
    // The same for the pointer of a press or release, to the device pixel at any scale.
    QPoint cornerOf(const QMouseEvent* event) const;
    static QRect spanned(const QPoint& a, const QPoint& b);
    QRect toLogical(const QRect& device) const;
    void select(const QRect& device);
    void drawMagnifier(QPainter& painter, const QPoint& cursor);
    void drawSizeLabel(QPainter& painter);

    QRect sliceRect() const;
    QRect currentRegion() const;
    QRect currentDeviceRegion() const;
    QRect toDevice(const QRect& rect) const;
    QRect lensRect(const QPoint& cursor) const;
    QRect instructionBar() const;
    QString sizeLabelText() const;
    static QFont sizeLabelFont(const QFont& base);
    static QRect sizeLabelBox(const QRect& region, const QString& label,
                              const QFontMetrics& metrics);
    // Everything drawn over the image that follows the pointer, apart from the undimmed inside of
    // the selection: what a pointer event may change besides that.
    QRegion pointerMarks() const;
    // Repaints what a change of the pointer state made by `change` altered, and nothing else.
    template <typename Change> void updatePointerState(Change change);
    // The pointer is here now: the overlay that showed it before stops.
    void takePointer();

    QPixmap screenshot;
    QRect area; // device pixels of `screenshot` this overlay shows
    qreal ratio = 1.0;
    bool selecting = false;
    bool finished = false;
    // Corners between the slice's device pixels at the drag's start and now.
    QPoint startCorner;
    QPoint endCorner;
    QPoint cursorPos;
    // The pointer is over this overlay: only then are the crosshair and the magnifier drawn.
    bool pointerHere = false;
    QRect selection;
    QRect deviceSelection;
};

} // namespace quorvex::gui
