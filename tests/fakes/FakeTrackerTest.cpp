// The fake tracker over real HTTPS, with a client that trusts only the CA made for it: the
// checks and answers that provider tests rely on, and the ways it can be told to fail.

#include "FakeTracker.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QtTest>
#include <QUrlQuery>

using quorvex::test::FakeDefaults;
using quorvex::test::FakeTracker;
using Headers = QList<QPair<QByteArray, QByteArray>>;

Q_DECLARE_METATYPE(FakeTracker::FailKind)
Q_DECLARE_METATYPE(FakeTracker::CertMode)

namespace {

struct Answer {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray location;
    QByteArray link;
    QByteArray contentType;
    QString reason;

    const QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    const QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
};

QByteArray githubAuth(const char* token = FakeDefaults::githubToken)
{
    return QByteArray("Bearer ") + token;
}

Headers githubHeaders(const QByteArray& authorization = githubAuth())
{
    Headers headers{{"User-Agent", "Quorvex"}, {"Accept", "application/vnd.github.v3+json"}};
    if (!authorization.isEmpty())
        headers.append({"Authorization", authorization});
    return headers;
}

Headers jiraHeaders(const char* token = FakeDefaults::jiraToken)
{
    return {{"Authorization", QByteArray("Bearer ") + token},
            {"Content-Type", "application/json"},
            {"Accept", "application/json"}};
}

QString jiraRest(const QString& path)
{
    return QStringLiteral("/ex/jira/%1/rest/api/3%2").arg(QString(FakeDefaults::jiraCloudId), path);
}

QString trelloPath(const QString& path, const QString& key = FakeDefaults::trelloKey,
                   const QString& token = FakeDefaults::trelloToken)
{
    return path + QStringLiteral("?key=%1&token=%2").arg(key, token);
}

QByteArray jiraIssueBody(const QString& summary)
{
    const QJsonObject paragraph{
        {"type", "paragraph"},
        {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "Whole description"}}}}};
    const QJsonObject fields{
        {"project", QJsonObject{{"id", FakeDefaults::jiraProjectId}}},
        {"issuetype", QJsonObject{{"id", FakeDefaults::jiraTaskTypeId}}},
        {"summary", summary},
        {"description",
         QJsonObject{{"version", 1}, {"type", "doc"}, {"content", QJsonArray{paragraph}}}}};
    return QJsonDocument(QJsonObject{{"fields", fields}}).toJson(QJsonDocument::Compact);
}

QHttpMultiPart* imagePart(const QByteArray& bytes)
{
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("image/png"));
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArray("form-data; name=\"file\"; filename=\"screenshot.png\""));
    part.setBody(bytes);
    multipart->append(part);
    return multipart;
}

} // namespace

class FakeTrackerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void githubCreateIssue_data();
    void githubCreateIssue();
    void githubContents();
    void githubRenamedRepository_data();
    void githubRenamedRepository();
    void jiraCreateIssue_data();
    void jiraCreateIssue();
    void jiraAttachment_data();
    void jiraAttachment();
    void trelloCredentials_data();
    void trelloCredentials();
    void trelloCardLifecycle();
    void recordsRequests();
    void failNext_data();
    void failNext();
    void answerNext();
    void holdNext_data();
    void holdNext();
    void slowAnswers_data();
    void slowAnswers();
    void oauthCodeExchange_data();
    void oauthCodeExchange();
    void atlassianRefreshTokensRotate();
    void pagination();
    void refusedCertificate_data();
    void refusedCertificate();

private:
    Answer send(const QByteArray& verb, const QString& pathOrUrl, const Headers& headers = {},
                const QByteArray& body = {}, QHttpMultiPart* multipart = nullptr,
                const QSslConfiguration* ssl = nullptr, const QString& base = {});

    FakeTracker m_fake;
    QNetworkAccessManager m_manager;
    QSslConfiguration m_ssl;
};

void FakeTrackerTest::initTestCase()
{
    QVERIFY2(m_fake.start(), qPrintable(m_fake.errorString()));
    QVERIFY(m_fake.baseUrl().startsWith(QStringLiteral("https://127.0.0.1:")));
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(m_fake.caFile());
    QCOMPARE(ca.size(), 1);
    m_ssl = QSslConfiguration::defaultConfiguration();
    m_ssl.setCaCertificates(ca); // the test CA and nothing else
    m_manager.setProxy(QNetworkProxy::NoProxy);
}

void FakeTrackerTest::init()
{
    m_fake.reset();
}

