#include "capture/linux/X11ShortcutListener.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

namespace quorvex {

namespace {

constexpr std::uint32_t keysymSpace = 0x0020;
constexpr std::uint32_t keysymTab = 0xff09;
constexpr std::uint32_t keysymNumLock = 0xff7f;
constexpr std::uint32_t keysymLeftTab = 0xfe20;

// The only modifiers a shortcut is made of; every other bit of a key event's state (locks, the
// keyboard group, buttons) is left out of the comparison.
constexpr std::uint16_t shortcutModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Qt's connection while the application runs on xcb.
xcb_connection_t* qtConnection()
{
    auto* app = qGuiApp;
    if (app == nullptr) {
        return nullptr;
    }
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

} // namespace

// One reading of the server's keyboard mapping and modifier map.
class X11ShortcutListener::KeyboardMap {
public:
    explicit KeyboardMap(xcb_connection_t* connection)
    {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        m_minKeycode = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto mappingCookie = xcb_get_keyboard_mapping(connection, setup->min_keycode, count);
        auto modifierCookie = xcb_get_modifier_mapping(connection);

        if (auto* reply = xcb_get_keyboard_mapping_reply(connection, mappingCookie, nullptr)) {
            m_perKeycode = reply->keysyms_per_keycode;
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
            m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
            std::free(reply);
        }
        if (auto* reply = xcb_get_modifier_mapping_reply(connection, modifierCookie, nullptr)) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
            const int perModifier = reply->keycodes_per_modifier;
            const xcb_keycode_t numLock = keycodeFor(keysymNumLock);
            for (int modifier = 0; modifier < 8 && numLock != 0; ++modifier) {
                for (int i = 0; i < perModifier; ++i) {
                    if (codes[modifier * perModifier + i] == numLock) {
                        m_numLockMask = static_cast<std::uint16_t>(1u << modifier);
                    }
                }
            }
            std::free(reply);
        }
        // NumLock on a modifier a shortcut is made of would make the lock variants collide with
        // real combinations; such a keymap gets no NumLock variant at all.
        if ((m_numLockMask & (shortcutModifiers | XCB_MOD_MASK_LOCK)) != 0) {
            m_numLockMask = 0;
        }
    }

    // The keycode that produces keysym, preferring the unshifted level; 0 when none does.
    xcb_keycode_t keycodeFor(std::uint32_t keysym) const
    {
        if (keysym == 0 || m_perKeycode == 0) {
            return 0;
        }
        // Letters are looked up as the lower-case keysym the keymap lists first, but an upper-case
        // entry counts as well.
        std::uint32_t other = keysym;
        if (keysym >= 'a' && keysym <= 'z') {
            other = keysym - 'a' + 'A';
        }
        const std::size_t count = m_keysyms.size() / m_perKeycode;
        for (std::size_t level = 0; level < m_perKeycode; ++level) {
            for (std::size_t code = 0; code < count; ++code) {
                const std::uint32_t sym = m_keysyms[code * m_perKeycode + level];
                if (sym == keysym || sym == other) {
                    return static_cast<xcb_keycode_t>(m_minKeycode + code);
                }
            }
        }
        return 0;
    }

