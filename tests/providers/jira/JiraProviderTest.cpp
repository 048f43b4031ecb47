/*
 * Tests JiraProvider against a FakeTracker HTTP server that answers like Jira and its gateway.
 * Each slot builds a fresh provider from a credentials map and calls createIssue,
 * validateCredentials or a listing method. It then checks what the fake recorded (method, path,
 * headers, JSON fields, multipart parts) and the fake's stored state. Some rows make the fake
 * fail, hold or reshape answers first. StderrCapture takes over file descriptor 2 around a call so
 * that warnings and debug lines can be matched. postIssue talks to the fake directly to show that
 * it refuses the same documents and summaries Jira does.
 */
#include "providers/jira/JiraProvider.h"

#include "FakeTracker.h"
#include "OddFiles.h"
#include "providers/QtHttpClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <optional>

#include <unistd.h>

using quorvex::Error;
using quorvex::ErrorCode;
using quorvex::IssueRequest;
using quorvex::JiraProvider;
using quorvex::ProviderConfig;
using quorvex::StringMap;
using quorvex::test::FakeDefaults;
using quorvex::test::FakeTracker;
using quorvex::test::RecordedRequest;

// Lets FakeTracker::FailKind be the type of a QTest data column; answerErrors_data adds one with
// addColumn<FakeTracker::FailKind>.
Q_DECLARE_METATYPE(FakeTracker::FailKind)

namespace {

// Regular expressions for fake->requests, failNext and holdNext. "[^/]+" matches one cloud id
// segment, and the "$" anchor keeps kIssuePath from also matching the attachments path below it.
const char* const kIssuePath = "^/ex/jira/[^/]+/rest/api/3/issue$";
const char* const kAttachmentPath = "^/ex/jira/[^/]+/rest/api/3/issue/[^/]+/attachments$";

// What the provider writes to the error stream while one of these lives.
class StderrCapture {
public:
    // Flushing first sends anything already buffered to the real stream, not into the capture. dup
    // keeps a handle on the original descriptor, and dup2 points descriptor 2 at the temporary
    // file, so stdio, iostreams and Qt's own messages written through fd 2 are all caught.
    StderrCapture()
    {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    // Restores the real stream even when a QVERIFY returns from the test early, before text() was
    // called.
    ~StderrCapture() { finish(); }

    // The first call ends the capture and returns what was written; later calls return the same
    // bytes, and output after that goes to the real stream. Several tests call it only to restore
    // stderr and drop the text.
    QByteArray text()
    {
        finish();
        return m_text;
    }

private:
    // A negative m_saved marks the capture as already ended, which makes this idempotent between
    // text() and the destructor. The flush must come before restoring, or bytes still in stdio's
    // buffer would reach the terminal instead of the file. The file is rewound and read in 4 KiB
    // chunks until fread returns 0; fclose discards the tmpfile.
    void finish()
    {
        if (m_saved < 0) {
            return;
        }
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
        std::rewind(m_file);
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0) {
            m_text.append(buffer, static_cast<qsizetype>(n));
        }
        std::fclose(m_file);
    }

    // Owned only between the constructor and finish(); it is closed there and not used again.
    std::FILE* m_file = nullptr;
    // Duplicate of the original stderr descriptor while capturing, -1 once restored.
    int m_saved = -1;
    QByteArray m_text;
};

// Names the provider "jira" and leaves the config's two trailing members value-initialised, so
// only the given credentials differ between tests.
ProviderConfig jiraConfig(const StringMap& credentials)
{
    return ProviderConfig{"jira", credentials, {}, {}};
}

// All four keys a provider needs to file an issue: the token plus the cloud, project and issue
// type ids the fake is seeded with.
ProviderConfig fullConfig(const std::string& token = FakeDefaults::jiraToken)
{
    return jiraConfig({{"access_token", token},
                       {"cloud_id", FakeDefaults::jiraCloudId},
                       {"project_id", FakeDefaults::jiraProjectId},
                       {"issue_type_id", FakeDefaults::jiraTaskTypeId}});
}

// Fixed values that expectedDocument spells out node by node. The empty osVersion, together with
// the expected list having no os_version entry, checks that empty fields are left out.
quorvex::SystemMetadata sampleMetadata()
{
    quorvex::SystemMetadata metadata;
    metadata.hostname = "build-box";
    metadata.username = "alice";
    metadata.osName = "Linux";
    metadata.osVersion = ""; // left out of the list
    metadata.activeWindow = "Notes \xE2\x80\x94 todo.txt";
    metadata.activeProcess = "kate";
    metadata.timestamp = quorvex::TimePoint(std::chrono::seconds(1714644000)); // 10:00 UTC
    return metadata;
}

// An empty filePath means no screenshot, so createIssue sends only the issue POST; format defaults
// to "png" and some attachment rows override it.
IssueRequest issueRequest(const std::string& description, const std::string& filePath = {})
{
    IssueRequest request;
    request.description = description;
    request.metadata = sampleMetadata();
    request.screenshot.filePath = filePath;
    request.screenshot.format = "png";
    return request;
}

// An inline text node carrying the "strong" mark, as used for the labels of the system information
// block.
QJsonObject strongText(const QString& text)
{
    return {
        {"type", "text"}, {"text", text}, {"marks", QJsonArray{QJsonObject{{"type", "strong"}}}}};
}

// An unmarked text node; the fake refuses one whose text is empty or holds CR or LF (see
// fakeRefusesDocumentJiraRefuses).
QJsonObject plainText(const QString& text)
{
    return {{"type", "text"}, {"text", text}};
}

const QJsonObject hardBreak{{"type", "hardBreak"}};

// Wraps inline nodes in a paragraph block.
QJsonObject paragraph(const QJsonArray& content)
{
    return {{"type", "paragraph"}, {"content", content}};
}

// The document Jira should receive for sampleMetadata() (TZ is Europe/Berlin in the tests),
// its first paragraph holding `lines` (none when empty).
QJsonObject expectedDocument(const QJsonArray& lines)
{
    // Layout: an optional paragraph of description lines, a rule, a bold heading paragraph, then a
    // bullet list. The QJsonArray comparison depends on order, so entries must stay in this key
    // order. Each item holds one paragraph with a bold "key: " label followed by the plain value.
    QJsonArray content;
    if (!lines.isEmpty()) {
        content.append(paragraph(lines));
    }
    content.append(QJsonObject{{"type", "rule"}});
    content.append(paragraph({strongText("System Information:")}));
    QJsonArray items;
    const QList<QPair<QString, QString>> entries = {
        {"active_process", "kate"},
        {"active_window", QString::fromUtf8("Notes \xE2\x80\x94 todo.txt")},
        {"hostname", "build-box"},
        {"os_name", "Linux"},
        {"timestamp", "2024-05-02 12:00:00"},
        {"username", "alice"},
    };
    // Structured bindings over QPair work because QPair supports the tuple protocol in Qt 6.
    for (const auto& [key, value] : entries) {
        items.append(QJsonObject{
            {"type", "listItem"},
            {"content", QJsonArray{paragraph({strongText(key + ": "), plainText(value)})}}});
    }
    content.append(QJsonObject{{"type", "bulletList"}, {"content", items}});
    // The top-level doc node with version 1, compared whole against the "description" field of the
    // recorded POST.
    return {{"version", 1}, {"type", "doc"}, {"content", content}};
}

// Yields an empty object when the body is not a JSON object or has no "fields", so the comparisons
// that follow fail instead of crashing.
QJsonObject fieldsOf(const RecordedRequest& request)
{
    return request.json().object().value("fields").toObject();
}

// Every text an error carries, for the secret checks.
QByteArray errorText(const Error& error)
{
    // One blob of message and details, so a single contains() check covers both parts of the
    // error.
    return QByteArray::fromStdString(error.message + "\n" + error.details);
}

// Length traced: 8 header bytes plus 400 rounds of 256 byte values and the 14-byte delimiter line,
// 8 + 400 × 270 = 108008 bytes, far larger than one network read.
QByteArray binaryImage()
{
    // Every byte value, CR LF and a line that looks like a multipart delimiter, so that a part
    // body that is not passed through byte for byte shows.
    QByteArray data("\x89PNG\r\n\x1a\n", 8);
    // Repeating the run puts delimiter-like lines and every byte value at many offsets in the part
    // body.
    for (int round = 0; round < 400; ++round) {
        for (int b = 0; b < 256; ++b) {
            data.append(static_cast<char>(b));
        }
        data.append("\r\n--boundary\r\n");
    }
    return data;
}

} // namespace

