// What all three providers do when the tracker's server misbehaves in transport, over real
// HTTPS to the fake tracker: a redirect must not carry the credentials or the issue to another
// host, a silent server must not hold a filing forever while a slow one that keeps sending is
// waited for, and a refused certificate says why. The stall timeout is shortened for this
// process (QUORVEX_STALL_TIMEOUT_MS in CMakeLists.txt).

#include "EnvOverride.h"
#include "FakeTracker.h"
#include "providers/github/GithubProvider.h"
#include "providers/jira/JiraProvider.h"
#include "providers/trello/TrelloProvider.h"

#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quorvex;
using quorvex::test::FakeDefaults;
using quorvex::test::FakeTracker;

namespace {

enum class Tracker { GitHub, Jira, Trello };

// The create request of each tracker, and the variable that points its API at a server.
struct TrackerInfo {
    QString createPath;
    const char* apiVariable;
};

TrackerInfo infoOf(Tracker tracker)
{
    switch (tracker) {
    case Tracker::GitHub:
        return {QStringLiteral("^/repos/[^/]+/[^/]+/issues$"), "QUORVEX_GITHUB_API_URL"};
    case Tracker::Jira:
        return {QStringLiteral("^/ex/jira/[^/]+/rest/api/3/issue$"), "QUORVEX_ATLASSIAN_API_URL"};
    case Tracker::Trello:
        break;
    }
    return {QStringLiteral("^/1/cards$"), "QUORVEX_TRELLO_API_URL"};
}

const QString jiraAttachmentPath = QStringLiteral("/attachments$");

std::unique_ptr<Provider> configuredProvider(Tracker tracker)
{
    ProviderConfig config;
    std::unique_ptr<Provider> provider;
    switch (tracker) {
    case Tracker::GitHub:
        provider = std::make_unique<GithubProvider>();
        config.credentials = {{"access_token", FakeDefaults::githubToken},
                              {"owner", FakeDefaults::githubOwner},
                              {"repo", FakeDefaults::githubRepo}};
        break;
    case Tracker::Jira:
        provider = std::make_unique<JiraProvider>();
        config.credentials = {{"access_token", FakeDefaults::jiraToken},
                              {"cloud_id", FakeDefaults::jiraCloudId},
                              {"project_id", FakeDefaults::jiraProjectId},
                              {"issue_type_id", FakeDefaults::jiraTaskTypeId}};
        break;
    case Tracker::Trello:
        provider = std::make_unique<TrelloProvider>();
        config.credentials = {{"api_key", FakeDefaults::trelloKey},
                              {"token", FakeDefaults::trelloToken},
                              {"board_id", FakeDefaults::trelloBoardId},
                              {"list_id", FakeDefaults::trelloListId}};
        break;
    }
    config.providerType = provider->type();
    provider->configure(config);
    return provider;
}

// The warnings the code under test logs through Qt's message handler.
QMutex logMutex;
QStringList loggedWarnings;
QtMessageHandler previousHandler = nullptr;

void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg) {
        const QMutexLocker lock(&logMutex);
        loggedWarnings.append(message);
    }
    previousHandler(type, context, message);
}

// What went wrong, for a failed check's message; Qt Test builds the message also on success.
template <typename T> const char* whyNot(const Result<T>& result)
{
    return result.isError() ? result.error().details.c_str() : "";
}

QString logged()
{
    const QMutexLocker lock(&logMutex);
    return loggedWarnings.join(QLatin1Char('\n'));
}

} // namespace

class TransferFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void redirects_data();
    void redirects();
    void stalledTransfers_data();
    void stalledTransfers();
    void slowServerIsWaitedFor_data();
    void slowServerIsWaitedFor();
    void refusedCertificateSaysWhy_data();
    void refusedCertificateSaysWhy();

private:
    IssueRequest request(bool withScreenshot) const;

    FakeTracker m_fake;
    FakeTracker m_elsewhere; // another host, which must never hear from the providers
    QTemporaryDir m_files;
    QString m_screenshot;
};

void TransferFaultsTest::initTestCase()
{
    QVERIFY2(m_fake.start(), qPrintable(m_fake.errorString()));
    QVERIFY2(m_elsewhere.start(), qPrintable(m_elsewhere.errorString()));
    m_fake.applyEnvironment();
    // Both servers are trusted, so a redirect to the other one would go through if followed.
    QVERIFY(m_files.isValid());
    QFile bundle(m_files.filePath(QStringLiteral("both-cas.pem")));
    QVERIFY(bundle.open(QIODevice::WriteOnly));
    for (const QString& ca : {m_fake.caFile(), m_elsewhere.caFile()}) {
        QFile file(ca);
        QVERIFY(file.open(QIODevice::ReadOnly));
        bundle.write(file.readAll());
    }
    bundle.close();
    qputenv("QUORVEX_EXTRA_CA_FILE", bundle.fileName().toUtf8());

    m_screenshot = m_files.filePath(QStringLiteral("shot.png"));
    QFile image(m_screenshot);
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.write("\x89PNG\r\n\x1A\n");
    image.close();
    previousHandler = qInstallMessageHandler(collectWarnings);
}

