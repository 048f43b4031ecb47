/*
 * create always returns the Qt-based manager, owned by the caller.
 */
#include "capture/ScreenshotManager.h"

#include "capture/QtScreenshotManager.h"

namespace quorvex {

std::unique_ptr<ScreenshotManager> ScreenshotManager::create()
{
    return std::make_unique<QtScreenshotManager>();
}

} // namespace quorvex
