// The HTTPS exchange under the Trello provider, against the fake tracker over real TLS: how the
// request goes out, how the status and a broken answer are judged, and every failed step.

#include "EnvOverride.h"
#include "OddFiles.h"
#include "TrelloTestSupport.h"

#include "providers/RequestCancel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace quorvex;
using namespace quorvex::test;
using namespace quorvex::test::trello;

namespace {

quint16 closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        return 1;
    }
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Failed steps give the curl code, then what libcurl said about it.
bool carriesCode(const std::string& details, const QByteArray& code)
{
    const QByteArray text = bytes(details);
    return text.startsWith(code + ": ") && text.size() > code.size() + 2;
}

} // namespace

class TestTrelloTransport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void urlEncode_data();
    void urlEncode();
    void queryOnTheWire_data();
    void queryOnTheWire();
    void requestShape();
    void statuses_data();
    void statuses();
    void redirectsFail_data();
    void redirectsFail();
    void emptyAnswerIsSuccess();
    void answerInItsCharset_data();
    void answerInItsCharset();
    void brokenAnswers_data();
    void brokenAnswers();
    void unreachable_data();
    void unreachable();
    void certificates_data();
    void certificates();
    void uploadFailures_data();
    void uploadFailures();
    void cancelledByExit();

private:
    std::unique_ptr<FakeTracker> m_fake;
    QTemporaryDir m_files;
};

void TestTrelloTransport::initTestCase()
{
    m_fake = std::make_unique<FakeTracker>();
    QVERIFY2(m_fake->start(), qPrintable(m_fake->errorString()));
    m_fake->applyEnvironment();
    QVERIFY(m_files.isValid());
}

void TestTrelloTransport::init()
{
    m_fake->reset();
}

void TestTrelloTransport::urlEncode_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("unreserved") << QByteArray("Ab9-._~") << QByteArray("Ab9-._~");
    QTest::newRow("reserved") << QByteArray("a b/c+d~e") << QByteArray("a%20b%2Fc%2Bd~e");
    QTest::newRow("query characters") << QByteArray("?&=#%") << QByteArray("%3F%26%3D%23%25");
    QTest::newRow("utf-8") << QByteArray("\xC3\xA9") << QByteArray("%C3%A9");
    QTest::newRow("control and high bytes")
        << QByteArray("\r\n\x7F\xFF", 4) << QByteArray("%0D%0A%7F%FF");
}

void TestTrelloTransport::urlEncode()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, encoded);
    QCOMPARE(bytes(TrelloProvider::urlEncode(text.toStdString())), encoded);
}

void TestTrelloTransport::queryOnTheWire_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QString>("rawQuery");
    QTest::newRow("both empty") << QByteArray() << QByteArray() << "key=&token=";
    QTest::newRow("reserved characters") << QByteArray("a b/c+d~e") << QByteArray("t&x=1#f")
                                         << "key=a%20b%2Fc%2Bd~e&token=t%26x%3D1%23f";
    QTest::newRow("non-ascii") << QByteArray("cl\xC3\xA9") << QByteArray("%")
                               << "key=cl%C3%A9&token=%25";
}

// Whatever the key and token hold, they reach the tracker as exactly two query parameters, key
// first, and the refusal says nothing of them.
void TestTrelloTransport::queryOnTheWire()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, token);
    QFETCH(QString, rawQuery);

    TrelloProvider provider;
    provider.configure(fullConfig(key.toStdString(), token.toStdString()));
    const ListingResult boards = provider.getBoards();
    QVERIFY(boards.isError());
    QCOMPARE(boards.error().message, std::string("HTTP error: 401"));
    QCOMPARE(boards.error().details, std::string("invalid key"));
    QVERIFY(!leaksSecret(boards.error(), key.toStdString(), token.toStdString()));

    const auto sent = m_fake->requests("GET", "^/1/members/me/boards$");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].rawQuery, rawQuery + "&filter=open");
}