// QTest runs the private slots in declaration order, feeding each test slot every row of its
// matching _data slot.
class JiraProviderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void configure_data();
    void configure();
    void validateCredentials_data();
    void validateCredentials();

    void createIssueSendsDocument_data();
    void createIssueSendsDocument();
    void systemInformationStaysInert();
    void fakeRefusesDocumentJiraRefuses_data();
    void fakeRefusesDocumentJiraRefuses();
    void summary_data();
    void summary();
    void fakeRefusesSummaryJiraRefuses_data();
    void fakeRefusesSummaryJiraRefuses();
    void createIssueNeedsIds_data();
    void createIssueNeedsIds();
    void createIssueAttachesScreenshot_data();
    void createIssueAttachesScreenshot();
    void refusedAttachmentIsReported();
    void failedAttachmentKeepsIssue_data();
    void failedAttachmentKeepsIssue();
    void attachmentAnswerNamesOne_data();
    void attachmentAnswerNamesOne();
    void invalidUtf8IsAnError();
    void updateAndDeleteAreNotImplemented();

    void accessibleResources();
    void projectsReadEveryPage();
    void projectPagingEnds_data();
    void projectPagingEnds();
    void stoppedListingSendsNoMore();
    void issueTypes_data();
    void issueTypes();

    void answerErrors_data();
    void answerErrors();
    void trackerWordsInDetails_data();
    void trackerWordsInDetails();
    void tokenNeverShown_data();
    void tokenNeverShown();
    void reasonPhraseCleaned_data();
    void reasonPhraseCleaned();

private:
    // The path of a new file with these bytes in the test's folder; empty when it cannot be
    // written.
    QString writeFile(const QString& name, const QByteArray& bytes);
    // The fields posted to the fake's issue endpoint as they are, past the provider.
    quorvex::HttpResponse postIssue(const QJsonObject& fields);

    // One fake server for the whole run, started in initTestCase; per-row isolation comes from
    // init().
    std::unique_ptr<FakeTracker> fake;
    // Shared by every row; writeFile opens files WriteOnly, which truncates, so reusing a name
    // overwrites the previous row's file.
    QTemporaryDir files;
};

void JiraProviderTest::initTestCase()
{
    // If the server cannot start, QVERIFY2 aborts the whole test case with the fake's error
    // string, since nothing later could run.
    fake = std::make_unique<FakeTracker>();
    QVERIFY2(fake->start(), qPrintable(fake->errorString()));
    fake->applyEnvironment();
    QVERIFY(files.isValid());
}

void JiraProviderTest::init()
{
    // QTest calls init() before every test function and every data row. Checks such as
    // requests().isEmpty() and the expected key "QV-1" rely on each row starting from a freshly
    // reset fake. applyEnvironment is repeated after the reset.
    fake->reset();
    fake->applyEnvironment();
}

QString JiraProviderTest::writeFile(const QString& name, const QByteArray& bytes)
{
    // An empty return is the failure signal, so every caller must check it. A short write or a
    // failed flush counts as failure too, so a partly written screenshot never reaches the
    // provider; QFile closes on scope exit.
    QString path = files.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        return {};
    }
    return path;
}

quorvex::HttpResponse JiraProviderTest::postIssue(const QJsonObject& fields)
{
    // Bypasses JiraProvider: the fields go out exactly as given, wrapped in {"fields": ...}, with
    // the default token and cloud id. A local manager keeps this separate from the provider's own
    // network state.
    QNetworkAccessManager manager;
    QNetworkRequest request(
        QUrl(fake->baseUrl() + "/ex/jira/" + FakeDefaults::jiraCloudId + "/rest/api/3/issue"));
    request.setRawHeader("Authorization", QByteArray("Bearer ") + FakeDefaults::jiraToken);
    request.setRawHeader("Content-Type", "application/json");
    return quorvex::sendHttpRequest(
        manager, request, "POST",
        QJsonDocument(QJsonObject{{"fields", fields}}).toJson(QJsonDocument::Compact));
}

void JiraProviderTest::configure_data()
{
    // firstHasIds picks the first configure call (full config or token only), second is the map
    // for the second call, and the last two columns are the expected outcomes.
    QTest::addColumn<bool>("firstHasIds");
    QTest::addColumn<StringMap>("second");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<bool>("createSucceeds");

    // These rows show that a second configure merges into the first: absent keys keep their
    // earlier values, while a present but empty token clears the configured state.
    QTest::newRow("token only is configured, but without ids cannot file")
        << false << StringMap{{"access_token", FakeDefaults::jiraToken}} << true << false;
    QTest::newRow("empty token is not configured")
        << true << StringMap{{"access_token", ""}} << false << false;
    QTest::newRow("absent keys keep the earlier values") << true << StringMap{} << true << true;
    QTest::newRow("ids alone keep the earlier token")
        << false
        << StringMap{{"cloud_id", FakeDefaults::jiraCloudId},
                     {"project_id", FakeDefaults::jiraProjectId},
                     {"issue_type_id", FakeDefaults::jiraBugTypeId}}
        << true << true;
}

void JiraProviderTest::configure()
{
    QFETCH(bool, firstHasIds);
    QFETCH(StringMap, second);
    QFETCH(bool, configured);
    QFETCH(bool, createSucceeds);

    JiraProvider provider;
    // Two configure calls in a row are what exercise the merge; one call could not tell "kept"
    // from "never set".
    provider.configure(firstHasIds ? fullConfig()
                                   : jiraConfig({{"access_token", FakeDefaults::jiraToken}}));
    provider.configure(jiraConfig(second));
    QCOMPARE(provider.isConfigured(), configured);
    // Configuring alone must not touch the network.
    QVERIFY(fake->requests().isEmpty());

    const auto created = provider.createIssue(issueRequest("Configured?"));
    QCOMPARE(created.isSuccess(), createSucceeds);
    if (!createSucceeds) {
        // An empty token reaches the gateway and is refused; missing ids never leave the host.
        QVERIFY(created.error().is(ErrorCode::ProviderNotConfigured) ||
                created.error().is(ErrorCode::ProviderRequestFailed));
    }
}

// probes counts the requests expected at the fake: 0 when the token is missing or empty and
// validation stops before any request, 1 when the accessible-resources probe is sent.
void JiraProviderTest::validateCredentials_data()
{
    QTest::addColumn<StringMap>("credentials");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("probes");

    // Code 300 pairs with the missing-token message and 301 with a probe the gateway refused, as
    // the assertions below check.
    QTest::newRow("missing token") << StringMap{{"cloud_id", FakeDefaults::jiraCloudId}} << 300
                                   << "Missing required credential: access_token" << 0;
    QTest::newRow("empty token") << StringMap{{"access_token", ""}} << 300
                                 << "Missing required credential: access_token" << 0;
    QTest::newRow("bad token") << StringMap{{"access_token", "jira-wrong-token-9f8e7d"}} << 301
                               << "Failed to validate Jira credentials" << 1;
    QTest::newRow("good token without ids")
        << StringMap{{"access_token", FakeDefaults::jiraToken}} << 0 << QString() << 1;
}

void JiraProviderTest::validateCredentials()
{
    QFETCH(StringMap, credentials);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(int, probes);

    JiraProvider provider;
    const auto result = provider.validateCredentials(jiraConfig(credentials));
    // A code of 0 marks the success rows: the result must be a success holding true.
    if (code == 0) {
        QVERIFY(result.isSuccess());
        QVERIFY(result.value());
    } else {
        QVERIFY(result.isError());
        QCOMPARE(result.error().code, code);
        QCOMPARE(QString::fromStdString(result.error().message), message);
        if (code == 301) {
            // The probe's own message, which names the gateway's refusal.
            QVERIFY2(QString::fromStdString(result.error().details).startsWith("Jira API error: "),
                     result.error().details.c_str());
            QVERIFY(!errorText(result.error()).contains("jira-wrong-token-9f8e7d"));
        } else {
            QVERIFY(result.error().details.empty());
        }
    }
    const auto sent = fake->requests();
    QCOMPARE(sent.size(), probes);
    if (probes == 1) {
        QCOMPARE(sent[0].method, QByteArray("GET"));
        QCOMPARE(sent[0].path, QString("/oauth/token/accessible-resources"));
        // The probe carries the very token under test, not one kept from an earlier configure.
        QCOMPARE(sent[0].header("Authorization"),
                 "Bearer " + QByteArray::fromStdString(credentials.at("access_token")));
        if (code == 301) {
            // The fake's 401 proves the refusal came from the gateway rather than from a failure
            // before sending.
            QCOMPARE(sent[0].status, 401);
        }
    }
    // The provider asked is left as it was.
    QVERIFY(!provider.isConfigured());
}