Answer FakeTrackerTest::send(const QByteArray& verb, const QString& pathOrUrl,
                             const Headers& headers, const QByteArray& body,
                             QHttpMultiPart* multipart, const QSslConfiguration* ssl,
                             const QString& base)
{
    const QString url = pathOrUrl.startsWith(QStringLiteral("https://"))
                            ? pathOrUrl
                            : (base.isEmpty() ? m_fake.baseUrl() : base) + pathOrUrl;
    QNetworkRequest request{QUrl(url, QUrl::StrictMode)};
    request.setSslConfiguration(ssl ? *ssl : m_ssl);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply* reply = multipart ? m_manager.post(request, multipart)
                                     : m_manager.sendCustomRequest(request, verb, body);
    if (multipart)
        multipart->setParent(reply);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    Answer answer;
    if (!reply->isFinished()) {
        reply->abort();
        answer.error = QNetworkReply::TimeoutError;
    } else {
        answer.error = reply->error();
    }
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.location = reply->rawHeader("Location");
    answer.link = reply->rawHeader("Link");
    answer.contentType = reply->rawHeader("Content-Type");
    answer.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    reply->deleteLater();
    return answer;
}

void FakeTrackerTest::githubCreateIssue_data()
{
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QByteArray good = R"({"title":"Crash on save","body":"Steps","labels":["bug"]})";
    QTest::newRow("bearer token") << githubAuth() << good << 201 << QString();
    QTest::newRow("token scheme") << QByteArray("token ") + FakeDefaults::githubToken << good << 201
                                  << QString();
    QTest::newRow("bad token") << QByteArray("Bearer gho_wrong") << good << 401
                               << "Bad credentials";
    QTest::newRow("no credentials") << QByteArray() << good << 401 << "Requires authentication";
    QTest::newRow("user without access")
        << githubAuth(FakeDefaults::githubOtherToken) << good << 404 << "Not Found";
    QTest::newRow("title missing") << githubAuth() << QByteArray(R"({"body":"Steps"})") << 422
                                   << "Invalid request.\n\n\"title\" wasn't supplied.";
    QTest::newRow("title blank") << githubAuth() << QByteArray(R"({"title":"  "})") << 422
                                 << "Validation Failed";
    QTest::newRow("body not JSON")
        << githubAuth() << QByteArray(R"({"title":)") << 400 << "Problems parsing JSON";
    QTest::newRow("invalid UTF-8")
        << githubAuth() << QByteArray("{\"title\":\"\xC3\"}") << 400 << "Problems parsing JSON";
}

void FakeTrackerTest::githubCreateIssue()
{
    QFETCH(QByteArray, authorization);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, message);

    const Answer answer = send("POST", QStringLiteral("/repos/quorvex-tester/screenshots/issues"),
                               githubHeaders(authorization), body);
    QCOMPARE(answer.status, status);
    const QJsonObject state = m_fake.state();
    const QJsonArray issues = state["github"]["repos"][0]["issues"].toArray(); // screenshots
    if (status == 201) {
        QCOMPARE(answer.object()["number"].toInt(), 1);
        QCOMPARE(answer.object()["html_url"].toString(),
                 m_fake.baseUrl() + "/quorvex-tester/screenshots/issues/1");
        QCOMPARE(answer.object()["labels"][0]["name"].toString(), QStringLiteral("bug"));
        QCOMPARE(issues.size(), 1);
        QCOMPARE(issues[0]["title"].toString(), QStringLiteral("Crash on save"));
    } else {
        QCOMPARE(answer.object()["message"].toString(), message);
        QVERIFY(answer.object()["documentation_url"].toString().startsWith("https://docs."));
        QVERIFY(issues.isEmpty());
    }
}

void FakeTrackerTest::githubContents()
{
    const QString path = QStringLiteral("/repos/quorvex-tester/screenshots/contents/quorvex/"
                                        "screenshots/shot%201.png");
    const QByteArray image("\x89PNG\r\n\x1a\nfake image bytes", 24);
    const QByteArray create =
        QJsonDocument(QJsonObject{{"message", "Upload screenshot"},
                                  {"content", QString::fromLatin1(image.toBase64())}})
            .toJson(QJsonDocument::Compact);

    const Answer created = send("PUT", path, githubHeaders(), create);
    QCOMPARE(created.status, 201);
    const QJsonObject content = created.object()["content"].toObject();
    QCOMPARE(content["path"].toString(), QStringLiteral("quorvex/screenshots/shot 1.png"));
    const Answer download = send("GET", content["download_url"].toString());
    QCOMPARE(download.status, 200);
    QCOMPARE(download.body, image);

    const Answer again = send("PUT", path, githubHeaders(), create);
    QCOMPARE(again.status, 422);
    QCOMPARE(again.object()["message"].toString(),
             QStringLiteral("Invalid request.\n\n\"sha\" wasn't supplied."));

    QJsonObject replace = QJsonDocument::fromJson(create).object();
    replace.insert("sha", content["sha"]);
    QCOMPARE(send("PUT", path, githubHeaders(), QJsonDocument(replace).toJson()).status, 200);
}

