// The limits every request to a tracker runs under, in both transports (Qt's for GitHub and Jira,
// libcurl's for Trello), over real HTTPS to the fake tracker: an answer too large to be real is
// cut off without being kept in memory, a listing too long to be real fails without being
// held whole, a request that never completes ends at the total time
// limit however steadily it trickles, and nothing is sent to an address that is not https. The
// total time limit is shortened for this process (QUORVEX_REQUEST_TIMEOUT_MS in CMakeLists.txt).

#include "EnvOverride.h"
#include "FakeTracker.h"
#include "MessageCapture.h"
#include "ProviderFixture.h"

#include "providers/Endpoints.h"
#include "providers/oauth/OAuthFlow.h"
#include "providers/QtHttpClient.h"
#include "providers/trello/TrelloHttpClient.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace quorvex;
using namespace quorvex::test;

namespace {

template <typename T> QString whole(const Result<T>& result)
{
    return result.isError()
               ? QString::fromStdString(result.error().message + "\n" + result.error().details)
               : QStringLiteral("(success)");
}

// A line of /proc/self/status in KiB.
qint64 statusKiB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':')) {
            return line.mid(field.size() + 1).trimmed().split(' ').constFirst().toLongLong();
        }
    }
    return -1;
}

// Lets VmHWM start again from the present resident size.
bool resetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// True when the first connection `server` accepts is one made after the call: a connection
// from the code under test would have queued before it.
bool noConnectionBefore(QTcpServer& server)
{
    QTcpSocket marker;
    marker.connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (!marker.waitForConnected(30000) || !server.waitForNewConnection(30000)) {
        return false;
    }
    const QTcpSocket* first = server.nextPendingConnection();
    return first && first->peerPort() == marker.localPort();
}

constexpr qint64 MiB = qint64(1024) * 1024;

} // namespace

class TransferLimitsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void oversizedAnswer_data();
    void oversizedAnswer();
    void totalTimeLimit_data();
    void totalTimeLimit();
    void overfullListing_data();
    void overfullListing();
    void clearTextOverrideRefused_data();
    void clearTextOverrideRefused();
    void overrideTaken_data();
    void overrideTaken();
    void unusableTimeoutWarned_data();
    void unusableTimeoutWarned();
    void clearTextRequestNotSent_data();
    void clearTextRequestNotSent();

private:
    IssueRequest request() const;

    FakeTracker m_fake;
};

void TransferLimitsTest::initTestCase()
{
    QVERIFY2(m_fake.start(), qPrintable(m_fake.errorString()));
    m_fake.applyEnvironment();
}

void TransferLimitsTest::init()
{
    m_fake.reset();
}

IssueRequest TransferLimitsTest::request() const
{
    IssueRequest issue;
    issue.description = "Save button does nothing";
    return issue;
}

void TransferLimitsTest::oversizedAnswer_data()
{
    QTest::addColumn<Tracker>("tracker");
    QTest::addColumn<qint64>("size"); // 0: a chunked answer that never ends

    for (const auto& [name, tracker] :
         {std::pair{"GitHub", Tracker::GitHub}, std::pair{"Jira", Tracker::Jira},
          std::pair{"Trello", Tracker::Trello}}) {
        QTest::addRow("%s, endless", name) << tracker << qint64(0);
        QTest::addRow("%s, huge", name) << tracker << 512 * MiB;
    }
}

// How many times the cap the process may grow by while it reads an oversized answer: room for
// the program's own use and the kernel's buffers. AddressSanitizer pads every block and holds
// freed ones back for a while, so there the same reading takes several times the memory; an
// answer read without a cap still passes either bound within seconds.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 MemorySlack = 16;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr qint64 MemorySlack = 16;
#else
constexpr qint64 MemorySlack = 4;
#endif
#else
constexpr qint64 MemorySlack = 4;
#endif

