/*
 * Loads, caches and saves the application's configuration as config.json in the per-user data
 * directory. Reading flows getConfig → loadConfig → readConfigFile → parseConfig, which builds an
 * AppConfig member by member and throws FieldError, naming the dotted place of any wrongly typed
 * value, which becomes an InvalidData error. Saving flows saveConfig or update → writeConfig →
 * writeFileLocked, which protects credentials, serializes, writes the file atomically and then
 * refreshes the cache. changeMutex serializes whole read-modify-write changes; configMutex guards
 * the cache, the remembered failed load, the undecryptable credentials and the queued rotations,
 * and where both are held changeMutex is taken first. Credential rotations wait in a queue and are
 * folded into every load and save until one save reaches the file.
 */
#include "config/ConfigManager.h"

#include "config/ConfigLog.h"
#include "config/CredentialProtector.h"
#include "util/FileUtil.h"
#include "util/JsonText.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>

namespace quorvex {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Counts the times the file was actually read and handed to the parser, reported by
// configReadCount; relaxed order suffices since no other data is published through it.
std::atomic<std::uint64_t> configReads{0};

// One row per stored shortcut: its name in the "shortcuts" section, the AppConfig member it fills
// through a pointer to member, and the default for members left out. Reader and writer both walk
// this table, so their names stay in step.
struct ShortcutDefaults {
    const char* name;
    ShortcutConfig AppConfig::*field;
    ShortcutConfig value;
};

// parseConfig relies on row 0 being the capture shortcut and row 1 the profile selector when it
// reads the single legacy "shortcut" member.
const ShortcutDefaults shortcutTable[] = {
    {"capture", &AppConfig::captureShortcut, {true, true, false, false, 'S'}},
    {"profileSelector", &AppConfig::profileSelectorShortcut, {true, true, false, false, 'P'}},
    {"editLastSubmission", &AppConfig::editLastSubmissionShortcut, {true, true, false, false, 'Z'}},
    {"dialogProfileCycle",
     &AppConfig::dialogProfileCycleShortcut,
     {true, false, false, false, ShortcutConfig::TabKey}},
};

// A failed save is logged with its cause, which a message box showing only the message leaves out.
Error logged(Error error)
{
    qCWarning(lcConfig, "%s: %s", error.message.c_str(), error.details.c_str());
    return error;
}

// A value of the wrong kind in config.json, named by its place in the file
// ("profiles.work.credentials.owner"), so that the user can find it.
class FieldError : public std::runtime_error {
public:
    FieldError(const std::string& where, const std::string& problem)
        : std::runtime_error(where + ": " + problem)
    {
    }
};

// Builds the dotted place used in messages: member("", "storageMode") gives "storageMode",
// member("profiles.work", "settings") gives "profiles.work.settings".
std::string member(const std::string& parent, const std::string& key)
{
    return parent.empty() ? key : parent + "." + key;
}

// Chooses the article from the type name, giving e.g. "an object", "an array", "a number", "a
// null".
std::string kindOf(const json& value)
{
    const std::string name = value.type_name();
    return (name == "array" || name == "object" ? "an " : "a ") + name;
}

// The member's value when present and of the kind `check` accepts; `fallback` when absent.
template <typename T>
T typed(const json& object, const char* key, const std::string& where, T fallback,
        bool (json::*check)() const noexcept, const char* wanted)
{
    const auto it = object.find(key);
    if (it == object.end()) {
        return fallback;
    }
    // A member that is present but null also fails here, unlike in objectMember, where null counts
    // as absent.
    if (!((*it).*check)()) {
        throw FieldError(member(where, key),
                         std::string("must be ") + wanted + ", not " + kindOf(*it));
    }
    // The kind check above lets get<T> convert without a type error.
    return it->template get<T>();
}

std::string stringMember(const json& object, const char* key, const std::string& where,
                         std::string fallback)
{
    return typed<std::string>(object, key, where, std::move(fallback), &json::is_string,
                              "a string");
}

bool boolMember(const json& object, const char* key, const std::string& where, bool fallback)
{
    return typed<bool>(object, key, where, fallback, &json::is_boolean, "true or false");
}

bool envPathIsAbsolute(const char* value)
{
    // Null, empty and relative values are all rejected, so XDG_DATA_HOME="data" is ignored, as the
    // XDG base directory rule treats relative paths as invalid.
    return value && *value && fs::path(value).is_absolute();
}

ShortcutConfig readShortcut(const json& object, const std::string& where,
                            const ShortcutConfig& defaults)
{
    // A shortcut given as, say, a string throws with its place, e.g. "shortcuts.capture: must be
    // an object, not a string".
    if (!object.is_object()) {
        throw FieldError(where, "must be an object, not " + kindOf(object));
    }
    ShortcutConfig shortcut;
    // Each modifier left out takes the matching default of the table row, not the all-false
    // default of ShortcutConfig.
    shortcut.ctrl = boolMember(object, "ctrl", where, defaults.ctrl);
    shortcut.alt = boolMember(object, "alt", where, defaults.alt);
    shortcut.shift = boolMember(object, "shift", where, defaults.shift);
    // The empty fallback for "key" makes parseShortcutKey return defaults.key when the member is
    // absent or empty.
    shortcut.key =
        ConfigManager::parseShortcutKey(stringMember(object, "key", where, {}), defaults.key);
    return shortcut;
}

json writeShortcut(const ShortcutConfig& shortcut)
{
    // The key is stored as text through shortcutKeyToString, so Tab round-trips as "Tab" and a
    // letter as a one-character string.
    return json{{"alt", shortcut.alt},
                {"ctrl", shortcut.ctrl},
                {"key", ConfigManager::shortcutKeyToString(shortcut.key)},
                {"shift", shortcut.shift}};
}

// The member when present; one that is not an object is named like any other wrong value, so that
// a section typed wrongly is not taken for one left out.
const json* objectMember(const json& parent, const char* key, const std::string& where)
{
    const auto it = parent.find(key);
    // Null counts as absent, so a file holding "profiles": null falls through to the legacy
    // "providers" migration.
    if (it == parent.end() || it->is_null()) {
        return nullptr;
    }
    if (!it->is_object()) {
        throw FieldError(member(where, key), "must be an object, not " + kindOf(*it));
    }
    return &*it;
}

StringMap readStrings(const json& parent, const char* key, const std::string& where)
{
    // An absent or null section yields an empty map; any non-string entry throws with its full
    // place, e.g. "profiles.work.settings.region".
    StringMap values;
    if (const json* object = objectMember(parent, key, where)) {
        const std::string place = member(where, key);
        for (const auto& [name, value] : object->items()) {
            if (!value.is_string()) {
                throw FieldError(member(place, name), "must be a string, not " + kindOf(value));
            }
            values[name] = value.get<std::string>();
        }
    }
    return values;
}

void warnUndecryptable(const std::string& key, const std::string& profileName)
{
    const fs::path keyFile = CredentialProtector::keyFilePath();
    std::error_code ec;
    // The key counts as missing only when exists answers false without an error; if the check
    // itself fails, the message speaks of the key rather than claim it is gone.
    const bool keyMissing = !fs::exists(keyFile, ec) && !ec;
    const std::string keyText = file_util::pathToUtf8(keyFile);
    qCWarning(lcConfig,
              "credential \"%s\" of profile \"%s\" cannot be decrypted %s \"%s\"%s. "
              "It is left empty and kept as stored until a new value is entered; to use it "
              "again, %s (from the machine or account this configuration came from)%s.",
              key.c_str(), profileName.c_str(),
              keyMissing ? "because the credential key file" : "with the credential key",
              keyText.c_str(), keyMissing ? " is missing" : "",
              keyMissing ? "restore that file" : "put the key it was protected with",
              keyMissing ? "" : " at that path");
}

// A protected value that cannot be decrypted loads empty; the rest of the file still loads. Its
// stored text goes to `undecryptable` when given.
StringMap readCredentials(const json& parent, const std::string& where,
                          const std::string& profileName,
                          ConfigManager::StoredCredentials* undecryptable)
{
    StringMap credentials = readStrings(parent, "credentials", where);
    for (auto& [key, value] : credentials) {
        // Values not in protected form are taken as plain text and kept unchanged.
        if (!CredentialProtector::isProtected(value)) {
            continue;
        }
        if (auto plain = CredentialProtector::unprotect(value, key)) {
            value = std::move(*plain);
        } else {
            warnUndecryptable(key, profileName);
            // Remembering the stored text under (profile, credential name) lets the next save
            // write it back untouched instead of an empty value.
            if (undecryptable) {
                (*undecryptable)[{profileName, key}] = value;
            }
            // The credential loads empty so that no undecoded text reaches a provider.
            value.clear();
        }
    }
    return credentials;
}

ProfileConfig readProfile(const std::string& name, const std::string& providerType,
                          const json& object, const std::string& where,
                          ConfigManager::StoredCredentials* undecryptable)
{
    ProfileConfig profile;
    profile.name = name;
    profile.providerType = providerType;
    profile.credentials = readCredentials(object, where, name, undecryptable);
    profile.settings = readStrings(object, "settings", where);
    return profile;
}

void migrateLegacy(const json& root, AppConfig& config,
                   ConfigManager::StoredCredentials* undecryptable)
{
    // The legacy layout keeps a top-level "providers" object keyed by provider type; each entry
    // becomes a profile whose name and type are both that key.
    const json* providers = objectMember(root, "providers", {});
    if (providers == nullptr) {
        return;
    }
    for (const auto& [type, value] : providers->items()) {
        // In this layout an entry that is not an object becomes an empty profile, whereas
        // parseConfig throws on such an entry under "profiles".
        config.profiles[type] =
            value.is_object() ? readProfile(type, type, value, "providers." + type, undecryptable)
                              : ProfileConfig{type, type, {}, {}};
    }
    const auto active = root.find("activeProvider");
    // activeProvider is taken only when it is a non-empty string naming a migrated profile; a
    // value of any other kind is ignored without an error, leaving activeProfile empty.
    if (active != root.end() && active->is_string()) {
        const std::string name = active->get<std::string>();
        if (!name.empty() && config.profiles.count(name)) {
            config.activeProfile = name;
        }
    }
}

// The stored text of every credential, in protected form. A value that did not decrypt at the
// last load and is still empty goes back as it was stored; while any does, a missing key is not
// made anew, since the old one may yet be restored.
Result<json> protectCredentials(const std::string& name, const ProfileConfig& profile,
                                const ConfigManager::StoredCredentials& undecryptable,
                                bool keepsUndecryptable,
                                ConfigManager::StoredCredentials& stillKept)
{
    json credentials = json::object();
    for (const auto& [key, value] : profile.credentials) {
        // Only an empty value can reuse stored text; a value the user entered anew is protected
        // afresh, and its pair then drops out of stillKept.
        if (value.empty()) {
            if (const auto kept = undecryptable.find({name, key}); kept != undecryptable.end()) {
                credentials[key] = kept->second;
                // stillKept becomes the undecryptable record once the file is written, so pairs
                // that were replaced are forgotten.
                stillKept.insert(*kept);
                continue;
            }
        }
        // With any undecryptable value still kept, protection may use only an existing key, so a
        // missing key file is not replaced by a new key.
        auto stored = CredentialProtector::protect(
            value, key,
            keepsUndecryptable ? CredentialProtector::KeyUse::ExistingOnly
                               : CredentialProtector::KeyUse::CreateIfMissing);
        if (stored.isSuccess()) {
            credentials[key] = std::move(stored).value();
        } else if (value.empty()) {
            // A failure on an empty value stores an empty string instead of failing the save.
            credentials[key] = std::string(); // nothing secret to protect
        } else {
            // Failing to protect any non-empty value aborts the whole save, so no credential is
            // written as plain text.
            return Error(ErrorCode::WriteFailed, "Failed to save config",
                         "cannot protect the credentials of profile \"" + name +
                             "\": " + stored.error().details);
        }
    }
    return credentials;
}

const char* storageModeText(StorageMode mode)
{
    // The default branch covers both and any other value cast into StorageMode, so writing always
    // yields one of the three words.
    switch (mode) {
    case StorageMode::localOnly:
        return "localOnly";
    case StorageMode::onlineOnly:
        return "onlineOnly";
    default:
        return "both";
    }
}

// Only the three words the writer uses: any other would silently change what a capture keeps.
StorageMode parseStorageMode(const json& root)
{
    // An absent member reads as "both"; a member that is not a string throws through stringMember.
    const std::string text = stringMember(root, "storageMode", {}, "both");
    // Comparing against storageModeText keeps the accepted words identical to those the writer
    // produces.
    for (StorageMode mode : {StorageMode::localOnly, StorageMode::onlineOnly, StorageMode::both}) {
        if (text == storageModeText(mode)) {
            return mode;
        }
    }
    // The wrong word itself is left out: a token pasted into the wrong field would be shown.
    throw FieldError("storageMode", "must be \"localOnly\", \"onlineOnly\" or \"both\"");
}

} // namespace

