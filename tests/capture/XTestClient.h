#pragma once

#include <xcb/xcb.h>
// xkb.h names a member "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

// A second client of the test's X server, playing the other programs a user runs: it holds key
// grabs, makes windows with chosen properties, and plays the window manager's part by setting
// _NET_ACTIVE_WINDOW and the input focus.
class XTestClient {
public:
    XTestClient()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_connection) != 0) {
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && it.rem > 0; ++i) {
            xcb_screen_next(&it);
        }
        m_screen = it.data;
    }
    ~XTestClient() { xcb_disconnect(m_connection); }

    XTestClient(const XTestClient&) = delete;
    XTestClient& operator=(const XTestClient&) = delete;

    bool ok() const { return m_screen != nullptr; }
    xcb_window_t root() const { return m_screen->root; }

    xcb_atom_t atom(const char* name)
    {
        auto cookie = xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    // The first keycode that gives keysym on any level.
    xcb_keycode_t keycode(xcb_keysym_t keysym) { return findKeycode(keysym, -1); }

    // The keycode whose first level gives keysym in the layout (XKB group 0 or 1) as the core
    // mapping lists them: group 1 in its first two columns, group 2 in the next two.
    xcb_keycode_t keycodeInGroup(xcb_keysym_t keysym, int group)
    {
        return findKeycode(keysym, 2 * group);
    }

    // Real key presses through XTEST: the keys go down in order and come up in reverse, as a
    // person's fingers do.
    void pressKeys(std::initializer_list<xcb_keycode_t> keys)
    {
        for (xcb_keycode_t key : keys) {
            xcb_test_fake_input(m_connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                                0);
        }
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0,
                                0, 0);
        }
        sync();
    }

    // Locks the keyboard to a layout (XKB group) as a layout switcher does; whether the server
    // took it.
    bool lockGroup(int group)
    {
        auto use = xcb_xkb_use_extension(m_connection, 1, 0);
        xcb_xkb_use_extension_reply_t* used =
            xcb_xkb_use_extension_reply(m_connection, use, nullptr);
        const bool supported = used != nullptr && used->supported != 0;
        std::free(used);
        if (!supported) {
            return false;
        }
        auto cookie = xcb_xkb_latch_lock_state_checked(m_connection, XCB_XKB_ID_USE_CORE_KBD, 0, 0,
                                                       1, std::uint8_t(group), 0, 0, 0);
        xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
        std::free(error);
        return error == nullptr;
    }

    // Whether the server granted the grab; BadAccess when another client holds the combination.
    bool grabKey(xcb_keycode_t keycode, std::uint16_t modifiers)
    {
        auto cookie = xcb_grab_key_checked(m_connection, 0, root(), modifiers, keycode,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
        std::free(error);
        return error == nullptr;
    }

    void ungrabKey(xcb_keycode_t keycode, std::uint16_t modifiers)
    {
        std::free(xcb_request_check(
            m_connection, xcb_ungrab_key_checked(m_connection, keycode, root(), modifiers)));
    }

    // The keyboard's modifier and lock state as the server has it.
    std::uint16_t modifierState()
    {
        auto cookie = xcb_query_pointer(m_connection, root());
        xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(m_connection, cookie, nullptr);
        const std::uint16_t mask = reply != nullptr ? reply->mask : 0;
        std::free(reply);
        return mask;
    }

    xcb_window_t createWindow(xcb_window_t parent = XCB_WINDOW_NONE)
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window,
                          parent == XCB_WINDOW_NONE ? root() : parent, 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, 0, nullptr);
        xcb_map_window(m_connection, window);
        sync();
        return window;
    }

    void destroyWindow(xcb_window_t window)
    {
        xcb_destroy_window(m_connection, window);
        sync();
    }

    void setProperty(xcb_window_t window, const char* name, const char* type, std::uint8_t format,
                     const void* data, std::uint32_t elements)
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom(name), atom(type),
                            format, elements, data);
        sync();
    }

    void setText(xcb_window_t window, const char* name, const char* type, const std::string& text)
    {
        setProperty(window, name, type, 8, text.data(), std::uint32_t(text.size()));
    }

    void setCardinal(xcb_window_t window, const char* name, std::uint32_t value)
    {
        setProperty(window, name, "CARDINAL", 32, &value, 1);
    }

    void deleteProperty(xcb_window_t window, const char* name)
    {
        xcb_delete_property(m_connection, window, atom(name));
        sync();
    }

    void setActiveWindow(xcb_window_t window)
    {
        setProperty(root(), "_NET_ACTIVE_WINDOW", "WINDOW", 32, &window, 1);
    }

    void focus(xcb_window_t window)
    {
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        sync();
    }

    xcb_window_t focusedWindow()
    {
        auto cookie = xcb_get_input_focus(m_connection);
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(m_connection, cookie, nullptr);
        const xcb_window_t window = reply != nullptr ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        return window;
    }

    // A KeyPress sent with SendEvent to the client that created destination, dressed up as a
    // press on the root window.
    void sendKeyPress(xcb_window_t destination, xcb_keycode_t keycode, std::uint16_t state)
    {
        xcb_key_press_event_t event{};
        event.response_type = XCB_KEY_PRESS;
        event.detail = keycode;
        event.time = XCB_CURRENT_TIME;
        event.root = root();
        event.event = root();
        event.child = XCB_WINDOW_NONE;
        event.state = state;
        event.same_screen = 1;
        std::vector<char> buffer(32, 0);
        std::memcpy(buffer.data(), &event, sizeof event);
        xcb_send_event(m_connection, 0, destination, XCB_EVENT_MASK_NO_EVENT, buffer.data());
        sync();
    }

    void sync()
    {
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    // In every column of the core mapping when column is -1, else in that one alone.
    xcb_keycode_t findKeycode(xcb_keysym_t keysym, int column)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        auto cookie = xcb_get_keyboard_mapping(m_connection, setup->min_keycode,
                                               setup->max_keycode - setup->min_keycode + 1);
        xcb_get_keyboard_mapping_reply_t* reply =
            xcb_get_keyboard_mapping_reply(m_connection, cookie, nullptr);
        xcb_keycode_t found = 0;
        if (reply != nullptr) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
            const int per = reply->keysyms_per_keycode;
            const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
            for (int i = std::max(column, 0); i < length && found == 0; i += column < 0 ? 1 : per) {
                if (syms[i] == keysym) {
                    found = xcb_keycode_t(setup->min_keycode + i / per);
                }
            }
            std::free(reply);
        }
        return found;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
};
