#pragma once

#include "storage/ScreenshotRecord.h"

#include <QAbstractTableModel>

#include <string>

namespace quorvex::gui {

class GalleryModel;
class ThumbnailLoader;

// The gallery's list view: one row per shown entry of the gallery model, with the thumbnail as
// the Preview column's decoration, loaded when a row is painted. Column 0 holds the record id as
// Qt::UserRole.
class ScreenshotListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { IdColumn, PreviewColumn, DescriptionColumn, DateColumn, StatusColumn };
    static constexpr int ThumbnailSize = 60;
    // The status cell's mark beside "Uploaded": the issue lacks the screenshot.
    static constexpr int MarkRole = Qt::UserRole + 1;

    ScreenshotListModel(const GalleryModel& gallery, ThumbnailLoader& loader,
                        QObject* parent = nullptr);

    // The rows are the gallery's shown entries as they are now, or none while detached (a hidden
    // table keeps no rows of entries that may go). Call it after every change of the gallery's
    // shown entries.
    void showEntries(bool attached = true);
    const ScreenshotRecord* recordAt(int row) const;
    int rowOf(const std::string& id) const;
    void thumbnailArrived(const QString& id);
    // The device pixel ratio of the screen the rows are shown on, which their thumbnails are
    // made for.
    void setDevicePixelRatio(qreal ratio);
    // The row's status cell is painted anew: an upload started or was answered.
    void uploadStateChanged(const std::string& id);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const GalleryModel& gallery;
    ThumbnailLoader& loader;
    int rows = 0;
    qreal pixelRatio = 1.0;
};

} // namespace quorvex::gui
