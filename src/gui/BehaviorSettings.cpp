/*
 * Keeps the Behavior choices in a small JSON file beside the configuration, and keeps the login
 * autostart entry. load reads and parses the file on every call. current caches the first load
 * under a mutex, and store replaces that cache only after its atomic write succeeds, so later
 * current calls see the stored values without rereading the file. The autostart functions keep no
 * state: isEnabled checks that the entry is a regular file, and setEnabled either removes it or
 * writes the text that desktopEntry builds.
 */
#include "gui/BehaviorSettings.h"

#include "gui/GuiLog.h"

#include "config/ConfigManager.h"
#include "util/FileUtil.h"
#include "util/JsonText.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

namespace quorvex::gui {

namespace fs = std::filesystem;

namespace {

// current and store both hold this for their whole run, so a first load and a store never
// interleave.
std::mutex settingsMutex;
// Empty until the first current or a successful store. load never touches it, so calling load
// directly leaves the settings in force unchanged.
std::optional<BehaviorSettings> cached;

// Two booleans take a few dozen bytes; anything much larger is no settings file of ours.
constexpr std::size_t MaxFileSize = 4096;

} // namespace

BehaviorSettings BehaviorSettings::load()
{
    const fs::path path = BehaviorSettings::filePath();
    // Any failure means the defaults, with one line saying why; only a missing file is quiet.
    const auto ignored = [&path](const std::string& cause) {
        qCWarning(lcGui, "Ignoring unreadable %s: %s", file_util::pathToUtf8(path).c_str(),
                  cause.c_str());
        return BehaviorSettings();
    };
    try {
        const file_util::FileRead file = file_util::readRegularFile(path, MaxFileSize);
        // A missing file is the ordinary first-run case and gives the defaults with nothing
        // logged. Other open failures, such as a permission error, go through ignored and are
        // logged.
        if (file.status == file_util::FileRead::Status::OpenFailed && file.errorNumber == ENOENT) {
            return BehaviorSettings();
        }
        if (file.status != file_util::FileRead::Status::Ok) {
            return ignored(file_util::describeReadFailure(path, file, MaxFileSize));
        }
        BehaviorSettings settings;
        const nlohmann::json root = json_text::parse(file.content);
        // value keeps the default when a key is absent. A key of the wrong type, or a root that is
        // not an object, makes nlohmann throw type_error, which the catch below turns into the
        // defaults.
        settings.minimizeToTray = root.value("minimizeToTray", settings.minimizeToTray);
        settings.showNotifications = root.value("showNotifications", settings.showNotifications);
        return settings;
    } catch (const std::exception& e) {
        return ignored(e.what());
    }
}

fs::path BehaviorSettings::filePath()
{
    return ConfigManager::getConfigDir() / "behavior.json";
}

BehaviorSettings BehaviorSettings::current()
{
    std::lock_guard lock(settingsMutex);
    if (!cached) {
        cached = load();
    }
    return *cached;
}

Result<void> BehaviorSettings::store(const BehaviorSettings& settings)
{
    // The lock is held across the write, so two concurrent stores cannot leave the cache holding
    // one value and the file the other.
    std::lock_guard lock(settingsMutex);
    const fs::path path = filePath();
    if (auto made = file_util::makePrivateDirectories(path.parent_path()); made.isError()) {
        return Error(ErrorCode::WriteFailed, "Failed to save settings", std::move(made).error());
    }
    const nlohmann::json root{{"minimizeToTray", settings.minimizeToTray},
                              {"showNotifications", settings.showNotifications}};
    if (auto written = file_util::writeAtomically(path, json_text::serialize(root));
        written.isError()) {
        return Error(ErrorCode::WriteFailed, "Failed to save settings", written.error().text);
    }
    // The cache is updated only after the write succeeded. On any earlier failure the previous
    // values stay in force.
    cached = settings;
    return Result<void>::success();
}

namespace autostart {

fs::path entryPath()
{
    return file_util::configHome() / "autostart" / "quorvex.desktop";
}

bool isEnabled()
{
    // With the error_code overload, a failure to inspect the path reports false instead of
    // throwing. A directory or other non-regular file at the path also counts as disabled.
    std::error_code ec;
    return fs::is_regular_file(entryPath(), ec);
}

Result<std::string> desktopEntry(const std::string& executable)
{
    // Quoted as an Exec argument, then escaped as a desktop-entry string, so that no character
    // of the path can split it or reach a field code.
    std::string exec = "\"";
    for (const char c : executable) {
        // A line break would end the Exec line early, so any control character rejects the whole
        // path.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return Error(ErrorCode::WriteFailed, "Cannot start this program at login",
                         "its path holds a control character");
        }
        // Example: the path /opt/a"b becomes "/opt/a\"b" here, and the second pass doubles the
        // backslash, giving "/opt/a\\"b" in the file.
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            exec += '\\';
        }
        exec += c;
    }
    exec += '"';
    std::string value;
    for (const char c : exec) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '%') {
            // A percent sign would otherwise start a field code. For example, 50% becomes 50%%.
            value += "%%";
        } else {
            value += c;
        }
    }
    return "[Desktop Entry]\nType=Application\nName=Quorvex\n"
           "Comment=Screenshot and issue capture tool\nExec=" +
           value + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

Result<void> setEnabled(bool enabled, const std::string& executable)
{
    const fs::path path = entryPath();
    if (!enabled) {
        std::error_code ec;
        // remove reports no error for an absent file, so disabling an entry that is already gone
        // still succeeds.
        fs::remove(path, ec);
        if (ec) {
            return Error(ErrorCode::WriteFailed, "Failed to remove the autostart entry",
                         file_util::pathToUtf8(path) + ": " + ec.message());
        }
        return Result<void>::success();
    }
    auto entry = desktopEntry(executable);
    // A path that desktopEntry rejects returns that error unchanged, and nothing is created on
    // disk.
    if (!entry) {
        return std::move(entry).error();
    }
    if (auto made = file_util::makePrivateDirectories(path.parent_path()); made.isError()) {
        return Error(ErrorCode::WriteFailed, "Failed to write the autostart entry",
                     std::move(made).error());
    }
    if (auto written = file_util::writeAtomically(path, entry.value()); written.isError()) {
        return Error(ErrorCode::WriteFailed, "Failed to write the autostart entry",
                     written.error().text);
    }
    return Result<void>::success();
}

} // namespace autostart

} // namespace quorvex::gui
