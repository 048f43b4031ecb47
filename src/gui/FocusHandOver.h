#pragma once

#include <span>

class QWidget;

namespace quorvex::gui {

// Before `leaving` are turned off: when the focus is on one of them (or inside one), it moves to
// the nearest control in the tab order that stays on, so that it never rests on a control that
// no longer shows it. Qt would hand it on down the chain, or drop it when nothing follows. Scroll
// areas do not follow the move. Returns the control that had the focus, nullptr when none of
// them did.
QWidget* handFocusOn(std::span<QWidget* const> leaving);

} // namespace quorvex::gui
