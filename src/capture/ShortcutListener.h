#pragma once

#include "config/AppConfig.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace quorvex {

// The ids the application registers its global shortcuts under.
enum class ShortcutId : int {
    Capture = 1,
    ProfileSelector = 2,
    EditLastSubmission = 3,
};

// Why a shortcut does not work; each sends the user to a different remedy.
enum class ShortcutProblem {
    None,
    // The system refused the combination: another program holds it.
    HeldElsewhere,
    // Another of this program's shortcuts already holds the combination.
    HeldByOwnShortcut,
    // The key is none a global shortcut can use, or this keyboard has no key for it.
    NoKeyCode,
    // Without Ctrl, Alt or Meta the shortcut would take its key away from all typing.
    NoModifier,
};

// What became of a registration: true when the shortcut works (or, before listening, can).
struct ShortcutRegistration {
    ShortcutProblem problem = ShortcutProblem::None;
    explicit operator bool() const { return problem == ShortcutProblem::None; }
};

// Global shortcuts that work whichever window has the focus. Callbacks run on the listener's
// thread as queued calls, after the system event that carried the key press has been handled.
class ShortcutListener {
public:
    using Callback = std::function<void()>;

    // The listener of this platform, installed as the application's native event filter when the
    // application object exists. Where global shortcuts cannot be had (a Qt platform other than
    // xcb), it is a listener whose startListening fails.
    static std::unique_ptr<ShortcutListener> create();

    // The shortcut key byte of a hardware key (a key event's native scan code) as the key's
    // unshifted symbol in the keyboard layout in use names it: 'A' to 'Z', '0' to '9' (the key that
    // gives "!" with Shift is '1') or Tab; a key whose digit needs Shift (AZERTY's "&" key) is that
    // digit. 0 for any other key, and where this platform cannot tell.
    static char keyOfScanCode(std::uint32_t scanCode);

    virtual ~ShortcutListener() = default;

    // registerShortcut with id Capture and Ctrl+Alt+S.
    virtual ShortcutRegistration registerCaptureShortcut(Callback callback) = 0;

    // Stores or replaces the entry for id; while listening, it takes effect at once. Tells why
    // the shortcut cannot work: its key cannot be mapped or it has no modifier (such a shortcut
    // is stored but never taken from the system), or, while listening, the system refused it.
    virtual ShortcutRegistration registerShortcut(int id, const ShortcutConfig& config,
                                                  Callback callback) = 0;

    // Releases the shortcut (while listening) and removes the entry.
    virtual void unregisterShortcut(int id) = 0;

    // Takes every stored shortcut from the system. False when this listener cannot listen at all;
    // shortcuts that are refused one by one leave it listening (see isShortcutActive).
    virtual bool startListening() = 0;

    // Releases every shortcut; the entries stay for a later startListening.
    virtual void stopListening() {}

    // Whether the shortcut stored under id is currently held from the system.
    virtual bool isShortcutActive(int id) const = 0;

    // Why the shortcut stored under id is not held; None while it is, and for an unknown id.
    virtual ShortcutProblem shortcutProblem(int id) const = 0;

    // While listening: reads the keyboard anew and tries again every stored shortcut that is not
    // held, such as one another program held until now.
    virtual void retry() = 0;

    // Called, on the listener's thread, after a change of the keyboard's layout or a retry has
    // changed whether any shortcut is held or why not.
    virtual void setStatesChangedCallback(Callback callback) = 0;
};

} // namespace quorvex
