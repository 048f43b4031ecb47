#pragma once

#include "capture/ShortcutListener.h"
#include "config/AppConfig.h"

#include <array>
#include <vector>

namespace quorvex::gui {

// What the Shortcuts page needs of the global hotkeys, which the application holds: new values
// are tried on the system before they are saved, and the hotkeys rest while an editor records.
class HotkeyControl {
public:
    // Capture, profile selector and edit last submission, in ShortcutId order.
    using Hotkeys = std::array<ShortcutConfig, 3>;

    virtual ~HotkeyControl() = default;

    // Takes the hotkeys with these values. When the system refuses any of them, the values in
    // force before are taken again and the refused ones are returned; empty when all were taken
    // (or where this platform has no global hotkeys at all).
    virtual std::vector<ShortcutId> applyHotkeys(const Hotkeys& values) = 0;

    // Releases the hotkeys while paused, so that their keys reach the editor, and takes them
    // again afterwards.
    virtual void setHotkeysPaused(bool paused) = 0;
};

} // namespace quorvex::gui
