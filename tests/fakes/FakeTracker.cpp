/*
 * Runs a Python fake tracker server as a child process and drives it over a local HTTP control
 * port. start() finds the script and an interpreter, makes a fresh certificate folder, launches
 * the fake, and waits for one JSON line on its standard output that gives the service port,
 * control port, base URL and CA file. isRunning() and every control call depend on the control
 * port taken from that line. Each control call opens its own TCP connection, sends one request,
 * reads until the fake closes it, and ends the test with qFatal on any failure. The failure rules,
 * seeding, reset and recorded-request methods are thin wrappers that build JSON for /fail, /seed,
 * /reset and /requests.
 */
#include "FakeTracker.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonParseError>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtGlobal>

namespace quorvex::test {

namespace {

// Both waits are long so that a slow interpreter start or a fake busy on a held answer is not
// taken for a failure.
constexpr int kStartTimeoutMs = 30000;
constexpr int kControlTimeoutMs = 30000;

// QUORVEX_SOURCE_DIR wins over the compile-time folder. An empty result, when neither is set, is
// reported by start() as a missing script.
QString scriptPath()
{
    const QString sourceDir = qEnvironmentVariable("QUORVEX_SOURCE_DIR");
    if (!sourceDir.isEmpty())
        return sourceDir + QStringLiteral("/tests/fakes/fake_tracker.py");
#ifdef QUORVEX_FAKES_DIR
    // Lets a test binary run straight from the build tree, outside ctest.
    return QStringLiteral(QUORVEX_FAKES_DIR "/fake_tracker.py");
#else
    return {};
#endif
}

// Tries QUORVEX_PYTHON, then python3 in /usr/bin only, then python3 anywhere on PATH. It returns
// an empty string if none is found, and start() treats that as an error.
QString pythonPath()
{
    QString configured = qEnvironmentVariable("QUORVEX_PYTHON");
    if (!configured.isEmpty())
        return configured;
    // The distribution's interpreter first: it is the one the project installs, and it starts
    // faster than a version manager's wrapper that may come first on PATH.
    const QString system =
        QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    return system.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("python3")) : system;
}

// Gives the value passed as --cert-mode. Trusted, and any value not listed, falls out of the
// switch to "trusted".
QString certModeName(FakeTracker::CertMode mode)
{
    switch (mode) {
    case FakeTracker::CertMode::Untrusted:
        return QStringLiteral("untrusted");
    case FakeTracker::CertMode::WrongHost:
        return QStringLiteral("wronghost");
    case FakeTracker::CertMode::Trusted:
        break;
    }
    return QStringLiteral("trusted");
}

// Gives the "kind" string of a /fail rule. Status, and any value not listed, falls out of the
// switch to "status".
QString failKindName(FakeTracker::FailKind kind)
{
    switch (kind) {
    case FakeTracker::FailKind::BrokenJson:
        return QStringLiteral("badjson");
    case FakeTracker::FailKind::Close:
        return QStringLiteral("close");
    case FakeTracker::FailKind::Truncated:
        return QStringLiteral("truncate");
    case FakeTracker::FailKind::Hold:
        return QStringLiteral("hold");
    case FakeTracker::FailKind::Redirect:
        return QStringLiteral("redirect");
    case FakeTracker::FailKind::Stall:
        return QStringLiteral("stall");
    case FakeTracker::FailKind::Trickle:
        return QStringLiteral("trickle");
    case FakeTracker::FailKind::Endless:
        return QStringLiteral("endless");
    case FakeTracker::FailKind::Huge:
        return QStringLiteral("huge");
    case FakeTracker::FailKind::Status:
        break;
    }
    return QStringLiteral("status");
}

// Each element is expected to be a two-element array. A shorter one yields empty name or value,
// because QJsonArray::at() out of range gives an undefined value whose string is empty.
QList<QPair<QByteArray, QByteArray>> headerPairs(const QJsonArray& array)
{
    QList<QPair<QByteArray, QByteArray>> result;
    for (const auto& item : array) {
        const QJsonArray pair = item.toArray();
        result.append({pair.at(0).toString().toUtf8(), pair.at(1).toString().toUtf8()});
    }
    return result;
}

// Compares names case-insensitively and returns the first match. found tells an absent header from
// one that is present but empty, since both return an empty array.
QByteArray firstHeader(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name,
                       bool* found = nullptr)
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            if (found)
                *found = true;
            return value;
        }
    }
    if (found)
        *found = false;
    return {};
}