ConfigManager& ConfigManager::instance()
{
    // A function-local static, built on the first call, with its initialization made thread-safe
    // by the language.
    static ConfigManager manager;
    return manager;
}

fs::path ConfigManager::getConfigDir()
{
    // Tried in order: $XDG_DATA_HOME/quorvex, then $HOME/.local/share/quorvex; with XDG_DATA_HOME
    // unset and HOME=/home/u the result is /home/u/.local/share/quorvex.
    const char* xdgData = std::getenv("XDG_DATA_HOME");
    if (envPathIsAbsolute(xdgData)) {
        return fs::path(xdgData) / "quorvex";
    }
    const char* home = std::getenv("HOME");
    if (envPathIsAbsolute(home)) {
        return fs::path(home) / ".local" / "share" / "quorvex";
    }
    // A relative HOME such as "user" gives "user/.quorvex", resolved against the working
    // directory.
    if (home && *home) {
        return fs::path(home) / ".quorvex";
    }
    std::error_code ec;
    // If the working directory cannot be found, current_path returns an empty path, so the result
    // is the relative ".quorvex".
    return fs::current_path(ec) / ".quorvex";
}

fs::path ConfigManager::getScreenshotsDir()
{
    return getConfigDir() / "screenshots";
}

fs::path ConfigManager::getConfigFilePath()
{
    return getConfigDir() / "config.json";
}

