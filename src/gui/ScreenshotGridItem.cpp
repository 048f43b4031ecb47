/*
 * Shows one fixed-size tile of a screenshot grid: a thumbnail with a selection checkbox over it, a
 * description cut to fit, the capture time, and a status row. The status row shows an Uploaded
 * badge or an Upload button, and a not-attached badge when lacksAttachment holds. All texts come
 * from the stored ScreenshotRecord. updateEntry replaces it and refreshes through updateTexts,
 * updateUploadState and updateAttachmentMark in that order, which lets a tile be reused for
 * another record. Presses become clicked, double clicks viewRequested, checkbox toggles
 * selectionChanged and the button uploadRequested. Colours come from the one sheet that
 * styleSheetText returns.
 */
#include "gui/ScreenshotGridItem.h"

#include "gui/ElidedLabel.h"
#include "gui/Palette.h"

#include "gui/GalleryText.h"

#include <QCheckBox>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace quorvex::gui {

namespace {

// The one style sheet every tile shares, set once on the grid's container: a sheet per tile would
// be parsed again for each of them.
const char* const TileStyle = R"(
quorvex--gui--ScreenshotGridItem {
    background-color: @panel; border: 1px solid @field; border-radius: 8px;
}
quorvex--gui--ScreenshotGridItem:hover {
    background-color: @fieldHover; border: 1px solid @borderHover;
}
#thumbnailLabel {
    background-color: @windowBackground; border: 1px solid @field; border-radius: 4px; color: @textMuted;
}
#gridCheckbox { background-color: @windowBackgroundVeil; border-radius: 4px; padding: 2px; }
#gridCheckbox::indicator {
    width: 18px; height: 18px; border-radius: 4px; border: 2px solid @border;
    background-color: @field;
}
#gridCheckbox::indicator:hover { border: 2px solid @borderHover; background-color: @fieldHover; }
#gridCheckbox::indicator:checked { background-color: @accent; border: 2px solid @accent; }
#descriptionLabel { color: @text; font-size: 12px; font-weight: 500; }
#dateLabel { color: @textSecondary; font-size: 10px; }
#uploadedBadge {
    background-color: @successTint; color: @success;
    border: 1px solid @successTintBorder; border-radius: 4px; padding: 2px 8px;
    font-size: 10px; font-weight: 600;
}
#notAttachedBadge {
    background-color: @warningTint; color: @warning;
    border: 1px solid @warningTintBorder; border-radius: 4px; padding: 2px 4px;
    font-size: 10px; font-weight: 600;
}
#uploadButton {
    background-color: @accent; color: @windowBackground; border: none; border-radius: 4px;
    padding: 2px 12px; font-size: 10px; font-weight: 600;
}
#uploadButton:hover { background-color: @accentHover; }
#uploadButton:pressed { background-color: @accentPressed; }
#uploadButton:disabled { background-color: @field; color: @textMuted; }
)";

} // namespace

ScreenshotGridItem::ScreenshotGridItem(const ScreenshotRecord& r, QWidget* parent)
    : QWidget(parent), record(r)
{
    setupUi();
    updateStyle(false);
}

// The selector quorvex--gui--ScreenshotGridItem is how Qt style sheets name this namespaced class,
// with :: written as --.
QString ScreenshotGridItem::styleSheetText()
{
    return palette::themed(TileStyle);
}

void ScreenshotGridItem::setupUi()
{
    setFixedSize(TileWidth, TileHeight);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    // Paints the background and border of the tile's own rule, and its hover state.
    setAttribute(Qt::WA_StyledBackground, true);
    // Makes Qt send hover events, so the sheet's :hover rule follows the pointer.
    setAttribute(Qt::WA_Hover, true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);

    // The label and the checkbox are placed by hand inside a fixed container instead of a layout.
    // The checkbox is raised so it is drawn over the thumbnail's top-left corner.
    auto* thumbnailContainer = new QWidget(this);
    thumbnailContainer->setFixedSize(154, 154);
    thumbnailLabel = new QLabel(thumbnailContainer);
    thumbnailLabel->setObjectName(QStringLiteral("thumbnailLabel"));
    thumbnailLabel->setFixedSize(ThumbnailSize, ThumbnailSize);
    thumbnailLabel->setAlignment(Qt::AlignCenter);
    thumbnailLabel->setTextFormat(Qt::PlainText);
    thumbnailLabel->move(2, 2);
    gridCheckbox = new QCheckBox(thumbnailContainer);
    gridCheckbox->setObjectName(QStringLiteral("gridCheckbox"));
    gridCheckbox->move(6, 6);
    gridCheckbox->raise();
    connect(gridCheckbox, &QCheckBox::toggled, this, &ScreenshotGridItem::selectionChanged);

    // Cut by its width: a count of characters says nothing of how wide CJK text is.
    descriptionLabel = new ElidedLabel(this);
    descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
    // The description is elided to this width; the full text stays in the tooltip.
    descriptionLabel->setMaximumWidth(150);

    dateLabel = new QLabel(this);
    dateLabel->setObjectName(QStringLiteral("dateLabel"));
    dateLabel->setTextFormat(Qt::PlainText);

    auto* statusRow = new QWidget(this);
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(4);
    uploadedBadge = new QLabel(QStringLiteral("Uploaded"), statusRow);
    uploadedBadge->setObjectName(QStringLiteral("uploadedBadge"));
    notAttachedBadge = new QLabel(notAttachedText(), statusRow);
    notAttachedBadge->setObjectName(QStringLiteral("notAttachedBadge"));
    uploadButton = new QPushButton(QStringLiteral("Upload"), statusRow);
    uploadButton->setObjectName(QStringLiteral("uploadButton"));
    uploadButton->setFixedHeight(24);
    uploadButton->setCursor(Qt::PointingHandCursor);
    connect(uploadButton, &QPushButton::clicked, this, &ScreenshotGridItem::uploadRequested);
    statusLayout->addWidget(uploadedBadge);
    statusLayout->addWidget(notAttachedBadge);
    statusLayout->addWidget(uploadButton);

    // Each part is centred across the tile's width.
    for (QWidget* row : {thumbnailContainer, static_cast<QWidget*>(descriptionLabel),
                         static_cast<QWidget*>(dateLabel), statusRow}) {
        layout->addWidget(row, 0, Qt::AlignCenter);
    }
    updateTexts();
}

