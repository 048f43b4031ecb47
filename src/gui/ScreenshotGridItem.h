#pragma once

#include "storage/ScreenshotRecord.h"

#include <QPixmap>
#include <QWidget>

class QCheckBox;
class QEnterEvent;
class QEvent;
class QLabel;
class QMouseEvent;
class QPushButton;

namespace quorvex::gui {

class ElidedLabel;

// One tile of the gallery's grid: thumbnail, selection check box, shortened description, date,
// and an "Uploaded" badge (with a mark beside it when the issue lacks the screenshot) or an
// "Upload" button. It knows nothing of the page, the store or the provider; the page recycles
// tiles for the entries in view with updateEntry.
class ScreenshotGridItem : public QWidget {
    Q_OBJECT

public:
    explicit ScreenshotGridItem(const ScreenshotRecord& record, QWidget* parent = nullptr);

    static constexpr int TileWidth = 170;
    static constexpr int TileHeight = 230;
    static constexpr int ThumbnailSize = 150;
    // The tiles' shared style sheet, for the widget that holds them.
    static QString styleSheetText();

    // A null pixmap shows "No Preview".
    void setThumbnail(const QPixmap& pixmap);
    // While the thumbnail is still being made: distinct from "No Preview".
    void showLoadingThumbnail();
    void updateEntry(const ScreenshotRecord& record);

    bool isSelected() const;
    void setSelected(bool selected);
    // While an upload of this screenshot runs, its Upload button is off.
    void setUploadInFlight(bool inFlight);

    const ScreenshotRecord& getRecord() const { return record; }
    bool isHovered() const { return hovered; }

signals:
    void clicked();
    void selectionChanged(bool selected);
    void uploadRequested();
    void viewRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setupUi();
    void updateTexts();
    void updateStyle(bool hovered);
    void updateUploadState();
    // Beside the badge of a record whose issue was filed without its screenshot.
    void updateAttachmentMark();

    ScreenshotRecord record;
    QLabel* thumbnailLabel = nullptr;
    QCheckBox* gridCheckbox = nullptr;
    ElidedLabel* descriptionLabel = nullptr;
    QLabel* dateLabel = nullptr;
    QLabel* uploadedBadge = nullptr;
    QLabel* notAttachedBadge = nullptr;
    QPushButton* uploadButton = nullptr;
    bool hovered = false;
    bool uploadInFlight = false;
};

} // namespace quorvex::gui