void FakeTrackerTest::githubRenamedRepository_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("former"); // how the seed names the earlier address
    QTest::addColumn<QString>("path");   // requested, under /repos/
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("target"); // the Location's path and query

    QTest::newRow("GET, renamed") << QByteArray("GET") << "old-shots"
                                  << "quorvex-tester/old-shots/labels?per_page=5" << 301
                                  << "/repos/quorvex-tester/bug-shots/labels?per_page=5";
    QTest::newRow("POST, renamed")
        << QByteArray("POST") << "old-shots"
        << "quorvex-tester/old-shots/issues" << 307 << "/repos/quorvex-tester/bug-shots/issues";
    QTest::newRow("PUT, transferred") << QByteArray("PUT") << "other-user/shots"
                                      << "other-user/shots/contents/a.png" << 307
                                      << "/repos/quorvex-tester/bug-shots/contents/a.png";
    QTest::newRow("the repository itself")
        << QByteArray("GET") << "old-shots"
        << "quorvex-tester/old-shots" << 301 << "/repos/quorvex-tester/bug-shots";
}

// A repository's former address points to the same path under its present name, as GitHub
// answers it: 301 for reads, 307 for everything else, with a JSON body naming the new address.
void FakeTrackerTest::githubRenamedRepository()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, former);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, target);

    m_fake.seed(
        QJsonObject{{"github", QJsonObject{{"repos", QJsonArray{QJsonObject{
                                                         {"owner", FakeDefaults::githubOwner},
                                                         {"name", "bug-shots"},
                                                         {"renamedFrom", QJsonArray{former}},
                                                     }}}}}});
    Headers headers = githubHeaders();
    const QByteArray body = verb == "GET" ? QByteArray() : QByteArray(R"({"title":"t"})");
    if (!body.isEmpty()) {
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    }
    const Answer moved = send(verb, QStringLiteral("/repos/") + path, headers, body);
    QCOMPARE(moved.status, status);
    const QString location = m_fake.baseUrl() + target;
    QCOMPARE(moved.location, location.toUtf8());
    QCOMPARE(moved.object()["url"].toString(), location);
    QCOMPARE(moved.object()["message"].toString(), status == 301
                                                       ? QStringLiteral("Moved Permanently")
                                                       : QStringLiteral("Temporary Redirect"));
    QVERIFY(moved.object().contains("documentation_url"));
    // Nothing was done at the old address.
    QVERIFY(m_fake.state()["github"].toObject()["repos"].toArray().size() > 0);
    for (const QJsonValue repo : m_fake.state()["github"].toObject()["repos"].toArray()) {
        QVERIFY(repo["issues"].toArray().isEmpty() || repo["name"] != QLatin1String("bug-shots"));
    }
    // Without a token the old name gives nothing away.
    QCOMPARE(send(verb, QStringLiteral("/repos/") + path, {{"User-Agent", "t"}}).status, 401);
}

void FakeTrackerTest::jiraCreateIssue_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("summaryError");

    const QByteArray token = FakeDefaults::jiraToken;
    QTest::newRow("one line") << "Save button does nothing" << token << 201 << QString();
    QTest::newRow("line feed") << "First line\nsecond line" << token << 400
                               << "The summary is invalid because it contains newline "
                                  "characters.";
    QTest::newRow("carriage return") << "First line\rsecond" << token << 400
                                     << "The summary is invalid because it contains newline "
                                        "characters.";
    QTest::newRow("empty") << QString() << token << 400
                           << "You must specify a summary of the issue.";
    QTest::newRow("blank") << "   " << token << 400 << "You must specify a summary of the issue.";
    QTest::newRow("bad token") << "Fine" << QByteArray("expired") << 401 << QString();
}

void FakeTrackerTest::jiraCreateIssue()
{
    QFETCH(QString, summary);
    QFETCH(QByteArray, token);
    QFETCH(int, status);
    QFETCH(QString, summaryError);

    const Answer answer =
        send("POST", jiraRest("/issue"), jiraHeaders(token.constData()), jiraIssueBody(summary));
    QCOMPARE(answer.status, status);
    const QJsonObject body = answer.object();
    if (status == 201) {
        QCOMPARE(body["key"].toString(), QStringLiteral("QV-1"));
        QVERIFY(!body["id"].toString().isEmpty());
        QVERIFY(body["self"].toString().endsWith("/rest/api/3/issue/" + body["id"].toString()));
    } else if (status == 400) {
        QVERIFY(body["errorMessages"].isArray());
        QCOMPARE(body["errors"]["summary"].toString(), summaryError);
    } else {
        QCOMPARE(body, (QJsonObject{{"code", 401}, {"message", "Unauthorized"}}));
    }
}

void FakeTrackerTest::jiraAttachment_data()
{
    QTest::addColumn<QByteArray>("xsrfHeader");
    QTest::addColumn<int>("status");

    QTest::newRow("no-check") << QByteArray("no-check") << 200;
    QTest::newRow("header missing") << QByteArray() << 403;
}

