#include "gui/GuiManager.h"

#include "gui/GuiLog.h"

#include "capture/QtScreenshotManager.h"
#include "gui/ScreenshotOverlay.h"
#include "util/Memory.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <cstddef>
#include <memory>
#include <vector>

namespace quorvex::gui {

namespace {

// One screen's overlay and where its slice lies in the full grab, kept apart from the QScreen,
// which may go away while the overlays are open.
struct ScreenSlice {
    std::unique_ptr<ScreenshotOverlay> overlay;
    QPointer<QScreen> screen;
    QRect captureRect; // device pixels of the full grab
    qreal ratio = 1.0;
};

} // namespace

RegionCaptureResult GuiManager::captureScreenshot()
{
    RegionCaptureResult result;

    // The grab, each overlay's window image and the buffer Qt sends it through: about three
    // frames of the whole desktop, kept from one capture to the next.
    const QRect area = QtScreenshotManager::virtualDesktop(QGuiApplication::screens());
    memory::keepCaptureMemory(3 * std::size_t(area.width()) * std::size_t(area.height()) * 4);

    std::unique_ptr<ScreenshotManager> manager = ScreenshotManager::create();
    const QPixmap full = manager->captureFullScreen();
    qCDebug(lcGui) << "GuiManager received full screenshot size:" << full.size();
    if (full.isNull()) {
        return result;
    }

    const QList<QScreen*> screens = QGuiApplication::screens();
    const QRect desktop = QtScreenshotManager::virtualDesktop(screens);
    qCDebug(lcGui) << "GuiManager calculated virtual geometry:" << desktop;
    if (screens.isEmpty() || full.size() != desktop.size()) {
        // The screens changed since the grab: its slices would not match them.
        return result;
    }

    QEventLoop loop;
    bool done = false;
    bool accepted = false;
    const ScreenSlice* selected = nullptr;
    std::vector<ScreenSlice> slices;
    slices.reserve(screens.size());
    for (QScreen* screen : screens) {
        const QRect captureRect =
            QtScreenshotManager::nativeGeometry(screen).translated(-desktop.topLeft());
        qCDebug(lcGui) << "Processing screen:" << screen->name();
        qCDebug(lcGui) << "Geometry:" << screen->geometry();
        qCDebug(lcGui) << "Capture Rect:" << captureRect;
        qCDebug(lcGui) << "Slice size:" << captureRect.size();
        // Each overlay shows its part of the one grab; a copy per screen would cost as much again
        // as the grab.
        const qreal ratio = screen->devicePixelRatio();
        slices.push_back({std::make_unique<ScreenshotOverlay>(full, captureRect, ratio, screen),
                          screen, captureRect, ratio});
    }

    const auto closeOthers = [&slices](const ScreenshotOverlay* keep) {
        for (const ScreenSlice& slice : slices) {
            if (slice.overlay.get() != keep) {
                slice.overlay->close();
            }
        }
    };
    for (const ScreenSlice& slice : slices) {
        ScreenshotOverlay* overlay = slice.overlay.get();
        const ScreenSlice* self = &slice;
        // `done` is set on accept as well, so that a second accept in the same pass of the event
        // loop cannot replace the first one.
        connect(overlay, &QDialog::accepted, overlay, [&, overlay, self] {
            if (done) {
                return;
            }
            done = true;
            accepted = true;
            selected = self;
            closeOthers(overlay);
            loop.quit();
        });
        connect(overlay, &QDialog::rejected, overlay, [&, overlay] {
            if (done) {
                return;
            }
            done = true;
            closeOthers(overlay);
            loop.quit();
        });
    }

    for (const ScreenSlice& slice : slices) {
        ScreenshotOverlay* overlay = slice.overlay.get();
        overlay->setModal(false);
        overlay->winId();
        if (overlay->windowHandle() && slice.screen) {
            overlay->windowHandle()->setScreen(slice.screen);
        }
        if (slice.screen) {
            overlay->show();
            overlay->windowHandle()->setScreen(slice.screen);
            overlay->showFullScreen();
            qCDebug(lcGui) << "Overlay positioning for screen:" << slice.screen->name();
        } else {
            overlay->show();
        }
        overlay->raise();
        overlay->activateWindow();
    }

    QCoreApplication::processEvents();
    // An overlay may already have ended the capture; quit() before exec() would be lost.
    if (!done) {
        loop.exec();
    }

    if (accepted && selected) {
        result.valid = true;
        const QRect selection = selected->overlay->getDeviceSelection().intersected(
            QRect(QPoint(0, 0), selected->captureRect.size()));
        if (selection.isValid()) {
            result.rect = selection.translated(selected->captureRect.topLeft());
            result.pixmap = result.rect == full.rect() ? full : full.copy(result.rect);
            result.pixmap.setDevicePixelRatio(selected->ratio);
            // Each overlay covers its screen's geometry.
            result.place = {selected->screen, selected->overlay->getSelection().translated(
                                                  selected->overlay->geometry().topLeft())};
        }
    }
    // The overlays' window buffers, a frame each, are freed with them and handed back once no
    // further capture follows soon, lazily, so that the next capture finds them without a page
    // fault while the system has not needed them; the grab itself stays for the next capture.
    slices.clear();
    memory::releaseFreedMemoryLater();
    return result;
}

} // namespace quorvex::gui
