/*
 * Watches a capture the way another X client would see it, through its own connection. The
 * constructor asks for map, unmap and destroy notices for the root's children and creates a
 * raw-rectangle DAMAGE object on the root. ok() reports whether the connection and both the DAMAGE
 * and XTEST extensions were available. watch() drops whatever was queued and runs the trigger. It
 * then records in the shared overlays map each newly mapped window whose geometry equals one
 * expected screen rectangle, and once all are mapped it adds each damage rectangle to their drawn
 * regions until every one is covered. waitOverlaysGone() consumes later unmap or destroy events
 * for those same windows, so it must follow a watch(), while typeKeys() and topLevelMapped() only
 * share the connection.
 */
#pragma once

// What any other X client sees of a capture: the overlay's window mapped, and its pixels reaching
// the server (DAMAGE on the root window reports every drawing into it or a window inside it). Keys
// are typed with XTEST, as a user's keyboard would type them.

#include <QList>
#include <QRect>
#include <QRegion>

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

namespace quorvex::bench {

class CaptureRoadWatcher {
public:
    using Clock = std::chrono::steady_clock;

    // Times from the trigger, in seconds.
    struct Road {
        // Set only when every overlay was mapped and fully painted before the timeout; mapped can
        // hold a time while ok stays false.
        bool ok = false;
        double mapped = 0;  // every screen's overlay mapped
        double painted = 0; // and all of its pixels drawn
    };

    explicit CaptureRoadWatcher(QList<QRect> screens) : screens(std::move(screens))
    {
        // The null display name takes the DISPLAY environment variable; on failure screen stays
        // null, so ok() returns false.
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c) != 0) {
            return;
        }
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
        // A null screen is how ok() reports a missing extension as well as a missing screen.
        if (!screen || !damage || !damage->present || !xtest || !xtest->present) {
            screen = nullptr;
            return;
        }
        // DAMAGE events arrive with codes offset by the extension's first event number, so the
        // offset is stored once for the comparison in watch().
        damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        // Negotiates the extension's version with a round trip before any other DAMAGE request;
        // the reply itself is not needed.
        std::free(xcb_damage_query_version_reply(
            c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr));
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // Substructure notification on the root delivers MapNotify, UnmapNotify and DestroyNotify
        // for its direct children, which is where watch() and waitOverlaysGone() find the
        // overlays.
        xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
        // Raw rectangles make the server send one event per drawn rectangle without the client
        // subtracting damage, so every drawing reaches watch() as an area to add.
        xcb_damage_create(c, xcb_generate_id(c), screen->root,
                          XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        // The round trip makes sure the event mask and damage object are in effect before the
        // constructor returns.
        sync();
    }

    ~CaptureRoadWatcher() { xcb_disconnect(c); }
    CaptureRoadWatcher(const CaptureRoadWatcher&) = delete;
    CaptureRoadWatcher& operator=(const CaptureRoadWatcher&) = delete;

    bool ok() const { return screen != nullptr; }

    // Runs `trigger` and waits until a window covering each screen is mapped and fully drawn.
    Road watch(const std::function<void()>& trigger, std::chrono::milliseconds timeout)
    {
        // Events queued before the trigger, such as damage from earlier drawing, are discarded so
        // they are not credited to this capture.
        drain();
        overlays.clear();
        Road road;
        // The clock starts before the trigger runs, so both reported times include the trigger
        // itself.
        const Clock::time_point start = Clock::now();
        trigger();
        xcb_flush(c);
        const Clock::time_point deadline = start + timeout;
        while (Clock::now() < deadline) {
            xcb_generic_event_t* event = next(deadline);
            if (!event) {
                continue;
            }
            // The high bit only marks events sent by another client, so it is masked off to
            // compare the plain type.
            const int type = event->response_type & 0x7f;
            if (type == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                const QRect rect = geometry(map->window);
                // Only a window whose geometry equals a screen rectangle exactly counts; mapping
                // the same window again resets its drawn region.
                if (screens.contains(rect)) {
                    overlays[map->window] = {rect, QRegion()};
                    // With two screens the time is taken when the second matching window maps, and
                    // taken again if a later map still leaves the count equal.
                    if (overlays.size() == std::size_t(screens.size())) {
                        road.mapped = seconds(start);
                    }
                }
            } else if (type == damageEvent && road.mapped > 0) {
                const auto* damage = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                const QRect area(damage->area.x, damage->area.y, damage->area.width,
                                 damage->area.height);
                bool all = true;
                for (auto& [window, overlay] : overlays) {
                    // Each rectangle is clipped to each overlay and accumulated, e.g. for a
                    // 1920x1080 screen at 0,0, damage 0,0,1920,540 and then 0,540,1920,540
                    // together leave nothing uncovered.
                    overlay.drawn += area.intersected(overlay.rect);
                    all = all && QRegion(overlay.rect).subtracted(overlay.drawn).isEmpty();
                }
                // Returns on the first event that completes every overlay; the event is freed here
                // because the loop's own free is skipped.
                if (all) {
                    road.painted = seconds(start);
                    road.ok = true;
                    std::free(event);
                    return road;
                }
            }
            std::free(event);
        }
        // Reached at the deadline with ok still false.
        return road;
    }