void FakeTrackerTest::jiraAttachment()
{
    QFETCH(QByteArray, xsrfHeader);
    QFETCH(int, status);

    const Answer issue = send("POST", jiraRest("/issue"), jiraHeaders(), jiraIssueBody("Shot"));
    QCOMPARE(issue.status, 201);
    Headers headers{{"Authorization", QByteArray("Bearer ") + FakeDefaults::jiraToken}};
    if (!xsrfHeader.isEmpty())
        headers.append({"X-Atlassian-Token", xsrfHeader});
    const QByteArray image("PNG bytes of the screenshot");
    const Answer answer =
        send("POST", jiraRest("/issue/" + issue.object()["key"].toString() + "/attachments"),
             headers, {}, imagePart(image));
    QCOMPARE(answer.status, status);
    const QJsonObject state = m_fake.state();
    const QJsonArray stored = state["atlassian"]["sites"][0]["issues"][0]["attachments"].toArray();
    if (status == 200) {
        QCOMPARE(answer.array()[0]["filename"].toString(), QStringLiteral("screenshot.png"));
        QCOMPARE(answer.array()[0]["mimeType"].toString(), QStringLiteral("image/png"));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0]["size"].toInt(), image.size());
    } else {
        QCOMPARE(answer.body, QByteArray("XSRF check failed"));
        QVERIFY(stored.isEmpty());
    }
}

void FakeTrackerTest::trelloCredentials_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    const QString key = FakeDefaults::trelloKey;
    const QString token = FakeDefaults::trelloToken;
    QTest::newRow("good") << key << token << 200 << QByteArray();
    QTest::newRow("bad key") << "0000" << token << 401 << QByteArray("invalid key");
    QTest::newRow("empty key") << QString() << token << 401 << QByteArray("invalid key");
    QTest::newRow("bad token") << key << "feed" << 401 << QByteArray("invalid token");
    QTest::newRow("empty token") << key << QString() << 401 << QByteArray("invalid token");
}

void FakeTrackerTest::trelloCredentials()
{
    QFETCH(QString, key);
    QFETCH(QString, token);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    const Answer answer = send("GET", trelloPath("/1/members/me/boards", key, token));
    QCOMPARE(answer.status, status);
    if (status == 200) {
        QCOMPARE(answer.array().size(), 2);
        QCOMPARE(answer.array()[0]["id"].toString(), QString(FakeDefaults::trelloBoardId));
    } else {
        QCOMPARE(answer.body, body);
        QVERIFY(answer.contentType.startsWith("text/plain"));
    }
}

void FakeTrackerTest::trelloCardLifecycle()
{
    const Answer labels = send(
        "GET", trelloPath(QStringLiteral("/1/boards/%1/labels").arg(FakeDefaults::trelloBoardId)));
    QCOMPARE(labels.status, 200);
    bool sawNullColour = false;
    for (const QJsonValue label : labels.array())
        sawNullColour |= label["id"].toString() == FakeDefaults::trelloColourlessLabelId &&
                         label.toObject().contains("color") && label["color"].isNull();
    QVERIFY(sawNullColour);

    const QByteArray card =
        QJsonDocument(QJsonObject{{"name", "Login fails"},
                                  {"desc", "Steps\n\n---\n"},
                                  {"idList", FakeDefaults::trelloListId},
                                  {"pos", "top"},
                                  {"idLabels", FakeDefaults::trelloUrgentLabelId}})
            .toJson(QJsonDocument::Compact);
    const Headers json{{"Content-Type", "application/json"}};
    const Answer created = send("POST", trelloPath("/1/cards"), json, card);
    QCOMPARE(created.status, 200);
    const QString id = created.object()["id"].toString();
    const QString shortLink = created.object()["shortLink"].toString();
    QCOMPARE(created.object()["url"].toString(),
             m_fake.baseUrl() + "/c/" + shortLink + "/1-login-fails");
    QCOMPARE(created.object()["labels"][0]["color"].toString(), QStringLiteral("red"));

    const Answer missingList = send("POST", trelloPath("/1/cards"), json, R"({"name":"x"})");
    QCOMPARE(missingList.status, 400);
    QCOMPARE(missingList.body, QByteArray("invalid value for idList"));

    QCOMPARE(send("PUT", trelloPath("/1/cards/" + shortLink), json, R"({"name":"Renamed"})")
                 .object()["name"]
                 .toString(),
             QStringLiteral("Renamed"));

    const QByteArray boundary = "----WebKitFormBoundary1700000000";
    const QByteArray multipart = "--" + boundary +
                                 "\r\nContent-Disposition: form-data; name=\"file\"; "
                                 "filename=\"shot.png\"\r\nContent-Type: image/png\r\n\r\nPNG" +
                                 "\r\n--" + boundary + "--\r\n";
    const Answer attached =
        send("POST", trelloPath("/1/cards/" + id + "/attachments"),
             {{"Content-Type", "multipart/form-data; boundary=" + boundary}}, multipart);
    QCOMPARE(attached.status, 200);
    QCOMPARE(attached.object()["bytes"].toInt(), 3);
    QCOMPARE(attached.object()["mimeType"].toString(), QStringLiteral("image/png"));

    QCOMPARE(send("DELETE", trelloPath("/1/cards/" + id)).status, 200);
    QCOMPARE(send("GET", trelloPath("/1/cards/" + id)).status, 404);
    const QJsonObject state = m_fake.state();
    QVERIFY(state["trello"]["cards"].toArray().isEmpty());

    const Answer readOnly = send(
        "POST", trelloPath("/1/cards", FakeDefaults::trelloKey, FakeDefaults::trelloReadOnlyToken),
        json, card);
    QCOMPARE(readOnly.status, 401);
}

