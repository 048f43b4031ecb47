#pragma once

#include <QLabel>
#include <QString>

class QFont;
class QFontMetrics;

namespace quorvex::gui {

// A one-line plain-text label that never cuts its text at its edge: when the layout gives it less
// room than the text needs, the text ends in "..." at a character boundary. A kept tail (a counter
// such as " (2/5)") always shows in full after the shortened text. It asks the layout for the
// whole text and settles for "..." and the tail.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setElidedText(const QString& text, const QString& keptTail = {});
    // The whole text with its tail, as a screen reader says it.
    QString fullText() const { return text + tail; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The label's width beyond its text: padding, border and margins.
    int chrome() const;
    void refresh();

    QString text;
    QString tail;
};

// `text` ending in "..." so that it takes at most `width` pixels in `metrics`, or unchanged when it
// fits.
QString elideToWidth(const QString& text, const QFontMetrics& metrics, int width);

// `text` with a zero-width break point between the characters of each word wider than `width`
// pixels in `metrics` (a long address, a path): a word-wrapping label wraps only where a line may
// break, and such a word would run past its edge. Shorter words are left as they are.
QString breakableWords(const QString& text, const QFontMetrics& metrics, int width);

// `text` in at most `maxLines` lines of at most `width` pixels in `font`, broken at word
// boundaries where it can and inside a word where it must, the last line ending in "..." when
// text is left over. Line breaks of the text become spaces; lines are joined by "\n".
QString elideToLines(const QString& text, const QFont& font, int width, int maxLines);

} // namespace quorvex::gui
