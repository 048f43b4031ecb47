// What every provider does alike, one table over the provider type, over real HTTPS to the fake
// tracker: how it describes itself, that ids stay one path segment whatever they hold, filing
// from a worker thread, as a background upload does, and listings that leave out what they
// cannot use.

#include "FakeTracker.h"
#include "MessageCapture.h"
#include "ProviderFixture.h"
#include "providers/ProviderFactory.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>
#include <optional>

using namespace quorvex;
using namespace quorvex::test;

namespace {

// Converts each std::string as UTF-8 and keeps the order, so a provider's credential and setting
// lists can be compared with the table's QStringList columns by QCOMPARE, where order counts.
QStringList listOf(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const std::string& text : texts) {
        list << QString::fromStdString(text);
    }
    return list;
}

// A pattern matching `text` and nothing else.
QString exactly(const QString& text)
{
    // The text is escaped before anchoring, so "Enter cloud_id:" matches only itself; exactly("")
    // gives "^$", which matches only an empty prompt, unlike a bare "" pattern, which matches
    // anything.
    return "^" + QRegularExpression::escape(text) + "$";
}

// A request's query as sent, decoded: "name=value&name=value".
QString queryOf(const RecordedRequest& request)
{
    // Names and values are joined as recorded, in order and not re-encoded, so a value sent as one
    // item shows as "projectId=40 0/1"; a request without a query gives "", as the tables expect
    // for a plain create.
    QStringList items;
    for (const auto& [name, value] : request.queryItems) {
        items << name + "=" + value;
    }
    return items.join('&');
}

// Every byte value, CR LF and a line that looks like a multipart delimiter, so that an upload
// that does not pass the bytes through unchanged shows.
QByteArray binaryImage()
{
    // The length is given so that exactly these 8 header bytes are taken.
    QByteArray data("\x89PNG\r\n\x1a\n", 8);
    // Each of the 40 rounds adds all 256 byte values, NUL and 0xFF included, then the 14-byte
    // delimiter line: 8 + 40 × 270 = 10808 bytes in all.
    for (int round = 0; round < 40; ++round) {
        for (int b = 0; b < 256; ++b) {
            data.append(static_cast<char>(b));
        }
        // append(const char*) stops at a NUL; this literal holds none, so all 14 bytes go in.
        data.append("\r\n--boundary\r\n");
    }
    return data;
}

// With no screenshot the file path stays an empty string, while the format is still "png"; the
// hostname gives every request the same metadata.
IssueRequest issueRequest(const std::string& description, const QString& screenshot = {})
{
    IssueRequest request;
    request.description = description;
    request.metadata.hostname = "build-host";
    request.screenshot.filePath = screenshot.toStdString();
    request.screenshot.format = "png";
    return request;
}

// A Jira site whose ids hold path and query characters: ids = cloud, project, issue type and
// project key.
QJsonObject oddJiraSite(const QStringList& ids)
{
    // Reads ids[0] to ids[3], so the caller must pass at least four ids; runWithIds does so only
    // on its Jira path.
    const QJsonObject issueType{{"id", ids[2]}, {"name", "Task"}};
    const QJsonObject project{{"id", ids[1]},
                              {"key", ids[3]},
                              {"name", "Odd"},
                              {"omitIssueTypes", true},
                              {"issueTypes", QJsonArray{issueType}}};
    const QJsonObject site{{"id", ids[0]}, {"name", "odd-site"}, {"projects", QJsonArray{project}}};
    // The fake reads this through seed(): sites under "atlassian", each holding its projects, each
    // holding its issue types.
    return {{"atlassian", QJsonObject{{"sites", QJsonArray{site}}}}};
}

// A non-template overload, chosen over the template for Result<std::string>: on success the
// outcome is the value itself, such as "AB-1", so a table can check what a create returned.
QString outcomeOf(const Result<std::string>& result)
{
    return result.isError() ? "error: " + QString::fromStdString(result.error().message)
                            : QString::fromStdString(result.value());
}

// Any other result type gives just "done" on success; both overloads start an error with "error:
// ", which the tables use as a prefix.
template <typename T> QString outcomeOf(const Result<T>& result)
{
    return result.isError() ? "error: " + QString::fromStdString(result.error().message)
                            : QStringLiteral("done");
}

} // namespace

// One fake tracker and one temporary folder serve every test: the fake is started once in
// initTestCase and reset before each row in init.
class ProviderCommonTest : public QObject {
    Q_OBJECT

    FakeTracker fake;
    // Files written here are removed with the folder when the test object is destroyed.
    QTemporaryDir files;