int ConfigManager::removeStaleTemporaryFiles()
{
    int removed = 0;
    // Sweeps each directory this module writes into, the key file's directory included, and sums
    // the files removed across all of them.
    for (const fs::path& dir :
         {getConfigDir(), getScreenshotsDir(), getScreenshotsDir() / "thumbnails",
          CredentialProtector::keyFilePath().parent_path()}) {
        removed += file_util::removeStaleTemporaryFiles(dir, file_util::staleTemporaryAge);
    }
    return removed;
}

Result<void> ConfigManager::ensureDirectories()
{
    // The screenshots directory lies inside the config directory; the loop stops at the first
    // directory that cannot be made and reports it as a write failure.
    for (const fs::path& dir : {getConfigDir(), getScreenshotsDir()}) {
        if (auto made = file_util::makePrivateDirectories(dir); made.isError()) {
            return Error(ErrorCode::WriteFailed, "Failed to create config directory",
                         std::move(made).error());
        }
    }
    return Result<void>::success();
}

char ConfigManager::parseShortcutKey(const std::string& text, char fallback)
{
    if (text.empty()) {
        return fallback;
    }
    if (text == "Tab") {
        return ShortcutConfig::TabKey;
    }
    // Any other non-empty text keeps only its first byte, so "F5" reads as 'F'.
    return text.front();
}

