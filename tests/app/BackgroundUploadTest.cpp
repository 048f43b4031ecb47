// Background uploads of stored screenshots: the controller's slot, the worker thread with a real
// provider filing at the fake tracker, and the outcomes back on the GUI thread.

#include "app/Application.h"
#include "app/FilingContext.h"
#include "FilingFixture.h"
#include "OddFiles.h"

#include "config/ConfigManager.h"
#include "providers/Provider.h"
#include "storage/ScreenshotStore.h"
#include "util/FileUtil.h"

#include "FakeTracker.h"
#include "FileSizeLimit.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <filesystem>
#include <map>

using namespace quorvex;
using namespace quorvex::test;
namespace fs = std::filesystem;

namespace {

const std::map<QString, OddFile> oddFiles{
    {"folder", OddFile::Folder},
    {"fifo", OddFile::Fifo},
    {"socket", OddFile::Socket},
    {"huge", OddFile::HugeSparse},
    {"danglingLink", OddFile::DanglingLink},
};

QPixmap sampleImage()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    return QPixmap::fromImage(image);
}

} // namespace

class BackgroundUploadTest : public QObject {
    Q_OBJECT

    FakeTracker fake;

    // The GitHub profiles "gh" (active unless `active` says otherwise) and "gh2".
    void configure(const std::string& active = "gh")
    {
        AppConfig config;
        config.profiles["gh"] = githubProfile("gh");
        config.profiles["gh2"] = githubProfile("gh2");
        config.activeProfile = active;
        QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());
    }

    std::string storeSample(const std::string& description)
    {
        SystemMetadata metadata;
        metadata.hostname = "build-host";
        auto saved =
            ScreenshotStore::instance().saveScreenshot(sampleImage(), description, metadata);
        return saved ? saved.value().id : std::string();
    }

