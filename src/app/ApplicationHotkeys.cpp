// The global hotkeys as the settings window sees them: new values are tried on the system before
// they are saved, and the hotkeys rest while a shortcut editor records keys.
#include "app/Application.h"

#include "capture/ShortcutListener.h"
#include "config/ConfigManager.h"
#include "gui/GuiManager.h"
#include "gui/MainWindow.h"

#include <QMetaObject>
#include <QStringList>

#include <algorithm>

namespace quorvex {

namespace {

int idOf(std::size_t index)
{
    return static_cast<int>(index) + 1;
}

} // namespace

Application::Hotkeys Application::storedHotkeys()
{
    AppConfig defaults;
    const auto config = ConfigManager::instance().getConfig();
    const AppConfig& stored = config ? config.value() : defaults;
    return {stored.captureShortcut, stored.profileSelectorShortcut,
            stored.editLastSubmissionShortcut};
}

void Application::registerHotkey(std::size_t index, const ShortcutConfig& value)
{
    // The callbacks only post: the slot runs after the native event that carried the key.
    static constexpr void (Application::*handlers[])() = {
        &Application::onHotkeyPressed, &Application::onProfileSelectorHotkeyPressed,
        &Application::onEditLastSubmissionHotkeyPressed};
    const auto slot = handlers[index];
    shortcutListener->registerShortcut(idOf(index), value, [this, slot] {
        QMetaObject::invokeMethod(this, slot, Qt::QueuedConnection);
    });
    hotkeysInForce[index] = value;
}

void Application::registerHotkeys(const Hotkeys& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        registerHotkey(i, values[i]);
    }
}

std::vector<std::size_t> Application::takeChangedHotkeys(const Hotkeys& values)
{
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] != hotkeysInForce[i]) {
            changed.push_back(i);
        }
    }
    // The others stay held throughout. The changed ones are all released before any is taken,
    // so that values trading places do not meet each other's old grab.
    for (std::size_t i : changed) {
        shortcutListener->unregisterShortcut(idOf(i));
    }
    for (std::size_t i : changed) {
        registerHotkey(i, values[i]);
    }
    return changed;
}

// Why the listener does not hold the hotkey under id; a refusal it cannot explain is the
// system's.
ShortcutProblem Application::hotkeyProblem(std::size_t index) const
{
    const ShortcutProblem problem = shortcutListener->shortcutProblem(idOf(index));
    return problem == ShortcutProblem::None ? ShortcutProblem::HeldElsewhere : problem;
}

std::vector<Application::Unavailable> Application::applyHotkeys(const Hotkeys& values)
{
    if (!shortcutListener) {
        return {};
    }
    const Hotkeys before = hotkeysInForce;
    const std::vector<std::size_t> changed = takeChangedHotkeys(values);
    if (!hotkeysListening) {
        // No global hotkeys on this platform: there is nothing to refuse.
        return {};
    }
    std::vector<Unavailable> refused;
    for (std::size_t i : changed) {
        if (values[i].key != 0 && !shortcutListener->isShortcutActive(idOf(i))) {
            refused.push_back({static_cast<ShortcutId>(idOf(i)), hotkeyProblem(i)});
        }
    }
    if (!refused.empty()) {
        takeChangedHotkeys(before);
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
        hotkeysListening = false;
    } else {
        hotkeysListening = shortcutListener->startListening();
    }
}

std::vector<Application::Unavailable> Application::unavailableHotkeys() const
{
    std::vector<Unavailable> unavailable;
    if (!shortcutListener || !hotkeysListening) {
        return unavailable;
    }
    for (std::size_t i = 0; i < hotkeysInForce.size(); ++i) {
        if (hotkeysInForce[i].key != 0 && !shortcutListener->isShortcutActive(idOf(i))) {
            unavailable.push_back({static_cast<ShortcutId>(idOf(i)), hotkeyProblem(i)});
        }
    }
    return unavailable;
}

void Application::showHotkeyStates()
{
    if (guiManager) {
        if (gui::MainWindow* window = guiManager->getMainWindow()) {
            window->showHotkeyStates();
        }
    }
}

void Application::retryHotkeys()
{
    if (shortcutListener && hotkeysListening) {
        shortcutListener->retry();
    }
}

void Application::onHotkeyStatesChanged()
{
    const std::vector<Unavailable> now = unavailableHotkeys();
    std::vector<Unavailable> stopped;
    for (const Unavailable& hotkey : now) {
        if (std::find(toldUnavailable.begin(), toldUnavailable.end(), hotkey) ==
            toldUnavailable.end()) {
            stopped.push_back(hotkey);
        }
    }
    showHotkeyStates();
    // One that is still refused for the same reason was told of already.
    if (!stopped.empty()) {
        reportUnavailableHotkeys(stopped);
    }
    toldUnavailable = now;
}

void Application::reportUnavailableHotkeys(const std::vector<Unavailable>& unavailable)
{
    toldUnavailable = unavailable;
    QStringList lines;
    for (const Unavailable& hotkey : unavailable) {
        lines << gui::unavailableHotkeyText(
            hotkey.id, hotkeysInForce[static_cast<std::size_t>(hotkey.id) - 1], hotkey.problem);
    }
    if (!lines.isEmpty()) {
        notify("Shortcut Unavailable", lines.join(QLatin1Char('\n')).toStdString(),
               NotificationType::Warning, 5000);
    }
}

bool Application::setupShortcuts()
{
    shortcutListener = ShortcutListener::create();
    if (!shortcutListener) {
        return false;
    }
    registerHotkeys(storedHotkeys());
    // Queued: the listener tells from inside its own handling of the keyboard's events.
    shortcutListener->setStatesChangedCallback([this] {
        QMetaObject::invokeMethod(this, &Application::onHotkeyStatesChanged, Qt::QueuedConnection);
    });
    hotkeysListening = shortcutListener->startListening();
    showHotkeyStates();
    return true;
}

void Application::reloadShortcuts()
{
    if (!shortcutListener) {
        setupShortcuts();
        return;
    }
    // Only what changed is taken anew: a hotkey that works keeps working throughout.
    takeChangedHotkeys(storedHotkeys());
    showHotkeyStates();
}

} // namespace quorvex
