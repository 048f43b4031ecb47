#pragma once

#include "gui/adapters/AdapterDialog.h"

#include <QPointer>
#include <QString>

#include <initializer_list>
#include <span>

class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QShowEvent;
class QTextBrowser;
class QVBoxLayout;
class QWidget;

namespace quorvex::gui {

class LoadingIndicator;

// The frame every provider setup dialog is built on, so that they look and behave as one family.
// A dialog derives from it and, in its constructor:
//   1. buildFrame(): "mainContainer", the scroll area over "scrollContent", and the footer
//      "dialogFooter" with cancelButton and saveButton (disabled) wired to onCancel and onSave;
//   2. addGroup(title) for each "settingsGroup" box in order, filling the form layout it returns;
//      addStatusRow(form) puts statusLabel and loadingIndicator into one of them;
//      addInstructionsPanel(form, html, maxHeight) and addInstructionsToggle() when it has steps
//      to show;
//   3. finishFrame(): the closing stretch and the combo-box wheel filter over the dialog;
//   4. setStyleSheet(styleSheetText() + its own rules, if any), its title and its size.
// The frame's window flags are set here; showEvent places the dialog with placeOnScreen.
class SetupDialogFrame : public AdapterDialog {
    Q_OBJECT

public:
    explicit SetupDialogFrame(QWidget* parent = nullptr);

    // What the chooser and the setup dialogs share: the frame, the primary button, the scroll bar.
    static QString familyStyleSheet();
    // The sheet shared by the setup dialogs, the family's rules first.
    static QString styleSheetText();

    // Shows text in the status line, plain, green for success or progress and red for failure.
    void setStatus(const QString& text, bool success);

    // The status line when the browser did not start: the page's link is there to copy.
    void showBrowserFailed();

    // Shows the name in profileNameEdit, which the dialog creates.
    void setProfileName(const std::string& name) override;

protected:
    void buildFrame(const QString& saveText = QStringLiteral("Save Profile"));
    QFormLayout* addGroup(const QString& title);
    // A spanning row: the status line, then the busy indicator (hidden).
    QHBoxLayout* addStatusRow(QFormLayout* form);
    // A spanning row with a panel of fixed rich text whose links open in the browser; the wheel
    // over it scrolls only the panel.
    QTextBrowser* addInstructionsPanel(QFormLayout* form, const QString& html, int maxHeight);
    // The round chevron button that opens and closes instructionsPanel (hidden by the caller).
    QPushButton* addInstructionsToggle();
    void finishFrame();

    // The busy indicator turns, and only turns, between these two.
    void startBusy();
    void stopBusy();

    // Before controls are turned off for a call: when one of them (or a field inside one) has the
    // focus, the nearest control that stays on takes it, without scrolling the form. Returns the
    // widget that had it, none when none of them did.
    QPointer<QWidget> holdFocus(std::span<QWidget* const> controls);
    // Gives the focus back to that control once it is on again, unless the user has gone
    // elsewhere meanwhile.
    void giveFocusBack(const QPointer<QWidget>& control);

    // After a listing filled: scrolls so that the status line and these controls, the next to
    // choose from, are in view (the lowest first when they cannot all be). The focus stays.
    void bringIntoView(std::initializer_list<QWidget*> controls);

    void toggleInstructionsPanel();
    void showEvent(QShowEvent* event) override;

    // Ends the dialog's listings for good: once it is closed, cancelled or saved, none of them
    // sends another request.
    virtual void stopListings() {}
    void done(int result) override;

    QLineEdit* profileNameEdit = nullptr;
    QWidget* mainContainer = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* scrollContent = nullptr;
    QVBoxLayout* contentLayout = nullptr;
    QLabel* statusLabel = nullptr;
    LoadingIndicator* loadingIndicator = nullptr;
    QTextBrowser* instructionsPanel = nullptr;
    QPushButton* instructionsToggle = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* cancelButton = nullptr;

private:
    // Where holdFocus put the focus, which giveFocusBack takes back from.
    QPointer<QWidget> focusStandIn;

protected slots:
    virtual void onSave() = 0;
    virtual void onCancel();
};

} // namespace quorvex::gui