void JiraProviderTest::createIssueSendsDocument_data()
{
    // summary is the expected "summary" field, lines the expected first paragraph of the
    // description document.
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QJsonArray>("lines"); // the first paragraph

    QTest::newRow("one line") << "The save button does nothing"
                              << "The save button does nothing"
                              << QJsonArray{plainText("The save button does nothing")};
    // Each line ending becomes one hardBreak, and text nodes sit only between breaks. The fake
    // refuses empty texts, so blank lines yield adjacent breaks with no empty text between them.
    QTest::newRow("several lines, each break a hardBreak")
        << "Crash on export\nSteps:\n1. open\n2. export"
        << "Crash on export"
        << QJsonArray{plainText("Crash on export"), hardBreak, plainText("Steps:"),   hardBreak,
                      plainText("1. open"),         hardBreak, plainText("2. export")};
    QTest::newRow("blank lines are breaks without text")
        << "Crash\n\n\nafter saving"
        << "Crash"
        << QJsonArray{plainText("Crash"), hardBreak, hardBreak, hardBreak,
                      plainText("after saving")};
    // Trace: "one\r\ntwo\rthree\r\n\r\nfour" splits at CR LF, CR, CR LF and CR LF, giving one,
    // break, two, break, three, break, break, four.
    QTest::newRow("CR LF and CR") << "one\r\ntwo\rthree\r\n\r\nfour"
                                  << "one" << QJsonArray{plainText("one"),   hardBreak,
                                                         plainText("two"),   hardBreak,
                                                         plainText("three"), hardBreak,
                                                         hardBreak,          plainText("four")};
    // The first line is empty here, so the summary falls back to the default text while the
    // document keeps both breaks.
    QTest::newRow("break at both ends")
        << "\nmiddle\n"
        << "New Issue from Quorvex" << QJsonArray{hardBreak, plainText("middle"), hardBreak};
    // An empty description produces no paragraph at all; expectedDocument then starts with the
    // rule.
    QTest::newRow("empty: no first paragraph") << ""
                                               << "New Issue from Quorvex" << QJsonArray{};
    QTest::newRow("non-ASCII") << QString::fromUtf8("Überlauf im Menü \xF0\x9F\x90\x9B")
                               << QString::fromUtf8("Überlauf im Menü \xF0\x9F\x90\x9B")
                               << QJsonArray{plainText(
                                      QString::fromUtf8("Überlauf im Menü \xF0\x9F\x90\x9B"))};
}

void JiraProviderTest::createIssueSendsDocument()
{
    QFETCH(QString, description);
    QFETCH(QString, summary);
    QFETCH(QJsonArray, lines);

    JiraProvider provider;
    provider.configure(fullConfig());
    // The key "QV-1" is the first issue the freshly reset fake creates for this row.
    const auto created = provider.createIssue(issueRequest(description.toStdString()));
    QVERIFY2(created.isSuccess(), created.isError() ? created.error().details.c_str() : "");
    QCOMPARE(created.value(), std::string("QV-1"));

    const auto sent = fake->requests();
    QCOMPARE(sent.size(), 1);
    const RecordedRequest& post = sent[0];
    QCOMPARE(post.method, QByteArray("POST"));
    // The cloud id sits in the path, one path segment after /ex/jira/.
    QCOMPARE(post.path, QString("/ex/jira/%1/rest/api/3/issue").arg(FakeDefaults::jiraCloudId));
    QCOMPARE(post.header("Authorization"), QByteArray("Bearer ") + FakeDefaults::jiraToken);
    QCOMPARE(post.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(post.header("Accept"), QByteArray("application/json"));
    QCOMPARE(post.status, 201);
    // Compact JSON, non-ASCII as UTF-8 bytes.
    QVERIFY(!post.body.contains('\n'));
    QVERIFY(!post.body.contains("\\u"));

    const QJsonObject fields = fieldsOf(post);
    // QJsonObject::keys() is sorted, so this pins the exact set of four fields with nothing extra.
    QCOMPARE(fields.keys(), (QStringList{"description", "issuetype", "project", "summary"}));
    QCOMPARE(fields.value("project").toObject(),
             (QJsonObject{{"id", FakeDefaults::jiraProjectId}}));
    QCOMPARE(fields.value("issuetype").toObject(),
             (QJsonObject{{"id", FakeDefaults::jiraTaskTypeId}}));
    QCOMPARE(fields.value("summary").toString(), summary);
    QCOMPARE(fields.value("description").toObject(), expectedDocument(lines));
}

// Window titles come from other programs: a line break or Markdown in one is plain text in one
// text node, which Jira accepts.
void JiraProviderTest::systemInformationStaysInert()
{
    // Metadata is emptied except for activeWindow, so the list holds only that entry and any other
    // field that is still filled.
    JiraProvider provider;
    provider.configure(fullConfig());
    IssueRequest request = issueRequest("Title test");
    request.metadata = quorvex::SystemMetadata();
    request.metadata.activeWindow = "**bold**\nsecond\r\nline";
    QVERIFY(provider.createIssue(request).isSuccess());

    const auto posts = fake->requests("POST", kIssuePath);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts[0].status, 201);
    const QJsonArray content =
        fieldsOf(posts[0]).value("description").toObject()["content"].toArray();
    // The bullet list is the last block of the document.
    const QJsonArray items = content.last().toObject()["content"].toArray();
    QJsonObject windowItem;
    for (const auto& item : items) {
        const QJsonArray inlineNodes =
            item.toObject()["content"].toArray()[0].toObject()["content"].toArray();
        // The label text node comes first in each item's paragraph and the value second.
        if (inlineNodes[0].toObject()["text"].toString() == "active_window: ") {
            windowItem = inlineNodes[1].toObject();
        }
    }
    // Each CR and each LF is replaced on its own by a space: "\n" gives one space and "\r\n" two,
    // while the asterisks stay literal text.
    QCOMPARE(windowItem, plainText("**bold** second  line"));
}

void JiraProviderTest::fakeRefusesDocumentJiraRefuses_data()
{
    QTest::addColumn<QJsonArray>("content");
    QTest::addColumn<int>("status");

    // Status 400 rows are documents Jira refuses, 201 rows ones it accepts. The two hardBreak rows
    // show that breaks alone or side by side are valid, which the provider's output relies on.
    QTest::newRow("line feed in a text") << QJsonArray{paragraph({plainText("a\nb")})} << 400;
    QTest::newRow("carriage return in a text") << QJsonArray{paragraph({plainText("a\rb")})} << 400;
    QTest::newRow("empty text") << QJsonArray{paragraph({plainText("")})} << 400;
    QTest::newRow("list without items")
        << QJsonArray{QJsonObject{{"type", "bulletList"}, {"content", QJsonArray{}}}} << 400;
    QTest::newRow("hardBreak between texts")
        << QJsonArray{paragraph({plainText("a"), hardBreak, hardBreak, plainText("b")})} << 201;
    QTest::newRow("paragraph of breaks only") << QJsonArray{paragraph({hardBreak})} << 201;
}

// The fake's document check is as strict as Jira's, so the documents accepted above count.
void JiraProviderTest::fakeRefusesDocumentJiraRefuses()
{
    QFETCH(QJsonArray, content);
    QFETCH(int, status);

    const QJsonObject fields{
        {"project", QJsonObject{{"id", FakeDefaults::jiraProjectId}}},
        {"issuetype", QJsonObject{{"id", FakeDefaults::jiraTaskTypeId}}},
        {"summary", "Document check"},
        {"description", QJsonObject{{"version", 1}, {"type", "doc"}, {"content", content}}}};
    // Sent through postIssue so the document reaches the fake unchanged, without the provider's
    // own shaping.
    const auto answer = postIssue(fields);
    QCOMPARE(answer.status, status);
    // A refusal must look like Jira's: an errorMessages array plus INVALID_INPUT under
    // errors.description.
    if (status == 400) {
        const QJsonObject body = QJsonDocument::fromJson(answer.body).object();
        QVERIFY(body.value("errorMessages").isArray());
        QCOMPARE(body.value("errors").toObject().value("description").toString(),
                 QString("INVALID_INPUT"));
    }
}

void JiraProviderTest::summary_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QByteArray>("summary");

    // a199 helps build lines just around the 200-byte summary limit.
    const QByteArray a199(199, 'a');
    QTest::newRow("trimmed at both ends")
        << QByteArray(" \t Spaces around \t ") << QByteArray("Spaces around");
    QTest::newRow("CR LF ends the first line")
        << QByteArray("Windows line\r\nsecond") << QByteArray("Windows line");
    QTest::newRow("lone CR ends the first line")
        << QByteArray("Old Mac\rsecond") << QByteArray("Old Mac");
    // After trimming, an empty first line selects the default summary even when later lines hold
    // text.
    QTest::newRow("blank first line")
        << QByteArray("  \nText below") << QByteArray("New Issue from Quorvex");
    QTest::newRow("white space only") << QByteArray(" \t ") << QByteArray("New Issue from Quorvex");
    QTest::newRow("line feed only") << QByteArray("\n") << QByteArray("New Issue from Quorvex");
    QTest::newRow("no-break spaces are white space")
        << QByteArray("\xC2\xA0Title\xC2\xA0") << QByteArray("Title");
    QTest::newRow("exactly 200 bytes") << QByteArray(200, 'x') << QByteArray(200, 'x');
    QTest::newRow("201 bytes cut to 200, no ellipsis")
        << QByteArray(201, 'x') << QByteArray(200, 'x');
    // Traces: 199 + 2 bytes = 201, and cutting at 200 would split the character, so all of it
    // goes, leaving 199. 198 + 4 = 202 drops back to 198. In the next row the character ends
    // exactly at byte 200, so it stays.
    QTest::newRow("cut inside a 2-byte character") << a199 + "\xC3\xA9" << a199;
    QTest::newRow("cut inside a 4-byte character")
        << QByteArray(198, 'a') + "\xF0\x9F\x90\x9B" << QByteArray(198, 'a');
    QTest::newRow("character ending at byte 200")
        << QByteArray(198, 'a') + "\xC3\xA9tail" << QByteArray(198, 'a') + "\xC3\xA9";
    // Cutting at 200 leaves a199 followed by a space; trimming after the cut removes the space.
    QTest::newRow("cut leaves trailing space") << a199 + " more" << a199;
    QTest::newRow("long first line, short second")
        << QByteArray(300, 'y') + "\nshort" << QByteArray(200, 'y');
}

