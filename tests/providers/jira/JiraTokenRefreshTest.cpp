#include "config/ConfigManager.h"
#include "providers/jira/JiraProvider.h"

#include "FakeTracker.h"
#include "MessageCapture.h"
#include "providers/QtHttpClient.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

using namespace quorvex;
using quorvex::test::FakeDefaults;
using quorvex::test::FakeTracker;
using quorvex::test::RecordedRequest;

namespace {

const char* const kProjectsPath = "^/ex/jira/[^/]+/rest/api/3/project/search$";
const char* const kIssuePath = "^/ex/jira/[^/]+/rest/api/3/issue$";
const char* const kTokenPath = "^/oauth/token$";
// An access token past its hour: the gateway knows it no more.
const char* const kExpiredToken = "jira-expired-access-token";
const QByteArray kUnauthorized = R"({"code":401,"message":"Unauthorized"})";

struct TokenPair {
    std::string access;
    std::string refresh;
};

// Runs `work` on a thread of its own, as an upload worker runs its provider.
std::unique_ptr<QThread> startWorker(std::function<void()> work)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
    thread->start();
    return thread;
}

// Who renewed the pair while a provider's own renewal was on its way.
enum class Rotator {
    SharedProfile, // the provider of another profile holding the same pair, in this process
    OtherProcess,  // another process, which wrote config.json itself
};

} // namespace

Q_DECLARE_METATYPE(Rotator)

// A profile past its access token's hour: Jira answers 401 and the stored refresh token renews it.
class JiraTokenRefreshTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void unauthorizedRenewsOnceAndRetries_data();
    void unauthorizedRenewsOnceAndRetries();
    void failedRenewalReportsTheOriginalError_data();
    void failedRenewalReportsTheOriginalError();
    void refusedRenewalTakesThePairRotatedMeanwhile_data();
    void refusedRenewalTakesThePairRotatedMeanwhile();
    void renewalAndProfileSwitchBothKept();

private:
    TokenPair grant(QJsonObject body);
    TokenPair issueTokens();
    ProfileConfig storeProfile(const TokenPair& tokens, const std::string& name = "Jira work");
    FakeTracker fake;
};

void JiraTokenRefreshTest::initTestCase()
{
    QVERIFY2(fake.start(), qPrintable(fake.errorString()));
    fake.applyEnvironment();
}

void JiraTokenRefreshTest::init()
{
    fake.reset();
}

// One exchange at the token endpoint of the default OAuth app.
TokenPair JiraTokenRefreshTest::grant(QJsonObject body)
{
    body.insert("client_id", FakeDefaults::jiraClientId);
    body.insert("client_secret", FakeDefaults::jiraClientSecret);
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(fake.baseUrl() + "/oauth/token"));
    request.setRawHeader("Content-Type", "application/json");
    const HttpResponse response =
        sendHttpRequest(manager, request, "POST", QJsonDocument(body).toJson());
    const QJsonObject answer = QJsonDocument::fromJson(response.body).object();
    return {answer["access_token"].toString().toStdString(),
            answer["refresh_token"].toString().toStdString()};
}

// The pair a consent with offline_access gives, as the setup dialog gets it.
TokenPair JiraTokenRefreshTest::issueTokens()
{
    const QString code = "refresh-test-code";
    fake.seed(
        {{"atlassian", QJsonObject{{"codes", QJsonArray{QJsonObject{
                                                 {"code", code},
                                                 {"clientId", FakeDefaults::jiraClientId},
                                                 {"redirectUri", "http://127.0.0.1:12321/callback"},
                                                 {"scope", "read:jira-work write:jira-work "
                                                           "offline_access"}}}}}}});
    TokenPair tokens = grant({{"code", code},
                              {"grant_type", "authorization_code"},
                              {"redirect_uri", "http://127.0.0.1:12321/callback"}});
    fake.clearRequests();
    return tokens;
}

