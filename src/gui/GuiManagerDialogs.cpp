/*
 * Shows the text input dialog modally and hands back what the user entered, so callers never touch
 * Qt types beyond the image. The dialog is configured fully before exec() runs its own event loop,
 * and only after exec() returns accepted are its text, profile and action read into the result.
 */
#include "gui/GuiManager.h"

#include "gui/InputDialog.h"

#include <QString>

namespace quorvex::gui {

InputDialogResult GuiManager::showInputDialog(
    const std::string& title, const std::string& prompt, const std::string& initialText,
    const std::vector<std::pair<std::string, std::string>>& profileChoices,
    const std::string& currentProfile, bool showRetake, bool editMode, const QPixmap& image,
    const ShortcutConfig& cycleShortcut, const RegionPlace& place)
{
    // On the stack: nothing else owns it, so nothing can delete it while exec() runs. No member
    // of this manager is touched after exec(), should the manager go away meanwhile.
    InputDialog dialog(nullptr, true);
    dialog.setWindowTitle(QString::fromStdString(title));
    dialog.setPrompt(QString::fromStdString(prompt));
    dialog.setText(QString::fromStdString(initialText));
    dialog.setRetakeVisible(showRetake);
    dialog.setCycleShortcut(cycleShortcut);
    dialog.setEditMode(editMode);
    dialog.setImage(image);
    dialog.setPlace(place);
    // With no choices, setProfiles and setCurrentProfile are never called, so currentProfile is
    // ignored.
    if (!profileChoices.empty()) {
        std::vector<ProfileChoice> choices;
        choices.reserve(profileChoices.size());
        for (const auto& [name, displayName] : profileChoices) {
            choices.push_back({QString::fromStdString(name), QString::fromStdString(displayName)});
        }
        dialog.setProfiles(std::move(choices));
        // Set after setProfiles, so the name can be matched against the choices just given.
        dialog.setCurrentProfile(QString::fromStdString(currentProfile));
    }

    // A rejected or closed dialog returns this result as default-constructed, with no field read
    // from the dialog.
    InputDialogResult result;
    if (dialog.exec() == QDialog::Accepted) {
        result.dialogCode = 1;
        result.text = dialog.text().toStdString();
        result.profileName = dialog.currentProfile().toStdString();
        // Each of the three actions is copied over one by one.
        switch (dialog.action()) {
        case InputDialogAction::Submit:
            result.action = InputDialogAction::Submit;
            break;
        case InputDialogAction::Retake:
            result.action = InputDialogAction::Retake;
            break;
        case InputDialogAction::Cancel:
            result.action = InputDialogAction::Cancel;
            break;
        }
    }
    return result;
}

} // namespace quorvex::gui