void FakeTrackerTest::recordsRequests()
{
    const QByteArray body = R"({"name":"Ünïcode ✓","idList":"5f0000000000000000000101"})";
    QCOMPARE(send("POST", trelloPath("/1/cards"),
                  {{"Content-Type", "application/json"}, {"X-Quorvex-Test", "Yes"}}, body)
                 .status,
             200);
    send("GET", QStringLiteral("/repos/quorvex-tester/screen%20shots/issues?state=all"),
         githubHeaders());

    const QList<quorvex::test::RecordedRequest> all = m_fake.requests();
    QCOMPARE(all.size(), 2);
    const auto& trello = all[0];
    QCOMPARE(trello.service, QStringLiteral("trello"));
    QCOMPARE(trello.method, QByteArray("POST"));
    QCOMPARE(trello.path, QStringLiteral("/1/cards"));
    QCOMPARE(trello.queryItems.size(), 2);
    QCOMPARE(trello.queryItems[0].first, QStringLiteral("key")); // key first, then token
    QCOMPARE(trello.queryValue("token"), QString(FakeDefaults::trelloToken));
    QCOMPARE(trello.header("x-quorvex-test"), QByteArray("Yes"));
    QCOMPARE(trello.header("CONTENT-TYPE"), QByteArray("application/json"));
    QVERIFY(!trello.hasHeader("X-Atlassian-Token"));
    QCOMPARE(trello.body, body);
    QCOMPARE(trello.status, 200);

    const auto& github = all[1];
    QCOMPARE(github.path, QStringLiteral("/repos/quorvex-tester/screen%20shots/issues"));
    QCOMPARE(github.rawQuery, QStringLiteral("state=all"));
    QCOMPARE(github.status, 404);
    QCOMPARE(m_fake.requests("GET", QStringLiteral("^/repos/")).size(), 1);

    m_fake.clearRequests();
    QVERIFY(m_fake.requests().isEmpty());
}

void FakeTrackerTest::failNext_data()
{
    QTest::addColumn<FakeTracker::FailKind>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("times");

    QTest::newRow("status") << FakeTracker::FailKind::Status << 503 << QByteArray("Service busy")
                            << 1;
    QTest::newRow("broken JSON") << FakeTracker::FailKind::BrokenJson << 0 << QByteArray() << 1;
    // Qt sends a request again when the server closes before answering, a few times at most;
    // a rule that holds for every try shows the client what a dead server looks like.
    QTest::newRow("closed") << FakeTracker::FailKind::Close << 0 << QByteArray() << 0;
    QTest::newRow("truncated") << FakeTracker::FailKind::Truncated << 0 << QByteArray() << 1;
    QTest::newRow("redirect") << FakeTracker::FailKind::Redirect << 307 << QByteArray() << 1;
}

void FakeTrackerTest::failNext()
{
    QFETCH(FakeTracker::FailKind, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, times);

    const QString elsewhere = QStringLiteral("https://localhost:1/elsewhere");
    if (kind == FakeTracker::FailKind::Redirect) {
        m_fake.redirectNext("GET", QStringLiteral("^/user$"), elsewhere);
    } else {
        m_fake.failNext("GET", QStringLiteral("^/user$"), kind, status, body, times);
    }
    const Answer failed = send("GET", QStringLiteral("/user"), githubHeaders());
    switch (kind) {
    case FakeTracker::FailKind::Status:
        QCOMPARE(failed.status, 503);
        QCOMPARE(failed.body, body);
        break;
    case FakeTracker::FailKind::BrokenJson: {
        QCOMPARE(failed.status, 200);
        QJsonParseError error;
        QJsonDocument::fromJson(failed.body, &error);
        QVERIFY(error.error != QJsonParseError::NoError);
        break;
    }
    case FakeTracker::FailKind::Close:
        QCOMPARE(failed.status, 0);
        QCOMPARE(failed.error, QNetworkReply::RemoteHostClosedError);
        m_fake.clearFailures();
        break;
    case FakeTracker::FailKind::Truncated:
        QCOMPARE(failed.status, 200);
        QVERIFY(failed.error != QNetworkReply::NoError);
        break;
    case FakeTracker::FailKind::Redirect:
        QCOMPARE(failed.status, 307);
        QCOMPARE(failed.location, elsewhere.toUtf8());
        QVERIFY(failed.body.isEmpty());
        break;
    case FakeTracker::FailKind::Hold:
    case FakeTracker::FailKind::Stall:
    case FakeTracker::FailKind::Trickle:
        QFAIL("these answer late: see holdNext and slowAnswers");
        break;
    case FakeTracker::FailKind::Endless:
    case FakeTracker::FailKind::Huge:
        QFAIL("these never end or are too large to read here: see floodNext");
        break;
    }
    QVERIFY(!m_fake.requests().isEmpty());
    QVERIFY(!m_fake.requests().constFirst().injected.isEmpty());

    const Answer next = send("GET", QStringLiteral("/user"), githubHeaders());
    QCOMPARE(next.status, 200);
    QCOMPARE(next.object()["login"].toString(), QString(FakeDefaults::githubLogin));
    QVERIFY(m_fake.requests().constLast().injected.isEmpty());
}

