/*
 * Builds a modal preview that deletes itself when closed: the stored image, scaled to fit the
 * screen, on the left, and a fixed-width panel of upload, capture and system details on the right.
 * The constructor scales the image and builds the panel through createMetadataPanel. That
 * function, helped by addMetadataRow and addLinkRow, records in the members the labels whose text
 * must later fit the panel. The themed style sheet is applied next, and only then does fitTexts
 * run, because eliding and breaking words need the fonts the style sheet gives. showLink rewrites
 * the link's HTML with a normal or hover colour, and showEvent places the dialog when it is shown
 * by the program.
 */
#include "gui/ImagePreviewDialog.h"

#include "gui/ElidedLabel.h"
#include "gui/FramelessDialog.h"
#include "gui/GalleryText.h"
#include "gui/Palette.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace quorvex::gui {

namespace {

// Passed through palette::themed before use, together with the window rules. Each selector matches
// an object name set on a widget below.
const char* const PreviewStyle = R"(
QDialog { background-color: @windowBackground; }
#imageContainer { background-color: @backdrop; }
#metadataPanel { background-color: @windowBackground; border-left: 1px solid @field; }
#metadataScroll, #metadataContent { background-color: @windowBackground; border: none; }
#metadataTitle {
    color: @text; border-bottom: 1px solid @field; padding: 16px; font-size: 18px;
    font-weight: bold;
}
#metadataSection { background-color: @panel; border-radius: 8px; margin: 8px 0px; }
#metadataSectionTitle {
    color: @accent; margin-bottom: 8px; margin-top: 4px; font-size: 12px; font-weight: 600;
}
#metadataLabel { color: @textSecondary; font-size: 11px; }
#metadataValue { color: @text; margin-bottom: 6px; font-size: 12px; }
#metadataLink { color: @accent; margin-bottom: 6px; font-size: 12px; }
#uploadedBadge {
    background-color: @successTint; color: @success;
    border: 1px solid @successTintBorder; border-radius: 4px; padding: 4px 12px;
    font-size: 11px; font-weight: 600;
}
#notUploadedBadge, #notAttachedBadge {
    background-color: @warningTint; color: @warning;
    border: 1px solid @warningTintBorder; border-radius: 4px; padding: 4px 12px;
    font-size: 11px; font-weight: 600;
}
#openInBrowserButton {
    background-color: @field; color: @text; border: 1px solid @border; border-radius: 6px;
    padding: 6px 12px; font-size: 11px; font-weight: 600;
}
#openInBrowserButton:hover { background-color: @fieldHover; border: 1px solid @borderHover; }
#openInBrowserButton:pressed { background-color: @border; border: 1px solid @borderHover; }
)";

// Plain text, so descriptions, filenames and metadata taken from the record are never read as rich
// text. The object name selects its rule in PreviewStyle.
QLabel* plainLabel(const QString& text, const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setObjectName(QLatin1String(objectName));
    return label;
}

// The panel's content keeps this far from the panel's sides, a section's rows from the section's.
constexpr int ContentMargin = 16;
// With PanelWidth 320, ValueWidth below comes to 320 − 2·16 − 2·12 − 10 = 254 px.
constexpr int SectionMargin = 12;
// The room of a value in a section, with the room of a shown scroll bar (10 px) left free.
constexpr int ValueWidth =
    ImagePreviewDialog::PanelWidth - 2 * ContentMargin - 2 * SectionMargin - 10;

// An anchor's colour comes from the application's palette when the text is parsed, never from
// a style sheet or the label's palette: it is written into the anchor itself.
QString linkHtml(const QString& remoteUrl, const QString& shown, const char* colour)
{
    // Both the address and the shown text are HTML-escaped, so an "&", "<" or quote in them cannot
    // break the anchor. The shown text may differ from the href: fitTexts passes a version with
    // break points, while the href keeps the whole address.
    return QStringLiteral("<a href=\"%1\" style=\"color:%2;\">%3</a>")
        .arg(remoteUrl.toHtmlEscaped(), QLatin1String(colour), shown.toHtmlEscaped());
}