// Fields missing from the record read as 0 or empty. The body and each multipart body arrive
// base64-encoded and are decoded here. "sent" is read as a double because JSON numbers are
// doubles, then truncated to qint64.
RecordedRequest toRecordedRequest(const QJsonObject& object)
{
    RecordedRequest request;
    request.seq = object.value(QStringLiteral("seq")).toInt();
    request.service = object.value(QStringLiteral("service")).toString();
    request.method = object.value(QStringLiteral("method")).toString().toUtf8();
    request.path = object.value(QStringLiteral("path")).toString();
    request.rawQuery = object.value(QStringLiteral("rawQuery")).toString();
    for (const auto& item : object.value(QStringLiteral("query")).toArray()) {
        const QJsonArray pair = item.toArray();
        request.queryItems.append({pair.at(0).toString(), pair.at(1).toString()});
    }
    request.headers = headerPairs(object.value(QStringLiteral("headers")).toArray());
    request.body =
        QByteArray::fromBase64(object.value(QStringLiteral("body")).toString().toLatin1());
    request.status = object.value(QStringLiteral("status")).toInt();
    request.injected = object.value(QStringLiteral("injected")).toString();
    request.multipartError = object.value(QStringLiteral("multipartError")).toString();
    request.sent = static_cast<qint64>(object.value(QStringLiteral("sent")).toDouble());
    for (const auto& item : object.value(QStringLiteral("multipart")).toArray()) {
        const QJsonObject part = item.toObject();
        request.parts.append(
            {part.value(QStringLiteral("name")).toString(),
             part.value(QStringLiteral("filename")).toString(),
             part.value(QStringLiteral("contentType")).toString(),
             headerPairs(part.value(QStringLiteral("headers")).toArray()),
             QByteArray::fromBase64(part.value(QStringLiteral("body")).toString().toLatin1())});
    }
    return request;
}

// Wraps content under one top-level key, so section("trello", X) gives {"trello": X}; every
// seeding call posts one such object.
QJsonObject section(const char* name, const QJsonObject& content)
{
    return QJsonObject{{QString::fromLatin1(name), content}};
}

} // namespace

// Only the first header of that name is returned; an empty result does not prove it is absent, so
// use hasHeader() for that.
QByteArray RecordedRequest::header(const QByteArray& name) const
{
    return firstHeader(headers, name);
}

bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    bool found = false;
    firstHeader(headers, name, &found);
    return found;
}

// Exact, case-sensitive key match, first occurrence only. A missing key and an empty value both
// give an empty string; hasQuery() tells them apart.
QString RecordedRequest::queryValue(const QString& key) const
{
    for (const auto& [name, value] : queryItems) {
        if (name == key)
            return value;
    }
    return {};
}

bool RecordedRequest::hasQuery(const QString& key) const
{
    for (const auto& item : queryItems) {
        if (item.first == key)
            return true;
    }
    return false;
}

// A body that is not valid JSON gives a null document rather than an error.
QJsonDocument RecordedRequest::json() const
{
    return QJsonDocument::fromJson(body);
}

FakeTracker::FakeTracker() : FakeTracker(Options{}) {}

FakeTracker::FakeTracker(Options options) : m_options(options) {}

// Stopping here keeps the fake from outliving the test object that owns it.
FakeTracker::~FakeTracker()
{
    stop();
}