void JiraProviderTest::summary()
{
    QFETCH(QByteArray, description);
    QFETCH(QByteArray, summary);

    JiraProvider provider;
    provider.configure(fullConfig());
    // toStdString copies the row's raw bytes, so the provider sees the exact UTF-8 sequences.
    const auto created = provider.createIssue(issueRequest(description.toStdString()));
    // The fake refuses what Jira refuses, so success shows the summary is acceptable.
    QVERIFY2(created.isSuccess(), created.isError() ? created.error().details.c_str() : "");

    const auto sent = fake->requests("POST", kIssuePath);
    QCOMPARE(sent.size(), 1);
    const QJsonObject fields = fieldsOf(sent[0]);
    QCOMPARE(fields.value("summary").toString().toUtf8(), summary);
    // The document keeps every word and every line break of the description.
    const QJsonArray content = fields.value("description").toObject().value("content").toArray();
    // Rebuilds the description from the first paragraph: a hardBreak becomes "\n" and texts are
    // appended as they are.
    QByteArray kept;
    for (const auto& node : content.at(0).toObject().value("content").toArray()) {
        const QJsonObject inlineNode = node.toObject();
        kept += inlineNode.value("type") == "hardBreak"
                    ? QByteArray("\n")
                    : inlineNode.value("text").toString().toUtf8();
    }
    // The expected text normalises CR LF first, then lone CR, so "\r\n" yields one newline, not
    // two.
    QCOMPARE(kept, QByteArray(description).replace("\r\n", "\n").replace('\r', '\n'));
}

// The summaries the provider no longer sends: the fake answers them as Jira does.
void JiraProviderTest::fakeRefusesSummaryJiraRefuses_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("reason");

    // The reason strings are the exact texts the fake returns under errors.summary.
    QTest::newRow("line feed") << "first\nsecond"
                               << "The summary is invalid because it contains newline characters.";
    QTest::newRow("carriage return")
        << "first\rsecond"
        << "The summary is invalid because it contains newline characters.";
    QTest::newRow("empty") << ""
                           << "You must specify a summary of the issue.";
}

void JiraProviderTest::fakeRefusesSummaryJiraRefuses()
{
    QFETCH(QString, summary);
    QFETCH(QString, reason);

    // No description field, so any 400 can only come from the summary.
    const QJsonObject fields{{"project", QJsonObject{{"id", FakeDefaults::jiraProjectId}}},
                             {"issuetype", QJsonObject{{"id", FakeDefaults::jiraTaskTypeId}}},
                             {"summary", summary}};
    const auto answer = postIssue(fields);
    QCOMPARE(answer.status, 400);
    const QJsonObject body = QJsonDocument::fromJson(answer.body).object();
    QVERIFY(body.value("errorMessages").isArray());
    QCOMPARE(body.value("errors").toObject().value("summary").toString(), reason);
}

void JiraProviderTest::createIssueNeedsIds_data()
{
    QTest::addColumn<QString>("missing");
    QTest::newRow("cloud id") << "cloud_id";
    QTest::newRow("project id") << "project_id";
    QTest::newRow("issue type id") << "issue_type_id";
}

void JiraProviderTest::createIssueNeedsIds()
{
    QFETCH(QString, missing);

    // One id is removed, but the token keeps the provider configured, so the refusal must come
    // from createIssue itself.
    ProviderConfig config = fullConfig();
    config.credentials.erase(missing.toStdString());
    JiraProvider provider;
    provider.configure(config);
    QVERIFY(provider.isConfigured());

    // A real screenshot shows that the upload is skipped as well, not only the issue POST.
    const QString shot = writeFile("needs-ids.png", "png");
    QVERIFY(!shot.isEmpty());

    const auto created = provider.createIssue(issueRequest("Report", shot.toStdString()));
    QVERIFY(created.isError());
    QCOMPARE(created.error().code, 300);
    // Code 300 with empty details, and no request reaches the fake.
    QCOMPARE(created.error().message, std::string("Jira provider incompletely configured"));
    QVERIFY(created.error().details.empty());
    QVERIFY(fake->requests().isEmpty());
}

void JiraProviderTest::createIssueAttachesScreenshot_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("sentName");
    QTest::addColumn<QString>("sentType");

    // In these rows the sent file name is "screenshot." plus a normalised extension. It comes from
    // the file's suffix, read case-insensitively (".JPEG" gives "jpg"), and from the format only
    // when the file has no suffix.
    QTest::newRow("PNG") << "Bildschirmfoto ä.png"
                         << "png"
                         << "screenshot.png"
                         << "image/png";
    QTest::newRow("JPEG") << "Bildschirmfoto ä.jpg"
                          << "jpg"
                          << "screenshot.jpg"
                          << "image/jpeg";
    // The file is what goes out: its suffix wins over a format that says otherwise.
    QTest::newRow("JPEG file, format says PNG") << "stored.JPEG"
                                                << "png"
                                                << "screenshot.jpg"
                                                << "image/jpeg";
    QTest::newRow("no suffix, format JPEG") << "temporary"
                                            << "jpeg"
                                            << "screenshot.jpg"
                                            << "image/jpeg";
}

void JiraProviderTest::createIssueAttachesScreenshot()
{
    QFETCH(QString, file);
    QFETCH(QString, format);
    QFETCH(QString, sentName);
    QFETCH(QString, sentType);

    // The binary image catches any re-encoding or delimiter mishandling in the multipart body.
    const QByteArray image = binaryImage();
    const QString shot = writeFile(file, image);
    QVERIFY(!shot.isEmpty());

    JiraProvider provider;
    provider.configure(fullConfig());
    StderrCapture errors;
    IssueRequest request = issueRequest("With picture", shot.toStdString());
    request.screenshot.format = format.toStdString();
    const auto created = provider.createIssue(request);
    QVERIFY2(created.isSuccess(), created.isError() ? created.error().details.c_str() : "");
    QCOMPARE(created.value(), std::string("QV-1"));
    // A successful upload writes nothing to stderr.
    QCOMPARE(errors.text(), QByteArray());

    const auto sent = fake->requests();
    // The issue POST comes first and the upload second, because the upload path needs the issue
    // key.
    QCOMPARE(sent.size(), 2);
    const RecordedRequest& upload = sent[1];
    QCOMPARE(upload.method, QByteArray("POST"));
    QCOMPARE(
        upload.path,
        QString("/ex/jira/%1/rest/api/3/issue/QV-1/attachments").arg(FakeDefaults::jiraCloudId));
    QCOMPARE(upload.status, 200);
    QCOMPARE(upload.header("Authorization"), QByteArray("Bearer ") + FakeDefaults::jiraToken);
    // The upload carries the X-Atlassian-Token header set to no-check.
    QCOMPARE(upload.header("X-Atlassian-Token"), QByteArray("no-check"));
    QVERIFY(upload.header("Content-Type").startsWith("multipart/form-data; boundary="));
    QVERIFY2(upload.multipartError.isEmpty(), qPrintable(upload.multipartError));
    QCOMPARE(upload.parts.size(), 1);
    QCOMPARE(upload.parts[0].name, QString("file"));
    QCOMPARE(upload.parts[0].fileName, sentName);
    QCOMPARE(upload.parts[0].contentType, sentType);
    // Byte-for-byte equality with the file written above.
    QCOMPARE(upload.parts[0].body, image);
    QVERIFY(!provider.attachmentFailure().has_value());

    // The fake's state shows the attachment was stored on the issue under the sent name and type.
    const QJsonArray sites = fake->state().value("atlassian").toObject().value("sites").toArray();
    const QJsonArray issues = sites.at(0).toObject().value("issues").toArray();
    QCOMPARE(issues.size(), 1);
    const QJsonArray attachments = issues.at(0).toObject().value("attachments").toArray();
    QCOMPARE(attachments.size(), 1);
    QCOMPARE(attachments.at(0).toObject().value("filename").toString(), sentName);
    QCOMPARE(attachments.at(0).toObject().value("mimeType").toString(), sentType);
}

