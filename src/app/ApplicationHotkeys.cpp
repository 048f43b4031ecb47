// The global hotkeys as the settings window sees them: new values are tried on the system before
// they are saved, and the hotkeys rest while a shortcut editor records keys.
#include "Application.h"

#include "capture/ShortcutListener.h"
#include "config/ConfigManager.h"

#include <QMetaObject>

namespace quorvex {

void Application::registerHotkeys(const Hotkeys& values)
{
    // The callbacks only post: the slot runs after the native event that carried the key.
    auto post = [this](void (Application::*slot)()) {
        return [this, slot] { QMetaObject::invokeMethod(this, slot, Qt::QueuedConnection); };
    };
    shortcutListener->registerShortcut(static_cast<int>(ShortcutId::Capture), values[0],
                                       post(&Application::onHotkeyPressed));
    shortcutListener->registerShortcut(static_cast<int>(ShortcutId::ProfileSelector), values[1],
                                       post(&Application::onProfileSelectorHotkeyPressed));
    shortcutListener->registerShortcut(static_cast<int>(ShortcutId::EditLastSubmission), values[2],
                                       post(&Application::onEditLastSubmissionHotkeyPressed));
}

std::vector<ShortcutId> Application::applyHotkeys(const Hotkeys& values)
{
    if (!shortcutListener) {
        return {};
    }
    // The values in force are the stored ones: the window saves only what was granted.
    AppConfig defaults;
    const auto config = ConfigManager::instance().getConfig();
    const AppConfig& stored = config ? config.value() : defaults;
    const Hotkeys before{stored.captureShortcut, stored.profileSelectorShortcut,
                         stored.editLastSubmissionShortcut};

    // All released first, so that values trading places do not meet each other's old grab.
    shortcutListener->stopListening();
    registerHotkeys(values);
    if (!shortcutListener->startListening()) {
        // No global hotkeys on this platform: there is nothing to refuse.
        return {};
    }
    std::vector<ShortcutId> refused;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto id = static_cast<ShortcutId>(i + 1);
        if (values[i].key != 0 && !shortcutListener->isShortcutActive(static_cast<int>(id))) {
            refused.push_back(id);
        }
    }
    if (!refused.empty()) {
        shortcutListener->stopListening();
        registerHotkeys(before);
        shortcutListener->startListening();
    }
    return refused;
}

void Application::setHotkeysPaused(bool paused)
{
    if (!shortcutListener) {
        return;
    }
    if (paused) {
        shortcutListener->stopListening();
    } else {
        shortcutListener->startListening();
    }
}

} // namespace quorvex