// The filing fails saying why, once: the issue is not sent again, and the process never held
// more than a fraction of what the server offered.
void TransferLimitsTest::oversizedAnswer()
{
    QFETCH(Tracker, tracker);
    QFETCH(qint64, size);

    const QString path = infoOf(tracker).createPath;
    m_fake.floodNext("POST", path, size);
    const auto provider = configuredProvider(tracker);
    const qint64 before = statusKiB("VmRSS");
    QVERIFY(resetPeakMemory());
    const auto created = provider->createIssue(request());
    const qint64 peak = statusKiB("VmHWM");

    QVERIFY(created.isError());
    QCOMPARE(created.error().code, 302);
    QVERIFY2(whole(created).contains(QStringLiteral("The tracker's answer is too large")),
             qPrintable(whole(created)));
    const auto posts = m_fake.requests("POST", path);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts[0].injected, size > 0 ? QStringLiteral("huge") : QStringLiteral("endless"));
    if (size > 0) {
        QVERIFY(posts[0].sent < size);
    }
    QVERIFY2((peak - before) * 1024 < MemorySlack * endpoints::maxAnswerBytes,
             qPrintable(QStringLiteral("peak grew by %1 KiB").arg(peak - before)));
}

void TransferLimitsTest::totalTimeLimit_data()
{
    QTest::addColumn<Tracker>("tracker");
    QTest::newRow("GitHub") << Tracker::GitHub;
    QTest::newRow("Jira") << Tracker::Jira;
    QTest::newRow("Trello") << Tracker::Trello;
}

// A server that sends a byte now and then never trips the stall timeout; the total limit ends it.
void TransferLimitsTest::totalTimeLimit()
{
    QFETCH(Tracker, tracker);

    const QString path = infoOf(tracker).createPath;
    // A piece every half second for minutes: never silent for long.
    m_fake.trickleNext("POST", path, 500, 1000);
    const auto provider = configuredProvider(tracker);
    const auto created = provider->createIssue(request());
    m_fake.clearFailures();

    QVERIFY(created.isError());
    QCOMPARE(created.error().code, 302);
    QVERIFY2(whole(created).contains(QStringLiteral("No complete answer within 3 seconds")),
             qPrintable(whole(created)));
    QCOMPARE(m_fake.requests("POST", path).size(), 1);
}

void TransferLimitsTest::overfullListing_data()
{
    QTest::addColumn<Tracker>("tracker");
    QTest::addColumn<QString>("path");
    QTest::newRow("GitHub") << Tracker::GitHub << "^/user/repos$";
    QTest::newRow("Jira") << Tracker::Jira << "/oauth/token/accessible-resources$";
    QTest::newRow("Trello") << Tracker::Trello << "/members/me/boards$";
}

// A first listing answered with a page of 10 MiB of tiny entries, within the cap of an answer:
// it fails as too long, and the process never held the page as a whole document, which takes
// about ten times its size.
void TransferLimitsTest::overfullListing()
{
    QFETCH(Tracker, tracker);
    QFETCH(QString, path);

    QByteArray page = "[";
    for (int i = 0; page.size() < 10 * MiB; ++i) {
        page += (i == 0 ? "" : ",") + QByteArray(R"({"id":"1","name":"a"})");
    }
    page += ']';
    m_fake.failNext("GET", path, FakeTracker::FailKind::Status, 200, page);
    const auto provider = configuredProvider(tracker);
    const qint64 before = statusKiB("VmRSS");
    QVERIFY(resetPeakMemory());
    const ListingResult listed = firstListing(tracker, *provider);
    const qint64 peak = statusKiB("VmHWM");

    QVERIFY(listed.isError());
    QCOMPARE(QString::fromStdString(listed.error().withDetails()),
             QString("The tracker's listing is too long (more than 10000 entries)"));
    QCOMPARE(m_fake.requests("GET", path).size(), 1);
    QVERIFY2((peak - before) * 1024 < MemorySlack * endpoints::maxAnswerBytes,
             qPrintable(QStringLiteral("peak grew by %1 KiB").arg(peak - before)));
}

