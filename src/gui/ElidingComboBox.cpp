#include "gui/ElidingComboBox.h"

#include "gui/ElidedLabel.h"

#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace quorvex::gui {

ElidingComboBox::ElidingComboBox(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &ElidingComboBox::updateToolTip);
}

void ElidingComboBox::paintEvent(QPaintEvent* event)
{
    if (isEditable()) {
        QComboBox::paintEvent(event);
        return;
    }
    // As QComboBox paints itself, with the text shortened to its room.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = placeholderText();
    }
    option.currentText = elideToWidth(option.currentText, fontMetrics(), textWidth());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void ElidingComboBox::resizeEvent(QResizeEvent* event)
{
    QComboBox::resizeEvent(event);
    updateToolTip();
}

int ElidingComboBox::textWidth() const
{
    if (const QLineEdit* field = lineEdit()) {
        const QMargins margins = field->textMargins();
        // The line edit keeps a few pixels free at either side of its text.
        return field->contentsRect().width() - margins.left() - margins.right() - 4;
    }
    QStyleOptionComboBox option;
    initStyleOption(&option);
    QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    if (!option.currentIcon.isNull()) {
        field.setLeft(field.left() + option.iconSize.width() + 4);
    }
    // The label is drawn a pixel in from either side of the field.
    return field.width() - 2;
}

void ElidingComboBox::updateToolTip()
{
    const QString text = currentIndex() >= 0 ? itemText(currentIndex()) : QString();
    setToolTip(fontMetrics().horizontalAdvance(text) > textWidth() ? text : QString());
}

} // namespace quorvex::gui