    // Gives the file's path, or an empty string if it cannot be opened or not every byte was
    // written; WriteOnly truncates, so writing a name again replaces the earlier file. Only
    // createAnswers and filesFromAWorkerThread check for the empty result.
    QString writeImage(const QString& name, const QByteArray& bytes)
    {
        QString path = files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            return {};
        }
        return path;
    }

    // Runs `operation` with `ids` in the tracker's id fields; what it gave, as outcomeOf says.
    QString runWithIds(Tracker tracker, const QString& operation, const QStringList& ids)
    {
        // Starts from the tracker's default configuration and overwrites only the id fields;
        // ids.value(0) gives an empty id instead of failing when the list is empty.
        ProviderConfig config = defaultConfig(tracker);
        const std::string id = ids.value(0).toStdString();
        // GitHub ignores `operation` and always files an issue, so its row checks just the owner
        // and repository in the create's path.
        if (tracker == Tracker::GitHub) {
            config.credentials["owner"] = id;
            config.credentials["repo"] = ids.value(1).toStdString();
            GithubProvider provider;
            provider.configure(config);
            return outcomeOf(provider.createIssue(issueRequest("x")));
        }
        if (tracker == Tracker::Jira) {
            // Seeding first makes the odd ids name resources the fake holds, so the Jira row can
            // succeed and show that the encoded ids found them.
            fake.seed(oddJiraSite(ids));
            config.credentials["cloud_id"] = id;
            config.credentials["project_id"] = ids[1].toStdString();
            config.credentials["issue_type_id"] = ids[2].toStdString();
            JiraProvider provider;
            provider.configure(config);
            // In the Jira row this call accounts for the first two recorded requests: the project
            // lookup with expand=issueTypes and the issue-type lookup with the project id as a
            // query value.
            const auto types = provider.getIssueTypes(id, ids[1].toStdString());
            // One issue type was seeded; any other count means the ids were misread, and the text
            // returned here does not start with the row's expected "AB-1", so the row fails
            // showing why.
            if (types.isError() || types.value().size() != 1) {
                return "issue types: " + outcomeOf(types);
            }
            // The create, then the screenshot upload, make the last two requests; the upload's
            // path uses the key taken from the create's answer.
            return outcomeOf(
                provider.createIssue(issueRequest("Odd ids", writeImage("odd.png", "png"))));
        }
        // Trello picks its call by `operation`; anything not named below, such as "upload", falls
        // through to the attachment upload at the end.
        TrelloProvider provider;
        provider.configure(config);
        if (operation == "delete") {
            return outcomeOf(provider.deleteIssue(id));
        }
        if (operation == "update") {
            return outcomeOf(provider.updateIssue(id, issueRequest("x")));
        }
        if (operation == "lists") {
            return outcomeOf(provider.getLists(id));
        }
        if (operation == "labels") {
            return outcomeOf(provider.getLabels(id));
        }
        ScreenshotAttachment attachment;
        attachment.format = "png";
        // A three-byte file is enough, since only the path the upload is sent to is checked.
        attachment.filePath = writeImage("segment.png", "PNG").toStdString();
        return outcomeOf(provider.uploadAttachment(id, attachment));
    }

