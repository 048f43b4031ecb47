#include "gui/ScreenshotOverlay.h"

#include "capture/linux/X11FrameGrab.h"
#include "gui/Palette.h"

#include <QCursor>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QtMath>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace quorvex::gui {

namespace {

QColor withAlpha(const char* role, int alpha)
{
    QColor colour(role);
    colour.setAlpha(alpha);
    return colour;
}

const QColor accent(palette::accent);
const QColor crosshair = withAlpha(palette::accent, 150);
const QColor magnifierCross(palette::danger);
const QColor text(palette::text);
const QColor magnifierBackground(palette::windowBackground);
// In the lens where the zoomed square reaches past the screen's edge.
const QColor offScreen(palette::backdrop);
const QColor labelBackground = withAlpha(palette::windowBackground, 230);
const QColor barBackground = withAlpha(palette::windowBackground, 200);
const QColor dimming(0, 0, 0, 127);

constexpr int minimumSide = 10;
constexpr int handleSize = 8;
constexpr int lensSize = 120;
constexpr int lensMargin = 20;
constexpr int sourceSize = 60;
constexpr int zoom = lensSize / sourceSize;
// From the pointer to the lens's near corner, in logical pixels whatever the screen's size.
constexpr int lensOffset = 24;

// The overlay that last saw the pointer. Going over to another X screen leaves no Leave event on
// the one before, so the next one to see the pointer takes its marks away.
QPointer<ScreenshotOverlay> pointerOwner;

QPen pen(const QColor& color, int width, Qt::PenStyle style = Qt::SolidLine)
{
    return QPen(color, width, style, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

ScreenshotOverlay::ScreenshotOverlay(const QPixmap& screenshot, QScreen* screen, QWidget* parent)
    : ScreenshotOverlay(screenshot, screenshot.rect(), screenshot.devicePixelRatio(), screen,
                        parent)
{
}

ScreenshotOverlay::ScreenshotOverlay(const QPixmap& desktop, const QRect& area, qreal ratio,
                                     QScreen* screen, QWidget* parent)
    : QDialog(parent), screenshot(desktop), area(area.intersected(desktop.rect())), ratio(ratio)
{
    setWindowTitle(QStringLiteral("Quorvex Overlay"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Every paint covers its whole region, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setModal(true);
    setCursor(Qt::CrossCursor);

    if (screen) {
        setGeometry(screen->geometry());
        create();
        if (QWindow* window = windowHandle()) {
            window->setScreen(screen);
        }
    }

    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    cursorPos = mapFromGlobal(QCursor::pos());
    // The pointer on a neighbouring monitor maps outside; on another X screen it maps to that
    // screen's coordinates, which mean nothing here.
    pointerHere = rect().contains(cursorPos) &&
                  !(windowHandle() && X11FrameGrab::pointerOnAnotherRoot(windowHandle()));
}

ScreenshotOverlay::~ScreenshotOverlay()
{
    setMouseTracking(false);
    unsetCursor();
}

QRect ScreenshotOverlay::sliceRect() const
{
    return {QPoint(0, 0), (QSizeF(area.size()) / ratio).toSize()};
}

QRect ScreenshotOverlay::toDevice(const QRect& rect) const
{
    const QRect slice(QPoint(0, 0), area.size());
    if (qFuzzyCompare(ratio, 1.0)) {
        return rect.intersected(slice);
    }
    const QRect scaled(qRound(rect.x() * ratio), qRound(rect.y() * ratio),
                       qRound(rect.width() * ratio), qRound(rect.height() * ratio));
    return scaled.intersected(slice);
}

QPoint ScreenshotOverlay::cornerAt(const QPointF& position) const
{
    // The slack absorbs the rounding of a device position that Qt divided by the scale.
    constexpr qreal slack = 1e-6;
    const auto corner = [this](qreal logical, int size) {
        const int device = qFloor(logical * ratio + slack);
        // The pointer stops on the last column and row: there it stands for the screen's edge,
        // so that a drag to it takes the edge pixels.
        return device >= size - 1 ? size : std::max(device, 0);
    };
    return {corner(position.x(), area.width()), corner(position.y(), area.height())};
}

QPoint ScreenshotOverlay::cornerOf(const QMouseEvent* event) const
{
    const QPointF logical = event->position();
    if (qFuzzyCompare(ratio, 1.0) || !windowHandle()) {
        return cornerAt(logical);
    }
    // At another scale Qt rounds the pointer to a logical pixel, a step of 1.5 or 2 device
    // pixels; the server still knows the pixel. Taken only while it agrees with the event, so a
    // pointer that has moved on since does not count.
    if (const std::optional<QPoint> native = X11FrameGrab::pointerIn(windowHandle())) {
        const QPointF asLogical = QPointF(*native) / ratio;
        if (std::abs(asLogical.x() - logical.x()) <= 0.5 &&
            std::abs(asLogical.y() - logical.y()) <= 0.5) {
            return cornerAt(asLogical);
        }
    }
    return cornerAt(logical);
}

QRect ScreenshotOverlay::spanned(const QPoint& a, const QPoint& b)
{
    return {QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
            QSize(std::abs(b.x() - a.x()), std::abs(b.y() - a.y()))};
}

QRect ScreenshotOverlay::toLogical(const QRect& device) const
{
    if (device.isNull()) {
        return {};
    }
    if (qFuzzyCompare(ratio, 1.0)) {
        return device;
    }
    const QPoint topLeft(qFloor(device.left() / ratio), qFloor(device.top() / ratio));
    const QPoint end(qCeil((device.right() + 1) / ratio), qCeil((device.bottom() + 1) / ratio));
    return QRect(topLeft, end - QPoint(1, 1)).intersected(sliceRect());
}

void ScreenshotOverlay::select(const QRect& device)
{
    deviceSelection = device;
    selection = toLogical(device);
}

QRect ScreenshotOverlay::currentDeviceRegion() const
{
    if (selecting) {
        return spanned(startCorner, endCorner);
    }
    return deviceSelection;
}

QRect ScreenshotOverlay::currentRegion() const
{
    return toLogical(currentDeviceRegion());
}

QRect ScreenshotOverlay::lensRect(const QPoint& cursor) const
{
    // Below and right of the pointer, flipped to the other side where it would leave the screen
    // or reach the instruction bar, so the bar never covers the zoomed pixels or the coordinates.
    const QRect room(QPoint(lensMargin, lensMargin),
                     QPoint(width() - lensMargin - 1, instructionBar().top() - lensMargin - 1));
    const auto place = [](int pointer, int first, int last) {
        int start = pointer + lensOffset;
        if (start + lensSize - 1 > last) {
            start = pointer - lensOffset - lensSize;
        }
        return std::max(first, std::min(start, last - lensSize + 1));
    };
    return {place(cursor.x(), room.left(), room.right()),
            place(cursor.y(), room.top(), room.bottom()), lensSize, lensSize};
}

QRect ScreenshotOverlay::instructionBar() const
{
    return {QPoint(-10, height() - 55), QPoint(width() + 9, height() - 16)};
}

QString ScreenshotOverlay::sizeLabelText() const
{
    // The size of the image the selection becomes, which keeps the screen's full resolution.
    const QSize pixels = currentDeviceRegion().size();
    return QStringLiteral("%1 \u00D7 %2").arg(pixels.width()).arg(pixels.height());
}

QFont ScreenshotOverlay::sizeLabelFont(const QFont& base)
{
    QFont font = base;
    font.setPointSize(11);
    font.setWeight(QFont::Bold);
    return font;
}

QRect ScreenshotOverlay::sizeLabelBox(const QRect& region, const QString& label,
                                      const QFontMetrics& metrics)
{
    const int boxWidth = metrics.horizontalAdvance(label) + 16;
    const int boxHeight = metrics.height() + 8;
    const int left = (region.left() + region.right()) / 2 - boxWidth / 2;
    int top = region.top() - metrics.height() - 16;
    if (top < 10) {
        top = region.bottom() + 8;
    }
    return {left, top, boxWidth, boxHeight};
}

QRegion ScreenshotOverlay::pointerMarks() const
{
    // Each part with room for antialiasing and for the outline's and handles' reach.
    QRegion marks;
    const QRect region = currentRegion();
    if (region.isValid()) {
        constexpr int reach = handleSize / 2 + 2;
        marks += QRegion(region.adjusted(-reach, -reach, reach, reach))
                     .subtracted(QRegion(region.adjusted(reach, reach, -reach, -reach)));
        if (!region.isEmpty()) {
            const QFontMetrics metrics(sizeLabelFont(font()), this);
            marks += sizeLabelBox(region, sizeLabelText(), metrics).adjusted(-4, -4, 4, 4);
        }
    }
    if (!selecting && pointerHere) {
        marks += QRect(0, cursorPos.y() - 2, width(), 5);
        marks += QRect(cursorPos.x() - 2, 0, 5, height());
        marks += lensRect(cursorPos).adjusted(-4, -4, 4, 4);
    }
    return marks;
}

template <typename Change> void ScreenshotOverlay::updatePointerState(Change change)
{
    const QRegion before = pointerMarks();
    const QRect inside = currentRegion();
    change();
    // The dimming changes only where one selection covers what the other does not; a whole-window
    // repaint per move would blend every pixel of a 4K screen for a one-pixel step.
    update(before.united(pointerMarks()).united(QRegion(inside).xored(QRegion(currentRegion()))));
}

void ScreenshotOverlay::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The grab undimmed, then the dimming over all but the selection, both only where this paint
    // reaches: no dimmed copy of the frame is made, and a small repaint stays small.
    painter.drawPixmap(QRectF(QPointF(0, 0), QSizeF(area.size()) / ratio), screenshot,
                       QRectF(area));
    const QRect region = currentRegion();
    for (const QRect& part : QRegion(event->rect()).subtracted(QRegion(region))) {
        painter.fillRect(part, dimming);
    }

    if (region.isValid()) {
        painter.setPen(pen(accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(region);
        painter.setBrush(accent);
        const QPoint corners[] = {region.topLeft(), region.topRight(), region.bottomLeft(),
                                  region.bottomRight()};
        for (const QPoint& corner : corners) {
            painter.drawRect(QRect(corner.x() - handleSize / 2, corner.y() - handleSize / 2,
                                   handleSize, handleSize));
        }
        painter.setBrush(Qt::NoBrush);
        drawSizeLabel(painter);
    }

    if (!selecting && pointerHere) {
        painter.setPen(pen(crosshair, 1, Qt::DashLine));
        painter.drawLine(0, cursorPos.y(), width(), cursorPos.y());
        painter.drawLine(cursorPos.x(), 0, cursorPos.x(), height());
        drawMagnifier(painter, cursorPos);
    }

    const int w = width();
    const int h = height();
    painter.fillRect(instructionBar(), barBackground);
    QFont font = painter.font();
    font.setPointSize(12);
    painter.setFont(font);
    painter.setPen(pen(text, 1));
    painter.drawText(QRect(QPoint(0, h - 50), QPoint(w - 1, h - 21)), Qt::AlignCenter,
                     QStringLiteral("Click and drag to select region | ESC to cancel | Enter to "
                                    "confirm"));
}

void ScreenshotOverlay::drawSizeLabel(QPainter& painter)
{
    const QRect region = currentRegion();
    if (region.isEmpty()) {
        return;
    }
    const QString label = sizeLabelText();

    painter.save();
    painter.setFont(sizeLabelFont(painter.font()));
    const QRect box = sizeLabelBox(region, label, painter.fontMetrics());
    painter.fillRect(box, labelBackground);
    painter.setPen(pen(accent, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);
    painter.setPen(pen(text, 1));
    painter.drawText(box, Qt::AlignCenter, label);
    painter.restore();
}

void ScreenshotOverlay::drawMagnifier(QPainter& painter, const QPoint& cursor)
{
    const QRect lens = lensRect(cursor);
    const int mx = (lens.left() + lens.right()) / 2;
    const int my = (lens.top() + lens.bottom()) / 2;
    // The pointer's pixel is the zoomed block whose top-left corner is the cross's centre, at the
    // screen's edges too: the square keeps its size and what lies beyond the screen is filled.
    constexpr int reach = sourceSize / 2;
    const QRect source(cursor.x() - reach, cursor.y() - reach, 2 * reach + 1, 2 * reach + 1);
    const QPoint origin(mx - reach * zoom, my - reach * zoom);
    const QRect visible = source.intersected(sliceRect());

    painter.save();
    painter.fillRect(lens.adjusted(-2, -2, 2, 2), magnifierBackground);
    painter.setClipRect(lens);
    if (visible != source) {
        painter.fillRect(lens, offScreen);
    }
    if (!visible.isEmpty()) {
        // Straight from the grab, unsmoothed: each pixel becomes a block of zoom x zoom.
        const QRect target(origin + (visible.topLeft() - source.topLeft()) * zoom,
                           visible.size() * zoom);
        painter.drawPixmap(target, screenshot, toDevice(visible).translated(area.topLeft()));
    }
    painter.setClipping(false);
    painter.setPen(pen(accent, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(lens);
    // On the pixel centres, so that the cross covers one row and one column and leaves the rest
    // of the pointer's block in view.
    painter.setPen(pen(magnifierCross, 1));
    painter.drawLine(QLineF(mx - 10 + 0.5, my + 0.5, mx + 10 + 0.5, my + 0.5));
    painter.drawLine(QLineF(mx + 0.5, my - 10 + 0.5, mx + 0.5, my + 10 + 0.5));
    QFont font = painter.font();
    font.setPointSize(9);
    painter.setFont(font);
    painter.setPen(pen(text, 1));
    painter.drawText(lens.adjusted(5, 5, -5, -5), Qt::AlignRight | Qt::AlignBottom,
                     QStringLiteral("%1, %2").arg(cursor.x()).arg(cursor.y()));
    painter.restore();
}

void ScreenshotOverlay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    updatePointerState([this, event] {
        selecting = true;
        startCorner = cornerOf(event);
        endCorner = startCorner;
        select(QRect());
    });
}

void ScreenshotOverlay::mouseMoveEvent(QMouseEvent* event)
{
    // update() of the changed parts only, coalesced into one paint per frame however fast the
    // pointer moves.
    takePointer();
    updatePointerState([this, event] {
        cursorPos = event->position().toPoint();
        pointerHere = true;
        if (selecting) {
            endCorner = cornerAt(event->position());
        }
    });
}

void ScreenshotOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !selecting || finished) {
        return;
    }
    updatePointerState([this, event] {
        selecting = false;
        endCorner = cornerOf(event);
        const QRect device = spanned(startCorner, endCorner);
        if (device.width() >= minimumSide * ratio && device.height() >= minimumSide * ratio) {
            finished = true;
            select(device);
        } else {
            select(QRect());
        }
    });
    if (finished) {
        accept();
    }
}

void ScreenshotOverlay::keyPressEvent(QKeyEvent* event)
{
    if (finished) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_F:
        finished = true;
        select(QRect(QPoint(0, 0), area.size()));
        accept();
        return;
    case Qt::Key_Escape:
        finished = true;
        select(QRect());
        reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (selection.isValid()) {
            finished = true;
            accept();
        }
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void ScreenshotOverlay::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Once the window is mapped: stay-on-top alone does not take the keyboard from the window the
    // user was in.
    QTimer::singleShot(0, this, [this] {
        raise();
        activateWindow();
        setFocus(Qt::OtherFocusReason);
    });
}

void ScreenshotOverlay::enterEvent(QEnterEvent* event)
{
    // The window mapped under the pointer enters where the constructor found it: no repaint.
    const QPoint position = event->position().toPoint();
    takePointer();
    if (pointerHere && position == cursorPos) {
        return;
    }
    updatePointerState([this, position] {
        cursorPos = position;
        pointerHere = true;
    });
}

void ScreenshotOverlay::leaveEvent(QEvent* event)
{
    // Only the screen under the pointer shows the crosshair and the magnifier.
    if (pointerHere) {
        updatePointerState([this] { pointerHere = false; });
    }
    if (pointerOwner == this) {
        pointerOwner = nullptr;
    }
    QDialog::leaveEvent(event);
}

void ScreenshotOverlay::takePointer()
{
    if (pointerOwner == this) {
        return;
    }
    if (pointerOwner && pointerOwner->pointerHere) {
        pointerOwner->updatePointerState(
            [owner = pointerOwner.data()] { owner->pointerHere = false; });
    }
    pointerOwner = this;
}

void ScreenshotOverlay::focusInEvent(QFocusEvent* event)
{
    event->accept();
}

void ScreenshotOverlay::focusOutEvent(QFocusEvent* event)
{
    event->accept();
}

void ScreenshotOverlay::hideEvent(QHideEvent* event)
{
    if (mouseGrabber() == this) {
        releaseMouse();
    }
    if (keyboardGrabber() == this) {
        releaseKeyboard();
    }
    QDialog::hideEvent(event);
}

} // namespace quorvex::gui