// Adds a titled, rounded section to the panel's content and returns its inner layout for rows.
// Without WA_StyledBackground a plain QWidget would not paint the style sheet's background.
QVBoxLayout* addSection(QVBoxLayout* content, const QString& title, QWidget* parent)
{
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("metadataSection"));
    section->setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(SectionMargin, SectionMargin, SectionMargin, SectionMargin);
    layout->setSpacing(4);
    layout->addWidget(plainLabel(title, "metadataSectionTitle", section));
    content->addWidget(section);
    return layout;
}

// "Uploaded", and beside it a mark when the issue was filed without its screenshot.
void addUploadedBadges(QVBoxLayout* section, const ScreenshotRecord& record)
{
    // The section widget, since the layout belongs to it.
    QWidget* parent = section->parentWidget();
    QLabel* badge = plainLabel(QStringLiteral("Uploaded"), "uploadedBadge", parent);
    badge->setAlignment(Qt::AlignCenter);
    // With the attachment present, the badge takes the full row alone.
    if (!lacksAttachment(record)) {
        section->addWidget(badge);
        return;
    }
    // Side by side, each half of the row.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    QLabel* mark = plainLabel(notAttachedText(), "notAttachedBadge", parent);
    mark->setAlignment(Qt::AlignCenter);
    mark->setToolTip(uploadToolTip(record, QStringLiteral("Uploaded")));
    row->addWidget(badge, 1);
    row->addWidget(mark, 1);
    section->addLayout(row);
}

} // namespace

// Worked example: on a 1920×1080 area the limits are 1152×918. A 2560×1440 image exceeds them and
// becomes 1152×648, width bounding. An 800×600 image passes through unchanged.
QSize ImagePreviewDialog::shownImageSize(QSize image, QSize available)
{
    const int maxWidth = static_cast<int>(available.width() * 0.6);
    const int maxHeight = static_cast<int>(available.height() * 0.85);
    if (image.width() > maxWidth || image.height() > maxHeight) {
        return image.scaled(maxWidth, maxHeight, Qt::KeepAspectRatio);
    }
    return image;
}

ImagePreviewDialog::ImagePreviewDialog(const QPixmap& image, const ScreenshotRecord& record,
                                       QWidget* parent)
    : QDialog(parent)
{
    const QString description = QString::fromStdString(record.description);
    // An empty description falls back to the filename as window title.
    setWindowTitle(description.isEmpty() ? QString::fromStdString(record.filename) : description);
    setModal(true);
    // Owners create it with new and show(), and never delete it themselves.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* imageContainer = new QWidget(this);
    imageContainer->setObjectName(QStringLiteral("imageContainer"));
    imageContainer->setAttribute(Qt::WA_StyledBackground, true);
    auto* imageLayout = new QVBoxLayout(imageContainer);
    imageLayout->setContentsMargins(16, 16, 16, 16);
    auto* imageLabel = new QLabel(imageContainer);
    imageLabel->setObjectName(QStringLiteral("imageLabel"));
    imageLabel->setAlignment(Qt::AlignCenter);
    imageLabel->setTextFormat(Qt::PlainText);
    imageLayout->addWidget(imageLabel);

    // Sized for the screen of the parent's window, or the primary screen when there is no parent.
    // With no screen at all, the image's own size stands in as the area.
    QScreen* screen = parent ? parent->window()->screen() : QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableGeometry().size() : image.size();
    const QSize shown = shownImageSize(image.size(), available);
    // Scaled only when the size changed, smoothly; otherwise the pixmap is used as given.
    const QPixmap shownImage =
        shown == image.size() ? image
                              : image.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    imageLabel->setPixmap(shownImage);

    layout->addWidget(imageContainer, 1);
    layout->addWidget(createMetadataPanel(record));
    // Width leaves the image its full size beside the panel. Height is at least 400 so the panel's
    // sections have room under a small image.
    resize(shownImage.width() + PanelWidth, std::max(shownImage.height(), 400));
    // Must come before fitTexts, which measures with the fonts this style sheet sets.
    setStyleSheet(palette::themed(PreviewStyle) + palette::windowRules());
    fitTexts();
}

