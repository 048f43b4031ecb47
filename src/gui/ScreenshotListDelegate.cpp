#include "gui/ScreenshotListDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace quorvex::gui {

void ScreenshotListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    if (!(option.state & QStyle::State_Selected)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    // The selected background of the view's own style rules, then the cell as if unselected
    // over it: the style draws a selected cell's icon tinted, its text in the selection colour
    // and, with style rules, at another place.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, option.widget);
    QStyleOptionViewItem cell(option);
    // Without the focus frame too, which the style leaves out of a selected cell.
    cell.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    cell.features &= ~QStyleOptionViewItem::Alternate;
    cell.palette.setBrush(QPalette::Text, option.palette.highlightedText());
    QStyledItemDelegate::paint(painter, cell, index);
}

} // namespace quorvex::gui
