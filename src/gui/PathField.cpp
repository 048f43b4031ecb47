#include "gui/PathField.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace quorvex::gui {

namespace {

// QLineEdit keeps this much room on either side of its text.
constexpr int textMargin = 2;

const QChar ellipsis(0x2026);

} // namespace

PathField::PathField(QWidget* parent) : QLineEdit(parent) {}

QRect PathField::textArea() const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    return contents.marginsRemoved(textMargins()).adjusted(textMargin, 0, -textMargin, 0);
}

QString PathField::shownText() const
{
    QString path = text();
    if (hasFocus()) {
        return path;
    }
    const QFontMetrics metrics = fontMetrics();
    const int room = textArea().width();
    if (metrics.horizontalAdvance(path) <= room) {
        return path;
    }
    // The most of the path's end, from a separator on, that fits after the ellipsis.
    for (qsizetype slash = path.indexOf(QLatin1Char('/'), 1); slash > 0;
         slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
        QString end = ellipsis + path.mid(slash);
        if (metrics.horizontalAdvance(end) <= room) {
            return end;
        }
    }
    // Not even the last name fits: its end, then.
    return metrics.elidedText(path, Qt::ElideLeft, room);
}

void PathField::paintEvent(QPaintEvent* event)
{
    const QString shown = shownText();
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // The frame as the style draws it, then the shortened text where the field's own would be.
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(textArea(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace quorvex::gui