private slots:
    // Runs once before all rows: if the fake cannot start, the whole test stops with its error
    // text.
    void initTestCase()
    {
        QVERIFY2(fake.start(), qPrintable(fake.errorString()));
        QVERIFY(files.isValid());
    }

    void init()
    {
        // Runs before every row; the request-count checks below (isEmpty, size() == 1) count only
        // this row's traffic, so they rely on this reset.
        fake.reset();
        fake.applyEnvironment();
    }

    // One row per tracker; the credential and setting lists are compared in order, not as sets.
    void describesItself_data()
    {
        QTest::addColumn<Tracker>("tracker");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("required");
        QTest::addColumn<QStringList>("optional");
        QTest::newRow("GitHub") << Tracker::GitHub << "github"
                                << "GitHub"
                                << "Create issues on GitHub repositories with screenshots"
                                << QStringList{"access_token", "owner", "repo"}
                                << QStringList{"default_labels"};
        QTest::newRow("Jira") << Tracker::Jira << "jira"
                              << "Jira"
                              << "Create issues on Jira Cloud projects with screenshots"
                              << QStringList{"access_token", "cloud_id", "project_id",
                                             "issue_type_id"}
                              << QStringList();
        QTest::newRow("Trello") << Tracker::Trello << "trello"
                                << "Trello"
                                << "Create cards on Trello boards with screenshots and metadata"
                                << QStringList{"api_key", "token", "board_id", "list_id"}
                                << QStringList{"default_labels", "due_date_offset"};
    }

    void describesItself()
    {
        QFETCH(Tracker, tracker);
        QFETCH(QString, type);
        QFETCH(QString, displayName);
        QFETCH(QString, description);
        QFETCH(QStringList, required);
        QFETCH(QStringList, optional);
        // A fresh, unconfigured provider: it must report itself as not configured.
        const auto provider = freshProvider(tracker);
        QCOMPARE(QString::fromStdString(provider->type()), type);
        QCOMPARE(QString::fromStdString(provider->displayName()), displayName);
        QCOMPARE(QString::fromStdString(provider->description()), description);
        QCOMPARE(listOf(provider->requiredCredentials()), required);
        QCOMPARE(listOf(provider->optionalSettings()), optional);
        QVERIFY(!provider->isConfigured());
        // Describing itself must not reach the tracker: not one request is recorded.
        QVERIFY(fake.requests().isEmpty());
    }

    // What the console asks for each key; patterns, an empty one matching anything.
    void prompts_data()
    {
        QTest::addColumn<Tracker>("tracker");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("credentialPrompt");
        QTest::addColumn<QString>("settingPrompt");
        // `none` demands an empty prompt; the Jira rows use "" instead, leaving that prompt
        // unchecked.
        const QString none = exactly("");
        // The token, owner and repository are credentials only, so the setting prompt for them
        // must be empty.
        QTest::newRow("GitHub token")
            << Tracker::GitHub << "access_token" << exactly("GitHub Access Token") << none;
        QTest::newRow("GitHub owner")
            << Tracker::GitHub << "owner" << exactly("Repository Owner") << none;
        QTest::newRow("GitHub repo")
            << Tracker::GitHub << "repo" << exactly("Repository Name") << none;
        // default_labels is a setting with its own prompt; as a credential it gets the generic
        // "Enter <key>" wording.
        QTest::newRow("GitHub labels")
            << Tracker::GitHub << "default_labels" << exactly("Enter default_labels")
            << exactly("Default Labels (comma separated)");
        // "colour" is not a GitHub key at all, so this row pins the fallback credential wording.
        QTest::newRow("GitHub other")
            << Tracker::GitHub << "colour" << exactly("Enter colour") << none;
        // Jira's rows leave one prompt unchecked: token and cloud id check only the credential
        // prompt, "anything" only the setting prompt.
        QTest::newRow("Jira token")
            << Tracker::Jira << "access_token" << exactly("Jira OAuth Access Token") << "";
        QTest::newRow("Jira cloud")
            << Tracker::Jira << "cloud_id" << exactly("Enter cloud_id:") << "";
        QTest::newRow("Jira other") << Tracker::Jira << "anything"
                                    << "" << exactly("Enter anything:");
        // The key prompt must lead to the page that makes keys.
        QTest::newRow("Trello key") << Tracker::Trello << "api_key"
                                    << "\n  Get it from: https://[^\n]+\n"
                                    << "";
        // Trello marks a setting as optional in its prompt, while the credential prompt for an
        // unknown key has no such mark.
        QTest::newRow("Trello other") << Tracker::Trello << "other" << exactly("Enter other:")
                                      << exactly("Enter other (optional):");
    }

    // Both prompts are asked for every key, known or not, so a provider's fallback wording is
    // tested alongside its own.
    void prompts()
    {
        QFETCH(Tracker, tracker);
        QFETCH(QString, key);
        QFETCH(QString, credentialPrompt);
        QFETCH(QString, settingPrompt);
        const auto provider = freshProvider(tracker);
        const QString credential =
            QString::fromStdString(provider->credentialPrompt(key.toStdString()));
        const QString setting = QString::fromStdString(provider->settingPrompt(key.toStdString()));
        // The failure message shows the prompt actually given, not the pattern.
        QVERIFY2(QRegularExpression(credentialPrompt).match(credential).hasMatch(),
                 qPrintable(credential));
        QVERIFY2(QRegularExpression(settingPrompt).match(setting).hasMatch(), qPrintable(setting));
    }

    void idsStayPathSegments_data()
    {
        QTest::addColumn<Tracker>("tracker");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("paths");   // of every request, in order
        QTest::addColumn<QStringList>("queries"); // of the same, decoded
        QTest::addColumn<QString>("outcome");     // a prefix

        // The fake holds no such repository, so the create ends in a 404; the path still shows
        // '/', '?', '#' and ' ' encoded inside the owner and repo segments: "a/b?c" becomes
        // "a%2Fb%3Fc".
        QTest::newRow("GitHub owner and repository")
            << Tracker::GitHub << "create" << QStringList{"a/b?c", "d#e f"}
            << QStringList{"/repos/a%2Fb%3Fc/d%23e%20f/issues"} << QStringList{""}
            << "error: Request failed: 404";

        // The query value stays one value too.
        const QString jira = "/ex/jira/site%2F..%2F1%3Fx%23y/rest/api/3";
        // The cloud id's "/../" is encoded as "%2F..%2F", so ".." is no longer a segment of its
        // own and cannot climb the path; the project id is encoded in its path but appears decoded
        // as one query value.
        QTest::newRow("Jira site, project, issue type and key")
            << Tracker::Jira << "types, then create"
            << QStringList{"site/../1?x#y", "40 0/1", "7&7", "AB"}
            << QStringList{jira + "/project/40%200%2F1", jira + "/issuetype/project",
                           jira + "/issue", jira + "/issue/AB-1/attachments"}
            << QStringList{"expand=issueTypes", "projectId=40 0/1", "", ""} << "AB-1";

        // Trello's key and token ride in every query, so each Trello row's expected query starts
        // with them.
        const QString auth = QStringLiteral("key=%1&token=%2")
                                 .arg(FakeDefaults::trelloKey, FakeDefaults::trelloToken);
        // The fake holds none of these Trello resources, so each row ends in some error after
        // exactly one request.
        const auto trello = [&](const char* name, const QString& operation, const QString& id,
                                const QString& path) {
            // Labels are asked for all at once (Trello's own page is 50).
            const QString query = operation == "labels" ? auth + "&limit=1000" : auth;
            QTest::newRow(name) << Tracker::Trello << operation << QStringList{id}
                                << QStringList{path} << QStringList{query} << "error: ";
        };
        trello("Trello delete", "delete", "a/b?c", "/1/cards/a%2Fb%3Fc");
        // Unencoded, "../members/me" would resolve to /1/members/me, another resource.
        trello("Trello update", "update", "../members/me", "/1/cards/..%2Fmembers%2Fme");
        trello("Trello lists", "lists", "x/../y", "/1/boards/x%2F..%2Fy/lists");
        trello("Trello labels", "labels", "b#1 2", "/1/boards/b%231%202/labels");
        // A whole ".." or "." segment is encoded as %2E, since bare dot segments are removed when
        // a URL path is normalized.
        trello("Trello parent as a card", "delete", "..", "/1/cards/%2E%2E");
        trello("Trello current as a board", "lists", ".", "/1/boards/%2E/lists");
        // "upload" is not one of runWithIds' named operations, so it reaches the attachment
        // upload.
        trello("Trello attachment", "upload", "c/../../members",
               "/1/cards/c%2F..%2F..%2Fmembers/attachments");
    }

    // An id names only the one resource it stands for: it never adds path segments or a query.
    void idsStayPathSegments()
    {
        // Every request's path and query are compared in order, so an extra, missing or reordered
        // request fails the row as well.
        QFETCH(Tracker, tracker);
        QFETCH(QString, operation);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, paths);
        QFETCH(QStringList, queries);
        QFETCH(QString, outcome);

        const QString result = runWithIds(tracker, operation, ids);
        // `outcome` is a prefix: "error: " accepts any error, "AB-1" the Jira create's key.
        QVERIFY2(result.startsWith(outcome), qPrintable(result));
        QStringList sentPaths;
        QStringList sentQueries;
        for (const RecordedRequest& request : fake.requests()) {
            sentPaths << request.path;
            sentQueries << queryOf(request);
        }
        QCOMPARE(sentPaths, paths);
        QCOMPARE(sentQueries, queries);
        // Only rows expected to succeed get here, the Jira row being the one; each request must
        // have been answered 2xx.
        if (!outcome.startsWith("error: ")) {
            // Each of them found what it named.
            for (const RecordedRequest& request : fake.requests()) {
                QVERIFY2(request.status >= 200 && request.status < 300,
                         qPrintable(request.path + ": " + QString::number(request.status)));
            }
        }
    }

    // Each row answers the create with a 2xx status and a chosen body, then checks what the
    // provider makes of it.
    void createAnswers_data()
    {
        QTest::addColumn<Tracker>("tracker");
        QTest::addColumn<QByteArray>("answer"); // to the create, with the tracker's 2xx status
        QTest::addColumn<QString>("id");        // what createIssue and onCreated give
        QTest::addColumn<QString>("problem");   // "", "partly" or "unread"
        QTest::addColumn<QString>("details");   // a part of the problem's details
        QTest::addColumn<bool>("sent");         // whether the screenshot went to the tracker

        // Addresses built on the fake's own base URL, so the valid ones pass as http(s) addresses.
        const QByteArray base = fake.baseUrl().toUtf8();
        const QByteArray issue = base + "/quorvex-tester/screenshots/issues/1";
        const QByteArray card = base + "/c/AbCd1234";
        // A Trello id of the accepted form, in contrast to the "a/b" row below.
        const QByteArray trelloId = "5f00000000000000000000c1";
        // What may not stand in an address or a key, as JSON escapes and as raw bytes.
        const QList<std::pair<const char*, QByteArray>> faults{{"NUL", "\\u0000"},
                                                               {"U+202E", "\u202E"},
                                                               {"ESC", "\\u001b"},
                                                               {"line break", "\\n"},
                                                               {"invalid bytes", "\xFF\xFE"},
                                                               {"space", " x"},
                                                               {"1 MB", QByteArray(1 << 20, 'a')}};
        // Each fault spoils only the address or key, so an id remains: GitHub falls back to the
        // number "1", Jira and Trello to their ids, and the screenshot is still sent.
        for (const auto& [name, fault] : faults) {
            // 1 << 20 is 1048576 bytes, far past 2048, so that row expects the length complaint
            // instead of the format one.
            const QString tooLong = QByteArray(name) == "1 MB" ? "longer than 2048 bytes" : "";
            QTest::newRow(qPrintable(QString("GitHub address with ") + name))
                << Tracker::GitHub << "{\"number\":1,\"html_url\":\"" + issue + fault + "\"}"
                << "1"
                << "partly"
                << (tooLong.isEmpty() ? "its address (html_url) is not an http(s) address"
                                      : tooLong)
                << true;
            QTest::newRow(qPrintable(QString("Jira key with ") + name))
                << Tracker::Jira << "{\"id\":\"10001\",\"key\":\"QV-1" + fault + "\"}"
                << "10001"
                << "partly"
                << (tooLong.isEmpty() ? "its issue key (key) is not PROJECT-NUMBER" : tooLong)
                << true;
            QTest::newRow(qPrintable(QString("Trello address with ") + name))
                << Tracker::Trello
                << "{\"id\":\"" + trelloId + "\",\"url\":\"" + card + fault + "\"}"
                << QString(trelloId) << "partly"
                << (tooLong.isEmpty() ? "its address (url) is not an http(s) address" : tooLong)
                << true;
        }

        // A whole answer gives the issue's address as its id for GitHub, the key for Jira and the
        // card address for Trello, with no problem reported.
        QTest::newRow("GitHub whole")
            << Tracker::GitHub << "{\"number\":1,\"html_url\":\"" + issue + "\"}" << QString(issue)
            << ""
            << "" << true;
        QTest::newRow("GitHub number as text x")
            << Tracker::GitHub << "{\"number\":\"x\",\"html_url\":\"" + issue + "\"}"
            << QString(issue) << "partly"
            << "its issue number (number) is not a positive number" << true;
        // 4294967297 is 2^32 + 1, just past the 32-bit range, and must still be refused as a
        // number.
        QTest::newRow("GitHub number out of range")
            << Tracker::GitHub << "{\"number\":4294967297,\"html_url\":\"" + issue + "\"}"
            << QString(issue) << "partly"
            << "is not a positive number" << true;
        QTest::newRow("GitHub address not http")
            << Tracker::GitHub << QByteArray("{\"number\":1,\"html_url\":\"ftp://x/issues/1\"}")
            << "1"
            << "partly"
            << "is not an http(s) address" << true;
        QTest::newRow("GitHub no address")
            << Tracker::GitHub << QByteArray(R"({"number":1})") << "1"
            << "partly"
            << "its address (html_url) is missing" << true;
        // With neither part usable there is nothing to attach to, so the answer is "unread",
        // nothing is sent, and both complaints appear, joined by "; ".
        QTest::newRow("GitHub wrong types")
            << Tracker::GitHub << QByteArray(R"({"number":"x","html_url":5})") << ""
            << "unread"
            << "its issue number (number) is not a positive number; its address (html_url) is "
               "not text"
            << false;
        QTest::newRow("GitHub not JSON") << Tracker::GitHub << QByteArray("<html>ok</html>") << ""
                                         << "unread"
                                         << "the answer is not JSON" << false;
        // A body cut inside a key is not JSON either, and no part of it is used.
        QTest::newRow("GitHub JSON cut halfway")
            << Tracker::GitHub << QByteArray("{\"number\":1,\"html_u") << ""
            << "unread"
            << "the answer is not JSON" << false;

        QTest::newRow("Jira whole")
            << Tracker::Jira << QByteArray(R"({"id":"10001","key":"QV-7","self":"x"})") << "QV-7"
            << ""
            << "" << true;
        QTest::newRow("Jira key with a slash")
            << Tracker::Jira << QByteArray(R"({"id":"10001","key":"A/B-1"})") << "10001"
            << "partly"
            << "its issue key (key) is not PROJECT-NUMBER" << true;
        QTest::newRow("Jira key not text")
            << Tracker::Jira << QByteArray(R"({"id":"10001","key":42})") << "10001"
            << "partly"
            << "its issue key (key) is not text" << true;
        // Both the key and the id are spoiled, so nothing is left: "unread", with both complaints.
        QTest::newRow("Jira nothing usable")
            << Tracker::Jira << QByteArray("{\"id\":\"1\\u202E\",\"key\":\"QV-\xFF\"}") << ""
            << "unread"
            << "its issue key (key) is not PROJECT-NUMBER; its issue id (id) is not a positive "
               "number"
            << false;
        // The id comes from the self address: its last segment gives "10002", while the key and id
        // complaints are still reported.
        QTest::newRow("Jira only its address")
            << Tracker::Jira << "{\"key\":5,\"self\":\"" + base + "/rest/api/3/issue/10002\"}"
            << "10002"
            << "partly"
            << "its issue key (key) is not text; its issue id (id) is missing" << true;
        // Valid JSON that is not an object gets its own wording.
        QTest::newRow("Jira array") << Tracker::Jira << QByteArray("[]") << ""
                                    << "unread"
                                    << "the answer is not a JSON object" << false;
        QTest::newRow("Jira HTML") << Tracker::Jira << QByteArray("<html>proxy</html>") << ""
                                   << "unread"
                                   << "the answer is not JSON" << false;

        // Where both are given, the full url is taken over shortUrl.
        QTest::newRow("Trello whole") << Tracker::Trello
                                      << "{\"id\":\"" + trelloId + "\",\"url\":\"" + card +
                                             "/1-x\",\"shortUrl\":\"" + card + "\"}"
                                      << QString(card + "/1-x") << ""
                                      << "" << true;
        // The url is spoiled, so the shortUrl stands in as the card's id.
        QTest::newRow("Trello short address stands in")
            << Tracker::Trello
            << "{\"id\":\"" + trelloId + "\",\"url\":\"" + card + "\xFF\",\"shortUrl\":\"" + card +
                   "\"}"
            << QString(card) << "partly"
            << "its address (url) is not an http(s) address" << true;
        // The id is unusable but the url is not, so the url is given, with a "partly" problem.
        QTest::newRow("Trello id not text")
            << Tracker::Trello << "{\"id\":7,\"url\":\"" + card + "\"}" << QString(card) << "partly"
            << "its card id (id) is not text" << true;
        // A bad id and no url leave nothing usable, so nothing is sent.
        QTest::newRow("Trello id with a slash")
            << Tracker::Trello << QByteArray(R"({"id":"a/b"})") << ""
            << "unread"
            << "its card id (id) is not a Trello id; its address (url) is missing" << false;
        // A lone 0xFF byte is not valid JSON.
        QTest::newRow("Trello not JSON") << Tracker::Trello << QByteArray("\xFF") << ""
                                         << "unread"
                                         << "the answer is not JSON" << false;
    }

    // A 2xx answer to a create is a created issue, whatever its body holds: what can be used of
    // it is, and what cannot be is named in plain words. The caller hears of the issue before
    // the screenshot is sent.
    void createAnswers()
    {
        QFETCH(Tracker, tracker);
        QFETCH(QByteArray, answer);
        QFETCH(QString, id);
        QFETCH(QString, problem);
        QFETCH(QString, details);
        QFETCH(bool, sent);

        const QString image = writeImage("answer.png", "PNG");
        QVERIFY(!image.isEmpty());
        // Only the next POST to the create path gets this body, with 200 for Trello and 201
        // otherwise; later requests, such as the upload, are answered by the fake as usual.
        fake.answerNext("POST", infoOf(tracker).createPath, tracker == Tracker::Trello ? 200 : 201,
                        answer, "application/json");
        const auto provider = configuredProvider(tracker);
        IssueRequest request = issueRequest("Odd answer", image);
        QStringList heard;
        // Starts at -1 so that a callback that never runs fails the check against 1 below.
        qsizetype requestsThen = -1;
        request.onCreated = [&](const std::string& issueId) {
            heard << QString::fromStdString(issueId);
            // Counts the requests at the moment the provider reports the issue.
            requestsThen = fake.requests().size();
        };
        const auto created = provider->createIssue(request);

        // Even an unreadable 2xx answer counts as a created issue, so the create must succeed.
        QVERIFY2(created.isSuccess(), qPrintable(outcomeOf(created)));
        QCOMPARE(QString::fromStdString(created.value()), id);
        QCOMPARE(heard, QStringList{id});
        // Only the create had reached the tracker.
        QCOMPARE(requestsThen, 1);
        // More than one request means an upload reached the tracker after the create.
        QCOMPARE(fake.requests().size() > 1, sent);

        // Set only when something in the answer could not be used; an empty `problem` column
        // expects it empty.
        const std::optional<Error>& said = provider->answerProblem();
        QCOMPARE(said.has_value(), !problem.isEmpty());
        if (said) {
            const QString name = QString::fromStdString(provider->displayName());
            QCOMPARE(QString::fromStdString(said->message),
                     problem == "partly"
                         ? name + " created the issue, but part of its answer could not be used"
                         : name + " answered that it created the issue, but its answer could "
                                  "not be read");
            const QString text = QString::fromStdString(said->withDetails());
            QVERIFY2(text.contains(details), qPrintable(text));
            // Named, never quoted: no parser's words, no piece of the answer.
            for (const char* never :
                 {"json.exception", "last read", "parse_error", "\xEF\xBF\xBD", "aaaa"}) {
                QVERIFY2(!text.contains(QString::fromUtf8(never), Qt::CaseInsensitive),
                         qPrintable(text));
            }
            // Every character must be printable ASCII, so no control, direction mark or other byte
            // from the answer gets into the message.
            QVERIFY2(std::all_of(text.begin(), text.end(),
                                 [](QChar c) { return c.isPrint() && c.unicode() < 0x80; }),
                     qPrintable(text));
        }
        // Checked only for rows where nothing was sent; rows that sent the screenshot do not look
        // at it.
        const std::optional<Error>& notSent = provider->attachmentFailure();
        if (!sent) {
            QVERIFY(notSent);
            QCOMPARE(notSent->message, std::string("The screenshot was not sent"));
            QCOMPARE(notSent->details,
                     provider->displayName() + "'s answer named no issue to attach it to");
        }
    }

    void refusedCreateIsNotHeard_data()
    {
        QTest::addColumn<Tracker>("tracker");
        QTest::newRow("GitHub") << Tracker::GitHub;
        QTest::newRow("Jira") << Tracker::Jira;
        QTest::newRow("Trello") << Tracker::Trello;
    }

    // A create the tracker refused made no issue: nobody hears of one, and the problem of an
    // earlier answer is not this one's.
    void refusedCreateIsNotHeard()
    {
        // The first create answers 200 with a body that is not JSON: a created issue, heard once,
        // with an answer problem and no upload.
        QFETCH(Tracker, tracker);
        const auto provider = configuredProvider(tracker);
        IssueRequest request = issueRequest("Refused", writeImage("refused.png", "PNG"));
        int heard = 0;
        request.onCreated = [&heard](const std::string&) { ++heard; };
        fake.answerNext("POST", infoOf(tracker).createPath, 200, "not JSON");
        QVERIFY(provider->createIssue(request).isSuccess());
        QVERIFY(provider->answerProblem());
        QCOMPARE(heard, 1);

        // Cleared so that the size() == 1 below counts only the refused create.
        fake.clearRequests();
        fake.answerNext("POST", infoOf(tracker).createPath, 500, "{}");
        QVERIFY(provider->createIssue(request).isError());
        QCOMPARE(heard, 1);
        // The refused create clears the problem and the attachment failure left by the first
        // create instead of reporting them again.
        QVERIFY(!provider->answerProblem());
        QVERIFY(!provider->attachmentFailure());
        QCOMPARE(fake.requests().size(), 1);
    }

    // Each row passes a reference naming no issue; the last gives a card address with nothing
    // after "/c/".
    void noReferenceIsTouched_data()
    {
        QTest::addColumn<Tracker>("tracker");
        QTest::addColumn<QString>("id");
        QTest::newRow("GitHub") << Tracker::GitHub << "";
        QTest::newRow("Jira") << Tracker::Jira << "";
        QTest::newRow("Trello") << Tracker::Trello << "";
        QTest::newRow("Trello address without a card") << Tracker::Trello << fake.baseUrl() + "/c/";
    }

    // An issue filed while its answer named nothing is never changed or closed in its stead:
    // "/cards/" or "/issues/" is another resource.
    void noReferenceIsTouched()
    {
        QFETCH(Tracker, tracker);
        QFETCH(QString, id);
        const auto provider = configuredProvider(tracker);
        // Both calls must be refused before anything is sent, so no request reaches the fake.
        QVERIFY(provider->updateIssue(id.toStdString(), issueRequest("Changed")).isError());
        QVERIFY(provider->deleteIssue(id.toStdString()).isError());
        QVERIFY(fake.requests().isEmpty());
    }

    // The pattern checks the created result: GitHub's issue address, Jira's key, or any Trello
    // card address on an https host.
    void filesFromAWorkerThread_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("created"); // a pattern
        QTest::newRow("GitHub") << "github"
                                << exactly(fake.baseUrl() + "/quorvex-tester/screenshots/issues/1");
        QTest::newRow("Jira") << "jira" << exactly("QV-1");
        QTest::newRow("Trello") << "trello"
                                << "^https://.*/c/[^/]+(/|$)";
    }

    // Built, configured and used inside its worker, as a background upload does: the issue is
    // filed and the screenshot reaches the tracker byte for byte.
    void filesFromAWorkerThread()
    {
        QFETCH(QString, type);
        QFETCH(QString, created);
        const QString image = writeImage("worker.png", binaryImage());
        QVERIFY(!image.isEmpty());
        // Anything other than "github" or "jira" is taken as Trello.
        const Tracker tracker = type == "github" ? Tracker::GitHub
                                : type == "jira" ? Tracker::Jira
                                                 : Tracker::Trello;

        // Written only by the worker and read only after wait() has returned, so the two threads
        // never use them at the same time.
        std::optional<Result<std::string>> filed;
        bool providerOnWorker = false;
        // The lambda runs in the new thread, so construction, configuration and the create all
        // happen there.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            const std::unique_ptr<Provider> provider = ProviderFactory::create(type.toStdString());
            // If the factory gives nothing, `filed` stays empty and providerOnWorker false, and
            // both checks below fail.
            if (!provider) {
                return;
            }
            // A provider that is a QObject lives in the thread that made it.
            const auto* object = dynamic_cast<const QObject*>(provider.get());
            // Also requires the code to be off the main thread; a provider that is not a QObject
            // needs only that.
            providerOnWorker = QThread::currentThread() != QCoreApplication::instance()->thread() &&
                               (!object || object->thread() == QThread::currentThread());
            provider->configure(defaultConfig(tracker));
            filed = provider->createIssue(issueRequest("From the worker", image));
        }));
        worker->start();
        // Waits up to 60 seconds; a worker still running by then fails the test.
        QVERIFY(worker->wait(60000));

        QVERIFY(providerOnWorker);
        QVERIFY(filed.has_value());
        QVERIFY2(QRegularExpression(created).match(outcomeOf(*filed)).hasMatch(),
                 qPrintable(outcomeOf(*filed)));
        // Exactly one create, whatever else the provider sent.
        const auto creates = fake.requests("POST", infoOf(tracker).createPath);
        QCOMPARE(creates.size(), 1);
        // The description may travel in the body or in the query, so either place is accepted.
        QVERIFY(creates[0].body.contains("From the worker") ||
                queryOf(creates[0]).contains("From the worker"));
        // The screenshot arrives in one of two forms: a PUT to a "/contents/" path with base64
        // text in its "content" field, or a multipart part with a file name; a later match
        // replaces an earlier one.
        QByteArray uploaded;
        for (const RecordedRequest& request : fake.requests()) {
            if (request.method == "PUT" && request.path.contains("/contents/")) {
                uploaded = QByteArray::fromBase64(request.json()["content"].toString().toLatin1());
            }
            for (const MultipartPart& part : request.parts) {
                if (!part.fileName.isEmpty()) {
                    uploaded = part.body;
                }
            }
        }
        // Byte for byte: a change to any byte value, CR LF or delimiter line shows here.
        QCOMPARE(uploaded, binaryImage());
    }

    // One entry a listing cannot use (a number, null, an object or nothing where a text belongs)
    // is left out, and the log says how many were; a name with malformed bytes or controls is
    // kept, made valid and clean. The good entries are listed in the tracker's order.
    void listingSkipsUnusableEntries_data()
    {
        QTest::addColumn<Tracker>("tracker");
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QStringList>("entries"); // "id|text"
        QTest::addColumn<QString>("logged");

        const QByteArray json = "application/json";
        // The id-and-name entries of Jira and Trello: three usable, five not.
        const QByteArray pairs = "{\"id\":\"1\",\"name\":\"One\"},"
                                 "{\"id\":2,\"name\":\"number as id\"},"
                                 "{\"id\":\"3\",\"name\":\"Caf\xE9 \xFF\"},"
                                 "{\"name\":\"no id\"},"
                                 "{\"id\":\"5\",\"name\":5},"
                                 "{\"id\":\"6\",\"name\":null},"
                                 "{\"id\":\"7\",\"name\":{\"text\":\"object\"}},"
                                 "\"8\","
                                 "{\"id\":\"9\",\"name\":\"\\u202Etxt.exe\\u0000\\u001b[2J\"}";
        // Of the nine entries, ids 1, 3 and 9 are kept and six skipped: "3" has its bad bytes each
        // made U+FFFD, and "9" loses its direction mark, NUL and ESC, leaving "txt.exe[2J".
        const QStringList kept = {"1|One", QString::fromUtf8("3|Caf\uFFFD \uFFFD"), "9|txt.exe[2J"};
        // Builds the one log line a row expects, with its counts of skipped and kept entries.
        const auto logged = [](const char* what, int skipped, int listed) {
            return QStringLiteral("Listing of %1: skipped %2 unusable entries of the tracker's, "
                                  "kept %3")
                .arg(QLatin1String(what))
                .arg(skipped)
                .arg(listed);
        };
        // Nine entries again: "a/one", "a/two" and the repaired "a/b" are kept; a number, a
        // missing or null name, an array, an empty name and a bare string are the six skipped.
        const QByteArray names = "{\"full_name\":\"a/one\",\"name\":\"one\"},"
                                 "{\"full_name\":5,\"name\":\"n\"},"
                                 "{\"full_name\":\"a/b\xFF\"},"
                                 "{\"name\":\"no full_name\"},"
                                 "{\"full_name\":null},"
                                 "{\"full_name\":[\"a/array\"]},"
                                 "{\"full_name\":\"\"},"
                                 "\"a/text\","
                                 "{\"full_name\":\"a/two\"}";
        QTest::newRow("GitHub repositories")
            << Tracker::GitHub << "repos"
            << "^/user/repos$"
            << "[" + names + "]" << json
            << QStringList{"a/one|a/one", QString::fromUtf8("a/b\uFFFD|a/b\uFFFD"), "a/two|a/two"}
            << logged("GitHub repositories", 6, 3);
        // Five entries: "bug" and "wontfix" are kept, the latter stripped of the bytes around it;
        // a number name, no name and an array are the three skipped.
        QTest::newRow("GitHub labels")
            << Tracker::GitHub << "labels"
            << "/labels$"
            << QByteArray("[{\"name\":\"bug\"},{\"name\":7},{\"id\":1},"
                          "{\"name\":\"\xE2\x81\xA6wontfix\xE2\x81\xA9\"},[]]")
            << json << QStringList{"bug|bug", "wontfix|wontfix"} << logged("GitHub labels", 3, 2);
        QTest::newRow("Jira sites")
            << Tracker::Jira << "sites"
            << "/oauth/token/accessible-resources$"
            << "[" + pairs + "]" << json << kept << logged("Jira sites", 6, 3);
        // The same nine entries, this time inside the "values" array of a search answer.
        QTest::newRow("Jira projects") << Tracker::Jira << "projects"
                                       << "/project/search$"
                                       << "{\"isLast\":true,\"values\":[" + pairs + "]}" << json
                                       << kept << logged("Jira projects", 6, 3);
        QTest::newRow("Jira issue types") << Tracker::Jira << "types"
                                          << "/rest/api/3/project/10000$"
                                          << "{\"issueTypes\":[" + pairs + "]}" << json << kept
                                          << logged("Jira issue types", 6, 3);
        QTest::newRow("Trello boards")
            << Tracker::Trello << "boards"
            << "/members/me/boards$"
            << "[" + pairs + "]" << json << kept << logged("Trello boards", 6, 3);
        // In the labels row after this one, l2's empty name is left out uncounted, l3, l4, "no id"
        // and "l6" make the four skipped, l1's colour is shown in brackets, l7's null colour is
        // simply left off, and l8's control character becomes a space.
        QTest::newRow("Trello lists")
            << Tracker::Trello << "lists"
            << "/lists$"
            << "[" + pairs + "]" << json << kept << logged("Trello lists", 6, 3);
        // A label without a name is Trello's own and cannot be chosen: left out, not counted.
        QTest::newRow("Trello labels")
            << Tracker::Trello << "labels"
            << "/labels$"
            << QByteArray("[{\"id\":\"l1\",\"name\":\"Urgent\",\"color\":\"red\"},"
                          "{\"id\":\"l2\",\"name\":\"\",\"color\":\"green\"},"
                          "{\"id\":\"l3\",\"name\":\"Colour a number\",\"color\":5},"
                          "{\"id\":\"l4\",\"name\":null},"
                          "{\"name\":\"no id\"},"
                          "\"l6\","
                          "{\"id\":\"l7\",\"name\":\"Later\",\"color\":null},"
                          "{\"id\":\"l8\",\"name\":\"Bug\\u0085fix\"}]")
            << json << QStringList{"l1|Urgent (red)", "l7|Later", "l8|Bug fix"}
            << logged("Trello labels", 4, 3);
        // Read in the charset the answer declares: nothing to skip, nothing logged.
        QTest::newRow("Jira sites in Latin-1")
            << Tracker::Jira << "sites"
            << "/oauth/token/accessible-resources$"
            << QByteArray("[{\"id\":\"c1\",\"name\":\"Caf\xE9\"}]")
            << QByteArray("application/json; charset=iso-8859-1")
            << QStringList{QString::fromUtf8("c1|Caf\u00E9")} << QString();
    }

    // The answer is queued first, the provider built, and the log captured around the one listing
    // call the row names; the result starts as an error so that a listing no branch calls fails
    // with "not listed".
    void listingSkipsUnusableEntries()
    {
        QFETCH(Tracker, tracker);
        QFETCH(QString, listing);
        QFETCH(QString, path);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, contentType);
        QFETCH(QStringList, entries);
        QFETCH(QString, logged);

        // `path` is matched as a pattern, so rows give endings such as "/labels$".
        fake.answerNext("GET", path, 200, answer, contentType);
        const auto provider = configuredProvider(tracker);
        MessageCapture log;
        ListingResult result = Error(ErrorCode::ProviderInvalidResponse, "not listed");
        if (listing == "repos") {
            // Casts to the concrete provider named by the row's tracker, since the listings are
            // not part of the common Provider interface.
            result = static_cast<GithubProvider&>(*provider).getRepositories();
        } else if (listing == "labels" && tracker == Tracker::GitHub) {
            // GitHub's labels come as bare names, so each name is paired with itself and compares
            // as "bug|bug".
            const auto labels = static_cast<GithubProvider&>(*provider).getLabels(
                FakeDefaults::githubOwner, FakeDefaults::githubRepo);
            if (labels.isError()) {
                result = labels.error();
            } else {
                std::vector<std::pair<std::string, std::string>> pairs;
                for (const std::string& name : labels.value()) {
                    pairs.emplace_back(name, name);
                }
                result = pairs;
            }
        } else if (listing == "sites") {
            result = static_cast<JiraProvider&>(*provider).getAccessibleResources();
        } else if (listing == "projects") {
            result = static_cast<JiraProvider&>(*provider).getProjects(FakeDefaults::jiraCloudId);
        } else if (listing == "types") {
            result = static_cast<JiraProvider&>(*provider).getIssueTypes(
                FakeDefaults::jiraCloudId, FakeDefaults::jiraProjectId);
        } else if (listing == "boards") {
            result = static_cast<TrelloProvider&>(*provider).getBoards();
        } else if (listing == "lists") {
            result = static_cast<TrelloProvider&>(*provider).getLists(FakeDefaults::trelloBoardId);
        } else {
            result = static_cast<TrelloProvider&>(*provider).getLabels(FakeDefaults::trelloBoardId);
        }
        // The log is read right after the listing, before the checks below run.
        const std::string text = log.text();

        // On failure the message shows the error with its details.
        QVERIFY2(result.isSuccess(), result.isError() ? result.error().withDetails().c_str() : "");
        QStringList listed;
        for (const auto& [id, name] : result.value()) {
            listed << QString::fromStdString(id) + "|" + QString::fromStdString(name);
        }
        QCOMPARE(listed, entries);
        // Only "Listing of" lines count: exactly the row's one line, or none, as in the Latin-1
        // row, where the declared charset turns the byte after "Caf" into "é" and nothing is
        // skipped.
        const QStringList lines = QString::fromStdString(text)
                                      .split('\n', Qt::SkipEmptyParts)
                                      .filter(QStringLiteral("Listing of"));
        QCOMPARE(lines, logged.isEmpty() ? QStringList() : QStringList{logged});
    }
};

// A QCoreApplication without a GUI; filesFromAWorkerThread compares the worker with its main
// thread.
QTEST_GUILESS_MAIN(ProviderCommonTest)
#include "ProviderCommonTest.moc"