std::string ConfigManager::shortcutKeyToString(char key)
{
    if (key == ShortcutConfig::TabKey) {
        return "Tab";
    }
    // A key of 0 is written as a one-byte string holding NUL, which parseShortcutKey reads back as
    // 0, so "not set" round-trips.
    return std::string(1, key);
}

void ConfigManager::migrateLegacyProviders(const json& root, AppConfig& config)
{
    // Public entry to the migration that does not collect undecryptable credentials.
    migrateLegacy(root, config, nullptr);
}

Result<AppConfig> ConfigManager::parseConfig(std::string_view text)
{
    return parseConfig(text, nullptr);
}

Result<AppConfig> ConfigManager::parseConfig(std::string_view text,
                                             StoredCredentials* undecryptable)
{
    try {
        const json root = json_text::parse(text);
        if (!root.is_object()) {
            return Error(ErrorCode::InvalidData, "Invalid JSON in config file",
                         "the configuration must be a JSON object, not " + kindOf(root));
        }
        AppConfig config;
        // Each top-level member left out keeps the AppConfig default given as its fallback.
        config.screenshotFormat =
            stringMember(root, "screenshotFormat", {}, config.screenshotFormat);
        config.keepLocalScreenshots = boolMember(root, "keepLocalScreenshots", {}, true);
        // The screenshot directory defaults to the one under the config directory as found now, so
        // a file without it follows the current environment.
        config.screenshotDir = file_util::utf8ToPath(
            stringMember(root, "screenshotDir", {}, file_util::pathToUtf8(getScreenshotsDir())));
        config.storageMode = parseStorageMode(root);

        if (const json* shortcuts = objectMember(root, "shortcuts", {})) {
            for (const auto& entry : shortcutTable) {
                // Only entries present in the section replace their defaults; unknown names are
                // ignored.
                if (const auto it = shortcuts->find(entry.name); it != shortcuts->end()) {
                    config.*entry.field =
                        readShortcut(*it, std::string("shortcuts.") + entry.name, entry.value);
                }
            }
        } else if (const auto legacy = root.find("shortcut"); legacy != root.end()) {
            config.captureShortcut = readShortcut(*legacy, "shortcut", shortcutTable[0].value);
            config.profileSelectorShortcut = shortcutTable[1].value;
        }

        if (const json* profiles = objectMember(root, "profiles", {})) {
            for (const auto& [name, value] : profiles->items()) {
                const std::string where = "profiles." + name;
                if (!value.is_object()) {
                    throw FieldError(where, "must be an object, not " + kindOf(value));
                }
                config.profiles[name] =
                    readProfile(name, stringMember(value, "providerType", where, {}), value, where,
                                undecryptable);
            }
            // activeProfile is taken as written, without checking that it names a loaded profile.
            config.activeProfile = stringMember(root, "activeProfile", {}, {});
        } else {
            migrateLegacy(root, config, undecryptable);
        }
        return config;
    } catch (const FieldError& e) {
        return Error(ErrorCode::InvalidData, "Invalid JSON in config file", e.what());
    } catch (const json_text::SyntaxError& e) {
        return Error(ErrorCode::InvalidData, "Invalid JSON in config file", e.what());
    } catch (const std::exception& e) {
        return Error(ErrorCode::ReadFailed, "Failed to read config file", e.what());
    }
}

