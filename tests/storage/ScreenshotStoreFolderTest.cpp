// The store follows the save location: the configured folder at the first use, and the folder the
// settings window switches to afterwards, while stores handed out earlier stay usable.
#include "StoreTestUtil.h"

#include "config/ConfigManager.h"
#include "storage/ScreenshotStore.h"

#include <QtTest>

#include <algorithm>
#include <map>

using namespace quorvex;
using storage_test::makeImage;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> listedIds()
{
    auto listed = ScreenshotStore::instance().listScreenshots();
    std::vector<std::string> ids;
    if (listed) {
        for (const auto& record : listed.value()) {
            ids.push_back(record.id);
        }
    }
    return ids;
}

} // namespace

class ScreenshotStoreFolderTest : public QObject {
    Q_OBJECT

private slots:
    void followsTheSaveLocation();
};

void ScreenshotStoreFolderTest::followsTheSaveLocation()
{
    const fs::path home = fs::path(qgetenv("HOME").toStdString());
    const fs::path configured = home / "Pictures" / "Quorvex shots";
    AppConfig config;
    config.screenshotDir = configured;
    QVERIFY(ConfigManager::instance().saveConfig(config));

    // The first use takes the configured folder.
    ScreenshotStore& first = ScreenshotStore::instance();
    QCOMPARE(first.getStorageDir(), configured);
    auto kept = first.saveScreenshot(makeImage(20, 10), "first", {});
    QVERIFY(kept);
    QVERIFY(fs::exists(configured / kept.value().filename));

    struct Step {
        fs::path chosen;
        fs::path expected;
    };
    const fs::path other = home / "elsewhere";
    const Step steps[] = {
        {other, other},
        {fs::path(), ConfigManager::getScreenshotsDir()},
        {fs::path("relative/shots"), ConfigManager::getScreenshotsDir()},
        {configured, configured},
    };
    // What each folder holds, so that every listing can be checked against it.
    std::map<fs::path, std::vector<std::string>> held{{configured, {kept.value().id}}};
    for (const Step& step : steps) {
        ScreenshotStore::useFolder(step.chosen);
        ScreenshotStore& store = ScreenshotStore::instance();
        QCOMPARE(store.getStorageDir(), step.expected);
        if (step.expected == configured) {
            QCOMPARE(&store, &first);
        } else {
            auto saved = store.saveScreenshot(makeImage(20, 10), "moved", {});
            QVERIFY(saved);
            QVERIFY(fs::exists(step.expected / saved.value().filename));
            held[step.expected].push_back(saved.value().id);
        }
        // The gallery lists the folder in use only.
        auto ids = listedIds();
        auto expected = held[step.expected];
        std::sort(ids.begin(), ids.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(ids, expected);
    }
    // A store handed out before a switch still reaches its own screenshots.
    QVERIFY(first.getScreenshot(kept.value().id));
}

QTEST_MAIN(ScreenshotStoreFolderTest)
#include "ScreenshotStoreFolderTest.moc"
