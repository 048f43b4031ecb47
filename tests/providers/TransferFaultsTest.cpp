// What all three providers do when the tracker's server misbehaves in transport, over real
// HTTPS to the fake tracker: a redirect must not carry the credentials or the issue to another
// host (while one on the same host, as for a renamed repository, is followed), a silent server must
// not hold a filing forever while a slow one that keeps sending is waited for, and a server that
// cannot be reached or whose certificate is refused fails every call, saying why. The stall timeout
// is shortened for this process (QUORVEX_STALL_TIMEOUT_MS in CMakeLists.txt).

#include "EnvOverride.h"
#include "FakeTracker.h"
#include "ProviderFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quorvex;
using namespace quorvex::test;

namespace {

const QString jiraAttachmentPath = QStringLiteral("/attachments$");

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
    void renamedRepository();
    void redirectLoop_data();
    void redirectLoop();
    void redirectWithoutLocation_data();
    void redirectWithoutLocation();
    void stalledTransfers_data();
    void stalledTransfers();
    void slowServerIsWaitedFor_data();
    void slowServerIsWaitedFor();
    void unreachableServer_data();
    void unreachableServer();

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
    QTest::addColumn<int>("status");         // of the redirect
    QTest::addColumn<int>("code");           // what createIssue gives; 0: success
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("posts"); // how many POSTs the redirected path receives

    const QString issues = infoOf(Tracker::GitHub).createPath;
    QTest::newRow("GitHub, to another host")
        << Tracker::GitHub << issues << "elsewhere" << 307 << 302 << "Request failed: 307" << 1;
    QTest::newRow("GitHub, down to http")
        << Tracker::GitHub << issues << "http" << 307 << 302 << "Request failed: 307" << 1;
    // A 307 asks for the same request again, elsewhere on the same host: filed once.
    QTest::newRow("GitHub, on the same host")
        << Tracker::GitHub << issues << "same" << 307 << 0 << "" << 2;
    QTest::newRow("GitHub, 308 on the same host")
        << Tracker::GitHub << issues << "same" << 308 << 0 << "" << 2;
    // Followed, a 303 would turn the POST into a GET that files nothing.
    QTest::newRow("GitHub, 303 on the same host")
        << Tracker::GitHub << issues << "same" << 303 << 302 << "Request failed: 303" << 1;
    QTest::newRow("Jira, to another host")
        << Tracker::Jira << infoOf(Tracker::Jira).createPath << "elsewhere" << 307 << 302
        << "Jira API error: Redirect not followed" << 1;
    // A failed attachment leaves the issue standing.
    QTest::newRow("Jira attachment, to another host")
        << Tracker::Jira << jiraAttachmentPath << "elsewhere" << 307 << 0 << "" << 1;
    // libcurl does not follow at all; a 3xx answer is no card.
    QTest::newRow("Trello, to another host")
        << Tracker::Trello << infoOf(Tracker::Trello).createPath << "elsewhere" << 307 << 302
        << "Failed to create Trello card" << 1;
}

// Whatever the tracker's server redirects to, nothing reaches another host or plain http.
void TransferFaultsTest::redirects()
{
    QFETCH(Tracker, tracker);
    QFETCH(QString, redirected);
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(int, posts);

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
    m_fake.redirectNext("POST", redirected, location, status);

    const auto provider = configuredProvider(tracker);
    const auto created = provider->createIssue(request(tracker == Tracker::Jira));

    QVERIFY(m_elsewhere.requests().isEmpty());
    QVERIFY(!plain.hasPendingConnections());
    QCOMPARE(m_fake.requests("POST", redirected).size(), posts);
    if (code == 0) {
        QVERIFY2(created.isSuccess(), whyNot(created));
        return;
    }
    QVERIFY(created.isError());
    QCOMPARE(created.error().code, code);
    QCOMPARE(QString::fromStdString(created.error().message), message);
}