std::string ConfigManager::unreadableText(const Error& error)
{
    // A parse error's details name the field or the position, which is all the user needs.
    const bool placeNamed =
        error.code == static_cast<int>(ErrorCode::InvalidData) && !error.details.empty();
    // A wrong field thus reads as "config.json could not be read: storageMode: must be
    // "localOnly", "onlineOnly" or "both"".
    return "config.json could not be read: " + (placeNamed ? error.details : error.withDetails());
}

Result<AppConfig> ConfigManager::getConfig()
{
    {
        std::lock_guard lock(configMutex);
        // The lock is released before loadConfig, which takes configMutex itself, so two threads
        // that find no cache may both load.
        if (cacheValid && cachedConfig) {
            return *cachedConfig;
        }
    }
    return loadConfig();
}

std::optional<ConfigManager::FileStamp> ConfigManager::stampOf(const fs::path& path)
{
    // A stamp changes when the file is edited, resized or replaced by a rename (new inode), which
    // is how loadConfig tells a fixed file from the one that failed.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // A file that cannot be stat'ed, e.g. a missing one, has no stamp, so no failed load is
        // remembered for it.
        return std::nullopt;
    }
    constexpr long long nsPerSecond = 1000000000;
    // Times are folded into nanoseconds: 5 s and 7 ns become 5000000007.
    return FileStamp{info.st_dev, info.st_ino, info.st_size,
                     info.st_mtim.tv_sec * nsPerSecond + info.st_mtim.tv_nsec,
                     info.st_ctim.tv_sec * nsPerSecond + info.st_ctim.tv_nsec};
}

std::uint64_t ConfigManager::configReadCount()
{
    return configReads.load(std::memory_order_relaxed);
}

Result<AppConfig> ConfigManager::loadConfig()
{
    std::lock_guard lock(configMutex);
    const fs::path path = getConfigFilePath();
    const std::optional<FileStamp> stamp = stampOf(path);
    // An unchanged file that failed before returns the same error without being read or parsed
    // again.
    if (stamp && failedLoad && failedLoad->stamp == *stamp) {
        return failedLoad->error;
    }
    auto result = readConfigFile(path);
    // Only a failure with a stamp is remembered; a success, or a failure without a stamp, forgets
    // the previous one.
    if (result.isError() && stamp) {
        failedLoad = FailedLoad{*stamp, result.error()};
    } else {
        failedLoad.reset();
    }
    return result;
}