    // Types the keys together: pressed in order, released in reverse.
    void typeKeys(const std::vector<xcb_keycode_t>& codes)
    {
        // For Ctrl, Shift and a letter the server sees Ctrl, Shift, letter pressed, then letter,
        // Shift, Ctrl released, as a held shortcut would be.
        for (xcb_keycode_t code : codes) {
            xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
            xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        // Sends the fake input at once instead of waiting for a later request to flush it.
        xcb_flush(c);
    }

    // Waits until every overlay of the last watch is unmapped.
    bool waitOverlaysGone(std::chrono::milliseconds timeout)
    {
        const Clock::time_point deadline = Clock::now() + timeout;
        // Events after watch() returned are not drained, so unmaps that already happened are still
        // queued and counted here; notices for other windows erase nothing.
        while (!overlays.empty() && Clock::now() < deadline) {
            xcb_generic_event_t* event = next(deadline);
            if (!event) {
                continue;
            }
            const int type = event->response_type & 0x7f;
            if (type == XCB_UNMAP_NOTIFY) {
                overlays.erase(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window);
            } else if (type == XCB_DESTROY_NOTIFY) {
                overlays.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
            }
            std::free(event);
        }
        // When overlays is already empty this returns true without waiting.
        return overlays.empty();
    }

    // Whether a window with this title is mapped at the top level.
    bool topLevelMapped(const char* title)
    {
        bool found = false;
        // Only direct children of the root are examined; each needs a blocking attribute request
        // and, when viewable, a blocking name request.
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
        if (!tree) {
            return false;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                c, xcb_get_window_attributes(c, children[i]), nullptr);
            // Viewable means mapped with every ancestor mapped; a failed attributes request counts
            // as not viewable.
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (viewable) {
                // WM_NAME is read up to 256 four-byte units and compared byte for byte with the
                // whole title, so a longer or shorter name does not match.
                xcb_get_property_reply_t* name =
                    xcb_get_property_reply(c,
                                           xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME,
                                                            XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                           nullptr);
                if (name) {
                    const QByteArray text(static_cast<const char*>(xcb_get_property_value(name)),
                                          xcb_get_property_value_length(name));
                    found = text == title;
                    std::free(name);
                }
            }
        }
        std::free(tree);
        return found;
    }

private:
    // rect is the window geometry that matched a screen; drawn is the union of damage clipped to
    // it.
    struct Overlay {
        QRect rect;
        QRegion drawn;
    };

    static double seconds(Clock::time_point since)
    {
        return std::chrono::duration<double>(Clock::now() - since).count();
    }

    // GetInputFocus is a cheap request with a reply; once it arrives the server has handled every
    // earlier request and sent the events they caused.
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    void drain()
    {
        sync();
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            std::free(event);
        }
    }

    xcb_generic_event_t* next(Clock::time_point deadline)
    {
        // Events already queued are returned without waiting on the socket.
        if (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            return event;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&descriptor, 1, int(std::max<long long>(1, left.count())));
        return xcb_poll_for_event(c);
    }

    QRect geometry(xcb_window_t window)
    {
        xcb_get_geometry_reply_t* reply =
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        QRect rect;
        // A vanished window gives no reply and an empty rect, which never equals a screen
        // rectangle.
        if (reply) {
            rect = QRect(reply->x, reply->y, reply->width, reply->height);
            std::free(reply);
        }
        return rect;
    }

    // Expected overlay geometries, one per screen, in root coordinates.
    QList<QRect> screens;
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    // -1 until the constructor succeeds, so no masked event type can match it.
    int damageEvent = -1;
    // Filled by watch() and emptied by waitOverlaysGone(), keyed by window id.
    std::map<xcb_window_t, Overlay> overlays;
};

} // namespace quorvex::bench
