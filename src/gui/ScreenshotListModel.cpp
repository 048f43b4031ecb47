/*
 * Serves the gallery's shown entries to a table view in five columns, reading each record from the
 * gallery model by row and asking the thumbnail loader for a preview only when a Preview cell's
 * decoration is requested. The row count is a snapshot taken by showEntries, so lookups check it
 * against the gallery's current count. thumbnailArrived, setDevicePixelRatio and
 * uploadStateChanged turn outside events into dataChanged for just the cells they touch.
 */
#include "gui/ScreenshotListModel.h"

#include "gui/Palette.h"

#include "gui/GalleryModel.h"
#include "gui/GalleryText.h"
#include "gui/ThumbnailLoader.h"

#include <QBrush>
#include <QColor>

namespace quorvex::gui {

namespace {

QString statusText(const ScreenshotRecord& record)
{
    if (!record.isUploaded) {
        return QStringLiteral("Not Uploaded");
    }
    if (record.uploadInfo) {
        return QStringLiteral("Uploaded (%1)")
            .arg(QString::fromStdString(record.uploadInfo->profileName));
    }
    return QStringLiteral("Uploaded");
}

} // namespace

ScreenshotListModel::ScreenshotListModel(const GalleryModel& g, ThumbnailLoader& l, QObject* parent)
    : QAbstractTableModel(parent), gallery(g), loader(l)
{
}

void ScreenshotListModel::showEntries(bool attached)
{
    beginResetModel();
    // A snapshot: while detached it stays zero, so the view shows no rows even when the gallery
    // has shown entries.
    rows = attached ? gallery.shownCount() : 0;
    endResetModel();
}

const ScreenshotRecord* ScreenshotListModel::recordAt(int row) const
{
    // Checked against both counts because the gallery may shrink before showEntries runs again; a
    // stale row then yields null and data returns an empty value.
    return row >= 0 && row < rows && row < gallery.shownCount() ? &gallery.shownRecord(row)
                                                                : nullptr;
}

int ScreenshotListModel::rowOf(const std::string& id) const
{
    // While detached no id has a row, so nothing is repainted.
    if (rows == 0) {
        return -1;
    }
    const int position = gallery.shownPosition(id);
    // A position past the snapshot has no row in the view yet.
    return position < rows ? position : -1;
}

void ScreenshotListModel::thumbnailArrived(const QString& id)
{
    const int row = rowOf(id.toStdString());
    if (row >= 0) {
        const QModelIndex cell = index(row, PreviewColumn);
        // Only the decoration role, so the view fetches the pixmap again and leaves the other
        // roles alone.
        emit dataChanged(cell, cell, {Qt::DecorationRole});
    }
}

void ScreenshotListModel::setDevicePixelRatio(qreal ratio)
{
    // An unchanged ratio repaints nothing.
    if (ratio == pixelRatio) {
        return;
    }
    pixelRatio = ratio;
    // The whole Preview column, so every visible thumbnail is requested again at the new ratio;
    // skipped with no rows, where index(-1, …) would be invalid.
    if (rows > 0) {
        emit dataChanged(index(0, PreviewColumn), index(rows - 1, PreviewColumn),
                         {Qt::DecorationRole});
    }
}

void ScreenshotListModel::uploadStateChanged(const std::string& id)
{
    const int row = rowOf(id);
    if (row >= 0) {
        const QModelIndex cell = index(row, StatusColumn);
        // No roles named: text, colour, mark and tooltip of the status cell are all read again.
        emit dataChanged(cell, cell);
    }
}

int ScreenshotListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows;
}

int ScreenshotListModel::columnCount(const QModelIndex& parent) const
{
    // Five, one per value of Column.
    return parent.isValid() ? 0 : 5;
}

QVariant ScreenshotListModel::data(const QModelIndex& index, int role) const
{
    const ScreenshotRecord* record = recordAt(index.row());
    if (!record) {
        return {};
    }
    switch (index.column()) {
    case IdColumn:
        return role == Qt::UserRole ? QVariant(QString::fromStdString(record->id)) : QVariant();
    case PreviewColumn:
        if (role == Qt::DecorationRole) {
            // Asked only for rows being painted: that is what makes the load lazy.
            const QPixmap pixmap = loader.thumbnail(*record, ThumbnailSize, pixelRatio);
            return pixmap.isNull() ? QVariant() : QVariant(pixmap);
        }
        return {};
    case DescriptionColumn:
        if (role == Qt::DisplayRole) {
            return QString::fromStdString(record->description);
        }
        if (role == Qt::ToolTipRole) {
            return plainToolTip(QString::fromStdString(record->description));
        }
        return {};
    case DateColumn:
        return role == Qt::DisplayRole ? QVariant(formatTime(record->capturedAt, TimeText::Numeric))
                                       : QVariant();
    case StatusColumn:
        // An upload in flight overrides every other status role, so MarkRole gives nothing and the
        // delegate draws no badge meanwhile.
        if (gallery.isUploadInFlight(record->id)) {
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
                return QStringLiteral("Uploading...");
            }
            if (role == Qt::ForegroundRole) {
                return QBrush(QColor(QLatin1String(palette::accent)));
            }
            return {};
        }
        if (role == Qt::DisplayRole) {
            return statusText(*record);
        }
        if (role == MarkRole) {
            // Read by the list delegate, which draws a non-empty mark as a warning badge after the
            // text.
            return lacksAttachment(*record) ? QVariant(notAttachedText()) : QVariant();
        }
        // A narrow column elides the profile's name.
        if (role == Qt::ToolTipRole) {
            return uploadToolTip(*record, statusText(*record));
        }
        if (role == Qt::ForegroundRole) {
            return QBrush(
                QColor(QLatin1String(record->isUploaded ? palette::success : palette::warning)));
        }
        return {};
    default:
        return {};
    }
}

QVariant ScreenshotListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    static const char* const Labels[] = {"", "Preview", "Description", "Date", "Status"};
    // A section outside 0–4 gets an empty label.
    return section >= 0 && section < 5 ? QString::fromLatin1(Labels[section]) : QString();
}

Qt::ItemFlags ScreenshotListModel::flags(const QModelIndex& index) const
{
    // Valid cells can be selected but not edited.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace quorvex::gui