// Runs with configMutex held by loadConfig, since it writes the cache and the undecryptable
// record.
Result<AppConfig> ConfigManager::readConfigFile(const fs::path& path)
{
    try {
        std::error_code ec;
        const auto status = fs::status(path, ec);
        // A missing file may come with an error code set, so only errors of another kind fail
        // here.
        if (ec && status.type() != fs::file_type::not_found) {
            return Error(ErrorCode::ReadFailed, "Failed to read config file",
                         file_util::pathToUtf8(path) + ": " + ec.message());
        }
        // No file yet: the defaults are cached and nothing is written; the file appears with the
        // first save.
        if (status.type() == fs::file_type::not_found) {
            AppConfig config;
            config.screenshotDir = getScreenshotsDir();
            cachedConfig = config;
            cacheValid = true;
            undecryptable.clear();
            return config;
        }
        const file_util::FileRead read =
            file_util::readRegularFile(AT_FDCWD, path.c_str(), MaxConfigSize);
        switch (read.status) {
        case file_util::FileRead::Status::Ok:
            break;
        // A file that cannot be opened or is not a regular file gets the "open" message; any other
        // read failure gets the "read" one.
        case file_util::FileRead::Status::OpenFailed:
        case file_util::FileRead::Status::NotRegular:
            return Error(ErrorCode::ReadFailed, "Failed to open config file",
                         file_util::describeReadFailure(path, read, MaxConfigSize));
        default:
            return Error(ErrorCode::ReadFailed, "Failed to read config file",
                         file_util::describeReadFailure(path, read, MaxConfigSize));
        }
        // Counted only once the file's content has been read in full.
        configReads.fetch_add(1, std::memory_order_relaxed);
        StoredCredentials kept;
        auto result = parseConfig(read.content, &kept);
        if (result) {
            // The file may still hold credentials that were rotated since.
            applyRotationsLocked(result.value());
            // The cache holds the rotated values, so later getConfig calls see them too.
            cachedConfig = result.value();
            cacheValid = true;
            // The undecryptable record is replaced only after a successful parse; a failed one
            // keeps the previous record.
            undecryptable = std::move(kept);
        }
        return result;
    } catch (const std::exception& e) {
        return Error(ErrorCode::ReadFailed, "Failed to read config file", e.what());
    }
}

Result<void> ConfigManager::saveConfig(const AppConfig& config)
{
    // Holding changeMutex keeps a save from landing inside another thread's update between its
    // read and its write.
    std::lock_guard change(changeMutex);
    return writeConfig(config);
}

Result<void> ConfigManager::writeConfig(const AppConfig& config)
{
    std::lock_guard lock(configMutex);
    if (unstored.empty()) {
        return writeFileLocked(config);
    }
    // A copy of the configuration taken before a rotation must not bring the spent credentials
    // back.
    AppConfig written = config;
    applyRotationsLocked(written);
    auto result = writeFileLocked(written);
    if (result) {
        // writeFileLocked has already cached the rotated copy, so clearing the queue leaves
        // nothing to reapply.
        unstored.clear();
        return result;
    }
    for (Rotation& rotation : unstored) {
        // Each waiting rotation records the cause, which unstoredRotations reports per profile.
        rotation.error = result.error();
    }
    // The run goes on with the rotated credentials: the old ones are spent.
    if (cachedConfig) {
        // The rotations stay queued, so the next save of any kind tries to write them again.
        applyRotationsLocked(*cachedConfig);
    }
    return result;
}

