#pragma once

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QScreen>

namespace quorvex::gui {

// Where a region was drawn: its screen (one monitor) and the region there, in the coordinates of
// that screen's geometry. No screen when none was drawn, or when the screen has gone since.
struct RegionPlace {
    QPointer<QScreen> screen;
    QRect area;
};

// The outcome of one region capture.
struct RegionCaptureResult {
    bool valid = false; // an overlay accepted; false when the grab failed or the user cancelled
    QRect rect;         // in device pixels of the full grab, counted from the desktop's top-left
    QPixmap pixmap;     // the selected pixels at the screen's full resolution
    RegionPlace place;
};

} // namespace quorvex::gui
