#include "providers/github/GithubProvider.h"
#include "FakeTracker.h"
#include "OddFiles.h"
#include "providers/QtHttpClient.h"

#include <QtTest>

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QStringEncoder>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>

using namespace quorvex;
using quorvex::test::FakeDefaults;
using quorvex::test::FakeTracker;
using quorvex::test::RecordedRequest;
using FailKind = quorvex::test::FakeTracker::FailKind;

namespace {

constexpr const char* Token = FakeDefaults::githubToken;
constexpr const char* Owner = FakeDefaults::githubOwner;
constexpr const char* Repo = FakeDefaults::githubRepo;
constexpr const char* IssuesPath = "/repos/quorvex-tester/screenshots/issues";
// A token of the tester that may read the repository's contents but not write them.
constexpr const char* ReadOnlyContentsToken = "gho_ContentsReadOnly00000000000000000000";

std::string str(const QString& text)
{
    return text.toStdString();
}

QString qstr(const std::string& text)
{
    return QString::fromStdString(text);
}

ProviderConfig config(StringMap credentials, StringMap settings = {})
{
    return {"github", std::move(credentials), std::move(settings), {}};
}

ProviderConfig goodConfig(StringMap settings = {})
{
    return config({{"access_token", Token}, {"owner", Owner}, {"repo", Repo}}, std::move(settings));
}

SystemMetadata sampleMetadata()
{
    using namespace std::chrono;
    SystemMetadata metadata;
    metadata.hostname = "build-host";
    metadata.username = "tester";
    metadata.osName = "Linux";
    metadata.osVersion = ""; // left out of the issue text
    metadata.activeWindow = "Bug \u2013 Editor";
    metadata.activeProcess = "editor";
    metadata.timestamp =
        time_point_cast<Ticks>(sys_days{year{2024} / May / 2} + hours{10}); // 12:00 in Berlin
    return metadata;
}

const char* const SampleInformation = "\n\n---\n**System Information:**\n"
                                      "- **active_process**: `editor`\n"
                                      "- **active_window**: `Bug \u2013 Editor`\n"
                                      "- **hostname**: `build-host`\n"
                                      "- **os_name**: `Linux`\n"
                                      "- **timestamp**: `2024-05-02 12:00:00`\n"
                                      "- **username**: `tester`\n";

IssueRequest issueRequest(const std::string& description, const std::string& filePath = {})
{
    IssueRequest request;
    request.description = description;
    request.metadata = sampleMetadata();
    request.screenshot.filePath = filePath;
    request.screenshot.format = "png";
    return request;
}

// A screenshot-like file holding every byte value, so the Base64 text is checked end to end.
QByteArray sampleImage()
{
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 256; ++i) {
        bytes.append(char(i));
    }
    return bytes;
}

std::string writeFile(const QString& dir, const QString& name, const QByteArray& content)
{
    std::string path = str(dir + '/' + name);
    std::ofstream(path, std::ios::binary).write(content.constData(), content.size());
    return path;
}

// Every text of an error, for the check that no secret leaks into it.
QString errorText(const Error& error)
{
    return qstr(error.message) + '\n' + qstr(error.details);
}

} // namespace

class GithubProviderTest : public QObject {
    Q_OBJECT

    FakeTracker tracker;
    std::unique_ptr<QTemporaryDir> files;

    std::unique_ptr<GithubProvider> configuredProvider(StringMap settings = {})
    {
        auto provider = std::make_unique<GithubProvider>();
        provider->configure(goodConfig(std::move(settings)));
        return provider;
    }

    QJsonObject repoState(const QString& owner, const QString& name)
    {
        const QJsonArray repos = tracker.state()["github"].toObject()["repos"].toArray();
        for (const QJsonValue repo : repos) {
            if (repo["owner"].toString() == owner && repo["name"].toString() == name) {
                return repo.toObject();
            }
        }
        return {};
    }

    QJsonObject issueState(const QString& owner, const QString& name, int number)
    {
        for (const QJsonValue issue : repoState(owner, name)["issues"].toArray()) {
            if (issue["number"].toInt() == number) {
                return issue.toObject();
            }
        }
        return {};
    }

    QString issueAddress(const QString& owner, const QString& name, int number)
    {
        return tracker.baseUrl() + '/' + owner + '/' + name + "/issues/" + QString::number(number);
    }

    // The file's page on the web host, which sends a reader on to the file itself.
    QString screenshotLink(const QString& fileSegment, const QString& repo = Repo)
    {
        return tracker.baseUrl() + "/quorvex-tester/" + repo + "/blob/main/quorvex/screenshots/" +
               fileSegment + "?raw=true";
    }

    // Opens the address as a reader's browser would: one redirect, then the file. A private
    // repository's page answers only a signed-in reader, whom the token stands in for here.
    QByteArray openAsReader(const QString& address, bool signedIn)
    {
        QNetworkAccessManager manager;
        QNetworkRequest page{QUrl(address)};
        if (signedIn) {
            page.setRawHeader("Authorization", QByteArray("Bearer ") + Token);
        }
        // The page sends the reader on to the raw file on the same host, which the transport
        // follows as a browser would.
        const HttpResponse answer = sendHttpRequest(manager, page, "GET");
        if (answer.status != 200) {
            qWarning("the page answered %d", answer.status);
            return {};
        }
        return answer.body;
    }

    void verifyNoSecret(const Error& error)
    {
        const QString text = errorText(error);
        QVERIFY2(!text.contains(QLatin1String(Token)), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String(FakeDefaults::githubOtherToken)), qPrintable(text));
    }