// Returns true at once when already running, without touching m_error. Each failing step below
// sets m_error and returns false.
bool FakeTracker::start()
{
    if (isRunning())
        return true;
    m_error.clear();
    const QString script = scriptPath();
    if (script.isEmpty() || !QFileInfo::exists(script)) {
        m_error = QStringLiteral("fake tracker script not found (QUORVEX_SOURCE_DIR is \"%1\")")
                      .arg(qEnvironmentVariable("QUORVEX_SOURCE_DIR"));
        return false;
    }
    const QString python = pythonPath();
    if (python.isEmpty()) {
        m_error = QStringLiteral("python3 not found (set QUORVEX_PYTHON or install python3)");
        return false;
    }
    // A new folder for each start. It replaces any earlier one, which QTemporaryDir removes with
    // its contents when it is destroyed.
    m_certDir = std::make_unique<QTemporaryDir>();
    if (!m_certDir->isValid()) {
        m_error = QStringLiteral("cannot create a folder for the test certificates: %1")
                      .arg(m_certDir->errorString());
        return false;
    }

    // -B keeps Python from writing bytecode files. --exit-on-stdin-eof pairs with stop(), which
    // ends the fake by closing its standard input.
    QStringList arguments{QStringLiteral("-B"),
                          script,
                          QStringLiteral("--cert-dir"),
                          m_certDir->path(),
                          QStringLiteral("--cert-mode"),
                          certModeName(m_options.certMode),
                          QStringLiteral("--port"),
                          QString::number(m_options.port),
                          QStringLiteral("--exit-on-stdin-eof")};
    if (m_options.empty)
        arguments << QStringLiteral("--empty");

    m_process = std::make_unique<QProcess>();
    // The fake's own messages (tracebacks of its faults) belong in the test's log.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(python, arguments);
    if (!m_process->waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(python, m_process->errorString());
        m_process.reset();
        return false;
    }

    // Polls every 100 ms until a full line is buffered, so that an early exit of the fake is
    // noticed within one poll rather than at the deadline.
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (!m_process->canReadLine()) {
        if (m_process->state() == QProcess::NotRunning || deadline.hasExpired()) {
            m_error = m_process->state() == QProcess::NotRunning
                          ? QStringLiteral("the fake tracker exited with code %1 before it was "
                                           "ready (its messages are above)")
                                .arg(m_process->exitCode())
                          : QStringLiteral("the fake tracker did not get ready in time");
            // stop() also clears the control port, so isRunning() stays false after a failed
            // start.
            stop();
            return false;
        }
        m_process->waitForReadyRead(100);
    }
    // The first line must be a JSON object whose "ready" is true. Anything else, including a
    // traceback printed to standard output, fails the start.
    QJsonParseError parseError;
    const QJsonObject ready =
        QJsonDocument::fromJson(m_process->readLine().trimmed(), &parseError).object();
    if (parseError.error != QJsonParseError::NoError ||
        !ready.value(QStringLiteral("ready")).toBool()) {
        m_error = QStringLiteral("the fake tracker announced itself unreadably");
        stop();
        return false;
    }
    // A missing or zero controlPort leaves m_controlPort at 0, which makes isRunning() false even
    // though the process runs.
    m_port = quint16(ready.value(QStringLiteral("port")).toInt());
    m_controlPort = quint16(ready.value(QStringLiteral("controlPort")).toInt());
    m_baseUrl = ready.value(QStringLiteral("baseUrl")).toString();
    m_caFile = ready.value(QStringLiteral("caFile")).toString();
    return true;
}

bool FakeTracker::isRunning() const
{
    // All three checks matter: a process may run before it has announced its ports, and stop()
    // zeroes the control port.
    return m_process && m_process->state() == QProcess::Running && m_controlPort != 0;
}

