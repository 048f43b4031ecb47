#pragma once

#include "capture/ShortcutListener.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct xcb_connection_t;

namespace quorvex {

// Global shortcuts as passive key grabs on the X server's root windows, on the connection of Qt's
// xcb platform. Key presses and keyboard changes reach it through the application's native event
// filter: a shortcut is held on the keys that give its letter in the layout in use, and follows the
// letter when the keymap or the active layout (XKB group) changes.
class X11ShortcutListener : public ShortcutListener, public QAbstractNativeEventFilter {
public:
    // Takes Qt's X connection when the application runs on xcb; without one, startListening fails.
    X11ShortcutListener();
    ~X11ShortcutListener() override;

    X11ShortcutListener(const X11ShortcutListener&) = delete;
    X11ShortcutListener& operator=(const X11ShortcutListener&) = delete;

    ShortcutRegistration registerCaptureShortcut(Callback callback) override;
    ShortcutRegistration registerShortcut(int id, const ShortcutConfig& config,
                                          Callback callback) override;
    void unregisterShortcut(int id) override;
    bool startListening() override;
    void stopListening() override;
    bool isShortcutActive(int id) const override;
    ShortcutProblem shortcutProblem(int id) const override;
    void retry() override;
    void setStatesChangedCallback(Callback callback) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The keysym of a shortcut's key byte: upper-case letters, digits, space and Tab; 0 for any
    // other byte, "not set" among them.
    static std::uint32_t keysymFor(char key);

    // The shortcut key byte of the keycode in the active layout on Qt's X connection: its first
    // (unshifted) keysym, or its shifted keysym when that alone is a digit (AZERTY's digit row);
    // in a layout without Latin letters (Cyrillic, Greek) that of another layout. 0 without one,
    // for a keycode outside the keyboard, and for keys a shortcut cannot hold.
    static char keyOfKeycode(std::uint32_t keycode);

    // The X modifier mask of the shortcut's flags; Meta is Mod4.
    static std::uint16_t modifiersFor(const ShortcutConfig& config);

    class KeyboardMap;

private:
    struct ShortcutEntry {
        ShortcutConfig config;
        Callback callback;
    };

    // What is held from the server for one id: the keys that give its letter in the active layout,
    // with its modifiers, under every lock combination in lockVariants.
    struct Grab {
        std::vector<std::uint8_t> keycodes;
        std::uint16_t modifiers = 0;
        std::vector<std::uint16_t> lockVariants;
    };

    // What stands in the way of the shortcut before the server is asked; None when nothing does.
    ShortcutProblem problemOf(const ShortcutConfig& config, const KeyboardMap* keyboard) const;
    ShortcutProblem grab(int id);
    void ungrab(int id);
    void deliver(int id);
    bool isRoot(std::uint32_t window) const;
    // Reads the keymap and the active layout from the server.
    void readKeyboard();
    // After the keyboard changed: moves the grabs whose keys changed and tries those not held.
    void follow();
    void scheduleFollow();
    // Also takes the active layout from an XKB StateNotify.
    bool isKeyboardChange(const void* event);

    std::map<int, ShortcutEntry> shortcuts;
    std::atomic<bool> listening{false};

    xcb_connection_t* m_connection = nullptr;
    std::vector<std::uint32_t> m_roots;
    std::map<int, Grab> m_grabs;
    // Why each stored shortcut that is not held is not.
    std::map<int, ShortcutProblem> m_problems;
    std::unique_ptr<KeyboardMap> m_keyboard;
    // The first event code of the XKB extension; 0 without it.
    std::uint8_t m_xkbEvent = 0;
    // The layout (XKB group) the server last reported active.
    int m_activeGroup = 0;
    bool m_followPending = false;
    Callback m_statesChanged;
    // Receiver of the queued deliveries: pending ones are dropped with it when the listener goes.
    std::unique_ptr<QObject> m_context;
};

} // namespace quorvex
