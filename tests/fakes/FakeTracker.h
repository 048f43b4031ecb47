#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace quorvex::test {

// One part of a multipart/form-data body, as the fake tracker split it.
struct MultipartPart {
    QString name;
    QString fileName;    // empty when the part has no filename parameter
    QString contentType; // empty when the part has no Content-Type header
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// A request the fake tracker received, exactly as it arrived.
struct RecordedRequest {
    int seq = 0;
    QString service; // "github", "github-web", "github-raw", "atlassian", "atlassian-auth",
                     // "trello", "trello-web"
    QByteArray method;
    QString path;                              // as sent, still percent-encoded
    QString rawQuery;                          // as sent, without the "?"
    QList<QPair<QString, QString>> queryItems; // decoded, in the order sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int status = 0;             // what the fake answered; 0 when it closed the connection
                                // instead, or while it holds the answer back
    QString injected;           // the failure kind that answered it, empty for a normal answer
    QList<MultipartPart> parts; // filled for multipart/form-data bodies the fake could split
    QString multipartError;     // why a multipart body could not be split
    qint64 sent = 0;            // body bytes that went out for an endless or huge answer

    // Header lookup ignores case, as HTTP does; the first occurrence wins.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    QString queryValue(const QString& key) const;
    bool hasQuery(const QString& key) const;
    QJsonDocument json() const;
};

// The values the fake tracker is seeded with at start and after reset(): each test can use them
// without seeding anything.
struct FakeDefaults {
    static constexpr const char* githubToken = "gho_FakeTrackerGoodToken000000000000000";
    static constexpr const char* githubLogin = "quorvex-tester";
    static constexpr const char* githubOtherToken = "gho_FakeTrackerOtherToken00000000000000";
    static constexpr const char* githubOtherLogin = "other-user";
    static constexpr const char* githubOwner = "quorvex-tester";
    static constexpr const char* githubRepo = "screenshots";
    static constexpr const char* githubClientId = "Ov23liFakeTrackerApp01";
    static constexpr const char* githubClientSecret = "fake-github-client-secret";

    static constexpr const char* jiraToken = "jira-fake-access-token-0001";
    static constexpr const char* jiraCloudId = "11111111-2222-4333-8444-555555555555";
    static constexpr const char* jiraSiteName = "quorvex-test";
    static constexpr const char* jiraSecondCloudId = "22222222-3333-4444-8555-666666666666";
    static constexpr const char* jiraProjectId = "10000";
    static constexpr const char* jiraProjectKey = "QV";
    static constexpr const char* jiraTaskTypeId = "10001";
    static constexpr const char* jiraBugTypeId = "10002";
    static constexpr const char* jiraOtherProjectId = "10010"; // has no issue type named "Task"
    static constexpr const char* jiraClientId = "FakeAtlassianClientId0001";
    static constexpr const char* jiraClientSecret = "fake-atlassian-client-secret";

    static constexpr const char* trelloKey = "0123456789abcdef0123456789abcdef";
    static constexpr const char* trelloToken =
        "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";
    static constexpr const char* trelloReadOnlyToken =
        "ffff0000eeee1111dddd2222cccc3333bbbb4444aaaa55559999666688887777";
    static constexpr const char* trelloBoardId = "5f0000000000000000000b01";
    static constexpr const char* trelloListId = "5f0000000000000000000101";
    static constexpr const char* trelloUrgentLabelId = "5f0000000000000000000201"; // red
    static constexpr const char* trelloColourlessLabelId = "5f0000000000000000000202";
    static constexpr const char* trelloUnnamedLabelId = "5f0000000000000000000203";
    static constexpr const char* trelloSecondBoardId = "5f0000000000000000000b02";
};

// Starts the fake tracker (tests/fakes/fake_tracker.py) in its own process and talks to it over
// its plain-HTTP control port on loopback. Every call blocks and needs no running event loop;
// a control call that fails stops the test process, as nothing sensible can follow it.
class FakeTracker {
public:
    enum class CertMode {
        Trusted,   // a server certificate signed by caFile()
        Untrusted, // signed by another CA that the client is not given
        WrongHost, // signed by caFile(), but for another host name
    };
    enum class FailKind {
        Status,     // answer with the status and body given
        BrokenJson, // answer (status 200 unless given) with JSON that stops halfway
        Close,      // close the connection without answering
        Truncated,  // send the headers and part of the body, then close
        Hold,       // answer as usual, but only once holdMs have passed or the rules are cleared
        Redirect,   // answer 307 (or the status given) with a Location: see redirectNext
        Stall,      // as Truncated, but silent before the close until holdMs have passed (60 s
                    // unless given) or the rules are cleared
        Trickle,    // answer as usual, the body in pieces far apart: see trickleNext
        Endless,    // answer 200 with a chunked body that never ends: see floodNext
        Huge,       // answer 200 with a body of `size` bytes: see floodNext
    };
    struct Options {
        CertMode certMode = CertMode::Trusted;
        quint16 port = 0;   // 0: the OS picks one
        bool empty = false; // start without the default data
    };

    FakeTracker();
    explicit FakeTracker(Options options);
    ~FakeTracker();
    FakeTracker(const FakeTracker&) = delete;
    FakeTracker& operator=(const FakeTracker&) = delete;

