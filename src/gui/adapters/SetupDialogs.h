#pragma once

#include "gui/adapters/AdapterDialog.h"

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace quorvex::gui {

// How the Providers page opens the provider-type chooser and the setup dialogs. Tests replace
// the functions with their own; the defaults open the real dialogs.
struct SetupDialogs {
    // Runs the chooser modally; the chosen type key, or empty when it was not accepted.
    std::function<std::string(QWidget* parent)> chooseType;
    // The setup dialog for a type key (exact, case-sensitive), or nullptr when the type has none.
    std::function<std::unique_ptr<AdapterDialog>(const std::string& type, QWidget* parent)> create;
};

// The process-wide set the settings window uses.
SetupDialogs& setupDialogs();

} // namespace quorvex::gui
