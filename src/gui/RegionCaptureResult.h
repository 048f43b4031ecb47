#pragma once

#include <QPixmap>
#include <QRect>

namespace quorvex::gui {

// The outcome of one region capture.
struct RegionCaptureResult {
    bool valid = false; // an overlay accepted; false when the grab failed or the user cancelled
    QRect rect;         // in device pixels of the full grab, counted from the desktop's top-left
    QPixmap pixmap;     // the selected pixels at the screen's full resolution
};

} // namespace quorvex::gui
