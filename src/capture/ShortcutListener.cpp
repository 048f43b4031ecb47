/*
 * Builds the X11 listener for every caller and registers it as the application's native event
 * filter; scan-code lookup delegates to the same X11 class.
 */
#include "capture/ShortcutListener.h"

#include "capture/linux/X11ShortcutListener.h"

#include <QCoreApplication>

namespace quorvex {

std::unique_ptr<ShortcutListener> ShortcutListener::create()
{
    auto listener = std::make_unique<X11ShortcutListener>();
    if (auto* app = QCoreApplication::instance()) {
        app->installNativeEventFilter(listener.get());
    }
    return listener;
}

char ShortcutListener::keyOfScanCode(std::uint32_t scanCode)
{
    return X11ShortcutListener::keyOfKeycode(scanCode);
}

} // namespace quorvex
