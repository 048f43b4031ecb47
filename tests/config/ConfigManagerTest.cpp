/*
 * Tests ConfigManager, reached through its process-wide instance(), against real files: the
 * config.json text, file and folder modes, the credential key file, error codes and messages, and
 * whether the cached configuration survives a failed load or save. Qt Test runs each private slot
 * in turn and calls init before each one, which deletes the data and key folders and reloads, so
 * every test starts from defaults with no file on disk. Slots ending in _data fill rows that the
 * slot of the same name reads with QFETCH. The file helpers plant, age and read files byte for
 * byte. ModesEnforced makes permission bits bind even for root, and the concurrency and crash
 * tests use a second thread and a forked child.
 */
#include "config/ConfigManager.h"
#include "config/CredentialProtector.h"

#include "FileSizeLimit.h"
#include "MessageCapture.h"

#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quorvex;
namespace fs = std::filesystem;

// Registers std::string with Qt's meta-type system so it can be held in the QVariant values that
// Qt Test's data columns and comparisons pass around.
Q_DECLARE_METATYPE(std::string)

namespace {

// Reads the whole file in binary mode, so CRLF line ends reach the byte-exact comparisons
// unchanged. A missing file gives an empty string, because the stream never opens and the iterator
// range is empty.
std::string readText(const fs::path& path)
{
    // Binary mode also keeps a UTF-8 profile name or a NUL escape exactly as it was written.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes text in binary mode, replacing any earlier content.
void writeText(const fs::path& path, const std::string& text)
{
    // Creates the parent folders first, because init has removed them and tests plant files in
    // folders the manager has not made yet.
    fs::create_directories(path.parent_path());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller reads or loads it.
    std::ofstream(path, std::ios::binary) << text;
}

// Returns only the permission bits, masking out the file-type bits. For example, a regular file of
// mode 0100600 gives 0600.
unsigned modeOf(const fs::path& path)
{
    // Zero-initialised, so a failed stat yields mode 0 and the test's mode comparison fails.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Builds a ShortcutConfig in the aggregate's member order ctrl, alt, shift, meta, key. A key of 0
// means the shortcut is not set.
ShortcutConfig shortcut(bool ctrl, bool alt, bool shift, bool meta, char key)
{
    return {ctrl, alt, shift, meta, key};
}

// Sets a file's modification time to `age` ago.
void age(const fs::path& path, std::chrono::seconds age)
{
    // utimensat takes two stamps, access time first and modification time second. Both are set to
    // now minus age, so age-based checks see the file as old whichever stamp they read.
    timespec times[2]{};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= age.count();
    times[1] = times[0];
    // AT_SYMLINK_NOFOLLOW ages a symbolic link itself rather than its target, which the stale-file
    // test relies on for its planted link.
    QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// File modes hold for this thread while it lives, also for root: without the capabilities that
// pass over them (kept in the permitted set, so they come back), a file of mode 0 cannot be read.
class ModesEnforced {
public:
    // Reads the thread's capability sets and clears CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from
    // the effective set only. Both bit numbers are below 32, so only the first data word changes.
    // The permitted set is left as it was, so the destructor can raise them again.
    ModesEnforced()
    {
        // With version 3 the kernel fills two data structs, the low and high 32 capability bits,
        // so m_saved must have room for both.
        m_held = ::syscall(SYS_capget, &m_header, m_saved) == 0;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        // held stays false if either call fails, and then the destructor leaves the capabilities
        // alone.
        m_held = m_held && ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    // Puts back the sets saved by the constructor, but only when they were actually changed.
    ~ModesEnforced()
    {
        if (m_held) {
            ::syscall(SYS_capset, &m_header, m_saved);
        }
    }
    // Not copyable, so the saved sets are restored exactly once.
    ModesEnforced(const ModesEnforced&) = delete;
    ModesEnforced& operator=(const ModesEnforced&) = delete;
    // Tests assert this before relying on mode 0. Otherwise a process running as root would still
    // read the file and the expected error would not appear.
    bool held() const { return m_held; }

private:
    // A pid of 0 in the header targets the calling thread, which is why the effect is limited to
    // the thread that made the object.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_held = false;
};

// A change of another thread, and how the file shows that it was kept.
struct ConcurrentChange {
    // Runs on the worker thread while the main thread's own update is still in progress, and
    // returns what the manager reported.
    std::function<Result<void>(ConfigManager&)> make;
    // Checks a loaded configuration for this change's effect. The test applies it both to the
    // cache and to a fresh parse of the file.
    std::function<bool(const AppConfig&)> kept;
};

// Built once and shared by the data slot and the test, so the row names and the changes always
// match. std::map yields the rows in name order. Each change relies on the fixtures the test
// creates first: the jira profile "work" with refresh token r1, and the profile "old".
const std::map<QString, ConcurrentChange>& concurrentChanges()
{
    static const std::map<QString, ConcurrentChange> changes{
        {"addProfile",
         {[](ConfigManager& m) {
              // ProfileConfig is given in aggregate order: name, provider type, credentials,
              // settings.
              return m.addProfile("new", {"new", "trello", {}, {}});
          },
          [](const AppConfig& c) { return c.profiles.count("new") == 1; }}},
        {"removeProfile",
         {[](ConfigManager& m) { return m.removeProfile("old"); },
          [](const AppConfig& c) { return c.profiles.count("old") == 0; }}},
        {"setStorageMode",
         {[](ConfigManager& m) { return m.setStorageMode(StorageMode::localOnly); },
          [](const AppConfig& c) { return c.storageMode == StorageMode::localOnly; }}},
        {"setShortcuts",
         {[](ConfigManager& m) {
              // The same shortcut is passed for all four slots. kept checks only the capture
              // shortcut's key, which no default shares.
              const ShortcutConfig k{true, false, false, false, 'K'};
              return m.setShortcuts(k, k, k, k);
          },
          [](const AppConfig& c) { return c.captureShortcut.key == 'K'; }}},
        {"rotateCredentials",
         {[](ConfigManager& m) {
              // Targets the jira profile whose refresh_token currently equals r1, which is "work",
              // and replaces its token pair. The second rotation in
              // rotationThatCannotBeStoredIsKept shows the third argument must match the stored
              // value.
              return m.rotateCredentials("jira", "refresh_token", "r1",
                                         {{"access_token", "a2"}, {"refresh_token", "r2"}});
          },
          [](const AppConfig& c) {
              // The whole credential map must equal the new pair, so an old value left beside it
              // would fail the check.
              return c.profiles.at("work").credentials ==
                     StringMap{{"access_token", "a2"}, {"refresh_token", "r2"}};
          }}},
    };
    return changes;
}

} // namespace

// Each private slot is one test case. The helpers above the slots are ordinary members, which Qt
// Test does not run.
class ConfigManagerTest : public QObject {
    Q_OBJECT

    ConfigManager& manager() { return ConfigManager::instance(); }
    // The file the manager reads and writes. The tests plant, damage or replace it directly at
    // this path.
    fs::path configFile() { return ConfigManager::getConfigFilePath(); }

    // Writes text as config.json and loads it through the manager. On failure it prints the
    // error's message and details and returns a default AppConfig. The caller's later comparisons
    // then fail against defaults instead of calling value() on an error.
    AppConfig loadFrom(const std::string& text)
    {
        writeText(configFile(), text);
        auto result = manager().loadConfig();
        if (!result) {
            qWarning("load failed: %s (%s)", result.error().message.c_str(),
                     result.error().details.c_str());
            return {};
        }
        // A successful load also replaces the manager's cache, so later manager calls start from
        // this configuration.
        return result.value();
    }

    // A Trello profile with two protected credentials.
    bool addTeamBoard()
    {
        // The two credentials api_key and token are stored encrypted. The undecryptable-credential
        // tests look for their ciphertexts in the file, and the settings value "L" must survive
        // when the credentials do not.
        return manager()
            .addProfile("Team Board", {"Team Board",
                                       "trello",
                                       {{"api_key", "k-123"}, {"token", "t-456"}},
                                       {{"list", "L"}}})
            .isSuccess();
    }

private slots:
    // Removes the data folder and the credential key's folder, so each test starts with no
    // config.json and no key. The error_code overload keeps a folder that is already missing from
    // throwing.
    void init()
    {
        std::error_code ec;
        fs::remove_all(ConfigManager::getConfigDir(), ec);
        fs::remove_all(CredentialProtector::keyFilePath().parent_path(), ec);
        QVERIFY(manager().loadConfig().isSuccess()); // resets the cache to the defaults
    }

    // Expected display texts. Key 9 is shown as Tab. An upper-case letter or digit is shown as
    // itself, and other bytes as Key(code).
    void shortcutText_data()
    {
        QTest::addColumn<ShortcutConfig>("shortcut");
        QTest::addColumn<QString>("text");
        QTest::newRow("ctrl alt S") << shortcut(true, true, false, false, 'S') << "Ctrl+Alt+S";
        QTest::newRow("tab") << shortcut(true, false, false, false, 9) << "Ctrl+Tab";
        QTest::newRow("all modifiers")
            << shortcut(true, true, true, true, '7') << "Ctrl+Alt+Shift+Meta+7";
        // A key of 0 means not set, and the modifiers are then left out of the text.
        QTest::newRow("not set ignores modifiers")
            << shortcut(true, true, true, true, 0) << "Not Set";
        QTest::newRow("lower case") << shortcut(false, true, false, false, 'a') << "Alt+Key(97)";
        // char is signed where these expectations hold. 0xC3 is 195, and 195 minus 256 gives the
        // -61 in the text.
        QTest::newRow("high byte")
            << shortcut(false, false, false, false, char(0xC3)) << "Key(-61)";
    }

    // Besides the text, checks that operator== takes meta into account: a copy differing only in
    // meta must compare unequal.
    void shortcutText()
    {
        QFETCH(ShortcutConfig, shortcut);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(shortcut.toString()), text);
        ShortcutConfig other = shortcut;
        QVERIFY(other == shortcut);
        other.meta = !other.meta;
        QVERIFY(!(other == shortcut));
    }

    // Runs right after init, so no file exists. getConfig must return the built-in defaults
    // without creating the data folder (checked at the end).
    void defaultsWithoutFile()
    {
        auto result = manager().getConfig();
        QVERIFY(result.isSuccess());
        const AppConfig& config = result.value();
        QVERIFY(config.profiles.empty());
        QVERIFY(config.activeProfile.empty());
        QCOMPARE(config.screenshotFormat, std::string("png"));
        // 2 is the value of StorageMode::both, as the storageModeText rows show (0 localOnly, 1
        // onlineOnly, 2 both).
        QCOMPARE(int(config.storageMode), 2);
        QCOMPARE(config.captureShortcut.toString(), std::string("Ctrl+Alt+S"));
        QCOMPARE(config.profileSelectorShortcut.toString(), std::string("Ctrl+Alt+P"));
        QCOMPARE(config.editLastSubmissionShortcut.toString(), std::string("Ctrl+Alt+Z"));
        QCOMPARE(config.dialogProfileCycleShortcut.toString(), std::string("Ctrl+Tab"));
        QCOMPARE(config.screenshotDir, ConfigManager::getScreenshotsDir());
        QVERIFY(!fs::exists(ConfigManager::getConfigDir()));

        // A default ProfileConfig converts to a ProviderConfig with an empty type, credentials and
        // settings.
        ProfileConfig empty;
        ProviderConfig copy = empty.toProviderConfig();
        QVERIFY(copy.providerType.empty() && copy.credentials.empty() && copy.settings.empty());
    }

    // setStorageMode saves, and the first save creates the data and screenshots folders. Folders
    // must be private to the owner (0700) and the file readable and writable by the owner only
    // (0600).
    void firstSaveCreatesPrivateFolders()
    {
        QVERIFY(manager().setStorageMode(StorageMode::localOnly).isSuccess());
        QVERIFY(fs::is_directory(ConfigManager::getScreenshotsDir()));
        QCOMPARE(modeOf(ConfigManager::getConfigDir()), 0700u);
        QCOMPARE(modeOf(ConfigManager::getScreenshotsDir()), 0700u);
        QCOMPARE(modeOf(configFile()), 0600u);
    }

    void byteExactFile()
    {
        AppConfig config;
        config.activeProfile = "Work";
        config.screenshotDir = "/data/shots";
        config.storageMode = StorageMode::onlineOnly;
        config.editLastSubmissionShortcut = ShortcutConfig{}; // not set: written as NUL
        // The escaped quotes in this setting must come out as \" inside the JSON string.
        config.profiles["Work"] = {"Work", "github", {}, {{"default_labels", "bug,\"ui\""}}};
        // "Ünï" sorts after "Work" because its first UTF-8 byte, 0xC3, is greater than 'W'.
        config.profiles["Ünï"] = {"Ünï", "trello", {}, {}};
        QVERIFY(manager().saveConfig(config).isSuccess());
        const std::string expected = "{\r\n"
                                     "  \"activeProfile\": \"Work\",\r\n"
                                     "  \"keepLocalScreenshots\": true,\r\n"
                                     "  \"profiles\": {\r\n"
                                     "    \"Work\": {\r\n"
                                     "      \"credentials\": {},\r\n"
                                     "      \"providerType\": \"github\",\r\n"
                                     "      \"settings\": {\r\n"
                                     "        \"default_labels\": \"bug,\\\"ui\\\"\"\r\n"
                                     "      }\r\n"
                                     "    },\r\n"
                                     "    \"Ünï\": {\r\n"
                                     "      \"credentials\": {},\r\n"
                                     "      \"providerType\": \"trello\",\r\n"
                                     "      \"settings\": {}\r\n"
                                     "    }\r\n"
                                     "  },\r\n"
                                     "  \"screenshotDir\": \"/data/shots\",\r\n"
                                     "  \"screenshotFormat\": \"png\",\r\n"
                                     "  \"shortcuts\": {\r\n"
                                     "    \"capture\": {\r\n"
                                     "      \"alt\": true,\r\n"
                                     "      \"ctrl\": true,\r\n"
                                     "      \"key\": \"S\",\r\n"
                                     "      \"shift\": false\r\n"
                                     "    },\r\n"
                                     "    \"dialogProfileCycle\": {\r\n"
                                     "      \"alt\": false,\r\n"
                                     "      \"ctrl\": true,\r\n"
                                     "      \"key\": \"Tab\",\r\n"
                                     "      \"shift\": false\r\n"
                                     "    },\r\n"
                                     "    \"editLastSubmission\": {\r\n"
                                     "      \"alt\": false,\r\n"
                                     "      \"ctrl\": false,\r\n"
                                     "      \"key\": \"\\u0000\",\r\n"
                                     "      \"shift\": false\r\n"
                                     "    },\r\n"
                                     "    \"profileSelector\": {\r\n"
                                     "      \"alt\": true,\r\n"
                                     "      \"ctrl\": true,\r\n"
                                     "      \"key\": \"P\",\r\n"
                                     "      \"shift\": false\r\n"
                                     "    }\r\n"
                                     "  },\r\n"
                                     "  \"storageMode\": \"onlineOnly\"\r\n"
                                     "}";
        // Compared as byte arrays, so a mismatch is reported with its exact position rather than
        // as two long strings.
        QCOMPARE(QByteArray::fromStdString(readText(configFile())),
                 QByteArray::fromStdString(expected));
    }

    // Saves and reloads unusual values. An empty format stays empty, and an active profile naming
    // no profile is kept as given. A credential with a quote and a newline survives encryption.
    void roundTrip()
    {
        AppConfig config;
        config.activeProfile = "none-such";
        config.screenshotFormat = "";
        config.screenshotDir = "/tmp/ä b";
        config.keepLocalScreenshots = false;
        config.storageMode = StorageMode::localOnly;
        config.captureShortcut = shortcut(false, true, true, true, '9');
        config.profileSelectorShortcut = shortcut(true, false, true, false, 'Q');
        // Key 9 is stored as "Tab" and must come back as 9.
        config.dialogProfileCycleShortcut = shortcut(false, false, false, false, 9);
        // The map key is the name that comes back. The struct's own name field, "ignored name", is
        // not stored.
        config.profiles["jira one"] = {"ignored name",
                                       "jira",
                                       {{"access_token", "tok\"en\n"}, {"cloud_id", "c-1"}},
                                       {{"x", "y"}}};
        QVERIFY(manager().saveConfig(config).isSuccess());
        auto loaded = manager().loadConfig();
        QVERIFY(loaded.isSuccess());
        const AppConfig& back = loaded.value();
        QCOMPARE(back.activeProfile, config.activeProfile);
        QCOMPARE(back.screenshotFormat, std::string());
        QCOMPARE(back.screenshotDir, config.screenshotDir);
        QCOMPARE(back.keepLocalScreenshots, false);
        QCOMPARE(back.storageMode, StorageMode::localOnly);
        // meta is not written to the file (see byteExactFile), so the capture shortcut comes back
        // with meta false.
        ShortcutConfig withoutMeta = config.captureShortcut;
        withoutMeta.meta = false;
        QVERIFY(back.captureShortcut == withoutMeta);
        QVERIFY(back.profileSelectorShortcut == config.profileSelectorShortcut);
        QVERIFY(back.dialogProfileCycleShortcut == config.dialogProfileCycleShortcut);
        const ProfileConfig& profile = back.profiles.at("jira one");
        QCOMPARE(profile.name, std::string("jira one"));
        QCOMPARE(profile.providerType, std::string("jira"));
        QVERIFY(profile.credentials == config.profiles["jira one"].credentials);
        QVERIFY(profile.settings == config.profiles["jira one"].settings);
    }

    // Every credential value is written encrypted with the enc:v1: prefix, even a value such as
    // "owner" that holds no secret, so "me" must not appear in the file either. The key is 32
    // bytes long, mode 0600, in a 0700 folder.
    void credentialsProtectedAtRest()
    {
        const std::string secret = "ghp_SuperSecretValue123";
        QVERIFY(
            manager()
                .addProfile("gh", {"gh", "github", {{"access_token", secret}, {"owner", "me"}}, {}})
                .isSuccess());
        const std::string text = readText(configFile());
        QVERIFY(text.find(secret) == std::string::npos);
        QVERIFY(text.find("\"me\"") == std::string::npos);
        QVERIFY(text.find("\"access_token\": \"enc:v1:") != std::string::npos);
        const fs::path key = CredentialProtector::keyFilePath();
        QCOMPARE(fs::file_size(key), std::uintmax_t(32));
        QCOMPARE(modeOf(key), 0600u);
        QCOMPARE(modeOf(key.parent_path()), 0700u);
        // The key lives apart from the data folder, so copying that folder does not carry it.
        QVERIFY(key.string().rfind(ConfigManager::getConfigDir().string(), 0) != 0);

        // A reload decrypts with the key on disk and gives back the original value.
        auto loaded = manager().loadConfig();
        QVERIFY(loaded.isSuccess());
        QCOMPARE(loaded.value().profiles.at("gh").credentials.at("access_token"), secret);
    }

    // A credential stored as plain text in an older file is accepted on load as written, and the
    // next save replaces it with an encrypted value.
    void plainCredentialIsReadAndProtectedOnSave()
    {
        AppConfig config = loadFrom(R"({"profiles": {"t": {"providerType": "trello",
            "credentials": {"api_key": "plainkey"}}}, "activeProfile": "t"})");
        QCOMPARE(config.profiles.at("t").credentials.at("api_key"), std::string("plainkey"));
        QCOMPARE(config.activeProfile, std::string("t"));
        QVERIFY(manager().saveConfig(config).isSuccess());
        QVERIFY(readText(configFile()).find("plainkey") == std::string::npos);
    }