ProfileConfig JiraTokenRefreshTest::storeProfile(const TokenPair& tokens, const std::string& name)
{
    ProfileConfig profile;
    profile.name = name;
    profile.providerType = "jira";
    profile.credentials = {{"access_token", tokens.access},
                           {"refresh_token", tokens.refresh},
                           {"client_id", FakeDefaults::jiraClientId},
                           {"client_secret", FakeDefaults::jiraClientSecret},
                           {"cloud_id", FakeDefaults::jiraCloudId},
                           {"project_id", FakeDefaults::jiraProjectId},
                           {"issue_type_id", FakeDefaults::jiraTaskTypeId}};
    const auto stored = ConfigManager::instance().addProfile(profile.name, profile);
    [&] { QVERIFY(!stored.isError()); }();
    return profile;
}

void JiraTokenRefreshTest::unauthorizedRenewsOnceAndRetries_data()
{
    QTest::addColumn<bool>("filing");
    QTest::newRow("listing") << false;
    QTest::newRow("filing an issue") << true;
}

void JiraTokenRefreshTest::unauthorizedRenewsOnceAndRetries()
{
    QFETCH(bool, filing);
    const TokenPair first = issueTokens();
    QVERIFY(!first.refresh.empty());
    const ProfileConfig profile = storeProfile(first);
    const char* path = filing ? "^/ex/jira/[^/]+/rest/api/3/issue$" : kProjectsPath;
    fake.failNext(filing ? "POST" : "GET", path, FakeTracker::FailKind::Status, 401, kUnauthorized);

    JiraProvider provider;
    provider.configure(ProviderConfig{"jira", profile.credentials, {}, {}});
    if (filing) {
        IssueRequest request;
        request.description = "Refreshed";
        const auto created = provider.createIssue(request);
        QVERIFY2(!created.isError(), created.isError() ? created.error().message.c_str() : "");
    } else {
        const auto projects = provider.getProjects(FakeDefaults::jiraCloudId);
        QVERIFY2(!projects.isError(), projects.isError() ? projects.error().message.c_str() : "");
        QVERIFY(!projects.value().empty());
    }

    const auto renewals = fake.requests("POST", kTokenPath);
    QCOMPARE(renewals.size(), 1);
    const QJsonObject renewal = renewals.first().json().object();
    QCOMPARE(renewal["grant_type"].toString(), QString("refresh_token"));
    QCOMPARE(renewal["refresh_token"].toString().toStdString(), first.refresh);
    QCOMPARE(renewal["client_id"].toString(), QString(FakeDefaults::jiraClientId));

    const auto calls = fake.requests(filing ? "POST" : "GET", path);
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls[0].header("authorization").toStdString(), "Bearer " + first.access);
    const std::string renewed = calls[1].header("authorization").mid(7).toStdString();
    QVERIFY(renewed != first.access);
    QCOMPARE(calls[1].status, filing ? 201 : 200);

    // The rotated pair is stored with the profile, encrypted, and read back after a restart.
    const auto reloaded = ConfigManager::instance().loadConfig();
    QVERIFY(!reloaded.isError());
    const ProfileConfig& stored = reloaded.value().profiles.at("Jira work");
    QCOMPARE(stored.credentials.at("access_token"), renewed);
    QVERIFY(stored.credentials.at("refresh_token") != first.refresh);
    QCOMPARE(stored.credentials.at("client_secret"), std::string(FakeDefaults::jiraClientSecret));
    QFile file(QString::fromStdString(ConfigManager::getConfigFilePath().string()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    for (const std::string& secret : {renewed, stored.credentials.at("refresh_token"),
                                      std::string(FakeDefaults::jiraClientSecret)}) {
        QVERIFY(!text.contains(QByteArray::fromStdString(secret)));
    }

    // The renewed token serves the next call without another renewal.
    QVERIFY(!provider.getProjects(FakeDefaults::jiraCloudId).isError());
    QCOMPARE(fake.requests("POST", kTokenPath).size(), 1);
}

void JiraTokenRefreshTest::failedRenewalReportsTheOriginalError_data()
{
    QTest::addColumn<bool>("withRefreshToken");
    QTest::addColumn<int>("renewalStatus");
    QTest::addColumn<bool>("ofProfile"); // the provider knows the stored profile it serves
    QTest::newRow("no refresh token") << false << 0 << false;
    QTest::newRow("refresh token refused") << true << 403 << false;
    QTest::newRow("token endpoint down") << true << 500 << false;
    // The stored pair it reloads after the refusal is the one it had: nothing to retry with.
    QTest::newRow("refused, profile unchanged") << true << 403 << true;
}

void JiraTokenRefreshTest::failedRenewalReportsTheOriginalError()
{
    QFETCH(bool, withRefreshToken);
    QFETCH(int, renewalStatus);
    QFETCH(bool, ofProfile);
    const TokenPair tokens = issueTokens();
    ProfileConfig profile = storeProfile(tokens);
    if (!withRefreshToken) {
        profile.credentials.erase("refresh_token");
    }
    if (renewalStatus != 0) {
        fake.failNext(
            "POST", kTokenPath, FakeTracker::FailKind::Status, renewalStatus,
            R"({"error":"invalid_grant","error_description":"Unknown or invalid refresh token."})");
    }
    fake.failNext("GET", kProjectsPath, FakeTracker::FailKind::Status, 401, kUnauthorized);

    JiraProvider provider;
    provider.configure(ofProfile ? profile.toProviderConfig()
                                 : ProviderConfig{"jira", profile.credentials, {}, {}});
    const auto projects = provider.getProjects(FakeDefaults::jiraCloudId);
    QVERIFY(projects.isError());
    QVERIFY2(projects.error().message.starts_with("Jira API error: "),
             projects.error().message.c_str());
    // The first answer's words, not the renewal's.
    QCOMPARE(projects.error().details, std::string("Unauthorized"));
    QCOMPARE(fake.requests("POST", kTokenPath).size(), withRefreshToken ? 1 : 0);
    QCOMPARE(fake.requests("GET", kProjectsPath).size(), 1);

    // Nothing was rotated.
    const auto reloaded = ConfigManager::instance().loadConfig();
    QCOMPARE(reloaded.value().profiles.at("Jira work").credentials.at("refresh_token"),
             tokens.refresh);
}

void JiraTokenRefreshTest::refusedRenewalTakesThePairRotatedMeanwhile_data()
{
    QTest::addColumn<Rotator>("rotator");
    QTest::newRow("a profile sharing the pair") << Rotator::SharedProfile;
    QTest::newRow("another process") << Rotator::OtherProcess;
}

// The provider's own renewal is held at the token endpoint while someone the renewal gate of its
// profile does not hold back spends the same refresh token: the held one is refused, and the
// provider files with the pair that was stored meanwhile.
void JiraTokenRefreshTest::refusedRenewalTakesThePairRotatedMeanwhile()
{
    QFETCH(Rotator, rotator);
    const TokenPair tokens = issueTokens();
    const ProfileConfig profile = storeProfile({kExpiredToken, tokens.refresh});
    if (rotator == Rotator::SharedProfile) {
        storeProfile({kExpiredToken, tokens.refresh}, "Jira copy");
    }
    fake.holdNext("POST", kTokenPath, 60000);

    Result<std::string> created = Error(ErrorCode::NotAttempted, "");
    const auto worker = startWorker([&] {
        JiraProvider provider;
        provider.configure(profile.toProviderConfig());
        IssueRequest request;
        request.description = "Filed after a refused renewal";
        created = provider.createIssue(request);
    });
    // Should a check fail, the worker still ends before what it uses goes.
    const auto joinWorker = qScopeGuard([&] {
        fake.clearFailures();
        worker->wait();
    });
    QTRY_COMPARE(fake.requests("POST", kTokenPath).size(), 1);

    std::string rotatedAccess;
    if (rotator == Rotator::SharedProfile) {
        JiraProvider copy;
        copy.configure(ConfigManager::instance()
                           .getConfig()
                           .value()
                           .profiles.at("Jira copy")
                           .toProviderConfig());
        const auto projects = copy.getProjects(FakeDefaults::jiraCloudId);
        QVERIFY2(!projects.isError(), projects.isError() ? projects.error().message.c_str() : "");
        const auto stored = ConfigManager::instance().getConfig().value().profiles;
        rotatedAccess = stored.at("Jira copy").credentials.at("access_token");
        // Both profiles held the spent token, so both were given the new pair.
        QCOMPARE(stored.at("Jira work").credentials.at("access_token"), rotatedAccess);
    } else {
        const TokenPair rotated =
            grant({{"grant_type", "refresh_token"},
                   {"refresh_token", QString::fromStdString(tokens.refresh)}});
        QVERIFY(!rotated.refresh.empty());
        rotatedAccess = rotated.access;
        nlohmann::json credentials = nlohmann::json::object();
        for (const auto& [key, value] : profile.credentials) {
            credentials[key] = value;
        }
        credentials["access_token"] = rotated.access;
        credentials["refresh_token"] = rotated.refresh;
        const nlohmann::json file{
            {"activeProfile", profile.name},
            {"profiles",
             {{profile.name,
               {{"credentials", credentials}, {"providerType", "jira"}, {"settings", {}}}}}}};
        std::ofstream(ConfigManager::getConfigFilePath()) << file.dump(2);
    }
    fake.clearFailures();
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 60000);

    QVERIFY2(!created.isError(), created.isError() ? created.error().message.c_str() : "");
    const auto grants = fake.requests("POST", kTokenPath);
    QCOMPARE(grants.size(), 2);
    const auto held = std::find_if(grants.begin(), grants.end(), [](const RecordedRequest& r) {
        return r.injected == QStringLiteral("hold");
    });
    QVERIFY(held != grants.end());
    QCOMPARE(held->status, 403);
    // The expired token, then the one stored meanwhile: the issue is filed once.
    const auto filings = fake.requests("POST", kIssuePath);
    QCOMPARE(filings.size(), 2);
    QCOMPARE(filings[0].status, 401);
    QCOMPARE(filings[1].header("authorization").toStdString(), "Bearer " + rotatedAccess);
    QCOMPARE(filings[1].status, 201);
}