// A proxy's answer: every part of it as given, once.
void FakeTrackerTest::answerNext()
{
    m_fake.answerNext("GET", QStringLiteral("^/user$"), 302, "Acc\xE8s",
                      "text/plain; charset=iso-8859-1", QStringLiteral("https://localhost:1/login"),
                      "Go Elsewhere");
    const Answer answered = send("GET", QStringLiteral("/user"), githubHeaders());
    QCOMPARE(answered.status, 302);
    QCOMPARE(answered.body, QByteArray("Acc\xE8s"));
    QCOMPARE(answered.contentType, QByteArray("text/plain; charset=iso-8859-1"));
    QCOMPARE(answered.location, QByteArray("https://localhost:1/login"));
    QCOMPARE(answered.reason, QStringLiteral("Go Elsewhere"));

    const Answer next = send("GET", QStringLiteral("/user"), githubHeaders());
    QCOMPARE(next.status, 200);
    QCOMPARE(next.reason, QStringLiteral("OK"));
}

void FakeTrackerTest::holdNext_data()
{
    QTest::addColumn<FakeTracker::FailKind>("kind");
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<bool>("releaseEarly"); // clearFailures() while the answer is held
    QTest::addColumn<int>("status");

    QTest::newRow("held for its time") << FakeTracker::FailKind::Hold << 1500 << false << 200;
    // Far longer than the client waits: only the release can bring the answer.
    QTest::newRow("released by clearFailures")
        << FakeTracker::FailKind::Hold << 600000 << true << 200;
    QTest::newRow("a failure held back") << FakeTracker::FailKind::Status << 1500 << false << 503;
}

void FakeTrackerTest::holdNext()
{
    QFETCH(FakeTracker::FailKind, kind);
    QFETCH(int, holdMs);
    QFETCH(bool, releaseEarly);
    QFETCH(int, status);

    const QString path = QStringLiteral("^/user$");
    if (kind == FakeTracker::FailKind::Hold) {
        m_fake.holdNext("GET", path, holdMs);
    } else {
        m_fake.failNext("GET", path, kind, status, "Service busy", 1, holdMs);
    }
    // The request is on record, unanswered, while its answer waits.
    bool seenHeld = false;
    QTimer probe;
    probe.setInterval(20);
    connect(&probe, &QTimer::timeout, this, [&] {
        const auto held = m_fake.requests("GET", path);
        if (seenHeld || held.size() != 1 || held[0].status != 0) {
            return;
        }
        seenHeld = true;
        QCOMPARE(held[0].injected, kind == FakeTracker::FailKind::Hold ? QStringLiteral("hold")
                                                                       : QStringLiteral("status"));
        if (releaseEarly) {
            m_fake.clearFailures();
        }
    });
    probe.start();
    QElapsedTimer clock;
    clock.start();
    const Answer answer = send("GET", QStringLiteral("/user"), githubHeaders());
    const qint64 waited = clock.elapsed();
    probe.stop();

    QVERIFY(seenHeld);
    QCOMPARE(answer.status, status);
    if (status == 200) {
        QCOMPARE(answer.object()["login"].toString(), QString(FakeDefaults::githubLogin));
    }
    if (!releaseEarly) {
        QVERIFY2(waited >= holdMs, qPrintable(QString::number(waited)));
    }
    QCOMPARE(m_fake.requests().constFirst().status, status);

    // The rule is used up: the next request is answered at once.
    QCOMPARE(send("GET", QStringLiteral("/user"), githubHeaders()).status, 200);
    QVERIFY(m_fake.requests().constLast().injected.isEmpty());
}

void FakeTrackerTest::slowAnswers_data()
{
    QTest::addColumn<FakeTracker::FailKind>("kind");
    QTest::addColumn<int>("minimumMs");
    QTest::addColumn<bool>("complete");

    QTest::newRow("stalled after the headers") << FakeTracker::FailKind::Stall << 1500 << false;
    QTest::newRow("trickled") << FakeTracker::FailKind::Trickle << 1000 << true;
}

