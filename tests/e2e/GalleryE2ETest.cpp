// The gallery of the real quorvex on the test's private Xvfb: screenshots stored beforehand
// appear on the Images page of `quorvex --configure`, reached through its navigation row; Select
// All and Upload Selected file each of them exactly once at the fake tracker, also while one
// held request keeps the batch running; Delete removes their images, sidecars and thumbnails,
// also where FIFOs, sockets, folders, dangling links and huge files stand in for the images.
// Widgets are found on the accessibility bus and pressed with xdotool where it says they are.

#include "config/ConfigManager.h"
#include "storage/ScreenshotStore.h"

#include "Diagnostics.h"
#include "FakeTracker.h"
#include "OddFiles.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/types.h>

#include "AtSpi.h"
// After Qt's headers: it brings in Xlib's macros.
#include "E2ESupport.h"

using namespace quorvex;
using namespace quorvex::e2e;
using quorvex::test::FakeDefaults;
using quorvex::test::FakeTracker;
namespace fs = std::filesystem;

namespace {

const QRegularExpression ExitLine(QStringLiteral(R"(^\[Debug\] Exit requested )"),
                                  QRegularExpression::MultilineOption);
const QString IssuesPath = QStringLiteral("^/repos/quorvex-tester/screenshots/issues$");
constexpr int Seeded = 4;

QPixmap sample(int i)
{
    QImage image(320, 180, QImage::Format_RGB32);
    image.fill(QColor(40 * i, 90, 160));
    return QPixmap::fromImage(image);
}

// What the store's folder holds, by kind: images, sidecars and thumbnails.
struct Files {
    int images = 0;
    int sidecars = 0;
    int thumbnails = 0;
};

Files filesOnDisk()
{
    Files files;
    std::error_code ec;
    const fs::path dir = ConfigManager::getScreenshotsDir();
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string ext = entry.path().extension().string();
        files.images += ext == ".png";
        files.sidecars += ext == ".json";
    }
    for (const auto& entry : fs::directory_iterator(dir / "thumbnails", ec)) {
        files.thumbnails += entry.is_regular_file();
    }
    return files;
}

// The GitHub profile "e2e", active, filing at the fake tracker.
void configureGithub()
{
    AppConfig config;
    config.profiles["e2e"] = {"e2e",
                              "github",
                              {{"access_token", FakeDefaults::githubToken},
                               {"owner", FakeDefaults::githubOwner},
                               {"repo", FakeDefaults::githubRepo}},
                              {}};
    config.activeProfile = "e2e";
    QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());
}

// Nothing of any kind is left in the store's folder but the empty thumbnails folder.
bool nothingStored()
{
    std::error_code ec;
    const fs::path dir = ConfigManager::getScreenshotsDir();
    return fs::is_empty(dir / "thumbnails", ec) &&
           std::distance(fs::directory_iterator(dir, ec), fs::directory_iterator()) == 1;
}

int uploadedRecords()
{
    ScreenshotStore store(ConfigManager::getScreenshotsDir());
    const auto listed = store.listScreenshots();
    if (listed.isError()) {
        return -1;
    }
    const std::vector<ScreenshotRecord>& records = listed.value();
    return static_cast<int>(std::count_if(records.begin(), records.end(),
                                          [](const ScreenshotRecord& r) { return r.isUploaded; }));
}

} // namespace

class GalleryE2ETest : public QObject, private Desktop {
    Q_OBJECT

private:
    FakeTracker fake;
    AccessibilityBus a11y;
    QProcessEnvironment env;

    QByteArray diagnostics() const { return diagnosticsOf(quorvex, fake); }

    // Presses the showing widget of this role and name where the accessibility bus places it.
    QRect press(const QString& role, const QString& name,
                const std::function<bool(const QRect&)>& accept = {})
    {
        const auto found = a11y.waitFor(role, name, StepTimeoutMs, accept);
        if (!found) {
            qWarning("no %s \"%s\" showing", qPrintable(role), qPrintable(name));
            return {};
        }
        const QRect where = a11y.extents(*found);
        const QPoint centre = where.center();
        if (!xdotool({"mousemove", "--sync", QString::number(centre.x()),
                      QString::number(centre.y())}) ||
            !xdotool({"click", "1"})) {
            return {};
        }
        return where;
    }

    // `quorvex --configure` started and its Images page open, showing this description.
    void openGallery(const QString& description)
    {
        QVERIFY2(quorvex.start(env, {"--configure"}), qPrintable(quorvex.errorString()));
        QVERIFY2(quorvex.waitForReady(ReadyNotice), diagnostics().constData());
        QVERIFY2(!press("list item", "Images").isNull(), diagnostics().constData());
        QVERIFY2(a11y.waitFor("label", description, StepTimeoutMs),
                 "the stored screenshot is not shown");
    }

