#include "gui/ScreenshotListDelegate.h"

#include "gui/Palette.h"
#include "gui/ScreenshotListModel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace quorvex::gui {

namespace {

// The room after a cell's mark, as the view's rules pad the cell's own text.
constexpr int MarkPadding = 8;
// The badge around the mark's text, as the tiles draw theirs.
constexpr int BadgeHorizontalPadding = 4;
constexpr int BadgeVerticalPadding = 2;
constexpr qreal BadgeRadius = 4.0;

QString markOf(const QModelIndex& index)
{
    return index.data(ScreenshotListModel::MarkRole).toString();
}

QFont badgeFont(const QStyleOptionViewItem& option)
{
    QFont font = option.font;
    font.setWeight(QFont::DemiBold);
    return font;
}

int markWidth(const QStyleOptionViewItem& option, const QString& mark)
{
    return QFontMetrics(badgeFont(option)).horizontalAdvance(mark) + 2 * BadgeHorizontalPadding +
           MarkPadding;
}

// The warning badge with `mark` in it, at the start of `room` and centred in its height.
void paintBadge(QPainter* painter, const QStyleOptionViewItem& option, const QRect& room,
                const QString& mark)
{
    const QFont font = badgeFont(option);
    const QFontMetrics metrics(font);
    const QSize size(metrics.horizontalAdvance(mark) + 2 * BadgeHorizontalPadding,
                     metrics.height() + 2 * BadgeVerticalPadding);
    const QRect badge(room.left(), room.top() + (room.height() - size.height()) / 2, size.width(),
                      size.height());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(palette::colour(palette::warningTintBorder), 1));
    painter->setBrush(palette::colour(palette::warningTint));
    painter->drawRoundedRect(QRectF(badge).adjusted(0.5, 0.5, -0.5, -0.5), BadgeRadius,
                             BadgeRadius);
    painter->setFont(font);
    painter->setPen(palette::colour(palette::warning));
    painter->drawText(badge, Qt::AlignCenter, mark);
    painter->restore();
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
    paintBadge(painter, option, markRect, mark);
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