void TransferLimitsTest::clearTextOverrideRefused_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("standard");

    const QList<std::pair<const char*, const char*>> hosts = {
        {"QUORVEX_GITHUB_API_URL", "https://api.github.com"},
        {"QUORVEX_GITHUB_WEB_URL", "https://github.com"},
        {"QUORVEX_ATLASSIAN_API_URL", "https://api.atlassian.com"},
        {"QUORVEX_ATLASSIAN_AUTH_URL", "https://auth.atlassian.com"},
        {"QUORVEX_TRELLO_API_URL", "https://api.trello.com"},
        {"QUORVEX_TRELLO_WEB_URL", "https://trello.com"}};
    for (const auto& [variable, standard] : hosts) {
        QTest::addRow("%s, http", variable)
            << QByteArray(variable) << QByteArray("http://127.0.0.1:8080") << standard;
    }
    QTest::newRow("no scheme") << QByteArray("QUORVEX_GITHUB_API_URL")
                               << QByteArray("127.0.0.1:8443") << "https://api.github.com";
    QTest::newRow("no host") << QByteArray("QUORVEX_GITHUB_API_URL") << QByteArray("https:///x")
                             << "https://api.github.com";
    QTest::newRow("another scheme") << QByteArray("QUORVEX_TRELLO_API_URL")
                                    << QByteArray("ftp://127.0.0.1") << "https://api.trello.com";
    // A port no connection can use: taken, the token would go to port 443.
    for (const char* port : {"99999", "0", "65536", "-1", "8443x", "000443000"}) {
        QTest::addRow("port %s", port)
            << QByteArray("QUORVEX_GITHUB_API_URL") << QByteArray("https://127.0.0.1:") + port
            << "https://api.github.com";
    }
    QTest::newRow("port out of range after a user")
        << QByteArray("QUORVEX_ATLASSIAN_API_URL")
        << QByteArray("https://u:secret@127.0.0.1:70000/x") << "https://api.atlassian.com";
    QTest::newRow("port out of range on IPv6")
        << QByteArray("QUORVEX_TRELLO_WEB_URL") << QByteArray("https://[::1]:65536")
        << "https://trello.com";
}

void TransferLimitsTest::overrideTaken_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("used");
    QTest::newRow("no port") << QByteArray("https://127.0.0.1") << "https://127.0.0.1";
    QTest::newRow("lowest port") << QByteArray("https://127.0.0.1:1") << "https://127.0.0.1:1";
    QTest::newRow("highest port") << QByteArray("https://127.0.0.1:65535/")
                                  << "https://127.0.0.1:65535";
    QTest::newRow("IPv6 with a port") << QByteArray("https://[::1]:8443") << "https://[::1]:8443";
    QTest::newRow("IPv6 without one") << QByteArray("https://[::1]/api") << "https://[::1]/api";
    QTest::newRow("a user with a password")
        << QByteArray("https://u:p@127.0.0.1:8443") << "https://u:p@127.0.0.1:8443";
    QTest::newRow("a colon in the path")
        << QByteArray("https://host/a:99999") << "https://host/a:99999";
}

// An address with a port in range is taken as it is, without a word.
void TransferLimitsTest::overrideTaken()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, used);

    const EnvOverride override("QUORVEX_GITHUB_API_URL", value);
    MessageCapture log;
    QCOMPARE(QString::fromStdString(endpoints::githubApiUrl()), used);
    QCOMPARE(QString::fromStdString(log.text()), QString());
}

// The default stays in force, and one line, however often the address is asked for, names the
// variable but not its value (which may carry a password).
void TransferLimitsTest::clearTextOverrideRefused()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QString, standard);

    const std::map<QByteArray, std::string (*)()> read = {
        {"QUORVEX_GITHUB_API_URL", &endpoints::githubApiUrl},
        {"QUORVEX_GITHUB_WEB_URL", &endpoints::githubWebUrl},
        {"QUORVEX_ATLASSIAN_API_URL", &endpoints::atlassianApiUrl},
        {"QUORVEX_ATLASSIAN_AUTH_URL", &endpoints::atlassianAuthUrl},
        {"QUORVEX_TRELLO_API_URL", &endpoints::trelloApiUrl},
        {"QUORVEX_TRELLO_WEB_URL", &endpoints::trelloWebUrl}};
    const EnvOverride override(variable.constData(), value);
    MessageCapture log;
    QCOMPARE(QString::fromStdString(read.at(variable)()), standard);
    QCOMPARE(QString::fromStdString(read.at(variable)()), standard);
    const QString lines = QString::fromStdString(log.text());
    QCOMPARE(lines.count(QLatin1Char('\n')), 1);
    QVERIFY2(lines.contains(QString::fromLatin1(variable)), qPrintable(lines));
    QVERIFY2(!lines.contains(QString::fromLatin1(value)), qPrintable(lines));
}

