// The road of one capture in-process: the real overlay and describe dialog driven by synthetic
// input, the real store and configuration, real providers filing over HTTPS at the fake tracker.

#include "app/Application.h"
#include "FilingFixture.h"

#include "config/ConfigManager.h"
#include "gui/InputDialog.h"
#include "providers/Provider.h"
#include "storage/ScreenshotStore.h"

#include "FakeTracker.h"
#include "FileSizeLimit.h"
#include "StreamCapture.h"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

using namespace quorvex;
using namespace quorvex::test;
namespace fs = std::filesystem;

namespace {

const QPoint DragFrom(20, 30);
const QPoint DragTo(220, 180);

// Far beyond the test's own bound: only the test lets a held answer go.
constexpr int HoldMs = 600000;

} // namespace

class CaptureRoadTest : public QObject {
    Q_OBJECT

    FakeTracker fake;

    // Writes a configuration with the GitHub profile "gh", the Trello profile "board", the Jira
    // profile "jira" and "other-gh", a GitHub profile of another account and repository;
    // `active` is the active one (empty: none).
    void configure(StorageMode mode, const std::string& active)
    {
        AppConfig config;
        config.profiles["gh"] = githubProfile("gh");
        config.profiles["other-gh"] = {"other-gh",
                                       "github",
                                       {{"access_token", FakeDefaults::githubOtherToken},
                                        {"owner", FakeDefaults::githubOtherLogin},
                                        {"repo", "shared"}},
                                       {}};
        config.profiles["board"] = trelloProfile("board");
        config.profiles["jira"] = jiraProfile("jira");
        config.activeProfile = active;
        config.storageMode = mode;
        QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());
    }

    // The image that went to the tracker with a filing: GitHub takes it through the contents API,
    // Trello and Jira as a multipart attachment. Null when none went.
    QImage sentImage() const
    {
        const auto uploads = fake.requests(
            "PUT", QStringLiteral("^/repos/[^/]+/[^/]+/contents/quorvex/screenshots/[^/]+$"));
        for (const auto& upload : uploads) {
            return QImage::fromData(
                QByteArray::fromBase64(upload.json()["content"].toString().toLatin1()));
        }
        const auto attachments = fake.requests(
            "POST", QStringLiteral("^(/1/cards/[^/]+|/ex/jira/[^/]+/rest/api/3/issue/[^/]+)/"
                                   "attachments$"));
        for (const auto& attachment : attachments) {
            for (const auto& part : attachment.parts) {
                if (!part.fileName.isEmpty()) {
                    return QImage::fromData(part.body);
                }
            }
        }
        return {};
    }

    // One new capture: drag, describe, submit.
    void submitCapture(Application& app, const QString& text)
    {
        UiScript script;
        script.drag(DragFrom, DragTo);
        script.dialog(text, QStringLiteral("submitButton"));
        app.captureScreenshot();
        QVERIFY(script.finished());
    }

