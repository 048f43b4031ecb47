// The Providers page of the settings window: the profile rows, choosing the active profile, and
// adding, editing and removing profiles.
#include "gui/MainWindow.h"

#include "gui/adapters/SetupDialogs.h"
#include "gui/ConfirmDialog.h"
#include "gui/ProfileListItem.h"

#include "config/ConfigManager.h"

#include <QGroupBox>
#include <QLayoutItem>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <memory>

namespace quorvex::gui {

namespace {

// QString::fromStdString reads the bytes as UTF-8. Profile names and provider types from the
// config go through this helper.
QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// Sets the profilesLayout and addAdapterButton members. refreshProfileList uses both and checks
// each for null, so it can run before or after this page exists.
QWidget* MainWindow::createProvidersPage()
{
    auto* page = new QWidget();
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(20);

    auto* group = new QGroupBox(QStringLiteral("Profiles"), page);
    group->setObjectName(QStringLiteral("settingsGroup"));
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setSpacing(12);

    auto* scrollArea = new QScrollArea(group);
    scrollArea->setObjectName(QStringLiteral("profilesScrollArea"));
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setFocusPolicy(Qt::NoFocus);
    // Mouse tracking on the area, its viewport and the container, together with WA_Hover, lets
    // hover reach the rows without a button held.
    scrollArea->setMouseTracking(true);
    scrollArea->viewport()->setMouseTracking(true);

    auto* container = new QWidget();
    container->setObjectName(QStringLiteral("profilesContainer"));
    container->setAttribute(Qt::WA_Hover);
    container->setMouseTracking(true);
    // refreshProfileList later finds the container again through this layout's parentWidget.
    profilesLayout = new QVBoxLayout(container);
    profilesLayout->setSpacing(4);
    profilesLayout->setContentsMargins(0, 0, 0, 0);
    scrollArea->setWidget(container);
    // Stretch 1 gives the list all spare height, and the button keeps its fixed 40 pixels below
    // it.
    groupLayout->addWidget(scrollArea, 1);
    // The first rows before the button, so that Tab reaches them first.
    refreshProfileList();

    addAdapterButton = new QPushButton(QStringLiteral("+ Add Adapter"), group);
    addAdapterButton->setObjectName(QStringLiteral("primaryButton"));
    addAdapterButton->setFixedHeight(40);
    connect(addAdapterButton, &QPushButton::clicked, this, &MainWindow::onAddAdapter);
    groupLayout->addWidget(addAdapterButton);

    pageLayout->addWidget(group, 1);
    return page;
}

void MainWindow::refreshProfileList()
{
    // Until createProvidersPage has run there is no layout to fill.
    if (!profilesLayout) {
        return;
    }
    // A row chosen from the keyboard is replaced by its new row: the focus goes with it, to the
    // row of the same profile, or to the one now in its place when that profile is gone.
    QString focusedName;
    int focusedIndex = -1;
    if (QWidget* focused = window()->focusWidget()) {
        int index = 0;
        // index counts rows in profileItems' iteration order. The same order is used below to find
        // the row that takes the focus once the old one is gone.
        for (auto it = profileItems.cbegin(); it != profileItems.cend(); ++it, ++index) {
            // isAncestorOf also matches focus inside a row, such as on its "..." button.
            if (it.value() == focused || it.value()->isAncestorOf(focused)) {
                focusedName = it.key();
                focusedIndex = index;
            }
        }
        // Hidden with the focus, the row would hand it down the window (and scroll the list).
        if (focusedIndex >= 0) {
            focused->clearFocus();
        }
    }
    // The rebuild often runs inside a row's own signal: the rows go through the event loop.
    while (QLayoutItem* item = profilesLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once, so the old rows vanish now even though they are deleted later.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    profileItems.clear();

    const auto config = ConfigManager::instance().getConfig();
    // If the config cannot be read, the list stays empty and the focus is not restored.
    if (!config) {
        return;
    }
    QWidget* container = profilesLayout->parentWidget();

    // "None" is always the first row and is keyed by the empty string, which matches an empty
    // activeProfile in updateActiveProfileMarks.
    auto* none = new ProfileListItem(QStringLiteral("None"), QStringLiteral("none"), container);
    // TabFocus lets Tab reach the row, but a click does not give it focus.
    none->setFocusPolicy(Qt::TabFocus);
    none->setEllipsisEnabled(false);
    connect(none, &ProfileListItem::clicked, this, &MainWindow::clearActiveProfile);
    profilesLayout->addWidget(none);
    profileItems.insert(QString(), none);
    ProfileListItem* lastRow = none;

    for (const auto& [name, profile] : config.value().profiles) {
        const QString profileName = fromUtf8(name);
        auto* row = new ProfileListItem(profileName, fromUtf8(profile.providerType), container);
        row->setFocusPolicy(Qt::TabFocus);
        // The name is captured, not the row, so the handler only depends on the profile's name.
        connect(row, &ProfileListItem::clicked, this,
                [this, profileName] { selectProfile(profileName); });
        // Removing and editing open dialogs with event loops of their own, in which the list may
        // be rebuilt: they run once the row's signal (and the row's menu) has returned.
        connect(
            row, &ProfileListItem::deleteRequested, this,
            [this, profileName] {
                // onRemoveProfile takes no argument, so the name is passed through this member.
                pendingRemovalName = profileName;
                onRemoveProfile();
            },
            Qt::QueuedConnection);
        connect(
            row, &ProfileListItem::editRequested, this,
            [this, profileName] { onEditProfile(profileName); }, Qt::QueuedConnection);
        profilesLayout->addWidget(row);
        profileItems.insert(profileName, row);
        lastRow = row;
    }
    // The stretch keeps the rows at the top when there are fewer than fill the area.
    profilesLayout->addStretch();
    // The rows (and their "..." buttons) come before "+ Add Adapter", as they are shown; a
    // rebuild adds them at the end of the window's order.
    QWidget* lastInList = lastRow;
    // Walks the focus chain while it stays inside the last row and keeps the last widget there
    // that accepts focus, such as the "..." button, so that Tab goes from it to "+ Add Adapter".
    for (QWidget* widget = lastRow->nextInFocusChain(); lastRow->isAncestorOf(widget);
         widget = widget->nextInFocusChain()) {
        if (widget->focusPolicy() != Qt::NoFocus) {
            lastInList = widget;
        }
    }
    // On the first rebuild, from createProvidersPage, the button has not been made yet, and it is
    // added after the rows anyway.
    if (addAdapterButton) {
        QWidget::setTabOrder(lastInList, addAdapterButton);
    }
    updateActiveProfileMarks();
    // Focus goes back to the same profile's row. If that profile is gone, it goes to the row now
    // at the old position, clamped to the last row. For example, index 2 with only two rows left
    // gives index 1.
    if (focusedIndex >= 0) {
        ProfileListItem* row = profileItems.value(focusedName);
        if (!row) {
            auto it = profileItems.cbegin();
            // profileItems always holds at least the "None" row here, so size() - 1 is never
            // negative.
            std::advance(it, std::min<qsizetype>(focusedIndex, profileItems.size() - 1));
            row = it.value();
        }
        row->setFocus(Qt::OtherFocusReason);
    }
}

// Marks exactly the row whose key equals the stored active profile. An empty active profile marks
// "None".
void MainWindow::updateActiveProfileMarks()
{
    const auto config = ConfigManager::instance().getConfig();
    if (!config) {
        return;
    }
    const QString active = fromUtf8(config.value().activeProfile);
    for (auto it = profileItems.cbegin(); it != profileItems.cend(); ++it) {
        it.value()->setActive(it.key() == active);
    }
}

// An empty name means no active profile. If the config rejects the change, nothing is refreshed
// and no message is shown.
void MainWindow::clearActiveProfile()
{
    if (!ConfigManager::instance().setActiveProfile(std::string())) {
        return;
    }
    refreshProfileList();
    emit activeProfileChanged();
    emit notificationRequested(QStringLiteral("Profile Selected"),
                               QStringLiteral("No profile selected (local only)"),
                               NotificationType::Info, 3000);
}

// On success the list is rebuilt, which also moves the active mark, before listeners are told.
void MainWindow::selectProfile(const QString& name)
{
    if (!ConfigManager::instance().setActiveProfile(name.toStdString())) {
        return;
    }
    refreshProfileList();
    emit activeProfileChanged();
    emit notificationRequested(QStringLiteral("Profile Selected"),
                               QStringLiteral("Active profile switched to ") + name,
                               NotificationType::Info, 3000);
}

void MainWindow::onRemoveProfile()
{
    // An empty name means no removal was asked for.
    if (pendingRemovalName.isEmpty()) {
        return;
    }
    // Copied because the dialog's own event loop may run another queued request that overwrites
    // pendingRemovalName.
    const QString name = pendingRemovalName;
    ConfirmDialog dialog(this);
    dialog.setTitle(QStringLiteral("Remove Profile"));
    dialog.setMessage(QStringLiteral("Are you sure you want to remove the profile '%1'?\n\n"
                                     "This will delete all stored credentials and settings for "
                                     "this profile.")
                          .arg(name));
    dialog.setConfirmText(QStringLiteral("Remove"));
    dialog.setType(ConfirmDialogType::Danger);
    // Anything but Accepted, such as closing the dialog, removes nothing.
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    if (auto removed = ConfigManager::instance().removeProfile(name.toStdString()); !removed) {
        showMessage(true, QStringLiteral("Error"),
                    QStringLiteral("Failed to remove profile.\n") +
                        fromUtf8(removed.error().message));
        return;
    }
    refreshProfileList();
    // activeProfileChanged is emitted after every removal, whether or not the removed profile was
    // the active one.
    emit activeProfileChanged();
}

void MainWindow::onAddAdapter()
{
    SetupDialogs& dialogs = setupDialogs();
    // Both callables are optional. If chooseType is missing, or the user picks no type, this ends
    // with no message.
    const std::string type = dialogs.chooseType ? dialogs.chooseType(this) : std::string();
    if (type.empty()) {
        return;
    }
    // The dialog is owned here and destroyed when the method returns, after exec.
    std::unique_ptr<AdapterDialog> dialog = dialogs.create ? dialogs.create(type, this) : nullptr;
    if (!dialog) {
        showMessage(false, QStringLiteral("Coming Soon"),
                    QStringLiteral("Configuration for %1 adapters is not yet available.")
                        .arg(fromUtf8(type)));
        return;
    }
    // A new profile has no previous name, so saveProfile performs no rename.
    connect(dialog.get(), &AdapterDialog::profileSaved, this, &MainWindow::onProfileSaved);
    dialog->exec();
}

void MainWindow::onEditProfile(const QString& profileName)
{
    // The config is read again because the request was queued, and the profile may have been
    // removed or renamed in between.
    const auto config = ConfigManager::instance().getConfig();
    if (!config) {
        showMessage(true, QStringLiteral("Error"), QStringLiteral("Failed to load configuration."));
        return;
    }
    const auto& profiles = config.value().profiles;
    const auto found = profiles.find(profileName.toStdString());
    if (found == profiles.end()) {
        showMessage(true, QStringLiteral("Error"), QStringLiteral("Profile not found."));
        return;
    }
    const ProfileConfig& profile = found->second;
    SetupDialogs& dialogs = setupDialogs();
    std::unique_ptr<AdapterDialog> dialog =
        dialogs.create ? dialogs.create(profile.providerType, this) : nullptr;
    if (!dialog) {
        showMessage(false, QStringLiteral("Coming Soon"),
                    QStringLiteral("Editing for %1 adapters is not yet available.")
                        .arg(fromUtf8(profile.providerType)));
        return;
    }
    dialog->loadProfile(profile);
    dialog->setProfileName(profile.name);
    AdapterDialog* raw = dialog.get();
    // The dialog's previousProfileName is read when the save happens, so a rename done in the
    // dialog erases the old entry. The lambda captures the raw pointer, which lives as long as the
    // dialog.
    connect(raw, &AdapterDialog::profileSaved, this, [this, raw](const ProfileConfig& saved) {
        saveProfile(saved, raw->previousProfileName);
    });
    dialog->exec();
}

void MainWindow::onProfileSaved(const quorvex::ProfileConfig& profileConfig)
{
    saveProfile(profileConfig, std::string());
}

// Erases the old name only on a rename, writes the profile over any entry with the same name, and
// always makes the saved profile the active one.
void MainWindow::saveProfile(const quorvex::ProfileConfig& profile, const std::string& previousName)
{
    // One write for the whole change: a rename that fails leaves the old profile and its
    // credentials in place rather than neither name.
    const Result<void> saved = ConfigManager::instance().update([&](AppConfig& config) {
        if (!previousName.empty() && previousName != profile.name) {
            config.profiles.erase(previousName);
        }
        config.profiles[profile.name] = profile;
        config.activeProfile = profile.name;
    });
    if (!saved) {
        // The list shows what is stored.
        refreshProfileList();
        showMessage(true, QStringLiteral("Error"),
                    QStringLiteral("Failed to save profile configuration.\n") +
                        fromUtf8(saved.error().message));
        return;
    }
    refreshProfileList();
    emit activeProfileChanged();
    emit notificationRequested(
        QStringLiteral("Profile Saved"),
        QStringLiteral("Profile '%1' saved and selected.").arg(fromUtf8(profile.name)),
        NotificationType::Info, 3000);
}

} // namespace quorvex::gui
