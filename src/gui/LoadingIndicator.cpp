/*
 * Turns the arc by adding a fixed step to the start angle on each timer tick and repainting. The
 * angle drives both where the arc begins and where its fading gradient begins. start resets the
 * angle, runs the timer and shows the widget; stop halts the timer and hides it.
 */
#include "gui/LoadingIndicator.h"

#include "gui/Palette.h"

#include <QColor>
#include <QConicalGradient>
#include <QPainter>
#include <QPaintEvent>
#include <QPen>
#include <QTimer>

#include <algorithm>

namespace quorvex::gui {

namespace {

// One step every 16 ms: a full turn takes 36 steps, about 576 ms.
constexpr int stepDegrees = 10;
constexpr int intervalMs = 16;

} // namespace

LoadingIndicator::LoadingIndicator(QWidget* parent) : QWidget(parent)
{
    timer = new QTimer(this);
    setFixedSize(24, 24);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(timer, &QTimer::timeout, this, [this] {
        angle = (angle + stepDegrees) % 360;
        update();
    });
}

void LoadingIndicator::start()
{
    angle = 0;
    timer->start(intervalMs);
    show();
    update();
}

void LoadingIndicator::stop()
{
    timer->stop();
    hide();
}

void LoadingIndicator::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const int side = std::min(width(), height());
    const QRect square((width() - side) / 2, (height() - side) / 2, side, side);
    const QPoint centre((square.left() + square.right()) / 2, (square.top() + square.bottom()) / 2);

    // The gradient starts at the same angle as the arc, so the bright end stays at the arc's head
    // as both turn.
    QConicalGradient gradient(centre, angle);
    QColor accent{QLatin1String(palette::accent)};
    gradient.setColorAt(0, accent);
    accent.setAlpha(100);
    // At 0.75 of the turn, where the 270-degree arc ends, the alpha is interpolated to about 83
    // rather than fully clear.
    gradient.setColorAt(0.7, accent);
    accent.setAlpha(0);
    gradient.setColorAt(1, accent);

    QPen pen(QBrush(gradient), 3);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The 4-pixel inset keeps the 3-pixel round-capped pen inside the square: a 24-pixel side
    // leaves a 16-pixel arc box. drawArc takes angles in sixteenths of a degree.
    painter.drawArc(square.adjusted(4, 4, -4, -4), angle * 16, 270 * 16);
}

} // namespace quorvex::gui
