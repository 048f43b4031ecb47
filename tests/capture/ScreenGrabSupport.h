#pragma once

// For tests against a real X server: a root window of known pixels, the server's own copy of
// them, and monitor layouts made with xrandr before Qt reads them.

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace screen_grab_test {

// Differs between any two pixels a screen's width apart, so a shifted grab cannot pass.
inline std::uint32_t rootPixel(int x, int y)
{
    return (std::uint32_t((x * 7) & 0xff) << 16) | (std::uint32_t((y * 3) & 0xff) << 8) |
           std::uint32_t((x / 256 + (y / 256) * 16) & 0xff);
}

// Runs each "|"-separated xrandr argument list of the environment variable (QUORVEX_TEST_XRANDR
// by default). Call it before the application object exists: Qt reads the monitors once, at
// start. The server must run with -noreset, or it forgets the monitors when xrandr disconnects.
inline bool applyMonitorLayout(const char* variable = "QUORVEX_TEST_XRANDR")
{
    for (const QByteArray& arguments : qgetenv(variable).split('|')) {
        if (arguments.trimmed().isEmpty()) {
            continue;
        }
        // No globbing: "*name" marks the primary monitor.
        const QByteArray command = "set -f; xrandr " + arguments + " >/dev/null";
        if (std::system(command.constData()) != 0) {
            std::fprintf(stderr, "failed: %s\n", command.constData());
            return false;
        }
    }
    return true;
}

inline xcb_connection_t* connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The root of X screen `number` (":N.number"), or null.
inline xcb_screen_t* rootScreen(int number = 0)
{
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection()));
    for (int i = 0; i < number && roots.rem; ++i) {
        xcb_screen_next(&roots);
    }
    return roots.rem ? roots.data : nullptr;
}

inline void sync()
{
    free(xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr));
}

// Makes the pattern the root window's background, so that the server redraws it wherever a
// window above goes away. `tint` is XORed in, to tell X screens apart.
inline bool paintRootPattern(int number = 0, std::uint32_t tint = 0)
{
    xcb_connection_t* c = connection();
    const xcb_screen_t* screen = rootScreen(number);
    if (!screen || screen->root_depth != 24) {
        return false;
    }
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, width, height);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // PutImage requests are bounded by the server's maximum request length.
    const std::uint32_t maxBytes = xcb_get_maximum_request_length(c) * 4 - 64;
    const int rowsPerRequest = std::max<int>(1, int(maxBytes / (std::uint32_t(width) * 4)));
    std::vector<std::uint32_t> rows;
    for (int top = 0; top < height; top += rowsPerRequest) {
        const int count = std::min(rowsPerRequest, height - top);
        rows.resize(std::size_t(width) * count);
        for (int y = 0; y < count; ++y) {
            for (int x = 0; x < width; ++x) {
                rows[std::size_t(y) * width + x] = rootPixel(x, top + y) ^ tint;
            }
        }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, count, 0,
                      static_cast<std::int16_t>(top), 0, 24, std::uint32_t(rows.size() * 4),
                      reinterpret_cast<const std::uint8_t*>(rows.data()));
    }
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pixmap);
    sync();
    return true;
}

// What the X server holds in the root window, read with its own GetImage.
inline QImage serverPixels(int number = 0)
{
    xcb_connection_t* c = connection();
    const xcb_screen_t* screen = rootScreen(number);
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    QImage image(width, height, QImage::Format_RGB32);
    const int rowsPerRequest = 256;
    for (int top = 0; top < height; top += rowsPerRequest) {
        const int count = std::min(rowsPerRequest, height - top);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, std::int16_t(top),
                          std::uint16_t(width), std::uint16_t(count), ~0u),
            nullptr);
        if (!reply) {
            return {};
        }
        const std::uint8_t* data = xcb_get_image_data(reply);
        for (int y = 0; y < count; ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(top + y));
            const auto* source =
                reinterpret_cast<const std::uint32_t*>(data) + std::size_t(y) * width;
            for (int x = 0; x < width; ++x) {
                line[x] = 0xff000000u | (source[x] & 0xffffffu);
            }
        }
        free(reply);
    }
    return image;
}

inline QImage asRgb32(const QPixmap& pixmap)
{
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1.0);
    return image;
}

} // namespace screen_grab_test