// A screenshot over the site's attachment limit: Jira answers 413 and the issue stands without
// it. The provider says why, and forgets it once a later screenshot got through.
void JiraProviderTest::refusedAttachmentIsReported()
{
    // The seeded site caps attachments at 1000 bytes, so the fake answers 413 above that.
    fake->seed(
        QJsonObject{{"atlassian",
                     QJsonObject{{"sites", QJsonArray{QJsonObject{{"id", FakeDefaults::jiraCloudId},
                                                                  {"attachmentLimit", 1000}}}}}}});
    // 1001 bytes is one over the limit and 1000 exactly at it, so the check shows the limit itself
    // is allowed.
    const QString big = writeFile("big.png", QByteArray(1001, 'x'));
    const QString small = writeFile("small.png", QByteArray(1000, 'x'));
    QVERIFY(!big.isEmpty() && !small.isEmpty());

    JiraProvider provider;
    provider.configure(fullConfig());
    StderrCapture errors;
    const auto refused = provider.createIssue(issueRequest("Too big", big.toStdString()));
    QVERIFY(refused.isSuccess());
    QCOMPARE(refused.value(), std::string("QV-1"));
    // value(0) gives a default request when none matched, and then the status check fails.
    QCOMPARE(fake->requests("POST", kAttachmentPath).value(0).status, 413);
    QVERIFY(provider.attachmentFailure().has_value());
    const Error failure = *provider.attachmentFailure();
    // Code 304, with the message prefixed "Upload failed: " and details quoting the fake's
    // refusal.
    QCOMPARE(failure.code, 304);
    QVERIFY2(QString::fromStdString(failure.message).startsWith("Upload failed: "),
             failure.message.c_str());
    QCOMPARE(failure.details,
             std::string("The field file exceeds its maximum permitted size of 1000 bytes."));

    // The same provider files a second issue; a successful upload clears the earlier attachment
    // failure.
    const auto accepted = provider.createIssue(issueRequest("Fits", small.toStdString()));
    QVERIFY(accepted.isSuccess());
    QVERIFY(!provider.attachmentFailure().has_value());
    // Only restores stderr; the warning the refused upload printed is not under test here.
    errors.text();

    const QJsonArray sites = fake->state().value("atlassian").toObject().value("sites").toArray();
    const QJsonArray issues = sites.at(0).toObject().value("issues").toArray();
    // Two issues stand, only the second with an attachment.
    QCOMPARE(issues.size(), 2);
    QCOMPARE(issues.at(0).toObject().value("attachments").toArray().size(), 0);
    QCOMPARE(issues.at(1).toObject().value("attachments").toArray().size(), 1);
}

void JiraProviderTest::failedAttachmentKeepsIssue_data()
{
    // requests is 1 when only the issue POST is sent and 2 when the upload is tried too; status 0
    // injects nothing, a positive value fails the upload with that status, and -1 holds it.
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("warning");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("odd"); // an OddFile in the file's place, or -1

    const QByteArray unreadable =
        "Warning: Failed to upload screenshot to Jira: Failed to open image file\n";
    // These three rows fail while opening the file, before any upload request, so the fake sees
    // only the issue POST.
    QTest::newRow("unreadable file") << false << 0 << unreadable << 1 << -1;
    // Opened for streaming, the FIFO held the upload waiting for a writer, and the sparse file
    // would have been sent as a terabyte of zeros.
    QTest::newRow("FIFO") << false << 0 << unreadable << 1 << int(quorvex::test::OddFile::Fifo);
    QTest::newRow("1 TB sparse file")
        << false << 0 << unreadable << 1 << int(quorvex::test::OddFile::HugeSparse);
    QTest::newRow("attachment refused")
        << true << 500
        << QByteArray("Warning: Failed to upload screenshot to Jira: Upload failed: ") << 2 << -1;
    // The program's exit ends the wait while the tracker still holds the attachment's answer.
    QTest::newRow("exit during the upload")
        << true << -1
        << QByteArray("Warning: Failed to upload screenshot to Jira: Upload failed: The request "
                      "was interrupted\n")
        << 2 << -1;
}

void JiraProviderTest::failedAttachmentKeepsIssue()
{
    QFETCH(bool, fileExists);
    QFETCH(int, status);
    QFETCH(QByteArray, warning);
    QFETCH(int, requests);
    QFETCH(int, odd);

    // A path in a folder that is never created, so opening it fails; rows with a file or an odd
    // file replace it.
    QString shot = files.filePath("missing/never-written.png");
    if (fileExists) {
        shot = writeFile("refused.png", "png bytes");
        QVERIFY(!shot.isEmpty());
    } else if (odd >= 0) {
        shot = files.filePath("odd.png");
        QVERIFY(quorvex::test::plantOddFile(shot.toStdString(), quorvex::test::OddFile(odd)));
    }
    QTimer exitWatch;
    // Only one of the two setups applies: a refused upload, or a held one that the timer ends.
    if (status > 0) {
        fake->failNext("POST", kAttachmentPath, FakeTracker::FailKind::Status, status,
                       R"({"errorMessages":["attachments are off"],"errors":{}})");
    } else if (status < 0) {
        // Holds the upload's answer for ten minutes, far longer than the test waits.
        fake->holdNext("POST", kAttachmentPath, 600000);
        exitWatch.setInterval(20);
        // Polls every 20 ms; once the held upload is recorded at the fake, it asks the application
        // to exit, which ends the provider's wait with the interrupted error.
        connect(&exitWatch, &QTimer::timeout, this, [&] {
            if (!fake->requests("POST", kAttachmentPath).isEmpty()) {
                exitWatch.stop();
                QCoreApplication::exit(0);
            }
        });
        exitWatch.start();
    }

    JiraProvider provider;
    provider.configure(fullConfig());
    StderrCapture errors;
    const auto created = provider.createIssue(issueRequest("Picture lost", shot.toStdString()));
    // Read at once so the warning is captured before the event loop below runs.
    const QByteArray written = errors.text();
    if (status < 0) {
        // Removes the hold so it cannot affect the next row.
        fake->clearFailures();
        // The exit stays asked for until a main loop runs again: run one, for the next rows.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
    }
    QVERIFY(created.isSuccess());
    QCOMPARE(created.value(), std::string("QV-1"));
    // The refused row fixes only the warning's prefix; the network text after "Upload failed: "
    // varies.
    QVERIFY2(written.startsWith(warning), written.constData());
    // The warning is one complete line.
    QVERIFY(written.endsWith('\n'));
    QCOMPARE(fake->requests().size(), requests);
}

void JiraProviderTest::attachmentAnswerNamesOne_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("attached");
    // attached is expected when some array element is an object with a non-empty string "id".
    // Later elements count too, as the second row shows; numbers, empty ids and a bare object do
    // not.
    QTest::newRow("one with an id") << QByteArray(R"([{"id":"10500","filename":"s.png"}])") << true;
    QTest::newRow("an empty one, then one with an id")
        << QByteArray(R"([{},{"id":"10500"}])") << true;
    QTest::newRow("none") << QByteArray("[]") << false;
    QTest::newRow("an empty object") << QByteArray("[{}]") << false;
    QTest::newRow("a number") << QByteArray("[5]") << false;
    QTest::newRow("an empty id") << QByteArray(R"([{"id":""}])") << false;
    QTest::newRow("an id that is a number") << QByteArray(R"([{"id":10500}])") << false;
    QTest::newRow("an object, not a list") << QByteArray(R"({"id":"10500"})") << false;
}

// Only an answer that names an attachment it made counts: otherwise the screenshot is kept as not
// attached, so that nothing removes it.
void JiraProviderTest::attachmentAnswerNamesOne()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, attached);
    const QString shot = writeFile("answered.png", "png");
    QVERIFY(!shot.isEmpty());
    // Replaces the fake's normal upload answer once, with a status of 200 and the row's body.
    fake->answerNext("POST", kAttachmentPath, 200, answer, "application/json");
    JiraProvider provider;
    provider.configure(fullConfig());
    StderrCapture errors;
    const auto created = provider.createIssue(issueRequest("Answered", shot.toStdString()));
    errors.text();
    QVERIFY(created.isSuccess());
    QCOMPARE(created.value(), std::string("QV-1"));
    QCOMPARE(fake->requests("POST", kAttachmentPath).size(), 1);
    QCOMPARE(provider.attachmentFailure().has_value(), !attached);
    if (!attached) {
        // withDetails() joins message and details; the whole text is compared.
        QCOMPARE(provider.attachmentFailure()->withDetails(),
                 std::string("Invalid response from Jira (the answer lists no attachment)"));
    }
}

void JiraProviderTest::invalidUtf8IsAnError()
{
    JiraProvider provider;
    provider.configure(fullConfig());
    // The check comes before any request: the fake must record nothing.
    const auto created = provider.createIssue(issueRequest("broken \xFF\xFE text"));
    QVERIFY(created.isError());
    // Code 101, with non-empty details.
    QCOMPARE(created.error().code, 101);
    QCOMPARE(created.error().message, std::string("Issue text is not valid UTF-8"));
    QVERIFY(!created.error().details.empty());
    QVERIFY(fake->requests().isEmpty());
}