    // Four ways a stored credential can become impossible to decrypt. In each, the load must still
    // succeed.
    void undecryptableCredentialLoadsEmpty_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("key file removed") << "remove-key";
        QTest::newRow("other machine's key") << "replace-key";
        QTest::newRow("tampered value") << "tamper";
        QTest::newRow("value moved to another key") << "swap";
    }

    // "replace-key" writes 32 'x' bytes, the right size but not the key used to encrypt. The two
    // other rows edit config.json and write it back.
    void undecryptableCredentialLoadsEmpty()
    {
        QFETCH(QString, damage);
        QVERIFY(addTeamBoard());
        const fs::path key = CredentialProtector::keyFilePath();
        std::string text = readText(configFile());
        if (damage == "remove-key") {
            fs::remove(key);
        } else if (damage == "replace-key") {
            writeText(key, std::string(32, 'x'));
        } else {
            // Each search starts at the credential's name, so it finds that credential's
            // ciphertext. The credentials are written in name order, so api_key's value comes
            // before token's.
            const auto apiStart = text.find("enc:v1:", text.find("\"api_key\""));
            const auto tokenStart = text.find("enc:v1:", text.find("\"token\""));
            if (damage == "tamper") {
                // Index 10 lies past the 7-character "enc:v1:" prefix, on the fourth character of
                // the encoded data. Flipping it between A and B always changes the byte.
                text[apiStart + 10] = text[apiStart + 10] == 'A' ? 'B' : 'A';
                text[tokenStart + 10] = text[tokenStart + 10] == 'A' ? 'B' : 'A';
            } else {
                const auto apiEnd = text.find('"', apiStart);
                const auto tokenEnd = text.find('"', tokenStart);
                const std::string api = text.substr(apiStart, apiEnd - apiStart);
                const std::string tok = text.substr(tokenStart, tokenEnd - tokenStart);
                // The later ciphertext (token's) is replaced first, so apiStart still points at
                // the right place even if the two ciphertexts differ in length. Decryption must
                // fail, which shows a value is bound to the credential name it was stored under
                // and not only to the key.
                text.replace(tokenStart, tok.size(), api);
                text.replace(apiStart, api.size(), tok);
            }
            writeText(configFile(), text);
        }
        // Captures the messages the load emits. The warning must name the profile but contain
        // neither the plain value nor any ciphertext.
        MessageCapture capture;
        auto loaded = manager().loadConfig();
        const std::string warning = capture.text();
        QVERIFY(loaded.isSuccess());
        QVERIFY2(warning.find("\"Team Board\"") != std::string::npos, warning.c_str());
        QVERIFY(warning.find("k-123") == std::string::npos);
        QVERIFY(warning.find("enc:v1:") == std::string::npos);
        const ProfileConfig& profile = loaded.value().profiles.at("Team Board");
        // A value that cannot be decrypted loads as an empty string under its name. The profile's
        // type and settings load as usual.
        QCOMPARE(profile.credentials.at("api_key"), std::string());
        QCOMPARE(profile.credentials.at("token"), std::string());
        QCOMPARE(profile.settings.at("list"), std::string("L"));
        QCOMPARE(profile.providerType, std::string("trello"));
    }

    // config.json copied without its key (or the key's folder changed for one session): a save
    // made meanwhile must leave the old values for the day the key is back.
    void undecryptableCredentialsSurviveASave_data()
    {
        // otherKey true means a different 32-byte key is in place during the save.
        QTest::addColumn<bool>("otherKey"); // false: no key at all while the save runs
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("saves");
        // With no key, a save goes through only if it has nothing new to encrypt. With another key
        // present, every save goes through.
        QTest::newRow("no key, profile switch") << false << "switch" << true;
        QTest::newRow("no key, profile without credentials added") << false << "add-empty" << true;
        QTest::newRow("no key, profile with a token added") << false << "add-token" << false;
        QTest::newRow("no key, one of two credentials entered anew")
            << false << "enter-one" << false;
        QTest::newRow("other key, profile switch") << true << "switch" << true;
        QTest::newRow("other key, profile with a token added") << true << "add-token" << true;
        QTest::newRow("other key, one of two credentials entered anew")
            << true << "enter-one" << true;
    }
    // Moves the real key to saved.key, two levels above the key file and so out of its folder.
    // With otherKey, a key of 32 'x' bytes takes its place. After the change under test, it puts
    // the real key back and checks that the old ciphertexts still decrypt.
    void undecryptableCredentialsSurviveASave()
    {
        QFETCH(bool, otherKey);
        QFETCH(QString, change);
        QFETCH(bool, saves);
        QVERIFY(addTeamBoard());
        const fs::path key = CredentialProtector::keyFilePath();
        const fs::path saved = key.parent_path().parent_path() / "saved.key";
        fs::rename(key, saved);
        if (otherKey) {
            writeText(key, std::string(32, 'x'));
        }

        MessageCapture capture;
        auto loaded = manager().loadConfig();
        const std::string warning = capture.text();
        QVERIFY(loaded.isSuccess());
        // The warning names the key file's path, and its advice depends on whether a key was found
        // at all.
        QVERIFY2(warning.find(key.string()) != std::string::npos, warning.c_str());
        QVERIFY2(warning.find(otherKey ? "put the key it was protected with"
                                       : "restore that file") != std::string::npos,
                 warning.c_str());
        QCOMPARE(loaded.value().profiles.at("Team Board").credentials.at("token"), std::string());

        // Taken so a refused save can be shown to leave config.json untouched.
        const std::string before = readText(configFile());
        Result<void> result = Result<void>::success();
        if (change == "switch") {
            result = manager().setActiveProfile("Team Board");
        } else if (change == "add-empty") {
            result = manager().addProfile("Local", {"Local", "github", {}, {{"owner", "me"}}});
        } else if (change == "add-token") {
            result = manager().addProfile("gh", {"gh", "github", {{"access_token", "g-1"}}, {}});
        } else {
            // The loaded copy holds empty strings for both undecryptable values. Only api_key gets
            // a new value, and token stays empty, which leaves its stored ciphertext in place.
            ProfileConfig profile = loaded.value().profiles.at("Team Board");
            profile.credentials["api_key"] = "k-789";
            result = manager().addProfile("Team Board", profile);
        }
        QCOMPARE(result.isSuccess(), saves);
        if (!saves) {
            // Nothing to protect the new value with: refused, and nothing lost or made.
            QCOMPARE(result.error().code, 102);
            QCOMPARE(result.error().message, std::string("Failed to save config"));
            QVERIFY2(result.error().details.find(key.string()) != std::string::npos,
                     result.error().details.c_str());
            QCOMPARE(readText(configFile()), before);
        }
        // A refused or successful save with no key must not create a key file. In the other-key
        // rows, the planted key stays.
        QCOMPARE(fs::exists(key), otherKey);

        // The right key back: whatever was stored under it decrypts again.
        fs::remove(key);
        fs::rename(saved, key);
        auto restored = manager().loadConfig();
        QVERIFY(restored.isSuccess());
        const StringMap& credentials = restored.value().profiles.at("Team Board").credentials;
        // The token was never entered anew, so its original ciphertext was carried through every
        // save.
        QCOMPARE(credentials.at("token"), std::string("t-456"));
        // Only the other-key, enter-one row both saved and encrypted k-789 with the 'x' key.
        const bool replaced = saves && change == "enter-one";
        // A value entered under the other key is the one that no longer decrypts.
        QCOMPARE(credentials.at("api_key"), std::string(replaced ? "" : "k-123"));
        // addProfile does not set the active profile (see profileOperations). Only a successful
        // switch makes it "Team Board".
        QCOMPARE(restored.value().activeProfile,
                 std::string(saves && change == "switch" ? "Team Board" : ""));
    }

    // With the key gone and nothing undecryptable left to keep, the save makes a new key.
    void everyCredentialEnteredAnewMakesANewKey()
    {
        // Stores two encrypted credentials, deletes the key, and reloads quietly, which leaves
        // both values undecryptable and loaded as empty strings.
        QVERIFY(manager()
                    .addProfile("t", {"t", "trello", {{"api_key", "k-1"}, {"token", "t-1"}}, {}})
                    .isSuccess());
        const fs::path key = CredentialProtector::keyFilePath();
        fs::remove(key);
        {
            // Catches the missing-key warning so it does not clutter the test output.
            MessageCapture quiet;
            QVERIFY(manager().loadConfig().isSuccess());
        }
        // Both values are entered anew, so no stored ciphertext remains to keep. The save may then
        // make a fresh key and encrypt with it.
        QVERIFY(manager()
                    .addProfile("t", {"t", "trello", {{"api_key", "k-2"}, {"token", "t-2"}}, {}})
                    .isSuccess());
        QVERIFY(fs::exists(key));
        auto loaded = manager().loadConfig();
        QVERIFY(loaded.isSuccess());
        QCOMPARE(loaded.value().profiles.at("t").credentials.at("token"), std::string("t-2"));
    }

    // A config.json that is no plain file of a sane size is reported at once, and nothing else
    // happens: no hang, no exhausted memory, the cache as it was.
    void unreadableConfigFile_data()
    {
        // message is the error's message, and detail is a piece its details must contain.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("detail");
        QTest::newRow("sparse 1 TB file") << "sparse-tb"
                                          << "Failed to read config file"
                                          << "larger than the limit";
        QTest::newRow("one byte over the limit") << "over-limit"
                                                 << "Failed to read config file"
                                                 << "larger than the limit";
        QTest::newRow("FIFO") << "fifo"
                              << "Failed to open config file"
                              << "not a regular file";
        QTest::newRow("socket") << "socket"
                                << "Failed to open config file"
                                << "not a regular file";
    }
    // Replaces config.json with something unfit to read and checks the load fails with code 103.
    // The details start with the file's path, and the cached configuration stays as the earlier
    // save left it.
    void unreadableConfigFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(QString, detail);
        // Saves "before" into the cache and the file, so a failed load can be shown not to replace
        // it.
        QVERIFY(manager().setActiveProfile("before").isSuccess());
        const fs::path path = configFile();
        fs::remove(path);
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        } else if (kind == "socket") {
            // Binding creates a socket file at the path. Closing the descriptor leaves that file
            // in place.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The path and its terminating NUL must fit in sun_path. The comparison is strict to
            // leave room for the NUL, which the memcpy copies.
            QVERIFY(path.string().size() < sizeof address.sun_path);
            std::memcpy(address.sun_path, path.c_str(), path.string().size() + 1);
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::close(fd);
        } else {
            writeText(path, "{}");
            // truncate makes a sparse file, so 1 << 40 bytes (1 TiB) takes almost no disk space.
            // The over-limit row is exactly MaxConfigSize + 1 bytes. Both start with "{}" followed
            // by zero bytes.
            const off_t size =
                kind == "sparse-tb" ? off_t(1) << 40 : off_t(ConfigManager::MaxConfigSize) + 1;
            QCOMPARE(::truncate(path.c_str(), size), 0);
        }
        auto loaded = manager().loadConfig();
        QVERIFY(loaded.isError());
        QCOMPARE(loaded.error().code, 103);
        QCOMPARE(QString::fromStdString(loaded.error().message), message);
        QVERIFY2(QString::fromStdString(loaded.error().details).contains(detail),
                 loaded.error().details.c_str());
        QVERIFY(loaded.error().details.find(path.string()) == 0);
        QCOMPARE(manager().getConfig().value().activeProfile, std::string("before"));
        // Removed so that the FIFO or socket does not linger for the next test.
        fs::remove(path);
    }

    // A setting of MaxConfigSize bytes makes the written text larger than the limit the loader
    // enforces. The save must be refused with code 102 and a detail mentioning the limit, and the
    // file and cache must keep "kept".
    void configTooLargeToReadIsNotWritten()
    {
        QVERIFY(manager().setActiveProfile("kept").isSuccess());
        const std::string before = readText(configFile());
        AppConfig config;
        config.profiles["big"] = {
            "big", "github", {}, {{"notes", std::string(ConfigManager::MaxConfigSize, 'n')}}};
        auto saved = manager().saveConfig(config);
        QVERIFY(saved.isError());
        QCOMPARE(saved.error().code, 102);
        QCOMPARE(saved.error().message, std::string("Failed to save config"));
        QVERIFY2(saved.error().details.find("limit") != std::string::npos,
                 saved.error().details.c_str());
        QCOMPARE(readText(configFile()), before);
        QCOMPARE(manager().getConfig().value().activeProfile, std::string("kept"));
    }

    // What a save killed before its rename leaves behind goes at the next start, and only that.
    void staleTemporaryFilesAreRemoved()
    {
        const fs::path data = ConfigManager::getConfigDir();
        const fs::path shots = ConfigManager::getScreenshotsDir();
        const fs::path keys = CredentialProtector::keyFilePath().parent_path();
        const std::chrono::hours old(2);
        struct Planted {
            fs::path path;
            std::chrono::seconds age;
            bool removed;
        };
        // The first four match in every respect. The rest each differ in one way: too new, a name
        // of the wrong shape, or a folder the manager does not write to.
        const std::vector<Planted> planted{
            {data / ".config.json.tmp-Ab12Cd", old, true},
            {shots / ".screenshot_20240305_102030_007.png.tmp-x9Y8z7", old, true},
            {shots / "thumbnails" / ".screenshot_1_150.png.tmp-QQQQQQ", old, true},
            {keys / ".credential.key.tmp-000000", old, true},
            {data / ".config.json.tmp-Fresh1", std::chrono::minutes(50), false},
            {data / "config.json.tmp-Ab12Cd", old, false},      // no leading dot
            {data / ".config.json.tmp-Ab12C", old, false},      // five characters
            {data / ".config.json.tmp-Ab12C!", old, false},     // not from mkstemp
            {data / ".tmp-Ab12Cd", old, false},                 // no target name
            {data / ".config.json.tmp-Ab12Cd.bak", old, false}, // something after
            {shots / "notes.txt", old, false},
            {shots / "sub" / ".a.png.tmp-Ab12Cd", old, false}, // not a folder we write to
        };
        for (const Planted& p : planted) {
            writeText(p.path, "partial");
            age(p.path, p.age);
        }
        // Only plain files: a folder or a link with such a name is not ours, nor what it points to.
        const fs::path outside = data.parent_path() / "outside.txt";
        writeText(outside, "keep");
        age(outside, old);
        fs::create_symlink(outside, shots / ".link.png.tmp-Ab12Cd");
        // age does not follow links, so the link itself looks old while its target is aged
        // separately.
        age(shots / ".link.png.tmp-Ab12Cd", old);
        fs::create_directories(shots / ".dir.png.tmp-Ab12Cd");
        age(shots / ".dir.png.tmp-Ab12Cd", old);

        // The return value counts removed files only. The link and the folder with matching names
        // are left alone and not counted.
        QCOMPARE(ConfigManager::removeStaleTemporaryFiles(), 4);
        for (const Planted& p : planted) {
            // exists must be false exactly for the rows marked removed.
            QVERIFY2(fs::exists(p.path) != p.removed, p.path.c_str());
        }
        QVERIFY(fs::is_symlink(shots / ".link.png.tmp-Ab12Cd"));
        QCOMPARE(readText(outside), std::string("keep"));
        QVERIFY(fs::is_directory(shots / ".dir.png.tmp-Ab12Cd"));
        fs::remove(outside);

        // Folders that do not exist have nothing to remove.
        fs::remove_all(data);
        fs::remove_all(keys);
        QCOMPARE(ConfigManager::removeStaleTemporaryFiles(), 0);
    }

    // Only the three exact words are accepted. A value of another case, another word or a number
    // makes the whole file invalid.
    void storageModeText_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("mode"); // -1: invalid file
        QTest::newRow("localOnly") << "\"localOnly\"" << 0;
        QTest::newRow("onlineOnly") << "\"onlineOnly\"" << 1;
        QTest::newRow("both") << "\"both\"" << 2;
        // Any other word would silently change what a capture keeps and uploads.
        QTest::newRow("wrong case") << "\"LocalOnly\"" << -1;
        QTest::newRow("other word") << "\"cloud\"" << -1;
        QTest::newRow("number") << "0" << -1;
    }

    // An unknown storage mode gets the same code 101 and message as a JSON syntax error.
    void storageModeText()
    {
        QFETCH(QString, value);
        QFETCH(int, mode);
        writeText(configFile(), "{\"storageMode\": " + value.toStdString() + "}");
        auto loaded = manager().loadConfig();
        // -1 marks the rows that must fail.
        if (mode < 0) {
            QVERIFY(loaded.isError());
            QCOMPARE(loaded.error().code, 101);
            QCOMPARE(loaded.error().message, std::string("Invalid JSON in config file"));
        } else {
            QVERIFY(loaded.isSuccess());
            QCOMPARE(int(loaded.value().storageMode), mode);
        }
    }

    // The key is the first byte of the string. "Tab", exactly so, means 9. An empty string keeps
    // the default key, while any modifier present still overrides its default.
    void shortcutKeys_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("capture");
        QTest::addColumn<QString>("profileSelector");
        QTest::newRow("lower case letter") << R"({"shortcuts": {"capture": {"key": "a"}}})"
                                           << "Ctrl+Alt+Key(97)"
                                           << "Ctrl+Alt+P";
        // "tab" in lower case is not the Tab name, so its first byte, 't' (116), is the key.
        QTest::newRow("tab is case-sensitive") << R"({"shortcuts": {"capture": {"key": "tab"}}})"
                                               << "Ctrl+Alt+Key(116)"
                                               << "Ctrl+Alt+P";
        QTest::newRow("Tab") << R"({"shortcuts": {"capture": {"key": "Tab", "alt": false}}})"
                             << "Ctrl+Tab"
                             << "Ctrl+Alt+P";
        QTest::newRow("empty key takes default")
            << R"({"shortcuts": {"capture": {"key": "", "shift": true, "ctrl": false}}})"
            << "Alt+Shift+S"
            << "Ctrl+Alt+P";
        QTest::newRow("first byte only") << R"({"shortcuts": {"capture": {"key": "QX"}}})"
                                         << "Ctrl+Alt+Q"
                                         << "Ctrl+Alt+P";
        QTest::newRow("NUL is not set") << R"({"shortcuts": {"capture": {"key": "\u0000"}}})"
                                        << "Not Set"
                                        << "Ctrl+Alt+P";
        QTest::newRow("shortcuts not an object ignores legacy")
            << R"({"shortcuts": 5, "shortcut": {"key": "X"}})"
            << "Ctrl+Alt+S"
            << "Ctrl+Alt+P";
        // The legacy single "shortcut" object sets the capture shortcut. Its ctrl: false clears
        // the default Ctrl and leaves Alt.
        QTest::newRow("legacy shortcut")
            << R"({"shortcut": {"key": "X", "ctrl": false}, "profiles": {}})"
            << "Alt+X"
            << "Ctrl+Alt+P";
        // Members left out of a shortcut keep their defaults, so only Shift is added to
        // Ctrl+Alt+P.
        QTest::newRow("missing members keep defaults")
            << R"({"shortcuts": {"profileSelector": {"shift": true}}})"
            << "Ctrl+Alt+S"
            << "Ctrl+Alt+Shift+P";
    }

    // The dialog profile-cycle shortcut is in no row, so it must stay at its default.
    void shortcutKeys()
    {
        QFETCH(QString, json);
        QFETCH(QString, capture);
        QFETCH(QString, profileSelector);
        const AppConfig config = loadFrom(json.toStdString());
        QCOMPARE(QString::fromStdString(config.captureShortcut.toString()), capture);
        QCOMPARE(QString::fromStdString(config.profileSelectorShortcut.toString()),
                 profileSelector);
        QCOMPARE(config.dialogProfileCycleShortcut.toString(), std::string("Ctrl+Tab"));
    }

    // active is the raw JSON put after "activeProvider". expected is the active profile that must
    // result.
    void legacyProviders_data()
    {
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("expected");
        QTest::newRow("names a provider") << "\"jira\""
                                          << "jira";
        QTest::newRow("names no provider") << "\"trello\""
                                           << "";
        QTest::newRow("not a string") << "3"
                                      << "";
    }

    // The older layout keeps one entry per provider type under "providers". Each entry becomes a
    // profile named after its type. "odd", which is not an object, becomes a profile with no
    // credentials. The active profile follows activeProvider when that names a converted provider,
    // and is otherwise empty, whatever activeProfile says.
    void legacyProviders()
    {
        QFETCH(QString, active);
        QFETCH(QString, expected);
        const AppConfig config = loadFrom(
            R"({"providers": {"github": {"credentials": {"access_token": "g"}, "settings": {"default_labels": "bug"}},
                "jira": {"credentials": {"access_token": "j"}}, "odd": 7},
               "activeProvider": )" +
            active.toStdString() + R"(, "activeProfile": "github"})");
        // github, jira and odd: three profiles.
        QCOMPARE(config.profiles.size(), size_t(3));
        QCOMPARE(config.profiles.at("github").providerType, std::string("github"));
        QCOMPARE(config.profiles.at("github").credentials.at("access_token"), std::string("g"));
        QCOMPARE(config.profiles.at("github").settings.at("default_labels"), std::string("bug"));
        QCOMPARE(config.profiles.at("jira").name, std::string("jira"));
        QVERIFY(config.profiles.at("odd").credentials.empty());
        QCOMPARE(QString::fromStdString(config.activeProfile), expected);

        // The next save writes only the current layout.
        QVERIFY(manager().saveConfig(config).isSuccess());
        // After the save, the legacy keys are gone from the file.
        const std::string text = readText(configFile());
        QVERIFY(text.find("\"providers\"") == std::string::npos);
        QVERIFY(text.find("activeProvider") == std::string::npos);
    }

    // For rows that must fail, details is compared in full. The rows whose text holds
    // "ghp_Secret123" expect details without it, so a value in the file never reaches an error
    // message.
    void parsing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("code");        // 0: loads
        QTest::addColumn<QString>("details"); // what the error names: the field or the position
        // Parsing stops after the first complete value, so text after it does not matter.
        QTest::newRow("trailing text ignored")
            << QByteArray("{\"screenshotFormat\": \"jpg\"} garbage {") << 0 << QString();
        // A UTF-8 byte-order mark before the text is skipped.
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF{\"screenshotFormat\": \"jpg\"}") << 0 << QString();
        QTest::newRow("empty file")
            << QByteArray() << 101
            << "parse error at line 1, column 1: syntax error while parsing value - unexpected end "
               "of input; expected '[', '{', or a literal";
        QTest::newRow("truncated")
            << QByteArray("{\r\n  \"activeProfile\": \"work\",\r\n  \"profiles\": {\r\n") << 101
            << "parse error at line 4, column 1: syntax error while parsing object key - "
               "unexpected end of input; expected string literal";
        QTest::newRow("comment") << QByteArray("// x\n{}") << 101
                                 << "parse error at line 1, column 1: syntax error while parsing "
                                    "value - invalid literal";
        // The parser would quote the token it stopped in.
        QTest::newRow("unterminated token")
            << QByteArray("{\"profiles\": {\"w\": {\"credentials\": {\"access_token\": "
                          "\"ghp_Secret123\n}}}}")
            << 101
            << "parse error at line 2, column 0: syntax error while parsing value - invalid "
               "string: control character U+000A (LF) must be escaped to \\u000A or \\n";
        QTest::newRow("token cut by the end of the file")
            << QByteArray("{\"access_token\": \"ghp_Secret123") << 101
            << "parse error at line 1, column 32: syntax error while parsing value - invalid "
               "string: missing closing quote";
        QTest::newRow("number too large")
            << QByteArray("{\"screenshotFormat\": 1e999}") << 101 << "number overflow";
        // 64 levels are allowed, so parsing succeeds and the error comes from the root being an
        // array.
        QTest::newRow("nested as deep as allowed")
            << QByteArray(64, '[') + QByteArray(64, ']') << 101
            << "the configuration must be a JSON object, not an array";
        QTest::newRow("nested too deep")
            << QByteArray("{\n  \"a\": ") + QByteArray(1 << 20, '[') << 101
            << "parse error at line 2, column 71: nested deeper than 64 levels";
        // The brackets sit inside a string that begins with an escaped quote, so they must not
        // count towards the depth limit.
        QTest::newRow("brackets in a string are no nesting")
            << "{\"screenshotFormat\": \"jpg\", \"x\": \"\\\"" + QByteArray(100, '[') + "\"}" << 0
            << QString();
        QTest::newRow("array root") << QByteArray("[1, 2]") << 101
                                    << "the configuration must be a JSON object, not an array";
        QTest::newRow("format not a string") << QByteArray("{\"screenshotFormat\": 1}") << 101
                                             << "screenshotFormat: must be a string, not a number";
        QTest::newRow("unknown storage mode")
            << QByteArray("{\"storageMode\": \"ghp_Secret123\"}") << 101
            << "storageMode: must be \"localOnly\", \"onlineOnly\" or \"both\"";
        QTest::newRow("active profile not a string")
            << QByteArray("{\"profiles\": {}, \"activeProfile\": null}") << 101
            << "activeProfile: must be a string, not a null";
        QTest::newRow("profile not an object") << QByteArray("{\"profiles\": {\"a\": [1]}}") << 101
                                               << "profiles.a: must be an object, not an array";
        // A section of the wrong kind is named, not taken for one left out.
        QTest::newRow("profiles not an object") << QByteArray("{\"profiles\": []}") << 101
                                                << "profiles: must be an object, not an array";
        QTest::newRow("credentials not an object")
            << QByteArray("{\"profiles\": {\"w\": {\"providerType\": \"github\", "
                          "\"credentials\": \"ghp_Secret123\"}}}")
            << 101 << "profiles.w.credentials: must be an object, not a string";
        QTest::newRow("settings not an object")
            << QByteArray("{\"profiles\": {\"w\": {\"settings\": [\"bug\"]}}}") << 101
            << "profiles.w.settings: must be an object, not an array";
        QTest::newRow("shortcuts not an object") << QByteArray("{\"shortcuts\": 5}") << 101
                                                 << "shortcuts: must be an object, not a number";
        QTest::newRow("legacy providers not an object")
            << QByteArray("{\"providers\": \"ghp_Secret123\"}") << 101
            << "providers: must be an object, not a string";
        QTest::newRow("provider type not a string")
            << QByteArray("{\"profiles\": {\"a\": {\"providerType\": 7}}}") << 101
            << "profiles.a.providerType: must be a string, not a number";
        QTest::newRow("credential not a string")
            << QByteArray("{\"profiles\": {\"work\": {\"providerType\": \"github\", "
                          "\"credentials\": {\"owner\": 5, \"repo\": \"r\"}}}}")
            << 101 << "profiles.work.credentials.owner: must be a string, not a number";
        QTest::newRow("setting not a string")
            << QByteArray("{\"profiles\": {\"a\": {\"settings\": {\"labels\": [\"bug\"]}}}}") << 101
            << "profiles.a.settings.labels: must be a string, not an array";
        QTest::newRow("legacy credential not a string")
            << QByteArray("{\"providers\": {\"jira\": {\"credentials\": {\"token\": false}}}}")
            << 101 << "providers.jira.credentials.token: must be a string, not a boolean";
        QTest::newRow("shortcut member not an object")
            << QByteArray("{\"shortcuts\": {\"capture\": true}}") << 101
            << "shortcuts.capture: must be an object, not a boolean";
        QTest::newRow("modifier not a bool")
            << QByteArray("{\"shortcuts\": {\"profileSelector\": {\"ctrl\": \"yes\"}}}") << 101
            << "shortcuts.profileSelector.ctrl: must be true or false, not a string";
        QTest::newRow("key not a string") << QByteArray("{\"shortcut\": {\"key\": 83}}") << 101
                                          << "shortcut.key: must be a string, not a number";
    }

    // Loads each row's bytes after a successful save of "before". A failure must give the exact
    // code, message and details, leave the cache as it was, and leave the file exactly as written.
    void parsing()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, code);
        QFETCH(QString, details);
        // A good configuration first, so a failed load can be seen to leave the cache alone.
        QVERIFY(manager().setActiveProfile("before").isSuccess());
        writeText(configFile(), text.toStdString());
        auto loaded = manager().loadConfig();
        if (code == 0) {
            QVERIFY(loaded.isSuccess());
            // Every row that loads sets the format to jpg, which shows the text was actually read.
            QCOMPARE(loaded.value().screenshotFormat, std::string("jpg"));
            return;
        }
        QVERIFY(loaded.isError());
        QCOMPARE(loaded.error().code, code);
        QCOMPARE(loaded.error().message, std::string("Invalid JSON in config file"));
        QCOMPARE(QString::fromStdString(loaded.error().details), details);
        // For a file that cannot be parsed, unreadableText prefixes the details with "config.json
        // could not be read: ". unreadableByPermission shows a different form for code 103.
        QCOMPARE(QString::fromStdString(ConfigManager::unreadableText(loaded.error())),
                 "config.json could not be read: " + details);
        QCOMPARE(manager().getConfig().value().activeProfile, std::string("before"));

        // A failed load neither rewrites nor repairs the file.
        QCOMPARE(readText(configFile()), text.toStdString());
    }

    // An unreadable file is read once, however often the configuration is asked for, and again
    // only once it changed or a save replaced it.
    void unreadableFileReadOnce()
    {
        writeText(configFile(), "{\"profiles\": []}");
        const std::uint64_t before = ConfigManager::configReadCount();
        for (int i = 0; i < 3; ++i) {
            const auto loaded = manager().loadConfig();
            QVERIFY(loaded.isError());
            QCOMPARE(loaded.error().details,
                     std::string("profiles: must be an object, not an array"));
        }
        QCOMPARE(ConfigManager::configReadCount(), before + 1);

        // Different content, so the next load must read the file again and report the new error.
        writeText(configFile(), "{\"shortcuts\": 5, \"x\": 1}");
        QCOMPARE(manager().loadConfig().error().details,
                 std::string("shortcuts: must be an object, not a number"));
        QCOMPARE(ConfigManager::configReadCount(), before + 2);

        // The save replaces the invalid file, and the load that follows must succeed.
        QVERIFY(manager().saveConfig(AppConfig{}).isSuccess());
        QVERIFY(manager().loadConfig().isSuccess());
        QCOMPARE(ConfigManager::configReadCount(), before + 3);
    }

    // Adding profiles never sets the active one. setActiveProvider picks the first profile of that
    // type in name order, so "a" wins over "b" for github. A type with no profile gives code 101,
    // empty details and no write.
    void profileOperations()
    {
        QVERIFY(manager().addProfile("b", {"b", "github", {}, {}}).isSuccess());
        QVERIFY(manager().addProfile("a", {"a", "github", {}, {}}).isSuccess());
        QVERIFY(manager().addProfile("c", {"c", "jira", {}, {}}).isSuccess());
        QVERIFY(manager().getConfig().value().activeProfile.empty());

        QVERIFY(manager().setActiveProvider("github").isSuccess());
        QCOMPARE(manager().getConfig().value().activeProfile, std::string("a"));

        const std::string before = readText(configFile());
        auto missing = manager().setActiveProvider("trello");
        QVERIFY(missing.isError());
        QCOMPARE(missing.error().code, 101);
        QCOMPARE(missing.error().message, std::string("No profile found for provider type"));
        QVERIFY(missing.error().details.empty());
        QCOMPARE(readText(configFile()), before);

        // Removing the active profile clears activeProfile. Removing a name that does not exist
        // still succeeds.
        QVERIFY(manager().removeProfile("a").isSuccess());
        QVERIFY(manager().getConfig().value().activeProfile.empty());
        QVERIFY(manager().removeProfile("nobody").isSuccess());

        // Stores the settings under a profile named after the type, trello. The type inside the
        // struct ("ignored") is replaced by the argument, as the reload shows.
        QVERIFY(manager()
                    .setProviderConfig("trello", {"ignored", {{"api_key", "k"}}, {{"s", "v"}}, {}})
                    .isSuccess());
        const ProfileConfig trello = manager().loadConfig().value().profiles.at("trello");
        QCOMPARE(trello.providerType, std::string("trello"));
        QCOMPARE(trello.credentials.at("api_key"), std::string("k"));

        const ShortcutConfig none;
        // The default ShortcutConfig has key 0, so capture becomes Not Set.
        QVERIFY(manager().setShortcuts(none, shortcut(1, 0, 0, 0, 'A'), none, none).isSuccess());
        const AppConfig reloaded = manager().loadConfig().value();
        QCOMPARE(reloaded.profileSelectorShortcut.toString(), std::string("Ctrl+A"));
        QCOMPARE(reloaded.captureShortcut.toString(), std::string("Not Set"));
    }

    // One row per change in concurrentChanges, named by its map key.
    void changesOnTwoThreadsKeepBoth_data()
    {
        QTest::addColumn<QString>("workerChange");
        for (const auto& [name, change] : concurrentChanges()) {
            QTest::newRow(qPrintable(name)) << name;
        }
    }

    // A change on the main thread has read the configuration and is still at work when a
    // change on another thread begins: that one waits, then starts from what the first saved.
    void changesOnTwoThreadsKeepBoth()
    {
        QFETCH(QString, workerChange);
        const ConcurrentChange& change = concurrentChanges().at(workerChange);
        QVERIFY(
            manager()
                .addProfile("work",
                            {"work", "jira", {{"access_token", "a1"}, {"refresh_token", "r1"}}, {}})
                .isSuccess());
        QVERIFY(manager().addProfile("old", {"old", "github", {}, {}}).isSuccess());

        MessageCapture log;
        std::thread worker;
        // Starts as an error, so the check fails if the worker never ran its change.
        Result<void> workerSaved = Error(ErrorCode::NotAttempted, "");
        // Atomic, because the main thread polls it while the worker sets it.
        std::atomic<bool> workerDone = false;
        bool switched = false;
        // update reads the configuration, runs this function on it and saves the result. The
        // worker starts inside it, while this change is still at work.
        const auto saved = manager().update([&](AppConfig& config) {
            worker = std::thread([&] {
                workerSaved = change.make(manager());
                workerDone = true;
            });
            // Either it waits for this change, or it has saved its own over the file this one
            // read, which this save would then undo.
            QTRY_VERIFY(workerDone ||
                        log.contains("A configuration change waits for another one to end"));
            config.activeProfile = "work";
            switched = true;
        });
        // Joined only after update has returned, since the worker's change cannot finish before
        // this one has saved. The worker's lambda uses references to this function's locals, so it
        // must end before they do.
        worker.join();
        QVERIFY(switched);
        QVERIFY(saved.isSuccess());
        QVERIFY(workerSaved.isSuccess());

        // Both the cache and a fresh load of the file must hold the main thread's switch and the
        // worker's change.
        for (const AppConfig& config :
             {manager().getConfig().value(), loadFrom(readText(configFile()))}) {
            QCOMPARE(config.activeProfile, std::string("work"));
            QVERIFY(change.kept(config));
        }
    }

    void unwritableKeyFailsAndKeepsFile()
    {
        QVERIFY(manager().setActiveProfile("kept").isSuccess());
        const std::string before = readText(configFile());
        const AppConfig config = loadFrom(R"({"activeProfile": "x", "profiles": {},
            "shortcuts": {"capture": {"key": "\u00e9"}}})");
        QCOMPARE(config.captureShortcut.key, char(0xC3));
        // loadFrom overwrote config.json, so the earlier text is put back before the save attempt.
        writeText(configFile(), before);
        auto saved = manager().saveConfig(config);
        QVERIFY(saved.isError());
        QCOMPARE(saved.error().code, 102);
        QCOMPARE(saved.error().message, std::string("Failed to save config"));
        QCOMPARE(readText(configFile()), before);
    }

    // A folder at config.json's path fails the load with 103 and the save with 102. The save's
    // details give the path and the system's "Is a directory".
    void fileSystemFaults()
    {
        // A folder where config.json belongs: it cannot be read, nor replaced.
        fs::create_directories(configFile());
        auto loaded = manager().loadConfig();
        QVERIFY(loaded.isError());
        QCOMPARE(loaded.error().code, 103);
        QCOMPARE(loaded.error().message, std::string("Failed to open config file"));
        auto saved = manager().setStorageMode(StorageMode::both);
        QVERIFY(saved.isError());
        QCOMPARE(saved.error().code, 102);
        QCOMPARE(saved.error().message, std::string("Failed to open config file for writing"));
        QCOMPARE(QString::fromStdString(saved.error().details),
                 QString::fromStdString(configFile().string() + ": Is a directory"));
        fs::remove_all(configFile());

        // A file where the configuration folder belongs.
        fs::remove_all(ConfigManager::getConfigDir());
        // A plain file where the data folder belongs makes the save fail while creating that
        // folder.
        writeText(ConfigManager::getConfigDir(), "not a folder");
        auto noDir = manager().saveConfig(AppConfig{});
        QVERIFY(noDir.isError());
        QCOMPARE(noDir.error().code, 102);
        QCOMPARE(noDir.error().message, std::string("Failed to create config directory"));
        fs::remove(ConfigManager::getConfigDir());
    }

    // A config.json the user may not read: the error and the start-up text name the file once
    // and the cause the system gave.
    void unreadableByPermission()
    {
        QVERIFY(manager().setStorageMode(StorageMode::localOnly).isSuccess());
        QCOMPARE(::chmod(configFile().c_str(), 0), 0);
        Result<AppConfig> loaded = AppConfig{};
        {
            // Scoped to the load, so the dropped capabilities are raised again at the closing
            // brace.
            ModesEnforced modes;
            QVERIFY(modes.held());
            loaded = manager().loadConfig();
        }
        // The mode is restored before the checks, since a failed check returns at once.
        QCOMPARE(::chmod(configFile().c_str(), 0600), 0);
        QVERIFY(loaded.isError());
        QCOMPARE(loaded.error().code, 103);
        QCOMPARE(loaded.error().message, std::string("Failed to open config file"));
        QCOMPARE(QString::fromStdString(loaded.error().details),
                 QString::fromStdString(configFile().string() + ": " + std::strerror(EACCES)));
        // For an open failure, unreadableText gives the message followed by the details in
        // parentheses.
        QCOMPARE(QString::fromStdString(ConfigManager::unreadableText(loaded.error())),
                 QString::fromStdString("config.json could not be read: Failed to open config "
                                        "file (" +
                                        configFile().string() + ": Permission denied)"));
    }

    // A renewed token pair that cannot be stored (the disk is full) stays in force for the run
    // and reaches the file with the first save that succeeds, also of a copy of the
    // configuration taken before the renewals, or with the flush at the end.
    void rotationThatCannotBeStoredIsKept_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("the next save") << "save";
        QTest::newRow("the flush at the end") << "flush";
        QTest::newRow("a reload, then the flush") << "reload";
    }
    // Two rotations fail to store while file writes are capped, yet the cache holds the latest
    // pair and one unstored entry names "work" with EFBIG in its details. The variants then reach
    // the file: saving the old copy, reloading then flushing, or flushing alone.
    void rotationThatCannotBeStoredIsKept()
    {
        QFETCH(QString, then);
        AppConfig config;
        config.profiles["work"] = {
            "work", "jira", {{"access_token", "a1"}, {"refresh_token", "r1"}}, {}};
        config.profiles["gh"] = {"gh", "github", {{"access_token", "g1"}}, {}};
        QVERIFY(manager().saveConfig(config).isSuccess());
        const std::string before = readText(configFile());
        const StringMap latest{{"access_token", "a3"}, {"refresh_token", "r3"}};

        // One expected warning for each of the two failed saves.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to save config: "));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to save config: "));
        {
            // A scope-bound size limit on files. Writes past it fail with EFBIG, so both rotations
            // fail to reach the file.
            FileSizeLimit full(16);
            // Renewed twice while the disk stays full.
            const auto first = manager().rotateCredentials(
                "jira", "refresh_token", "r1", {{"access_token", "a2"}, {"refresh_token", "r2"}});
            const auto second = manager().rotateCredentials("jira", "refresh_token", "r2", latest);
            QVERIFY(first.isError() && second.isError());
        }
        QCOMPARE(readText(configFile()), before);
        // The cache already holds the second pair even though neither save worked.
        QCOMPARE(manager().getConfig().value().profiles.at("work").credentials, latest);
        const auto unstored = manager().unstoredRotations();
        // Two failed rotations of the same profile leave one entry, holding the latest pair.
        QCOMPARE(unstored.size(), std::size_t(1));
        QCOMPARE(unstored.front().profileName, std::string("work"));
        QVERIFY2(unstored.front().error.details.find(std::strerror(EFBIG)) != std::string::npos,
                 unstored.front().error.details.c_str());

        if (then == "save") {
            // config is the copy taken before the rotations, holding a1 and r1. The save must
            // still write the latest pair in its place.
            QVERIFY(manager().saveConfig(config).isSuccess());
        } else {
            if (then == "reload") {
                // Reloading reads the file, which still has r1, but the unstored rotation must
                // stay in force over it.
                QVERIFY(manager().loadConfig().isSuccess());
                QCOMPARE(manager().getConfig().value().profiles.at("work").credentials, latest);
            }
            QVERIFY(manager().flushRotations().isSuccess());
        }
        // parseConfig reads the saved text directly, without going through the cache.
        const auto stored = ConfigManager::parseConfig(readText(configFile()));
        QCOMPARE(stored.value().profiles.at("work").credentials, latest);
        QCOMPARE(stored.value().profiles.at("gh").credentials.at("access_token"),
                 std::string("g1"));
        // Once the pair reaches the file, nothing is left pending.
        QVERIFY(manager().unstoredRotations().empty());
    }

    void killedDuringSaveKeepsACompleteFile()
    {
        // Two large, different configurations saved in turn by a child that is killed at an
        // arbitrary moment: config.json must always hold one of them whole.
        AppConfig a, b;
        // 400 profiles with 200-byte values make each save large, so a kill is likely to land
        // during a write.
        for (int i = 0; i < 400; ++i) {
            a.profiles["profile " + std::to_string(i)] = {
                "", "github", {}, {{"k", std::string(200, 'a')}}};
            b.profiles["profile " + std::to_string(i)] = {
                "", "jira", {}, {{"k", std::string(200, 'b')}}};
        }
        a.activeProfile = "A";
        b.activeProfile = "B";
        QVERIFY(manager().saveConfig(a).isSuccess());
        const std::string textA = readText(configFile());
        QVERIFY(manager().saveConfig(b).isSuccess());
        const std::string textB = readText(configFile());

        for (int round = 0; round < 8; ++round) {
            const pid_t child = ::fork();
            // The child saves a and b in turn forever. It never returns, and only the parent's
            // SIGKILL ends it.
            if (child == 0) {
                for (;;) {
                    (void)ConfigManager::instance().saveConfig(a);
                    (void)ConfigManager::instance().saveConfig(b);
                }
            }
            QVERIFY(child > 0);
            ::usleep(20000 + round * 7000);
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            const std::string text = readText(configFile());
            QVERIFY2(text == textA || text == textB, "config.json holds a partial write");
            auto loaded = manager().loadConfig();
            QVERIFY(loaded.isSuccess());
            // The name field was left empty, and all 400 profiles must still load under their map
            // keys.
            QCOMPARE(loaded.value().profiles.size(), size_t(400));
        }
    }
};

// Supplies main with a QCoreApplication and no GUI. The moc include supplies the Q_OBJECT code for
// a class defined in this .cpp file.
QTEST_GUILESS_MAIN(ConfigManagerTest)
#include "ConfigManagerTest.moc"
