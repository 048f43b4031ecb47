#pragma once

#include "AppConfig.h"
#include "Result.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

// Owns config.json: finds the per-user folder, reads (migrating the older layout) and writes the
// file, and keeps the last configuration in memory.
class ConfigManager {
public:
    static ConfigManager& instance();

    ConfigManager(const ConfigManager&) = delete;
    ConfigManager& operator=(const ConfigManager&) = delete;

    Result<AppConfig> getConfig();
    Result<AppConfig> loadConfig();
    Result<void> saveConfig(const AppConfig& config);

    Result<void> addProfile(const std::string& name, const ProfileConfig& profile);
    Result<void> removeProfile(const std::string& name);
    Result<void> setActiveProfile(const std::string& name);
    Result<void> setActiveProvider(const std::string& providerType);
    Result<void> setProviderConfig(const std::string& providerType, const ProviderConfig& config);
    Result<void> setShortcuts(const ShortcutConfig& capture, const ShortcutConfig& profileSelector,
                              const ShortcutConfig& editLastSubmission,
                              const ShortcutConfig& dialogProfileCycle);
    Result<void> setStorageMode(StorageMode mode);

    // The text-to-configuration step of loadConfig: parses config.json's content (migrating the
    // older layout) without touching the file system or the cache.
    static Result<AppConfig> parseConfig(std::string_view text);

    static std::filesystem::path getConfigDir();
    static std::filesystem::path getScreenshotsDir();
    static std::filesystem::path getConfigFilePath();
    static Result<void> ensureDirectories();
    static void migrateLegacyProviders(const nlohmann::json& root, AppConfig& config);
    static char parseShortcutKey(const std::string& text, char fallback);
    static std::string shortcutKeyToString(char key);

private:
    ConfigManager() = default;

    template <typename Change> Result<void> update(Change&& change);

    std::mutex configMutex;
    std::optional<AppConfig> cachedConfig;
    bool cacheValid = false;
};

} // namespace quorvex
