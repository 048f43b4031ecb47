#include "gui/ScreenshotListDelegate.h"

#include "gui/Palette.h"
#include "gui/ScreenshotListModel.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace quorvex::gui {

namespace {

// The room after a cell's mark, as the view's rules pad the cell's own text.
constexpr int MarkPadding = 8;

QString markOf(const QModelIndex& index)
{
    return index.data(ScreenshotListModel::MarkRole).toString();
}

int markWidth(const QStyleOptionViewItem& option, const QString& mark)
{
    return option.fontMetrics.horizontalAdvance(mark) + MarkPadding;
}

} // namespace

void ScreenshotListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    const QString mark = markOf(index);
    const bool selected = option.state & QStyle::State_Selected;
    if (!selected && mark.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem cell(option);
    if (selected) {
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        // The selected background of the view's own style rules, then the cell as if unselected
        // over it: the style draws a selected cell's icon tinted, its text in the selection
        // colour and, with style rules, at another place.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, option.widget);
        // Without the focus frame too, which the style leaves out of a selected cell.
        cell.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        cell.features &= ~QStyleOptionViewItem::Alternate;
        cell.palette.setBrush(QPalette::Text, option.palette.highlightedText());
    }
    if (mark.isEmpty()) {
        QStyledItemDelegate::paint(painter, cell, index);
        return;
    }
    // The mark keeps its whole text at the cell's end; the cell's own text is elided before it.
    cell.rect.setRight(option.rect.right() - markWidth(option, mark));
    QStyledItemDelegate::paint(painter, cell, index);
    const QRect markRect(cell.rect.right() + 1, option.rect.top(),
                         option.rect.right() - cell.rect.right() - MarkPadding,
                         option.rect.height());
    painter->save();
    painter->setFont(option.font);
    painter->setPen(QColor(QLatin1String(palette::warning)));
    painter->drawText(markRect, Qt::AlignLeft | Qt::AlignVCenter, mark);
    painter->restore();
}

QSize ScreenshotListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (const QString mark = markOf(index); !mark.isEmpty()) {
        size.rwidth() += markWidth(option, mark);
    }
    return size;
}

} // namespace quorvex::gui
