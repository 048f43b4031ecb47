#pragma once

#include "storage/ScreenshotRecord.h"

#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QSize>

class QLabel;
class QShowEvent;
class QVBoxLayout;
class QWidget;

namespace quorvex::gui {

// One stored screenshot at a size that fits the screen, beside a panel with its description,
// upload state, capture information and system information. Modal, shown without blocking,
// deletes itself when closed.
class ImagePreviewDialog : public QDialog {
    Q_OBJECT

public:
    ImagePreviewDialog(const QPixmap& image, const ScreenshotRecord& record,
                       QWidget* parent = nullptr);

    // The size the image is shown at for an available screen area: at most 60 % of its width and
    // 85 % of its height, aspect ratio kept, never enlarged.
    static QSize shownImageSize(QSize image, QSize available);
    static constexpr int PanelWidth = 320;
    // The description above the details takes at most this many lines.
    static constexpr int TitleLines = 3;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* createMetadataPanel(const ScreenshotRecord& record);
    void addMetadataRow(QVBoxLayout* layout, const QString& caption, const QString& value);
    void addLinkRow(QVBoxLayout* layout, const QString& remoteUrl);
    // The title and the values at the panel's width, once the style sheet has given their fonts.
    void fitTexts();
    void showLink(bool hovered);

    QLabel* titleLabel = nullptr;
    QString titleText;
    QList<QLabel*> wrappedValues;
    QLabel* linkLabel = nullptr;
    QString linkUrl;
    QString shownLinkUrl;
};

} // namespace quorvex::gui