void ImagePreviewDialog::fitTexts()
{
    // ensurePolished applies the style sheet now, so the font and margins read below are the final
    // ones.
    titleLabel->ensurePolished();
    const QMargins padding = titleLabel->contentsMargins();
    // The title is elided to TitleLines lines at the panel's width less the label's margins. Its
    // full text is already in the tooltip and accessible name.
    titleLabel->setText(elideToLines(titleText, titleLabel->font(),
                                     PanelWidth - padding.left() - padding.right(), TitleLines));
    // Values no wider than the panel's sections, a long word broken where it must be: a wider
    // one would widen the whole panel past the dialog's edge.
    for (QLabel* value : wrappedValues) {
        value->ensurePolished();
        // Measured from the label's current text, so any text set before this call is what gets
        // broken.
        const QString whole = value->text();
        const QString shown = breakableWords(whole, value->fontMetrics(), ValueWidth);
        if (shown != whole) {
            value->setText(shown);
            // Screen readers get the unbroken value when the shown one has break points.
            value->setAccessibleName(whole);
        }
    }
    // Set only when addLinkRow made a clickable link; a non-openable address is a plain wrapped
    // value instead.
    if (linkLabel) {
        linkLabel->ensurePolished();
        // Always computed from the whole linkUrl, then shown through showLink so the href keeps
        // the full address.
        shownLinkUrl = breakableWords(linkUrl, linkLabel->fontMetrics(), ValueWidth);
        showLink(false);
    }
}

void ImagePreviewDialog::showLink(bool hovered)
{
    // The whole HTML is rebuilt because the colour lives inside the anchor; a style sheet :hover
    // rule cannot change it.
    linkLabel->setText(
        linkHtml(linkUrl, shownLinkUrl, hovered ? palette::accentHover : palette::accent));
}

void ImagePreviewDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example after restoring a minimised
    // window. Only a show made by the program places the dialog again.
    if (!event->spontaneous()) {
        placeOnScreen(this);
    }
}

QWidget* ImagePreviewDialog::createMetadataPanel(const ScreenshotRecord& record)
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("metadataPanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    // Fixed at PanelWidth, which ValueWidth and the title's elide width are both computed from.
    panel->setFixedWidth(PanelWidth);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 16);
    panelLayout->setSpacing(0);

    // The text goes in once the style sheet has given the title its font (fitTitle).
    const QString description = QString::fromStdString(record.description);
    // Created empty; fitTexts fills it from titleText.
    titleLabel = plainLabel(QString(), "metadataTitle", panel);
    // No indent beside the padding: a label with a border would add half an "x" to the left.
    titleLabel->setIndent(0);
    // titleText keeps the whole description; the label only ever shows the elided form.
    titleText = description.isEmpty() ? QStringLiteral("(No description)") : description;
    titleLabel->setToolTip(titleText);
    titleLabel->setAccessibleName(titleText);
    panelLayout->addWidget(titleLabel);

    auto* scroll = new QScrollArea(panel);
    scroll->setObjectName(QStringLiteral("metadataScroll"));
    // The content follows the scroll area's width and never scrolls sideways. A value wider than
    // ValueWidth would push the panel wide, which is why fitTexts breaks long words.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAccessibleName(QStringLiteral("Screenshot details"));
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("metadataContent"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(ContentMargin, 8, ContentMargin, 0);
    contentLayout->setSpacing(8);

    // Both the flag and the info are required, so every uploadInfo dereference below is reached
    // only when it holds a value.
    const bool uploaded = record.isUploaded && record.uploadInfo.has_value();
    const QString remoteUrl =
        uploaded ? QString::fromStdString(record.uploadInfo->remoteUrl) : QString();

    QVBoxLayout* status = addSection(contentLayout, QStringLiteral("Upload Status"), content);
    if (uploaded) {
        addUploadedBadges(status, record);
        status->addWidget(plainLabel(QStringLiteral("Profile:"), "metadataLabel", content));
        status->addWidget(plainLabel(QString::fromStdString(record.uploadInfo->profileName),
                                     "metadataValue", content));
        // A record uploaded without an address gets no link row.
        if (!remoteUrl.isEmpty()) {
            addLinkRow(status, remoteUrl);
        }
        status->addWidget(plainLabel(QStringLiteral("Uploaded:"), "metadataLabel", content));
        status->addWidget(plainLabel(formatTime(record.uploadInfo->uploadedAt, TimeText::Short),
                                     "metadataValue", content));
    } else {
        QLabel* badge = plainLabel(QStringLiteral("Not Uploaded"), "notUploadedBadge", content);
        badge->setAlignment(Qt::AlignCenter);
        status->addWidget(badge);
    }

    QVBoxLayout* capture =
        addSection(contentLayout, QStringLiteral("Capture Information"), content);
    capture->addWidget(plainLabel(QStringLiteral("Date:"), "metadataLabel", content));
    capture->addWidget(
        plainLabel(formatTime(record.capturedAt, TimeText::WithSeconds), "metadataValue", content));
    capture->addWidget(plainLabel(QStringLiteral("Filename:"), "metadataLabel", content));
    QLabel* filename =
        plainLabel(QString::fromStdString(record.filename), "metadataValue", content);
    // Wrapped, and listed for fitTexts, because a filename can be one long word with no break
    // point.
    filename->setWordWrap(true);
    wrappedValues << filename;
    capture->addWidget(filename);

    QVBoxLayout* system = addSection(contentLayout, QStringLiteral("System Information"), content);
    const SystemMetadata& m = record.metadata;
    // Pointers into record.metadata, read only within the loop below while record is alive.
    const std::pair<const char*, const std::string*> rows[] = {
        {"Hostname", &m.hostname},
        {"Username", &m.username},
        {"OS", &m.osName},
        {"OS Version", &m.osVersion},
        {"Active Window", &m.activeWindow},
        {"Active Process", &m.activeProcess}};
    for (const auto& [caption, value] : rows) {
        // addMetadataRow drops a row whose value is empty, caption included.
        addMetadataRow(system, QLatin1String(caption), QString::fromStdString(*value));
    }
    // Keeps the sections at the top when they are shorter than the scroll area.
    contentLayout->addStretch();

    // Set only after all rows are in, so the scroll area sizes the finished content.
    scroll->setWidget(content);
    panelLayout->addWidget(scroll, 1);
    return panel;
}

