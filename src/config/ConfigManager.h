#pragma once

#include "config/AppConfig.h"
#include "util/Result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

// Owns config.json: finds the per-user folder, reads (migrating the older layout) and writes the
// file, and keeps the last configuration in memory.
class ConfigManager {
public:
    // The largest config.json read or written; a larger file is refused.
    static constexpr std::size_t MaxConfigSize = 32 << 20;

    static ConfigManager& instance();

    ConfigManager(const ConfigManager&) = delete;
    ConfigManager& operator=(const ConfigManager&) = delete;

    Result<AppConfig> getConfig();
    Result<AppConfig> loadConfig();
    Result<void> saveConfig(const AppConfig& config);
    // Reads the configuration, lets `change` alter it and saves the result, all under the lock
    // that every other change and save takes, whichever thread runs it: two changes never undo
    // each other. `change` must not call back into the manager.
    Result<void> update(const std::function<void(AppConfig&)>& change);

    Result<void> addProfile(const std::string& name, const ProfileConfig& profile);
    Result<void> removeProfile(const std::string& name);
    Result<void> setActiveProfile(const std::string& name);
    Result<void> setActiveProvider(const std::string& providerType);
    Result<void> setProviderConfig(const std::string& providerType, const ProviderConfig& config);
    Result<void> setShortcuts(const ShortcutConfig& capture, const ShortcutConfig& profileSelector,
                              const ShortcutConfig& editLastSubmission,
                              const ShortcutConfig& dialogProfileCycle);
    Result<void> setStorageMode(StorageMode mode);
    // Stores credentials a tracker rotated (a renewed token pair) in every profile of the type
    // whose `key` credential still holds `oldValue`; saved encrypted like the others. When the
    // save fails the rotation is kept in memory: this run goes on with the new credentials, and
    // every later save (flushRotations at the end) writes them, until one succeeds.
    Result<void> rotateCredentials(const std::string& providerType, const std::string& key,
                                   const std::string& oldValue,
                                   const std::map<std::string, std::string>& rotated);
    // Rotated credentials that are not in config.json yet: the profile and why the last save
    // failed.
    struct UnstoredRotation {
        std::string profileName;
        Error error;
    };
    std::vector<UnstoredRotation> unstoredRotations();
    // Saves the configuration when rotated credentials wait for it; for the end of the program,
    // after which they would be lost. Success when none wait.
    Result<void> flushRotations();

    // The text-to-configuration step of loadConfig: parses config.json's content (migrating the
    // older layout) without touching the file system or the cache.
    static Result<AppConfig> parseConfig(std::string_view text);

    // What a user is told when config.json exists but loadConfig failed: that the file could not
    // be read, with the reason (the field or the position the parser names).
    static std::string unreadableText(const Error& error);

    static std::filesystem::path getConfigDir();
    static std::filesystem::path getScreenshotsDir();
    static std::filesystem::path getConfigFilePath();
    static Result<void> ensureDirectories();
    static void migrateLegacyProviders(const nlohmann::json& root, AppConfig& config);
    static char parseShortcutKey(const std::string& text, char fallback);
    static std::string shortcutKeyToString(char key);

    // Removes what saves killed before their end left behind (temporary files over an hour old)
    // in the data, screenshots, thumbnails and credential key folders. Returns how many went.
    static int removeStaleTemporaryFiles();

    // Reads of config.json's content so far, so that tests can tell a remembered answer from a
    // new read.
    static std::uint64_t configReadCount();

    // Stored texts of credentials that did not decrypt, by profile name and credential key.
    using StoredCredentials = std::map<std::pair<std::string, std::string>, std::string>;

private:
    ConfigManager() = default;

    static Result<AppConfig> parseConfig(std::string_view text, StoredCredentials* undecryptable);

    // saveConfig without taking changeMutex, which the caller holds.
    Result<void> writeConfig(const AppConfig& config);
    // The file written from config, and the cache, with configMutex held.
    Result<void> writeFileLocked(const AppConfig& config);

    // Credentials a tracker rotated, from `oldValue` of `key` to `rotated`, not yet written.
    struct Rotation {
        std::string providerType;
        std::string key;
        std::string oldValue;
        std::map<std::string, std::string> rotated;
        std::set<std::string> profiles; // those it was made for
        Error error;                    // of the last save that failed to write it
    };
    // Puts the rotation into every profile of its type that still holds its old value; returns
    // their names.
    static std::set<std::string> applyRotation(AppConfig& config, const Rotation& rotation);
    void applyRotationsLocked(AppConfig& config);

    // Tells one version of a file from the next without reading it.
    struct FileStamp {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        long long size = 0;
        long long modifiedNs = 0;
        long long changedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct FailedLoad {
        FileStamp stamp;
        Error error;
    };
    static std::optional<FileStamp> stampOf(const std::filesystem::path& path);
    Result<AppConfig> readConfigFile(const std::filesystem::path& path);

    // Held across a whole read-change-save, and by saveConfig; always taken before configMutex.
    std::mutex changeMutex;
    std::mutex configMutex;
    std::optional<AppConfig> cachedConfig;
    bool cacheValid = false;
    // From the last successful load: written back unchanged while the profile keeps the credential
    // empty, so that a save without the right key does not destroy it.
    StoredCredentials undecryptable;
    // The version of config.json the last load failed on, and why: it is not read again until
    // it changes or a save replaces it.
    std::optional<FailedLoad> failedLoad;
    // In the order they came: a pair renewed twice while no save succeeded is two steps.
    std::vector<Rotation> unstored;
};

} // namespace quorvex