private slots:
    void initTestCase() { startFake(fake); }

    void init() { beginCleanRun(fake); }

    void cleanup() { endCleanRun(); }

    void outcomes_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("expectedNotice"); // a prefix
        QTest::addColumn<int>("filings");            // issue creations the fake received

        QTest::newRow("not found")
            << "missing" << false
            << notice(NotificationType::Error, "Error", "Screenshot not found") << 0;
        QTest::newRow("already uploaded")
            << "uploaded" << true
            << notice(NotificationType::Info, "Info", "Screenshot is already uploaded") << 0;
        QTest::newRow("image removed by hand")
            << "imageRemoved" << false
            << notice(NotificationType::Error, "Error", "Failed to load screenshot image") << 0;
        QTest::newRow("not an image")
            << "notAnImage" << false
            << notice(NotificationType::Error, "Error", "Failed to load screenshot image") << 0;
        // Neither a folder nor a FIFO can be read as the file; the FIFO must not hold the
        // worker waiting for a writer.
        QTest::newRow("folder in place of the file")
            << "folder" << false
            << notice(NotificationType::Error, "Error", "Failed to read screenshot file") << 0;
        QTest::newRow("FIFO in place of the file")
            << "fifo" << false
            << notice(NotificationType::Error, "Error", "Failed to read screenshot file") << 0;
        QTest::newRow("socket in place of the file")
            << "socket" << false
            << notice(NotificationType::Error, "Error", "Failed to read screenshot file") << 0;
        // Far beyond any screenshot: refused unread, never a worker out of memory.
        QTest::newRow("1 TB sparse file in place of the file")
            << "huge" << false
            << notice(NotificationType::Error, "Error", "Failed to read screenshot file") << 0;
        // A link is not followed, wherever it points.
        QTest::newRow("dangling link in place of the file")
            << "danglingLink" << false
            << notice(NotificationType::Error, "Error", "Failed to read screenshot file") << 0;
        // The active profile's type changed on disk after the controller built its provider.
        QTest::newRow("no provider for the profile's type")
            << "unknownType" << false
            << notice(NotificationType::Error, "Error", "Failed to create provider") << 0;
        QTest::newRow("filed") << "plain" << true
                               << notice(NotificationType::Success, "Uploaded",
                                         "Screenshot uploaded: ")
                               << 1;
        QTest::newRow("filing failed")
            << "failing" << false << notice(NotificationType::Error, "Error", "Failed to upload: ")
            << 1;
    }

    void outcomes()
    {
        QFETCH(QString, situation);
        QFETCH(bool, success);
        QFETCH(QString, expectedNotice);
        QFETCH(int, filings);

        configure();
        Application app;
        QVERIFY(app.initialize());
        ScreenshotStore& store = ScreenshotStore::instance();
        std::string id = storeSample("Gallery upload");
        QVERIFY(!id.empty());
        const ScreenshotRecord original = store.getScreenshot(id).value();
        UploadInfo earlier{"gh", "github", "quorvex-tester/screenshots#7", "", currentTime()};
        if (situation == "missing") {
            id = "no-such-screenshot";
        } else if (situation == "uploaded") {
            QVERIFY(store.markUploaded(id, earlier).isSuccess());
        } else if (situation == "imageRemoved") {
            QVERIFY(fs::remove(store.getStorageDir() / original.filename));
        } else if (situation == "notAnImage") {
            QFile image(QString::fromStdString(
                file_util::pathToUtf8(store.getStorageDir() / original.filename)));
            QVERIFY(image.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(image.write("not a picture") > 0);
        } else if (const auto odd = oddFiles.find(situation); odd != oddFiles.end()) {
            QVERIFY(plantOddFile(store.getStorageDir() / original.filename, odd->second));
        } else if (situation == "unknownType") {
            AppConfig config = ConfigManager::instance().getConfig().value();
            config.profiles["gh"].providerType = "nonesuch";
            QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());
        } else if (situation == "failing") {
            fake.failNext("POST", IssuesPath, FakeTracker::FailKind::Status, 500,
                          R"({"message":"Server Error"})");
        }
        loggedNotices.clear();

        QSignalSpy finished(&app, &Application::screenshotUploadFinished);
        app.onScreenshotUploadRequested(QString::fromStdString(id));
        // The profile of the moment of the request is the one recorded, whatever follows.
        QVERIFY(ConfigManager::instance().setActiveProfile("gh2").isSuccess());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(finished[0][0].toString(), QString::fromStdString(id));
        QCOMPARE(finished[0][1].toBool(), success);
        QCOMPARE(loggedNotices.size(), 1);
        QVERIFY2(loggedNotices[0].startsWith(expectedNotice), qPrintable(loggedNotices[0]));
        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), filings);

        if (situation == "missing") {
            return;
        }
        const auto record = store.getScreenshot(original.id);
        QVERIFY(record);
        if (situation == "plain") {
            QVERIFY(record.value().isUploaded && record.value().uploadInfo);
            const UploadInfo& info = *record.value().uploadInfo;
            QCOMPARE(info.profileName, std::string("gh"));
            QCOMPARE(info.providerType, std::string("github"));
            QVERIFY(!info.remoteId.empty());
            QVERIFY(loggedNotices[0].endsWith(QString::fromStdString(info.remoteId)));
            const auto posts = fake.requests("POST", IssuesPath);
            QCOMPARE(posts[0].json()["title"].toString(), QStringLiteral("Gallery upload"));
        } else if (situation == "failing") {
            // All the provider says of the refusal, its details too: what the same refusal gives
            // a provider directly.
            fake.failNext("POST", IssuesPath, FakeTracker::FailKind::Status, 500,
                          R"({"message":"Server Error"})");
            IssueRequest request;
            request.description = "Gallery upload";
            const auto refused = app.currentProvider()->createIssue(request);
            QVERIFY(refused.isError() && !refused.error().details.empty());
            QCOMPARE(loggedNotices[0],
                     notice(NotificationType::Error, "Error",
                            QString::fromStdString("Failed to upload: " +
                                                   refused.error().withDetails())));
            QVERIFY(!record.value().isUploaded);
        } else if (situation == "uploaded") {
            QVERIFY(record.value().uploadInfo);
            QCOMPARE(record.value().uploadInfo->profileName, earlier.profileName);
            QCOMPARE(record.value().uploadInfo->remoteId, earlier.remoteId);
        } else {
            QVERIFY(!record.value().isUploaded);
        }
        QVERIFY(app.waitForUploads(30000));
    }

    // The tracker files the issue but refuses its screenshot: the notice is a warning that names
    // the issue and the tracker's reason, the record names the issue, so that asking again files
    // nothing more, and that its screenshot is not attached, and the image stays in the store.
    void screenshotRefused_data()
    {
        QTest::addColumn<QString>("tracker");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("refusal");
        for (const QString tracker : {"github", "jira", "trello"}) {
            QList<QPair<const char*, Refusal>> refusals{{"own refusal", Refusal::Own}};
            refusals.append(oddRefusals(tracker));
            for (const auto& [name, refusal] : refusals) {
                QTest::addRow("%s, %s, both", qPrintable(tracker), name)
                    << tracker << int(StorageMode::both) << int(refusal);
                QTest::addRow("%s, %s, online only", qPrintable(tracker), name)
                    << tracker << int(StorageMode::onlineOnly) << int(refusal);
            }
        }
    }

    void screenshotRefused()
    {
        QFETCH(QString, tracker);
        QFETCH(int, mode);
        QFETCH(int, refusal);
        AppConfig config;
        config.profiles[tracker.toStdString()] = profileOf(tracker);
        config.activeProfile = tracker.toStdString();
        config.storageMode = StorageMode(mode);
        QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());
        Application app;
        QVERIFY(app.initialize());
        const std::string id = storeSample("Refused screenshot");
        QVERIFY(!id.empty());
        const QString refused = refuseNextScreenshot(fake, tracker, Refusal(refusal));
        loggedNotices.clear();

        QSignalSpy finished(&app, &Application::screenshotUploadFinished);
        app.onScreenshotUploadRequested(QString::fromStdString(id));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(finished[0][1].toBool(), true);
        QCOMPARE(int(fake.requests({}, refused).size()), 1);
        QCOMPARE(loggedNotices.size(), 1);
        const auto shown = notAttachedNotice(loggedNotices[0]);
        QVERIFY2(shown, qPrintable(loggedNotices[0]));
        QCOMPARE(shown->title, QStringLiteral("Issue Created"));

        ScreenshotStore& store = ScreenshotStore::instance();
        const auto record = store.getScreenshot(id);
        QVERIFY(record && record.value().isUploaded && record.value().uploadInfo);
        const UploadInfo& info = *record.value().uploadInfo;
        QCOMPARE(QString::fromStdString(info.remoteId), shown->issue);
        QCOMPARE(QString::fromStdString(info.attachmentFailure), shown->reason);
        QCOMPARE(QString::fromStdString(info.profileName), tracker);
        QCOMPARE(store.getScreenshotImage(id).size(), sampleImage().size());

        app.onScreenshotUploadRequested(QString::fromStdString(id));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
        QCOMPARE(loggedNotices.last(),
                 notice(NotificationType::Info, "Info", "Screenshot is already uploaded"));
        QCOMPARE(int(fake.requests({}, refused).size()), 1);
        QVERIFY(app.waitForUploads(30000));
        QCOMPARE(uploadOfferedAfterRestart(store.getStorageDir()), std::vector<std::string>());
    }

    // A gallery upload's record names the issue from the moment the tracker created it, while
    // the screenshot is still on its way: a program ended then leaves nothing that a restarted
    // gallery would file again. Once attached, the record says so.
    void recordNamesIssueWhileScreenshotIsSent_data()
    {
        QTest::addColumn<QString>("tracker");
        for (const char* tracker : {"github", "jira", "trello"}) {
            QTest::newRow(tracker) << tracker;
        }
    }

    void recordNamesIssueWhileScreenshotIsSent()
    {
        QFETCH(QString, tracker);
        AppConfig config;
        config.profiles[tracker.toStdString()] = profileOf(tracker);
        config.activeProfile = tracker.toStdString();
        QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());
        Application app;
        QVERIFY(app.initialize());
        const std::string id = storeSample("Sent slowly");
        QVERIFY(!id.empty());
        const fs::path storeDir = ScreenshotStore::instance().getStorageDir();
        const QByteArray method = screenshotSendOf(tracker).first;
        const QString sendPath = screenshotSendOf(tracker).second;
        fake.holdNext(method, sendPath, 120000);
        loggedNotices.clear();

        QSignalSpy finished(&app, &Application::screenshotUploadFinished);
        app.onScreenshotUploadRequested(QString::fromStdString(id));
        QTRY_VERIFY_WITH_TIMEOUT(!fake.requests(method, sendPath).isEmpty(), 60000);
        const auto duringSend = recordsAfterRestart(storeDir);
        QCOMPARE(int(duringSend.size()), 1);
        QVERIFY(duringSend.front().isUploaded && duringSend.front().uploadInfo);
        const UploadInfo sending = *duringSend.front().uploadInfo;
        QVERIFY(!sending.remoteId.empty());
        QCOMPARE(QString::fromStdString(sending.profileName), tracker);
        QCOMPARE(sending.attachmentFailure, std::string(FilingContext::AttachmentUnconfirmed));
        QCOMPARE(uploadOfferedAfterRestart(storeDir), std::vector<std::string>());
        QCOMPARE(finished.size(), 0);

        fake.clearFailures();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QVERIFY(finished[0][1].toBool());
        QCOMPARE(loggedNotices, QStringList{notice(NotificationType::Success, "Uploaded",
                                                   "Screenshot uploaded: " +
                                                       QString::fromStdString(sending.remoteId))});
        const auto after = recordsAfterRestart(storeDir);
        QCOMPARE(int(after.size()), 1);
        QCOMPARE(after.front().uploadInfo->remoteId, sending.remoteId);
        QCOMPARE(after.front().uploadInfo->attachmentFailure, std::string());
        const QByteArray createMethod = createOf(tracker).first;
        const QString createPath = createOf(tracker).second;
        QCOMPARE(int(fake.requests(createMethod, createPath).size()), 1);
        QVERIFY(app.waitForUploads(30000));
    }

    // A gallery upload whose create the tracker answers with success but nothing usable: the
    // record is filed under an unknown reference, so that asking again files nothing more, and
    // the notice is a plain warning.
    void createAnswerUnreadable()
    {
        configure();
        Application app;
        QVERIFY(app.initialize());
        const std::string id = storeSample("Answered oddly");
        QVERIFY(!id.empty());
        fake.answerNext("POST", IssuesPath, 201, R"({"number":"x","html_url":5})",
                        "application/json");
        loggedNotices.clear();

        QSignalSpy finished(&app, &Application::screenshotUploadFinished);
        app.onScreenshotUploadRequested(QString::fromStdString(id));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QVERIFY(finished[0][1].toBool());
        QCOMPARE(loggedNotices.size(), 1);
        QVERIFY2(loggedNotices[0].startsWith(notice(
                     NotificationType::Warning, "Issue Created",
                     "The tracker answered that it created the issue, but its answer could not "
                     "be read\n")),
                 qPrintable(loggedNotices[0]));
        QVERIFY2(!loggedNotices[0].contains(QLatin1String("json.exception")),
                 qPrintable(loggedNotices[0]));
        const auto record = ScreenshotStore::instance().getScreenshot(id);
        QVERIFY(record && record.value().isUploaded && record.value().uploadInfo);
        QCOMPARE(record.value().uploadInfo->remoteId, std::string());

        app.onScreenshotUploadRequested(QString::fromStdString(id));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
        QCOMPARE(loggedNotices.last(),
                 notice(NotificationType::Info, "Info", "Screenshot is already uploaded"));
        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), 1);
        QVERIFY(app.waitForUploads(30000));
        QCOMPARE(uploadOfferedAfterRestart(ScreenshotStore::instance().getStorageDir()),
                 std::vector<std::string>());
    }

    // The tracker answers the create while the program waits for its uploads at exit, with no
    // event loop running: the worker's record is written all the same, and the wait ends as
    // soon as the upload has, not at its bound.
    void createdDuringExitWait()
    {
        configure();
        Application app;
        QVERIFY(app.initialize());
        const std::string id = storeSample("Created at exit");
        QVERIFY(!id.empty());
        fake.holdNext("POST", IssuesPath, 2000);
        app.onScreenshotUploadRequested(QString::fromStdString(id));
        QTRY_VERIFY_WITH_TIMEOUT(!fake.requests("POST", IssuesPath).isEmpty(), 60000);

        QVERIFY(app.waitForUploads(60000));
        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), 1);
        const auto after = recordsAfterRestart(ScreenshotStore::instance().getStorageDir());
        QCOMPARE(int(after.size()), 1);
        QVERIFY(after.front().isUploaded && after.front().uploadInfo);
        QVERIFY(!after.front().uploadInfo->remoteId.empty());
        QCOMPARE(after.front().uploadInfo->attachmentFailure, std::string());
    }

    // The disk is full when the filed upload is to be recorded: the notice names the issue and why
    // its record was not updated, the screenshot counts as uploaded for the rest of the run, and
    // asking again files nothing more. With room again, the end of the run writes the record, so
    // that a restart offers nothing to upload.
    void filedOnAFullDisk()
    {
        configure();
        Application app;
        QVERIFY(app.initialize());
        const std::string id = storeSample("Filed on a full disk");
        QVERIFY(!id.empty());
        loggedNotices.clear();

        QSignalSpy finished(&app, &Application::screenshotUploadFinished);
        {
            const FileSizeLimit full(1);
            app.onScreenshotUploadRequested(QString::fromStdString(id));
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        }
        QCOMPARE(finished[0][1].toBool(), true);
        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), 1);
        // The gallery's listing shows the upload.
        const auto stored = storedRecords();
        QCOMPARE(int(stored.size()), 1);
        expectFiledWithoutRecord(stored.front(), loggedNotices, QStringLiteral("Uploaded"),
                                 QStringLiteral("Screenshot uploaded: "));
        if (QTest::currentTestFailed()) {
            return;
        }

        app.onScreenshotUploadRequested(QString::fromStdString(id));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
        QCOMPARE(loggedNotices.last(),
                 notice(NotificationType::Info, "Info", "Screenshot is already uploaded"));
        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), 1);
        QVERIFY(app.waitForUploads(30000));
        const auto onDisk = ScreenshotStore::loadMetadata(
            ScreenshotStore::instance().getMetadataPath(stored.front().filename));
        QVERIFY(onDisk && onDisk.value().isUploaded);
        QCOMPARE(onDisk.value().uploadInfo->remoteId, stored.front().uploadInfo->remoteId);
        QCOMPARE(uploadOfferedAfterRestart(ScreenshotStore::instance().getStorageDir()),
                 std::vector<std::string>{});
    }

    // A second request while the first upload of the same screenshot runs files nothing more.
    void secondRequestWhileRunning()
    {
        configure();
        Application app;
        QVERIFY(app.initialize());
        const std::string id = storeSample("Only once");
        QVERIFY(!id.empty());
        const QString qid = QString::fromStdString(id);

        QSignalSpy finished(&app, &Application::screenshotUploadFinished);
        app.onScreenshotUploadRequested(qid);
        app.onScreenshotUploadRequested(qid);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
        // The refused one is answered at once; the running one ends in success.
        QCOMPARE(finished[0][1].toBool(), false);
        QCOMPARE(finished[1][1].toBool(), true);
        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), 1);
        QVERIFY(ScreenshotStore::instance().getScreenshot(id).value().isUploaded);

        // Once it has finished, the screenshot may be requested again: now it is already uploaded.
        app.onScreenshotUploadRequested(qid);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 60000);
        QCOMPARE(finished[2][1].toBool(), true);
        QVERIFY(loggedNotices.contains(
            notice(NotificationType::Info, "Info", "Screenshot is already uploaded")));
        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), 1);
    }

    // Different screenshots upload side by side, each on its own thread.
    void severalAtOnce()
    {
        configure();
        Application app;
        QVERIFY(app.initialize());
        std::vector<std::string> ids;
        for (int i = 0; i < 3; ++i) {
            ids.push_back(storeSample("Parallel " + std::to_string(i)));
            QVERIFY(!ids.back().empty());
        }
        QSignalSpy finished(&app, &Application::screenshotUploadFinished);
        for (const std::string& id : ids) {
            app.onScreenshotUploadRequested(QString::fromStdString(id));
        }
        QVERIFY(app.waitForUploads(60000));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 10000);
        for (const auto& arguments : finished) {
            QVERIFY(arguments[1].toBool());
            QCOMPARE(arguments[0].toString().toStdString().empty(), false);
        }
        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), 3);
        for (const std::string& id : ids) {
            QVERIFY(ScreenshotStore::instance().getScreenshot(id).value().isUploaded);
        }
    }

    // Many uploads asked for at once run a few at a time: while the tracker holds the first
    // requests, no more reach it; once it answers, the rest follow and every one is filed.
    void boundedAtOnce()
    {
        configure();
        Application app;
        QVERIFY(app.initialize());
        constexpr int Count = 7;
        std::vector<std::string> ids;
        for (int i = 0; i < Count; ++i) {
            ids.push_back(storeSample("Queued " + std::to_string(i)));
            QVERIFY(!ids.back().empty());
        }
        fake.holdNext("POST", IssuesPath, 60000, Count);
        QSignalSpy finished(&app, &Application::screenshotUploadFinished);
        for (const std::string& id : ids) {
            app.onScreenshotUploadRequested(QString::fromStdString(id));
        }
        QTRY_COMPARE_WITH_TIMEOUT(int(fake.requests("POST", IssuesPath).size()), 3, 30000);
        QTest::qWait(500);
        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), 3);
        QCOMPARE(finished.size(), 0);

        fake.clearFailures();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), Count, 60000);
        for (const auto& arguments : finished) {
            QVERIFY(arguments[1].toBool());
        }
        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), Count);
        QVERIFY(app.waitForUploads(30000));
    }

    void noProvider()
    {
        configure("");
        Application app;
        QVERIFY(app.initialize());
        const std::string id = storeSample("Nowhere to go");
        loggedNotices.clear();
        QSignalSpy finished(&app, &Application::screenshotUploadFinished);
        app.onScreenshotUploadRequested(QString::fromStdString(id));
        QCOMPARE(loggedNotices, QStringList{notice(NotificationType::Error, "Error",
                                                   "No provider configured for upload")});
        QTest::qWait(300);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(int(fake.requests().size()), 0);
        QVERIFY(app.waitForUploads(0));
    }

    // The bounded wait at exit: true once every running upload has finished, and a controller
    // destroyed right after it is never reached by a worker.
    void waitAtExit()
    {
        configure();
        auto app = std::make_unique<Application>();
        QVERIFY(app->initialize());
        const std::string id = storeSample("Exit soon");
        app->onScreenshotUploadRequested(QString::fromStdString(id));
        QVERIFY(app->waitForUploads(60000));
        app.reset();
        // The queued outcome, if any, goes with the controller.
        QCoreApplication::processEvents();
        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), 1);
    }
};

QTEST_MAIN(BackgroundUploadTest)
#include "BackgroundUploadTest.moc"