// A profile made before its repository was renamed keeps filing into it: GitHub answers the old
// address with 307 for the issue, the screenshot and the link comment, and with 301 for reads.
void TransferFaultsTest::renamedRepository()
{
    const QString owner = FakeDefaults::githubOwner;
    m_fake.seed(
        QJsonObject{{"github", QJsonObject{{"repos", QJsonArray{QJsonObject{
                                                         {"owner", owner},
                                                         {"name", "bug-shots"},
                                                         {"renamedFrom", QJsonArray{"old-shots"}},
                                                     }}}}}});
    GithubProvider provider;
    ProviderConfig config = defaultConfig(Tracker::GitHub);
    config.credentials["repo"] = "old-shots";
    provider.configure(config);

    const auto created = provider.createIssue(request(true));
    QVERIFY2(created.isSuccess(), whyNot(created));
    QVERIFY2(!provider.attachmentFailure(), provider.attachmentFailure()->details.c_str());

    QJsonObject renamed;
    for (const QJsonValue repo : m_fake.state()["github"].toObject()["repos"].toArray()) {
        if (repo["name"] == QLatin1String("bug-shots")) {
            renamed = repo.toObject();
        }
    }
    const QJsonArray issues = renamed["issues"].toArray();
    QCOMPARE(issues.size(), 1);
    QCOMPARE(issues[0]["title"].toString(), QStringLiteral("Save button does nothing"));
    QCOMPARE(renamed["files"].toObject().size(), 1);
    QCOMPARE(issues[0]["comments"].toArray().size(), 1);
    const QString old = QStringLiteral("^/repos/%1/old-shots/").arg(owner);
    const auto redirected = m_fake.requests("", old);
    QVERIFY(!m_fake.requests("POST", old + "issues$").isEmpty());
    QVERIFY(!m_fake.requests("PUT", old + "contents/").isEmpty());
    for (const RecordedRequest& sent : redirected) {
        QCOMPARE(sent.status, sent.method == "GET" ? 301 : 307);
    }
    // Each redirected request reached the new address once, with its body.
    for (const RecordedRequest& sent : redirected) {
        QString path = sent.path;
        path.replace(QStringLiteral("/old-shots/"), QStringLiteral("/bug-shots/"));
        const auto followed = m_fake.requests(
            sent.method, QLatin1Char('^') + QRegularExpression::escape(path) + QLatin1Char('$'));
        QCOMPARE(followed.size(), 1);
        QCOMPARE(followed[0].body, sent.body);
    }
}

void TransferFaultsTest::redirectLoop_data()
{
    QTest::addColumn<Tracker>("tracker");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("GitHub, 301") << Tracker::GitHub << 301 << "Request failed: 301";
    QTest::newRow("GitHub, 307") << Tracker::GitHub << 307 << "Request failed: 307";
    QTest::newRow("Jira, 302") << Tracker::Jira << 302 << "Jira API error: Too many redirects";
}

// A server that keeps sending the request back to itself is given up after a few hops.
void TransferFaultsTest::redirectLoop()
{
    QFETCH(Tracker, tracker);
    QFETCH(int, status);
    QFETCH(QString, message);

    const auto provider = configuredProvider(tracker);
    // The first listing is a GET, which any redirect status may send on.
    m_fake.redirectNext("GET", QStringLiteral("^/"), m_fake.baseUrl() + "/loop", status, 0);
    const auto listed = firstListing(tracker, *provider);
    m_fake.clearFailures();

    QVERIFY(listed.isError());
    QCOMPARE(listed.error().code, 302);
    QCOMPARE(QString::fromStdString(listed.error().message), message);
    QVERIFY2(QString::fromStdString(listed.error().details).contains("Too many redirects"),
             whyNot(listed));
    QCOMPARE(m_fake.requests().size(), 6); // the first request and five hops
}

void TransferFaultsTest::redirectWithoutLocation_data()
{
    QTest::addColumn<Tracker>("tracker");
    QTest::newRow("GitHub") << Tracker::GitHub;
    QTest::newRow("Jira") << Tracker::Jira;
    QTest::newRow("Trello") << Tracker::Trello;
}

