#pragma once

#include <QLabel>
#include <QString>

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

} // namespace quorvex::gui