void ScreenshotGridItem::updateTexts()
{
    const QString description = QString::fromStdString(record.description);
    // tileDescription gives the shown form; oneLineDescription and plainToolTip below work from
    // the same raw description.
    const QString shown = tileDescription(description);
    descriptionLabel->setElidedText(shown);
    // The box has no text of its own: a screen reader names it by the whole description, which
    // the tile shows cut.
    gridCheckbox->setAccessibleName(
        QStringLiteral("Select %1").arg(oneLineDescription(description)));
    descriptionLabel->setToolTip(plainToolTip(description));
    dateLabel->setText(formatTime(record.capturedAt, TimeText::Short));
    updateUploadState();
}

void ScreenshotGridItem::setThumbnail(const QPixmap& pixmap)
{
    // An empty pixmap shows the "No Preview" text in the thumbnail's place.
    if (pixmap.isNull()) {
        thumbnailLabel->setPixmap(QPixmap());
        thumbnailLabel->setText(QStringLiteral("No Preview"));
        return;
    }
    // Thumbnails come made for the screen's device pixel ratio, or for the next one up where it
    // lies between those they are made for: only those need scaling to the screen's pixels.
    const qreal ratio = devicePixelRatioF();
    const QSize room = QSize(ThumbnailSize, ThumbnailSize) * ratio;
    // For example, at ratio 2, a pixmap made for ratio 2 and no larger than twice ThumbnailSize
    // each way is shown as it is.
    if (pixmap.devicePixelRatio() == ratio && pixmap.width() <= room.width() &&
        pixmap.height() <= room.height()) {
        thumbnailLabel->setPixmap(pixmap);
        return;
    }
    // A pixmap made for ratio 2 on a 1.5 screen is scaled to fit 1.5 times ThumbnailSize and
    // marked 1.5. KeepAspectRatio also enlarges a pixmap smaller than room.
    QPixmap fitted = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(ratio);
    thumbnailLabel->setPixmap(fitted);
}

void ScreenshotGridItem::showLoadingThumbnail()
{
    thumbnailLabel->setPixmap(QPixmap());
    thumbnailLabel->setText(QStringLiteral("Loading..."));
}

void ScreenshotGridItem::updateEntry(const ScreenshotRecord& r)
{
    // Only the texts and upload state follow the new record; the thumbnail and the checkbox keep
    // their state until the caller sets them.
    record = r;
    updateTexts();
}

bool ScreenshotGridItem::isSelected() const
{
    return gridCheckbox->isChecked();
}

void ScreenshotGridItem::setSelected(bool selected)
{
    gridCheckbox->setChecked(selected);
}

void ScreenshotGridItem::setUploadInFlight(bool inFlight)
{
    // Only the button's enabled state depends on this. updateUploadState leaves it alone, so a
    // reused tile keeps it until this is called again.
    uploadInFlight = inFlight;
    uploadButton->setEnabled(!inFlight);
}

void ScreenshotGridItem::updateUploadState()
{
    uploadedBadge->setVisible(record.isUploaded);
    // The badge and the button never show together.
    uploadButton->setVisible(!record.isUploaded);
    // A recycled tile must not keep the tooltip of the record it showed before.
    uploadedBadge->setToolTip(record.isUploaded && record.uploadInfo
                                  ? uploadToolTip(record, QStringLiteral("Uploaded to %1")
                                                              .arg(QString::fromStdString(
                                                                  record.uploadInfo->profileName)))
                                  : QString());
    // Runs last because the mark copies the Uploaded badge's tooltip, which must be set first.
    updateAttachmentMark();
}

void ScreenshotGridItem::updateAttachmentMark()
{
    const bool lacking = lacksAttachment(record);
    notAttachedBadge->setVisible(lacking);
    // When the record is not uploaded, that tooltip is empty, and so is the mark's.
    notAttachedBadge->setToolTip(lacking ? uploadedBadge->toolTip() : QString());
}

void ScreenshotGridItem::updateStyle(bool isHovered)
{
    // The shared sheet's :hover rule picks the colours; only a repaint is needed.
    Q_UNUSED(isHovered);
    update();
}

void ScreenshotGridItem::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        QWidget* child = childAt(event->position().toPoint());
        // Presses on the checkbox or the Upload button are left to them and do not select the
        // tile. Presses on the thumbnail or the labels do.
        if (child != gridCheckbox && child != uploadButton) {
            emit clicked();
        }
    }
    QWidget::mousePressEvent(event);
}

void ScreenshotGridItem::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The first press of a double click has already emitted clicked, so a double click reports
        // both.
        emit viewRequested();
    }
    QWidget::mouseDoubleClickEvent(event);
}

void ScreenshotGridItem::enterEvent(QEnterEvent* event)
{
    // hovered records the pointer state; the look itself comes from the sheet's :hover rule.
    hovered = true;
    updateStyle(true);
    QWidget::enterEvent(event);
}

void ScreenshotGridItem::leaveEvent(QEvent* event)
{
    hovered = false;
    updateStyle(false);
    QWidget::leaveEvent(event);
}

} // namespace quorvex::gui