// A profile switch on the GUI thread has read the configuration and not yet saved it when a
// renewal on a worker comes to store the rotated pair: the renewal waits for the switch, and the
// file ends up with both.
void JiraTokenRefreshTest::renewalAndProfileSwitchBothKept()
{
    const TokenPair tokens = issueTokens();
    const ProfileConfig profile = storeProfile({kExpiredToken, tokens.refresh});
    QVERIFY(ConfigManager::instance().setActiveProfile(profile.name).isSuccess());
    QVERIFY(ConfigManager::instance()
                .addProfile("Other", ProfileConfig{"Other", "github", {}, {}})
                .isSuccess());

    MessageCapture log;
    std::unique_ptr<QThread> worker;
    const auto joinWorker = qScopeGuard([&] {
        if (worker) {
            worker->wait();
        }
    });
    ListingResult listed = Error(ErrorCode::NotAttempted, "");
    bool switched = false;
    const auto saved = ConfigManager::instance().update([&](AppConfig& config) {
        worker = startWorker([&] {
            JiraProvider provider;
            provider.configure(profile.toProviderConfig());
            listed = provider.getProjects(FakeDefaults::jiraCloudId);
        });
        // Either the renewal waits for this change, or it has stored its pair over the file this
        // one read, which this save would then undo.
        QTRY_VERIFY_WITH_TIMEOUT(
            worker->isFinished() ||
                log.contains("A configuration change waits for another one to end"),
            60000);
        config.activeProfile = "Other";
        switched = true;
    });
    QVERIFY(switched);
    QVERIFY(saved.isSuccess());
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 60000);
    QVERIFY2(!listed.isError(), listed.isError() ? listed.error().message.c_str() : "");

    const auto grants = fake.requests("POST", kTokenPath);
    QCOMPARE(grants.size(), 1);
    QCOMPARE(grants[0].status, 200);
    const auto reloaded = ConfigManager::instance().loadConfig();
    QVERIFY(reloaded.isSuccess());
    QCOMPARE(reloaded.value().activeProfile, std::string("Other"));
    const StringMap& stored = reloaded.value().profiles.at(profile.name).credentials;
    QVERIFY(stored.at("refresh_token") != tokens.refresh);
    QVERIFY(stored.at("access_token") != kExpiredToken);
    const auto calls = fake.requests("GET", kProjectsPath);
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls[1].header("authorization").toStdString(), "Bearer " + stored.at("access_token"));
}

QTEST_GUILESS_MAIN(JiraTokenRefreshTest)
#include "JiraTokenRefreshTest.moc"
