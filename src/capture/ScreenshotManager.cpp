#include "ScreenshotManager.h"

#include "QtScreenshotManager.h"

namespace quorvex {

std::unique_ptr<ScreenshotManager> ScreenshotManager::create()
{
    return std::make_unique<QtScreenshotManager>();
}

} // namespace quorvex