    // The masks a grab is repeated with, so that CapsLock and NumLock do not get in the way.
    std::vector<std::uint16_t> lockVariants() const
    {
        std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
        if (m_numLockMask != 0) {
            variants.push_back(m_numLockMask);
            variants.push_back(static_cast<std::uint16_t>(m_numLockMask | XCB_MOD_MASK_LOCK));
        }
        return variants;
    }

private:
    std::vector<xcb_keysym_t> m_keysyms;
    std::size_t m_perKeycode = 0;
    xcb_keycode_t m_minKeycode = 0;
    std::uint16_t m_numLockMask = XCB_MOD_MASK_2;
};

X11ShortcutListener::X11ShortcutListener()
    : m_connection(qtConnection()), m_context(std::make_unique<QObject>())
{
    if (m_connection != nullptr && xcb_connection_has_error(m_connection) == 0) {
        // Every screen's root: on a multi-screen display a shortcut works on each of them.
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (; it.rem > 0; xcb_screen_next(&it)) {
            m_roots.push_back(it.data->root);
        }
    }
}

X11ShortcutListener::~X11ShortcutListener()
{
    if (auto* app = QCoreApplication::instance()) {
        app->removeNativeEventFilter(this);
    }
    // Qt closes its connection with the application object, and the server drops the grabs of a
    // closed connection itself.
    if (qtConnection() == m_connection) {
        X11ShortcutListener::stopListening();
    }
    listening = false;
}

std::uint32_t X11ShortcutListener::keysymFor(char key)
{
    if (key >= 'A' && key <= 'Z') {
        // X names letter keys by their lower-case keysym.
        return static_cast<std::uint32_t>(key - 'A' + 'a');
    }
    if (key >= '0' && key <= '9') {
        return static_cast<std::uint32_t>(key);
    }
    if (key == ' ') {
        return keysymSpace;
    }
    if (key == ShortcutConfig::TabKey) {
        return keysymTab;
    }
    return 0;
}

char X11ShortcutListener::keyOfKeycode(std::uint32_t keycode)
{
    xcb_connection_t* connection = qtConnection();
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
        return 0;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (keycode < setup->min_keycode || keycode > setup->max_keycode) {
        return 0;
    }
    const auto code = static_cast<xcb_keycode_t>(keycode);
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, code, 1), nullptr);
    if (reply == nullptr) {
        return 0;
    }
    const int levels = xcb_get_keyboard_mapping_keysyms_length(reply);
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
    const std::uint32_t unshifted = levels > 0 ? keysyms[0] : 0;
    const std::uint32_t shifted = levels > 1 ? keysyms[1] : 0;
    std::free(reply);
    if (unshifted >= 'a' && unshifted <= 'z') {
        return static_cast<char>(unshifted - 'a' + 'A');
    }
    if ((unshifted >= 'A' && unshifted <= 'Z') || (unshifted >= '0' && unshifted <= '9')) {
        return static_cast<char>(unshifted);
    }
    if (unshifted == keysymTab || unshifted == keysymLeftTab) {
        return ShortcutConfig::TabKey;
    }
    // Where the digit row gives symbols and Shift gives the digits (AZERTY: "&" and 1), the key
    // is its digit; with or without Shift held, as it is with the 1 key of other layouts.
    if (shifted >= '0' && shifted <= '9') {
        return static_cast<char>(shifted);
    }
    return 0;
}

std::uint16_t X11ShortcutListener::modifiersFor(const ShortcutConfig& config)
{
    std::uint16_t mask = 0;
    if (config.shift) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    if (config.ctrl) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (config.alt) {
        mask |= XCB_MOD_MASK_1;
    }
    if (config.meta) {
        mask |= XCB_MOD_MASK_4;
    }
    return mask;
}

ShortcutRegistration X11ShortcutListener::registerCaptureShortcut(Callback callback)
{
    return registerShortcut(static_cast<int>(ShortcutId::Capture),
                            ShortcutConfig{true, true, false, false, 'S'}, std::move(callback));
}

ShortcutRegistration X11ShortcutListener::registerShortcut(int id, const ShortcutConfig& config,
                                                           Callback callback)
{
    // A replaced entry gives its old combination back; left grabbed it would swallow those keys
    // from every other program.
    if (listening) {
        ungrab(id);
    }
    shortcuts[id] = ShortcutEntry{config, std::move(callback)};
    if (!listening) {
        std::optional<KeyboardMap> keyboard;
        if (m_connection != nullptr) {
            keyboard.emplace(m_connection);
        }
        m_problems[id] = problemOf(config, keyboard ? &*keyboard : nullptr);
        return {m_problems[id]};
    }
    return {grab(id, KeyboardMap(m_connection))};
}

ShortcutProblem X11ShortcutListener::problemOf(const ShortcutConfig& config,
                                               const KeyboardMap* keyboard) const
{
    const std::uint32_t keysym = keysymFor(config.key);
    if (keysym == 0 || (keyboard != nullptr && keyboard->keycodeFor(keysym) == 0)) {
        return ShortcutProblem::NoKeyCode;
    }
    // Shift alone is no modifier here: Shift+A is how a capital A is typed.
    if (!config.ctrl && !config.alt && !config.meta) {
        return ShortcutProblem::NoModifier;
    }
    return ShortcutProblem::None;
}

void X11ShortcutListener::unregisterShortcut(int id)
{
    if (listening) {
        ungrab(id);
    }
    shortcuts.erase(id);
    m_problems.erase(id);
}

bool X11ShortcutListener::startListening()
{
    if (m_connection == nullptr || m_roots.empty() || xcb_connection_has_error(m_connection) != 0) {
        return false;
    }
    if (listening.exchange(true)) {
        return true;
    }
    const KeyboardMap keyboard(m_connection);
    for (const auto& entry : shortcuts) {
        grab(entry.first, keyboard);
    }
    return true;
}

void X11ShortcutListener::stopListening()
{
    if (!listening.exchange(false)) {
        return;
    }
    while (!m_grabs.empty()) {
        ungrab(m_grabs.begin()->first);
    }
}

bool X11ShortcutListener::isShortcutActive(int id) const
{
    return m_grabs.count(id) != 0;
}

