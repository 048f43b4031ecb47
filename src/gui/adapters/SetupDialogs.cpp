#include "SetupDialogs.h"

namespace quorvex::gui {

namespace {

SetupDialogs makeDefaults()
{
    SetupDialogs dialogs;
    // No chooser and no setup dialogs are built yet: adding offers nothing, and every type
    // answers that it has no dialog of its own.
    dialogs.chooseType = [](QWidget*) { return std::string(); };
    dialogs.create = [](const std::string&, QWidget*) { return std::unique_ptr<AdapterDialog>(); };
    return dialogs;
}

} // namespace

SetupDialogs& setupDialogs()
{
    static SetupDialogs dialogs = makeDefaults();
    return dialogs;
}

} // namespace quorvex::gui
