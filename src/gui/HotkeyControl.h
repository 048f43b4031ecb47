#pragma once

#include "capture/ShortcutListener.h"
#include "config/AppConfig.h"

#include <QString>

#include <array>
#include <vector>

namespace quorvex::gui {

// What the Shortcuts page needs of the global hotkeys, which the application holds: new values
// are tried on the system before they are saved, and the hotkeys rest while an editor records.
class HotkeyControl {
public:
    // Capture, profile selector and edit last submission, in ShortcutId order.
    using Hotkeys = std::array<ShortcutConfig, 3>;

    // A hotkey that does not work, and why.
    struct Unavailable {
        ShortcutId id;
        ShortcutProblem problem;
        bool operator==(const Unavailable&) const = default;
    };

    virtual ~HotkeyControl() = default;

    // Takes the hotkeys whose values differ from those in force; the others are left as they
    // are, held or not. When the system refuses any changed one, the changed ones get their
    // values in force back and the refused ones are returned; empty when all were taken (or
    // where this platform has no global hotkeys at all).
    virtual std::vector<Unavailable> applyHotkeys(const Hotkeys& values) = 0;

    // Releases the hotkeys while paused, so that their keys reach the editor, and takes them
    // again afterwards.
    virtual void setHotkeysPaused(bool paused) = 0;

    // The hotkeys with a key that do not work (another program holds the combination, the key
    // has no key code, no modifier); empty while paused and where this platform has no global
    // hotkeys at all.
    virtual std::vector<Unavailable> unavailableHotkeys() const = 0;

    // Tries again the hotkeys that are not held, on the keyboard as it is now: the settings
    // window does so when it opens.
    virtual void retryHotkeys() {}
};

// Why the hotkey does not work with this value, naming it as the Shortcuts page does:
// "'Select Profile' cannot use Ctrl+Alt+P: another program holds this combination."
QString unavailableHotkeyText(ShortcutId id, const ShortcutConfig& value, ShortcutProblem problem);

// The same reason as the Shortcuts page's note under the editor: "Not active: ...".
QString notActiveText(ShortcutProblem problem);

} // namespace quorvex::gui
