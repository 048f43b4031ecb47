#pragma once

#include <QPixmap>
#include <QRect>
#include <QString>
#include <qwindowdefs.h>

#include <memory>

namespace quorvex {

// Screen capture of this platform.
class ScreenshotManager {
public:
    // The screen-capture manager of this platform, owned by the caller.
    static std::unique_ptr<ScreenshotManager> create();

    virtual ~ScreenshotManager() = default;

    // One image of the whole virtual desktop in device pixels, its origin at the desktop's
    // top-left corner; a null pixmap when there is no screen or the grab fails.
    virtual QPixmap captureFullScreen() = 0;
    // rect in the pixels of captureFullScreen's image.
    virtual QPixmap captureRegion(const QRect& rect) = 0;
    virtual QPixmap captureWindow(WId window) = 0;
    virtual bool saveScreenshot(const QPixmap& pixmap, const QString& path,
                                const QString& format) = 0;
    virtual QString getDefaultSaveDirectory() = 0;
    virtual QString generateFilename(const QString& prefix, const QString& extension) = 0;
};

} // namespace quorvex