// Tries a graceful end first: closing standard input, then up to 5 s to exit, then kill and
// another 5 s. The control port is zeroed even when there was no process, so later control calls
// fail fast with qFatal.
void FakeTracker::stop()
{
    if (m_process) {
        if (m_process->state() != QProcess::NotRunning) {
            // The fake ends when its standard input closes.
            m_process->closeWriteChannel();
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
        m_process.reset();
    }
    m_controlPort = 0;
}

// Every API and web URL of the three trackers points at the same base URL of the fake. Before
// start() these values are empty.
QMap<QString, QString> FakeTracker::environment() const
{
    return {
        {QStringLiteral("QUORVEX_GITHUB_API_URL"), m_baseUrl},
        {QStringLiteral("QUORVEX_GITHUB_WEB_URL"), m_baseUrl},
        {QStringLiteral("QUORVEX_ATLASSIAN_API_URL"), m_baseUrl},
        {QStringLiteral("QUORVEX_ATLASSIAN_AUTH_URL"), m_baseUrl},
        {QStringLiteral("QUORVEX_TRELLO_API_URL"), m_baseUrl},
        {QStringLiteral("QUORVEX_TRELLO_WEB_URL"), m_baseUrl},
        {QStringLiteral("QUORVEX_EXTRA_CA_FILE"), m_caFile},
    };
}

// Changes this process's own environment, so it reaches children started afterwards without a
// QProcessEnvironment.
void FakeTracker::applyEnvironment() const
{
    const auto variables = environment();
    for (auto it = variables.begin(); it != variables.end(); ++it)
        qputenv(it.key().toLatin1().constData(), it.value().toUtf8());
}

// Takes the base by value and returns the changed copy; the fake's variables overwrite any of the
// same name in the base.
QProcessEnvironment FakeTracker::processEnvironment(QProcessEnvironment base) const
{
    const auto variables = environment();
    for (auto it = variables.begin(); it != variables.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

// Aborts the whole test with qFatal on every failure instead of returning an error, so callers may
// use the answer without checks.
QByteArray FakeTracker::control(const QByteArray& method, const QByteArray& path,
                                const QByteArray& body) const
{
    if (m_controlPort == 0)
        qFatal("FakeTracker: %s %s without a running fake tracker", method.constData(),
               path.constData());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_controlPort);
    if (!socket.waitForConnected(kControlTimeoutMs))
        qFatal("FakeTracker: cannot reach the control port: %s", qPrintable(socket.errorString()));
    // The request carries Connection: close, so the fake closes the socket after answering, and
    // the read loop below relies on that close to know the answer is complete.
    socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                 "Content-Type: application/json\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kControlTimeoutMs))
            qFatal("FakeTracker: cannot send %s %s: %s", method.constData(), path.constData(),
                   qPrintable(socket.errorString()));
    }
    QByteArray response;
    // Reads until the fake disconnects. A wait that times out while still connected is fatal. A
    // wait that fails because the peer closed simply ends the loop.
    while (socket.state() == QAbstractSocket::ConnectedState) {
        if (!socket.waitForReadyRead(kControlTimeoutMs) &&
            socket.state() == QAbstractSocket::ConnectedState)
            qFatal("FakeTracker: no answer to %s %s", method.constData(), path.constData());
        response += socket.readAll();
    }
    // Bytes buffered at the moment of the disconnect are collected here.
    response += socket.readAll();

    // The status line is split on spaces, so "HTTP/1.1 200 OK" gives "200" as its second field.
    // Anything else, or a missing blank line after the headers, is fatal, and the message shows
    // the body, or the whole response when the body is empty.
    const qsizetype headerEnd = response.indexOf("\r\n\r\n");
    const QList<QByteArray> statusLine = response.left(response.indexOf("\r\n")).split(' ');
    QByteArray answer = headerEnd < 0 ? QByteArray() : response.mid(headerEnd + 4);
    if (headerEnd < 0 || statusLine.size() < 2 || statusLine.at(1) != "200")
        qFatal("FakeTracker: %s %s was refused: %s", method.constData(), path.constData(),
               answer.isEmpty() ? response.constData() : answer.constData());
    return answer;
}

// An empty object is sent as no body at all, with Content-Length 0. A reply that is not JSON is
// fatal, while a JSON array comes back as an empty object, since QJsonDocument::object() gives
// that for non-objects.
QJsonObject FakeTracker::controlJson(const QByteArray& method, const QByteArray& path,
                                     const QJsonObject& body) const
{
    const QByteArray payload =
        body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(control(method, path, payload), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("FakeTracker: unreadable answer to %s %s: %s", method.constData(), path.constData(),
               qPrintable(error.errorString()));
    return document.object();
}

// Each call is a fresh round trip that returns every record the fake holds, so repeated polling
// sees new requests and changed statuses.
QList<RecordedRequest> FakeTracker::requests() const
{
    QList<RecordedRequest> result;
    const QJsonArray records =
        controlJson("GET", "/requests").value(QStringLiteral("requests")).toArray();
    for (const auto& record : records)
        result.append(toRecordedRequest(record.toObject()));
    return result;
}

// An empty method matches any method. The pattern is matched anywhere in the path unless it
// anchors itself with ^ and $. An invalid pattern is fatal.
QList<RecordedRequest> FakeTracker::requests(const QByteArray& method,
                                             const QString& pathPattern) const
{
    const QRegularExpression pattern(pathPattern);
    if (!pattern.isValid())
        qFatal("FakeTracker: bad path pattern %s: %s", qPrintable(pathPattern),
               qPrintable(pattern.errorString()));
    QList<RecordedRequest> result;
    for (const RecordedRequest& request : requests()) {
        if ((method.isEmpty() || request.method == method) &&
            pattern.match(request.path).hasMatch())
            result.append(request);
    }
    return result;
}

void FakeTracker::clearRequests()
{
    control("DELETE", "/requests");
}

// Base of every /fail rule; callers add fields for their kind before posting it.
QJsonObject FakeTracker::rule(const QByteArray& method, const QString& pathPattern, FailKind kind,
                              int times)
{
    return {{QStringLiteral("method"), QString::fromLatin1(method)},
            {QStringLiteral("path"), pathPattern},
            {QStringLiteral("kind"), failKindName(kind)},
            {QStringLiteral("times"), times}};
}

// Status, body and holdMs are left out of the rule when zero or empty. The body is sent
// base64-encoded so that any bytes survive JSON.
void FakeTracker::failNext(const QByteArray& method, const QString& pathPattern, FailKind kind,
                           int status, const QByteArray& body, int times, int holdMs)
{
    QJsonObject failure = rule(method, pathPattern, kind, times);
    if (status != 0)
        failure.insert(QStringLiteral("status"), status);
    if (!body.isEmpty())
        failure.insert(QStringLiteral("bodyBase64"), QString::fromLatin1(body.toBase64()));
    if (holdMs > 0)
        failure.insert(QStringLiteral("holdMs"), holdMs);
    controlJson("POST", "/fail", failure);
}

// Unlike failNext(), status and body are always sent, even when the body is empty; content type,
// location and reason only when given.
void FakeTracker::answerNext(const QByteArray& method, const QString& pathPattern, int status,
                             const QByteArray& body, const QByteArray& contentType,
                             const QString& location, const QByteArray& reason, int times)
{
    QJsonObject failure = rule(method, pathPattern, FailKind::Status, times);
    failure.insert(QStringLiteral("status"), status);
    failure.insert(QStringLiteral("bodyBase64"), QString::fromLatin1(body.toBase64()));
    if (!contentType.isEmpty())
        failure.insert(QStringLiteral("contentType"), QString::fromLatin1(contentType));
    if (!location.isEmpty())
        failure.insert(QStringLiteral("location"), location);
    if (!reason.isEmpty())
        failure.insert(QStringLiteral("reason"), QString::fromLatin1(reason));
    controlJson("POST", "/fail", failure);
}

void FakeTracker::redirectNext(const QByteArray& method, const QString& pathPattern,
                               const QString& location, int status, int times)
{
    QJsonObject redirect = rule(method, pathPattern, FailKind::Redirect, times);
    redirect.insert(QStringLiteral("status"), status);
    redirect.insert(QStringLiteral("location"), location);
    controlJson("POST", "/fail", redirect);
}

// Both intervalMs and pieces are always sent, with no check on their range here.
void FakeTracker::trickleNext(const QByteArray& method, const QString& pathPattern, int intervalMs,
                              int pieces, int times)
{
    QJsonObject trickle = rule(method, pathPattern, FailKind::Trickle, times);
    trickle.insert(QStringLiteral("intervalMs"), intervalMs);
    trickle.insert(QStringLiteral("pieces"), pieces);
    controlJson("POST", "/fail", trickle);
}

// A positive size picks Huge and sends the size as a JSON number, and so as a double. A size of
// zero or less picks Endless and sends no size.
void FakeTracker::floodNext(const QByteArray& method, const QString& pathPattern, qint64 size,
                            int times)
{
    QJsonObject flood =
        rule(method, pathPattern, size > 0 ? FailKind::Huge : FailKind::Endless, times);
    if (size > 0)
        flood.insert(QStringLiteral("size"), static_cast<double>(size));
    controlJson("POST", "/fail", flood);
}

// Same as failNext() with kind Hold and no status or body. A holdMs of zero or less leaves the
// hold length out of the rule.
void FakeTracker::holdNext(const QByteArray& method, const QString& pathPattern, int holdMs,
                           int times)
{
    failNext(method, pathPattern, FailKind::Hold, 0, {}, times, holdMs);
}

// Removes every rule at once, including holds, which the dialog test uses to let a held answer go
// out.
void FakeTracker::clearFailures()
{
    control("DELETE", "/fail");
}

// Posts the empty flag to /reset; recorded requests and rules are whatever the fake clears there.
void FakeTracker::reset(bool empty)
{
    controlJson("POST", "/reset", {{QStringLiteral("empty"), empty}});
}

void FakeTracker::seed(const QJsonObject& document)
{
    controlJson("POST", "/seed", document);
}

// Like every add method below, this posts one section holding a one-element array through seed().
void FakeTracker::addGithubToken(const QString& token, const QString& login)
{
    seed(section("github", {{QStringLiteral("tokens"),
                             QJsonArray{QJsonObject{{QStringLiteral("token"), token},
                                                    {QStringLiteral("login"), login}}}}}));
}

void FakeTracker::addGithubRepo(const QString& owner, const QString& name,
                                const QStringList& labels, const QStringList& collaborators)
{
    seed(section(
        "github",
        {{QStringLiteral("repos"),
          QJsonArray{QJsonObject{
              {QStringLiteral("owner"), owner},
              {QStringLiteral("name"), name},
              {QStringLiteral("labels"), QJsonArray::fromStringList(labels)},
              {QStringLiteral("collaborators"), QJsonArray::fromStringList(collaborators)}}}}}));
}

void FakeTracker::addGithubFile(const QString& owner, const QString& repo, const QString& path,
                                const QByteArray& content)
{
    seed(section("github",
                 {{QStringLiteral("repos"),
                   QJsonArray{QJsonObject{
                       {QStringLiteral("owner"), owner},
                       {QStringLiteral("name"), repo},
                       {QStringLiteral("files"),
                        QJsonObject{{path, QString::fromLatin1(content.toBase64())}}}}}}}));
}

void FakeTracker::addJiraToken(const QString& token, const QStringList& cloudIds)
{
    QJsonObject entry{{QStringLiteral("token"), token}};
    if (!cloudIds.isEmpty())
        entry.insert(QStringLiteral("sites"), QJsonArray::fromStringList(cloudIds));
    seed(section("atlassian", {{QStringLiteral("tokens"), QJsonArray{entry}}}));
}

void FakeTracker::addJiraRefreshToken(const QString& token)
{
    const QJsonObject entry{{QStringLiteral("token"), token},
                            {QStringLiteral("clientId"), FakeDefaults::jiraClientId}};
    seed(section("atlassian", {{QStringLiteral("refreshTokens"), QJsonArray{entry}}}));
}

void FakeTracker::addJiraSite(const QString& cloudId, const QString& name)
{
    seed(section(
        "atlassian",
        {{QStringLiteral("sites"),
          QJsonArray{QJsonObject{
              {QStringLiteral("id"), cloudId},
              {QStringLiteral("name"), name},
              {QStringLiteral("url"), QStringLiteral("https://%1.atlassian.net").arg(name)}}}}}));
}

void FakeTracker::addJiraProject(const QString& cloudId, const QString& projectId,
                                 const QString& key, const QString& name,
                                 const QList<QPair<QString, QString>>& issueTypes)
{
    QJsonArray types;
    for (const auto& [id, typeName] : issueTypes)
        types.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), typeName}});
    seed(section("atlassian",
                 {{QStringLiteral("sites"),
                   QJsonArray{QJsonObject{
                       {QStringLiteral("id"), cloudId},
                       {QStringLiteral("projects"),
                        QJsonArray{QJsonObject{{QStringLiteral("id"), projectId},
                                               {QStringLiteral("key"), key},
                                               {QStringLiteral("name"), name},
                                               {QStringLiteral("issueTypes"), types}}}}}}}}));
}