void TransferFaultsTest::init()
{
    m_fake.reset();
    m_elsewhere.reset();
    const QMutexLocker lock(&logMutex);
    loggedWarnings.clear();
}

IssueRequest TransferFaultsTest::request(bool withScreenshot) const
{
    IssueRequest issue;
    issue.description = "Save button does nothing";
    issue.metadata.hostname = "build-host";
    if (withScreenshot) {
        issue.screenshot.format = "png";
        issue.screenshot.filePath = m_screenshot.toStdString();
    }
    return issue;
}

void TransferFaultsTest::redirects_data()
{
    QTest::addColumn<Tracker>("tracker");
    QTest::addColumn<QString>("redirected"); // path pattern of the request that is redirected
    QTest::addColumn<QString>("target");     // "elsewhere", "http" or "same"
    QTest::addColumn<int>("code");           // what createIssue gives; 0: success
    QTest::addColumn<QString>("message");

    const QString issues = infoOf(Tracker::GitHub).createPath;
    QTest::newRow("GitHub, to another host")
        << Tracker::GitHub << issues << "elsewhere" << 302 << "Request failed: 307";
    QTest::newRow("GitHub, down to http")
        << Tracker::GitHub << issues << "http" << 302 << "Request failed: 307";
    // None is followed: a re-sent POST could file the issue twice.
    QTest::newRow("GitHub, on the same host")
        << Tracker::GitHub << issues << "same" << 302 << "Request failed: 307";
    QTest::newRow("Jira, to another host")
        << Tracker::Jira << infoOf(Tracker::Jira).createPath << "elsewhere" << 302
        << "Jira API error: Redirect not followed";
    // A failed attachment leaves the issue standing.
    QTest::newRow("Jira attachment, to another host")
        << Tracker::Jira << jiraAttachmentPath << "elsewhere" << 0 << "";
    // libcurl does not follow at all; an empty 3xx answer is no card.
    QTest::newRow("Trello, to another host")
        << Tracker::Trello << infoOf(Tracker::Trello).createPath << "elsewhere" << 303
        << "Invalid response from Trello";
}

// Whatever the tracker's server redirects to, nothing reaches another host or plain http.
void TransferFaultsTest::redirects()
{
    QFETCH(Tracker, tracker);
    QFETCH(QString, redirected);
    QFETCH(QString, target);
    QFETCH(int, code);
    QFETCH(QString, message);

    QTcpServer plain;
    QVERIFY(plain.listen(QHostAddress::LocalHost));
    QString location;
    if (target == QLatin1String("elsewhere")) {
        location = m_elsewhere.baseUrl() + QStringLiteral("/landing");
    } else if (target == QLatin1String("http")) {
        location = QStringLiteral("http://127.0.0.1:%1/landing").arg(plain.serverPort());
    } else {
        location = m_fake.baseUrl() + QStringLiteral("/repos/%1/%2/issues")
                                          .arg(FakeDefaults::githubOwner, FakeDefaults::githubRepo);
    }
    m_fake.redirectNext("POST", redirected, location);

    const auto provider = configuredProvider(tracker);
    const auto created = provider->createIssue(request(tracker == Tracker::Jira));

    QVERIFY(m_elsewhere.requests().isEmpty());
    QVERIFY(!plain.hasPendingConnections());
    QCOMPARE(m_fake.requests("POST", redirected).size(), 1);
    if (code == 0) {
        QVERIFY2(created.isSuccess(), whyNot(created));
        return;
    }
    QVERIFY(created.isError());
    QCOMPARE(created.error().code, code);
    QCOMPARE(QString::fromStdString(created.error().message), message);
}

void TransferFaultsTest::stalledTransfers_data()
{
    QTest::addColumn<Tracker>("tracker");
    QTest::addColumn<QString>("phase"); // "connect", "answer" (before any header) or "body"
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("details");

    const QString noProgress = QStringLiteral("No progress for 2 seconds");
    QTest::newRow("GitHub, silent at connect") << Tracker::GitHub << "connect"
                                               << "Request failed: 0" << noProgress;
    QTest::newRow("GitHub, never answers") << Tracker::GitHub << "answer"
                                           << "Request failed: 0" << noProgress;
    QTest::newRow("GitHub, silent in the body") << Tracker::GitHub << "body"
                                                << "Request failed: 201" << noProgress;
    QTest::newRow("Jira, silent at connect") << Tracker::Jira << "connect"
                                             << "Jira API error: Operation canceled" << noProgress;
    QTest::newRow("Jira, never answers") << Tracker::Jira << "answer"
                                         << "Jira API error: Operation canceled" << noProgress;
    QTest::newRow("Jira, silent in the body") << Tracker::Jira << "body"
                                              << "Jira API error: Operation canceled" << noProgress;
    // The Trello provider hands on the transport's message as its details.
    QTest::newRow("Trello, silent at connect") << Tracker::Trello << "connect"
                                               << "Failed to create Trello card"
                                               << "Failed to connect";
    QTest::newRow("Trello, never answers") << Tracker::Trello << "answer"
                                           << "Failed to create Trello card"
                                           << "Failed to receive response";
    QTest::newRow("Trello, silent in the body") << Tracker::Trello << "body"
                                                << "Failed to create Trello card"
                                                << "Failed to receive response";
}