// Each verb goes out with the agent and the credentials; only a request with a body names its
// type, and a large upload is not held back waiting for a 100-continue answer.
void TestTrelloTransport::requestShape()
{
    const QString imagePath = m_files.filePath("shape.png");
    QFile image(imagePath);
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.write(QByteArray(200000, '\x5A'));
    image.close();

    TrelloProvider provider;
    provider.configure(fullConfig());
    IssueRequest request;
    request.description = "Shape of the requests";
    request.screenshot.filePath = imagePath.toStdString();
    request.screenshot.format = "png";
    const auto created = provider.createIssue(request);
    QVERIFY(created.isSuccess());
    QVERIFY(provider.updateIssue(created.value(), request).isSuccess());
    QVERIFY(provider.getBoards().isSuccess());
    QVERIFY(provider.deleteIssue(created.value()).isSuccess());

    const auto sent = m_fake->requests();
    QStringList shapes;
    for (const auto& r : sent) {
        QCOMPARE(r.header("User-Agent"), QByteArray("Quorvex/1.0"));
        QCOMPARE(r.queryValue("key"), QString(Defaults::trelloKey));
        QCOMPARE(r.queryValue("token"), QString(Defaults::trelloToken));
        QVERIFY(!r.hasHeader("Expect"));
        const QByteArray type = r.header("Content-Type");
        shapes << QString::fromLatin1(r.method + " " + (type.isEmpty() ? "-" : type.split(';')[0]));
    }
    QCOMPARE(shapes, QStringList({"POST application/json", "POST multipart/form-data",
                                  "PUT application/json", "POST multipart/form-data", "GET -",
                                  "DELETE -"}));
}

void TestTrelloTransport::statuses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("location"); // "/" first: on the fake's own origin
    QTest::addColumn<int>("boards");       // -1: the call fails with "HTTP error: <status>"
    QTest::addColumn<QString>("details");  // of the failure; empty: the body

    const QByteArray oneBoard = R"([{"id":"5f00000000000000000000ff","name":"Moved"}])";
    const QString secrets =
        QStringLiteral("?key=%1&token=%2").arg(Defaults::trelloKey, Defaults::trelloToken);
    const QString login = QStringLiteral("https://login.example.invalid/signin");
    const QString loginOrigin = QStringLiteral(" sent it to https://login.example.invalid");
    QTest::newRow("200") << 200 << oneBoard << QString() << 1 << QString();
    QTest::newRow("201") << 201 << QByteArray("[]") << QString() << 0 << QString();
    // A redirect is not followed, so its body is not the answer; the failure says where it
    // pointed: its origin only, as the query may echo the key and the token.
    const QString notFollowed = QStringLiteral("Redirect not followed: %1");
    QTest::newRow("301 with a list")
        << 301 << QByteArray("[]") << login + secrets + "#top" << -1 << notFollowed + loginOrigin;
    QTest::newRow("302 to a login page")
        << 302 << oneBoard << login + secrets << -1 << notFollowed + loginOrigin;
    QTest::newRow("302 with user information")
        << 302 << QByteArray() << QStringLiteral("https://user:pass@login.example.invalid/signin")
        << -1 << notFollowed + loginOrigin;
    QTest::newRow("302 to a path")
        << 302 << QByteArray() << "/login" + secrets << -1 << notFollowed + " sent it to %1";
    QTest::newRow("304") << 304 << QByteArray() << QString() << -1
                         << notFollowed + " answered 304 without a Location";
    QTest::newRow("400") << 400 << QByteArray("invalid id") << QString() << -1 << QString();
    QTest::newRow("401") << 401 << QByteArray("invalid token") << QString() << -1 << QString();
    QTest::newRow("404") << 404 << QByteArray("The requested resource was not found.") << QString()
                         << -1 << QString();
    QTest::newRow("429") << 429 << QByteArray(R"({"error":"API_TOKEN_LIMIT_EXCEEDED"})")
                         << QString() << -1 << QString();
    QTest::newRow("500 without body") << 500 << QByteArray() << QString() << -1 << QString();
    QTest::newRow("503") << 503 << QByteArray("Service Unavailable") << QString() << -1
                         << QString();
}

