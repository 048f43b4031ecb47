#include "gui/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLayout>

#include <algorithm>

namespace quorvex::gui {

namespace {

const QString dots = QStringLiteral("...");

} // namespace

QString elideToWidth(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    // Qt finds the cut at a character boundary for its own one-character ellipsis; widen the room
    // by the difference so that three dots take its place.
    const QChar ellipsis(0x2026);
    const int room = width - metrics.horizontalAdvance(dots) + metrics.horizontalAdvance(ellipsis);
    QString cut = metrics.elidedText(text, Qt::ElideRight, std::max(room, 0));
    if (cut.endsWith(ellipsis)) {
        cut.chop(1);
    }
    return cut + dots;
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedLabel::setElidedText(const QString& value, const QString& keptTail)
{
    text = value;
    tail = keptTail;
    setAccessibleName(fullText());
    refresh();
    updateGeometry();
    // Lay out now rather than on the next turn of the event loop, so that the new text shows at
    // the width it gets at once instead of cut to the old one.
    if (parentWidget() && parentWidget()->layout()) {
        parentWidget()->layout()->activate();
    }
}

int ElidedLabel::chrome() const
{
    return QLabel::sizeHint().width() - fontMetrics().horizontalAdvance(QLabel::text());
}

QSize ElidedLabel::sizeHint() const
{
    QSize hint = QLabel::sizeHint();
    hint.setWidth(chrome() + fontMetrics().horizontalAdvance(fullText()));
    return hint;
}

QSize ElidedLabel::minimumSizeHint() const
{
    QSize hint = QLabel::minimumSizeHint();
    hint.setWidth(chrome() + fontMetrics().horizontalAdvance(dots + tail));
    return hint;
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refresh();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        refresh();
        updateGeometry();
    }
}

void ElidedLabel::refresh()
{
    const QFontMetrics metrics = fontMetrics();
    const int room = width() - chrome() - metrics.horizontalAdvance(tail);
    const QString shown = elideToWidth(text, metrics, room) + tail;
    if (shown != QLabel::text()) {
        setText(shown);
    }
}

} // namespace quorvex::gui
