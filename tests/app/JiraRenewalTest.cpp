// A Jira profile whose access token has expired, with the application's providers: background
// uploads side by side and a capture filing afterwards, against the fake tracker, whose refresh
// tokens work once as Atlassian's rotating ones do.

#include "app/Application.h"
#include "FilingFixture.h"

#include "config/ConfigManager.h"
#include "storage/ScreenshotStore.h"

#include "FakeTracker.h"

#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace quorvex;
using namespace quorvex::test;

namespace {

const QString TokenPath = QStringLiteral("^/oauth/token$");
const char* const ExpiredToken = "jira-expired-access-token";
const char* const RefreshToken = "jira-refresh-token-of-the-consent";
const QPoint DragFrom(20, 30);
const QPoint DragTo(220, 180);

// The tokens each answer of the fake went out for, by status.
QMap<int, QStringList> tokensByStatus(const QList<RecordedRequest>& requests)
{
    QMap<int, QStringList> tokens;
    for (const RecordedRequest& request : requests) {
        tokens[request.status].append(QString::fromUtf8(request.header("authorization").mid(7)));
    }
    return tokens;
}

} // namespace

class JiraRenewalTest : public QObject {
    Q_OBJECT

    FakeTracker fake;

    // The active Jira profile "jira", an hour after its consent: the access token is no longer
    // valid, the refresh token is.
    void configureExpired()
    {
        fake.addJiraRefreshToken(RefreshToken);
        AppConfig config;
        ProfileConfig profile = jiraProfile("jira");
        profile.credentials["access_token"] = ExpiredToken;
        profile.credentials["refresh_token"] = RefreshToken;
        profile.credentials["client_id"] = FakeDefaults::jiraClientId;
        profile.credentials["client_secret"] = FakeDefaults::jiraClientSecret;
        config.profiles["jira"] = profile;
        config.activeProfile = "jira";
        QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());
    }

    std::string storedAccessToken() { return credentialInForce("access_token"); }

    std::string credentialInForce(const char* key)
    {
        return ConfigManager::instance().getConfig().value().profiles.at("jira").credentials.at(
            key);
    }

    // The profile's credentials as config.json holds them.
    static StringMap credentialsOnDisk()
    {
        std::ifstream in(ConfigManager::getConfigFilePath(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const auto config = ConfigManager::parseConfig(text);
        return config ? config.value().profiles.at("jira").credentials : StringMap{};
    }

    std::vector<std::string> storeSamples(int count)
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(200, 90, 30));
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i) {
            auto saved = ScreenshotStore::instance().saveScreenshot(
                QPixmap::fromImage(image), "Batch " + std::to_string(i), SystemMetadata());
            ids.push_back(saved ? saved.value().id : std::string());
        }
        return ids;
    }