void ImagePreviewDialog::addMetadataRow(QVBoxLayout* layout, const QString& caption,
                                        const QString& value)
{
    // An empty value adds nothing, not even its caption.
    if (value.isEmpty()) {
        return;
    }
    // The section widget, so the labels join the section's background.
    QWidget* parent = layout->parentWidget();
    layout->addWidget(plainLabel(caption + QLatin1Char(':'), "metadataLabel", parent));
    QLabel* valueLabel = plainLabel(value, "metadataValue", parent);
    valueLabel->setWordWrap(true);
    wrappedValues << valueLabel;
    layout->addWidget(valueLabel);
}

void ImagePreviewDialog::addLinkRow(QVBoxLayout* layout, const QString& remoteUrl)
{
    QWidget* parent = layout->parentWidget();
    layout->addWidget(plainLabel(QStringLiteral("Link:"), "metadataLabel", parent));
    // Only an address that openableUrl accepts becomes a clickable link and a button.
    const std::optional<QUrl> url = openableUrl(remoteUrl);
    if (!url) {
        // Not an address a browser should be handed: shown, never opened.
        QLabel* text = plainLabel(remoteUrl, "metadataValue", parent);
        text->setWordWrap(true);
        wrappedValues << text;
        layout->addWidget(text);
        return;
    }
    auto* link = new QLabel(parent);
    link->setObjectName(QStringLiteral("metadataLink"));
    link->setTextFormat(Qt::RichText);
    // Clicking the anchor opens its href through Qt's desktop services, next to the button below.
    link->setOpenExternalLinks(true);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    link->setWordWrap(true);
    link->setAccessibleName(remoteUrl);
    // Remembered so fitTexts can break the shown address and showLink can recolour it. A record
    // has one address, so at most one such label exists.
    linkLabel = link;
    linkUrl = remoteUrl;
    shownLinkUrl = remoteUrl;
    showLink(false);
    // Queued: the label is in the middle of its own mouse handling when it reports the hover.
    connect(
        link, &QLabel::linkHovered, this,
        [this, hovered = false](const QString& anchor) mutable {
            if (hovered != !anchor.isEmpty()) {
                hovered = !anchor.isEmpty();
                showLink(hovered);
            }
        },
        Qt::QueuedConnection);
    layout->addWidget(link);
    auto* open = new QPushButton(QStringLiteral("Open in Browser"), parent);
    open->setObjectName(QStringLiteral("openInBrowserButton"));
    connect(open, &QPushButton::clicked, this,
            [target = *url] { QDesktopServices::openUrl(target); });
    layout->addWidget(open, 0, Qt::AlignLeft);
}

} // namespace quorvex::gui
