#pragma once

#include "gui/FramelessDialog.h"
#include "gui/RegionCaptureResult.h"

#include "config/AppConfig.h"

#include <QPixmap>
#include <QString>

#include <string>
#include <utility>
#include <vector>

class QEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QObject;
class QPushButton;
class QShowEvent;
class QTextEdit;
class QVBoxLayout;
class QWidget;

namespace quorvex::gui {

class ElidedLabel;

enum class InputDialogAction : int {
    Submit = 0,
    Cancel = 1,
    Retake = 2,
};

// One entry of the describe dialog's profile list.
struct ProfileChoice {
    QString profileName; // empty: no profile (local only)
    QString displayName; // empty: the label shows profileName, or "Local Only"
};

// What one run of the describe dialog hands back.
struct InputDialogResult {
    int dialogCode = 0; // 1 when accepted (Submit or Retake)
    InputDialogAction action = InputDialogAction::Cancel;
    std::string text;        // trimmed, UTF-8; empty when not accepted
    std::string profileName; // UTF-8; empty for local only or when not accepted
};

// The describe-issue dialog: the selection's preview, the description with a character counter,
// the profile the issue goes to (cycled with a configurable key) and Retake / Cancel / Submit.
class InputDialog : public FramelessDialog {
    Q_OBJECT

public:
    explicit InputDialog(QWidget* parent = nullptr, bool multiLine = true);
    ~InputDialog() override;

    void setPrompt(const QString& prompt);
    void setText(const QString& text);
    QString text() const;
    void setImage(const QPixmap& image);
    void setProfiles(std::vector<ProfileChoice> choices);
    void setCurrentProfile(const QString& profileName);
    QString currentProfile() const;
    void setCycleShortcut(const ShortcutConfig& shortcut);
    void setEditMode(bool editMode);
    void setRetakeVisible(bool visible);
    // Opens on the region's screen, over the region, rather than where a dialog without a window
    // would (the primary screen).
    void setPlace(const RegionPlace& region);
    // Bounds of the trimmed length, in UTF-16 code units, that Submit and Return accept.
    void setMinLength(int length);
    void setMaxLength(int length);
    InputDialogAction action() const { return currentAction; }

signals:
    void profileChanged(QString profileName);
    void retakeRequested();

public slots:
    void validateInput();
    void onSubmit();
    void onRetake();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void placeWhenShown() override;

private:
    void setupUi();
    void updateProfileLabel();
    bool lengthAccepted() const;
    bool isCycleStep(const QKeyEvent* event) const;
    void cycleProfile(const QKeyEvent* event);
    QWidget* inputField() const;

    bool multiLine;
    int minLength = 0;
    int maxLength = 10000;
    InputDialogAction currentAction = InputDialogAction::Cancel;
    QLabel* dialogTitle = nullptr;
    QLabel* promptLabel = nullptr;
    QLabel* imagePreview = nullptr;
    ElidedLabel* profileLabel = nullptr;
    QLineEdit* lineEdit = nullptr;
    QTextEdit* textEdit = nullptr;
    QPushButton* submitButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* retakeButton = nullptr;
    QLabel* charCountLabel = nullptr;
    QVBoxLayout* contentLayout = nullptr;
    std::vector<ProfileChoice> profiles;
    int currentProfileIndex = -1;
    bool showRetake = true;
    ShortcutConfig cycleShortcut{true, false, false, false, ShortcutConfig::TabKey};
    RegionPlace place;
};

} // namespace quorvex::gui