private slots:
    void initTestCase() { startFake(fake); }

    void init() { beginCleanRun(fake); }

    void cleanup() { endCleanRun(); }

    void storageModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("uploaded");
        QTest::addColumn<QString>("filedPath"); // requests that file the issue; empty: none
        QTest::addColumn<QString>("expectedNotice");

        const QString created = QStringLiteral("Issue Created");
        QTest::newRow("local only, ready profile")
            << int(StorageMode::localOnly) << "gh" << 1 << false << QString()
            << notice(NotificationType::Info, "Screenshot Saved",
                      "Screenshot saved locally (upload disabled)");
        QTest::newRow("online only, GitHub ready")
            << int(StorageMode::onlineOnly) << "gh" << 0 << false << IssuesPath << created;
        QTest::newRow("online only, no profile")
            << int(StorageMode::onlineOnly) << "" << 1 << false << QString()
            << notice(NotificationType::Warning, "Screenshot Saved",
                      "No profile selected - saved locally instead of online only.");
        QTest::newRow("both, GitHub ready")
            << int(StorageMode::both) << "gh" << 1 << true << IssuesPath << created;
        QTest::newRow("both, Trello ready")
            << int(StorageMode::both) << "board" << 1 << true << CardsPath << created;
        QTest::newRow("both, Jira ready")
            << int(StorageMode::both) << "jira" << 1 << true << JiraIssuePath << created;
        QTest::newRow("both, no profile")
            << int(StorageMode::both) << "" << 1 << false << QString()
            << notice(NotificationType::Info, "Screenshot Saved",
                      "No profile selected - screenshot saved locally only.");
    }

    void storageModes()
    {
        QFETCH(int, mode);
        QFETCH(QString, profile);
        QFETCH(int, records);
        QFETCH(bool, uploaded);
        QFETCH(QString, filedPath);
        QFETCH(QString, expectedNotice);

        configure(StorageMode(mode), profile.toStdString());
        Application app;
        QVERIFY(app.initialize());
        loggedNotices.clear();

        submitCapture(app, QStringLiteral("Button is misaligned"));

        const QStringList notices = noticesOf(loggedNotices);
        QCOMPARE(notices.size(), 1);
        if (expectedNotice.contains('|')) {
            QCOMPARE(notices[0], expectedNotice);
        } else {
            QVERIFY2(notices[0].startsWith(
                         notice(NotificationType::Success, expectedNotice,
                                expectedNotice == "Issue Created" ? "Issue created: " : "")),
                     qPrintable(notices[0]));
        }

        const auto stored = storedRecords();
        QCOMPARE(int(stored.size()), records);
        QCOMPARE(temporaryFiles(), QStringList());
        if (records == 1) {
            const ScreenshotRecord& record = stored.front();
            QCOMPARE(QString::fromStdString(record.description),
                     QStringLiteral("Button is misaligned"));
            // The selected area, at the offscreen screen's ratio of 1.
            const QPixmap image = ScreenshotStore::instance().getScreenshotImage(record.id);
            QCOMPARE(image.size(), QSize(DragTo.x() - DragFrom.x(), DragTo.y() - DragFrom.y()));
            QCOMPARE(record.isUploaded, uploaded);
            if (uploaded) {
                QVERIFY(record.uploadInfo);
                QCOMPARE(QString::fromStdString(record.uploadInfo->profileName), profile);
                const std::string type = profile == "gh"      ? "github"
                                         : profile == "board" ? "trello"
                                                              : "jira";
                QCOMPARE(record.uploadInfo->providerType, type);
                QVERIFY(notices[0].endsWith(QString::fromStdString(record.uploadInfo->remoteId)));
            }
        }

        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), filedPath == IssuesPath ? 1 : 0);
        QCOMPARE(int(fake.requests("POST", CardsPath).size()), filedPath == CardsPath ? 1 : 0);
        QCOMPARE(int(fake.requests("POST", JiraIssuePath).size()),
                 filedPath == JiraIssuePath ? 1 : 0);
        if (filedPath == IssuesPath) {
            const auto posts = fake.requests("POST", IssuesPath);
            QCOMPARE(posts[0].json()["title"].toString(), QStringLiteral("Button is misaligned"));
        }
        // The selected area went along, also when only a temporary file held it.
        const QImage sent = sentImage();
        if (filedPath.isEmpty()) {
            QVERIFY(sent.isNull());
        } else {
            QCOMPARE(sent.size(), QSize(DragTo.x() - DragFrom.x(), DragTo.y() - DragFrom.y()));
        }
    }

    // Online only and the filing fails: the screenshot is kept as a record the gallery can
    // upload later, and no temporary file stays behind.
    void onlineOnlyFailedFilingKeepsRecord()
    {
        configure(StorageMode::onlineOnly, "gh");
        Application app;
        QVERIFY(app.initialize());
        loggedNotices.clear();
        fake.failNext("POST", IssuesPath, FakeTracker::FailKind::Status, 500,
                      R"({"message":"Server Error"})");

        submitCapture(app, QStringLiteral("Crash on save"));

        const QStringList notices = noticesOf(loggedNotices);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].startsWith(
                     notice(NotificationType::Error, "Error", "Failed to create issue: ")),
                 qPrintable(notices[0]));
        const auto stored = storedRecords();
        QCOMPARE(int(stored.size()), 1);
        QVERIFY(!stored.front().isUploaded);
        QCOMPARE(QString::fromStdString(stored.front().description),
                 QStringLiteral("Crash on save"));
        QVERIFY(!ScreenshotStore::instance().getScreenshotImage(stored.front().id).isNull());
        QCOMPARE(temporaryFiles(), QStringList());

        // The redo opens that record, and this time the filing goes through.
        UiScript script;
        script.dialog(QStringLiteral("Crash on save, again"), QStringLiteral("submitButton"));
        app.editLastSubmission();
        QVERIFY(script.finished());
        QCOMPARE(script.seen.size(), std::size_t(1));
        QCOMPARE(script.seen[0].text, QStringLiteral("Crash on save"));
        const auto after = storedRecords();
        QCOMPARE(int(after.size()), 1);
        QCOMPARE(after.front().id, stored.front().id);
        QVERIFY(after.front().isUploaded);
        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), 2);
    }

    // Online only with a ready profile keeps no record, so the redo of such a submission is a
    // fresh capture prefilled with its words and profile, and the issue filed first stays.
    void onlineOnlyRedoCapturesAnew()
    {
        configure(StorageMode::onlineOnly, "gh");
        Application app;
        QVERIFY(app.initialize());
        submitCapture(app, QStringLiteral("Only online"));
        QCOMPARE(int(storedRecords().size()), 0);
        fake.clearRequests();
        loggedNotices.clear();

        UiScript script;
        script.drag(DragFrom, DragTo);
        script.dialog(QStringLiteral("Only online, again"), QStringLiteral("submitButton"));
        app.editLastSubmission();
        QVERIFY(script.finished());
        QCOMPARE(script.seen.size(), std::size_t(1));
        QCOMPARE(script.seen[0].text, QStringLiteral("Only online"));
        QCOMPARE(script.seen[0].profile, QStringLiteral("gh"));

        const QStringList notices = noticesOf(loggedNotices);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].startsWith(
                     notice(NotificationType::Success, "Issue Created", "Issue created: ")),
                 qPrintable(notices[0]));
        const auto posts = fake.requests("POST", IssuesPath);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].json()["title"].toString(), QStringLiteral("Only online, again"));
        QCOMPARE(int(fake.requests("PATCH", IssuePath).size()), 0);
        QCOMPARE(int(storedRecords().size()), 0);
        QCOMPARE(temporaryFiles(), QStringList());
    }

    // A redo of an uploaded submission: which issue is updated, created or removed, and what the
    // record names afterwards.
    void redo_data()
    {
        QTest::addColumn<QString>("first");       // profile of the first submission
        QTest::addColumn<QString>("chosen");      // profile chosen in the redo's dialog
        QTest::addColumn<bool>("retake");         // a Retake in the redo
        QTest::addColumn<bool>("failCreate");     // the new issue cannot be created
        QTest::addColumn<QString>("outcome");     // title of the redo's success notice, or "Error"
        QTest::addColumn<bool>("earlierRemoved"); // the first issue was closed or deleted
        QTest::addColumn<QString>("recordNames"); // profile the record's upload information names
        QTest::addColumn<QString>("twist");       // "": none; "first profile gone" before the
                                                  // redo; "removal fails" at the tracker;
                                                  // "online only" as the redo's storage mode

        QTest::newRow("same GitHub profile: update")
            << "gh"
            << "gh" << false << false << "Issue Updated" << false << "gh" << QString();
        QTest::newRow("same Jira profile: 901, new issue")
            << "jira"
            << "jira" << false << false << "Issue Created" << false << "jira" << QString();
        QTest::newRow("GitHub to Trello: card first, then close")
            << "gh"
            << "board" << false << false << "Issue Created" << true << "board" << QString();
        QTest::newRow("GitHub to Trello, card fails: issue and record stay")
            << "gh"
            << "board" << false << true << "Error" << false << "gh" << QString();
        QTest::newRow("GitHub retaken: new issue first, then close")
            << "gh"
            << "gh" << true << false << "Issue Created" << true << "gh" << QString();
        QTest::newRow("GitHub retaken, filing fails: old issue stays")
            << "gh"
            << "gh" << true << true << "Error" << false << "" << QString();
        // The earlier issue goes through the profile that filed it, not the one chosen now.
        QTest::newRow("Trello to GitHub: card deleted with the board's key")
            << "board"
            << "gh" << false << false << "Issue Created" << true << "gh" << QString();
        QTest::newRow("GitHub to another account: closed with the first token")
            << "gh"
            << "other-gh" << false << false << "Issue Created" << true << "other-gh" << QString();
        QTest::newRow("GitHub profile gone: its issue stays")
            << "gh"
            << "board" << false << false << "Issue Created" << false << "board"
            << "first profile gone";
        QTest::newRow("GitHub close fails: card filed, record names it")
            << "gh"
            << "board" << false << false << "Issue Created" << false << "board"
            << "removal fails";
        // The redone record is kept without a Retake; a retaken image goes to the tracker from a
        // temporary file, and the redone record waits for the new issue before it goes.
        QTest::newRow("online only, same GitHub profile: record kept, update")
            << "gh"
            << "gh" << false << false << "Issue Updated" << false << "gh"
            << "online only";
        QTest::newRow("online only, retaken: record and first issue replaced, nothing stored")
            << "gh"
            << "gh" << true << false << "Issue Created" << true << ""
            << "online only";
        QTest::newRow("online only, retaken, filing fails: old record stays, new one stored")
            << "gh"
            << "gh" << true << true << "Error" << false << ""
            << "online only";
    }

    void redo()
    {
        QFETCH(QString, first);
        QFETCH(QString, chosen);
        QFETCH(bool, retake);
        QFETCH(bool, failCreate);
        QFETCH(QString, outcome);
        QFETCH(bool, earlierRemoved);
        QFETCH(QString, recordNames);
        QFETCH(QString, twist);

        configure(StorageMode::both, first.toStdString());
        Application app;
        QVERIFY(app.initialize());
        submitCapture(app, QStringLiteral("First words"));
        const auto before = storedRecords();
        QCOMPARE(int(before.size()), 1);
        QVERIFY(before.front().isUploaded && before.front().uploadInfo);
        const UploadInfo earlier = *before.front().uploadInfo;
        fake.clearRequests();
        loggedNotices.clear();

        const QString createPath = chosen == "gh" ? IssuesPath
                                   : chosen == "other-gh"
                                       ? QStringLiteral("^/repos/other-user/shared/issues$")
                                   : chosen == "board" ? CardsPath
                                                       : JiraIssuePath;
        if (failCreate) {
            fake.failNext("POST", createPath, FakeTracker::FailKind::Status, 500,
                          R"({"message":"Server Error"})");
        }
        if (twist == "first profile gone") {
            // Removed in the settings window, which tells the controller.
            AppConfig config = ConfigManager::instance().getConfig().value();
            config.profiles.erase(first.toStdString());
            config.activeProfile.clear();
            QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());
            app.onProfileChanged();
        } else if (twist == "removal fails") {
            fake.failNext("PATCH", IssuePath, FakeTracker::FailKind::Status, 500,
                          R"({"message":"Server Error"})");
        } else if (twist == "online only") {
            AppConfig config = ConfigManager::instance().getConfig().value();
            config.storageMode = StorageMode::onlineOnly;
            QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());
        }

        UiScript script;
        if (retake) {
            script.dialog(QStringLiteral("Retaken words"), QStringLiteral("retakeButton"));
            script.drag(DragFrom + QPoint(5, 5), DragTo);
        }
        script.dialog(QStringLiteral("Second words"), QStringLiteral("submitButton"), chosen);
        std::string err;
        {
            StreamCapture capture(stderr);
            app.editLastSubmission();
            err = capture.text();
        }
        QVERIFY(script.finished());
        // The redo reopened the earlier text and profile (while it exists).
        QCOMPARE(script.seen[0].text, QStringLiteral("First words"));
        if (twist != "first profile gone") {
            QCOMPARE(script.seen[0].profile, first);
        }
        QCOMPARE(QString::fromStdString(err).contains("Failed to delete old issue: "),
                 twist == "removal fails");
        if (retake) {
            QCOMPARE(script.seen[1].text, QStringLiteral("Retaken words"));
        }

        const QStringList notices = noticesOf(loggedNotices);
        QVERIFY2(!notices.isEmpty(), "no notice");
        if (outcome == "Error") {
            QVERIFY2(notices[0].startsWith(
                         notice(NotificationType::Error, "Error", "Failed to create issue: ")),
                     qPrintable(notices[0]));
        } else {
            QVERIFY2(notices[0].startsWith(notice(NotificationType::Success, outcome, {})),
                     qPrintable(notices.join('\n')));
        }
        const QString deletedNotice = notice(NotificationType::Info, "Old Issue Deleted",
                                             "Deleted issue from previous provider");
        QCOMPARE(notices.contains(deletedNotice), earlierRemoved);

        // The earlier issue, closed (GitHub) or deleted (Trello) wherever it may have gone: only
        // after the new filing was made, and through the profile that filed it.
        QList<quorvex::test::RecordedRequest> removals;
        for (const auto& request :
             fake.requests("PATCH", QStringLiteral("^/repos/[^/]+/[^/]+/issues/\\d+$"))) {
            if (request.json()["state"].toString() == QLatin1String("closed")) {
                removals << request;
            }
        }
        removals << fake.requests("DELETE", QStringLiteral("^/1/cards/[^/]+$"));
        const bool removalTried = earlierRemoved || twist == "removal fails";
        QCOMPARE(int(removals.size()), removalTried && first != "jira" ? 1 : 0);
        if (!removals.isEmpty()) {
            const auto& removal = removals[0];
            const auto created = fake.requests("POST", createPath);
            QCOMPARE(created.size(), 1);
            QVERIFY(created[0].seq < removal.seq);
            // A card by the short link of its address, an issue by its number.
            const QString remote = QString::fromStdString(earlier.remoteId);
            const QString key =
                first == "board"
                    ? remote.section(QStringLiteral("/c/"), 1).section(QLatin1Char('/'), 0, 0)
                    : remote.section('#', -1).section('/', -1);
            QVERIFY2(!key.isEmpty() && removal.path.endsWith('/' + key),
                     qPrintable(remote + QStringLiteral(" ") + removal.path));
            if (first == "gh") {
                QVERIFY2(removal.path.startsWith("/repos/quorvex-tester/screenshots/"),
                         qPrintable(removal.path));
                QCOMPARE(removal.header("authorization"),
                         "Bearer " + QByteArray(FakeDefaults::githubToken));
            } else {
                QCOMPARE(removal.queryValue("key"), QString(FakeDefaults::trelloKey));
                QCOMPARE(removal.queryValue("token"), QString(FakeDefaults::trelloToken));
            }
        }

        auto after = storedRecords();
        QCOMPARE(temporaryFiles(), QStringList());
        if (twist == "online only" && retake && !failCreate) {
            QCOMPARE(int(after.size()), 0);
            return;
        }
        if (retake && failCreate) {
            // The retaken screenshot is stored, not uploaded; the redone record still names the
            // issue that was not replaced.
            QCOMPARE(int(after.size()), 2);
            const auto kept = std::find_if(after.begin(), after.end(), [&](const auto& record) {
                return record.id == before.front().id;
            });
            QVERIFY(kept != after.end());
            QCOMPARE(kept->uploadInfo, before.front().uploadInfo);
            QCOMPARE(kept->description, std::string("First words"));
            after.erase(kept);
        }
        QCOMPARE(int(after.size()), 1);
        const ScreenshotRecord& record = after.front();
        QCOMPARE(record.id == before.front().id, !retake);
        QCOMPARE(record.description, std::string("Second words"));
        QVERIFY(!ScreenshotStore::instance().getScreenshotImage(record.id).isNull());
        if (recordNames.isEmpty()) {
            QVERIFY(!record.isUploaded);
        } else {
            QVERIFY(record.isUploaded && record.uploadInfo);
            QCOMPARE(QString::fromStdString(record.uploadInfo->profileName), recordNames);
            if (outcome == "Issue Updated" || failCreate) {
                QCOMPARE(record.uploadInfo->remoteId, earlier.remoteId);
            } else {
                QVERIFY(record.uploadInfo->remoteId != earlier.remoteId);
                QVERIFY(notices[0].endsWith(QString::fromStdString(record.uploadInfo->remoteId)));
            }
        }
        if (outcome == "Issue Updated") {
            QCOMPARE(int(fake.requests("POST", IssuesPath).size()), 0);
            const auto edits = fake.requests("PATCH", IssuePath);
            QCOMPARE(edits.size(), 1);
            QCOMPARE(edits[0].json()["title"].toString(), QStringLiteral("Second words"));
        }
    }

    // A Retake on a redo, then Cancel: the redone screenshot and its issue stay, and the redo
    // still reopens it.
    void retakeThenCancelKeepsRecord()
    {
        configure(StorageMode::both, "gh");
        Application app;
        QVERIFY(app.initialize());
        submitCapture(app, QStringLiteral("Keep me"));
        const auto before = storedRecords();
        QCOMPARE(int(before.size()), 1);
        fake.clearRequests();
        loggedNotices.clear();

        {
            UiScript script;
            script.dialog(QStringLiteral("Changed my mind"), QStringLiteral("retakeButton"));
            script.drag(DragFrom, DragTo + QPoint(10, 10));
            script.dialog(QStringLiteral("Changed my mind"), QStringLiteral("cancelButton"));
            app.editLastSubmission();
            QVERIFY(script.finished());
        }
        const auto after = storedRecords();
        QCOMPARE(int(after.size()), 1);
        QCOMPARE(after.front().id, before.front().id);
        QVERIFY(after.front().isUploaded);
        QCOMPARE(after.front().uploadInfo, before.front().uploadInfo);
        QVERIFY(!ScreenshotStore::instance().getScreenshotImage(after.front().id).isNull());
        QCOMPARE(noticesOf(loggedNotices), QStringList());
        QCOMPARE(int(fake.requests({}, QStringLiteral("^/repos/")).size()), 0);

        UiScript again;
        again.dialog(QStringLiteral("x"), QStringLiteral("cancelButton"));
        app.editLastSubmission();
        QVERIFY(again.finished());
        QCOMPARE(again.seen[0].text, QStringLiteral("Keep me"));
    }

    // A redo of an uploaded GitHub submission that files no new issue: the earlier issue is
    // closed only when the redo leaves its profile (or retakes), whatever the upload; a failed
    // update creates nothing in its place.
    void redoWithoutNewIssue_data()
    {
        QTest::addColumn<QString>("chosen");      // profile chosen in the redo's dialog
        QTest::addColumn<bool>("retake");         // a Retake in the redo
        QTest::addColumn<int>("redoMode");        // storage mode at the time of the redo
        QTest::addColumn<QStringList>("notices"); // the redo's notices; an entry ending in
                                                  // "*" matches by its beginning
        QTest::addColumn<bool>("earlierClosed");  // the first issue was closed
        QTest::addColumn<bool>("sameRecord");     // the redone record is the one left
        QTest::addColumn<bool>("recordUploaded"); // it still names the first issue

        const QString closed = notice(NotificationType::Info, "Old Issue Deleted",
                                      "Deleted issue from previous provider");
        QTest::newRow("Local Only chosen: issue closed, record cleared")
            << "" << false << int(StorageMode::both)
            << QStringList{closed, notice(NotificationType::Info, "Screenshot Saved",
                                          "No profile selected - screenshot saved locally only.")}
            << true << true << false;
        QTest::newRow("retaken in local-only mode: issue closed, new record")
            << "gh" << true << int(StorageMode::localOnly)
            << QStringList{closed, notice(NotificationType::Info, "Screenshot Saved",
                                          "Screenshot saved locally (upload disabled)")}
            << true << false << false;
        QTest::newRow("same profile in local-only mode: issue kept")
            << "gh" << false << int(StorageMode::localOnly)
            << QStringList{notice(NotificationType::Info, "Screenshot Saved",
                                  "Screenshot saved locally (upload disabled)")}
            << false << true << true;
        QTest::newRow("update fails: nothing created")
            << "gh" << false << int(StorageMode::both)
            << QStringList{notice(NotificationType::Error, "Error", "Failed to update issue: *")}
            << false << true << true;
    }

    void redoWithoutNewIssue()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, retake);
        QFETCH(int, redoMode);
        QFETCH(QStringList, notices);
        QFETCH(bool, earlierClosed);
        QFETCH(bool, sameRecord);
        QFETCH(bool, recordUploaded);

        configure(StorageMode::both, "gh");
        Application app;
        QVERIFY(app.initialize());
        submitCapture(app, QStringLiteral("First words"));
        const auto before = storedRecords();
        QCOMPARE(int(before.size()), 1);
        QVERIFY(before.front().isUploaded && before.front().uploadInfo);
        QVERIFY(ConfigManager::instance().setStorageMode(StorageMode(redoMode)).isSuccess());
        const bool updateFails = notices.first().contains(QLatin1String("update"));
        if (updateFails) {
            fake.failNext("PATCH", IssuePath, FakeTracker::FailKind::Status, 500,
                          R"({"message":"Server Error"})");
        }
        fake.clearRequests();
        loggedNotices.clear();

        UiScript script;
        if (retake) {
            script.dialog(QStringLiteral("Retaken words"), QStringLiteral("retakeButton"));
            script.drag(DragFrom + QPoint(5, 5), DragTo);
        }
        script.dialog(QStringLiteral("Second words"), QStringLiteral("submitButton"), chosen);
        app.editLastSubmission();
        QVERIFY(script.finished());

        const QStringList seen = noticesOf(loggedNotices);
        QCOMPARE(seen.size(), notices.size());
        for (int i = 0; i < notices.size(); ++i) {
            const QString& expected = notices[i];
            QVERIFY2(expected.endsWith('*') ? seen[i].startsWith(expected.chopped(1))
                                            : seen[i] == expected,
                     qPrintable(seen.join('\n')));
        }
        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), 0);
        int closings = 0;
        for (const auto& request : fake.requests("PATCH", IssuePath)) {
            closings += request.json()["state"].toString() == QLatin1String("closed") ? 1 : 0;
        }
        QCOMPARE(closings, earlierClosed ? 1 : 0);

        const auto after = storedRecords();
        QCOMPARE(int(after.size()), 1);
        const ScreenshotRecord& record = after.front();
        QCOMPARE(record.id == before.front().id, sameRecord);
        QCOMPARE(record.description, std::string("Second words"));
        QVERIFY(!ScreenshotStore::instance().getScreenshotImage(record.id).isNull());
        QCOMPARE(record.isUploaded, recordUploaded);
        if (recordUploaded) {
            QCOMPARE(record.uploadInfo, before.front().uploadInfo);
        }
    }

    // Escape in the overlay or Cancel in the dialog of a new capture stores and files nothing,
    // and the previous submission stays redoable.
    void abandonedCapture_data()
    {
        QTest::addColumn<bool>("inOverlay");
        QTest::newRow("Escape in the overlay") << true;
        QTest::newRow("Cancel in the dialog") << false;
    }

    void abandonedCapture()
    {
        QFETCH(bool, inOverlay);
        configure(StorageMode::both, "gh");
        Application app;
        QVERIFY(app.initialize());
        submitCapture(app, QStringLiteral("The one to keep"));
        fake.clearRequests();
        loggedNotices.clear();

        {
            UiScript script;
            if (inOverlay) {
                script.escapeOverlay();
            } else {
                script.drag(DragFrom, DragTo);
                script.dialog(QStringLiteral("Never mind"), QStringLiteral("cancelButton"));
            }
            app.captureScreenshot();
            QVERIFY(script.finished());
        }
        QCOMPARE(int(storedRecords().size()), 1);
        QCOMPARE(temporaryFiles(), QStringList());
        QCOMPARE(noticesOf(loggedNotices), QStringList());
        QCOMPARE(int(fake.requests().size()), 0);

        UiScript redo;
        redo.dialog(QStringLiteral("x"), QStringLiteral("cancelButton"));
        app.editLastSubmission();
        QVERIFY(redo.finished());
        QCOMPARE(redo.seen[0].text, QStringLiteral("The one to keep"));
        QCOMPARE(redo.seen[0].profile, QStringLiteral("gh"));
    }

    // Two Retakes, then Submit: one record, of the last selection, with the text typed last;
    // and while the overlay or the dialog is up no second capture or test capture starts.
    void retakeTwiceAndBusyGuard()
    {
        configure(StorageMode::both, "gh");
        Application app;
        QVERIFY(app.initialize());
        loggedNotices.clear();
        int overlaysSeen = 0;
        UiScript script;
        script.beforeOverlayStep = [&] {
            ++overlaysSeen;
            // Each would open an overlay of its own, which no step handles, and hang the run.
            app.captureScreenshot();
            app.testCapture();
            app.editLastSubmission();
        };
        script.drag(DragFrom, DragTo);
        script.dialog(QStringLiteral("one"), QStringLiteral("retakeButton"));
        script.drag(DragFrom, DragFrom + QPoint(50, 40));
        script.dialog(QStringLiteral("two"), QStringLiteral("retakeButton"));
        script.drag(DragFrom, DragFrom + QPoint(80, 60));
        script.dialog(QStringLiteral("three"), QStringLiteral("submitButton"));
        app.captureScreenshot();
        QVERIFY(script.finished());
        QCOMPARE(overlaysSeen, 3);
        QCOMPARE(script.seen[1].text, QStringLiteral("one"));
        QCOMPARE(script.seen[2].text, QStringLiteral("two"));

        const auto stored = storedRecords();
        QCOMPARE(int(stored.size()), 1);
        QCOMPARE(stored.front().description, std::string("three"));
        QCOMPARE(ScreenshotStore::instance().getScreenshotImage(stored.front().id).size(),
                 QSize(80, 60));
        const auto posts = fake.requests("POST", IssuesPath);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].json()["title"].toString(), QStringLiteral("three"));
        // The system information of the trigger went along.
        QVERIFY(!stored.front().metadata.hostname.empty());
        QVERIFY(posts[0].json()["body"].toString().contains(
            QString::fromStdString(stored.front().metadata.hostname)));

        // The busy flag is down again: a test capture now works, and stores nothing.
        loggedNotices.clear();
        UiScript test;
        test.drag(DragFrom, DragTo);
        app.testCapture();
        QVERIFY(test.finished());
        QCOMPARE(noticesOf(loggedNotices),
                 QStringList{notice(NotificationType::Success, "Test Successful",
                                    "Screenshot selection works! (No image saved)")});
        QCOMPARE(int(storedRecords().size()), 1);
    }

    // A profile switch while the filing waits for its reply: the provider in use stays alive,
    // and the record names the profile the issue went to, not the one active afterwards.
    void profileSwitchDuringFiling()
    {
        configure(StorageMode::both, "gh");
        Application app;
        QVERIFY(app.initialize());
        bool switched = false;
        QTimer watcher;
        watcher.setInterval(0);
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (switched || QApplication::activeModalWidget()) {
                return;
            }
            // Saved but not yet marked uploaded: only while the filing runs.
            const auto stored = storedRecords();
            if (stored.size() == 1 && !stored.front().isUploaded) {
                switched = true;
                app.onProfileSelected(QStringLiteral("board"));
            }
        });
        watcher.start();
        submitCapture(app, QStringLiteral("Switch under me"));
        watcher.stop();
        QVERIFY(switched);

        const auto stored = storedRecords();
        QCOMPARE(int(stored.size()), 1);
        QVERIFY(stored.front().isUploaded && stored.front().uploadInfo);
        QCOMPARE(stored.front().uploadInfo->profileName, std::string("gh"));
        QCOMPARE(stored.front().uploadInfo->providerType, std::string("github"));
        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), 1);
        QCOMPARE(int(fake.requests("POST", CardsPath).size()), 0);
        QCOMPARE(ConfigManager::instance().getConfig().value().activeProfile, std::string("board"));
        QVERIFY(app.currentProvider() && app.currentProvider()->isConfigured());
    }

    void redoMeetsGalleryUpload_data()
    {
        // Which road takes the record first, and where the other one asks: "upload, then redo"
        // (Ctrl+Alt+Z while the gallery's upload waits for the tracker), "redo dialog, then
        // upload" and "redo filing, then upload" (the gallery asks while the redo runs).
        QTest::addColumn<QString>("order");
        QTest::newRow("upload, then redo") << "upload, then redo";
        QTest::newRow("redo dialog, then upload") << "redo dialog, then upload";
        QTest::newRow("redo filing, then upload") << "redo filing, then upload";
    }

    // A redo and a gallery upload of one record: whichever asks second is refused with a notice,
    // so the tracker gets one issue, and the record names it.
    void redoMeetsGalleryUpload()
    {
        QFETCH(QString, order);

        configure(StorageMode::both, "gh");
        Application app;
        QVERIFY(app.initialize());
        // A first filing that fails leaves the last submission stored and not uploaded.
        fake.failNext("POST", IssuesPath, FakeTracker::FailKind::Status, 500,
                      R"({"message":"Server Error"})");
        submitCapture(app, QStringLiteral("Filed once"));
        const auto stored = storedRecords();
        QCOMPARE(int(stored.size()), 1);
        QVERIFY(!stored.front().isUploaded);
        const QString id = QString::fromStdString(stored.front().id);
        fake.clearRequests();
        loggedNotices.clear();
        QSignalSpy uploadFinished(&app, &Application::screenshotUploadFinished);
        const QString uploadRefused = notice(NotificationType::Warning, "Upload In Progress",
                                             "This screenshot is already being uploaded");
        const QString redoRefused =
            notice(NotificationType::Warning, "Upload In Progress",
                   "The last submission is being uploaded; edit it once the upload has finished");

        if (order == "upload, then redo") {
            fake.holdNext("POST", IssuesPath, HoldMs);
            app.onScreenshotUploadRequested(id);
            QTRY_COMPARE_WITH_TIMEOUT(int(fake.requests("POST", IssuesPath).size()), 1, 60000);
            {
                // Would it open, the dialog would be submitted and file a second issue.
                UiScript script;
                script.dialog(QStringLiteral("Redone meanwhile"), QStringLiteral("submitButton"));
                app.editLastSubmission();
                QVERIFY(!script.finished());
            }
            QCOMPARE(noticesOf(loggedNotices), QStringList{redoRefused});
            fake.clearFailures();
            QTRY_COMPARE_WITH_TIMEOUT(uploadFinished.size(), 1, 60000);
            QCOMPARE(uploadFinished[0][1].toBool(), true);
        } else {
            const bool inDialog = order == "redo dialog, then upload";
            if (!inDialog) {
                fake.holdNext("POST", IssuesPath, HoldMs);
            }
            auto askUpload = [&] {
                app.onScreenshotUploadRequested(id);
                QCOMPARE(uploadFinished.size(), 1);
                QCOMPARE(uploadFinished[0][1].toBool(), false);
                fake.clearFailures();
            };
            // The redo's filing waits in a local event loop, where this asks once it is held.
            bool asked = false;
            QTimer watch;
            watch.setInterval(20);
            connect(&watch, &QTimer::timeout, this, [&] {
                if (!asked && !fake.requests("POST", IssuesPath).isEmpty()) {
                    asked = true;
                    askUpload();
                }
            });
            UiScript script;
            script.onDialog([&](QWidget* dialog) {
                if (inDialog) {
                    asked = true;
                    askUpload();
                }
                auto* submit = dialog->findChild<QPushButton*>(QStringLiteral("submitButton"));
                QVERIFY(submit);
                QTest::mouseClick(submit, Qt::LeftButton);
            });
            if (!inDialog) {
                watch.start();
            }
            app.editLastSubmission();
            watch.stop();
            QVERIFY(script.finished());
            QVERIFY(asked);
            const QStringList notices = noticesOf(loggedNotices);
            QCOMPARE(notices.size(), 2);
            QCOMPARE(notices[0], uploadRefused);
            QVERIFY2(notices[1].startsWith(
                         notice(NotificationType::Success, "Issue Created", "Issue created: ")),
                     qPrintable(notices[1]));
            // Nothing more comes for the refused request.
            QVERIFY(app.waitForUploads(60000));
            QCOMPARE(uploadFinished.size(), 1);
        }

        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), 1);
        const auto after = storedRecords();
        QCOMPARE(int(after.size()), 1);
        QVERIFY(after.front().isUploaded && after.front().uploadInfo);
        const std::string remoteId = after.front().uploadInfo->remoteId;
        QVERIFY2(QString::fromStdString(remoteId).endsWith(QLatin1String("/issues/1")),
                 remoteId.c_str());
        if (order != "upload, then redo") {
            return;
        }
        // Once the upload has ended, the redo goes ahead and updates the issue it filed.
        loggedNotices.clear();
        UiScript script;
        script.dialog(QStringLiteral("Redone afterwards"), QStringLiteral("submitButton"));
        app.editLastSubmission();
        QVERIFY(script.finished());
        const QStringList redone = noticesOf(loggedNotices);
        QCOMPARE(redone.size(), 1);
        QVERIFY2(redone[0].contains("|Issue updated: " + QString::fromStdString(remoteId)),
                 qPrintable(redone[0]));
        QVERIFY2(redone[0].startsWith(notice(NotificationType::Success, "Issue Updated", {})),
                 qPrintable(redone[0]));
        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), 1);
        QCOMPARE(int(fake.requests("PATCH", IssuePath).size()), 1);
        QVERIFY(app.waitForUploads(60000));
    }

    // The disk fills up while the issue is filed: the notice names the issue and why its record
    // was not updated, and the screenshot counts as uploaded for the rest of the run, so that the
    // gallery's upload files nothing more.
    void filedOnAFullDisk()
    {
        configure(StorageMode::both, "gh");
        Application app;
        QVERIFY(app.initialize());
        loggedNotices.clear();
        fake.holdNext("POST", IssuesPath, 60000);
        std::unique_ptr<FileSizeLimit> full;
        QTimer watcher;
        watcher.setInterval(20);
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (!full && !fake.requests("POST", IssuesPath).isEmpty()) {
                full = std::make_unique<FileSizeLimit>(1);
                fake.clearFailures();
            }
        });
        watcher.start();
        submitCapture(app, QStringLiteral("Filed on a full disk"));
        watcher.stop();
        QVERIFY(full);
        full.reset();

        const auto stored = storedRecords();
        QCOMPARE(int(stored.size()), 1);
        expectFiledWithoutRecord(stored.front(), noticesOf(loggedNotices),
                                 QStringLiteral("Issue Created"),
                                 QStringLiteral("Issue created: "));
        if (QTest::currentTestFailed()) {
            return;
        }

        QSignalSpy finished(&app, &Application::screenshotUploadFinished);
        app.onScreenshotUploadRequested(QString::fromStdString(stored.front().id));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(noticesOf(loggedNotices).last(),
                 notice(NotificationType::Info, "Info", "Screenshot is already uploaded"));
        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), 1);
        QVERIFY(app.waitForUploads(30000));
    }

    void redoWithoutSubmission()
    {
        configure(StorageMode::both, "gh");
        Application app;
        QVERIFY(app.initialize());
        loggedNotices.clear();
        app.editLastSubmission();
        QCOMPARE(noticesOf(loggedNotices),
                 QStringList{notice(NotificationType::Warning, "No Submission",
                                    "No previous submission to edit")});
    }

    void redoOfRemovedScreenshot()
    {
        configure(StorageMode::both, "");
        Application app;
        QVERIFY(app.initialize());
        submitCapture(app, QStringLiteral("Soon gone"));
        const auto stored = storedRecords();
        QCOMPARE(int(stored.size()), 1);
        QVERIFY(ScreenshotStore::instance().deleteScreenshot(stored.front().id).isSuccess());
        loggedNotices.clear();
        app.editLastSubmission();
        QCOMPARE(noticesOf(loggedNotices),
                 QStringList{notice(NotificationType::Error, "Error",
                                    "Failed to load existing screenshot")});
    }

    void profileChoices()
    {
        configure(StorageMode::both, "gh");
        Application app;
        QVERIFY(app.initialize());
        UiScript script;
        script.drag(DragFrom, DragTo);
        script.dialog(QStringLiteral("Local this time"), QStringLiteral("submitButton"),
                      QStringLiteral(""));
        loggedNotices.clear();
        app.captureScreenshot();
        QVERIFY(script.finished());
        // "Local Only" makes no profile active: saved, not filed.
        QCOMPARE(noticesOf(loggedNotices),
                 QStringList{notice(NotificationType::Info, "Screenshot Saved",
                                    "No profile selected - screenshot saved locally only.")});
        const auto config = ConfigManager::instance().getConfig();
        QVERIFY(config);
        QCOMPARE(config.value().activeProfile, std::string());
        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), 0);
    }
};

QTEST_MAIN(CaptureRoadTest)
#include "CaptureRoadTest.moc"
