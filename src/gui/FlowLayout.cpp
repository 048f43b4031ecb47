/*
 * Arranges its items in rows that wrap at the right edge. It works either item by item from each
 * size hint or, after setSlots, as a grid of equal slots where a slot's index gives its position
 * directly. Qt calls setGeometry to place the items and heightForWidth to size the layout; both go
 * through arrangeItems, whose test pass only computes the height. Gaps come from gapFor, which
 * prefers the fixed gap, then the parent's spacing, then the widget style's. The layout owns added
 * items until takeAt hands them back.
 */
#include "gui/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace quorvex::gui {

FlowLayout::FlowLayout(QWidget* parent, int margin, int hGap, int vGap)
    : QLayout(parent), horizontalGap(hGap), verticalGap(vGap)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // Deletes only the items still held; an item removed with takeAt belongs to the caller.
    qDeleteAll(items);
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items.append(item);
    // Invalidating makes Qt ask again for the height and geometry, so the new item gets placed.
    invalidate();
}

int FlowLayout::count() const
{
    return static_cast<int>(items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items.size() ? items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items.size()) {
        return nullptr;
    }
    QLayoutItem* item = items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrangeItems(QRect(0, 0, width, 0), true);
}

QSize FlowLayout::minimumSize() const
{
    // One item per row is the narrowest arrangement, so the minimum is the largest item minimum in
    // each direction plus the margins.
    QSize size(-1, -1);
    for (const QLayoutItem* item : items) {
        size = size.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrangeItems(rect, false);
}

void FlowLayout::setSlots(int total, int first, QSize size)
{
    // A negative total counts as none, and the first slot is kept within 0..total, so a first slot
    // equal to the total places no items.
    totalSlots = std::max(total, 0);
    firstSlot = std::clamp(first, 0, totalSlots);
    slotSize = size;
    invalidate();
}

int FlowLayout::slotsPerRow(int width, QSize size) const
{
    const QMargins m = contentsMargins();
    const int left = m.left();
    const int right = width - 1 - m.right();
    const int gap = gapFor(items.isEmpty() ? nullptr : items.first(), Qt::Horizontal);
    // The k-th slot of a row starts at left + k * (w + gap) and fits while it ends at the edge.
    const int room = right - left - size.width();
    // Example: width 300, margins 10, slot width 50 and gap 6 give right 289 and room 229, so 1 +
    // 229 / 56 = 5 slots, the fifth ending at pixel 283. A slot wider than the row still gets a
    // row of its own.
    return room < 0 ? 1 : 1 + room / (size.width() + gap);
}

int FlowLayout::styleSpacing(QStyle::PixelMetric metric) const
{
    QObject* owner = parent();
    if (!owner) {
        return -1;
    }
    if (owner->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(owner);
        return widget->style()->pixelMetric(metric, nullptr, widget);
    }
    return static_cast<QLayout*>(owner)->spacing();
}

int FlowLayout::gapFor(QLayoutItem* item, Qt::Orientation orientation) const
{
    const int fixed = orientation == Qt::Horizontal ? horizontalGap : verticalGap;
    if (fixed >= 0) {
        return fixed;
    }
    const int spacing =
        styleSpacing(orientation == Qt::Horizontal ? QStyle::PM_LayoutHorizontalSpacing
                                                   : QStyle::PM_LayoutVerticalSpacing);
    if (spacing >= 0) {
        return spacing;
    }
    // Items without a widget have no style of their own to ask.
    QWidget* widget = item ? item->widget() : nullptr;
    if (!widget) {
        return 0;
    }
    return widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                          orientation);
}

int FlowLayout::arrangeItems(const QRect& rect, bool testOnly) const
{
    const QMargins m = contentsMargins();
    const QRect inner = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    const int innerRight = rect.left() + rect.width() - 1 - m.right();
    int x = inner.left();
    int y = inner.top();
    int rowHeight = 0;

    const auto place = [&](QLayoutItem* item, QSize size) {
        const int hGap = gapFor(item, Qt::Horizontal);
        int nextX = x + size.width() + hGap;
        // Wraps only when the row already holds something, so an item wider than the row sits
        // alone on it rather than leaving an empty row above.
        if (x + size.width() > innerRight && rowHeight > 0) {
            x = inner.left();
            y = y + rowHeight + gapFor(item, Qt::Vertical);
            nextX = x + size.width() + hGap;
            rowHeight = 0;
        }
        if (!testOnly && item) {
            item->setGeometry(QRect(QPoint(x, y), size));
        }
        x = nextX;
        rowHeight = std::max(rowHeight, size.height());
    };

    if (totalSlots == 0) {
        for (QLayoutItem* item : items) {
            place(item, item->sizeHint());
        }
        // The height counts from the top of the rectangle, top margin included; with no items it
        // is the two margins alone.
        return y + rowHeight - rect.top() + m.bottom();
    }
    // Slots of one size fill whole rows: the same rule gives each slot's place directly, so a
    // long list costs no walk over all of its slots.
    const int perRow = slotsPerRow(rect.width(), slotSize);
    const int hGap = gapFor(items.isEmpty() ? nullptr : items.first(), Qt::Horizontal);
    const int vGap = gapFor(items.isEmpty() ? nullptr : items.first(), Qt::Vertical);
    if (!testOnly) {
        for (qsizetype held = 0; held < items.size(); ++held) {
            const int slot = firstSlot + static_cast<int>(held);
            // Items past the last slot keep whatever geometry they had.
            if (slot >= totalSlots) {
                break;
            }
            const QPoint at(inner.left() + (slot % perRow) * (slotSize.width() + hGap),
                            inner.top() + (slot / perRow) * (slotSize.height() + vGap));
            items.at(held)->setGeometry(QRect(at, slotSize));
        }
    }
    // Rows round up: 23 slots at 5 per row make 5 rows, so the height is both margins plus 5 slot
    // heights and 4 gaps, whether or not an item fills each slot.
    const int rows = (totalSlots + perRow - 1) / perRow;
    y = inner.top() + (rows - 1) * (slotSize.height() + vGap);
    rowHeight = slotSize.height();
    return y + rowHeight - rect.top() + m.bottom();
}

} // namespace quorvex::gui
