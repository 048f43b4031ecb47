#pragma once

#include "gui/NotificationType.h"

#include "config/AppConfig.h"

#include <QMainWindow>
#include <QMap>
#include <QString>

#include <array>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QShowEvent;
class QStackedWidget;
class QVBoxLayout;

namespace quorvex {
class Provider;
}

namespace quorvex::gui {

class HotkeyControl;
class ImagesPage;
class ProfileListItem;
class ShortcutCaptureWidget;

// The settings window: a navigation list on the left and the General, Images, Providers,
// Shortcuts and About pages on the right. It reaches the rest of the program only through its
// signals and the operations the application calls.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Not owned; the gallery only asks it whether it is configured.
    void setProvider(quorvex::Provider* provider);
    quorvex::Provider* currentProvider() const { return provider; }
    void refreshProfileList();
    void refreshImagesPage();
    // "General", "Images", "Providers" (or "Profiles"), "Shortcuts", "About", ignoring case;
    // any other name shows General.
    void showPage(const QString& name);
    // Not owned: the application's global hotkeys, which the Shortcuts page tries new values on
    // before it saves them and pauses while an editor records. Without one nothing is tried.
    void setHotkeyControl(HotkeyControl* control);
    // Marks on the Shortcuts page each global hotkey that does not work because another program
    // holds its combination; the other edits go on as usual.
    void showHotkeyStates();

signals:
    void activeProfileChanged();
    void testScreenshotRequested();
    void exitRequested();
    void closeRequested();
    void shortcutsChanged();
    void screenshotUploadRequested(QString screenshotId);
    void notificationRequested(QString title, QString message,
                               quorvex::NotificationType type = quorvex::NotificationType::Info,
                               int durationMs = 3000);

public slots:
    void onNavigationChanged(int index);
    void onTestCapture();
    void onQuit();
    void onAddAdapter();
    void onRemoveProfile();
    void onEditProfile(const QString& profileName);
    void onProfileSaved(const quorvex::ProfileConfig& profileConfig);
    void onShortcutChanged();
    void onScreenshotUploadFinished(const QString& screenshotId, bool success);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setupUi();
    void createContentPages();
    // A page whose content scrolls; *content receives the widget the page's rows go into.
    QWidget* createScrollingPage(QWidget** content);
    QWidget* createGeneralPage();
    QWidget* createBehaviorGroup(QWidget* parent);
    QWidget* createProvidersPage();
    QWidget* createShortcutsPage();
    QWidget* createAboutPage();

    void browseSaveLocation(QLineEdit* field);
    void applySaveLocation(QLineEdit* field, const QString& text);
    void openSaveFolder(QLineEdit* field);
    void changeStorageMode(QComboBox* combo);
    void changeBehavior(QCheckBox* box, bool checked);

    void updateActiveProfileMarks();
    void clearActiveProfile();
    void selectProfile(const QString& name);
    void saveProfile(const quorvex::ProfileConfig& profile, const std::string& previousName);
    // The four editors in the order of the page's rows.
    std::array<ShortcutCaptureWidget**, 4> shortcutEditors();
    // The editors show the values stored and registered again.
    void putBackShortcuts();

    // A warning or information box with the OK button only; the text is shown as plain text.
    void showMessage(bool warning, const QString& title, const QString& text);

    QListWidget* navigationList = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QLabel* pageTitle = nullptr;
    QVBoxLayout* profilesLayout = nullptr;
    QPushButton* addAdapterButton = nullptr;
    QString pendingRemovalName;
    QMap<QString, ProfileListItem*> profileItems;
    ShortcutCaptureWidget* captureShortcutWidget = nullptr;
    ShortcutCaptureWidget* profileSelectorShortcutWidget = nullptr;
    ShortcutCaptureWidget* editLastSubmissionShortcutWidget = nullptr;
    ShortcutCaptureWidget* dialogProfileCycleShortcutWidget = nullptr;
    ImagesPage* imagesPage = nullptr;
    quorvex::Provider* provider = nullptr;
    HotkeyControl* hotkeyControl = nullptr;
    // What is stored and registered, in the order of the editors.
    std::array<quorvex::ShortcutConfig, 4> shortcutsInForce{};
    // Whether the first show has put the window on its screen.
    bool placed = false;
};

} // namespace quorvex::gui
