/*
 * Lists each provider type the factory reports and can create, shown by its display name with its
 * description as tooltip and an optional icon, and stores the type key as the row's UserRole data.
 * Next, Return or a double-click accepts while a row is current, and Cancel rejects. After
 * acceptance the caller reads the key through selectedAdapterType. The look combines the shared
 * setup-dialog sheet with this chooser's own rules, both passed through palette::themed.
 */
#include "gui/adapters/AdapterTypeDialog.h"

#include "gui/adapters/SetupDialogFrame.h"
#include "gui/NoticeBox.h"
#include "gui/Palette.h"
#include "providers/ProviderFactory.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvex::gui {

namespace {

// Rules for this chooser only; the @ names go through palette::themed before use.
const char* const chooserRules = R"(
#titleLabel { color: @text; font-size: 18px; font-weight: bold; padding: 8px 0px; }
#providerList {
    background-color: @panel; color: @text; border: 1px solid @field; border-radius: 8px;
    padding: 6px;
}
#providerList::item { padding: 12px; border-radius: 6px; margin: 2px 0px; }
#providerList::item:hover { background-color: @border; }
#providerList::item:selected { background-color: @accent; color: @windowBackground; }
QPushButton {
    background-color: @field; color: @text; border: 2px solid @border; border-radius: 8px;
    font-size: 14px; font-weight: 600; padding: 10px 20px;
}
QPushButton:hover { background-color: @border; border-color: @borderHover; }
QPushButton:pressed { background-color: @borderHover; }
QPushButton:disabled { background-color: @panel; color: @textMuted; border-color: @field; }
)";

} // namespace

AdapterTypeDialog::AdapterTypeDialog(QWidget* parent) : FramelessDialog(parent)
{
    setupUi();
    // The chooser's rules come after the family sheet, so they win where both set the same
    // property.
    setStyleSheet(SetupDialogFrame::familyStyleSheet() + palette::themed(chooserRules));
    setWindowTitle("Select Adapter Type");
    setWindowFlags(frameFlags);
    setMinimumSize(400, 300);
    resize(450, 400);
    setModal(true);
}

void AdapterTypeDialog::setupUi()
{
    QWidget* container = addMainContainer();
    auto* layout = new QVBoxLayout(container);
    layout->setSpacing(20);
    layout->setContentsMargins(24, 24, 24, 24);

    auto* scrollArea = new QScrollArea(container);
    // The content follows the viewport's width; with the horizontal bar off, long names never
    // scroll sideways.
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No parent here: setWidget below makes the scroll area its owner.
    auto* content = new QWidget();
    content->setObjectName("scrollContent");
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setSpacing(20);
    contentLayout->setContentsMargins(0, 0, 0, 0);

    auto* title = new QLabel("Select an adapter type:", content);
    title->setObjectName("titleLabel");
    contentLayout->addWidget(title);

    providerList = new QListWidget(content);
    providerList->setObjectName("providerList");
    // A list is not named by a label beside it.
    providerList->setAccessibleName("Select an adapter type");
    providerList->setIconSize(QSize(24, 24));
    connect(providerList, &QListWidget::itemDoubleClicked, this,
            &AdapterTypeDialog::onItemDoubleClicked);
    contentLayout->addWidget(providerList, 1);
    // The list takes the free height through its stretch factor of 1; the stretch below it only
    // takes what the list leaves.
    contentLayout->addStretch();
    scrollArea->setWidget(content);
    // The arrow keys belong to the list, not to the area around it.
    scrollArea->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(scrollArea, 1);

    const QString iconFolder = QCoreApplication::applicationDirPath() + "/assets/icons/";
    for (const std::string& key : ProviderFactory::availableTypes()) {
        // An instance is made only to read its display name and description, and it is destroyed
        // at the end of each pass.
        const std::unique_ptr<Provider> provider = ProviderFactory::create(key);
        // A type the factory cannot create is not offered.
        if (!provider) {
            continue;
        }
        auto* item = new QListWidgetItem(QString::fromStdString(provider->displayName()));
        item->setData(Qt::UserRole, QString::fromStdString(key));
        item->setToolTip(QString::fromStdString(provider->description()));
        const QString iconPath = iconFolder + QString::fromStdString(key) + ".png";
        // Without its PNG under assets/icons, a row simply has no icon.
        if (QFileInfo(iconPath).isFile()) {
            item->setIcon(QIcon(iconPath));
        }
        providerList->addItem(item);
    }
    if (providerList->count() > 0) {
        // The first row starts current, so Next or Return works without a click.
        providerList->setCurrentRow(0);
    }
    // Focus on the list lets the arrow keys and Return act at once.
    providerList->setFocus();

    auto* footer = new QWidget(container);
    footer->setObjectName("dialogFooter");
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(0, 16, 0, 0);
    footerLayout->addStretch();
    cancelButton = new QPushButton("Cancel", footer);
    cancelButton->setFixedSize(120, 40);
    connect(cancelButton, &QPushButton::clicked, this, &AdapterTypeDialog::onCancel);
    footerLayout->addWidget(cancelButton);
    nextButton = new QPushButton("Next", footer);
    nextButton->setObjectName("primaryButton");
    nextButton->setFixedSize(120, 40);
    // With no rows, Next stays disabled.
    nextButton->setEnabled(providerList->count() > 0);
    // Return in the list is Next; without it the dialog's first button, Cancel, takes it.
    nextButton->setDefault(true);
    connect(nextButton, &QPushButton::clicked, this, &AdapterTypeDialog::onOk);
    footerLayout->addWidget(nextButton);
    layout->addWidget(footer);
}

std::string AdapterTypeDialog::selectedAdapterType() const
{
    const QListWidgetItem* item = providerList->currentItem();
    // No current row gives an empty key.
    return item ? item->data(Qt::UserRole).toString().toStdString() : std::string();
}

void AdapterTypeDialog::onItemDoubleClicked(QListWidgetItem* item)
{
    if (item) {
        // Made current before accepting, so selectedAdapterType returns the double-clicked row's
        // key.
        providerList->setCurrentItem(item);
        accept();
    }
}

void AdapterTypeDialog::onOk()
{
    // Accepting without a current row would leave the caller an empty type key.
    if (!providerList->currentItem()) {
        NoticeBox::warning(this, "No Selection", "Please select an adapter type.");
        return;
    }
    accept();
}

void AdapterTypeDialog::onCancel()
{
    reject();
}

} // namespace quorvex::gui