Result<void> ConfigManager::writeFileLocked(const AppConfig& config)
{
    // The directories are made on every save, so a deleted config directory is recreated.
    if (auto dirs = ensureDirectories(); !dirs) {
        return dirs;
    }
    const fs::path path = getConfigFilePath();
    std::string text;
    StoredCredentials stillKept;
    try {
        bool keepsUndecryptable = false;
        for (const auto& [name, profile] : config.profiles) {
            for (const auto& [key, value] : profile.credentials) {
                // True as soon as one profile still holds an empty credential whose stored text
                // was kept at the last load.
                keepsUndecryptable =
                    keepsUndecryptable || (value.empty() && undecryptable.count({name, key}));
            }
        }
        json profiles = json::object();
        for (const auto& [name, profile] : config.profiles) {
            // Profiles are written in name order; the first credential that cannot be protected
            // stops the save with the file untouched.
            auto protectedCredentials =
                protectCredentials(name, profile, undecryptable, keepsUndecryptable, stillKept);
            if (protectedCredentials.isError()) {
                return logged(std::move(protectedCredentials).error());
            }
            json credentials = std::move(protectedCredentials).value();
            json settings = json::object();
            for (const auto& [key, value] : profile.settings) {
                settings[key] = value;
            }
            profiles[name] = json{{"credentials", std::move(credentials)},
                                  {"providerType", profile.providerType},
                                  {"settings", std::move(settings)}};
        }
        json shortcuts = json::object();
        for (const auto& entry : shortcutTable) {
            shortcuts[entry.name] = writeShortcut(config.*entry.field);
        }
        const json root{{"activeProfile", config.activeProfile},
                        {"keepLocalScreenshots", config.keepLocalScreenshots},
                        {"profiles", std::move(profiles)},
                        {"screenshotDir", file_util::pathToUtf8(config.screenshotDir)},
                        {"screenshotFormat", config.screenshotFormat},
                        {"shortcuts", std::move(shortcuts)},
                        {"storageMode", storageModeText(config.storageMode)}};
        text = json_text::serialize(root);
    } catch (const std::exception& e) {
        return Error(ErrorCode::WriteFailed, "Failed to save config", e.what());
    }
    // A file the loader would refuse is not written: the next start would lose all of it.
    if (text.size() > MaxConfigSize) {
        return logged(Error(ErrorCode::WriteFailed, "Failed to save config",
                            "the configuration takes " + std::to_string(text.size()) +
                                " bytes, more than the limit of " + std::to_string(MaxConfigSize) +
                                " bytes"));
    }
    // The file is replaced as a whole through writeAtomically; a failure at the open stage gets
    // its own message.
    if (auto written = file_util::writeAtomically(path, text); written.isError()) {
        const file_util::WriteFailure& failure = written.error();
        if (failure.stage == file_util::WriteFailure::Stage::Open) {
            return logged(Error(ErrorCode::WriteFailed, "Failed to open config file for writing",
                                file_util::describeError(path, failure.errorNumber)));
        }
        return logged(Error(ErrorCode::WriteFailed, "Failed to save config",
                            file_util::describeError(path, failure.errorNumber)));
    }
    // After a successful write the cache equals what was written, the undecryptable record shrinks
    // to the pairs still kept, and any remembered failed load is void since the file was replaced.
    cachedConfig = config;
    cacheValid = true;
    undecryptable = std::move(stillKept);
    failedLoad.reset();
    return Result<void>::success();
}

Result<void> ConfigManager::update(const std::function<void(AppConfig&)>& change)
{
    // Tries first so that a wait behind another change is logged before blocking.
    std::unique_lock lock(changeMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        // A change on another thread is under way; a long wait here names its cause.
        qCDebug(lcConfig, "A configuration change waits for another one to end");
        lock.lock();
    }
    auto current = getConfig();
    // An unreadable configuration aborts the change, so a broken file is never overwritten with
    // defaults.
    if (!current) {
        return std::move(current).error();
    }
    AppConfig config = std::move(current).value();
    change(config);
    // The change runs on a copy; cache and file change only when writeConfig succeeds.
    return writeConfig(config);
}

Result<void> ConfigManager::addProfile(const std::string& name, const ProfileConfig& profile)
{
    return update([&](AppConfig& config) { config.profiles[name] = profile; });
}

Result<void> ConfigManager::removeProfile(const std::string& name)
{
    return update([&](AppConfig& config) {
        // Removing the active profile also clears the active choice.
        config.profiles.erase(name);
        if (config.activeProfile == name) {
            config.activeProfile.clear();
        }
    });
}

Result<void> ConfigManager::setActiveProfile(const std::string& name)
{
    return update([&](AppConfig& config) { config.activeProfile = name; });
}

Result<void> ConfigManager::setActiveProvider(const std::string& providerType)
{
    auto current = getConfig();
    if (!current) {
        return std::move(current).error();
    }
    // The profiles are walked in name order, so the first matching name becomes active; the
    // configuration is read here outside changeMutex, before setActiveProfile takes it.
    for (const auto& [name, profile] : current.value().profiles) {
        if (profile.providerType == providerType) {
            return setActiveProfile(name);
        }
    }
    return Error(ErrorCode::InvalidData, "No profile found for provider type");
}

