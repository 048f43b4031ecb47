/*
 * Copies rectangles of X root windows into one RGB32 image, through Qt's own xcb connection. grab
 * first checks every part: its root must exist and have a 32-bit little-endian TrueColor layout,
 * and its source must land inside the frame. It then reuses or reallocates a process-wide frame
 * and fills it with readRoot, which pipelines GetImage requests in bands of rows. rootOf finds
 * which X screen a QScreen lives on by making a probe window, and caches the answer; the pointer
 * queries ask the server where the pointer is. When Qt does not run on xcb, every function returns
 * its empty result.
 */
#include "capture/linux/X11FrameGrab.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>

namespace quorvex {

namespace {

// Rows per GetImage request: replies of about a megabyte, a few of them in flight, so the reply
// buffers stay small and are reused rather than one frame-sized reply being allocated per grab.
constexpr std::size_t ReplyBytes = std::size_t{1} << 20;
constexpr std::size_t InFlight = 4;

// Null when Qt runs on another platform or there is no application object.
xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Pixels of 32 bits, blue in the lowest byte, as RGB32 holds them on a little-endian machine.
bool hasRgb32Layout(const xcb_setup_t* setup, const xcb_screen_t* screen)
{
    // The depth-24 pixmap format must use 32 bits per pixel with 32-bit row padding, so a row of
    // width w is exactly w*4 bytes. The root visual must be TrueColor with red, green and blue in
    // those byte positions. Any other layout makes grab return a null image.
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian ||
        setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || screen->root_depth != 24) {
        return false;
    }
    bool thirtyTwoBits = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
         xcb_format_next(&formats)) {
        // Should the list carry depth 24 twice, the last entry decides.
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

// One frame kept for the whole process, so that grabs of the same size reuse its memory; only grab
// uses it.
QImage& keptFrame()
{
    static QImage frame;
    return frame;
}

// Walks to the given X screen number; a number past the last screen gives null, and a negative one
// gives the first screen.
xcb_screen_t* rootScreen(const xcb_setup_t* setup, int number)
{
    auto roots = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < number && roots.rem; ++i) {
        xcb_screen_next(&roots);
    }
    return roots.rem ? roots.data : nullptr;
}

// Reads `source` of `root` into `frame` at `target`, a few requests in flight at a time.
bool readRoot(xcb_connection_t* c, xcb_window_t root, const QRect& source, const QPoint& target,
              QImage& frame)
{
    const int width = source.width();
    // Example: width 1920 has 7680-byte rows, so 1048576 / 7680 gives 136 rows per request. A row
    // wider than a megabyte still gets one row per request.
    const int rowsPerRequest = std::max(1, static_cast<int>(ReplyBytes / (std::size_t(width) * 4)));
    struct Request {
        xcb_get_image_cookie_t cookie;
        int top;
        int rows;
    };
    std::deque<Request> pending;
    int nextRow = 0;
    bool failed = false;
    // After a failure no new requests go out, but the loop runs until every pending cookie has
    // been taken and discarded, so no reply is left queued on Qt's connection.
    while (!pending.empty() || (nextRow < source.height() && !failed)) {
        while (!failed && pending.size() < InFlight && nextRow < source.height()) {
            const int rows = std::min(rowsPerRequest, source.height() - nextRow);
            pending.push_back(
                {xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(source.x()),
                               std::int16_t(source.y() + nextRow), std::uint16_t(width),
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
        // A missing reply, another depth or too few bytes marks the whole grab failed. A source
        // reaching outside the root is one cause, since the server rejects it and no reply comes.
        if (!reply || reply->depth != 24 ||
            std::size_t(xcb_get_image_data_length(reply)) < rowBytes * request.rows) {
            failed = true;
            std::free(reply);
            continue;
        }
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
        for (int y = 0; y < request.rows; ++y) {
            auto* line =
                reinterpret_cast<std::uint32_t*>(frame.scanLine(target.y() + request.top + y)) +
                target.x();
            // Rows are packed at width pixels, which the 32-bit padding checked in hasRgb32Layout
            // ensures.
            const std::uint32_t* row = pixels + std::size_t(y) * width;
            // The server leaves the unused top byte undefined; RGB32 wants it opaque.
            for (int x = 0; x < width; ++x) {
                line[x] = row[x] | 0xff000000u;
            }
        }
        std::free(reply);
    }
    return !failed;
}

} // namespace

QImage X11FrameGrab::grab(const QRect& area)
{
    // Uses root 0 only, with its area placed at the frame's origin.
    return grab(area.size(), {Part{0, area, QPoint(0, 0)}});
}

QImage X11FrameGrab::grab(const QSize& size, const std::vector<Part>& parts)
{
    xcb_connection_t* c = connection();
    // GetImage takes 16-bit sizes, so a frame wider or taller than 65535 is refused.
    if (!c || size.isEmpty() || size.width() > 0xffff || size.height() > 0xffff) {
        return {};
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    const QRect frameRect(QPoint(0, 0), size);
    // Every part is checked before any pixel is read, so a bad part fails without changing the
    // kept frame.
    for (const Part& part : parts) {
        const xcb_screen_t* screen = rootScreen(setup, part.root);
        if (!screen || !hasRgb32Layout(setup, screen) || part.source.isEmpty() ||
            !frameRect.contains(QRect(part.target, part.source.size()))) {
            return {};
        }
    }

    QImage& frame = keptFrame();
    // isDetached: no pixmap or image of an earlier capture still shares these pixels.
    if (frame.size() != size || !frame.isDetached()) {
        // Dropping the old buffer first keeps the old and the new frame from being held in memory
        // at once.
        frame = QImage();
        frame = QImage(size, QImage::Format_RGB32);
        if (frame.isNull()) {
            return {};
        }
    }
    // A single part the size of the frame covers every pixel, because the containment check forces
    // its target to the origin, so the fill is skipped.
    if (parts.size() != 1 || parts.front().source.size() != size) {
        // X screens of different sizes leave gaps in the frame.
        frame.fill(Qt::black);
    }
    for (const Part& part : parts) {
        // rootScreen cannot be null here, since the first loop checked every part. A failed read
        // returns null and leaves the kept frame partly overwritten, which the next successful
        // grab paints over completely.
        if (!readRoot(c, rootScreen(setup, part.root)->root, part.source, part.target, frame)) {
            return {};
        }
    }
    // The returned image shares the kept pixels. While the caller holds it, isDetached is false,
    // and the next grab allocates a fresh frame instead of writing into it.
    return frame;
}

int X11FrameGrab::rootCount()
{
    xcb_connection_t* c = connection();
    return c ? xcb_setup_roots_length(xcb_get_setup(c)) : 0;
}

int X11FrameGrab::rootOf(QScreen* screen)
{
    xcb_connection_t* c = connection();
    // With one X screen every QScreen is on screen 0, so no probe is made.
    if (!c || !screen || rootCount() < 2) {
        return 0;
    }
    // Qt does not tell which X screen a QScreen is on; a window made for it is made on that
    // screen's root, which the server names. Remembered, as a window costs a few round trips.
    static std::map<const QScreen*, int> known;
    if (const auto found = known.find(screen); found != known.end()) {
        return found->second;
    }
    // The removal hook is connected when the cache gets its first entry. A QScreen that is freed
    // is erased, so a new one at the same address cannot inherit a stale number.
    if (known.empty()) {
        QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, qGuiApp,
                         [](QScreen* removed) { known.erase(removed); });
    }
    // The probe is created as a native window for the screen and destroyed on return; only its
    // root is read.
    QWindow probe;
    probe.setScreen(screen);
    probe.create();
    xcb_get_geometry_reply_t* reply =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_drawable_t(probe.winId())), nullptr);
    if (!reply) {
        // A failed query returns 0 without caching it, so a later call probes again.
        return 0;
    }
    int number = 0;
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(c)); roots.rem;
         xcb_screen_next(&roots), ++number) {
        if (roots.data->root == reply->root) {
            break;
        }
    }
    std::free(reply);
    // When no root matches, number ends at the count and falls back to 0.
    if (number >= rootCount()) {
        number = 0;
    }
    known.emplace(screen, number);
    return number;
}

bool X11FrameGrab::pointerOnAnotherRoot(const QWindow* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window || rootCount() < 2) {
        return false;
    }
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(c, xcb_query_pointer(c, xcb_window_t(window->winId())), nullptr);
    // same_screen false means the pointer is on a different root from the window's; a failed query
    // counts as not elsewhere.
    const bool elsewhere = reply && !reply->same_screen;
    std::free(reply);
    return elsewhere;
}

std::optional<QPoint> X11FrameGrab::pointerIn(const QWindow* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window) {
        return std::nullopt;
    }
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(c, xcb_query_pointer(c, xcb_window_t(window->winId())), nullptr);
    std::optional<QPoint> position;
    // Coordinates relative to the window's origin; nullopt when the pointer is on another root or
    // the query fails.
    if (reply && reply->same_screen) {
        position = QPoint(reply->win_x, reply->win_y);
    }
    std::free(reply);
    return position;
}

} // namespace quorvex
