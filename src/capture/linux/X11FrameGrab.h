#pragma once

#include <QImage>
#include <QRect>

namespace quorvex {

// Reads an area of the X root window into one frame that is kept from capture to capture, so
// that a capture after a while of idling writes into memory the process already holds instead of
// faulting in 33 MB of fresh pages for a 4K desktop, twice over (the server's reply and Qt's copy
// of it). Only the usual 32-bit TrueColor layout is read this way.
class X11FrameGrab {
public:
    // The area in root-window pixels as an RGB32 image that shares the kept frame, or a null
    // image when the display is not X11, its pixel layout is another one, or the server refuses.
    // A frame still held by an earlier caller is never written: a new one is made instead.
    static QImage grab(const QRect& area);
};

} // namespace quorvex
