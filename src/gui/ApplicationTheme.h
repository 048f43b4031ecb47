#pragma once

#include <QPalette>

namespace quorvex::gui {

// The dark theme as a QPalette, for what Qt draws without a style sheet of ours: the dialogs it
// builds (the folder chooser), tooltips, the fields' context menus.
QPalette applicationPalette();

// Makes the theme the application's: its palette (tooltips' too) and the windows' common rules
// as the application's style sheet, for windows and boxes that have no parent of ours. Needs the
// QApplication.
void installApplicationTheme();

} // namespace quorvex::gui
