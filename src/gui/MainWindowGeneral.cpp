// The General and About pages of the settings window.
#include "gui/MainWindow.h"

#include "gui/BehaviorSettings.h"
#include "gui/Palette.h"
#include "gui/PathField.h"

#include "config/ConfigManager.h"
#include "storage/ScreenshotStore.h"
#include "util/FileUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

namespace quorvex::gui {

namespace fs = std::filesystem;

namespace {

const char* const productPage = "https://quorvex.app";

// Goes through file_util::pathToUtf8 so the text handed to QString::fromStdString is UTF-8, which
// is how that call reads a std::string.
QString pathText(const fs::path& path)
{
    return QString::fromStdString(file_util::pathToUtf8(path));
}

// The default folder as text. It is the field's placeholder, the folder dialog's starting point
// and the folder opened when the field is empty, and error messages name it when the entry was
// empty.
QString defaultFolderText()
{
    return pathText(ConfigManager::getScreenshotsDir());
}

// An empty path leaves the field empty, so its "Default: ..." placeholder shows. Any other path is
// written out as text.
void showSaveLocation(QLineEdit* field, const fs::path& dir)
{
    field->setText(dir.empty() ? QString() : pathText(dir));
}

// Gives the Screenshot Settings and Behavior groups the same object name and spacing. The form is
// created with the group as parent, so it becomes the group's layout, and WrapAllRows puts each
// label on its own line above its field.
QFormLayout* settingsForm(QGroupBox* group)
{
    group->setObjectName(QStringLiteral("settingsGroup"));
    auto* form = new QFormLayout(group);
    form->setSpacing(12);
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    return form;
}

// Why a chosen save location cannot be used; empty when it can. The folder is made (0700) and
// tried here, so that a location that is taken is one every later capture can be stored in.
QString saveLocationProblem(const fs::path& dir)
{
    // An empty path is let through, since it stands for the default folder. A relative one such as
    // "shots" is refused before anything is made on disk.
    if (!dir.empty() && !dir.is_absolute()) {
        return QStringLiteral("it is not a full folder path, such as %1").arg(defaultFolderText());
    }
    // Any failure from prepareFolder becomes the reason, using its details text.
    if (auto ready = ScreenshotStore::prepareFolder(dir); !ready) {
        return QString::fromStdString(ready.error().details);
    }
    return {};
}

} // namespace

// Builds a page whose only child is a borderless scroll area. Callers get the scrolled inner
// widget through content and add their groups to its QVBoxLayout, which they reach by casting
// content->layout(). The caller must pass a valid pointer.
QWidget* MainWindow::createScrollingPage(QWidget** content)
{
    auto* page = new QWidget();
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    auto* scrollArea = new QScrollArea(page);
    // Resizable, so the inner widget is sized to the viewport's width. With the horizontal bar
    // off, content fits the width and only scrolls vertically.
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No stop of its own between the controls: Tab scrolls to each of them anyway.
    scrollArea->setFocusPolicy(Qt::NoFocus);
    auto* inner = new QWidget();
    inner->setObjectName(QStringLiteral("scrollContent"));
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setSpacing(20);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    // The layout is built on inner before inner goes into the scroll area, so the area sees its
    // finished size hint.
    scrollArea->setWidget(inner);
    pageLayout->addWidget(scrollArea);
    *content = inner;
    return page;
}

QWidget* MainWindow::createGeneralPage()
{
    QWidget* content = nullptr;
    QWidget* page = createScrollingPage(&content);
    // The cast relies on createScrollingPage having given content a QVBoxLayout.
    auto* contentLayout = static_cast<QVBoxLayout*>(content->layout());

    auto* group = new QGroupBox(QStringLiteral("Screenshot Settings"), content);
    QFormLayout* form = settingsForm(group);

    // Only a label: no control and no stored setting lies behind the format.
    auto* format = new QLabel(QStringLiteral("PNG"), group);
    format->setStyleSheet(palette::themed("color: @text; font-weight: bold;"));
    form->addRow(QStringLiteral("Image Format:"), format);

    auto* locationRow = new QWidget(group);
    auto* locationLayout = new QHBoxLayout(locationRow);
    locationLayout->setContentsMargins(0, 0, 0, 0);
    locationLayout->setSpacing(8);
    auto* location = new PathField(locationRow);
    location->setObjectName(QStringLiteral("saveLocationEdit"));
    // The row's label names the row's layout, which a screen reader does not see.
    location->setAccessibleName(QStringLiteral("Save Location"));
    location->setFixedHeight(40);
    // The placeholder shows only while the field is empty, which is how a stored empty path,
    // meaning the default folder, appears.
    location->setPlaceholderText(QStringLiteral("Default: ") + defaultFolderText());
    // Stretch 1 gives the field all the width the two fixed 110-pixel buttons leave.
    locationLayout->addWidget(location, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse"), locationRow);
    auto* openFolder = new QPushButton(QStringLiteral("Open Folder"), locationRow);
    for (QPushButton* button : {browse, openFolder}) {
        button->setObjectName(QStringLiteral("secondaryButton"));
        button->setFixedSize(110, 40);
        locationLayout->addWidget(button);
    }
    form->addRow(QStringLiteral("Save Location:"), locationRow);

    auto* storageMode = new QComboBox(group);
    storageMode->setObjectName(QStringLiteral("storageModeCombo"));
    // Each item carries its StorageMode as int data. Reading and restoring go through currentData
    // and findData, never through positions, so the item order can change freely.
    storageMode->addItem(QStringLiteral("Save locally and upload"),
                         static_cast<int>(StorageMode::both));
    storageMode->addItem(QStringLiteral("Save locally only"),
                         static_cast<int>(StorageMode::localOnly));
    storageMode->addItem(QStringLiteral("Upload only (don't keep local)"),
                         static_cast<int>(StorageMode::onlineOnly));
    form->addRow(QStringLiteral("Storage Mode:"), storageMode);
    contentLayout->addWidget(group);

    // The stored values go in before the handlers are connected: building the page saves nothing.
    if (const auto config = ConfigManager::instance().getConfig()) {
        showSaveLocation(location, config.value().screenshotDir);
        const int index = storageMode->findData(static_cast<int>(config.value().storageMode));
        // A stored mode with no matching item leaves the first item, "Save locally and upload", on
        // screen without saving it, since no handler is connected yet.
        if (index >= 0) {
            storageMode->setCurrentIndex(index);
        }
    }
    connect(browse, &QPushButton::clicked, this,
            [this, location] { browseSaveLocation(location); });
    // editingFinished fires on Return and when the field loses focus. The raw text is passed on,
    // and applySaveLocation trims it and ignores an unchanged value.
    connect(location, &QLineEdit::editingFinished, this,
            [this, location] { applySaveLocation(location, location->text()); });
    connect(openFolder, &QPushButton::clicked, this,
            [this, location] { openSaveFolder(location); });
    // This signal also fires when code sets the index, which is why changeStorageMode blocks it
    // while putting an old value back.
    connect(storageMode, &QComboBox::currentIndexChanged, this,
            [this, storageMode] { changeStorageMode(storageMode); });

    contentLayout->addWidget(createBehaviorGroup(content));

    auto* test = new QPushButton(QStringLiteral("Test Screenshot Capture"), content);
    test->setObjectName(QStringLiteral("primaryButton"));
    test->setFixedHeight(40);
    connect(test, &QPushButton::clicked, this, &MainWindow::onTestCapture);
    contentLayout->addWidget(test);
    // The stretch keeps the groups and the test button at the top when the page is taller than its
    // content.
    contentLayout->addStretch();
    return page;
}

// Each check box's object name is the key changeBehavior dispatches on, so the names in this table
// and the strings compared there must match.
QWidget* MainWindow::createBehaviorGroup(QWidget* parent)
{
    auto* group = new QGroupBox(QStringLiteral("Behavior"), parent);
    QFormLayout* form = settingsForm(group);
    // Read once while building. Later toggles read the settings again rather than using this copy.
    const BehaviorSettings behavior = BehaviorSettings::current();
    struct Box {
        const char* text;
        const char* name;
        bool checked;
    };
    const Box boxes[] = {
        {"Start at login", "startAtLoginCheck", autostart::isEnabled()},
        {"Minimize to tray on close", "minimizeToTrayCheck", behavior.minimizeToTray},
        {"Show notifications", "showNotificationsCheck", behavior.showNotifications},
    };
    for (const Box& entry : boxes) {
        auto* box = new QCheckBox(QString::fromLatin1(entry.text), group);
        box->setObjectName(QString::fromLatin1(entry.name));
        box->setChecked(entry.checked);
        // The box is captured so the single handler knows which setting changed.
        connect(box, &QCheckBox::toggled, this,
                [this, box](bool checked) { changeBehavior(box, checked); });
        form->addRow(box);
    }
    return group;
}

// "Start at login" goes to autostart with this executable's path. The other two boxes read the
// stored BehaviorSettings, change one flag and store the whole set. Any box name other than the
// first two is treated as "Show notifications".
void MainWindow::changeBehavior(QCheckBox* box, bool checked)
{
    // Starts as success so each branch only has to overwrite it with its own outcome.
    Result<void> saved = Result<void>::success();
    if (box->objectName() == QLatin1String("startAtLoginCheck")) {
        saved =
            autostart::setEnabled(checked, QCoreApplication::applicationFilePath().toStdString());
    } else {
        // Read just before the change, so the flag not being toggled keeps its stored value.
        BehaviorSettings behavior = BehaviorSettings::current();
        if (box->objectName() == QLatin1String("minimizeToTrayCheck")) {
            behavior.minimizeToTray = checked;
        } else {
            behavior.showNotifications = checked;
        }
        saved = BehaviorSettings::store(behavior);
    }
    if (!saved) {
        // On failure the box goes back to its old state. The blocker stops that setChecked from
        // emitting toggled and calling this again with the reverted value.
        const QSignalBlocker blocker(box);
        box->setChecked(!checked);
        showMessage(true, QStringLiteral("Error"),
                    QString::fromStdString(saved.error().message + "\n" + saved.error().details));
    }
}

void MainWindow::browseSaveLocation(QLineEdit* field)
{
    // The dialog opens at the folder typed in the field, or at the default folder when the field
    // is empty.
    const QString start = field->text().isEmpty() ? defaultFolderText() : field->text();
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Select Screenshot Folder"), start, QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string, and nothing changes.
    if (chosen.isEmpty()) {
        return;
    }
    // The field shows the choice first. If applying fails, applySaveLocation sets it back to the
    // stored location.
    field->setText(chosen);
    applySaveLocation(field, chosen);
}

void MainWindow::applySaveLocation(QLineEdit* field, const QString& text)
{
    // Trimming turns "  /data/shots  " into "/data/shots", and an entry of only spaces into the
    // empty default.
    const QString chosen = text.trimmed();
    const fs::path dir = file_util::utf8ToPath(chosen.toStdString());
    auto current = ConfigManager::instance().getConfig();
    // Leaving the field unchanged also fires editingFinished. Returning here means that saves
    // nothing and shows no "Settings Saved".
    if (current && current.value().screenshotDir == dir) {
        return;
    }
    QString problem;
    // The checks run in order and the first failure wins. The config is written only after the
    // folder has passed saveLocationProblem.
    if (!current) {
        problem = QString::fromStdString(current.error().message);
    } else if (const QString reason = saveLocationProblem(dir); !reason.isEmpty()) {
        problem = QStringLiteral("%1 cannot be used: %2")
                      .arg(chosen.isEmpty() ? defaultFolderText() : chosen, reason);
    } else if (auto saved = ConfigManager::instance().update(
                   [&dir](AppConfig& config) { config.screenshotDir = dir; });
               !saved) {
        problem = QString::fromStdString(saved.error().message);
    }
    if (!problem.isEmpty()) {
        // The field shows what is in force; it is put back before the box takes the focus.
        showSaveLocation(field, current ? current.value().screenshotDir : fs::path());
        showMessage(true, QStringLiteral("Error"),
                    QStringLiteral("The save location was not changed.\n") + problem);
        return;
    }
    // The store is switched and the images page reloaded only after the new location is saved in
    // the config.
    ScreenshotStore::useFolder(dir);
    refreshImagesPage();
    emit notificationRequested(QStringLiteral("Settings Saved"),
                               QStringLiteral("Save location updated"), NotificationType::Info,
                               3000);
}

// Uses the field's current text, not the stored config, so a location that is typed but not yet
// applied is what opens. The folder is made first so the file manager has something to show.
void MainWindow::openSaveFolder(QLineEdit* field)
{
    const QString folder =
        field->text().trimmed().isEmpty() ? defaultFolderText() : field->text().trimmed();
    // If the folder cannot be made, the error text is shown and nothing is opened.
    if (auto made = file_util::makePrivateDirectories(file_util::utf8ToPath(folder.toStdString()));
        made.isError()) {
        showMessage(true, QStringLiteral("Error"),
                    QStringLiteral("The folder cannot be opened.\n") +
                        QString::fromStdString(made.error()));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void MainWindow::changeStorageMode(QComboBox* combo)
{
    // The mode comes from the item's data, not its position.
    const auto mode = static_cast<StorageMode>(combo->currentData().toInt());
    if (auto saved = ConfigManager::instance().setStorageMode(mode); !saved) {
        const auto stored = ConfigManager::instance().getConfig();
        // The combo goes back to the stored mode. If the config cannot be read, or its mode has no
        // item, it goes to the first item instead.
        const int index =
            stored ? combo->findData(static_cast<int>(stored.value().storageMode)) : -1;
        {
            // Without the blocker, setCurrentIndex would emit currentIndexChanged and call this
            // method again. The braces release the blocker before the message box, so later
            // choices are heard again.
            const QSignalBlocker blocker(combo);
            combo->setCurrentIndex(index >= 0 ? index : 0);
        }
        showMessage(true, QStringLiteral("Error"),
                    QStringLiteral("The storage mode was not changed.\n") +
                        QString::fromStdString(saved.error().message));
        return;
    }
    emit notificationRequested(QStringLiteral("Settings Saved"),
                               QStringLiteral("Storage mode updated"), NotificationType::Info,
                               3000);
}

QWidget* MainWindow::createAboutPage()
{
    QWidget* content = nullptr;
    QWidget* page = createScrollingPage(&content);
    auto* layout = static_cast<QVBoxLayout*>(content->layout());
    // Centres the whole column, so the icon, labels and link row sit in the middle of the page.
    layout->setAlignment(Qt::AlignCenter);

    auto* icon = new QLabel(content);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setFixedSize(128, 128);
    icon->setAlignment(Qt::AlignCenter);
    const QPixmap picture(QStringLiteral(":/icons/app_icon.png"));
    // A null pixmap means the resource could not be loaded, so an 80-pixel emoji is shown in its
    // place.
    if (picture.isNull()) {
        icon->setText(QStringLiteral("📸"));
        icon->setStyleSheet(QStringLiteral("font-size: 80px;"));
    } else {
        // KeepAspectRatio keeps the shape: a 256×128 image becomes 128×64 inside the 128×128
        // label.
        icon->setPixmap(picture.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    // Returns the label so a caller can set more on it, as the description does with word wrap.
    auto addLabel = [content, layout](const char* name, const QString& text) {
        auto* label = new QLabel(text, content);
        label->setObjectName(QString::fromLatin1(name));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label, 0, Qt::AlignHCenter);
        return label;
    };
    addLabel("aboutName", QStringLiteral("Quorvex"));
    addLabel("aboutVersion", QStringLiteral("Version 1.0.0"));
    addLabel("aboutDescription",
             QStringLiteral("Cross-Platform Screenshot & Issue Capture Tool\n\nQuickly capture "
                            "screenshots and create issues in your favorite\nproject management "
                            "tool with automatic metadata collection."))
        ->setWordWrap(true);

    auto* linkRow = new QWidget(content);
    auto* linkLayout = new QHBoxLayout(linkRow);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    linkLayout->setSpacing(12);
    linkLayout->setAlignment(Qt::AlignCenter);
    auto* website = new QPushButton(QStringLiteral("Website"), linkRow);
    website->setObjectName(QStringLiteral("aboutWebsiteButton"));
    website->setCursor(Qt::PointingHandCursor);
    website->setToolTip(QStringLiteral("Open Quorvex website"));
    // The lambda captures nothing. It opens productPage through the desktop's URL handler.
    connect(website, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(productPage))); });
    linkLayout->addWidget(website);
    layout->addWidget(linkRow, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

} // namespace quorvex::gui