// Only a 2xx status hands the body on; any other is the message, with the body (for a
// redirect: where it pointed) as the details.
void TestTrelloTransport::statuses()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, location);
    QFETCH(int, boards);
    QFETCH(QString, details);

    m_fake->answerNext("GET", "^/1/members/me/boards$", status, body, {},
                       location.startsWith('/') ? m_fake->baseUrl() + location : location);
    TrelloProvider provider;
    provider.configure(fullConfig());
    const ListingResult result = provider.getBoards();
    QCOMPARE(m_fake->requests().size(), 1);
    if (boards >= 0) {
        QVERIFY(result.isSuccess());
        QCOMPARE(static_cast<int>(result.value().size()), boards);
        return;
    }
    QVERIFY(result.isError());
    QCOMPARE(result.error().code, 302);
    QCOMPARE(result.error().message, "HTTP error: " + std::to_string(status));
    QCOMPARE(bytes(result.error().details),
             details.isEmpty() ? body : QString(details).replace("%1", m_fake->baseUrl()).toUtf8());
    QVERIFY(!leaksSecret(result.error()));
}

void TestTrelloTransport::answerInItsCharset_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("text"); // the refusal's details, or the one board's name

    const auto utf16 = [](const QString& text, bool littleEndian) {
        QStringEncoder encoder(littleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                               littleEndian ? QStringConverter::Flag::WriteBom
                                            : QStringConverter::Flag::Default);
        return QByteArray(encoder(text));
    };
    const QString refused = QString::fromUtf8("invalid token: cl\u00E9 refus\u00E9e \u2013 \u20AC");
    QTest::newRow("refusal in Latin-1")
        << 401
        << QByteArray("invalid token: cl\xE9 refus\xE9"
                      "e")
        << QByteArray("text/plain; charset=ISO-8859-1")
        << QString::fromUtf8("invalid token: cl\u00E9 refus\u00E9e");
    QTest::newRow("refusal in UTF-16 with a mark")
        << 401 << utf16(refused, true) << QByteArray("text/plain; charset=utf-16") << refused;
    QTest::newRow("refusal in windows-1252")
        << 400
        << QByteArray("invalid token: cl\xE9 refus\xE9"
                      "e \x96 \x80")
        << QByteArray("text/plain; charset=windows-1252") << refused;
    QTest::newRow("boards in UTF-16 without a mark")
        << 200
        << utf16(QString::fromUtf8(R"([{"id":"b1","name":"Caf\u00E9 \u2013 \u20AC"}])"), false)
        << QByteArray("application/json; charset=utf-16")
        << QString::fromUtf8("Caf\u00E9 \u2013 \u20AC");
}

// Trello's answer, a refusal or a listing, reads as the words it holds in the charset its
// Content-Type declares.
void TestTrelloTransport::answerInItsCharset()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, text);

    m_fake->answerNext("GET", "^/1/members/me/boards$", status, body, contentType);
    TrelloProvider provider;
    provider.configure(fullConfig());
    const ListingResult result = provider.getBoards();
    if (status == 200) {
        QVERIFY(result.isSuccess());
        QCOMPARE(static_cast<int>(result.value().size()), 1);
        QCOMPARE(bytes(result.value().front().second), text.toUtf8());
        return;
    }
    QVERIFY(result.isError());
    QCOMPARE(result.error().message, "HTTP error: " + std::to_string(status));
    QCOMPARE(bytes(result.error().details), text.toUtf8());
}

void TestTrelloTransport::redirectsFail_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("location"); // empty: none
    QTest::addColumn<QString>("said");     // after the fake's origin
    QTest::newRow("302 elsewhere") << 302 << "https://login.example/sso?token=t-1"
                                   << " sent it to https://login.example";
    QTest::newRow("302 without a Location") << 302 << ""
                                            << " answered 302 without a Location";
    QTest::newRow("399 without a Location") << 399 << ""
                                            << " answered 399 without a Location";
}

// A redirect is never followed, and is no answer either: it fails, saying where it pointed and
// nothing of the query that carries the key and token.
void TestTrelloTransport::redirectsFail()
{
    QFETCH(int, status);
    QFETCH(QString, location);
    QFETCH(QString, said);

    m_fake->redirectNext("GET", "^/1/members/me/boards$", location, status);
    TrelloProvider provider;
    provider.configure(fullConfig());
    const ListingResult result = provider.getBoards();
    QVERIFY(result.isError());
    QCOMPARE(result.error().code, 302);
    QVERIFY2(QString::fromStdString(result.error().withDetails())
                 .contains("Redirect not followed: " + m_fake->baseUrl() + said),
             result.error().withDetails().c_str());
    QVERIFY(!leaksSecret(result.error()));
    QVERIFY(!QString::fromStdString(result.error().withDetails()).contains("t-1"));
    QCOMPARE(m_fake->requests().size(), 1);
}

