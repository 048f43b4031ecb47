#pragma once

#include "storage/ScreenshotRecord.h"

#include <QAbstractTableModel>

#include <string>
#include <unordered_map>
#include <vector>

namespace quorvex::gui {

class ThumbnailLoader;

// The gallery's list view: one row per shown entry, with the thumbnail as the Preview column's
// decoration, loaded when a row is painted. Column 0 holds the record id as Qt::UserRole.
class ScreenshotListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { IdColumn, PreviewColumn, DescriptionColumn, DateColumn, StatusColumn };
    static constexpr int ThumbnailSize = 60;

    explicit ScreenshotListModel(ThumbnailLoader& loader, QObject* parent = nullptr);

    // The records of the rows, in order; they must outlive the next setEntries.
    void setEntries(std::vector<const ScreenshotRecord*> rows);
    const ScreenshotRecord* recordAt(int row) const;
    int rowOf(const std::string& id) const;
    void thumbnailArrived(const QString& id);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    ThumbnailLoader& loader;
    std::vector<const ScreenshotRecord*> entries;
    std::unordered_map<std::string, int> rowsById;
};

} // namespace quorvex::gui