// A transfer that moves nothing for the stall timeout fails with the provider's own message.
void TransferFaultsTest::stalledTransfers()
{
    QFETCH(Tracker, tracker);
    QFETCH(QString, phase);
    QFETCH(QString, message);
    QFETCH(QString, details);

    const TrackerInfo info = infoOf(tracker);
    QTcpServer silent; // accepts connections and never says a word
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    std::unique_ptr<EnvOverride> api;
    if (phase == QLatin1String("connect")) {
        api = std::make_unique<EnvOverride>(
            info.apiVariable, "https://127.0.0.1:" + QByteArray::number(silent.serverPort()));
    } else if (phase == QLatin1String("answer")) {
        m_fake.holdNext("POST", info.createPath, 600000);
    } else {
        m_fake.failNext("POST", info.createPath, FakeTracker::FailKind::Stall,
                        tracker == Tracker::Jira || tracker == Tracker::GitHub ? 201 : 200,
                        "{\"id\":", 1, 600000);
    }

    const auto provider = configuredProvider(tracker);
    const auto created = provider->createIssue(request(false));
    m_fake.clearFailures();

    QVERIFY(created.isError());
    QCOMPARE(created.error().code, 302);
    QCOMPARE(QString::fromStdString(created.error().message), message);
    QVERIFY2(QString::fromStdString(created.error().details).contains(details), whyNot(created));
    QVERIFY2(logged().contains(QStringLiteral("No progress for 2 seconds")), qPrintable(logged()));
}

void TransferFaultsTest::slowServerIsWaitedFor_data()
{
    QTest::addColumn<Tracker>("tracker");
    QTest::newRow("GitHub") << Tracker::GitHub;
    QTest::newRow("Jira") << Tracker::Jira;
    QTest::newRow("Trello") << Tracker::Trello;
}

// An answer that takes longer than the stall timeout but never pauses that long goes through.
void TransferFaultsTest::slowServerIsWaitedFor()
{
    QFETCH(Tracker, tracker);

    m_fake.trickleNext("POST", infoOf(tracker).createPath, 700, 5);
    const auto provider = configuredProvider(tracker);
    const auto created = provider->createIssue(request(false));
    QVERIFY2(created.isSuccess(), whyNot(created));
    QCOMPARE(m_fake.requests("POST", infoOf(tracker).createPath).constFirst().injected,
             QStringLiteral("trickle"));
}

void TransferFaultsTest::refusedCertificateSaysWhy_data()
{
    QTest::addColumn<Tracker>("tracker");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("causeInDetails");

    QTest::newRow("GitHub") << Tracker::GitHub << "Request failed: 0" << true;
    QTest::newRow("Jira") << Tracker::Jira << "Jira API error: SSL handshake failed: " << true;
    // The provider's details are the transport's message; the log line carries the cause.
    QTest::newRow("Trello") << Tracker::Trello << "Failed to create Trello card" << false;
}

// The message stays as it was; the details and the log say what was wrong with the certificate.
void TransferFaultsTest::refusedCertificateSaysWhy()
{
    QFETCH(Tracker, tracker);
    QFETCH(QString, message);
    QFETCH(bool, causeInDetails);

    FakeTracker untrusted({FakeTracker::CertMode::Untrusted});
    QVERIFY2(untrusted.start(), qPrintable(untrusted.errorString()));
    const EnvOverride api(infoOf(tracker).apiVariable, untrusted.baseUrl().toUtf8());

    const auto provider = configuredProvider(tracker);
    const auto created = provider->createIssue(request(false));

    QVERIFY(created.isError());
    QCOMPARE(created.error().code, 302);
    // Qt's own text may follow.
    QVERIFY2(QString::fromStdString(created.error().message).startsWith(message),
             created.error().message.c_str());
    const QString details = QString::fromStdString(created.error().details);
    if (causeInDetails) {
        QVERIFY2(details.contains(QStringLiteral("certificate")), qPrintable(details));
    }
    QVERIFY2(logged().contains(QStringLiteral("certificate"), Qt::CaseInsensitive),
             qPrintable(logged()));
    QVERIFY(untrusted.requests().isEmpty());
}

QTEST_GUILESS_MAIN(TransferFaultsTest)
#include "TransferFaultsTest.moc"