void JiraProviderTest::updateAndDeleteAreNotImplemented()
{
    // Both states give the same 901 error, so the result does not depend on configuration.
    for (const bool configured : {false, true}) {
        JiraProvider provider;
        if (configured) {
            provider.configure(fullConfig());
        }
        const auto updated = provider.updateIssue("QV-1", issueRequest("new text"));
        QVERIFY(updated.isError());
        QCOMPARE(updated.error().code, 901);
        QCOMPARE(updated.error().message, std::string("Update not implemented for Jira yet"));
        QVERIFY(updated.error().details.empty());

        const auto deleted = provider.deleteIssue("QV-1");
        QVERIFY(deleted.isError());
        QCOMPARE(deleted.error().code, 901);
        QCOMPARE(deleted.error().message, std::string("Delete not implemented for Jira yet"));
        QVERIFY(deleted.error().details.empty());
    }
    QVERIFY(fake->requests().isEmpty());
}

void JiraProviderTest::accessibleResources()
{
    JiraProvider provider;
    // A token alone is enough to list sites; no ids are needed.
    provider.configure(jiraConfig({{"access_token", FakeDefaults::jiraToken}}));
    const auto sites = provider.getAccessibleResources();
    QVERIFY(sites.isSuccess());
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The pairs are (cloud id, site name), in the fake's order.
    QCOMPARE(sites.value(), (Pairs{{FakeDefaults::jiraCloudId, FakeDefaults::jiraSiteName},
                                   {FakeDefaults::jiraSecondCloudId, "second-site"}}));
    const auto sent = fake->requests();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(sent[0].header("Accept"), QByteArray("application/json"));

    // A token granted one site sees only that one.
    fake->addJiraToken("jira-one-site-token", {FakeDefaults::jiraSecondCloudId});
    JiraProvider narrow;
    narrow.configure(jiraConfig({{"access_token", "jira-one-site-token"}}));
    const auto one = narrow.getAccessibleResources();
    QVERIFY(one.isSuccess());
    QCOMPARE(one.value(), (Pairs{{FakeDefaults::jiraSecondCloudId, "second-site"}}));
}

void JiraProviderTest::projectsReadEveryPage()
{
    const QString cloud = "33333333-4444-4555-8666-777777777777";
    QJsonArray projects;
    // 61 projects, one more than a full page and a partial page, with ids 20000 to 20060 and keys
    // P00 to P60.
    for (int i = 0; i < 61; ++i) {
        projects.append(QJsonObject{{"id", QString::number(20000 + i)},
                                    {"key", QString("P%1").arg(i, 2, 10, QChar('0'))},
                                    {"name", QString("Project %1").arg(i)}});
    }
    fake->seed(QJsonObject{
        {"atlassian", QJsonObject{{"sites", QJsonArray{QJsonObject{{"id", cloud},
                                                                   {"name", "big-site"},
                                                                   {"projects", projects}}}}}}});

    JiraProvider provider;
    provider.configure(jiraConfig({{"access_token", FakeDefaults::jiraToken}}));
    const auto listed = provider.getProjects(cloud.toStdString());
    QVERIFY(listed.isSuccess());
    // Every project, in the tracker's order, from pages of at most 50.
    QCOMPARE(listed.value().size(), std::size_t(61));
    QCOMPARE(listed.value().front(), (std::pair<std::string, std::string>{"20000", "Project 0"}));
    QCOMPARE(listed.value().back(), (std::pair<std::string, std::string>{"20060", "Project 60"}));

    const auto sent = fake->requests();
    // Trace: startAt 0 returns 50 projects and startAt 50 returns the last 11, so exactly two
    // GETs.
    QCOMPARE(sent.size(), 2);
    for (const RecordedRequest& page : sent) {
        QCOMPARE(page.path, QString("/ex/jira/%1/rest/api/3/project/search").arg(cloud));
        // Listing requests are GETs without a body.
        QVERIFY(page.json().isNull() && page.body.isEmpty());
    }
    QCOMPARE(sent[0].queryValue("startAt"), QString("0"));
    QCOMPARE(sent[1].queryValue("startAt"), QString("50"));

    // An answer without "values" is an empty listing.
    fake->failNext("GET", "/project/search$", FakeTracker::FailKind::Status, 200,
                   R"({"startAt":0,"total":0})");
    const auto none = provider.getProjects(cloud.toStdString());
    QVERIFY(none.isSuccess());
    QVERIFY(none.value().empty());
}

void JiraProviderTest::projectPagingEnds_data()
{
    // A fixed page is served through a rule that holds for every request; an empty page column
    // means the site is seeded with endless pages of perPage projects each.
    QTest::addColumn<QByteArray>("page"); // every page the server answers; empty: endless pages
    QTest::addColumn<int>("perPage");     // projects on each endless page
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("failure"); // empty: the listing is whole
    QTest::addColumn<int>("projects");

    // An empty page that is not the last stops the listing after one request.
    QTest::newRow("empty page that is not the last")
        << QByteArray(R"({"startAt":0,"isLast":false,"values":[]})") << 0 << 1
        << "Jira's listing does not end (a page that is not the last is empty)" << 0;
    // The second answer repeats id "1", which was already read, so the listing stops after two
    // requests.
    QTest::newRow("the same page again and again")
        << QByteArray(R"({"isLast":false,"values":[{"id":"1","name":"Again"}]})") << 0 << 2
        << "Jira's listing does not end (a page repeats one already read)" << 0;
    // Pages of 50 stay under the entry bound (100 × 50 = 5000), so the page cap ends it after 100
    // requests.
    QTest::newRow("new pages without end")
        << QByteArray() << 50 << 100 << "Jira's listing does not end (more than 100 pages)" << 0;
    // Pages past the listing's bound end it before its pages do.
    QTest::newRow("pages past the bound")
        << QByteArray() << 1000 << 11
        << "The tracker's listing is too long (more than 10000 entries)" << 0;
    // Without isLast, a page counts as the last one.
    QTest::newRow("no isLast: one page")
        << QByteArray(R"({"values":[{"id":"1","name":"Only"}]})") << 0 << 1 << QString() << 1;
}

// A server that misbehaves cannot keep the dialog paging for ever, nor pass a part of its
// projects for all of them.
void JiraProviderTest::projectPagingEnds()
{
    QFETCH(QByteArray, page);
    QFETCH(int, perPage);
    QFETCH(int, requests);
    QFETCH(QString, failure);
    QFETCH(int, projects);

    if (page.isEmpty()) {
        fake->seed(QJsonObject{
            {"atlassian",
             QJsonObject{{"sites", QJsonArray{QJsonObject{{"id", FakeDefaults::jiraCloudId},
                                                          {"endlessPages", perPage}}}}}}});
    } else {
        // A count of 0 makes the rule hold for every matching request, so each page gets the same
        // answer.
        fake->failNext("GET", "/project/search$", FakeTracker::FailKind::Status, 200, page, 0);
    }
    JiraProvider provider;
    provider.configure(jiraConfig({{"access_token", FakeDefaults::jiraToken}}));
    const auto listed = provider.getProjects(FakeDefaults::jiraCloudId);
    // The request count shows where the provider stopped, even for rows that end in an error.
    QCOMPARE(fake->requests("GET", "/project/search$").size(), requests);
    if (failure.isEmpty()) {
        QVERIFY(listed.isSuccess());
        QCOMPARE(int(listed.value().size()), projects);
        return;
    }
    QVERIFY(listed.isError());
    // Any of these failures returns nothing partial.
    QCOMPARE(listed.error().code, int(ErrorCode::ProviderInvalidResponse));
    QCOMPARE(QString::fromStdString(listed.error().withDetails()), failure);
}

// Stopped while its first page is on its way (a setup dialog the user left), a listing ends
// there: the page is broken off, and neither the next page nor any later request is sent.
void JiraProviderTest::stoppedListingSendsNoMore()
{
    fake->seed(
        QJsonObject{{"atlassian",
                     QJsonObject{{"sites", QJsonArray{QJsonObject{{"id", FakeDefaults::jiraCloudId},
                                                                  {"endlessPages", 50}}}}}}});
    // The first page is held far longer than the test waits, so the stop arrives while it is still
    // pending.
    fake->holdNext("GET", "/project/search$", 600000);
    JiraProvider provider;
    provider.configure(jiraConfig({{"access_token", FakeDefaults::jiraToken}}));
    bool arrived = false;
    // Runs from the event loop that getProjects waits in: it waits up to 30 s for the page request
    // to reach the fake, then stops the provider and removes the hold.
    QTimer::singleShot(0, this, [&] {
        arrived = QTest::qWaitFor(
            [&] { return fake->requests("GET", "/project/search$").size() == 1; }, 30000);
        provider.stopRequests();
        fake->clearFailures();
    });
    const auto listed = provider.getProjects(FakeDefaults::jiraCloudId);
    QVERIFY(arrived);
    QVERIFY(listed.isError());
    QVERIFY2(listed.error().withDetails().find("The request was cancelled") != std::string::npos,
             listed.error().withDetails().c_str());
    // Once stopped, the provider sends nothing more; the fake's count stays at the one held page.
    QVERIFY(provider.getAccessibleResources().isError());
    QCOMPARE(fake->requests().size(), 1);
}