// A redirect that names no place says so, not that it sent the request back where it came from.
void TransferFaultsTest::redirectWithoutLocation()
{
    QFETCH(Tracker, tracker);

    const auto provider = configuredProvider(tracker);
    m_fake.redirectNext("GET", QStringLiteral("^/"), QString(), 302);
    const auto listed = firstListing(tracker, *provider);
    m_fake.clearFailures();

    QVERIFY(listed.isError());
    const QString said = QString::fromStdString(listed.error().withDetails());
    QVERIFY2(said.contains("Redirect not followed: " + m_fake.baseUrl() +
                           " answered 302 without a Location"),
             qPrintable(said));
    QVERIFY2(!said.contains("sent it to"), qPrintable(said));
    QCOMPARE(m_fake.requests().size(), 1);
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

void TransferFaultsTest::unreachableServer_data()
{
    QTest::addColumn<Tracker>("tracker");
    QTest::addColumn<QString>("failure");      // "refused", or the certificate's fault
    QTest::addColumn<QString>("message");      // a prefix of what createIssue gives
    QTest::addColumn<QString>("probeMessage"); // a prefix of what validateCredentials gives
    QTest::addColumn<bool>("causeInDetails");  // whether the details name the certificate
    // Handshakes the server sees fail, of the three calls: libcurl checks the host name only
    // after a handshake that succeeded.
    QTest::addColumn<int>("refusedHandshakes");

    const QString github = QStringLiteral("Request failed: 0");
    const QString githubProbe = QStringLiteral("Failed to validate credentials: Request failed: 0");
    const QString jira = QStringLiteral("Jira API error: ");
    const QString trello = QStringLiteral("Failed to create Trello card");
    // Trello's check tells an answer that never came from refused credentials.
    const QString trelloProbe = QStringLiteral("Trello could not be reached");
    QTest::newRow("GitHub, connection refused")
        << Tracker::GitHub << "refused" << github << githubProbe << false << 0;
    QTest::newRow("GitHub, unknown CA")
        << Tracker::GitHub << "unknown CA" << github << githubProbe << true << 3;
    QTest::newRow("GitHub, certificate for another host")
        << Tracker::GitHub << "another host" << github << githubProbe << true << 3;
    QTest::newRow("Jira, connection refused")
        << Tracker::Jira << "refused" << jira << "" << false << 0;
    QTest::newRow("Jira, unknown CA")
        << Tracker::Jira << "unknown CA" << jira + "SSL handshake failed: "
        << "" << true << 3;
    QTest::newRow("Jira, certificate for another host")
        << Tracker::Jira << "another host" << jira << "" << true << 3;
    // The provider's details are the transport's message; the log line carries the cause.
    QTest::newRow("Trello, connection refused")
        << Tracker::Trello << "refused" << trello << trelloProbe << false << 0;
    QTest::newRow("Trello, unknown CA")
        << Tracker::Trello << "unknown CA" << trello << trelloProbe << false << 3;
    QTest::newRow("Trello, certificate for another host")
        << Tracker::Trello << "another host" << trello << trelloProbe << false << 0;
}

// Filing, the credentials probe and the first listing each fail as a transport error; the
// message stays the provider's own, no secret shows, and nothing reaches a server whose
// certificate is refused (though its CA may be trusted).
void TransferFaultsTest::unreachableServer()
{
    QFETCH(Tracker, tracker);
    QFETCH(QString, failure);
    QFETCH(QString, message);
    QFETCH(QString, probeMessage);
    QFETCH(bool, causeInDetails);
    QFETCH(int, refusedHandshakes);

    std::unique_ptr<FakeTracker> other;
    std::unique_ptr<EnvOverride> api;
    std::unique_ptr<EnvOverride> trusted;
    if (failure == QLatin1String("refused")) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QByteArray url = "https://127.0.0.1:" + QByteArray::number(closed.serverPort());
        closed.close();
        api = std::make_unique<EnvOverride>(infoOf(tracker).apiVariable, url);
    } else {
        FakeTracker::Options options;
        options.certMode = failure == QLatin1String("unknown CA")
                               ? FakeTracker::CertMode::Untrusted
                               : FakeTracker::CertMode::WrongHost;
        other = std::make_unique<FakeTracker>(options);
        QVERIFY2(other->start(), qPrintable(other->errorString()));
        api = std::make_unique<EnvOverride>(infoOf(tracker).apiVariable, other->baseUrl().toUtf8());
        // The CA the other server's clients are given: it did not sign the certificate, or
        // signed it for another host.
        trusted = std::make_unique<EnvOverride>("QUORVEX_EXTRA_CA_FILE", other->caFile().toUtf8());
    }

    const auto provider = configuredProvider(tracker);
    const auto created = provider->createIssue(request(false));
    const auto probed = provider->validateCredentials(defaultConfig(tracker));
    const auto listed = firstListing(tracker, *provider);

    QVERIFY(created.isError());
    QCOMPARE(created.error().code, 302);
    // Qt's own text may follow.
    QVERIFY2(QString::fromStdString(created.error().message).startsWith(message),
             created.error().message.c_str());
    QVERIFY(!created.error().details.empty());
    QVERIFY(probed.isError());
    QCOMPARE(probed.error().code, tracker == Tracker::Trello ? 302 : 301);
    QVERIFY2(QString::fromStdString(probed.error().message).startsWith(probeMessage),
             probed.error().message.c_str());
    QVERIFY(listed.isError());
    QCOMPARE(listed.error().code, 302);
    for (const Error& error : {created.error(), probed.error(), listed.error()}) {
        const QString text = QString::fromStdString(error.message + "\n" + error.details);
        for (const QString& secret : secretsOf(tracker)) {
            QVERIFY2(!text.contains(secret), qPrintable(text));
        }
    }
    const QString details = QString::fromStdString(created.error().details);
    QCOMPARE(details.contains(QStringLiteral("certificate")), causeInDetails);
    if (other) {
        QVERIFY2(logged().contains(QStringLiteral("certificate"), Qt::CaseInsensitive),
                 qPrintable(logged()));
        // The fake notes a failed handshake on its own thread, a moment after the client gave
        // up.
        QTRY_VERIFY(other->tlsFailureCount() >= refusedHandshakes);
        QVERIFY(other->requests().isEmpty());
    }
}

QTEST_GUILESS_MAIN(TransferFaultsTest)
#include "TransferFaultsTest.moc"
