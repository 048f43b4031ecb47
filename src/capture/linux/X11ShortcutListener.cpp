#include "capture/linux/X11ShortcutListener.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <xcb/xcb.h>
// xkb.h names a member "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <array>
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

// The shortcut key byte a keysym stands for on a key's first level; 0 for any other.
char byteOfKeysym(std::uint32_t keysym)
{
    if (keysym >= 'a' && keysym <= 'z') {
        return static_cast<char>(keysym - 'a' + 'A');
    }
    if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= '0' && keysym <= '9')) {
        return static_cast<char>(keysym);
    }
    if (keysym == keysymTab || keysym == keysymLeftTab) {
        return ShortcutConfig::TabKey;
    }
    if (keysym == keysymSpace) {
        return ' ';
    }
    return 0;
}

constexpr int maxGroups = 4;

} // namespace

// One reading of the server's keyboard: the first two levels of each key in each layout (XKB
// group), the active layout, and the modifier that NumLock sets.
class X11ShortcutListener::KeyboardMap {
public:
    explicit KeyboardMap(xcb_connection_t* connection)
    {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        m_minKeycode = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        m_keys.resize(static_cast<std::size_t>(count));
        if (!readXkb(connection, static_cast<std::uint8_t>(count))) {
            readCore(connection, static_cast<std::uint8_t>(count));
        }
        readNumLock(connection);
        for (int group = 0; group < maxGroups; ++group) {
            resolve(group);
        }
    }

    int group() const { return m_group; }

    // The shortcut key byte the keycode gives in group (the active one when -1).
    char keyOf(std::uint32_t keycode, int group = -1) const
    {
        if (keycode < m_minKeycode || keycode - m_minKeycode >= m_keys.size()) {
            return 0;
        }
        const int g = group < 0 ? m_group : group % maxGroups;
        return m_resolved[static_cast<std::size_t>(g)][keycode - m_minKeycode];
    }