void JiraProviderTest::issueTypes_data()
{
    // types are seeded on project 30000; omitInProject drops "issueTypes" from the project's
    // answer, which forces the fallback request.
    QTest::addColumn<QJsonArray>("types");   // seeded for the project
    QTest::addColumn<bool>("omitInProject"); // project answer without "issueTypes"
    QTest::addColumn<bool>("fallbackFails");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("debugLines");
    QTest::addColumn<int>("requests");

    const QJsonArray two{QJsonObject{{"id", "30001"}, {"name", "Task"}},
                         QJsonObject{{"id", "30002"}, {"name", "Bug"}}};
    // An empty list in the project answer is taken as it is, with no fallback request.
    QTest::newRow("from the project")
        << two << false << false << 0 << QStringList{"[DEBUG] Jira Issue Types Response: "} << 1;
    QTest::newRow("empty list, no fallback")
        << QJsonArray{} << false << false << 0 << QStringList{"[DEBUG] Jira Issue Types Response: "}
        << 1;
    QTest::newRow("one fallback request") << two << true << false << 0
                                          << QStringList{"[DEBUG] Jira Issue Types Response: ",
                                                         "[DEBUG] Fallback Issue Types Response: "}
                                          << 2;
    // A failing fallback gives code 303 and adds a second debug line naming the failure.
    QTest::newRow("fallback fails") << two << true << true << 303
                                    << QStringList{"[DEBUG] Jira Issue Types Response: ",
                                                   "[DEBUG] Fallback failed: Jira API error: "}
                                    << 2;
}

void JiraProviderTest::issueTypes()
{
    QFETCH(QJsonArray, types);
    QFETCH(bool, omitInProject);
    QFETCH(bool, fallbackFails);
    QFETCH(int, code);
    QFETCH(QStringList, debugLines);
    QFETCH(int, requests);

    fake->seed(QJsonObject{
        {"atlassian",
         QJsonObject{{"sites", QJsonArray{QJsonObject{
                                   {"id", FakeDefaults::jiraCloudId},
                                   {"projects", QJsonArray{QJsonObject{
                                                    {"id", "30000"},
                                                    {"key", "TYP"},
                                                    {"name", "Types"},
                                                    {"issueTypes", types},
                                                    {"omitIssueTypes", omitInProject}}}}}}}}}});
    if (fallbackFails) {
        fake->failNext("GET", "/issuetype/project$", FakeTracker::FailKind::Status, 503,
                       "gateway busy");
    }

    JiraProvider provider;
    provider.configure(jiraConfig({{"access_token", FakeDefaults::jiraToken}}));
    StderrCapture errors;
    const auto listed = provider.getIssueTypes(FakeDefaults::jiraCloudId, "30000");
    // The capture is split into lines, skipping empty ones, so the count matches the expected
    // debug lines exactly.
    const QStringList lines = QString::fromUtf8(errors.text()).split('\n', Qt::SkipEmptyParts);

    QCOMPARE(lines.size(), debugLines.size());
    for (int i = 0; i < lines.size(); ++i) {
        QVERIFY2(lines[i].startsWith(debugLines[i]), qPrintable(lines[i]));
    }
    if (fallbackFails) {
        // The fallback debug line ends with the fake's body after " - ".
        QVERIFY2(lines.last().endsWith(" - gateway busy"), qPrintable(lines.last()));
    }

    if (code == 0) {
        QVERIFY(listed.isSuccess());
        std::vector<std::pair<std::string, std::string>> expected;
        // The expected pairs follow the seeded order, as (id, name).
        for (qsizetype i = 0; i < types.size(); ++i) {
            const QJsonObject type = types.at(i).toObject();
            expected.emplace_back(type["id"].toString().toStdString(),
                                  type["name"].toString().toStdString());
        }
        QCOMPARE(listed.value(), expected);
    } else {
        QVERIFY(listed.isError());
        QCOMPARE(listed.error().code, code);
        QCOMPARE(listed.error().message,
                 std::string("Response missing 'issueTypes' field and fallback failed"));
        QVERIFY(listed.error().details.empty());
    }

    const auto sent = fake->requests();
    QCOMPARE(sent.size(), requests);
    QCOMPARE(sent[0].path,
             QString("/ex/jira/%1/rest/api/3/project/30000").arg(FakeDefaults::jiraCloudId));
    // The first request asks the project endpoint to expand issueTypes.
    QCOMPARE(sent[0].rawQuery, QString("expand=issueTypes"));
    if (requests == 2) {
        QCOMPARE(
            sent[1].path,
            QString("/ex/jira/%1/rest/api/3/issuetype/project").arg(FakeDefaults::jiraCloudId));
        // The fallback asks by project id in the query.
        QCOMPARE(sent[1].rawQuery, QString("projectId=30000"));
    }
}

void JiraProviderTest::answerErrors_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("pathPattern");
    QTest::addColumn<FakeTracker::FailKind>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    // message is checked as a prefix; details is compared exactly when the row gives one.
    QTest::addColumn<QString>("message"); // a prefix
    QTest::addColumn<QString>("details"); // checked when not empty

    using K = FakeTracker::FailKind;
    const QByteArray jiraError = R"({"errorMessages":["Internal server error"],"errors":{}})";
    QTest::newRow("create: error status")
        << "create" << kIssuePath << K::Status << 500 << jiraError << 302 << "Jira API error: "
        << "Internal server error";
    // A closed connection and a truncated answer carry no body to quote, so their details are left
    // unchecked.
    QTest::newRow("create: connection closed")
        << "create" << kIssuePath << K::Close << 0 << QByteArray() << 302 << "Jira API error: "
        << "";
    QTest::newRow("create: answer cut short") << "create" << kIssuePath << K::Truncated << 201
                                              << QByteArray() << 302 << "Jira API error: "
                                              << "";
    QTest::newRow("sites: error status") << "sites"
                                         << "/accessible-resources$" << K::Status << 502
                                         << QByteArray("Bad gateway") << 302 << "Jira API error: "
                                         << "Bad gateway";
    QTest::newRow("sites: broken JSON") << "sites"
                                        << "/accessible-resources$" << K::BrokenJson << 200
                                        << QByteArray() << 303 << "Failed to parse sites"
                                        << "";
    // Valid JSON but an object, not the array of sites the provider expects.
    QTest::newRow("sites: not an array")
        << "sites"
        << "/accessible-resources$" << K::Status << 200 << QByteArray(R"({"id":"abc","name":"n"})")
        << 303 << "Failed to parse sites"
        << "";
    QTest::newRow("projects: broken JSON") << "projects"
                                           << "/project/search$" << K::BrokenJson << 200
                                           << QByteArray() << 303 << "Failed to parse projects"
                                           << "";
    QTest::newRow("projects: values not an array")
        << "projects"
        << "/project/search$" << K::Status << 200
        << QByteArray(R"({"values":{"id":"1","name":"n"}})") << 303 << "Failed to parse projects"
        << "";
    QTest::newRow("projects: 404")
        << "projects"
        << "/project/search$" << K::Status << 404 << jiraError << 302 << "Jira API error: "
        << "Internal server error";
    QTest::newRow("issue types: broken JSON")
        << "types"
        << "/project/10000$" << K::BrokenJson << 200 << QByteArray() << 303
        << "Failed to parse issue types"
        << "";
    QTest::newRow("issue types: fallback answer malformed")
        << "types"
        << "/issuetype/project$" << K::Status << 200 << QByteArray(R"({"id":"1"})") << 303
        << "Failed to parse issue types"
        << "";
}

void JiraProviderTest::answerErrors()
{
    QFETCH(QString, operation);
    QFETCH(QString, pathPattern);
    QFETCH(FakeTracker::FailKind, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, details);

    if (pathPattern.startsWith("/issuetype")) {
        // Reach the fallback: the project answers without "issueTypes".
        fake->failNext("GET", "/project/10000$", FakeTracker::FailKind::Status, 200,
                       R"({"id":"10000","key":"QV"})");
    }
    // Qt's HTTP stack itself resends a request whose connection closed before any answer, so
    // such a rule must hold for every attempt.
    const bool closes = kind == FakeTracker::FailKind::Close;
    // An empty method matches any method. The count is 0 (every attempt) for Close and 1 (just
    // once) otherwise.
    fake->failNext({}, pathPattern, kind, status, body, closes ? 0 : 1);

    JiraProvider provider;
    provider.configure(fullConfig());
    StderrCapture errors;
    std::optional<Error> error;
    if (operation == "create") {
        auto result = provider.createIssue(issueRequest("Error table"));
        QVERIFY(result.isError());
        error = result.error();
    } else {
        // All three listings return a ListingResult, so one branch covers every non-create row.
        quorvex::ListingResult result =
            operation == "sites"      ? provider.getAccessibleResources()
            : operation == "projects" ? provider.getProjects(FakeDefaults::jiraCloudId)
                                      : provider.getIssueTypes(FakeDefaults::jiraCloudId, "10000");
        QVERIFY(result.isError());
        error = result.error();
    }
    // Restores stderr; the debug lines printed by the issue types rows are dropped.
    errors.text();

    QCOMPARE(error->code, code);
    QVERIFY2(QString::fromStdString(error->message).startsWith(message), error->message.c_str());
    if (!details.isEmpty()) {
        QCOMPARE(QString::fromStdString(error->details), details);
    } else if (code == 303) {
        // A parse failure must carry the parser's own explanation in its details.
        QVERIFY(!error->details.empty()); // the parser's text
    }
    // Even error paths that quote the answer must not reveal the token.
    QVERIFY(!errorText(*error).contains(FakeDefaults::jiraToken));
    if (!closes) {
        // The provider never retries.
        QCOMPARE(fake->requests({}, pathPattern).size(), 1);
    }
}

