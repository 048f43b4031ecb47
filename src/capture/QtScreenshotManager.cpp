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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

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

// A screen's area in device pixels in the coordinates of its own X screen.
QRect ownGeometry(const QScreen* screen)
{
    const QRect geometry = screen->geometry();
    return {geometry.topLeft(), (QSizeF(geometry.size()) * screen->devicePixelRatio()).toSize()};
}

bool severalRoots()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && X11FrameGrab::rootCount() > 1;
}

// One X screen's place in the grab. Each X screen counts from its own 0, 0, so their monitors
// overlap in Qt's coordinates; the grab puts the X screens side by side in their number order,
// each shifted right of the one before. With one X screen nothing moves.
struct RootPlace {
    int root = 0;
    QRect extent;              // in the X screen's own coordinates
    QPoint shift;              // from those to the grab's
    QScreen* source = nullptr; // a screen on it to grab through, unscaled where there is one
};

std::vector<RootPlace> rootPlaces(const QList<QScreen*>& screens)
{
    std::map<int, RootPlace> byRoot;
    for (QScreen* screen : screens) {
        const int root = severalRoots() ? X11FrameGrab::rootOf(screen) : 0;
        RootPlace& place = byRoot[root];
        place.root = root;
        place.extent = place.extent.united(ownGeometry(screen));
        if (!place.source || (!isUnscaled(place.source) && isUnscaled(screen))) {
            place.source = screen;
        }
    }
    std::vector<RootPlace> places;
    places.reserve(byRoot.size());
    int right = 0;
    for (auto& [root, place] : byRoot) {
        if (!places.empty()) {
            place.shift = QPoint(right - place.extent.left(), 0);
        }
        right = place.extent.translated(place.shift).right() + 1;
        places.push_back(place);
    }
    return places;
}

// `area` of the X screen (or desktop) that `source` is on, in device pixels, through
// QScreen::grabWindow; a pixmap of exactly area's size, or null.
QPixmap grabThrough(QScreen* source, const QRect& area)
{
    // xcb counts the coordinates from the top-left corner of the screen asked to grab, the other
    // platforms from the desktop's origin. Without this a primary screen right of or below another
    // one would shift the whole grab.
    const QPoint origin = QGuiApplication::platformName() == QLatin1String("xcb")
                              ? ownGeometry(source).topLeft()
                              : QPoint();
    const QPoint offset = area.topLeft() - origin;

    QPixmap grab;
    const qreal factor = source->devicePixelRatio();
    if (isUnscaled(source)) {
        grab = source->grabWindow(0, offset.x(), offset.y(), area.width(), area.height());
    } else {
        grab = source->grabWindow(0, qRound(offset.x() / factor), qRound(offset.y() / factor),
                                  logicalLength(area.width(), factor),
                                  logicalLength(area.height(), factor));
    }
    if (grab.isNull()) {
        return {};
    }
    // Device pixels throughout; each slice takes its own screen's ratio.
    grab.setDevicePixelRatio(1.0);
    if (grab.size() != area.size()) {
        // A fractional factor can round a pixel away at the far edge: keep the promised size so
        // that every screen's slice stays where nativeGeometry puts it.
        QPixmap full(area.size());
        full.fill(Qt::black);
        QPainter painter(&full);
        painter.drawPixmap(0, 0, grab);
        painter.end();
        grab = full;
    }
    return grab;
}

} // namespace

QRect QtScreenshotManager::nativeGeometry(const QScreen* screen)
{
    const QRect own = ownGeometry(screen);
    if (!severalRoots()) {
        return own;
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    const auto found = std::find(screens.begin(), screens.end(), screen);
    if (found == screens.end()) {
        return own;
    }
    const int root = X11FrameGrab::rootOf(*found);
    for (const RootPlace& place : rootPlaces(screens)) {
        if (place.root == root) {
            return own.translated(place.shift);
        }
    }
    return own;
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
    const std::vector<RootPlace> places = rootPlaces(screens);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // The root windows are in device pixels, like the desktop rectangle.
        std::vector<X11FrameGrab::Part> parts;
        parts.reserve(places.size());
        for (const RootPlace& place : places) {
            parts.push_back({place.root, place.extent,
                             place.extent.topLeft() + place.shift - desktop.topLeft()});
        }
        const QImage frame = X11FrameGrab::grab(desktop.size(), parts);
        if (!frame.isNull()) {
            return QPixmap::fromImage(frame);
        }
    }
    if (places.size() == 1) {
        return grabThrough(grabSource(screens), desktop);
    }
    QPixmap full(desktop.size());
    full.fill(Qt::black);
    QPainter painter(&full);
    for (const RootPlace& place : places) {
        const QPixmap part = grabThrough(place.source, place.extent);
        if (part.isNull()) {
            return {};
        }
        painter.drawPixmap(place.extent.topLeft() + place.shift - desktop.topLeft(), part);
    }
    painter.end();
    return full;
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