void TestTrelloTransport::emptyAnswerIsSuccess()
{
    m_fake->failNext("DELETE", "^/1/cards/", FakeTracker::FailKind::Status, 200, QByteArray());
    TrelloProvider provider;
    provider.configure(fullConfig());
    const auto deleted = provider.deleteIssue("AbCdEfGh");
    QVERIFY(deleted.isSuccess());
    QVERIFY(deleted.value());
}

void TestTrelloTransport::brokenAnswers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code"); // 0: success with one board
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("details");

    using Kind = FakeTracker::FailKind;
    const QByteArray oneBoard = R"([{"id":"5f00000000000000000000ff","name":"Cut"}])";
    QTest::newRow("closed without answer") << int(Kind::Close) << 0 << QByteArray() << 302
                                           << "Failed to receive response" << QByteArray("52: ");
    QTest::newRow("body cut short, 200") << int(Kind::Truncated) << 200 << oneBoard << 302
                                         << "Failed to receive response" << QByteArray("18: ");
    QTest::newRow("body cut short, 500")
        << int(Kind::Truncated) << 500 << QByteArray("partial fault text") << 302
        << "HTTP error: 500" << QByteArray("partial fault text");
    QTest::newRow("not JSON") << int(Kind::BrokenJson) << 200 << QByteArray() << 303
                              << "Failed to parse boards response"
                              << QByteArray("[json.exception.");
}

// A connection that breaks fails, before the answer or inside its body; only an error status
// stands with the part of its body that came.
void TestTrelloTransport::brokenAnswers()
{
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QByteArray, details);

    m_fake->failNext("GET", "^/1/members/me/boards$", FakeTracker::FailKind(kind), status, body);
    TrelloProvider provider;
    provider.configure(fullConfig());
    const ListingResult result = provider.getBoards();
    if (code == 0) {
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value().size(), std::size_t(1));
        QCOMPARE(result.value()[0].second, std::string("Cut"));
        return;
    }
    QVERIFY(result.isError());
    QCOMPARE(result.error().code, code);
    QCOMPARE(QString::fromStdString(result.error().message), message);
    QVERIFY2(bytes(result.error().details).startsWith(details), result.error().details.c_str());
    QVERIFY(!leaksSecret(result.error()));
}

void TestTrelloTransport::unreachable_data()
{
    QTest::addColumn<QByteArray>("apiUrl");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("details");

    QTest::newRow("refused connection")
        << QByteArray("https://127.0.0.1:" + QByteArray::number(closedPort()))
        << "Failed to connect" << QByteArray("7");
    // A port out of range never gets this far: the address is refused where it is read.
    QTest::newRow("malformed host")
        << QByteArray("https://127.0.0.1 x") << "Failed to parse URL" << QByteArray("3");
}

void TestTrelloTransport::unreachable()
{
    QFETCH(QByteArray, apiUrl);
    QFETCH(QString, message);
    QFETCH(QByteArray, details);

    apiUrl.replace("@PORT@", QByteArray::number(m_fake->port()));
    const EnvOverride override("QUORVEX_TRELLO_API_URL", apiUrl);
    TrelloProvider provider;
    provider.configure(fullConfig());
    const ListingResult result = provider.getBoards();
    QVERIFY(result.isError());
    QCOMPARE(result.error().code, 302);
    QCOMPARE(QString::fromStdString(result.error().message), message);
    QVERIFY2(carriesCode(result.error().details, details), result.error().details.c_str());
    QVERIFY(!leaksSecret(result.error()));
    QVERIFY(m_fake->requests().isEmpty());
}

