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
// xcb platform. Key presses reach it through the application's native event filter.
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

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The keysym of a shortcut's key byte: upper-case letters, digits, space and Tab; 0 for any
    // other byte, "not set" among them.
    static std::uint32_t keysymFor(char key);

    // The shortcut key byte of the keycode's first (unshifted) keysym on Qt's X connection, or of
    // its shifted keysym when that alone is a digit (AZERTY's digit row); 0 without one, for a
    // keycode outside the keyboard, and for keys a shortcut cannot hold.
    static char keyOfKeycode(std::uint32_t keycode);

    // The X modifier mask of the shortcut's flags; Meta is Mod4.
    static std::uint16_t modifiersFor(const ShortcutConfig& config);

private:
    struct ShortcutEntry {
        ShortcutConfig config;
        Callback callback;
    };

    // What is held from the server for one id: the key with its modifiers, under every lock
    // combination in lockVariants.
    struct Grab {
        std::uint8_t keycode = 0;
        std::uint16_t modifiers = 0;
        std::vector<std::uint16_t> lockVariants;
    };

    class KeyboardMap;

    // What stands in the way of the shortcut before the server is asked; None when nothing does.
    ShortcutProblem problemOf(const ShortcutConfig& config, const KeyboardMap* keyboard) const;
    ShortcutProblem grab(int id, const KeyboardMap& keyboard);
    void ungrab(int id);
    void deliver(int id);
    bool isRoot(std::uint32_t window) const;

    std::map<int, ShortcutEntry> shortcuts;
    std::atomic<bool> listening{false};

    xcb_connection_t* m_connection = nullptr;
    std::vector<std::uint32_t> m_roots;
    std::map<int, Grab> m_grabs;
    // Why each stored shortcut that is not held is not.
    std::map<int, ShortcutProblem> m_problems;
    // Receiver of the queued deliveries: pending ones are dropped with it when the listener goes.
    std::unique_ptr<QObject> m_context;
};

} // namespace quorvex
