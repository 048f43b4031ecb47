#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <optional>
#include <vector>

class QScreen;
class QWindow;

namespace quorvex {

// Reads an area of the X root window into one frame that is kept from capture to capture, so
// that a capture after a while of idling writes into memory the process already holds instead of
// faulting in 33 MB of fresh pages for a 4K desktop, twice over (the server's reply and Qt's copy
// of it). Only the usual 32-bit TrueColor layout is read this way.
//
// A display may have several X screens (":0.0", ":0.1"), each with a root window of its own and
// coordinates of its own starting at 0, 0; Qt lists the monitors of all of them.
class X11FrameGrab {
public:
    // One X screen's part of a frame.
    struct Part {
        int root = 0;  // the X screen's number
        QRect source;  // in that root window's pixels
        QPoint target; // where its top-left lands in the frame
    };

    // The area in the first root window's pixels as an RGB32 image that shares the kept frame, or
    // a null image when the display is not X11, its pixel layout is another one, or the server
    // refuses. A frame still held by an earlier caller is never written: a new one is made instead.
    static QImage grab(const QRect& area);
    // A frame of `size` put together from parts of several root windows; black where no part
    // lands. Null when any part cannot be read.
    static QImage grab(const QSize& size, const std::vector<Part>& parts);

    // The number of X screens of Qt's display; 0 when the platform is not X11.
    static int rootCount();
    // The number of the X screen that holds `screen`; 0 unless the display has several.
    static int rootOf(QScreen* screen);
    // Whether the pointer is on an X screen other than the one of `window`, where the window's
    // own coordinates of it mean nothing.
    static bool pointerOnAnotherRoot(const QWindow* window);
    // Where the pointer is in the window's own device pixels, as the server has it; none when the
    // platform is not X11 or the pointer is on another X screen.
    static std::optional<QPoint> pointerIn(const QWindow* window);
};

} // namespace quorvex