private slots:
    void initTestCase() { QVERIFY2(tracker.start(), qPrintable(tracker.errorString())); }

    void init()
    {
        tracker.reset();
        tracker.applyEnvironment();
        files = std::make_unique<QTemporaryDir>();
        QVERIFY(files->isValid());
    }

    void configure_data()
    {
        QTest::addColumn<QVariantMap>("credentials");
        QTest::addColumn<bool>("configured");
        const QVariantMap all{{"access_token", Token}, {"owner", Owner}, {"repo", Repo}};
        QTest::newRow("all three") << all << true;
        QTest::newRow("nothing") << QVariantMap{} << false;
        auto without = [&all](const QString& key) {
            QVariantMap m = all;
            m.remove(key);
            return m;
        };
        auto emptied = [&all](const QString& key) {
            QVariantMap m = all;
            m[key] = QString();
            return m;
        };
        QTest::newRow("no token") << without("access_token") << false;
        QTest::newRow("no owner") << without("owner") << false;
        QTest::newRow("no repo") << without("repo") << false;
        QTest::newRow("empty token") << emptied("access_token") << false;
        QTest::newRow("empty repo") << emptied("repo") << false;
    }

    void configure()
    {
        QFETCH(QVariantMap, credentials);
        QFETCH(bool, configured);
        StringMap map;
        for (auto it = credentials.begin(); it != credentials.end(); ++it) {
            map[str(it.key())] = str(it.value().toString());
        }
        GithubProvider provider;
        provider.configure(config(map));
        QCOMPARE(provider.isConfigured(), configured);
        QVERIFY(tracker.requests().isEmpty());
    }

    void configureKeepsValuesOfAbsentKeys()
    {
        auto provider = configuredProvider();
        provider->configure(config({{"repo", "notes"}}));
        QVERIFY(provider->isConfigured());
        QVERIFY(provider->createIssue(issueRequest("to notes")).isSuccess());
        QCOMPARE(tracker.requests("POST", "^/repos/quorvex-tester/notes/issues$").size(), 1);

        provider->configure(config({{"access_token", ""}}));
        QVERIFY(!provider->isConfigured());
    }

    void validateCredentials_data()
    {
        QTest::addColumn<QVariantMap>("credentials");
        QTest::addColumn<int>("code"); // 0: valid
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("probes");
        QTest::addColumn<QString>("details");
        const QVariantMap good{{"access_token", Token}, {"owner", Owner}, {"repo", Repo}};
        auto with = [&good](const QString& key, const QVariant& value) {
            QVariantMap m = good;
            if (value.isValid()) {
                m[key] = value;
            } else {
                m.remove(key);
            }
            return m;
        };
        QTest::newRow("good") << good << 0 << "" << true << "";
        QTest::newRow("no token") << with("access_token", {}) << 300 << "Missing access_token"
                                  << false << "";
        QTest::newRow("empty token")
            << with("access_token", "") << 300 << "Missing access_token" << false << "";
        QTest::newRow("no owner") << with("owner", {}) << 300 << "Missing owner" << false << "";
        QTest::newRow("empty repo") << with("repo", "") << 300 << "Missing repo" << false << "";
        QTest::newRow("first missing decides")
            << QVariantMap{{"repo", Repo}} << 300 << "Missing access_token" << false << "";
        // GitHub's own word says which of the three is wrong.
        QTest::newRow("bad token")
            << with("access_token", "gho_NotAKnownToken") << 301
            << "Failed to validate credentials: Request failed: 401" << true << "Bad credentials";
        QTest::newRow("unknown repository")
            << with("repo", "missing") << 301
            << "Failed to validate credentials: Request failed: 404" << true << "Not Found";
        QTest::newRow("repository the token cannot see")
            << QVariantMap{{"access_token", Token},
                           {"owner", "other-user"},
                           {"repo", "private-stuff"}}
            << 301 << "Failed to validate credentials: Request failed: 404" << true << "Not Found";
    }

    void validateCredentials()
    {
        QFETCH(QVariantMap, credentials);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(bool, probes);
        QFETCH(QString, details);
        StringMap map;
        for (auto it = credentials.begin(); it != credentials.end(); ++it) {
            map[str(it.key())] = str(it.value().toString());
        }

        // The provider asked is configured for another repository and must stay so.
        auto provider = std::make_unique<GithubProvider>();
        provider->configure(config({{"access_token", Token}, {"owner", Owner}, {"repo", "notes"}}));
        const auto result = provider->validateCredentials(config(map));
        if (code == 0) {
            QVERIFY(result.isSuccess());
            QVERIFY(result.value());
        } else {
            QVERIFY(result.isError());
            QCOMPARE(result.error().code, code);
            QCOMPARE(qstr(result.error().message), message);
            QCOMPARE(qstr(result.error().details), details);
            verifyNoSecret(result.error());
            QVERIFY(!errorText(result.error()).contains("gho_NotAKnownToken"));
        }

        const auto sent = tracker.requests();
        QCOMPARE(sent.size(), probes ? 1 : 0);
        if (probes) {
            const RecordedRequest& probe = sent.first();
            QCOMPARE(probe.method, "GET");
            QCOMPARE(probe.path, "/repos/" + credentials["owner"].toString() + '/' +
                                     credentials["repo"].toString() + "/labels");
            QCOMPARE(probe.rawQuery, "per_page=100");
            QCOMPARE(probe.header("Authorization"),
                     "Bearer " + credentials["access_token"].toByteArray());
        }

        QVERIFY(provider->isConfigured());
        tracker.clearRequests();
        QVERIFY(provider->createIssue(issueRequest("still notes")).isSuccess());
        QCOMPARE(tracker.requests("POST", "^/repos/quorvex-tester/notes/issues$").size(), 1);
    }

    void createIssueFilesReport()
    {
        auto provider = configuredProvider();
        const auto result = provider->createIssue(issueRequest("Line one\nLine two"));
        QVERIFY2(result.isSuccess(), result.isError() ? result.error().message.c_str() : "");
        QCOMPARE(qstr(result.value()), issueAddress(Owner, Repo, 1));

        const auto sent = tracker.requests();
        QCOMPARE(sent.size(), 1);
        const RecordedRequest& create = sent.first();
        QCOMPARE(create.method, "POST");
        QCOMPARE(create.path, IssuesPath);
        QCOMPARE(create.header("Authorization"), QByteArray("Bearer ") + Token);
        QCOMPARE(create.header("Accept"), "application/vnd.github.v3+json");
        QCOMPARE(create.header("User-Agent"), "Quorvex");
        QCOMPARE(create.header("Content-Type"), "application/json");

        const QString body = QString("Line one\nLine two") + SampleInformation;
        const QJsonObject expected{{"title", "Line one"}, {"body", body}};
        // Compact JSON with UTF-8 text: exactly the bytes of the expected object.
        QCOMPARE(create.body, QJsonDocument(expected).toJson(QJsonDocument::Compact));

        const QJsonObject issue = issueState(Owner, Repo, 1);
        QCOMPARE(issue["title"].toString(), "Line one");
        QCOMPARE(issue["body"].toString(), body);
        QCOMPARE(issue["state"].toString(), "open");
        QVERIFY(issue["comments"].toArray().isEmpty());
    }

    void titles_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("createTitle");
        QTest::addColumn<QString>("updateTitle");
        const QString a100(100, 'a');
        QTest::newRow("first line") << "First\nSecond\nThird"
                                    << "First"
                                    << "First";
        QTest::newRow("100 bytes stay") << a100 << a100 << a100;
        QTest::newRow("101 bytes are cut") << a100 + "b" << a100 + "..." << a100 + "...";
        QTest::newRow("only the first line counts") << a100 + "\nmore" << a100 << a100;
        QTest::newRow("empty") << ""
                               << "New Issue from Quorvex"
                               << "Updated Issue from Quorvex";
        QTest::newRow("blank first line") << " \t\nbody only"
                                          << "New Issue from Quorvex"
                                          << "Updated Issue from Quorvex";
        QTest::newRow("leading line feed") << "\nbody only"
                                           << "New Issue from Quorvex"
                                           << "Updated Issue from Quorvex";
        // Byte 100 falls inside a character: the cut steps back before it.
        const QString a99(99, 'a');
        const QString a98(98, 'a');
        QTest::newRow("two-byte character across the limit")
            << a99 + QString::fromUtf8("\u00e9x") << a99 + "..." << a99 + "...";
        QTest::newRow("three-byte character across the limit")
            << a98 + QString::fromUtf8("\u20ac") << a98 + "..." << a98 + "...";
        QTest::newRow("two-byte character ending at the limit")
            << a98 + QString::fromUtf8("\u00e9") << a98 + QString::fromUtf8("\u00e9")
            << a98 + QString::fromUtf8("\u00e9");
        QTest::newRow("four-byte characters")
            << QString::fromUtf8("\U0001F41B").repeated(26)
            << QString::fromUtf8("\U0001F41B").repeated(25) + "..."
            << QString::fromUtf8("\U0001F41B").repeated(25) + "...";
    }

    void titles()
    {
        QFETCH(QString, description);
        QFETCH(QString, createTitle);
        QFETCH(QString, updateTitle);
        auto provider = configuredProvider();
        const auto created = provider->createIssue(issueRequest(str(description)));
        QVERIFY(created.isSuccess());
        QVERIFY(provider->updateIssue(created.value(), issueRequest(str(description))).isSuccess());

        const auto create = tracker.requests("POST", QString("^%1$").arg(IssuesPath));
        const auto update = tracker.requests("PATCH", QString("^%1/1$").arg(IssuesPath));
        QCOMPARE(create.size(), 1);
        QCOMPARE(update.size(), 1);
        QCOMPARE(create.first().json()["title"].toString(), createTitle);
        QCOMPARE(update.first().json()["title"].toString(), updateTitle);
        QCOMPARE(issueState(Owner, Repo, 1)["title"].toString(), updateTitle);
        const QString body = description + SampleInformation;
        QCOMPARE(create.first().json()["body"].toString(), body);
        QCOMPARE(update.first().json()["body"].toString(), body);
    }

    void systemInformationSkipsEmptyValues()
    {
        auto provider = configuredProvider();
        IssueRequest request; // every value empty but the time
        request.metadata.hostname = "only-host";
        QVERIFY(provider->createIssue(request).isSuccess());
        QCOMPARE(issueState(Owner, Repo, 1)["body"].toString(),
                 "\n\n---\n**System Information:**\n- **hostname**: `only-host`\n"
                 "- **timestamp**: `1970-01-01 01:00:00`\n");
    }

    void defaultLabels_data()
    {
        QTest::addColumn<QVariant>("setting"); // invalid: no setting at all
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("absent") << QVariant() << QStringList();
        QTest::newRow("empty") << QVariant("") << QStringList();
        QTest::newRow("only commas") << QVariant(",,,") << QStringList();
        QTest::newRow("two") << QVariant("bug,enhancement") << QStringList{"bug", "enhancement"};
        QTest::newRow("spaces stay, empty pieces go")
            << QVariant(",bug,, good first issue,") << QStringList{"bug", " good first issue"};
    }

    void defaultLabels()
    {
        QFETCH(QVariant, setting);
        QFETCH(QStringList, labels);
        StringMap settings;
        if (setting.isValid()) {
            settings["default_labels"] = str(setting.toString());
        }
        auto provider = configuredProvider(settings);
        const auto created = provider->createIssue(issueRequest("labelled"));
        QVERIFY(created.isSuccess());
        QVERIFY(provider->updateIssue(created.value(), issueRequest("relabelled")).isSuccess());

        const QJsonObject create =
            tracker.requests("POST", QString("^%1$").arg(IssuesPath)).first().json().object();
        QCOMPARE(create.contains("labels"), !labels.isEmpty());
        QStringList sent;
        for (const auto& label : create["labels"].toArray()) {
            sent << label.toString();
        }
        QCOMPARE(sent, labels);
        // An update replaces title and text only.
        const QJsonObject update =
            tracker.requests("PATCH", QString("^%1/1$").arg(IssuesPath)).first().json().object();
        QCOMPARE(update.keys(), (QStringList{"body", "title"}));
    }

    void createIssueWithScreenshot_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("segment");
        QTest::newRow("plain") << "screenshot_20240502_120000.png"
                               << "screenshot_20240502_120000.png";
        QTest::newRow("space") << "shot 1.png"
                               << "shot%201.png";
        QTest::newRow("query and fragment characters") << "a?b#c.png"
                                                       << "a%3Fb%23c.png";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Bild \u00e4.png") << "Bild%20%C3%A4.png";
    }

    void createIssueWithScreenshot()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, segment);
        const QByteArray image = sampleImage();
        const std::string path = writeFile(files->path(), fileName, image);
        auto provider = configuredProvider();
        const auto result = provider->createIssue(issueRequest("with picture", path));
        QVERIFY(result.isSuccess());
        QCOMPARE(qstr(result.value()), issueAddress(Owner, Repo, 1));

        const auto uploads = tracker.requests("PUT", "");
        QCOMPARE(uploads.size(), 1);
        const RecordedRequest& upload = uploads.first();
        QCOMPARE(upload.path,
                 "/repos/quorvex-tester/screenshots/contents/quorvex/screenshots/" + segment);
        QCOMPARE(upload.header("Content-Type"), "application/json");
        const QJsonObject payload = upload.json().object();
        QCOMPARE(payload.keys(), (QStringList{"content", "message"}));
        QCOMPARE(payload["message"].toString(), "Upload screenshot " + fileName + " via Quorvex");
        QCOMPARE(payload["content"].toString().toLatin1(), image.toBase64());

        const QJsonObject stored = repoState(Owner, Repo)["files"].toObject();
        QCOMPARE(
            QByteArray::fromBase64(stored["quorvex/screenshots/" + fileName].toString().toLatin1()),
            image);

        const auto comments = tracker.requests("POST", QString("^%1/1/comments$").arg(IssuesPath));
        QCOMPARE(comments.size(), 1);
        const QString comment = "Screenshot:\n\n![Screenshot](" + screenshotLink(segment) + ")";
        QCOMPARE(comments.first().json()["body"].toString(), comment);
        QCOMPARE(issueState(Owner, Repo, 1)["comments"].toArray(), QJsonArray{comment});
    }

    // A screenshot that cannot be attached never fails the issue just filed.
    void screenshotFailuresLeaveIssue_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("uploads");
        QTest::newRow("missing file") << "missing" << false;
        QTest::newRow("folder instead of file") << "folder" << false;
        // Opening a pipe that nobody writes to would wait forever.
        QTest::newRow("pipe instead of file") << "pipe" << false;
        QTest::newRow("socket instead of file") << "socket" << false;
        // Read whole, it would take a terabyte of memory.
        QTest::newRow("1 TB sparse file") << "huge" << false;
        QTest::newRow("upload refused") << "refused" << true;
        QTest::newRow("upload answer unreadable") << "badjson" << true;
        QTest::newRow("comment refused") << "comment" << true;
    }

    void screenshotFailuresLeaveIssue()
    {
        QFETCH(QString, failure);
        QFETCH(bool, uploads);
        // Create and update each commit a file of their own, so only the row's failure applies.
        std::string createPath = writeFile(files->path(), "shot.png", sampleImage());
        std::string updatePath = writeFile(files->path(), "again.png", sampleImage());
        if (failure == "missing") {
            createPath = updatePath = str(files->path() + "/nowhere.png");
        } else if (failure == "folder") {
            createPath = updatePath = str(files->path());
        } else if (failure == "pipe") {
            createPath = updatePath = str(files->path() + "/pipe.png");
            QCOMPARE(::mkfifo(createPath.c_str(), 0600), 0);
        } else if (failure == "socket" || failure == "huge") {
            createPath = updatePath = str(files->path() + "/odd.png");
            QVERIFY(test::plantOddFile(createPath, failure == "socket"
                                                       ? test::OddFile::Socket
                                                       : test::OddFile::HugeSparse));
        }
        const auto arm = [this, &failure] {
            tracker.clearRequests();
            if (failure == "refused") {
                tracker.failNext("PUT", "/contents/", FailKind::Status, 409);
            } else if (failure == "badjson") {
                tracker.failNext("PUT", "/contents/", FailKind::BrokenJson, 201);
            } else if (failure == "comment") {
                tracker.failNext("POST", "/comments$", FailKind::Status, 500);
            }
        };
        const auto verifyAttempts = [this, &failure, uploads] {
            QCOMPARE(tracker.requests("PUT", "").size(), uploads ? 1 : 0);
            QCOMPARE(tracker.requests("POST", "/comments$").size(), failure == "comment" ? 1 : 0);
        };

        auto provider = configuredProvider();
        arm();
        const auto created = provider->createIssue(issueRequest("filed", createPath));
        QVERIFY(created.isSuccess());
        QCOMPARE(qstr(created.value()), issueAddress(Owner, Repo, 1));
        verifyAttempts();

        arm();
        const auto updated =
            provider->updateIssue(created.value(), issueRequest("changed", updatePath));
        QVERIFY(updated.isSuccess());
        verifyAttempts();

        const QJsonObject issue = issueState(Owner, Repo, 1);
        QCOMPARE(issue["title"].toString(), "changed");
        QVERIFY(issue["comments"].toArray().isEmpty());
    }

    void updateIssue_data()
    {
        QTest::addColumn<bool>("byAddress");
        QTest::newRow("issue address") << true;
        QTest::newRow("bare number") << false;
    }

    void updateIssue()
    {
        QFETCH(bool, byAddress);
        auto provider = configuredProvider({{"default_labels", "bug"}});
        QVERIFY(provider->createIssue(issueRequest("first")).isSuccess());
        const auto created = provider->createIssue(issueRequest("second"));
        QVERIFY(created.isSuccess());
        const std::string id = byAddress ? created.value() : "2";
        tracker.clearRequests();

        const std::string path = writeFile(files->path(), "shot.png", sampleImage());
        const auto result = provider->updateIssue(id, issueRequest("Redone\ntext", path));
        QVERIFY(result.isSuccess());
        QVERIFY(result.value());

        const auto sent = tracker.requests();
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[0].method, "PATCH");
        QCOMPARE(sent[0].path, QString(IssuesPath) + "/2");
        QCOMPARE(sent[0].body,
                 QJsonDocument(QJsonObject{{"title", "Redone"},
                                           {"body", QString("Redone\ntext") + SampleInformation}})
                     .toJson(QJsonDocument::Compact));
        QCOMPARE(sent[1].method, "PUT");
        QCOMPARE(sent[1].path,
                 "/repos/quorvex-tester/screenshots/contents/quorvex/screenshots/shot.png");
        QCOMPARE(sent[2].path, QString(IssuesPath) + "/2/comments");
        QCOMPARE(sent[2].json()["body"].toString(),
                 "Updated Screenshot:\n\n![Screenshot](" + screenshotLink("shot.png") + ")");
        QCOMPARE(issueState(Owner, Repo, 2)["title"].toString(), "Redone");
        QCOMPARE(issueState(Owner, Repo, 1)["title"].toString(), "first");
    }

    // A redo of the same file, or two screenshots named in the same second, find the path
    // taken: the screenshot goes under the next free name, and the file there stays as it was.
    void takenPathGoesUnderNextName()
    {
        const std::string path = writeFile(files->path(), "shot.png", sampleImage());
        tracker.addGithubFile(Owner, Repo, "quorvex/screenshots/shot-2.png", "older");
        auto provider = configuredProvider();
        const auto created = provider->createIssue(issueRequest("first", path));
        QVERIFY(created.isSuccess());
        QVERIFY(!provider->attachmentFailure());
        tracker.clearRequests();

        const auto result = provider->updateIssue(created.value(), issueRequest("again", path));
        QVERIFY(result.isSuccess());
        const auto& refused = provider->attachmentFailure();
        QVERIFY2(!refused, refused ? refused->withDetails().c_str() : "");
        const auto upload = tracker.requests("PUT", "");
        QCOMPARE(upload.size(), 3);
        QCOMPARE(upload[0].status, 422); // no sha: the tracker keeps the file it has
        QCOMPARE(upload[1].status, 422);
        QVERIFY(upload[2].path.endsWith("/quorvex/screenshots/shot-3.png"));
        QCOMPARE(upload[2].status, 201);
        const QJsonObject issue = issueState(Owner, Repo, 1);
        QCOMPARE(issue["title"].toString(), "again");
        QCOMPARE(issue["comments"].toArray().size(), 2);
        const auto comments = tracker.requests("POST", "/comments$");
        QCOMPARE(comments.size(), 1);
        QCOMPARE(comments.first().json()["body"].toString(),
                 "Updated Screenshot:\n\n![Screenshot](" + screenshotLink("shot-3.png") + ")");
    }

    void deleteIssueCloses_data()
    {
        QTest::addColumn<bool>("byAddress");
        QTest::newRow("issue address") << true;
        QTest::newRow("bare number") << false;
    }

    void deleteIssueCloses()
    {
        QFETCH(bool, byAddress);
        auto provider = configuredProvider();
        const auto created = provider->createIssue(issueRequest("to close"));
        QVERIFY(created.isSuccess());
        tracker.clearRequests();

        const auto result = provider->deleteIssue(byAddress ? created.value() : "1");
        QVERIFY(result.isSuccess());
        QVERIFY(result.value());
        const auto sent = tracker.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, "PATCH");
        QCOMPARE(sent.first().path, QString(IssuesPath) + "/1");
        QCOMPARE(sent.first().body, R"({"state":"closed"})");
        QCOMPARE(issueState(Owner, Repo, 1)["state"].toString(), "closed");
    }

    // An issue address names its own repository; anything else that is not a bare number is
    // refused before a request goes out.
    void issueIdentifiers_data()
    {
        QTest::addColumn<QString>("identifier"); // "{base}" stands for the web host
        QTest::addColumn<QString>("path");       // empty: nothing may be sent
        QTest::addColumn<int>("code");           // 0: success
        const QString other = "/repos/other-user/shared/issues/1";
        QTest::newRow("address of the profile's repository")
            << "{base}/quorvex-tester/screenshots/issues/1" << QString(IssuesPath) + "/1" << 0;
        QTest::newRow("address of another repository")
            << "{base}/other-user/shared/issues/1" << other << 0;
        QTest::newRow("bare number") << "1" << QString(IssuesPath) + "/1" << 0;
        QTest::newRow("encoded name stays one segment")
            << "{base}/quorvex-tester/a%2Fb/issues/1"
            << "/repos/quorvex-tester/a%2Fb/issues/1" << 302;
        QTest::newRow("number of another issue")
            << "{base}/quorvex-tester/screenshots/issues/7" << QString(IssuesPath) + "/7" << 302;
        QTest::newRow("other host") << "https://github.invalid/other-user/shared/issues/1"
                                    << "" << 301;
        QTest::newRow("plain http") << "{http}/other-user/shared/issues/1"
                                    << "" << 301;
        QTest::newRow("other port") << "https://127.0.0.1:1/other-user/shared/issues/1"
                                    << "" << 301;
        QTest::newRow("pull request") << "{base}/other-user/shared/pull/1"
                                      << "" << 301;
        QTest::newRow("ends in a slash") << "{base}/other-user/shared/issues/"
                                         << "" << 301;
        QTest::newRow("extra segment") << "{base}/a/other-user/shared/issues/1"
                                       << "" << 301;
        QTest::newRow("with query") << "{base}/other-user/shared/issues/1?x=1"
                                    << "" << 301;
        QTest::newRow("with fragment") << "{base}/other-user/shared/issues/1#issuecomment-5"
                                       << "" << 301;
        QTest::newRow("dot segment") << "{base}/../shared/issues/1"
                                     << "" << 301;
        QTest::newRow("relative path") << "other-user/shared/issues/1"
                                       << "" << 301;
        QTest::newRow("not a number") << "one"
                                      << "" << 301;
        QTest::newRow("negative number") << "-1"
                                         << "" << 301;
        QTest::newRow("empty") << ""
                               << "" << 301;
    }

    void issueIdentifiers()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, path);
        QFETCH(int, code);
        QString http = tracker.baseUrl();
        http.replace("https:", "http:");
        identifier.replace("{base}", tracker.baseUrl()).replace("{http}", http);

        auto provider = configuredProvider();
        QVERIFY(provider->createIssue(issueRequest("mine")).isSuccess());
        GithubProvider otherRepo;
        otherRepo.configure(
            config({{"access_token", Token}, {"owner", "other-user"}, {"repo", "shared"}}));
        QVERIFY(otherRepo.createIssue(issueRequest("theirs")).isSuccess());

        for (const bool update : {true, false}) {
            tracker.clearRequests();
            const Result<bool> result =
                update ? provider->updateIssue(str(identifier), issueRequest("edited"))
                       : provider->deleteIssue(str(identifier));
            QCOMPARE(result.isError() ? result.error().code : 0, code);
            if (result.isError()) {
                verifyNoSecret(result.error());
            }
            const auto sent = tracker.requests();
            QCOMPARE(sent.size(), path.isEmpty() ? 0 : 1);
            if (!path.isEmpty()) {
                QCOMPARE(sent.first().method, "PATCH");
                QCOMPARE(sent.first().path, path);
            }
        }
        if (code == 301) {
            const auto refused = provider->deleteIssue(str(identifier));
            QCOMPARE(qstr(refused.error().message), "Unrecognised GitHub issue identifier");
        }
        const bool theirsTouched = path.startsWith("/repos/other-user/");
        const bool mineTouched = path == QString(IssuesPath) + "/1";
        QCOMPARE(issueState("other-user", "shared", 1)["state"].toString(),
                 theirsTouched ? "closed" : "open");
        QCOMPARE(issueState(Owner, Repo, 1)["state"].toString(), mineTouched ? "closed" : "open");
        QCOMPARE(issueState(Owner, Repo, 1)["title"].toString(), mineTouched ? "edited" : "mine");
    }

    void updateUploadsToTheIssuesRepository()
    {
        auto provider = configuredProvider();
        GithubProvider otherRepo;
        otherRepo.configure(
            config({{"access_token", Token}, {"owner", "other-user"}, {"repo", "shared"}}));
        const auto created = otherRepo.createIssue(issueRequest("theirs"));
        QVERIFY(created.isSuccess());
        tracker.clearRequests();

        const std::string path = writeFile(files->path(), "shot.png", sampleImage());
        QVERIFY(provider->updateIssue(created.value(), issueRequest("edited", path)).isSuccess());
        QCOMPARE(tracker.requests("PUT", "").first().path,
                 "/repos/other-user/shared/contents/quorvex/screenshots/shot.png");
        QCOMPARE(tracker.requests("POST", "").first().path,
                 "/repos/other-user/shared/issues/1/comments");
        QVERIFY(repoState(Owner, Repo)["files"].toObject().isEmpty());
    }

    void unconfiguredProviderRefuses()
    {
        GithubProvider provider;
        provider.configure(config({{"owner", Owner}, {"repo", Repo}}));
        const auto created = provider.createIssue(issueRequest("x"));
        const auto updated = provider.updateIssue("1", issueRequest("x"));
        const auto deleted = provider.deleteIssue("1");
        for (const Error& error : {created.error(), updated.error(), deleted.error()}) {
            QCOMPARE(error.code, 300);
            QCOMPARE(qstr(error.message), "GitHub provider is not configured");
            QCOMPARE(qstr(error.details), "");
        }
        QVERIFY(tracker.requests().isEmpty());
    }

    void textThatIsNotUtf8IsRefused_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("description") << "description";
        QTest::newRow("system information") << "metadata";
        QTest::newRow("default label") << "label";
    }

    void textThatIsNotUtf8IsRefused()
    {
        QFETCH(QString, where);
        const std::string bad = "caf\xe9 \xff";
        auto provider =
            configuredProvider(where == "label" ? StringMap{{"default_labels", bad}} : StringMap{});
        IssueRequest request = issueRequest(where == "description" ? bad : "fine");
        if (where == "metadata") {
            request.metadata.activeWindow = bad;
        }
        const auto created = provider->createIssue(request);
        QVERIFY(created.isError());
        QCOMPARE(created.error().code, int(ErrorCode::InvalidData));
        QCOMPARE(qstr(created.error().message), "Issue text is not valid UTF-8");
        QVERIFY(!created.error().details.empty());
        if (where != "label") {
            const auto updated = provider->updateIssue("1", request);
            QVERIFY(updated.isError());
            QCOMPARE(updated.error().code, int(ErrorCode::InvalidData));
        }
        QVERIFY(tracker.requests().isEmpty());
    }

    void listsRepositories()
    {
        auto provider = configuredProvider();
        const auto result = provider->getRepositories();
        QVERIFY(result.isSuccess());
        // Most recently updated first; a private repository the user cannot see is left out.
        const std::vector<std::pair<std::string, std::string>> expected{
            {"other-user/shared", "other-user/shared"},
            {"quorvex-tester/screenshots", "quorvex-tester/screenshots"},
            {"quorvex-tester/notes", "quorvex-tester/notes"}};
        QVERIFY(result.value() == expected);
        const auto sent = tracker.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, "GET");
        QCOMPARE(sent.first().path, "/user/repos");
        QCOMPARE(sent.first().rawQuery, "sort=updated&per_page=100");
        QVERIFY(!sent.first().hasHeader("Content-Type"));
        QVERIFY(sent.first().body.isEmpty());
    }

    void listsLabels()
    {
        auto provider = configuredProvider();
        const auto result = provider->getLabels("other-user", "shared");
        QVERIFY(result.isSuccess());
        QVERIFY((result.value() == std::vector<std::string>{"triage"}));
        const auto mine = provider->getLabels(Owner, Repo);
        QVERIFY(
            (mine.value() == std::vector<std::string>{"bug", "enhancement", "good first issue"}));
    }

    void listingsReadEveryPage()
    {
        // A user of 152 repositories, and a repository of 105 labels: both past one page.
        tracker.seed(
            {{"github", QJsonObject{{"users", QJsonArray{QJsonObject{{"login", "busy"}}}},
                                    {"tokens", QJsonArray{QJsonObject{{"token", "gho_Busy"},
                                                                      {"login", "busy"}}}}}}});
        QJsonArray repos;
        for (int i = 0; i < 152; ++i) {
            repos.append(
                QJsonObject{{"owner", "busy"},
                            {"name", QString("repo-%1").arg(i, 3, 10, QChar('0'))},
                            {"updatedAt", QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC)
                                              .addSecs(qint64(152 - i) * 60)
                                              .toString(Qt::ISODate)}});
        }
        QJsonArray labels;
        for (int i = 0; i < 105; ++i) {
            labels.append(QString("label-%1").arg(i, 3, 10, QChar('0')));
        }
        repos.append(QJsonObject{{"owner", Owner}, {"name", "many"}, {"labels", labels}});
        tracker.seed({{"github", QJsonObject{{"repos", repos}}}});

        GithubProvider busy;
        busy.configure(config({{"access_token", "gho_Busy"}, {"owner", "busy"}, {"repo", "x"}}));
        const auto repositories = busy.getRepositories();
        QVERIFY2(repositories.isSuccess(),
                 repositories.isError() ? repositories.error().withDetails().c_str() : "");
        QCOMPARE(repositories.value().size(), size_t(152));
        for (std::size_t i = 0; i < 152; ++i) { // most recently updated first, none twice
            QCOMPARE(qstr(repositories.value()[i].first),
                     QString("busy/repo-%1").arg(i, 3, 10, QChar('0')));
        }
        const auto names = configuredProvider()->getLabels(Owner, "many");
        QVERIFY(names.isSuccess());
        QCOMPARE(names.value().size(), size_t(105));
        QCOMPARE(qstr(names.value().back()), "label-104");

        // Each listing asked for the largest page GitHub gives, then followed its next link.
        const QStringList listings{"^/user/repos$", "^/repos/quorvex-tester/many/labels$"};
        for (const QString& path : listings) {
            const auto pages = tracker.requests("GET", path);
            QCOMPARE(pages.size(), 2);
            QCOMPARE(pages[0].queryValue("per_page"), "100");
            QVERIFY(!pages[0].hasQuery("page"));
            QCOMPARE(pages[1].queryValue("per_page"), "100");
            QCOMPARE(pages[1].queryValue("page"), "2");
        }
    }

    // A label's name is its id too, yet it counts once against the listing's 32 MiB: 300 names
    // of 60 KiB over three pages, 17.6 MiB, are listed whole.
    void longNamesCountOnce()
    {
        QJsonArray labels;
        for (int i = 0; i < 300; ++i) {
            labels.append(QString("%1-").arg(i, 3, 10, QChar('0')) + QString(60 * 1024 - 4, 'n'));
        }
        tracker.seed(
            {{"github", QJsonObject{{"repos", QJsonArray{QJsonObject{{"owner", Owner},
                                                                     {"name", "long"},
                                                                     {"labels", labels}}}}}}});
        const auto names = configuredProvider()->getLabels(Owner, "long");
        QVERIFY2(names.isSuccess(), names.isError() ? names.error().withDetails().c_str() : "");
        QCOMPARE(names.value().size(), size_t(300));
        QCOMPARE(qstr(names.value().back()), labels.last().toString());
        QCOMPARE(tracker.requests("GET", "^/repos/quorvex-tester/long/labels$").size(), 3);
    }

    // A server whose pages never end, or that sends the next page elsewhere, ends the listing
    // with an error: a part of the list shown as the whole would hide repositories.
    void misbehavingPagesEnd_data()
    {
        QTest::addColumn<QString>("paging");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("details");
        QTest::addColumn<int>("requests");
        QTest::newRow("next link to itself") << "self"
                                             << "GitHub's listing does not end"
                                             << "the next page is one already read" << 1;
        QTest::newRow("pages without end") << "endless"
                                           << "GitHub's listing does not end"
                                           << "more than 100 pages" << 100;
        // The same server under another name: the token must not go there.
        QTest::newRow("next page on another host") << "foreign"
                                                   << "GitHub's listing continues on another host"
                                                   << "not followed to https://localhost:" << 1;
    }

    void misbehavingPagesEnd()
    {
        QFETCH(QString, paging);
        QFETCH(QString, message);
        QFETCH(QString, details);
        QFETCH(int, requests);
        tracker.seed({{"github", QJsonObject{{"paging", paging}}}});
        const auto repositories = configuredProvider()->getRepositories();
        QVERIFY(repositories.isError());
        QCOMPARE(qstr(repositories.error().message), message);
        QVERIFY2(qstr(repositories.error().details).startsWith(details),
                 repositories.error().details.c_str());
        QCOMPARE(tracker.requests().size(), requests);
        for (const RecordedRequest& request : tracker.requests()) {
            QVERIFY(request.header("Host").startsWith("127.0.0.1:"));
        }
        const auto labels = configuredProvider()->getLabels(Owner, Repo);
        QVERIFY(labels.isError());
        QCOMPARE(qstr(labels.error().message), message);
    }

    // GitHub's explanation of a refusal reaches the user, cleaned and without the token.
    void trackerWordsReachTheUser_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer"); // empty: what the fake itself answers
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("reason"); // of the status line; empty: the usual one
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("details");
        const QString tooLong(70000, 'x');
        const QByteArray none;
        QTest::newRow("validation failed with messages")
            << 0 << none << none << none << tooLong
            << "Validation Failed: body is too long (maximum is 65536 characters)";
        QTest::newRow("validation failed with codes")
            << 422
            << QByteArray("{\"message\":\"Validation Failed\",\"errors\":["
                          "{\"resource\":\"Issue\",\"field\":\"title\",\"code\":\"missing_field\"},"
                          "{\"resource\":\"Issue\",\"code\":\"invalid\"},\"labels do not exist\"],"
                          "\"documentation_url\":\"https://docs.github.com/rest\"}")
            << none << none << "x"
            << "Validation Failed: title: missing_field; invalid; labels do not exist";
        QTest::newRow("the token echoed")
            << 401 << QByteArray("{\"message\":\"Bad credentials: ") + Token + "\"}" << none << none
            << "x"
            << "Bad credentials: [redacted]";
        QTest::newRow("line breaks and escapes")
            << 500 << QByteArray("{\"message\":\"Server Error\\n\\u001b[31mretry\\tlater\"}")
            << none << none << "x"
            << "Server Error [31mretry later";
        QTest::newRow("plain text")
            << 403 << QByteArray("Request forbidden by administrative rules.\n") << none << none
            << "x"
            << "Request forbidden by administrative rules.";
        // Read in the charset the server declared, so that a record can quote it.
        QTest::newRow("plain text in Latin-1")
            << 403 << QByteArray("Acc\xE8s refus\xE9")
            << QByteArray("text/plain; charset=iso-8859-1") << none << "x"
            << QString::fromUtf8("Acc\u00E8s refus\u00E9");
        QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        const QByteArray inUtf16 =
            utf16(QString::fromUtf8("{\"message\":\"Acc\u00E8s refus\u00E9 \u2013 \u20AC\"}"));
        QTest::newRow("JSON in UTF-16")
            << 403 << inUtf16 << QByteArray("application/json; charset=utf-16") << none << "x"
            << QString::fromUtf8("Acc\u00E8s refus\u00E9 \u2013 \u20AC");
        QTest::newRow("not UTF-8 though UTF-8 is declared")
            << 403 << QByteArray("Acc\xE8s refus\xE9") << QByteArray("text/plain; charset=utf-8")
            << none << "x" << QString::fromUtf8("Acc\uFFFDs refus\uFFFD");
        // What disguises a text on screen goes: an override, an isolate, NUL, C1 controls.
        QTest::newRow("validation failed with controls")
            << 422
            << QByteArray("{\"message\":\"Validation \\u202Egnp.exe\\u0000Failed\","
                          "\"errors\":[\"label \\u2066x\\u2069 \\u009b31m\\u0085bad\"]}")
            << none << none << "x"
            << "Validation gnp.exeFailed: label x 31m bad";
        QTest::newRow("endless message")
            << 500 << QByteArray("{\"message\":\"") + QByteArray(1000, 'm') + "\"}" << none << none
            << "x" << QString(300, 'm') + "...";
        // Without GitHub's words, the network layer's quote the reason phrase: as untrusted.
        const QByteArray phrase =
            "Bad \x1B[2J Gateway " + QByteArray(Token) + " " + QByteArray(400, 'g');
        const QString replied = "Error transferring " + tracker.baseUrl() +
                                "/repos/quorvex-tester/screenshots/issues - server replied: Bad "
                                "[2J Gateway [redacted] " +
                                QString(400, 'g');
        QTest::newRow("reason phrase quoting the token")
            << 502 << none << none << phrase << "x" << replied.left(300) + "...";
    }

    void trackerWordsReachTheUser()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, reason);
        QFETCH(QString, description);
        QFETCH(QString, details);
        if (status != 0) {
            tracker.answerNext("POST", "/issues$", status, answer, contentType, {}, reason);
        }
        const auto created = configuredProvider()->createIssue(issueRequest(str(description)));
        QVERIFY(created.isError());
        QCOMPARE(qstr(created.error().message),
                 QString("Request failed: %1").arg(status == 0 ? 422 : status));
        // As bytes: a QString would make malformed bytes valid on its own.
        QCOMPARE(QByteArray::fromStdString(created.error().details), details.toUtf8());
        QCOMPARE(qstr(created.error().withDetails()),
                 qstr(created.error().message) + " (" + details + ")");
    }

    // A rate limit says when to try again, as GitHub's headers tell it.
    void rateLimitSaysWhen_data()
    {
        QTest::addColumn<QJsonObject>("limit");
        QTest::addColumn<QString>("wait"); // "after HH:mm" stands for the reset time
        QTest::addColumn<QString>("said");
        QTest::newRow("primary, 403") << QJsonObject{{"reset", 0}} << "after HH:mm"
                                      << "API rate limit exceeded";
        QTest::newRow("primary, 429") << QJsonObject{{"reset", 0}, {"status", 429}} << "after HH:mm"
                                      << "API rate limit exceeded";
        QTest::newRow("secondary, minutes") << QJsonObject{{"retryAfter", 180}} << "in 3 minutes"
                                            << "secondary rate limit";
        QTest::newRow("secondary, part of a minute")
            << QJsonObject{{"retryAfter", 61}, {"status", 429}} << "in 2 minutes"
            << "secondary rate limit";
        QTest::newRow("secondary, seconds") << QJsonObject{{"retryAfter", 30}} << "in 30 seconds"
                                            << "secondary rate limit";
        // Times no clock shows are no time to name.
        QTest::newRow("secondary, beyond any clock")
            << QJsonObject{{"retryAfter", qint64(1000000000000000)}} << "later"
            << "secondary rate limit";
        QTest::newRow("primary, reset beyond any clock")
            << QJsonObject{{"reset", qint64(1000000000000000)}} << "later"
            << "API rate limit exceeded";
    }

    void rateLimitSaysWhen()
    {
        QFETCH(QJsonObject, limit);
        QFETCH(QString, wait);
        QFETCH(QString, said);
        // A whole minute two hours ahead, so the time shown is exactly the reset.
        const qint64 reset = (QDateTime::currentSecsSinceEpoch() / 60 + 120) * 60;
        if (limit.contains("reset") && limit["reset"].toInteger() == 0) {
            limit["reset"] = reset;
            wait = "after " + QDateTime::fromSecsSinceEpoch(reset).toString("HH:mm");
        }
        tracker.seed({{"github", QJsonObject{{"rateLimit", limit}}}});
        const auto created = configuredProvider()->createIssue(issueRequest("x"));
        QVERIFY(created.isError());
        const QString message = qstr(created.error().message);
        // Near midnight the reset falls on the next day, and the date comes first.
        QVERIFY2(message.startsWith("GitHub's rate limit is reached; try again ") &&
                     message.endsWith(wait.mid(wait.indexOf(' ') + 1)) &&
                     message.contains(wait.left(wait.indexOf(' '))),
                 qPrintable(message));
        QVERIFY2(qstr(created.error().details).contains(said), created.error().details.c_str());
        QCOMPARE(tracker.requests().size(), 1);
    }

    // A refused upload leaves the issue filed, says why, and posts no link to nothing.
    void refusedScreenshotIsNotDelivered_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("mayWrite");
        QTest::newRow("create, contents read-only") << false << false;
        QTest::newRow("update, contents read-only") << true << false;
        QTest::newRow("create, contents writable") << false << true;
        QTest::newRow("update, contents writable") << true << true;
    }

    void refusedScreenshotIsNotDelivered()
    {
        QFETCH(bool, update);
        QFETCH(bool, mayWrite);
        tracker.seed(
            {{"github",
              QJsonObject{{"tokens", QJsonArray{QJsonObject{
                                         {"token", ReadOnlyContentsToken},
                                         {"login", Owner},
                                         {"permissions", QJsonObject{{"contents", "read"}}}}}}}}});
        GithubProvider provider;
        provider.configure(config({{"access_token", mayWrite ? Token : ReadOnlyContentsToken},
                                   {"owner", Owner},
                                   {"repo", Repo}}));
        const std::string image = writeFile(files->path(), "shot.png", sampleImage());
        if (update) {
            QVERIFY(provider.createIssue(issueRequest("first")).isSuccess());
            tracker.clearRequests();
            QVERIFY(provider.updateIssue("1", issueRequest("second", image)).isSuccess());
        } else {
            const auto created = provider.createIssue(issueRequest("second", image));
            QVERIFY(created.isSuccess());
            QCOMPARE(qstr(created.value()), issueAddress(Owner, Repo, 1));
        }
        QCOMPARE(issueState(Owner, Repo, 1)["title"].toString(), "second");
        QCOMPARE(tracker.requests("PUT", "/contents/").size(), 1);
        const QJsonArray comments = issueState(Owner, Repo, 1)["comments"].toArray();
        const QJsonObject stored = repoState(Owner, Repo)["files"].toObject();
        if (mayWrite) {
            QVERIFY2(!provider.attachmentFailure(),
                     provider.attachmentFailure() ? provider.attachmentFailure()->message.c_str()
                                                  : "");
            QCOMPARE(comments.size(), 1);
            QVERIFY(stored.contains("quorvex/screenshots/shot.png"));
            return;
        }
        QVERIFY(provider.attachmentFailure());
        const Error& failure = *provider.attachmentFailure();
        QCOMPARE(qstr(failure.message), "Request failed: 403");
        QCOMPARE(qstr(failure.details), "Resource not accessible by integration");
        verifyNoSecret(failure);
        QVERIFY(comments.isEmpty());
        QCOMPARE(tracker.requests("POST", "/comments$").size(), 0);
        QVERIFY(stored.isEmpty());
    }

    // The link in the issue lasts and carries no credential, and still shows the picture to a
    // reader of the repository, private or public.
    void screenshotLinkCarriesNoToken_data()
    {
        QTest::addColumn<bool>("isPrivate");
        QTest::newRow("private repository") << true;
        QTest::newRow("public repository") << false;
    }

    void screenshotLinkCarriesNoToken()
    {
        QFETCH(bool, isPrivate);
        tracker.seed(
            {{"github", QJsonObject{{"repos", QJsonArray{QJsonObject{{"owner", Owner},
                                                                     {"name", "pictures"},
                                                                     {"private", isPrivate}}}}}}});
        GithubProvider provider;
        provider.configure(
            config({{"access_token", Token}, {"owner", Owner}, {"repo", "pictures"}}));
        const QByteArray image = sampleImage();
        const std::string path = writeFile(files->path(), "shot 1.png", image);
        QVERIFY(provider.createIssue(issueRequest("with picture", path)).isSuccess());
        QVERIFY(!provider.attachmentFailure());

        // What GitHub answered holds a raw address with a token for a private repository.
        const auto upload = tracker.requests("PUT", "/contents/");
        QCOMPARE(upload.size(), 1);
        const QJsonArray comments = issueState(Owner, "pictures", 1)["comments"].toArray();
        QCOMPARE(comments.size(), 1);
        const QString comment = comments.first().toString();
        QVERIFY2(!comment.contains("token="), qPrintable(comment));
        const QString link = screenshotLink("shot%201.png", "pictures");
        QCOMPARE(comment, "Screenshot:\n\n![Screenshot](" + link + ")");

        QCOMPARE(openAsReader(link, true), image);
        // Anyone may see a public repository's picture; no one else a private one's.
        QCOMPARE(openAsReader(link, false), isPrivate ? QByteArray() : image);
    }

    void answerErrors_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("pathPattern");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");

        const int status = int(FailKind::Status);
        const int broken = int(FailKind::BrokenJson);
        const QString upload = "Invalid response from GitHub: the answer to the screenshot's "
                               "upload could not be read";
        QTest::newRow("create: server error")
            << "create" << QByteArray("POST") << "/issues$" << status << 500 << QByteArray() << 302
            << "Request failed: 500";
        QTest::newRow("create: validation failed")
            << "create" << QByteArray("POST") << "/issues$" << status << 422
            << QByteArray(R"({"message":"Validation Failed"})") << 302 << "Request failed: 422";
        QTest::newRow("create: connection closed")
            << "create" << QByteArray("POST") << "/issues$" << int(FailKind::Close) << 0
            << QByteArray() << 302 << "Request failed: 0";
        QTest::newRow("create: answer cut short")
            << "create" << QByteArray("POST") << "/issues$" << int(FailKind::Truncated) << 201
            << QByteArray() << 302 << "Request failed: 201";
        QTest::newRow("update: not found")
            << "update" << QByteArray("PATCH") << "/issues/1$" << status << 404 << QByteArray()
            << 302 << "Request failed: 404";
        QTest::newRow("delete: gone") << "delete" << QByteArray("PATCH") << "/issues/1$" << status
                                      << 410 << QByteArray() << 302 << "Request failed: 410";
        QTest::newRow("labels: not JSON") << "labels" << QByteArray("GET") << "/labels$" << broken
                                          << 200 << QByteArray() << 303 << "Failed to parse labels";
        QTest::newRow("labels: object, not array")
            << "labels" << QByteArray("GET") << "/labels$" << status << 200
            << QByteArray(R"({"name":"bug"})") << 303 << "Failed to parse labels";
        QTest::newRow("labels: unauthorised")
            << "labels" << QByteArray("GET") << "/labels$" << status << 401
            << QByteArray(R"({"message":"Bad credentials"})") << 302 << "Request failed: 401";
        QTest::newRow("repos: not JSON") << "repos" << QByteArray("GET") << "/user/repos$" << broken
                                         << 200 << QByteArray() << 303 << "Failed to parse repos";
        QTest::newRow("upload: not JSON") << "upload" << QByteArray("PUT") << "/contents/" << broken
                                          << 201 << QByteArray() << 303 << upload;
        QTest::newRow("upload: no html_url")
            << "upload" << QByteArray("PUT") << "/contents/" << status << 201
            << QByteArray("{\"content\":{\"download_url\":\"https://raw.example/x.png\"}}") << 303
            << upload;
        QTest::newRow("upload: html_url with a query")
            << "upload" << QByteArray("PUT") << "/contents/" << status << 201
            << QByteArray(
                   "{\"content\":{\"html_url\":\"https://x.example/a/b/blob/main/x.png?t=1\"}}")
            << 303 << upload;
        QTest::newRow("upload: refused") << "upload" << QByteArray("PUT") << "/contents/" << status
                                         << 403 << QByteArray() << 302 << "Request failed: 403";
    }

    void answerErrors()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, method);
        QFETCH(QString, pathPattern);
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        QFETCH(QString, message);

        auto provider = configuredProvider();
        if (operation == "update" || operation == "delete") {
            QVERIFY(provider->createIssue(issueRequest("existing")).isSuccess());
        }
        const std::string image = writeFile(files->path(), "shot.png", sampleImage());
        tracker.clearRequests();
        // Qt sends a request again when the connection closes before any answer, so a closed
        // connection must answer every attempt.
        const bool everyAttempt = FailKind(kind) == FailKind::Close;
        tracker.failNext(method, pathPattern, FailKind(kind), status, body, everyAttempt ? 0 : 1);

        Error error;
        if (operation == "create") {
            const auto r = provider->createIssue(issueRequest("x", image));
            QVERIFY(r.isError());
            error = r.error();
        } else if (operation == "update") {
            const auto r = provider->updateIssue("1", issueRequest("x", image));
            QVERIFY(r.isError());
            error = r.error();
        } else if (operation == "delete") {
            const auto r = provider->deleteIssue("1");
            QVERIFY(r.isError());
            error = r.error();
        } else if (operation == "labels") {
            const auto r = provider->getLabels(Owner, Repo);
            QVERIFY(r.isError());
            error = r.error();
        } else if (operation == "repos") {
            const auto r = provider->getRepositories();
            QVERIFY(r.isError());
            error = r.error();
        } else {
            const auto r = provider->uploadScreenshot(image, "shot.png");
            QVERIFY(r.isError());
            error = r.error();
        }
        QCOMPARE(error.code, code);
        QCOMPARE(qstr(error.message), message);
        QVERIFY2(!error.details.empty(), "details say what went wrong");
        verifyNoSecret(error);
        // After a failed filing nothing further is attempted: no upload, no comment.
        const auto sent = tracker.requests();
        QVERIFY(!sent.isEmpty());
        QCOMPARE(sent.size(), everyAttempt ? sent.size() : 1);
        for (const RecordedRequest& request : sent) {
            QCOMPARE(request.method, method);
            QVERIFY(QRegularExpression(pathPattern).match(request.path).hasMatch());
        }
    }

    void unsupportedVerbsSendNothing_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("DELETE") << "DELETE";
        QTest::newRow("HEAD") << "HEAD";
        QTest::newRow("lower case") << "get";
    }

    void unsupportedVerbsSendNothing()
    {
        QFETCH(QString, method);
        auto provider = configuredProvider();
        const auto result = provider->sendRequest(
            str(method), str(tracker.baseUrl() + "/repos/quorvex-tester/screenshots/issues/1"), "",
            "application/json");
        QVERIFY(result.isError());
        QCOMPARE(result.error().code, 302);
        QCOMPARE(qstr(result.error().message), "Unsupported method: " + method);
        QCOMPARE(qstr(result.error().details), "");
        QVERIFY(tracker.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(GithubProviderTest)
#include "GithubProviderTest.moc"