void JiraProviderTest::trackerWordsInDetails_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("details");

    // Used by the echoed-token row, whose message ends with the token.
    const QByteArray token = FakeDefaults::jiraToken;
    QTest::newRow("a field's error")
        << 400
        << QByteArray(R"({"errorMessages":[],"errors":{"summary":"The summary is invalid )"
                      R"(because it contains newline characters."}})")
        << "summary: The summary is invalid because it contains newline characters.";
    // Messages come first, then "field: text" for each field error, joined with "; ".
    QTest::newRow("messages, then field errors")
        << 400
        << QByteArray(R"({"errorMessages":["Issue type is required."],)"
                      R"("errors":{"project":"Specify a valid project ID or key"}})")
        << "Issue type is required.; project: Specify a valid project ID or key";
    QTest::newRow("the gateway's message")
        << 403 << QByteArray(R"({"code":403,"message":"Forbidden"})") << "Forbidden";
    // Control characters and runs of spaces each collapse into a single space.
    QTest::newRow("control characters and runs of space")
        << 400 << QByteArray(R"({"errorMessages":["one\r\ntwo\t\tthree\u0007 four"]})")
        << "one two three four";
    // Details are cut at 300 characters and marked with "...", 303 at most, matching the size
    // bound checked in the test.
    QTest::newRow("long: cut with a mark")
        << 400 << "{\"errorMessages\":[\"" + QByteArray(600, 'a') + "\"]}"
        << QString(300, 'a') + "...";
    // Removed before the cut, which must not leave a piece of the token behind.
    QTest::newRow("echoed token at the cut")
        << 400 << "{\"errorMessages\":[\"" + QByteArray(295, 'b') + token + "\"]}"
        << QString(295, 'b') + "[reda...";
    QTest::newRow("plain text") << 500 << QByteArray("Service\nUnavailable")
                                << "Service Unavailable";
}

// Jira says why it refused in the answer's body; the user reads it in the error's details.
void JiraProviderTest::trackerWordsInDetails()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, details);

    // The fake refuses the issue POST once with the row's status and body.
    fake->failNext("POST", kIssuePath, FakeTracker::FailKind::Status, status, body);
    JiraProvider provider;
    provider.configure(fullConfig());
    const auto created = provider.createIssue(issueRequest("Refused"));
    QVERIFY(created.isError());
    QCOMPARE(created.error().code, 302);
    QCOMPARE(QString::fromStdString(created.error().details), details);
    QVERIFY(created.error().details.size() <= 303);
}

void JiraProviderTest::tokenNeverShown_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("pathPattern");
    QTest::addColumn<int>("status");
    // %1 is replaced by the real token before the rule is set.
    QTest::addColumn<QByteArray>("body"); // %1 stands for the echoed token
    QTest::addColumn<bool>("echoShown");  // whether the answer's text reaches the user at all

    // A proxy or server that echoes the request's Authorization header back.
    const QByteArray echo = "received Authorization: Bearer %1";
    QTest::newRow("create error details") << "create" << kIssuePath << 500 << echo << true;
    // An answer that could not be read is named, never quoted.
    QTest::newRow("create unreadable answer")
        << "create" << kIssuePath << 201 << QByteArray(R"({"key":"received Bearer %1\q)") << false;
    // The upload fails, and the warning it prints must not carry the answer's text.
    QTest::newRow("attachment warning") << "create" << kAttachmentPath << 500 << echo << false;
    // The probe's own words now reach the user too, without the token.
    QTest::newRow("validation probe") << "validate"
                                      << "/accessible-resources$" << 401 << echo << true;
    // The project answer parses and lists no types, and the debug line prints the answer with the
    // token removed.
    QTest::newRow("issue types debug line")
        << "types"
        << "/project/10000$" << 200
        << QByteArray(R"({"issueTypes":[],"seen":"received Authorization: Bearer %1"})") << true;
    QTest::newRow("fallback failure debug line") << "types"
                                                 << "/issuetype/project$" << 500 << echo << true;
}

void JiraProviderTest::tokenNeverShown()
{
    QFETCH(QString, operation);
    QFETCH(QString, pathPattern);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, echoShown);

    const QByteArray token = FakeDefaults::jiraToken;
    if (pathPattern.startsWith("/issuetype")) {
        fake->failNext("GET", "/project/10000$", FakeTracker::FailKind::Status, 200,
                       R"({"id":"10000","key":"QV"})");
    }
    // QByteArray::replace edits body in place, so the rule serves the real token.
    fake->failNext({}, pathPattern, FakeTracker::FailKind::Status, status,
                   body.replace("%1", token));

    // Every create row attaches a screenshot, so the attachment row reaches its endpoint too.
    const QString shot = writeFile("secret.png", "png");
    QVERIFY(!shot.isEmpty());

    JiraProvider provider;
    provider.configure(fullConfig());
    StderrCapture errors;
    QByteArray shown;
    if (operation == "create") {
        const auto result = provider.createIssue(issueRequest("Secret", shot.toStdString()));
        // A broken answer may surface either as an error or as answerProblem on a successful call;
        // both are checked.
        if (result.isError()) {
            shown = errorText(result.error());
        } else if (provider.answerProblem()) {
            shown = errorText(*provider.answerProblem());
        }
    } else if (operation == "validate") {
        // The 401 rule answers the probe; the error's details now quote the probe's text.
        const auto result = provider.validateCredentials(fullConfig());
        QVERIFY(result.isError());
        shown = errorText(result.error());
    } else {
        const auto result = provider.getIssueTypes(FakeDefaults::jiraCloudId, "10000");
        if (result.isError()) {
            shown = errorText(result.error());
        }
    }
    // Warnings and debug lines from stderr join the error text, so one check covers everything
    // shown.
    shown += errors.text();

    // Something must have been shown, or the token check would pass for nothing.
    QVERIFY(!shown.isEmpty());
    QVERIFY2(!shown.contains(token), shown.constData());
    // The rest of the answer is still there to read.
    QCOMPARE(shown.contains("received "), echoShown);
}

void JiraProviderTest::reasonPhraseCleaned_data()
{
    QTest::addColumn<QString>("pathPattern");
    QTest::addColumn<QString>("prefix"); // of the error's message, before the network's words

    // The refusal text is prefixed differently for a failed issue POST and for a failed upload.
    QTest::newRow("issue") << kIssuePath << "Jira API error: ";
    QTest::newRow("attachment") << kAttachmentPath << "Upload failed: ";
}

// The network layer's words for a refusal quote the status line's reason phrase, which a proxy
// fills as it likes: they reach the user cleaned, without the token and bounded.
void JiraProviderTest::reasonPhraseCleaned()
{
    QFETCH(QString, pathPattern);
    QFETCH(QString, prefix);

    const QByteArray token = FakeDefaults::jiraToken;
    // A reason phrase with non-printing bytes, the token and 400 g's, to test cleaning, redaction
    // and the length cap together.
    fake->answerNext("POST", pathPattern, 502, "{}", {}, {},
                     "Bad \x1B[2J\x7F Gateway " + token + " " + QByteArray(400, 'g'));
    const QString shot = writeFile("reason.png", "png");
    QVERIFY(!shot.isEmpty());
    JiraProvider provider;
    provider.configure(fullConfig());
    const auto created = provider.createIssue(issueRequest("Reason", shot.toStdString()));
    // For the issue row createIssue fails; for the attachment row the issue stands and the error
    // lives in attachmentFailure.
    std::optional<Error> error = provider.attachmentFailure();
    if (created.isError()) {
        error = created.error();
    }
    QVERIFY(error);
    const QString shown = QString::fromStdString(error->message);
    // Non-printing bytes are dropped, the token becomes "[redacted]", and the g's run into the
    // cut.
    QVERIFY2(shown.startsWith(prefix + "Error transferring ") &&
                 shown.contains(" - server replied: Bad [2J Gateway [redacted] ggg"),
             qPrintable(shown));
    QVERIFY2(!shown.contains(token), qPrintable(shown));
    // Bounded like the details: at most 303 characters after the prefix, ending in "...".
    QVERIFY2(shown.endsWith("...") && qsizetype(error->message.size()) <= prefix.size() + 303,
             qPrintable(shown));
}

// A QCoreApplication without a GUI is enough, and it provides the event loop that
// failedAttachmentKeepsIssue exits and runs again.
QTEST_GUILESS_MAIN(JiraProviderTest)
#include "JiraProviderTest.moc"
