#include "capture/linux/X11FrameGrab.h"

#include <QGuiApplication>
#include <QSysInfo>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <deque>

namespace quorvex {

namespace {

// Rows per GetImage request: replies of about a megabyte, a few of them in flight, so the reply
// buffers stay small and are reused rather than one frame-sized reply being allocated per grab.
constexpr std::size_t ReplyBytes = std::size_t{1} << 20;
constexpr std::size_t InFlight = 4;

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Pixels of 32 bits, blue in the lowest byte, as RGB32 holds them on a little-endian machine.
bool hasRgb32Layout(const xcb_setup_t* setup, const xcb_screen_t* screen)
{
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian ||
        setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || screen->root_depth != 24) {
        return false;
    }
    bool thirtyTwoBits = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
         xcb_format_next(&formats)) {
        if (formats.data->depth == 24) {
            thirtyTwoBits = formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
        }
    }
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
         xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == screen->root_visual) {
                return thirtyTwoBits && visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                       visuals.data->red_mask == 0xff0000 && visuals.data->green_mask == 0xff00 &&
                       visuals.data->blue_mask == 0xff;
            }
        }
    }
    return false;
}

QImage& keptFrame()
{
    static QImage frame;
    return frame;
}

} // namespace

QImage X11FrameGrab::grab(const QRect& area)
{
    xcb_connection_t* c = connection();
    if (!c || area.isEmpty() || area.width() > 0xffff || area.height() > 0xffff) {
        return {};
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (!screen || !hasRgb32Layout(setup, screen)) {
        return {};
    }

    QImage& frame = keptFrame();
    // isDetached: no pixmap or image of an earlier capture still shares these pixels.
    if (frame.size() != area.size() || !frame.isDetached()) {
        frame = QImage();
        frame = QImage(area.size(), QImage::Format_RGB32);
        if (frame.isNull()) {
            return {};
        }
    }

    const int width = area.width();
    const int rowsPerRequest = std::max(1, static_cast<int>(ReplyBytes / (std::size_t(width) * 4)));
    struct Request {
        xcb_get_image_cookie_t cookie;
        int top;
        int rows;
    };
    std::deque<Request> pending;
    int nextRow = 0;
    bool failed = false;
    while (!pending.empty() || (nextRow < area.height() && !failed)) {
        while (!failed && pending.size() < InFlight && nextRow < area.height()) {
            const int rows = std::min(rowsPerRequest, area.height() - nextRow);
            pending.push_back(
                {xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, std::int16_t(area.x()),
                               std::int16_t(area.y() + nextRow), std::uint16_t(width),
                               std::uint16_t(rows), ~0u),
                 nextRow, rows});
            nextRow += rows;
        }
        const Request request = pending.front();
        pending.pop_front();
        if (failed) {
            xcb_discard_reply(c, request.cookie.sequence);
            continue;
        }
        xcb_generic_error_t* error = nullptr;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(c, request.cookie, &error);
        std::free(error);
        const std::size_t rowBytes = std::size_t(width) * 4;
        if (!reply || reply->depth != 24 ||
            std::size_t(xcb_get_image_data_length(reply)) < rowBytes * request.rows) {
            failed = true;
            std::free(reply);
            continue;
        }
        const auto* source = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
        for (int y = 0; y < request.rows; ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(frame.scanLine(request.top + y));
            const std::uint32_t* row = source + std::size_t(y) * width;
            // The server leaves the unused top byte undefined; RGB32 wants it opaque.
            for (int x = 0; x < width; ++x) {
                line[x] = row[x] | 0xff000000u;
            }
        }
        std::free(reply);
    }
    if (failed) {
        return {};
    }
    return frame;
}

} // namespace quorvex
