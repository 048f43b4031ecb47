#pragma once

#include <QStyledItemDelegate>

namespace quorvex::gui {

// Paints the gallery list's cells. A selected row is marked by its background alone: its text
// keeps its place and its status colour, and its thumbnail is drawn as it is, not tinted. A cell
// with a mark (ScreenshotListModel::MarkRole) shows it whole after its text, in the warning colour.
class ScreenshotListDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace quorvex::gui
