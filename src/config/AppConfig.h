#pragma once

#include <QMetaType>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace quorvex {

enum class StorageMode : std::int32_t {
    localOnly = 0,
    onlineOnly = 1,
    both = 2,
};

struct ShortcutConfig {
    // Key byte for Tab; letters and digits are stored as their upper-case ASCII value.
    static constexpr char TabKey = 9;

    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool meta = false; // the Windows / Super key
    char key = 0;      // 0 means "not set"

    std::string toString() const;

    friend bool operator==(const ShortcutConfig&, const ShortcutConfig&) = default;
};

using StringMap = std::map<std::string, std::string>;

struct ProviderConfig {
    std::string providerType;
    StringMap credentials;
    StringMap settings;
    // The stored profile these values come from, empty for values of no profile (a setup
    // dialog's probe): a provider that renews its credentials shares the renewal with every
    // other provider of that profile.
    std::string profileName;
};

struct ProfileConfig {
    std::string name;
    std::string providerType;
    StringMap credentials;
    StringMap settings;

    ProviderConfig toProviderConfig() const { return {providerType, credentials, settings, name}; }
};

struct AppConfig {
    std::string activeProfile;
    std::map<std::string, ProfileConfig> profiles;
    std::string screenshotFormat = "png";
    std::filesystem::path screenshotDir;
    bool keepLocalScreenshots = true;
    StorageMode storageMode = StorageMode::both;
    ShortcutConfig captureShortcut{true, true, false, false, 'S'};
    ShortcutConfig profileSelectorShortcut{true, true, false, false, 'P'};
    ShortcutConfig editLastSubmissionShortcut{true, true, false, false, 'Z'};
    ShortcutConfig dialogProfileCycleShortcut{true, false, false, false, ShortcutConfig::TabKey};
};

// Registers the records that travel as signal arguments under their qualified names.
void registerConfigMetaTypes();

} // namespace quorvex

Q_DECLARE_METATYPE(quorvex::ShortcutConfig)
Q_DECLARE_METATYPE(quorvex::ProfileConfig)