void TestTrelloTransport::certificates_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("extraCa");
    // libcurl checks the host name once the handshake is through, so the server sees no failed
    // handshake then, only a connection closed before any request.
    QTest::addColumn<bool>("handshakeFails");
    QTest::newRow("signed by a CA the client is not given")
        << int(FakeTracker::CertMode::Untrusted) << true << true;
    QTest::newRow("issued for another host")
        << int(FakeTracker::CertMode::WrongHost) << true << false;
    QTest::newRow("the system's CAs alone") << int(FakeTracker::CertMode::Trusted) << false << true;
}

// Verification refuses the server and no request reaches it.
void TestTrelloTransport::certificates()
{
    QFETCH(int, mode);
    QFETCH(bool, extraCa);
    QFETCH(bool, handshakeFails);

    FakeTracker::Options options;
    options.certMode = FakeTracker::CertMode(mode);
    FakeTracker other(options);
    QVERIFY2(other.start(), qPrintable(other.errorString()));
    const EnvOverride url("QUORVEX_TRELLO_API_URL", other.baseUrl().toUtf8());
    const EnvOverride ca("QUORVEX_EXTRA_CA_FILE", extraCa ? other.caFile().toUtf8() : QByteArray());

    TrelloProvider provider;
    provider.configure(fullConfig());
    const ListingResult result = provider.getBoards();
    QVERIFY(result.isError());
    QCOMPARE(result.error().code, 302);
    QCOMPARE(result.error().message, std::string("Failed to send request"));
    QVERIFY2(carriesCode(result.error().details, "60"), result.error().details.c_str());
    QVERIFY2(result.error().details.find("certificate") != std::string::npos,
             result.error().details.c_str());
    QVERIFY(!leaksSecret(result.error()));
    QVERIFY(other.requests().isEmpty());
    if (handshakeFails) {
        QTRY_VERIFY_WITH_TIMEOUT(other.tlsFailureCount() >= 1, 10000);
    }
}

void TestTrelloTransport::uploadFailures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("details");

    QTest::newRow("no path") << "no path"
                             << "Screenshot file path is empty" << QByteArray();
    QTest::newRow("missing file") << "missing file"
                                  << "Failed to open screenshot file" << QByteArray();
    QTest::newRow("a folder") << "folder"
                              << "Failed to read screenshot file" << QByteArray();
    // Opening a pipe that nobody writes to would wait forever.
    QTest::newRow("a pipe") << "pipe"
                            << "Failed to read screenshot file" << QByteArray();
    // Read whole, it would take a terabyte of memory.
    QTest::newRow("a 1 TB sparse file") << "huge"
                                        << "Failed to read screenshot file" << QByteArray();
    QTest::newRow("refused connection") << "refused"
                                        << "Failed to connect" << QByteArray();
    QTest::newRow("untrusted certificate") << "untrusted"
                                           << "Failed to send request" << QByteArray("60");
    QTest::newRow("closed without answer") << "close"
                                           << "Failed to receive response" << QByteArray("52");
    QTest::newRow("error status") << "status"
                                  << "HTTP error: 413" << QByteArray("request entity too large");
    // What a sign-in proxy or a cache in front of Trello answers: the card has no attachment.
    QTest::newRow("302 to a login page")
        << "login"
        << "HTTP error: 302"
        << QByteArray("Redirect not followed: %1 sent it to https://login.example.invalid");
    QTest::newRow("304") << "304"
                         << "HTTP error: 304"
                         << QByteArray("Redirect not followed: %1 answered 304 without a Location");
    const QByteArray noAttachment = "the answer is not an attachment with an id";
    QTest::newRow("200 without an id") << "no id"
                                       << "Invalid response from Trello" << noAttachment;
    QTest::newRow("200 with a page") << "page"
                                     << "Invalid response from Trello" << noAttachment;
}

