#include "capture/QtScreenshotManager.h"

#include "capture/linux/X11FrameGrab.h"
#include "config/ConfigManager.h"
#include "storage/ImageEncoder.h"
#include "util/FileUtil.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>

#include <cmath>
#include <cstdio>

namespace quorvex {

namespace {

bool isUnscaled(const QScreen* screen)
{
    return qFuzzyCompare(screen->devicePixelRatio(), 1.0);
}

// The primary screen, or the first one. An unscaled screen is preferred: QScreen::grabWindow
// multiplies its arguments by the screen's factor and rounds, which a factor of 1 cannot spoil.
// On xcb every screen grabs from the same root window, so the choice does not change the image.
QScreen* grabSource(const QList<QScreen*>& screens)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary || !screens.contains(primary)) {
        primary = screens.first();
    }
    if (isUnscaled(primary)) {
        return primary;
    }
    for (QScreen* screen : screens) {
        if (isUnscaled(screen)) {
            return screen;
        }
    }
    return primary;
}

// The longest logical length that QScreen::grabWindow turns into at most `native` device pixels.
int logicalLength(int native, qreal factor)
{
    int length = static_cast<int>(std::floor(native / factor));
    while (qRound((length + 1) * factor) <= native) {
        ++length;
    }
    while (length > 0 && qRound(length * factor) > native) {
        --length;
    }
    return length;
}

} // namespace

QRect QtScreenshotManager::nativeGeometry(const QScreen* screen)
{
    const QRect geometry = screen->geometry();
    return {geometry.topLeft(), (QSizeF(geometry.size()) * screen->devicePixelRatio()).toSize()};
}

QRect QtScreenshotManager::virtualDesktop(const QList<QScreen*>& screens)
{
    QRect desktop;
    for (const QScreen* screen : screens) {
        desktop = desktop.united(nativeGeometry(screen));
    }
    return desktop;
}

QPixmap QtScreenshotManager::captureFullScreen()
{
    std::fputs("[Debug] captureFullScreen called\n", stderr);
    std::fputs("[Debug] Falling back to X11 capture (Qt grabWindow global)\n", stderr);
    std::fflush(stderr);

    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        return {};
    }
    const QRect desktop = virtualDesktop(screens);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // The root window is in device pixels, like the desktop rectangle.
        const QImage frame = X11FrameGrab::grab(desktop);
        if (!frame.isNull()) {
            return QPixmap::fromImage(frame);
        }
    }
    QScreen* source = grabSource(screens);
    // xcb counts the coordinates from the top-left corner of the screen asked to grab, the other
    // platforms from the desktop's origin. Without this a primary screen right of or below another
    // one would shift the whole grab.
    const QPoint origin = QGuiApplication::platformName() == QLatin1String("xcb")
                              ? nativeGeometry(source).topLeft()
                              : QPoint();
    const QPoint offset = desktop.topLeft() - origin;

    QPixmap grab;
    const qreal factor = source->devicePixelRatio();
    if (isUnscaled(source)) {
        grab = source->grabWindow(0, offset.x(), offset.y(), desktop.width(), desktop.height());
    } else {
        grab = source->grabWindow(0, qRound(offset.x() / factor), qRound(offset.y() / factor),
                                  logicalLength(desktop.width(), factor),
                                  logicalLength(desktop.height(), factor));
    }
    if (grab.isNull()) {
        return {};
    }
    // Device pixels throughout; each slice takes its own screen's ratio.
    grab.setDevicePixelRatio(1.0);
    if (grab.size() != desktop.size()) {
        // A fractional factor can round a pixel away at the far edge: keep the promised size so
        // that every screen's slice stays where nativeGeometry puts it.
        QPixmap full(desktop.size());
        full.fill(Qt::black);
        QPainter painter(&full);
        painter.drawPixmap(0, 0, grab);
        painter.end();
        grab = full;
    }
    return grab;
}

QPixmap QtScreenshotManager::captureRegion(const QRect& rect)
{
    if (!rect.isValid()) {
        return {};
    }
    const QPixmap full = captureFullScreen();
    // QPixmap::copy returns the whole image for a rectangle outside it.
    const QRect inside = rect.intersected(full.rect());
    if (full.isNull() || inside.isEmpty()) {
        return {};
    }
    return full.copy(inside);
}

QPixmap QtScreenshotManager::captureWindow(WId window)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return {};
    }
    return screen->grabWindow(window);
}

bool QtScreenshotManager::saveScreenshot(const QPixmap& pixmap, const QString& path,
                                         const QString& format)
{
    if (pixmap.isNull() || path.isEmpty()) {
        return false;
    }
    const QString type = format.isEmpty() ? QFileInfo(path).suffix() : format;
    const std::optional<QByteArray> bytes =
        image_encoder::encode(pixmap.toImage(), type.toStdString());
    if (!bytes) {
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (file_util::makePrivateDirectories(file_util::utf8ToPath(folder.toStdString())).isError()) {
        return false;
    }
    // Through a temporary file, so a failed write never leaves a truncated image at path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(*bytes) != bytes->size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString QtScreenshotManager::getDefaultSaveDirectory()
{
    return QString::fromStdString(file_util::pathToUtf8(ConfigManager::getScreenshotsDir()));
}

QString QtScreenshotManager::generateFilename(const QString& prefix, const QString& extension)
{
    return QStringLiteral("%1_%2.%3")
        .arg(prefix, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz")),
             extension);
}

} // namespace quorvex