    // The page's Delete, then the confirming dialog's.
    bool deleteSelected()
    {
        const QRect pageDelete = press("push button", "Delete");
        return !pageDelete.isNull() && !press("push button", "Delete", [&](const QRect& r) {
                                            return r != pageDelete;
                                        }).isNull();
    }

    int issuePosts() const { return int(fake.requests("POST", IssuesPath).size()); }

private slots:
    void initTestCase()
    {
        const QString missing = missingPrerequisite(x);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY2(!tool("dbus-daemon").isEmpty(),
                 "dbus-daemon is missing: run scripts/install-deps.sh");
        QVERIFY2(fake.start(), qPrintable(fake.errorString()));
        env = withoutSessionBus(fake.processEnvironment());
        QVERIFY2(a11y.start(env), "the session bus did not start");
        env = a11y.environmentFor(env);
        QVERIFY(startTray(QDir::temp().filePath("trayer-gallery.log"), env));
    }

    void cleanupTestCase()
    {
        stopAll();
        a11y.stop();
    }

    // Each test starts its own quorvex on a store of its own.
    void init()
    {
        quorvex.stop();
        std::error_code ec;
        fs::remove_all(ConfigManager::getScreenshotsDir(), ec);
    }

    void uploadsAndDeletesFromTheGallery()
    {
        configureGithub();
        std::set<std::string> descriptions;
        for (int i = 0; i < Seeded; ++i) {
            const std::string description = "Gallery case " + std::to_string(i);
            QVERIFY(ScreenshotStore::instance().saveScreenshot(sample(i), description, {}));
            descriptions.insert(description);
        }

        QVERIFY2(quorvex.start(env, {"--configure"}), qPrintable(quorvex.errorString()));
        QVERIFY2(quorvex.waitForReady(ReadyNotice), diagnostics().constData());

        QVERIFY2(!press("list item", "Images").isNull(), diagnostics().constData());
        QVERIFY2(a11y.waitFor("check box", "Select All", StepTimeoutMs),
                 "the Images page did not show");
        // The tiles show the seeded screenshots, thumbnails made on the way.
        for (int i = 0; i < Seeded; ++i) {
            QVERIFY2(a11y.waitFor("label", QStringLiteral("Gallery case %1").arg(i), StepTimeoutMs),
                     "a seeded screenshot is not shown");
        }
        QVERIFY2(waitUntil([] { return filesOnDisk().thumbnails == Seeded; }, StepTimeoutMs),
                 "no thumbnails were made");

        // The first filing is held: the batch keeps running while the others are answered.
        fake.holdNext("POST", IssuesPath, 60000, 1);
        QVERIFY(!press("check box", "Select All").isNull());
        QVERIFY(!press("push button", "Upload Selected").isNull());
        QVERIFY2(a11y.waitFor("push button", "Uploading...", StepTimeoutMs),
                 "the page did not enter its uploading state");
        QVERIFY2(waitUntil([this] { return issuePosts() == Seeded; }, StartTimeoutMs),
                 diagnostics().constData());
        // Still running: pressing again asks for nothing more.
        press("push button", "Uploading...");
        QTest::qWait(1500);
        QVERIFY2(a11y.waitFor("push button", "Uploading...", 0), "the batch ended too early");
        QCOMPARE(issuePosts(), Seeded);

        fake.clearFailures();
        QVERIFY2(a11y.waitFor("push button", "Upload Selected", StartTimeoutMs),
                 "the batch did not end\n" + diagnostics());
        QVERIFY2(waitUntil([] { return uploadedRecords() == Seeded; }, StepTimeoutMs),
                 diagnostics().constData());
        QCOMPARE(issuePosts(), Seeded);
        std::set<std::string> titles;
        for (const auto& request : fake.requests("POST", IssuesPath)) {
            titles.insert(request.json()["title"].toString().toStdString());
        }
        QCOMPARE(titles, descriptions);

        // The selection stayed; Delete asks, and the dialog's Delete removes every file.
        QVERIFY(deleteSelected());
        QVERIFY2(waitUntil(nothingStored, StepTimeoutMs), diagnostics().constData());
        QVERIFY2(a11y.waitFor("label", "0 selected", StepTimeoutMs), "the page kept the entries");
        QVERIFY(quorvex.isRunning());
    }