    // Every keycode that gives key in the active group.
    std::vector<std::uint8_t> keycodesFor(char key) const
    {
        std::vector<std::uint8_t> codes;
        if (key == 0) {
            return codes;
        }
        const auto& resolved = m_resolved[static_cast<std::size_t>(m_group)];
        for (std::size_t i = 0; i < resolved.size(); ++i) {
            if (resolved[i] == key) {
                codes.push_back(static_cast<std::uint8_t>(m_minKeycode + i));
            }
        }
        return codes;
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
    struct Key {
        int groups = 0;
        std::uint8_t groupInfo = 0;
        std::array<std::array<std::uint32_t, 2>, maxGroups> syms{};
    };

    bool readXkb(xcb_connection_t* connection, std::uint8_t count)
    {
        const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
        if (xkb == nullptr || xkb->present == 0) {
            return false;
        }
        auto stateCookie = xcb_xkb_get_state(connection, XCB_XKB_ID_USE_CORE_KBD);
        auto mapCookie =
            xcb_xkb_get_map(connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_MAP_PART_KEY_SYMS, 0, 0, 0,
                            m_minKeycode, count, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        if (auto* state = xcb_xkb_get_state_reply(connection, stateCookie, nullptr)) {
            m_group = state->group % maxGroups;
            std::free(state);
        }
        xcb_xkb_get_map_reply_t* reply = xcb_xkb_get_map_reply(connection, mapCookie, nullptr);
        if (reply == nullptr) {
            return false;
        }
        xcb_xkb_get_map_map_t map{};
        xcb_xkb_get_map_map_unpack(xcb_xkb_get_map_map(reply), reply->nTypes, reply->nKeySyms,
                                   reply->nKeyActions, reply->totalActions,
                                   reply->totalKeyBehaviors, reply->virtualMods,
                                   reply->totalKeyExplicit, reply->totalModMapKeys,
                                   reply->totalVModMapKeys, reply->present, &map);
        std::size_t index = reply->firstKeySym - m_minKeycode;
        for (auto it = xcb_xkb_get_map_map_syms_rtrn_iterator(reply, &map);
             it.rem > 0 && index < m_keys.size(); xcb_xkb_key_sym_map_next(&it), ++index) {
            const xcb_xkb_key_sym_map_t* entry = it.data;
            const xcb_keysym_t* syms = xcb_xkb_key_sym_map_syms(entry);
            const int length = xcb_xkb_key_sym_map_syms_length(entry);
            Key& key = m_keys[index];
            key.groupInfo = entry->groupInfo;
            key.groups = std::min(entry->groupInfo & 0x0f, maxGroups);
            for (int g = 0; g < key.groups; ++g) {
                for (int level = 0; level < 2 && level < entry->width; ++level) {
                    const int at = g * entry->width + level;
                    key.syms[static_cast<std::size_t>(g)][static_cast<std::size_t>(level)] =
                        at < length ? syms[at] : 0;
                }
            }
        }
        std::free(reply);
        return true;
    }

    // Without XKB the core mapping's first two columns are the one layout.
    void readCore(xcb_connection_t* connection, std::uint8_t count)
    {
        m_group = 0;
        auto cookie = xcb_get_keyboard_mapping(connection, m_minKeycode, count);
        xcb_get_keyboard_mapping_reply_t* reply =
            xcb_get_keyboard_mapping_reply(connection, cookie, nullptr);
        if (reply == nullptr) {
            return;
        }
        const std::size_t per = reply->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const auto length =
            static_cast<std::size_t>(xcb_get_keyboard_mapping_keysyms_length(reply));
        for (std::size_t i = 0; i < m_keys.size() && per > 0 && (i + 1) * per <= length; ++i) {
            m_keys[i].groups = 1;
            m_keys[i].syms[0] = {syms[i * per], per > 1 ? syms[i * per + 1] : 0};
        }
        std::free(reply);
    }

    void readNumLock(xcb_connection_t* connection)
    {
        xcb_keycode_t numLock = 0;
        for (std::size_t i = 0; i < m_keys.size() && numLock == 0; ++i) {
            for (int g = 0; g < m_keys[i].groups; ++g) {
                if (m_keys[i].syms[static_cast<std::size_t>(g)][0] == keysymNumLock) {
                    numLock = static_cast<xcb_keycode_t>(m_minKeycode + i);
                }
            }
        }
        auto cookie = xcb_get_modifier_mapping(connection);
        if (auto* reply = xcb_get_modifier_mapping_reply(connection, cookie, nullptr)) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
            const int perModifier = reply->keycodes_per_modifier;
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

    // The group a key shows in group: one beyond its own wraps round, stops at its last or goes
    // to a set one, as the key says. -1 for a key without symbols.
    static int effectiveGroup(const Key& key, int group)
    {
        if (key.groups == 0) {
            return -1;
        }
        if (group < key.groups) {
            return group;
        }
        switch (key.groupInfo & 0xc0) {
        case XCB_XKB_GROUPS_WRAP_CLAMP_INTO_RANGE:
            return key.groups - 1;
        case XCB_XKB_GROUPS_WRAP_REDIRECT_INTO_RANGE: {
            const int target = (key.groupInfo >> 4) & 0x03;
            return target < key.groups ? target : 0;
        }
        default:
            return group % key.groups;
        }
    }

    static char directKey(const Key& key, int group)
    {
        const int g = effectiveGroup(key, group);
        if (g < 0) {
            return 0;
        }
        const auto& levels = key.syms[static_cast<std::size_t>(g)];
        if (const char byte = byteOfKeysym(levels[0]); byte != 0) {
            return byte;
        }
        // Where the digit row gives symbols and Shift gives the digits (AZERTY: "&" and 1), the
        // key is its digit, with or without Shift held, as the 1 key is on other layouts.
        if (levels[1] >= '0' && levels[1] <= '9') {
            return static_cast<char>(levels[1]);
        }
        return 0;
    }

    // Each key's byte in group. A key whose symbol there is none a shortcut has (a Cyrillic
    // letter) takes the Latin letter another layout gives it, unless a key of this layout gives
    // that letter itself (AZERTY's M must not also be the comma key).
    void resolve(int group)
    {
        auto& resolved = m_resolved[static_cast<std::size_t>(group)];
        resolved.assign(m_keys.size(), 0);
        std::array<bool, 128> given{};
        for (std::size_t i = 0; i < m_keys.size(); ++i) {
            resolved[i] = directKey(m_keys[i], group);
            given[static_cast<unsigned char>(resolved[i]) & 0x7f] = true;
        }
        for (std::size_t i = 0; i < m_keys.size(); ++i) {
            for (int other = 0; resolved[i] == 0 && other < m_keys[i].groups; ++other) {
                const char byte = directKey(m_keys[i], other);
                if (byte != 0 && !given[static_cast<unsigned char>(byte) & 0x7f]) {
                    resolved[i] = byte;
                }
            }
        }
    }

    std::vector<Key> m_keys;
    std::array<std::vector<char>, maxGroups> m_resolved;
    xcb_keycode_t m_minKeycode = 0;
    int m_group = 0;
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
        const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(m_connection, &xcb_xkb_id);
        if (xkb != nullptr && xkb->present != 0) {
            m_xkbEvent = xkb->first_event;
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
    const char key = KeyboardMap(connection).keyOf(keycode);
    // The editor takes Space from Qt's own key event.
    return key == ' ' ? char(0) : key;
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
    return {grab(id)};
}

ShortcutProblem X11ShortcutListener::problemOf(const ShortcutConfig& config,
                                               const KeyboardMap* keyboard) const
{
    const std::uint32_t keysym = keysymFor(config.key);
    if (keysym == 0 || (keyboard != nullptr && keyboard->keycodesFor(config.key).empty())) {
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
    if (m_xkbEvent != 0) {
        // Added to what Qt selects on this connection; nothing of its selection is cleared.
        constexpr std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                                         XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                         XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
        constexpr std::uint16_t parts = XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
        xcb_xkb_select_events(m_connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, parts,
                              parts, nullptr);
    }
    readKeyboard();
    for (const auto& entry : shortcuts) {
        grab(entry.first);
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

void X11ShortcutListener::retry()
{
    follow();
}

void X11ShortcutListener::setStatesChangedCallback(Callback callback)
{
    m_statesChanged = std::move(callback);
}

void X11ShortcutListener::readKeyboard()
{
    m_keyboard = std::make_unique<KeyboardMap>(m_connection);
    m_activeGroup = m_keyboard->group();
}

void X11ShortcutListener::scheduleFollow()
{
    // setxkbmap and a layout switch each send several events: one reading follows them all.
    if (m_followPending) {
        return;
    }
    m_followPending = true;
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] {
            m_followPending = false;
            follow();
        },
        Qt::QueuedConnection);
}

void X11ShortcutListener::follow()
{
    if (!listening) {
        return;
    }
    std::map<int, ShortcutProblem> before;
    for (const auto& entry : shortcuts) {
        before[entry.first] = shortcutProblem(entry.first);
    }
    readKeyboard();
    // Every moved grab is released before any is taken, so that letters trading keys (Y and Z
    // between us and de) do not meet each other's old grab. One whose keys stay is kept throughout.
    std::vector<int> moved;
    for (const auto& [id, held] : m_grabs) {
        if (held.keycodes != m_keyboard->keycodesFor(shortcuts.at(id).config.key) ||
            held.lockVariants != m_keyboard->lockVariants()) {
            moved.push_back(id);
        }
    }
    for (int id : moved) {
        ungrab(id);
    }
    for (const auto& entry : shortcuts) {
        if (m_grabs.count(entry.first) == 0) {
            grab(entry.first);
        }
    }
    bool changed = false;
    for (const auto& entry : shortcuts) {
        changed = changed || before[entry.first] != shortcutProblem(entry.first);
    }
    if (changed && m_statesChanged) {
        // A copy, because the callback may replace itself.
        const Callback callback = m_statesChanged;
        callback();
    }
}

ShortcutProblem X11ShortcutListener::grab(int id)
{
    const ShortcutConfig& config = shortcuts.at(id).config;
    ShortcutProblem& problem = m_problems[id];
    // Keycode 0 is AnyKey to the server: a key that cannot be mapped must never reach a grab.
    problem = problemOf(config, m_keyboard.get());
    if (problem != ShortcutProblem::None) {
        return problem;
    }
    Grab held{m_keyboard->keycodesFor(config.key), modifiersFor(config),
              m_keyboard->lockVariants()};
    problem = ShortcutProblem::HeldElsewhere;
    for (const auto& [otherId, other] : m_grabs) {
        // The server lets one client grab a combination twice; only the first id would ever see it.
        if (otherId != id && other.modifiers == held.modifiers &&
            std::find_first_of(other.keycodes.begin(), other.keycodes.end(), held.keycodes.begin(),
                               held.keycodes.end()) != other.keycodes.end()) {
            problem = ShortcutProblem::HeldByOwnShortcut;
            return problem;
        }
    }

    struct Pending {
        xcb_keycode_t keycode;
        xcb_window_t root;
        std::uint16_t mask;
        xcb_void_cookie_t cookie;
    };
    std::vector<Pending> pending;
    for (xcb_keycode_t keycode : held.keycodes) {
        for (xcb_window_t root : m_roots) {
            for (std::uint16_t lock : held.lockVariants) {
                const auto mask = static_cast<std::uint16_t>(held.modifiers | lock);
                // Not owner_events: a press in one of our own windows is reported on the root as
                // well, so the shortcut works while our windows have the focus.
                pending.push_back({keycode, root, mask,
                                   xcb_grab_key_checked(m_connection, 0, root, mask, keycode,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
            }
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
            cookies.push_back(xcb_ungrab_key_checked(m_connection, p->keycode, p->root, p->mask));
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
    for (xcb_keycode_t keycode : held.keycodes) {
        for (xcb_window_t root : m_roots) {
            for (std::uint16_t lock : held.lockVariants) {
                cookies.push_back(
                    xcb_ungrab_key_checked(m_connection, keycode, root,
                                           static_cast<std::uint16_t>(held.modifiers | lock)));
            }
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

bool X11ShortcutListener::isKeyboardChange(const void* message)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (m_xkbEvent != 0 && type == m_xkbEvent &&
        static_cast<const xcb_xkb_state_notify_event_t*>(message)->xkbType ==
            XCB_XKB_STATE_NOTIFY) {
        // At once: the presses that follow are in this layout, before the grabs have moved.
        m_activeGroup = static_cast<const xcb_xkb_state_notify_event_t*>(message)->group % 4;
    }
    if (type == XCB_MAPPING_NOTIFY) {
        return static_cast<const xcb_mapping_notify_event_t*>(message)->request !=
               XCB_MAPPING_POINTER;
    }
    if (m_xkbEvent == 0 || type != m_xkbEvent) {
        return false;
    }
    // Every XKB event carries its kind in the second byte.
    const auto* xkb = static_cast<const xcb_xkb_state_notify_event_t*>(message);
    switch (xkb->xkbType) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY:
    case XCB_XKB_MAP_NOTIFY:
        return true;
    case XCB_XKB_STATE_NOTIFY:
        return m_keyboard && m_activeGroup != m_keyboard->group();
    default:
        return false;
    }
}

bool X11ShortcutListener::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!listening || message == nullptr || eventType != "xcb_generic_event_t") {
        return false;
    }
    if (isKeyboardChange(message)) {
        scheduleFollow();
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event another client sent with SendEvent: anyone may forge those.
    if ((event->response_type & 0x80) != 0 || event->response_type != XCB_KEY_PRESS) {
        return false;
    }
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if (!isRoot(press->event) || !m_keyboard) {
        return false;
    }
    const auto modifiers = static_cast<std::uint16_t>(press->state & shortcutModifiers);
    // The letter the key gives in the layout of this press, which may be another than the grab
    // was made in when the layout has just changed. The server leaves the group out of the state
    // (bits 13 and 14) of a grabbed press; the last StateNotify has it then.
    const int stateGroup = (press->state >> 13) & 0x03;
    const char key = m_keyboard->keyOf(press->detail, stateGroup != 0 ? stateGroup : m_activeGroup);

    for (const auto& [id, held] : m_grabs) {
        if (held.modifiers == modifiers && shortcuts.at(id).config.key == key &&
            std::find(held.keycodes.begin(), held.keycodes.end(), press->detail) !=
                held.keycodes.end()) {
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