private slots:
    void initTestCase() { startFake(fake); }

    void init() { beginCleanRun(fake); }

    void cleanup() { endCleanRun(); }

    void batchUploadAfterExpiry_data()
    {
        QTest::addColumn<int>("count");
        // Some wait in the queue, holding the pair copied before the renewal, and start once a
        // running one has finished, after the renewal.
        QTest::addColumn<bool>("someQueued");
        QTest::newRow("3 at once") << 3 << false;
        QTest::newRow("10 at once") << 10 << true;
    }

    // Every upload files its screenshot, and the refresh token is spent exactly once.
    void batchUploadAfterExpiry()
    {
        QFETCH(int, count);
        QFETCH(bool, someQueued);
        configureExpired();
        Application app;
        QVERIFY(app.initialize());
        const std::vector<std::string> ids = storeSamples(count);
        QSignalSpy finished(&app, &Application::screenshotUploadFinished);
        for (const std::string& id : ids) {
            QVERIFY(!id.empty());
            app.onScreenshotUploadRequested(QString::fromStdString(id));
        }
        QTRY_COMPARE_WITH_TIMEOUT(int(finished.size()), count, 120000);
        for (const auto& arguments : finished) {
            QVERIFY2(arguments[1].toBool(), qPrintable(loggedNotices.join('\n')));
        }
        for (const std::string& id : ids) {
            QVERIFY(ScreenshotStore::instance().getScreenshot(id).value().isUploaded);
        }

        const auto grants = fake.requests("POST", TokenPath);
        QCOMPARE(grants.size(), 1);
        QCOMPARE(grants[0].status, 200);
        const QString renewed = QString::fromStdString(storedAccessToken());
        QVERIFY(renewed != QLatin1String(ExpiredToken));
        // The uploads that met the expired token waited for the one renewal; the others started
        // with the stored pair.
        const QMap<int, QStringList> filings = tokensByStatus(fake.requests("POST", JiraIssuePath));
        QCOMPARE(filings.keys(), (QList<int>{201, 401}));
        QCOMPARE(filings[201], QStringList(count, renewed));
        QCOMPARE(filings[401], QStringList(filings[401].size(), QLatin1String(ExpiredToken)));
        if (someQueued) {
            QVERIFY2(filings[401].size() < count, qPrintable(filings[401].join(' ')));
        }
        qInfo("%d uploads: %d refresh grant(s), %d answered 401", count, int(grants.size()),
              int(filings[401].size()));
        QVERIFY(app.waitForUploads(30000));
    }

    // A renewal while config.json cannot be replaced (a folder in its place, as a full disk
    // refuses it): the issue is filed, its notice warns that the renewed sign-in is not stored and
    // why, and the pair in force reaches the file with the next save, or at the end of the run.
    void renewedPairStoredLater_data()
    {
        QTest::addColumn<bool>("atExit");
        QTest::newRow("the next save") << false;
        QTest::newRow("the end of the run") << true;
    }
    void renewedPairStoredLater()
    {
        QFETCH(bool, atExit);
        configureExpired();
        Application app;
        QVERIFY(app.initialize());
        const std::vector<std::string> ids = storeSamples(1);
        namespace fs = std::filesystem;
        const fs::path file = ConfigManager::getConfigFilePath();
        fs::remove(file);
        fs::create_directory(file);
        loggedNotices.clear();

        QSignalSpy finished(&app, &Application::screenshotUploadFinished);
        app.onScreenshotUploadRequested(QString::fromStdString(ids.front()));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QVERIFY(finished[0][1].toBool());
        QCOMPARE(fake.requests("POST", TokenPath).size(), 1);
        QCOMPARE(fake.requests("POST", JiraIssuePath).back().status, 201);
        const std::string refresh = credentialInForce("refresh_token");
        QVERIFY(refresh != RefreshToken);
        const QStringList notices = noticesOf(loggedNotices);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].startsWith(
                     notice(NotificationType::Warning, "Uploaded", "Screenshot uploaded: ")) &&
                     notices[0].contains(QString::fromStdString(
                         "\nThe renewed sign-in of profile \"jira\" could not be stored: Failed "
                         "to open config file for writing (" +
                         file.string() + ": " + std::strerror(EISDIR) + ")")),
                 qPrintable(notices[0]));

        fs::remove(file);
        if (atExit) {
            QVERIFY(app.waitForUploads(30000));
        } else {
            QVERIFY(ConfigManager::instance().setStorageMode(StorageMode::both).isSuccess());
        }
        const StringMap stored = credentialsOnDisk();
        QCOMPARE(stored.at("refresh_token"), refresh);
        QCOMPARE(stored.at("access_token"), storedAccessToken());
        QVERIFY(ConfigManager::instance().unstoredRotations().empty());
    }

    // The controller's own provider was built with the expired pair before a background upload
    // renewed it; its next filing uses the stored pair and meets no 401.
    void captureFilingAfterBackgroundRenewal()
    {
        configureExpired();
        Application app;
        QVERIFY(app.initialize());
        const std::vector<std::string> ids = storeSamples(1);
        QSignalSpy finished(&app, &Application::screenshotUploadFinished);
        app.onScreenshotUploadRequested(QString::fromStdString(ids.front()));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QVERIFY(finished[0][1].toBool());
        QCOMPARE(fake.requests("POST", TokenPath).size(), 1);
        QVERIFY(app.waitForUploads(30000));
        fake.clearRequests();

        UiScript script;
        script.drag(DragFrom, DragTo);
        script.dialog(QStringLiteral("Filed with the renewed pair"),
                      QStringLiteral("submitButton"));
        app.captureScreenshot();
        QVERIFY(script.finished());

        const QString renewed = QString::fromStdString(storedAccessToken());
        const QMap<int, QStringList> filings = tokensByStatus(fake.requests("POST", JiraIssuePath));
        QCOMPARE(filings.keys(), QList<int>{201});
        QCOMPARE(filings[201], QStringList{renewed});
        QCOMPARE(fake.requests("POST", TokenPath).size(), 0);
        QCOMPARE(fake.requests("", QStringLiteral("/attachments$")).size(), 1);
        QCOMPARE(fake.requests("", QStringLiteral("/attachments$")).front().status, 200);
    }
};

QTEST_MAIN(JiraRenewalTest)
#include "JiraRenewalTest.moc"
