#pragma once

#include "util/Result.h"

#include <filesystem>
#include <string>

namespace quorvex::gui {

// The General page's Behavior choices. config.json has no members for them and its format is
// fixed, so they live in a file of their own beside it; starting at login is the XDG autostart
// entry itself.
struct BehaviorSettings {
    bool minimizeToTray = true;
    // Off silences Info and Success notices; warnings and errors still show.
    bool showNotifications = true;

    // The settings in force: read from the file on first use (defaults when it is missing or
    // unreadable), then as last stored.
    static BehaviorSettings current();
    // The file read now: the defaults when it is missing, and the defaults with one logged line
    // when it cannot be read or used (not a regular file, larger than any of ours, malformed).
    static BehaviorSettings load();
    // Writes the file atomically; on success the values are in force at once.
    static Result<void> store(const BehaviorSettings& settings);
    static std::filesystem::path filePath();
};

namespace autostart {

// $XDG_CONFIG_HOME/autostart/quorvex.desktop.
std::filesystem::path entryPath();
bool isEnabled();
// Writes the entry that starts the executable at login, or removes it.
Result<void> setEnabled(bool enabled, const std::string& executable);
// The entry's text, with the executable quoted for the Exec key; an error for a path that no
// Exec line can carry (a line break or another control character).
Result<std::string> desktopEntry(const std::string& executable);

} // namespace autostart

} // namespace quorvex::gui