    // Starts the process and waits until it serves; false with errorString() when it cannot.
    bool start();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    QString baseUrl() const { return m_baseUrl; } // "https://127.0.0.1:PORT"
    quint16 port() const { return m_port; }
    quint16 controlPort() const { return m_controlPort; }
    QString caFile() const { return m_caFile; }

    // QUORVEX_* variables that point every tracker host at the fake and trust its CA.
    QMap<QString, QString> environment() const;
    void applyEnvironment() const; // for this process (qputenv); call before providers read them
    QProcessEnvironment
    processEnvironment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

    QList<RecordedRequest> requests() const;
    // Requests whose method equals `method` (any when empty) and whose path matches the regular
    // expression `pathPattern` anywhere (anchor it with ^ and $ for a whole path).
    QList<RecordedRequest> requests(const QByteArray& method, const QString& pathPattern) const;
    void clearRequests();

    // The next `times` requests (every one while times <= 0) that match method (empty: any) and
    // pathPattern fail as `kind` says. status 0 takes the kind's default (500 for Status, else
    // 200). A holdMs above 0 keeps the answer back that long first (Hold: 60 s unless given).
    // Rules are tried in the order they were added.
    void failNext(const QByteArray& method, const QString& pathPattern, FailKind kind,
                  int status = 0, const QByteArray& body = {}, int times = 1, int holdMs = 0);
    // A server that is slow to answer: the matching requests are recorded on arrival, with
    // status 0 until their answer goes out after holdMs.
    void holdNext(const QByteArray& method, const QString& pathPattern, int holdMs, int times = 1);
    // An answer as a misbehaving server or a proxy in front of it gives: the status and body,
    // and as given a Content-Type (empty: JSON for a body that looks like it, else plain text),
    // a Location (empty: none) and the reason phrase of the status line (Latin-1; empty: the
    // status's usual one).
    void answerNext(const QByteArray& method, const QString& pathPattern, int status,
                    const QByteArray& body, const QByteArray& contentType = {},
                    const QString& location = {}, const QByteArray& reason = {}, int times = 1);
    // The matching requests are answered with `status` and "Location: <location>", no body; an
    // empty location sends no Location header at all.
    void redirectNext(const QByteArray& method, const QString& pathPattern, const QString& location,
                      int status = 307, int times = 1);
    // A slow server that keeps talking: the headers at once, then the body in `pieces` parts,
    // one every intervalMs.
    void trickleNext(const QByteArray& method, const QString& pathPattern, int intervalMs,
                     int pieces = 8, int times = 1);
    // An answer as fast as the client takes it: 200 with a body of `size` bytes (Huge), or
    // with a chunked body that never ends (Endless) when size is 0. RecordedRequest::sent
    // counts what went out.
    void floodNext(const QByteArray& method, const QString& pathPattern, qint64 size = 0,
                   int times = 1);
    // Drops every rule; answers that rules still hold back go out now.
    void clearFailures();

    // Forgets requests, failures, TLS failures and everything created; reloads the default data
    // unless `empty`.
    void reset(bool empty = false);

    // Adds or updates data; the document's format is in tests/fakes/README.md.
    void seed(const QJsonObject& document);
    void addGithubToken(const QString& token, const QString& login);
    void addGithubRepo(const QString& owner, const QString& name, const QStringList& labels = {},
                       const QStringList& collaborators = {});
    void addGithubFile(const QString& owner, const QString& repo, const QString& path,
                       const QByteArray& content);
    void addJiraToken(const QString& token, const QStringList& cloudIds = {}); // {}: every site
    // A refresh token of the default OAuth app, as a consent with offline_access gives it.
    void addJiraRefreshToken(const QString& token);
    void addJiraSite(const QString& cloudId, const QString& name);
    void addJiraProject(const QString& cloudId, const QString& projectId, const QString& key,
                        const QString& name,
                        const QList<QPair<QString, QString>>& issueTypes); // (id, name)
    void addTrelloKey(const QString& key);
    void addTrelloToken(const QString& token, bool canWrite = true);
    void addTrelloBoard(const QString& boardId, const QString& name);
    void addTrelloList(const QString& boardId, const QString& listId, const QString& name);
    // A null `color` is a label without colour, as Trello answers it.
    void addTrelloLabel(const QString& boardId, const QString& labelId, const QString& name,
                        const QJsonValue& color);

    // Everything the fake holds now: issues, files, cards, attachments (see README.md).
    QJsonObject state() const;
    // How many TLS handshakes failed since the start or the last reset.
    int tlsFailureCount() const;

private:
    QByteArray control(const QByteArray& method, const QByteArray& path,
                       const QByteArray& body = {}) const;
    QJsonObject controlJson(const QByteArray& method, const QByteArray& path,
                            const QJsonObject& body = {}) const;
    static QJsonObject rule(const QByteArray& method, const QString& pathPattern, FailKind kind,
                            int times);
    void stop();

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_certDir;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
    QString m_baseUrl;
    QString m_caFile;
    quint16 m_port = 0;
    quint16 m_controlPort = 0;
};

} // namespace quorvex::test