void TransferLimitsTest::unusableTimeoutWarned_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("used");
    QTest::addColumn<bool>("warned");
    QTest::newRow("in range") << QByteArray("1500") << 1500 << false;
    QTest::newRow("the limit itself") << QByteArray("300000") << 300000 << false;
    QTest::newRow("zero") << QByteArray("0") << 300000 << true;
    QTest::newRow("negative") << QByteArray("-5") << 300000 << true;
    QTest::newRow("a word") << QByteArray("abc") << 300000 << true;
    QTest::newRow("a number, then a word") << QByteArray("20s") << 300000 << true;
    QTest::newRow("past the limit") << QByteArray("300001") << 300000 << true;
    QTest::newRow("past any number") << QByteArray("99999999999999999999") << 300000 << true;
}

// A time limit that cannot be used leaves the standard one in force, and says so once, naming
// the variable.
void TransferLimitsTest::unusableTimeoutWarned()
{
    QFETCH(QByteArray, value);
    QFETCH(int, used);
    QFETCH(bool, warned);

    const EnvOverride override("QUORVEX_OAUTH_TIMEOUT_MS", value);
    MessageCapture log;
    QCOMPARE(OAuthFlow::timeoutMs(), used);
    QCOMPARE(OAuthFlow::timeoutMs(), used);
    const QString lines = QString::fromStdString(log.text());
    QCOMPARE(lines.count(QLatin1Char('\n')), warned ? 1 : 0);
    if (warned) {
        QVERIFY2(lines.contains("QUORVEX_OAUTH_TIMEOUT_MS is not a number of milliseconds from 1 "
                                "to 300000 and is ignored; using 300000"),
                 qPrintable(lines));
    }
}

void TransferLimitsTest::clearTextRequestNotSent_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("Qt") << "qt";
    QTest::newRow("libcurl") << "curl";
    QTest::newRow("libcurl, upload") << "curl upload";
}

// A request for a plain http address fails before a connection is made.
void TransferLimitsTest::clearTextRequestNotSent()
{
    QFETCH(QString, transport);

    QTcpServer plain;
    QVERIFY(plain.listen(QHostAddress::LocalHost));
    const std::string url = "http://127.0.0.1:" + std::to_string(plain.serverPort()) + "/1/cards";
    MessageCapture log;
    QString failure;
    if (transport == QLatin1String("qt")) {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(QString::fromStdString(url)));
        request.setRawHeader("Authorization", "Bearer secret");
        const HttpResponse response = sendHttpRequest(manager, request, "POST", "{}");
        QVERIFY(response.error != QNetworkReply::NoError);
        QCOMPARE(response.status, 0);
        failure = response.errorText + QLatin1Char('\n') + response.cause;
    } else {
        trello::HttpExchange exchange;
        exchange.verb = trello::HttpVerb::Post;
        exchange.url = url + "?key=k&token=t";
        exchange.contentType = "application/json";
        exchange.body = "{}";
        const bool upload = transport == QLatin1String("curl upload");
        const auto result = trello::sendRequest(exchange, upload ? trello::FailureKind::Upload
                                                                 : trello::FailureKind::Request);
        QVERIFY(result.isError());
        QCOMPARE(result.error().code, upload ? 304 : 302);
        QCOMPARE(result.error().message, std::string("Failed to parse URL"));
        // The curl code of an unsupported protocol, where the details carry one.
        QCOMPARE(QByteArray::fromStdString(result.error().details).startsWith("1: "), !upload);
        failure = whole(result);
    }
    // An upload's failed step carries no details; the log says why.
    failure += QLatin1Char('\n') + QString::fromStdString(log.text());
    QVERIFY2(failure.contains(QStringLiteral("clear text")), qPrintable(failure));
    QVERIFY(!failure.contains(QStringLiteral("secret")));
    QVERIFY(noConnectionBefore(plain));
}

QTEST_GUILESS_MAIN(TransferLimitsTest)
#include "TransferLimitsTest.moc"
