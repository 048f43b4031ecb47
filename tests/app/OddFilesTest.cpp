// The application among odd files in its folders: a huge sparse sidecar beside the screenshots
// while a capture is filed, a huge config.json at start, an odd file in place of a redone
// screenshot's image, and what killed saves left behind, in the default folders and in a chosen
// save location.

#include "OddFiles.h"
#include "app/Application.h"
#include "FilingFixture.h"

#include "config/ConfigManager.h"
#include "config/CredentialProtector.h"
#include "storage/ScreenshotStore.h"

#include "FakeTracker.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvex;
using namespace quorvex::test;
namespace fs = std::filesystem;

namespace {

// A file of `size` bytes that takes no room on disk.
void plantSparse(const fs::path& path, off_t size, const std::string& start = "{")
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << start;
    QCOMPARE(::truncate(path.c_str(), size), 0);
}

void writeAged(const fs::path& path, std::chrono::seconds age)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "partial";
    timespec times[2]{};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= age.count();
    times[1] = times[0];
    QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

} // namespace

class OddFilesTest : public QObject {
    Q_OBJECT

    FakeTracker fake;

private slots:
    void initTestCase() { startFake(fake); }

    void init() { beginCleanRun(fake); }

    void cleanup() { endCleanRun(); }

    // The listing after the filing meets the huge file; the record must still be marked, or a
    // later upload from the gallery would file the same screenshot twice.
    void filingBesideAHugeSidecar()
    {
        AppConfig config;
        config.profiles["gh"] = githubProfile("gh");
        config.activeProfile = "gh";
        config.storageMode = StorageMode::both;
        QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());
        const fs::path huge = ConfigManager::getScreenshotsDir() / "huge.json";
        plantSparse(huge, OneTerabyte);