// The upload runs the same exchange under its own code, and keeps the curl code (with its
// text) only where the ordinary calls' table gives it for uploads too.
void TestTrelloTransport::uploadFailures()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(QByteArray, details);

    const QString imagePath = m_files.filePath("upload.png");
    QFile image(imagePath);
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.write("\x89PNG\r\n\x1A\n");
    image.close();

    ScreenshotAttachment attachment;
    attachment.format = "png";
    attachment.filePath = imagePath.toStdString();
    QByteArray apiUrl = qgetenv("QUORVEX_TRELLO_API_URL");
    QByteArray caFile = qgetenv("QUORVEX_EXTRA_CA_FILE");
    if (setup == "no path") {
        attachment.filePath.clear();
    } else if (setup == "missing file") {
        attachment.filePath = m_files.filePath("absent.png").toStdString();
    } else if (setup == "folder") {
        attachment.filePath = m_files.path().toStdString();
    } else if (setup == "pipe") {
        attachment.filePath = m_files.filePath("pipe.png").toStdString();
        QCOMPARE(::mkfifo(attachment.filePath.c_str(), 0600), 0);
    } else if (setup == "huge") {
        attachment.filePath = m_files.filePath("huge.png").toStdString();
        QVERIFY(plantOddFile(attachment.filePath, OddFile::HugeSparse));
    } else if (setup == "refused") {
        apiUrl = "https://127.0.0.1:" + QByteArray::number(closedPort());
    } else if (setup == "untrusted") {
        caFile.clear();
    } else if (setup == "close") {
        m_fake->failNext("POST", "/attachments$", FakeTracker::FailKind::Close);
    } else if (setup == "status") {
        m_fake->failNext("POST", "/attachments$", FakeTracker::FailKind::Status, 413,
                         "request entity too large");
    } else if (setup == "login") {
        m_fake->answerNext("POST", "/attachments$", 302, {}, {},
                           QStringLiteral("https://login.example.invalid/signin?key=%1&token=%2")
                               .arg(Defaults::trelloKey, Defaults::trelloToken));
    } else if (setup == "304") {
        m_fake->answerNext("POST", "/attachments$", 304, {});
    } else if (setup == "no id") {
        m_fake->answerNext("POST", "/attachments$", 200, R"({"id":"","name":"upload.png"})");
    } else if (setup == "page") {
        m_fake->answerNext("POST", "/attachments$", 200, "<html><body>Sign in</body></html>",
                           "text/html");
    }
    const EnvOverride url("QUORVEX_TRELLO_API_URL", apiUrl);
    const EnvOverride ca("QUORVEX_EXTRA_CA_FILE", caFile);

    TrelloProvider provider;
    provider.configure(fullConfig());
    const auto result = provider.uploadAttachment("AbCdEfGh", attachment);
    QVERIFY(result.isError());
    QCOMPARE(result.error().code, 304);
    QCOMPARE(QString::fromStdString(result.error().message), message);
    bool isCode = false;
    details.toUInt(&isCode);
    if (isCode) {
        QVERIFY2(carriesCode(result.error().details, details), result.error().details.c_str());
    } else {
        QCOMPARE(bytes(result.error().details),
                 QByteArray(details).replace("%1", m_fake->baseUrl().toUtf8()));
    }
    QVERIFY(!leaksSecret(result.error()));
}

// The transport blocks its thread, so the program's exit breaks it off through the cancel
// generation: a server that holds its answer must not hold the exit, the cut exchange is a
// failure, and requests started afterwards run as usual.
void TestTrelloTransport::cancelledByExit()
{
    m_fake->holdNext("GET", "^/1/members/me/boards$", 600000);
    std::atomic<bool> cancelled{false};
    std::thread canceller([this, &cancelled] {
        const QDeadlineTimer deadline(60000);
        while (m_fake->requests("GET", "^/1/members/me/boards$").isEmpty() &&
               !deadline.hasExpired()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        cancelled = true;
        request_cancel::cancelRunning();
    });

    TrelloProvider provider;
    provider.configure(fullConfig());
    const ListingResult held = provider.getBoards();
    canceller.join();
    QVERIFY(cancelled);
    QVERIFY(held.isError());
    QCOMPARE(QString::fromStdString(held.error().message),
             QStringLiteral("Failed to send request"));
    QVERIFY2(carriesCode(held.error().details, "42"), held.error().details.c_str());
    QCOMPARE(m_fake->requests("GET", "^/1/members/me/boards$").size(), 1);

    m_fake->clearFailures();
    QVERIFY(provider.getBoards().isSuccess());
}

QTEST_GUILESS_MAIN(TestTrelloTransport)
#include "TestTrelloTransport.moc"
