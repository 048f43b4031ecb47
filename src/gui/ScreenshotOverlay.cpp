#include "ScreenshotOverlay.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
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
    : QDialog(parent), screenshot(screenshot)
{
    setWindowTitle(QStringLiteral("Quorvex Overlay"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Every paint covers the whole window, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setModal(true);
    setCursor(Qt::CrossCursor);

    dimmedScreenshot = screenshot;
    {
        QPainter painter(&dimmedScreenshot);
        // Logical extent: the painter of a pixmap with a device pixel ratio works in logical units.
        painter.fillRect(QRectF(QPointF(0, 0), dimmedScreenshot.deviceIndependentSize()), dimming);
    }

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
    return {QPoint(0, 0), screenshot.deviceIndependentSize().toSize()};
}

QRect ScreenshotOverlay::toDevice(const QRect& rect) const
{
    const qreal ratio = screenshot.devicePixelRatio();
    if (qFuzzyCompare(ratio, 1.0)) {
        return rect;
    }
    const QRect scaled(qRound(rect.x() * ratio), qRound(rect.y() * ratio),
                       qRound(rect.width() * ratio), qRound(rect.height() * ratio));
    return scaled.intersected(screenshot.rect());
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

void ScreenshotOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, dimmedScreenshot);

    const QRect region = currentRegion();
    if (region.isValid()) {
        painter.drawPixmap(region, screenshot, toDevice(region));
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
    painter.fillRect(QRect(QPoint(-10, h - 55), QPoint(w + 9, h - 16)), barBackground);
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
    // The size of the image the selection becomes, which keeps the screen's full resolution.
    const QSize pixels = toDevice(region).size();
    const QString label = QStringLiteral("%1 \u00D7 %2").arg(pixels.width()).arg(pixels.height());

    painter.save();
    QFont font = painter.font();
    font.setPointSize(11);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    const QFontMetrics metrics = painter.fontMetrics();
    const int boxWidth = metrics.horizontalAdvance(label) + 16;
    const int boxHeight = metrics.height() + 8;
    const int left = (region.left() + region.right()) / 2 - boxWidth / 2;
    int top = region.top() - metrics.height() - 16;
    if (top < 10) {
        top = region.bottom() + 8;
    }
    const QRect box(left, top, boxWidth, boxHeight);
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
    const int w = width();
    const int h = height();
    const QRect lens(cursor.x() < w / 2 ? w - lensSize - lensMargin : lensMargin,
                     cursor.y() < h / 2 ? h - lensSize - lensMargin : lensMargin, lensSize,
                     lensSize);
    const QRect source =
        QRect(cursor.x() - sourceSize / 2, cursor.y() - sourceSize / 2, sourceSize, sourceSize)
            .intersected(sliceRect());
    if (source.isEmpty()) {
        return;
    }
    const qreal ratio = screenshot.devicePixelRatio();
    QPixmap zoomed =
        screenshot.copy(toDevice(source))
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
    selecting = true;
    startPos = event->position().toPoint();
    endPos = startPos;
    selection = QRect();
    update();
}

void ScreenshotOverlay::mouseMoveEvent(QMouseEvent* event)
{
    cursorPos = event->position().toPoint();
    if (selecting) {
        endPos = cursorPos;
    }
    // Coalesced into one paint per frame however fast the pointer moves.
    update();
}

void ScreenshotOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !selecting || finished) {
        return;
    }
    selecting = false;
    endPos = event->position().toPoint();
    selection = selectionRect(startPos, endPos);
    if (selection.width() >= minimumSide && selection.height() >= minimumSide) {
        finished = true;
        accept();
        return;
    }
    selection = QRect();
    update();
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
