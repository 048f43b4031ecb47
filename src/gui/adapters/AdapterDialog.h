#pragma once

#include "config/AppConfig.h"

#include <QDialog>

#include <string>

namespace quorvex::gui {

// What the settings window needs of a provider's setup dialog: a profile to edit, and the
// finished profile handed back through profileSaved while the dialog is still open.
class AdapterDialog : public QDialog {
    Q_OBJECT

public:
    using QDialog::QDialog;

    // Puts the dialog into edit mode and remembers the profile's name in previousProfileName.
    virtual void loadProfile(const quorvex::ProfileConfig& profile) = 0;
    virtual void setProfileName(const std::string& name) = 0;

    // The name of the profile given to loadProfile; empty when adding.
    std::string previousProfileName;

signals:
    void profileSaved(quorvex::ProfileConfig profileConfig);
};

} // namespace quorvex::gui
