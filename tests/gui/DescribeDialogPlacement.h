#pragma once

// Where the describe dialog opens for a capture, as the application runs it: modal, through the
// GUI manager, with the capture's image and place; and the region drawn for that capture.

#include "gui/GuiManager.h"
#include "gui/InputDialog.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QtTest>
#include <QWindow>

#include <functional>

namespace describe_placement {

// Draws a region on an overlay as the mouse does: press, a move with the button held, release.
inline void drawRegion(QWidget* overlay, QPoint from, QPoint to)
{
    QTest::mousePress(overlay, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), overlay->mapToGlobal(QPointF(to)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(overlay, &move);
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, to);
}

struct Opened {
    bool shown = false;
    QRect frame;     // the dialog's frame, in its screen's coordinates
    QRect available; // that screen's available area
    QString screen;  // the screen's name
    int extra = -1;  // what `inspect` said of the shown dialog
};

// Runs the dialog for `region`; once it is shown and exposed, notes where it is, asks `inspect`
// (may be empty) and cancels it.
inline Opened openFor(quorvex::gui::GuiManager& manager,
                      const quorvex::gui::RegionCaptureResult& region,
                      const std::function<int(QWidget*)>& inspect = {})
{
    using namespace quorvex::gui;
    Opened opened;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<InputDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->windowHandle() || !dialog->windowHandle()->isExposed()) {
            return;
        }
        poll.stop();
        opened.shown = true;
        opened.frame = dialog->frameGeometry();
        opened.available = dialog->screen()->availableGeometry();
        opened.screen = dialog->screen()->name();
        if (inspect) {
            opened.extra = inspect(dialog);
        }
        dialog->reject();
    });
    poll.start();
    // A dialog that never shows fails the test instead of hanging it.
    QTimer::singleShot(10000, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });
    manager.showInputDialog("Quorvex - Describe Issue", "Enter a brief description", "", {}, "",
                            true, false, region.pixmap, quorvex::ShortcutConfig{}, region.place);
    return opened;
}

} // namespace describe_placement