// A stall holds the headers' promise back and then closes; a trickle keeps its promise, late.
void FakeTrackerTest::slowAnswers()
{
    QFETCH(FakeTracker::FailKind, kind);
    QFETCH(int, minimumMs);
    QFETCH(bool, complete);

    const QString path = QStringLiteral("^/user$");
    if (kind == FakeTracker::FailKind::Stall) {
        m_fake.failNext("GET", path, kind, 0, "{\"login\":", 1, minimumMs);
    } else {
        m_fake.trickleNext("GET", path, minimumMs / 5, 5);
    }
    QElapsedTimer clock;
    clock.start();
    const Answer answer = send("GET", QStringLiteral("/user"), githubHeaders());
    const qint64 waited = clock.elapsed();

    QCOMPARE(answer.status, 200);
    QVERIFY2(waited >= minimumMs, qPrintable(QString::number(waited)));
    if (complete) {
        QCOMPARE(answer.error, QNetworkReply::NoError);
        QCOMPARE(answer.object()["login"].toString(), QString(FakeDefaults::githubLogin));
    } else {
        QVERIFY(answer.error != QNetworkReply::NoError);
    }
    QCOMPARE(m_fake.requests().constFirst().injected, kind == FakeTracker::FailKind::Stall
                                                          ? QStringLiteral("stall")
                                                          : QStringLiteral("trickle"));
    QCOMPARE(send("GET", QStringLiteral("/user"), githubHeaders()).status, 200);
}

void FakeTrackerTest::oauthCodeExchange_data()
{
    QTest::addColumn<QString>("authorizePath");
    QTest::addColumn<QString>("tokenPath");
    QTest::addColumn<QJsonObject>("tokenBody");
    QTest::addColumn<QString>("apiPath");
    QTest::addColumn<int>("reusedCodeStatus");

    const QString redirect = QStringLiteral("http://127.0.0.1:12321/callback");
    QUrlQuery github;
    github.setQueryItems({{"client_id", FakeDefaults::githubClientId},
                          {"redirect_uri", redirect},
                          {"scope", "repo"},
                          {"state", "s-1"}});
    QTest::newRow("github") << "/login/oauth/authorize?" + github.toString(QUrl::FullyEncoded)
                            << "/login/oauth/access_token"
                            << QJsonObject{{"client_id", FakeDefaults::githubClientId},
                                           {"client_secret", FakeDefaults::githubClientSecret}}
                            << "/user" << 200; // GitHub reports the error in a 200 answer

    QUrlQuery atlassian;
    atlassian.setQueryItems({{"audience", "api.atlassian.com"},
                             {"client_id", FakeDefaults::jiraClientId},
                             {"scope", "read:jira-user read:jira-work write:jira-work"},
                             {"redirect_uri", redirect},
                             {"state", "s-1"},
                             {"response_type", "code"},
                             {"prompt", "consent"}});
    QTest::newRow("atlassian") << "/authorize?" + atlassian.toString(QUrl::FullyEncoded)
                               << "/oauth/token"
                               << QJsonObject{{"client_id", FakeDefaults::jiraClientId},
                                              {"client_secret", FakeDefaults::jiraClientSecret},
                                              {"grant_type", "authorization_code"},
                                              {"redirect_uri", redirect}}
                               << "/oauth/token/accessible-resources" << 403;
}

