#include "gui/ElidingComboBox.h"

#include "gui/ElidedLabel.h"

#include <QChildEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStylePainter>

namespace quorvex::gui {

ElidingComboBox::ElidingComboBox(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &ElidingComboBox::updateToolTip);
}

void ElidingComboBox::childEvent(QChildEvent* event)
{
    QComboBox::childEvent(event);
    // The field an editable box makes for itself, whenever it makes one: once it is polished, as
    // when it is added it is no line edit yet.
    if (event->polished()) {
        if (auto* field = qobject_cast<QLineEdit*>(event->child())) {
            field->installEventFilter(this);
        }
    }
}

bool ElidingComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && watched == lineEdit() && !lineEdit()->hasFocus()) {
        return paintElidedField(lineEdit());
    }
    return QComboBox::eventFilter(watched, event);
}

bool ElidingComboBox::paintElidedField(QLineEdit* field)
{
    const QMargins margins = field->textMargins();
    QStyleOptionFrame panel;
    panel.initFrom(field);
    panel.rect = field->rect();
    panel.lineWidth = field->hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    if (field->isReadOnly()) {
        panel.state |= QStyle::State_ReadOnly;
    }
    // As the field lays out its text: inside its contents, its margins and two pixels a side.
    const QRect room = field->style()
                           ->subElementRect(QStyle::SE_LineEditContents, &panel, field)
                           .marginsRemoved(margins)
                           .adjusted(2, 0, -2, 0);
    const QString text = field->text();
    if (text.isEmpty() || field->fontMetrics().horizontalAdvance(text) <= room.width()) {
        return false;
    }
    QPainter painter(field);
    field->style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, field);
    painter.setPen(field->palette().color(QPalette::Text));
    painter.setFont(field->font());
    painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                     elideToWidth(text, field->fontMetrics(), room.width()));
    return true;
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
