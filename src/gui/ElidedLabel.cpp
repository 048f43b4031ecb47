/*
 * Shortens text to a pixel width using three ASCII dots, and builds a one-line label on that.
 * elideToWidth is the basic step. breakableWords adds zero-width break points inside words too
 * wide to wrap, and elideToLines lays text out with QTextLayout and elides the last allowed line.
 * ElidedLabel keeps the full text and tail, recomputes the shown text on every resize, font or
 * style change, and reports the full text's width as its size hint.
 */
#include "gui/ElidedLabel.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QLayout>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace quorvex::gui {

namespace {

// Used both when shortening and for the label's minimum width, so the two always agree.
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
    // Example: if the dots measure 9 px and the ellipsis 7 px, a width of 100 gives room 98. Qt's
    // cut plus its 7 px ellipsis fits in 98, so the cut plus the 9 px dots fits in 100.
    const int room = width - metrics.horizontalAdvance(dots) + metrics.horizontalAdvance(ellipsis);
    // Clamped for very narrow widths. The result can then be little more than the dots and still
    // exceed the width.
    QString cut = metrics.elidedText(text, Qt::ElideRight, std::max(room, 0));
    if (cut.endsWith(ellipsis)) {
        cut.chop(1);
    }
    return cut + dots;
}

QString breakableWords(const QString& text, const QFontMetrics& metrics, int width)
{
    const QChar zeroWidthSpace(0x200b);
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    const auto flushWord = [&](qsizetype end) {
        const QString word = text.mid(start, end - start);
        if (metrics.horizontalAdvance(word) <= width) {
            out += word;
            return;
        }
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
        qsizetype from = 0;
        // toNextBoundary returns -1 past the end, which ends the loop. Example: a too-wide "abc"
        // becomes a, zero-width space, b, zero-width space, c.
        for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
            if (from > 0) {
                out += zeroWidthSpace;
            }
            out += word.mid(from, to - from);
            from = to;
        }
    };
    // Each whitespace character is copied as it is. Consecutive spaces flush empty words, which
    // fit and add nothing.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isSpace()) {
            flushWord(i);
            out += text.at(i);
            start = i + 1;
        }
    }
    flushWord(text.size());
    return out;
}

QString elideToLines(const QString& text, const QFont& font, int width, int maxLines)
{
    QString flat = text;
    for (QChar& c : flat) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            c = QLatin1Char(' ');
        }
    }
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Example: with maxLines 2, the first line is taken as laid out, and the second takes all
        // remaining text, shortened to the width.
        if (lines.size() + 1 == maxLines) {
            // The last line takes the rest of the text, shortened.
            lines << elideToWidth(flat.mid(line.textStart()).trimmed(), QFontMetrics(font), width);
            break;
        }
        lines << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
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
    // The shown text may be cut, so screen readers get the whole text and tail instead.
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
    // QLabel's own hint minus the width of whatever it currently shows, which leaves just the
    // padding, border and margins, whatever the text is.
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
    // The least the label can shrink to is the dots plus the full tail.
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
    // The tail's width is taken out first, so only the main text is shortened and the tail always
    // shows in full.
    const int room = width() - chrome() - metrics.horizontalAdvance(tail);
    const QString shown = elideToWidth(text, metrics, room) + tail;
    // Skips a redundant setText on each resize when the shortened text is unchanged.
    if (shown != QLabel::text()) {
        setText(shown);
    }
}

} // namespace quorvex::gui
