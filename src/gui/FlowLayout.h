#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>
#include <QStyle>

class QLayoutItem;
class QWidget;

namespace quorvex::gui {

// Lays its items out left to right in rows, in insertion order, starting a new row when the next
// item would pass the right edge; the height follows from the width.
//
// For long lists of items of one size the layout can stand for more items than it holds: with
// setSlots it arranges `total` slots of `slotSize` of which its own items fill the run starting at
// `first`, so that its height (and a scroll bar on it) covers every slot while only the items in
// view exist. Its items then all have the slot's size.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int margin = -1, int horizontalGap = -1, int verticalGap = -1);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

    // total 0 ends the slot mode: the layout then holds exactly its items.
    void setSlots(int total, int first, QSize slotSize);
    int slotCount() const { return totalSlots; }

    // How many slots of slotSize a row of this width holds (at least 1), by the same rule as
    // the arrangement.
    int slotsPerRow(int width, QSize slotSize) const;

private:
    int arrangeItems(const QRect& rect, bool testOnly) const;
    int styleSpacing(QStyle::PixelMetric metric) const;
    int gapFor(QLayoutItem* item, Qt::Orientation orientation) const;

    QList<QLayoutItem*> items;
    int horizontalGap;
    int verticalGap;
    int totalSlots = 0;
    int firstSlot = 0;
    QSize slotSize;
};

} // namespace quorvex::gui