ShortcutProblem X11ShortcutListener::shortcutProblem(int id) const
{
    if (m_grabs.count(id) != 0) {
        return ShortcutProblem::None;
    }
    const auto it = m_problems.find(id);
    return it != m_problems.end() ? it->second : ShortcutProblem::None;
}

ShortcutProblem X11ShortcutListener::grab(int id, const KeyboardMap& keyboard)
{
    const ShortcutConfig& config = shortcuts.at(id).config;
    ShortcutProblem& problem = m_problems[id];
    // Keycode 0 is AnyKey to the server: a key that cannot be mapped must never reach a grab.
    problem = problemOf(config, &keyboard);
    if (problem != ShortcutProblem::None) {
        return problem;
    }
    const xcb_keycode_t keycode = keyboard.keycodeFor(keysymFor(config.key));
    Grab held{keycode, modifiersFor(config), keyboard.lockVariants()};
    problem = ShortcutProblem::HeldElsewhere;
    for (const auto& [otherId, other] : m_grabs) {
        // The server lets one client grab a combination twice; only the first id would ever see it.
        if (otherId != id && other.keycode == held.keycode && other.modifiers == held.modifiers) {
            problem = ShortcutProblem::HeldByOwnShortcut;
            return problem;
        }
    }

    struct Pending {
        xcb_window_t root;
        std::uint16_t mask;
        xcb_void_cookie_t cookie;
    };
    std::vector<Pending> pending;
    for (xcb_window_t root : m_roots) {
        for (std::uint16_t lock : held.lockVariants) {
            const auto mask = static_cast<std::uint16_t>(held.modifiers | lock);
            // Not owner_events: a press in one of our own windows is reported on the root as well,
            // so the shortcut works while our windows have the focus.
            pending.push_back({root, mask,
                               xcb_grab_key_checked(m_connection, 0, root, mask, keycode,
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
        }
    }
    bool refused = false;
    std::vector<const Pending*> granted;
    for (const Pending& p : pending) {
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, p.cookie)) {
            refused = true;
            std::free(error);
        } else {
            granted.push_back(&p);
        }
    }
    if (refused) {
        // All or nothing: a shortcut that works only with some lock states is no shortcut.
        std::vector<xcb_void_cookie_t> cookies;
        cookies.reserve(granted.size());
        for (const Pending* p : granted) {
            cookies.push_back(xcb_ungrab_key_checked(m_connection, keycode, p->root, p->mask));
        }
        for (xcb_void_cookie_t cookie : cookies) {
            std::free(xcb_request_check(m_connection, cookie));
        }
        return problem;
    }
    m_grabs[id] = std::move(held);
    problem = ShortcutProblem::None;
    return problem;
}

void X11ShortcutListener::ungrab(int id)
{
    auto it = m_grabs.find(id);
    if (it == m_grabs.end()) {
        return;
    }
    const Grab& held = it->second;
    std::vector<xcb_void_cookie_t> cookies;
    for (xcb_window_t root : m_roots) {
        for (std::uint16_t lock : held.lockVariants) {
            cookies.push_back(
                xcb_ungrab_key_checked(m_connection, held.keycode, root,
                                       static_cast<std::uint16_t>(held.modifiers | lock)));
        }
    }
    // Waiting for the answers means the keys are free for other programs when this returns.
    for (xcb_void_cookie_t cookie : cookies) {
        std::free(xcb_request_check(m_connection, cookie));
    }
    m_grabs.erase(it);
}

bool X11ShortcutListener::isRoot(std::uint32_t window) const
{
    for (xcb_window_t root : m_roots) {
        if (root == window) {
            return true;
        }
    }
    return false;
}

bool X11ShortcutListener::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!listening || message == nullptr || eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event another client sent with SendEvent: anyone may forge those.
    if ((event->response_type & 0x80) != 0 || event->response_type != XCB_KEY_PRESS) {
        return false;
    }
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if (!isRoot(press->event)) {
        return false;
    }
    const auto modifiers = static_cast<std::uint16_t>(press->state & shortcutModifiers);
    for (const auto& [id, held] : m_grabs) {
        if (held.keycode == press->detail && held.modifiers == modifiers) {
            // Queued: the callback runs after Qt has finished with this event, and may then open
            // dialogs or even delete this listener.
            QMetaObject::invokeMethod(
                m_context.get(), [this, id = id] { deliver(id); }, Qt::QueuedConnection);
        }
    }
    return false;
}

void X11ShortcutListener::deliver(int id)
{
    if (!listening) {
        return;
    }
    auto it = shortcuts.find(id);
    if (it == shortcuts.end() || !it->second.callback) {
        return;
    }
    // A copy, because the callback may replace its own entry or destroy the listener.
    const Callback callback = it->second.callback;
    callback();
}

} // namespace quorvex