void FakeTrackerTest::oauthCodeExchange()
{
    QFETCH(QString, authorizePath);
    QFETCH(QString, tokenPath);
    QFETCH(QJsonObject, tokenBody);
    QFETCH(QString, apiPath);
    QFETCH(int, reusedCodeStatus);

    const Answer authorize = send("GET", authorizePath);
    QCOMPARE(authorize.status, 302);
    const QUrl callback(QString::fromUtf8(authorize.location));
    QCOMPARE(callback.toString(QUrl::RemoveQuery),
             QStringLiteral("http://127.0.0.1:12321/callback"));
    const QUrlQuery returned(callback);
    QCOMPARE(returned.queryItemValue("state"), QStringLiteral("s-1"));
    tokenBody.insert("code", returned.queryItemValue("code"));

    const Headers headers{{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    const QByteArray request = QJsonDocument(tokenBody).toJson(QJsonDocument::Compact);
    const Answer token = send("POST", tokenPath, headers, request);
    QCOMPARE(token.status, 200);
    const QString accessToken = token.object()["access_token"].toString();
    QVERIFY(!accessToken.isEmpty());

    const Answer reused = send("POST", tokenPath, headers, request);
    QCOMPARE(reused.status, reusedCodeStatus);
    QVERIFY(reused.object().contains("error"));
    QVERIFY(!reused.object().contains("access_token"));

    const Answer api =
        send("GET", apiPath,
             {{"Authorization", "Bearer " + accessToken.toUtf8()}, {"User-Agent", "Quorvex"}});
    QCOMPARE(api.status, 200);
}

// As Atlassian's rotating refresh tokens: each exchange answers a new pair and disables the
// refresh token it spent, while the access tokens issued before keep working.
void FakeTrackerTest::atlassianRefreshTokensRotate()
{
    const QString redirect = QStringLiteral("http://127.0.0.1:12321/callback");
    m_fake.seed(
        {{"atlassian", QJsonObject{{"codes", QJsonArray{QJsonObject{
                                                 {"code", "rotation-code"},
                                                 {"clientId", FakeDefaults::jiraClientId},
                                                 {"redirectUri", redirect},
                                                 {"scope", "read:jira-work offline_access"}}}}}}});
    const Headers headers{{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    const auto exchange = [&](QJsonObject grant) {
        grant.insert("client_id", FakeDefaults::jiraClientId);
        grant.insert("client_secret", FakeDefaults::jiraClientSecret);
        return send("POST", QStringLiteral("/oauth/token"), headers,
                    QJsonDocument(grant).toJson(QJsonDocument::Compact));
    };
    const auto refresh = [&](const QString& token) {
        return exchange({{"grant_type", "refresh_token"}, {"refresh_token", token}});
    };
    const auto sitesStatus = [&](const QString& token) {
        return send("GET", QStringLiteral("/oauth/token/accessible-resources"),
                    {{"Authorization", "Bearer " + token.toUtf8()}})
            .status;
    };

    const Answer first = exchange({{"grant_type", "authorization_code"},
                                   {"code", "rotation-code"},
                                   {"redirect_uri", redirect}});
    QCOMPARE(first.status, 200);
    const QString firstRefresh = first.object()["refresh_token"].toString();
    QVERIFY(!firstRefresh.isEmpty());

    const Answer second = refresh(firstRefresh);
    QCOMPARE(second.status, 200);
    const QString secondRefresh = second.object()["refresh_token"].toString();
    QVERIFY(!secondRefresh.isEmpty());
    QVERIFY(secondRefresh != firstRefresh);
    QVERIFY(second.object()["access_token"].toString() !=
            first.object()["access_token"].toString());
    QCOMPARE(sitesStatus(second.object()["access_token"].toString()), 200);
    QCOMPARE(sitesStatus(first.object()["access_token"].toString()), 200);

    const Answer reused = refresh(firstRefresh);
    QCOMPARE(reused.status, 403);
    QCOMPARE(reused.object()["error"].toString(), QStringLiteral("invalid_grant"));
    QVERIFY(!reused.object().contains("access_token"));

    // The refusal spent nothing: the newest refresh token still works, once.
    QCOMPARE(refresh(secondRefresh).status, 200);
    QCOMPARE(refresh(secondRefresh).status, 403);
}

void FakeTrackerTest::pagination()
{
    const QString labels = QStringLiteral("/repos/quorvex-tester/screenshots/labels");
    const Answer first = send("GET", labels + "?per_page=2", githubHeaders());
    QCOMPARE(first.array().size(), 2);
    QVERIFY(first.link.contains(
        QString("<" + m_fake.baseUrl() + labels + "?per_page=2&page=2>; rel=\"next\"").toUtf8()));
    const Answer second = send("GET", labels + "?per_page=2&page=2", githubHeaders());
    QCOMPARE(second.array().size(), 1);
    QVERIFY(!second.link.contains("rel=\"next\""));

    const Answer projects = send("GET", jiraRest("/project/search?maxResults=1"), jiraHeaders());
    QCOMPARE(projects.object()["values"].toArray().size(), 1);
    QCOMPARE(projects.object()["total"].toInt(), 2);
    QCOMPARE(projects.object()["isLast"].toBool(), false);
    const QString nextPage = projects.object()["nextPage"].toString();
    QVERIFY(nextPage.contains("startAt=1"));
    const Answer last = send("GET", nextPage, jiraHeaders());
    QCOMPARE(last.object()["isLast"].toBool(), true);
    QVERIFY(!last.object().contains("nextPage"));
}

void FakeTrackerTest::refusedCertificate_data()
{
    QTest::addColumn<FakeTracker::CertMode>("mode");
    QTest::newRow("unknown CA") << FakeTracker::CertMode::Untrusted;
    QTest::newRow("other host") << FakeTracker::CertMode::WrongHost;
}

void FakeTrackerTest::refusedCertificate()
{
    QFETCH(FakeTracker::CertMode, mode);

    FakeTracker refused({mode});
    QVERIFY2(refused.start(), qPrintable(refused.errorString()));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(QSslCertificate::fromPath(refused.caFile()));
    const Answer answer =
        send("GET", QStringLiteral("/user"), githubHeaders(), {}, nullptr, &ssl, refused.baseUrl());
    QCOMPARE(answer.error, QNetworkReply::SslHandshakeFailedError);
    QCOMPARE(answer.status, 0);
    QVERIFY(refused.requests().isEmpty());
    QTRY_VERIFY(refused.tlsFailureCount() > 0);
}

QTEST_GUILESS_MAIN(FakeTrackerTest)
#include "FakeTrackerTest.moc"
