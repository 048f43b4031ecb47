#include "SetupDialogFrame.h"

#include "FramelessDialog.h"
#include "LoadingIndicator.h"
#include "NoScrollFilter.h"
#include "ScrollCaptureFilter.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBrowser>
#include <QTransform>
#include <QVBoxLayout>

namespace quorvex::gui {

namespace {

const char* const familyRules = R"(
* { outline: none; }
QScrollArea, #scrollContent, #dialogFooter { background: transparent; border: none; }
#primaryButton {
    background-color: #89b4fa; color: #1e1e2e; border: none; border-radius: 8px;
    font-size: 14px; font-weight: 600; padding: 10px 20px;
}
#primaryButton:hover { background-color: #b4befe; }
#primaryButton:pressed { background-color: #74c7ec; }
#primaryButton:disabled { background-color: #45475a; color: #6c7086; }
QScrollBar:vertical { background: #1e1e2e; width: 10px; border-radius: 5px; margin: 2px; }
QScrollBar::handle:vertical {
    background: #45475a; border-radius: 5px; min-height: 30px; margin: 2px;
}
QScrollBar::handle:vertical:hover { background: #585b70; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
)";

const char* const setupRules = R"(
QLabel { color: #a6adc8; }
QGroupBox#settingsGroup {
    background-color: #262637; color: #cdd6f4; border: 1px solid #313244; border-radius: 12px;
    margin-top: 16px; padding: 24px 20px 20px 20px;
}
QGroupBox#settingsGroup::title {
    subcontrol-origin: margin; subcontrol-position: top left; left: 20px; padding: 4px 12px;
    background-color: #262637; color: #cdd6f4; border: 1px solid #313244; border-radius: 6px;
    font-weight: bold;
}
QLineEdit, QComboBox {
    background-color: #313244; color: #cdd6f4; border: 2px solid #45475a; border-radius: 6px;
    padding: 8px 12px; min-height: 20px;
}
QLineEdit:hover, QComboBox:hover { background-color: #3a3b4f; border-color: #585b70; }
QLineEdit:focus, QComboBox:focus { border-color: #89b4fa; }
QComboBox:disabled { background-color: #262637; color: #6c7086; }
QComboBox::drop-down {
    subcontrol-origin: padding; subcontrol-position: top right; width: 30px;
    background-color: #45475a; border-left: 1px solid #45475a;
    border-top-right-radius: 4px; border-bottom-right-radius: 4px;
}
QComboBox::down-arrow { image: url(:/icons/chevron.png); width: 12px; height: 12px; }
QComboBox QAbstractItemView {
    background-color: #313244; color: #cdd6f4; border: 1px solid #45475a; padding: 0px;
    selection-background-color: #45475a;
}
QComboBox QAbstractItemView::item { padding: 12px 16px; border-radius: 4px; }
QPushButton {
    background-color: #313244; color: #cdd6f4; border: 2px solid #45475a; border-radius: 8px;
    font-weight: 600; padding: 8px 16px;
}
QPushButton:hover { background-color: #45475a; border-color: #585b70; }
QPushButton:pressed { background-color: #585b70; }
QPushButton:disabled { background-color: #262637; color: #6c7086; border-color: #313244; }
#statusLabel { font-style: italic; }
)";

const char* const instructionsRules =
    "QTextBrowser { background-color: #262637; color: #cdd6f4; border: 1px solid #45475a; "
    "border-radius: 6px; padding: 8px; }";

const char* const toggleRules =
    "QPushButton { background-color: #313244; border: 1px solid #45475a; border-radius: 12px; "
    "padding: 0px; }\n"
    "QPushButton:hover { background-color: #45475a; border: 1px solid #585b70; }";

QIcon chevronIcon(bool turned)
{
    QPixmap chevron(QStringLiteral(":/icons/chevron.png"));
    if (turned) {
        chevron = chevron.transformed(QTransform().rotate(180));
    }
    return QIcon(chevron);
}

} // namespace

SetupDialogFrame::SetupDialogFrame(QWidget* parent) : AdapterDialog(parent)
{
    setWindowFlags(FramelessDialog::frameFlags);
}

QString SetupDialogFrame::familyStyleSheet()
{
    return FramelessDialog::frameStyleSheet() + QString::fromUtf8(familyRules);
}

QString SetupDialogFrame::styleSheetText()
{
    return familyStyleSheet() + QString::fromUtf8(setupRules);
}

void SetupDialogFrame::setStatus(const QString& text, bool success)
{
    statusLabel->setText(text);
    statusLabel->setStyleSheet(success ? QStringLiteral("color: #a6e3a1")
                                       : QStringLiteral("color: #f38ba8"));
}

void SetupDialogFrame::setProfileName(const std::string& name)
{
    if (profileNameEdit) {
        profileNameEdit->setText(QString::fromStdString(name));
    }
}

void SetupDialogFrame::buildFrame(const QString& saveText)
{
    auto* outerLayout = new QVBoxLayout(this);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    outerLayout->setSpacing(0);
    mainContainer = new QWidget(this);
    mainContainer->setObjectName("mainContainer");
    mainContainer->setAttribute(Qt::WA_StyledBackground);
    outerLayout->addWidget(mainContainer);

    auto* containerLayout = new QVBoxLayout(mainContainer);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->setSpacing(0);

    scrollArea = new QScrollArea(mainContainer);
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollContent = new QWidget();
    scrollContent->setObjectName("scrollContent");
    contentLayout = new QVBoxLayout(scrollContent);
    contentLayout->setSpacing(20);
    contentLayout->setContentsMargins(24, 24, 24, 24);
    scrollArea->setWidget(scrollContent);
    containerLayout->addWidget(scrollArea, 1);

    auto* footer = new QWidget(mainContainer);
    footer->setObjectName("dialogFooter");
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(24, 16, 24, 24);
    footerLayout->addStretch();
    cancelButton = new QPushButton("Cancel", footer);
    cancelButton->setFixedSize(120, 40);
    connect(cancelButton, &QPushButton::clicked, this, &SetupDialogFrame::onCancel);
    footerLayout->addWidget(cancelButton);
    saveButton = new QPushButton(saveText, footer);
    saveButton->setObjectName("primaryButton");
    saveButton->setFixedSize(160, 40);
    saveButton->setEnabled(false);
    connect(saveButton, &QPushButton::clicked, this, &SetupDialogFrame::onSave);
    footerLayout->addWidget(saveButton);
    containerLayout->addWidget(footer);
}

QFormLayout* SetupDialogFrame::addGroup(const QString& title)
{
    auto* group = new QGroupBox(title, scrollContent);
    group->setObjectName("settingsGroup");
    auto* form = new QFormLayout(group);
    form->setSpacing(12);
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    contentLayout->addWidget(group);
    return form;
}

QHBoxLayout* SetupDialogFrame::addStatusRow(QFormLayout* form)
{
    auto* row = new QHBoxLayout();
    statusLabel = new QLabel(this);
    statusLabel->setObjectName("statusLabel");
    // Server messages end up here: never let them be taken for markup.
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setWordWrap(true);
    row->addWidget(statusLabel, 1);
    loadingIndicator = new LoadingIndicator(this);
    loadingIndicator->hide();
    row->addWidget(loadingIndicator);
    form->addRow(row);
    return row;
}

QTextBrowser* SetupDialogFrame::addInstructionsPanel(QFormLayout* form, const QString& html,
                                                     int maxHeight)
{
    instructionsPanel = new QTextBrowser(this);
    instructionsPanel->setObjectName("instructionsPanel");
    instructionsPanel->setOpenExternalLinks(true);
    instructionsPanel->setHtml(html);
    instructionsPanel->setMaximumHeight(maxHeight);
    instructionsPanel->setStyleSheet(QString::fromUtf8(instructionsRules));
    installScrollCaptureFilter(instructionsPanel);
    form->addRow(instructionsPanel);
    return instructionsPanel;
}

QPushButton* SetupDialogFrame::addInstructionsToggle()
{
    instructionsToggle = new QPushButton(this);
    instructionsToggle->setFixedSize(24, 24);
    instructionsToggle->setCursor(Qt::PointingHandCursor);
    instructionsToggle->setToolTip("Show configuration instructions");
    instructionsToggle->setIcon(chevronIcon(false));
    instructionsToggle->setIconSize(QSize(12, 12));
    instructionsToggle->setStyleSheet(QString::fromUtf8(toggleRules));
    connect(instructionsToggle, &QPushButton::clicked, this,
            &SetupDialogFrame::toggleInstructionsPanel);
    return instructionsToggle;
}

void SetupDialogFrame::finishFrame()
{
    contentLayout->addStretch();
    installNoScrollFilter(this);
}

void SetupDialogFrame::startBusy()
{
    loadingIndicator->start();
}

void SetupDialogFrame::stopBusy()
{
    loadingIndicator->stop();
}

void SetupDialogFrame::toggleInstructionsPanel()
{
    if (!instructionsPanel) {
        return;
    }
    // isHidden rather than isVisible: the answer must not depend on the dialog being shown.
    const bool opening = instructionsPanel->isHidden();
    instructionsPanel->setVisible(opening);
    if (instructionsToggle) {
        instructionsToggle->setIcon(chevronIcon(opening));
    }
}

void SetupDialogFrame::showEvent(QShowEvent* event)
{
    AdapterDialog::showEvent(event);
    centerOnPrimaryScreen(this);
}

void SetupDialogFrame::onCancel()
{
    reject();
}

} // namespace quorvex::gui