void FakeTracker::addTrelloKey(const QString& key)
{
    seed(section("trello", {{QStringLiteral("keys"), QJsonArray{key}}}));
}

// canWrite picks the scope string: "read,write" when true, "read" when false.
void FakeTracker::addTrelloToken(const QString& token, bool canWrite)
{
    seed(section(
        "trello",
        {{QStringLiteral("tokens"),
          QJsonArray{QJsonObject{{QStringLiteral("token"), token},
                                 {QStringLiteral("scope"), canWrite ? QStringLiteral("read,write")
                                                                    : QStringLiteral("read")}}}}}));
}

void FakeTracker::addTrelloBoard(const QString& boardId, const QString& name)
{
    seed(section("trello", {{QStringLiteral("boards"),
                             QJsonArray{QJsonObject{{QStringLiteral("id"), boardId},
                                                    {QStringLiteral("name"), name}}}}}));
}

// The board is named only by id here, with a single list under it.
void FakeTracker::addTrelloList(const QString& boardId, const QString& listId, const QString& name)
{
    seed(section(
        "trello",
        {{QStringLiteral("boards"),
          QJsonArray{QJsonObject{{QStringLiteral("id"), boardId},
                                 {QStringLiteral("lists"),
                                  QJsonArray{QJsonObject{{QStringLiteral("id"), listId},
                                                         {QStringLiteral("name"), name}}}}}}}}));
}

// color is a QJsonValue so that a caller can pass null as well as a string.
void FakeTracker::addTrelloLabel(const QString& boardId, const QString& labelId,
                                 const QString& name, const QJsonValue& color)
{
    seed(section(
        "trello",
        {{QStringLiteral("boards"),
          QJsonArray{QJsonObject{{QStringLiteral("id"), boardId},
                                 {QStringLiteral("labels"),
                                  QJsonArray{QJsonObject{{QStringLiteral("id"), labelId},
                                                         {QStringLiteral("name"), name},
                                                         {QStringLiteral("color"), color}}}}}}}}));
}

QJsonObject FakeTracker::state() const
{
    return controlJson("GET", "/state");
}

// Counts the entries of the tlsFailures array in /info. A missing array counts as 0.
int FakeTracker::tlsFailureCount() const
{
    return int(controlJson("GET", "/info").value(QStringLiteral("tlsFailures")).toArray().size());
}

} // namespace quorvex::test