Result<void> ConfigManager::setProviderConfig(const std::string& providerType,
                                              const ProviderConfig& config)
{
    // The profile is named after its provider type, as the legacy layout stores it.
    return addProfile(providerType, ProfileConfig{providerType, providerType, config.credentials,
                                                  config.settings});
}

Result<void> ConfigManager::setShortcuts(const ShortcutConfig& capture,
                                         const ShortcutConfig& profileSelector,
                                         const ShortcutConfig& editLastSubmission,
                                         const ShortcutConfig& dialogProfileCycle)
{
    return update([&](AppConfig& config) {
        config.captureShortcut = capture;
        config.profileSelectorShortcut = profileSelector;
        config.editLastSubmissionShortcut = editLastSubmission;
        config.dialogProfileCycleShortcut = dialogProfileCycle;
    });
}

Result<void> ConfigManager::setStorageMode(StorageMode mode)
{
    return update([&](AppConfig& config) { config.storageMode = mode; });
}

std::set<std::string> ConfigManager::applyRotation(AppConfig& config, const Rotation& rotation)
{
    std::set<std::string> names;
    for (auto& [name, profile] : config.profiles) {
        const auto current = profile.credentials.find(rotation.key);
        // A profile matches when its type agrees and the named credential still holds the old
        // value; after the update it no longer matches, unless the rotated set keeps that same
        // value, so applying the rotation again changes nothing.
        if (profile.providerType == rotation.providerType && current != profile.credentials.end() &&
            current->second == rotation.oldValue) {
            // Every rotated entry is copied in, e.g. key "token" with old "t1" and rotated {token:
            // "t2", refresh: "r2"} updates every matching profile of that type at once.
            for (const auto& [credential, value] : rotation.rotated) {
                profile.credentials[credential] = value;
            }
            names.insert(name);
        }
    }
    return names;
}

void ConfigManager::applyRotationsLocked(AppConfig& config)
{
    for (Rotation& rotation : unstored) {
        // merge gathers the names across repeated applications of the same rotation, at load and
        // at each save.
        rotation.profiles.merge(applyRotation(config, rotation));
    }
}

Result<void> ConfigManager::rotateCredentials(const std::string& providerType,
                                              const std::string& key, const std::string& oldValue,
                                              const std::map<std::string, std::string>& rotated)
{
    // An empty old value queues nothing and reports success.
    if (oldValue.empty()) {
        return Result<void>::success();
    }
    {
        std::lock_guard lock(configMutex);
        // The lock is released before update, which takes changeMutex and then configMutex itself.
        unstored.push_back(Rotation{providerType, key, oldValue, rotated, {}, {}});
    }
    // Every save writes the rotations that wait, this one among them.
    auto stored = update([](AppConfig&) {});
    if (stored.isError()) {
        // A save that never reached the file (the configuration could not be read) set no cause.
        std::lock_guard lock(configMutex);
        for (Rotation& rotation : unstored) {
            // Only rotations with no cause yet take this one, so a write failure recorded by
            // writeConfig is kept.
            if (rotation.error.message.empty()) {
                rotation.error = stored.error();
            }
        }
    }
    return stored;
}

std::vector<ConfigManager::UnstoredRotation> ConfigManager::unstoredRotations()
{
    std::lock_guard lock(configMutex);
    std::vector<UnstoredRotation> out;
    std::set<std::string> named;
    // One entry per profile in queue order; a profile named by several rotations keeps the error
    // of the first.
    for (const Rotation& rotation : unstored) {
        for (const std::string& name : rotation.profiles) {
            if (named.insert(name).second) {
                out.push_back({name, rotation.error});
            }
        }
    }
    return out;
}

Result<void> ConfigManager::flushRotations()
{
    {
        std::lock_guard lock(configMutex);
        // Nothing waits, so nothing is written.
        if (unstored.empty()) {
            return Result<void>::success();
        }
    }
    // An empty change still makes writeConfig write every waiting rotation.
    auto saved = update([](AppConfig&) {});
    if (saved.isError()) {
        qCWarning(lcConfig,
                  "Renewed credentials are lost: they could not be stored before the end (%s); "
                  "their profiles must sign in again",
                  saved.error().withDetails().c_str());
    }
    return saved;
}

} // namespace quorvex
