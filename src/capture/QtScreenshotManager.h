#pragma once

#include "capture/ScreenshotManager.h"

#include <QList>

class QScreen;

namespace quorvex {

// Captures through QScreen::grabWindow. Everything it hands out is in device pixels: the stored
// image must keep the screens' full resolution whatever their scale factor.
class QtScreenshotManager : public ScreenshotManager {
public:
    QPixmap captureFullScreen() override;
    QPixmap captureRegion(const QRect& rect) override;
    QPixmap captureWindow(WId window) override;
    bool saveScreenshot(const QPixmap& pixmap, const QString& path, const QString& format) override;
    QString getDefaultSaveDirectory() override;
    QString generateFilename(const QString& prefix, const QString& extension) override;

    // A screen's area in device pixels, in the desktop's device-pixel coordinates. Qt keeps a
    // screen's position in device pixels and divides only its size by the scale factor, so with
    // a factor other than 1 the union of QScreen::geometry() is not the desktop.
    static QRect nativeGeometry(const QScreen* screen);
    // The union of every screen's nativeGeometry: the area captureFullScreen returns.
    static QRect virtualDesktop(const QList<QScreen*>& screens);
};

} // namespace quorvex
