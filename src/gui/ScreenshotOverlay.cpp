#include "gui/ScreenshotOverlay.h"

#include <QCursor>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace quorvex::gui {

namespace {

const QColor accent(0x89, 0xb4, 0xfa);
const QColor crosshair(0x89, 0xb4, 0xfa, 150);
const QColor magnifierCross(0xf3, 0x8b, 0xa8);
const QColor text(0xcd, 0xd6, 0xf4);
const QColor magnifierBackground(0x1e, 0x1e, 0x2e);
const QColor labelBackground(0x1e, 0x1e, 0x2e, 230);
const QColor barBackground(0x1e, 0x1e, 0x2e, 200);
const QColor dimming(0, 0, 0, 127);

constexpr int minimumSide = 10;
constexpr int handleSize = 8;
constexpr int lensSize = 120;
constexpr int lensMargin = 20;
constexpr int sourceSize = 60;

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

QRect ScreenshotOverlay::selectionRect(const QPoint& a, const QPoint& b) const
{
    const QRect rect(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()),
                     std::abs(b.y() - a.y()));
    return rect.intersected(sliceRect());
}

QRect ScreenshotOverlay::currentRegion() const
{
    if (selecting) {
        return selectionRect(startPos, endPos);
    }
    return selection.isValid() ? selection : QRect();
}

QRect ScreenshotOverlay::lensRect(const QPoint& cursor) const
{
    const int w = width();
    const int h = height();
    // At the bottom the lens keeps its margin from the instruction bar, not from the edge, so the
    // bar never covers the zoomed pixels or the coordinates.
    return {cursor.x() < w / 2 ? w - lensSize - lensMargin : lensMargin,
            cursor.y() < h / 2 ? instructionBar().top() - lensMargin - lensSize : lensMargin,
            lensSize, lensSize};
}

QRect ScreenshotOverlay::instructionBar() const
{
    return {QPoint(-10, height() - 55), QPoint(width() + 9, height() - 16)};
}

QString ScreenshotOverlay::sizeLabelText(const QRect& region) const
{
    // The size of the image the selection becomes, which keeps the screen's full resolution.
    const QSize pixels = toDevice(region).size();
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
            marks += sizeLabelBox(region, sizeLabelText(region), metrics).adjusted(-4, -4, 4, 4);
        }
    }
    if (!selecting) {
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

    if (!selecting) {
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
    const QString label = sizeLabelText(region);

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
    const QRect source =
        QRect(cursor.x() - sourceSize / 2, cursor.y() - sourceSize / 2, sourceSize, sourceSize)
            .intersected(sliceRect());
    if (source.isEmpty()) {
        return;
    }
    QPixmap zoomed =
        screenshot.copy(toDevice(source).translated(area.topLeft()))
            .scaled(QSize(lensSize, lensSize) * ratio, Qt::KeepAspectRatio, Qt::FastTransformation);
    zoomed.setDevicePixelRatio(ratio);

    painter.save();
    painter.fillRect(lens.adjusted(-2, -2, 2, 2), magnifierBackground);
    painter.drawPixmap(lens.topLeft(), zoomed);
    painter.setPen(pen(accent, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(lens);
    const int mx = (lens.left() + lens.right()) / 2;
    const int my = (lens.top() + lens.bottom()) / 2;
    painter.setPen(pen(magnifierCross, 1));
    painter.drawLine(mx - 10, my, mx + 10, my);
    painter.drawLine(mx, my - 10, mx, my + 10);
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
        startPos = event->position().toPoint();
        endPos = startPos;
        selection = QRect();
    });
}

void ScreenshotOverlay::mouseMoveEvent(QMouseEvent* event)
{
    // update() of the changed parts only, coalesced into one paint per frame however fast the
    // pointer moves.
    updatePointerState([this, event] {
        cursorPos = event->position().toPoint();
        if (selecting) {
            endPos = cursorPos;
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
        endPos = event->position().toPoint();
        selection = selectionRect(startPos, endPos);
        if (selection.width() >= minimumSide && selection.height() >= minimumSide) {
            finished = true;
        } else {
            selection = QRect();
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
        selection = sliceRect();
        accept();
        return;
    case Qt::Key_Escape:
        finished = true;
        selection = QRect();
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
