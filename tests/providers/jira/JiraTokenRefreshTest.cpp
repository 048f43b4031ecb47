#include "config/ConfigManager.h"
#include "providers/jira/JiraProvider.h"

#include "FakeTracker.h"
#include "providers/QtHttpClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTest>
#include <QUrl>

using namespace quorvex;
using quorvex::test::FakeDefaults;
using quorvex::test::FakeTracker;

namespace {

const char* const kProjectsPath = "^/ex/jira/[^/]+/rest/api/3/project/search$";
const char* const kTokenPath = "^/oauth/token$";
const QByteArray kUnauthorized = R"({"code":401,"message":"Unauthorized"})";

struct TokenPair {
    std::string access;
    std::string refresh;
};

} // namespace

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

private:
    TokenPair issueTokens();
    ProfileConfig storeProfile(const TokenPair& tokens);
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
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(fake.baseUrl() + "/oauth/token"));
    request.setRawHeader("Content-Type", "application/json");
    const QJsonObject body{{"client_id", FakeDefaults::jiraClientId},
                           {"client_secret", FakeDefaults::jiraClientSecret},
                           {"code", code},
                           {"grant_type", "authorization_code"},
                           {"redirect_uri", "http://127.0.0.1:12321/callback"}};
    const HttpResponse response =
        sendHttpRequest(manager, request, "POST", QJsonDocument(body).toJson());
    const QJsonObject answer = QJsonDocument::fromJson(response.body).object();
    fake.clearRequests();
    return {answer["access_token"].toString().toStdString(),
            answer["refresh_token"].toString().toStdString()};
}

ProfileConfig JiraTokenRefreshTest::storeProfile(const TokenPair& tokens)
{
    ProfileConfig profile;
    profile.name = "Jira work";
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
    provider.configure(ProviderConfig{"jira", profile.credentials, {}});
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
    QTest::newRow("no refresh token") << false << 0;
    QTest::newRow("refresh token refused") << true << 403;
    QTest::newRow("token endpoint down") << true << 500;
}

void JiraTokenRefreshTest::failedRenewalReportsTheOriginalError()
{
    QFETCH(bool, withRefreshToken);
    QFETCH(int, renewalStatus);
    const TokenPair tokens = issueTokens();
    ProfileConfig profile = storeProfile(tokens);
    if (!withRefreshToken) {
        profile.credentials.erase("refresh_token");
    }
    if (renewalStatus != 0) {
        fake.failNext(
            "POST", kTokenPath, FakeTracker::FailKind::Status, renewalStatus,
            R"({"error":"unauthorized_client","error_description":"refresh_token is invalid"})");
    }
    fake.failNext("GET", kProjectsPath, FakeTracker::FailKind::Status, 401, kUnauthorized);

    JiraProvider provider;
    provider.configure(ProviderConfig{"jira", profile.credentials, {}});
    const auto projects = provider.getProjects(FakeDefaults::jiraCloudId);
    QVERIFY(projects.isError());
    QVERIFY2(projects.error().message.starts_with("Jira API error: "),
             projects.error().message.c_str());
    QCOMPARE(projects.error().details, kUnauthorized.toStdString());
    QCOMPARE(fake.requests("POST", kTokenPath).size(), withRefreshToken ? 1 : 0);
    QCOMPARE(fake.requests("GET", kProjectsPath).size(), 1);

    // Nothing was rotated.
    const auto reloaded = ConfigManager::instance().loadConfig();
    QCOMPARE(reloaded.value().profiles.at("Jira work").credentials.at("refresh_token"),
             tokens.refresh);
}

QTEST_GUILESS_MAIN(JiraTokenRefreshTest)
#include "JiraTokenRefreshTest.moc"