    // Ended by SIGTERM while an upload waits for the tracker, which answers only once the exit
    // has begun: the record is marked uploaded with the issue's address before the process
    // ends, and the next start offers no second upload of it.
    void uploadAnsweredDuringExit()
    {
        quorvex.stop();
        configureGithub();
        const auto saved =
            ScreenshotStore::instance().saveScreenshot(sample(1), "Filed during the exit", {});
        QVERIFY(saved);
        const std::string id = saved.value().id;
        fake.reset();

        openGallery(QStringLiteral("Filed during the exit"));
        if (QTest::currentTestFailed()) {
            return;
        }
        fake.holdNext("POST", IssuesPath, 600000, 1);
        QVERIFY(!press("check box", "Select All").isNull());
        QVERIFY(!press("push button", "Upload Selected").isNull());
        QVERIFY2(waitUntil([this] { return issuePosts() == 1; }, StartTimeoutMs),
                 diagnostics().constData());

        ::kill(static_cast<pid_t>(quorvex.pid()), SIGTERM);
        QVERIFY2(waitUntil([this] { return quorvex.logged(ExitLine); }, StepTimeoutMs),
                 diagnostics().constData());
        fake.clearFailures();
        QVERIFY2(waitUntil([this] { return !quorvex.isRunning(); }, StartTimeoutMs),
                 diagnostics().constData());
        QCOMPARE(quorvex.child().exitStatus(), QProcess::NormalExit);
        QCOMPARE(quorvex.child().exitCode(), 0);

        ScreenshotStore onDisk(ConfigManager::getScreenshotsDir());
        const auto record = onDisk.getScreenshot(id);
        QVERIFY(record);
        QVERIFY2(record.value().isUploaded && record.value().uploadInfo, diagnostics().constData());
        QCOMPARE(record.value().uploadInfo->profileName, std::string("e2e"));
        QVERIFY2(QString::fromStdString(record.value().uploadInfo->remoteId)
                     .endsWith(QStringLiteral("/%1/%2/issues/1")
                                   .arg(FakeDefaults::githubOwner, FakeDefaults::githubRepo)),
                 record.value().uploadInfo->remoteId.c_str());
        QCOMPARE(issuePosts(), 1);

        // Started again, the gallery shows it uploaded and offers no upload of it.
        openGallery(QStringLiteral("Filed during the exit"));
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY2(a11y.waitFor("label", "Uploaded", StepTimeoutMs), "the tile shows no badge");
        QVERIFY(!a11y.waitFor("push button", "Upload", 0));
        QCOMPARE(issuePosts(), 1);
    }

    // Thumbnail loads of a FIFO in an image's place once blocked for ever, so that Delete hung
    // in the wait for them and SIGTERM no longer ended the program.
    void oddFilesInPlaceOfImages()
    {
        QVERIFY(ConfigManager::instance().saveConfig(AppConfig()).isSuccess());
        ScreenshotStore& store = ScreenshotStore::instance();
        QVERIFY(store.saveScreenshot(sample(1), "A real screenshot", {}));
        int odd = 0;
        for (const auto& kind : test::OddFileKinds) {
            const auto saved = store.saveScreenshot(sample(2), std::string("Odd ") + kind.name, {});
            QVERIFY(saved);
            QVERIFY(test::plantOddFile(store.getStorageDir() / saved.value().filename, kind.kind));
            ++odd;
        }

        QVERIFY2(quorvex.start(env, {"--configure"}), qPrintable(quorvex.errorString()));
        QVERIFY2(quorvex.waitForReady(ReadyNotice), diagnostics().constData());
        QVERIFY2(!press("list item", "Images").isNull(), diagnostics().constData());
        QVERIFY2(a11y.waitFor("check box", "Select All", StepTimeoutMs),
                 "the Images page did not show");
        // Every odd tile says so; only the real screenshot gets a thumbnail.
        QSet<QString> withoutPreview;
        QVERIFY2(waitUntil(
                     [&] {
                         withoutPreview.clear();
                         a11y.waitFor("label", "No Preview", 0, [&](const QRect& where) {
                             withoutPreview.insert(
                                 QStringLiteral("%1,%2").arg(where.x()).arg(where.y()));
                             return false;
                         });
                         return withoutPreview.size() == odd;
                     },
                     StepTimeoutMs),
                 qPrintable(QStringLiteral("%1 tiles without preview").arg(withoutPreview.size())));
        QVERIFY2(waitUntil([] { return filesOnDisk().thumbnails == 1; }, StepTimeoutMs),
                 "no thumbnail was made of the real screenshot");

        QVERIFY(!press("check box", "Select All").isNull());
        QVERIFY(deleteSelected());
        QVERIFY2(waitUntil(nothingStored, StepTimeoutMs), diagnostics().constData());
        QVERIFY2(a11y.waitFor("label", "0 selected", StepTimeoutMs), "the page kept the entries");

        ::kill(static_cast<pid_t>(quorvex.pid()), SIGTERM);
        QVERIFY2(waitUntil([this] { return !quorvex.isRunning(); }, StepTimeoutMs),
                 diagnostics().constData());
        QCOMPARE(quorvex.child().exitStatus(), QProcess::NormalExit);
        QCOMPARE(quorvex.child().exitCode(), 0);
    }
};

QTEST_MAIN(GalleryE2ETest)
#include "GalleryE2ETest.moc"