        Application app;
        QVERIFY(app.initialize());
        UiScript script;
        script.drag(QPoint(20, 30), QPoint(220, 180));
        script.dialog(QStringLiteral("Filed beside a huge file"), QStringLiteral("submitButton"));
        app.captureScreenshot();
        QVERIFY(script.finished());

        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), 1);
        const auto stored = storedRecords();
        QCOMPARE(int(stored.size()), 1);
        QVERIFY(stored.front().isUploaded);
        QVERIFY(stored.front().uploadInfo);
        QCOMPARE(stored.front().uploadInfo->profileName, std::string("gh"));
        fs::remove(huge);
    }

    void startWithAHugeConfigFile()
    {
        plantSparse(ConfigManager::getConfigFilePath(), OneTerabyte);
        {
            Application app;
            QVERIFY(app.initialize());
        }
        QCOMPARE(fs::file_size(ConfigManager::getConfigFilePath()), std::uintmax_t(OneTerabyte));
        fs::remove(ConfigManager::getConfigFilePath());
    }

    // The redo reads the stored image on a worker while it waits: a FIFO held that wait for
    // ever. Whatever stands there, the redo ends with its notice and leaves the record.
    void redoOfAnOddImage_data()
    {
        QTest::addColumn<int>("kind");
        for (const auto& odd : OddFileKinds) {
            QTest::newRow(odd.name) << int(odd.kind);
        }
    }

    void redoOfAnOddImage()
    {
        QFETCH(int, kind);
        QImage image(200, 150, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ScreenshotStore& store = ScreenshotStore::instance();
        const auto saved = store.saveScreenshot(QPixmap::fromImage(image), "Redo me", {});
        QVERIFY(saved);
        QVERIFY(plantOddFile(store.getStorageDir() / saved.value().filename, OddFile(kind)));

        Application app;
        QVERIFY(app.initialize());
        loggedNotices.clear();
        app.captureAndSubmit("Redo me", saved.value().id, "");
        QCOMPARE(noticesOf(loggedNotices),
                 QStringList{notice(NotificationType::Error, "Error",
                                    "Failed to load existing screenshot")});
        QVERIFY(store.getScreenshot(saved.value().id));
        QCOMPARE(int(fake.requests().size()), 0);
    }

    // A screenshot's image that is a link to a file outside the folder lends nothing: the
    // gallery's upload and the redo read no byte of it, nothing is sent, and no thumbnail is made.
    void linkedScreenshotIsNoImage()
    {
        AppConfig config;
        config.profiles["gh"] = githubProfile("gh");
        config.activeProfile = "gh";
        QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());
        QImage image(200, 150, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ScreenshotStore& store = ScreenshotStore::instance();
        const auto saved = store.saveScreenshot(QPixmap::fromImage(image), "Linked", {});
        QVERIFY(saved);
        const fs::path outside = fs::path(qgetenv("HOME").toStdString()) / "private.png";
        QVERIFY(image.save(QString::fromStdString(outside.string())));
        const fs::path inStore = store.getStorageDir() / saved.value().filename;
        fs::remove(inStore);
        fs::create_symlink(outside, inStore);

        Application app;
        QVERIFY(app.initialize());
        loggedNotices.clear();
        QSignalSpy finished(&app, &Application::screenshotUploadFinished);
        app.onScreenshotUploadRequested(QString::fromStdString(saved.value().id));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QVERIFY(!finished[0][1].toBool());
        app.captureAndSubmit("Linked", saved.value().id, "");
        QCOMPARE(
            noticesOf(loggedNotices),
            (QStringList{
                notice(NotificationType::Error, "Error", "Failed to read screenshot file"),
                notice(NotificationType::Error, "Error", "Failed to load existing screenshot")}));
        QVERIFY(store.getThumbnail(saved.value(), 150).isNull());
        QCOMPARE(int(fake.requests().size()), 0);
        QVERIFY(!store.getScreenshot(saved.value().id).value().isUploaded);
        QVERIFY(app.waitForUploads(30000));
        fs::remove(outside);
    }

    void startRemovesStaleTemporaryFiles_data()
    {
        QTest::addColumn<bool>("chosenLocation"); // a save location of the user's
        QTest::newRow("default save location") << false;
        QTest::newRow("chosen save location") << true;
    }

    void startRemovesStaleTemporaryFiles()
    {
        QFETCH(bool, chosenLocation);
        fs::path shots = ConfigManager::getScreenshotsDir();
        if (chosenLocation) {
            shots = fs::path(qgetenv("HOME").toStdString()) / "Pictures" / "shots";
            AppConfig config;
            config.screenshotDir = shots;
            QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());
        }
        const fs::path stale[] = {
            ConfigManager::getConfigDir() / ".config.json.tmp-Ab12Cd",
            ConfigManager::getScreenshotsDir() / ".screenshot_20240305_102030_007.png.tmp-Xy34Zw",
            shots / ".screenshot_20240305_102030_008.json.tmp-Mn90Op",
            shots / "thumbnails" / ".screenshot_20240305_102030_008_150.png.tmp-Th78Uv",
            CredentialProtector::keyFilePath().parent_path() / ".credential.key.tmp-Qr56St"};
        const fs::path fresh[] = {shots / ".shot.json.tmp-Fresh9",
                                  shots / "thumbnails" / ".shot_150.png.tmp-Fresh8"};
        const fs::path foreign = ConfigManager::getConfigDir() / "config.json.tmp-Ab12Cd";
        for (const fs::path& path : stale) {
            writeAged(path, std::chrono::hours(2));
        }
        for (const fs::path& path : fresh) {
            writeAged(path, std::chrono::minutes(5));
        }
        writeAged(foreign, std::chrono::hours(2));
        {
            Application app;
            QVERIFY(app.initialize());
            QCOMPARE(ScreenshotStore::instance().getStorageDir(), shots);
        }
        for (const fs::path& path : stale) {
            QVERIFY2(!fs::exists(path), path.c_str());
        }
        for (const fs::path& path : fresh) {
            QVERIFY2(fs::exists(path), path.c_str());
            fs::remove(path);
        }
        QVERIFY(fs::exists(foreign));
        fs::remove(foreign);
        ScreenshotStore::useFolder({});
    }
};

QTEST_MAIN(OddFilesTest)
#include "OddFilesTest.moc"
