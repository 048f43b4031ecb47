#include "providers/oauth/OAuthFlow.h"
#include "../KeyScript.h"
#include "DialogDriver.h"
#include "EnvOverride.h"
#include "FakeTracker.h"
#include "gui/adapters/SetupDialogs.h"
#include "gui/LoadingIndicator.h"
#include "TestBrowser.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>
#include <QUrlQuery>

#include <optional>

using namespace quorvex;
using namespace quorvex::gui;
using namespace quorvex::test;

namespace {

// Each value is one row of flow for both types. It decides what the FakeTracker is told before
// Connect, what reaches the listener ahead of the browser's callback, or how that callback is
// sent.
enum class Scenario {
    Approve,
    ClientIdWithSpacesAndAmpersand,
    WrongState,
    MissingState,
    Denied,
    FaviconFirst,
    SplitRequestLine,
    SpareIdleConnection,
    OverlongRequestLine,
    TokenEndpointDown,
    TokenNotJson,
    TokenEmptyObject,
    TokenEndless,
    TokenErrorEchoesSecrets,
    ReasonPhraseEchoesSecrets,
    WrongClientSecret,
    PortHeld,
};

// Everything the tests need that differs between GitHub and Jira.
struct Tracker {
    QString type;
    QString clientId;
    QString clientSecret;
    QString tokenPath;
    QString authorizePath;
    QString connectText;
    QString authenticated;
    QString namePlaceholder;
    QString firstListing; // the path of the listing a token starts
};

Tracker trackerFor(const QString& type)
{
    // Only "github" is matched; any other type gets Jira's values.
    if (type == "github") {
        return {type,
                FakeDefaults::githubClientId,
                FakeDefaults::githubClientSecret,
                "/login/oauth/access_token",
                "/login/oauth/authorize",
                "Connect to GitHub",
                "Repositories loaded",
                "e.g., My GitHub Repo",
                "^/user/repos$"};
    }
    return {type,
            FakeDefaults::jiraClientId,
            FakeDefaults::jiraClientSecret,
            "/oauth/token",
            "/authorize",
            "Connect to Jira",
            "Select a project",
            "e.g., My Jira Project",
            "^/oauth/token/accessible-resources$"};
}

// Matches any placeholder beginning with "Client ID" and returns the first such field, or nullptr.
QLineEdit* clientIdEdit(QWidget* dialog)
{
    for (QLineEdit* candidate : dialog->findChildren<QLineEdit*>()) {
        if (candidate->placeholderText().startsWith("Client ID")) {
            return candidate;
        }
    }
    return nullptr;
}

bool busy(QWidget* dialog)
{
    // Requires the dialog to hold a LoadingIndicator; the tests expect it visible while the flow
    // waits and hidden once it has ended.
    return dialog->findChild<LoadingIndicator*>()->isVisible();
}

// The body the listener sends once the callback carried a code; flow compares the listener's reply
// byte for byte with replyWith of this page.
const QByteArray successPage =
    "<html><body><h1>Authorization Successful</h1><p>You can close this window and return to "
    "Quorvex.</p><script>window.close()</script></body></html>";
// The body sent for any request that is not the flow's callback, and for a callback without a
// code.
const QByteArray failurePage =
    "<html><body><h1>Authorization Failed</h1><p>No code received.</p></body></html>";

QByteArray replyWith(const QByteArray& page)
{
    // The exact response the listener must send, with Content-Length taken from the page's size
    // and the connection closed after it. Any change to these headers fails every comparison.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
           QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

// Every message Qt logs while a test runs; init clears it, and flow searches it for the secret and
// the state.
QStringList logged;
QtMessageHandler previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    logged << text;
    // Passes every message on, so the output still shows it; previousHandler is set in
    // initTestCase before any message arrives here.
    previousHandler(type, context, text);
}

} // namespace

class OAuthFlowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void flow_data();
    void flow();
    void types_data();
    void flowEndsWhenTheBrowserNeverComesBack_data() { types_data(); }
    void flowEndsWhenTheBrowserNeverComesBack();
    void saveWhileAListingWaitsSaysSo_data() { types_data(); }
    void saveWhileAListingWaitsSaysSo();
    void emptyInputsStartNothing();
    void noBrowserOffersTheLinkToCopy_data();
    void noBrowserOffersTheLinkToCopy();
    void browserThatShowsNothingLeavesTheLinkToCopy_data() { types_data(); }
    void browserThatShowsNothingLeavesTheLinkToCopy();
    void connectKeepsTheFocusAndTheScroll_data() { types_data(); }
    void connectKeepsTheFocusAndTheScroll();

private:
    FakeTracker fake;
};

void OAuthFlowTest::initTestCase()
{
    QVERIFY2(fake.start(), qPrintable(fake.errorString()));
    fake.applyEnvironment();
    // Installed once for the whole test case; every message from then on goes through
    // recordMessage.
    previousHandler = qInstallMessageHandler(recordMessage);
}

void OAuthFlowTest::init()
{
    fake.reset();
    logged.clear();
}

void OAuthFlowTest::flow_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<QString>("finalStatus");
    QTest::addColumn<QByteArray>("page"); // what the browser is answered; empty: nothing

    // The final status when consent is denied and the callback carries no code.
    const QString noCode = "Authorization failed: No code received";
    for (const QString& type : {QString("github"), QString("jira")}) {
        const Tracker tracker = trackerFor(type);
        // Names each row "github: ..." or "jira: ..." and fills the type column, leaving the other
        // three columns to the caller.
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::addRow("%s: %s", qPrintable(type), name) << type;
        };
        row("approved") << Scenario::Approve << tracker.authenticated << successPage;
        row("client id with spaces and &")
            << Scenario::ClientIdWithSpacesAndAmpersand << tracker.authenticated << successPage;
        // Requests that are not the flow's callback are turned away, and the real one that
        // follows them still succeeds.
        row("wrong state first") << Scenario::WrongState << tracker.authenticated << successPage;
        row("no state first") << Scenario::MissingState << tracker.authenticated << successPage;
        // Denied ends with the failure page, the noCode status and no token request.
        row("consent denied") << Scenario::Denied << noCode << failurePage;
        row("favicon request first")
            << Scenario::FaviconFirst << tracker.authenticated << successPage;
        row("request line in two writes")
            << Scenario::SplitRequestLine << tracker.authenticated << successPage;
        row("spare idle connection")
            << Scenario::SpareIdleConnection << tracker.authenticated << successPage;
        // The intruder sent in this row has 9216 bytes after its request line's start, more than 8
        // KiB = 8192.
        row("request line over 8 KiB first")
            << Scenario::OverlongRequestLine << tracker.authenticated << successPage;
        // Final statuses are matched as prefixes, so "Token exchange failed: " accepts whatever
        // detail follows.
        row("token endpoint answers 500")
            << Scenario::TokenEndpointDown << "Token exchange failed: " << successPage;
        row("token endpoint answers HTML")
            << Scenario::TokenNotJson << "Failed to parse token response" << successPage;
        row("token endpoint answers {}")
            << Scenario::TokenEmptyObject << "Token error: Unknown error" << successPage;
        // floodNext makes the token answer run on; the flow must give up with this text instead of
        // reading on.
        row("token endpoint answers without end")
            << Scenario::TokenEndless << "Token exchange failed: The tracker's answer is too large"
            << successPage;
        // What the endpoint says goes on the status line without the secrets sent to it or
        // handed out with the refusal, on one line and bounded.
        row("token error quoting the secrets")
            << Scenario::TokenErrorEchoesSecrets << "Token error: " << successPage;
        row("reason phrase quoting the secrets")
            << Scenario::ReasonPhraseEchoesSecrets << "Token exchange failed: " << successPage;
        // GitHub answers 200 with an error body, Atlassian 401.
        row("wrong client secret")
            << Scenario::WrongClientSecret
            << (type == "github" ? "Token error: The client_id and/or client_secret passed are "
                                   "incorrect."
                                 : "Token exchange failed: ")
            << successPage;
        // 12321 is the port in the redirect URI. With it held, the flow fails before any browser
        // opens, and the empty page means no reply is expected.
        row("port held") << Scenario::PortHeld << "Failed to start local server on port 12321"
                         << QByteArray();
    }
}

void OAuthFlowTest::flow()
{
    QFETCH(QString, type);
    QFETCH(Scenario, scenario);
    QFETCH(QString, finalStatus);
    QFETCH(QByteArray, page);
    const Tracker tracker = trackerFor(type);

    // typedClientId puts spaces around the id, so the dialog must trim them. The authorize URL and
    // the token body must carry the trimmed clientId, with its space and & kept inside the one
    // value.
    QString clientId = tracker.clientId;
    QString typedClientId = clientId;
    QString clientSecret = tracker.clientSecret;
    if (scenario == Scenario::ClientIdWithSpacesAndAmpersand) {
        clientId = "my app&id=1";
        typedClientId = "  " + clientId + " ";
        // Seeded as an app so the FakeTracker accepts this id with the usual secret.
        const QJsonObject app{{"clientId", clientId}, {"clientSecret", clientSecret}};
        fake.seed(
            {{type == "github" ? "github" : "atlassian", QJsonObject{{"apps", QJsonArray{app}}}}});
    }
    if (scenario == Scenario::WrongClientSecret) {
        clientSecret = "not-the-secret";
    }
    if (scenario == Scenario::Denied) {
        // The deny setting makes consent fail, so the callback comes back without a code.
        fake.seed(
            {{type == "github" ? "github" : "atlassian", QJsonObject{{"authorize", "deny"}}}});
    }
    // Each branch arms one answer for the next POST to the token path; the "$" keeps the pattern
    // from matching longer paths.
    if (scenario == Scenario::TokenEndpointDown) {
        fake.failNext("POST", tracker.tokenPath + "$", FakeTracker::FailKind::Status, 500,
                      "{\"error\":\"server_error\"}");
    } else if (scenario == Scenario::TokenNotJson) {
        fake.failNext("POST", tracker.tokenPath + "$", FakeTracker::FailKind::Status, 200,
                      "<html><body>Sign in</body></html>");
    } else if (scenario == Scenario::TokenEmptyObject) {
        fake.failNext("POST", tracker.tokenPath + "$", FakeTracker::FailKind::Status, 200, "{}");
    } else if (scenario == Scenario::TokenEndless) {
        fake.floodNext("POST", tracker.tokenPath + "$");
    }
    // Holds the listener's port for PortHeld only; in every other row it listens on nothing.
    QTcpServer holder;
    if (scenario == Scenario::PortHeld) {
        QVERIFY(holder.listen(QHostAddress::LocalHost, 12321));
    }

    TestBrowser browser;
    std::unique_ptr<AdapterDialog> dialog = setupDialogs().create(type.toStdString(), nullptr);
    QVERIFY(dialog);
    auto* flowObject = dialog->findChild<OAuthFlow*>();
    QSignalSpy statuses(flowObject, &OAuthFlow::statusChanged);
    QPushButton* connectButton = button(dialog.get(), tracker.connectText);
    dialog->show();
    QLineEdit* idEdit = nullptr;
    // Keeps the last line edit whose placeholder starts with "Client ID".
    for (QLineEdit* candidate : dialog->findChildren<QLineEdit*>()) {
        if (candidate->placeholderText().startsWith("Client ID")) {
            idEdit = candidate;
        }
    }
    idEdit->setText(typedClientId);
    edit(dialog.get(), "Client Secret")->setText(clientSecret);
    connectButton->click();

    if (scenario == Scenario::PortHeld) {
        // The failure is on the status line as soon as click() returns, with no event loop run in
        // between.
        QCOMPARE(statusText(dialog.get()), finalStatus);
        QCOMPARE(statusStyle(dialog.get()), QString("color: #f38ba8"));
        QVERIFY(connectButton->isEnabled());
        QVERIFY(browser.opened.isEmpty());
        // Once the port is free again, Connect starts afresh.
        holder.close();
        // With the port free again, a second press must open the browser at once.
        connectButton->click();
        QCOMPARE(browser.opened.size(), 1);
        return;
    }

    // The flow is now waiting: Connect is off until it ends, and the browser was asked to open
    // exactly one URL.
    QCOMPARE(statusText(dialog.get()), QString("Please authenticate in your browser..."));
    QVERIFY(!connectButton->isEnabled());
    QCOMPARE(browser.opened.size(), 1);
    const QUrl opened = browser.opened.first();
    QCOMPARE(opened.path(), tracker.authorizePath);
    const QUrlQuery query(opened);
    // The state is read decoded and must be at least 32 characters long; later, no status or log
    // line may contain it.
    const QString state = query.queryItemValue("state", QUrl::FullyDecoded);
    QVERIFY(state.size() >= 32);
    // Keys are collected in order, so the comparisons below fix the order of the query parameters
    // as well as their set.
    QStringList keys;
    for (const auto& item : query.queryItems(QUrl::FullyDecoded)) {
        keys << item.first;
    }
    const QString redirect = "http://127.0.0.1:12321/callback";
    if (type == "github") {
        QCOMPARE(keys, QStringList({"client_id", "redirect_uri", "scope", "state"}));
        QCOMPARE(query.queryItemValue("scope", QUrl::FullyDecoded), QString("repo"));
    } else {
        QCOMPARE(keys, QStringList({"audience", "client_id", "scope", "redirect_uri", "state",
                                    "response_type", "prompt"}));
        QCOMPARE(query.queryItemValue("audience"), QString("127.0.0.1"));
        QCOMPARE(query.queryItemValue("scope", QUrl::FullyDecoded),
                 QString("read:jira-user read:jira-work write:jira-work offline_access"));
        QCOMPARE(query.queryItemValue("response_type"), QString("code"));
        QCOMPARE(query.queryItemValue("prompt"), QString("consent"));
    }
    // Compared decoded, so "my app&id=1" must travel as one value and not split into a second
    // parameter.
    QCOMPARE(query.queryItemValue("client_id", QUrl::FullyDecoded), clientId);
    QCOMPARE(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), redirect);

    // authorize follows the opened URL at the FakeTracker and returns where it redirects, which
    // must be the local callback with a query.
    const QUrl callback = browser.authorize(opened);
    QVERIFY2(callback.toString().startsWith(redirect + "?"), qPrintable(callback.toString()));
    const QUrlQuery callbackQuery(callback);
    // The raw HTTP request a browser would send for the callback; it is sent only after any
    // intruder has been turned away.
    const QByteArray request = TestBrowser::requestFor(callback);

    // What reaches the listener before the browser's callback, from anyone on this machine.
    QByteArray intruder;
    if (scenario == Scenario::WrongState || scenario == Scenario::MissingState) {
        // A forged callback: the real code with the state removed, or replaced by the real state
        // with its last character changed to 'x'.
        QUrl forged = callback;
        QUrlQuery forgedQuery(callbackQuery);
        forgedQuery.removeQueryItem("state");
        if (scenario == Scenario::WrongState) {
            forgedQuery.addQueryItem("state", state.left(state.size() - 1) + "x");
        }
        forged.setQuery(forgedQuery);
        intruder = TestBrowser::requestFor(forged);
    } else if (scenario == Scenario::FaviconFirst) {
        // A request for another path, such as the icon request a browser makes for a page.
        intruder = "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    } else if (scenario == Scenario::OverlongRequestLine) {
        // A line that never ends is answered once it passes the bound, not buffered forever.
        intruder = request.left(request.indexOf("\r\n")) + QByteArray(9216, 'a');
    }
    if (!intruder.isEmpty()) {
        // Each intruder gets the failure page, while the flow keeps waiting and has exchanged
        // nothing.
        QCOMPARE(TestBrowser::send({intruder}), replyWith(failurePage));
        QCOMPARE(statusText(dialog.get()), QString("Please authenticate in your browser..."));
        QVERIFY(!connectButton->isEnabled());
        QCOMPARE(fake.requests("POST", "^" + tracker.tokenPath + "$").size(), 0);
    }

    // Known only now: the code that the endpoint echoes.
    const QByteArray sentCode = callbackQuery.queryItemValue("code", QUrl::FullyDecoded).toUtf8();
    const QByteArray leakedToken = "rt-leaked-0123456789";
    // The echo places an escape sequence, CR LF and a tab around the code, the secret and a token,
    // then adds 3000 'x' bytes. The status line must therefore strip control characters, redact
    // the secrets and cut the length.
    const QByteArray echo = "\x1B[31m code " + sentCode + "\r\nsecret " + clientSecret.toUtf8() +
                            "\ttoken " + leakedToken + " " + QByteArray(3000, 'x');
    if (scenario == Scenario::TokenErrorEchoesSecrets) {
        const QJsonObject refusal{{"error", "bad_verification_code"},
                                  {"error_description", QString::fromUtf8(echo)},
                                  {"refresh_token", QString::fromUtf8(leakedToken)}};
        // A 200 refusal whose description is the echo, and which also hands out the token.
        fake.answerNext("POST", tracker.tokenPath + "$", 200,
                        QJsonDocument(refusal).toJson(QJsonDocument::Compact));
    } else if (scenario == Scenario::ReasonPhraseEchoesSecrets) {
        // A 400 whose reason phrase, not its body, carries the escape, the code, the secret and
        // 500 'x' bytes.
        fake.answerNext("POST", tracker.tokenPath + "$", 400, "{}", {}, {},
                        "Bad \x1B[2J code " + sentCode + " secret " + clientSecret.toUtf8() + " " +
                            QByteArray(500, 'x'));
    }

    QByteArray answer;
    if (scenario == Scenario::SplitRequestLine) {
        // "code=" is five bytes, so the cut falls two bytes into the code's value, and the request
        // line arrives in two writes that the listener must join.
        const qsizetype cut = request.indexOf("code=") + 7;
        answer = TestBrowser::send({request.left(cut), request.mid(cut)});
    } else if (scenario == Scenario::SpareIdleConnection) {
        // A connection that sends nothing must not block the real callback; once the flow is done,
        // the listener closes it too.
        QTcpSocket idle;
        idle.connectToHost(QHostAddress::LocalHost, 12321);
        QVERIFY(QTest::qWaitFor([&] { return idle.state() == QAbstractSocket::ConnectedState; }));
        answer = TestBrowser::send({request});
        QTRY_COMPARE(idle.state(), QAbstractSocket::UnconnectedState);
    } else {
        answer = TestBrowser::send({request});
    }
    QCOMPARE(answer, replyWith(page));

    // The token exchange and the first listing are given up to ten seconds.
    QTRY_VERIFY2_WITH_TIMEOUT(statusText(dialog.get()).startsWith(finalStatus),
                              qPrintable(statusText(dialog.get())), 10000);
    // Connect comes back on however the flow ended.
    QTRY_VERIFY(connectButton->isEnabled());
    // The callback that counted ended the listening: a late request finds nobody.
    QCOMPARE(TestBrowser::send({request}), QByteArray());
    const bool succeeded = finalStatus == tracker.authenticated;
    // Any final status other than tracker.authenticated must carry the failure style.
    QCOMPARE(statusStyle(dialog.get()), QString(succeeded ? "color: #a6e3a1" : "color: #f38ba8"));
    QVERIFY(dialog->findChild<QWidget*>("primaryButton") != nullptr);

    const auto tokenRequests = fake.requests("POST", "^" + tracker.tokenPath + "$");
    // A callback without a code must never reach the token endpoint; every other row makes exactly
    // one POST with a JSON body.
    if (page == failurePage) {
        QCOMPARE(tokenRequests.size(), 0);
    } else {
        QCOMPARE(tokenRequests.size(), 1);
        const RecordedRequest& post = tokenRequests.first();
        QCOMPARE(post.header("content-type"), QByteArray("application/json"));
        const QString code = callbackQuery.queryItemValue("code", QUrl::FullyDecoded);
        // The keys come in a fixed order: client_id, client_secret, code, then for Jira grant_type
        // and redirect_uri. The body is compared byte for byte.
        QByteArray expected = "{\"client_id\":\"" + clientId.toUtf8() + "\",\"client_secret\":\"" +
                              clientSecret.toUtf8() + "\",\"code\":\"" + code.toUtf8() + "\"";
        if (type == "github") {
            // Only GitHub's token request must ask for JSON back.
            QCOMPARE(post.header("accept"), QByteArray("application/json"));
            expected += "}";
        } else {
            expected += ",\"grant_type\":\"authorization_code\",\"redirect_uri\":\"" +
                        redirect.toUtf8() + "\"}";
        }
        QCOMPARE(post.body, expected);
    }

    if (scenario == Scenario::TokenErrorEchoesSecrets ||
        scenario == Scenario::ReasonPhraseEchoesSecrets) {
        const QString shown = statusText(dialog.get());
        // The secrets are replaced by "[redacted]", and the handed-out token appears nowhere.
        QVERIFY2(shown.contains("[redacted]") && !shown.contains(leakedToken), qPrintable(shown));
        // The class covers U+0000 to U+001F and U+007F; none may remain on the status line.
        static const QRegularExpression control(QStringLiteral("[\\x00-\\x1F\\x7F]"));
        QVERIFY2(!shown.contains(control), qPrintable(shown));
        // The text is cut and marked with "...", at most 303 bytes past the prefix. For "Token
        // error: " that is 13 + 303 = 316 bytes.
        QVERIFY2(shown.endsWith("...") && shown.toUtf8().size() <= finalStatus.size() + 303,
                 qPrintable(shown));
    }

    // Neither secret, state nor code ever reach the status line or the log.
    const QString code = callbackQuery.queryItemValue("code", QUrl::FullyDecoded);
    // Checks every status OAuthFlow emitted during the test, not only the last one shown; the code
    // is searched for only when the callback carried one.
    for (const QList<QVariant>& emitted : statuses) {
        const QString text = emitted.at(0).toString();
        QVERIFY2(!text.contains(clientSecret) && !text.contains(state) &&
                     (code.isEmpty() || !text.contains(code)),
                 qPrintable(text));
    }
    // Log lines are searched for the secret and the state.
    for (const QString& line : logged) {
        QVERIFY2(!line.contains(clientSecret) && !line.contains(state), qPrintable(line));
    }
}

// One row per type, shared by the tests whose _data functions call it.
void OAuthFlowTest::types_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("github") << "github";
    QTest::newRow("jira") << "jira";
}

// The wait for the browser has a deadline; after it passes, the listener is gone, what was typed
// is kept, and Connect starts afresh.
void OAuthFlowTest::flowEndsWhenTheBrowserNeverComesBack()
{
    QFETCH(QString, type);
    const Tracker tracker = trackerFor(type);
    TestBrowser browser;
    std::unique_ptr<AdapterDialog> dialog = setupDialogs().create(type.toStdString(), nullptr);
    dialog->show();
    edit(dialog.get(), tracker.namePlaceholder)->setText("Work");
    QPushButton* connectButton = button(dialog.get(), tracker.connectText);
    {
        // Five minutes in use; here a moment.
        const EnvOverride shortWait("QUORVEX_OAUTH_TIMEOUT_MS", "1500");
        // The shortened deadline is in force only inside this block, around the press of Connect.
        typeClientAndConnect(dialog.get(), tracker.clientId, tracker.clientSecret,
                             tracker.connectText);
    }
    QCOMPARE(statusText(dialog.get()), QString("Please authenticate in your browser..."));
    QVERIFY(busy(dialog.get()));
    QVERIFY(!connectButton->isEnabled());
    // The browser goes through consent now, but its callback is sent only after the timeout below.
    const QByteArray lateCallback =
        TestBrowser::requestFor(browser.authorize(browser.opened.last()));

    // With the 1500 ms deadline, the timeout message arrives well within the ten seconds allowed.
    QTRY_COMPARE_WITH_TIMEOUT(statusText(dialog.get()),
                              QString("Sign-in timed out: no answer came from the browser. Press "
                                      "Connect to try again."),
                              10000);
    QCOMPARE(statusStyle(dialog.get()), QString("color: #f38ba8"));
    QVERIFY(connectButton->isEnabled());
    QVERIFY(!busy(dialog.get()));
    // What was typed stays; the listener is gone, so the browser's late callback finds nobody.
    QCOMPARE(edit(dialog.get(), tracker.namePlaceholder)->text(), QString("Work"));
    QCOMPARE(clientIdEdit(dialog.get())->text(), tracker.clientId);
    QCOMPARE(edit(dialog.get(), "Client Secret")->text(), tracker.clientSecret);
    // The port is closed, so the late callback gets no answer.
    QCOMPARE(TestBrowser::send({lateCallback}), QByteArray());
    // No token was ever asked for.
    QCOMPARE(fake.requests("POST", "^" + tracker.tokenPath + "$").size(), 0);

    // Connect once more: a fresh flow, which the browser completes.
    connectButton->click();
    // The second press opens a second URL, which approveLast completes.
    QCOMPARE(browser.opened.size(), 2);
    QVERIFY(browser.approveLast().contains("Authorization Successful"));
    QTRY_COMPARE(statusText(dialog.get()), tracker.authenticated);
    QVERIFY(connectButton->isEnabled());
}

void OAuthFlowTest::saveWhileAListingWaitsSaysSo()
{
    QFETCH(QString, type);
    const Tracker tracker = trackerFor(type);
    TestBrowser browser;
    std::unique_ptr<AdapterDialog> dialog = setupDialogs().create(type.toStdString(), nullptr);
    QSignalSpy saved(dialog.get(), &AdapterDialog::profileSaved);
    dialog->show();
    edit(dialog.get(), tracker.namePlaceholder)->setText("Work");
    typeClientAndConnect(dialog.get(), tracker.clientId, tracker.clientSecret, tracker.connectText);
    QVERIFY(browser.approveLast().contains("Authorization Successful"));
    QTRY_COMPARE(statusText(dialog.get()), tracker.authenticated);
    // For Jira, Save needs a chosen project first; GitHub's dialog is ready right after its
    // listing.
    if (type == "jira") {
        // Index 1 is the project combo, in the same order listsOf assumes.
        QComboBox* projects = dialog->findChildren<QComboBox*>().at(1);
        projects->setCurrentIndex(projects->findText("Quorvex"));
        QTRY_COMPARE(statusText(dialog.get()), QString("Ready to save"));
    }
    QPushButton* save = button(dialog.get(), "Save Profile");
    QVERIFY(save->isEnabled());

    // Connect again; the tracker holds the new token's listing until Save has been pressed.
    fake.holdNext("GET", tracker.firstListing, 60000);
    // "not pressed" tells a poll that never fired apart from a press that raised no box.
    QPair<QString, QString> box{"not pressed", ""};
    QString statusAtSave;
    QTimer poll;
    // Every 20 ms the timer checks the FakeTracker. Once it has recorded a second request for the
    // first listing (the held one from the new sign-in), Save is pressed and its outcome kept,
    // then clearFailures is called before the listing is expected to finish.
    connect(&poll, &QTimer::timeout, this, [&] {
        if (fake.requests("GET", tracker.firstListing).size() < 2) {
            return;
        }
        poll.stop();
        box = pressExpectingWarning(save);
        statusAtSave = statusText(dialog.get());
        fake.clearFailures();
    });
    poll.start(20);
    button(dialog.get(), tracker.connectText)->click();
    QVERIFY(browser.approveLast().contains("Authorization Successful"));
    // The poll stops itself after pressing Save; ten seconds are allowed for that.
    QTRY_VERIFY_WITH_TIMEOUT(!poll.isActive(), 10000);
    QTRY_COMPARE(statusText(dialog.get()), tracker.authenticated);

    // No warning box appears; the dialog answers on the status line instead and neither emits nor
    // closes.
    QCOMPARE(box, qMakePair(QString(), QString()));
    // The wording names "repositories" for GitHub and "sites" for Jira.
    const QString what = type == "github" ? "repositories" : "sites";
    QCOMPARE(statusAtSave, "Please wait until the " + what + " have loaded.");
    QCOMPARE(saved.size(), 0);
    QVERIFY(dialog->isVisible());
}

void OAuthFlowTest::emptyInputsStartNothing()
{
    TestBrowser browser;
    for (const QString& type : {QString("github"), QString("jira")}) {
        std::unique_ptr<AdapterDialog> dialog = setupDialogs().create(type.toStdString(), nullptr);
        // Only the secret is filled; the client id stays empty.
        edit(dialog.get(), "Client Secret")->setText("secret");
        button(dialog.get(), trackerFor(type).connectText)->click();
        // Checked as soon as the click returns, before anything is opened or started.
        QCOMPARE(statusText(dialog.get()), QString("Please enter Client ID and Secret"));
        QCOMPARE(statusStyle(dialog.get()), QString("color: #f38ba8"));
        QVERIFY(browser.opened.isEmpty());
        QVERIFY(button(dialog.get(), trackerFor(type).connectText)->isEnabled());
    }
}

void OAuthFlowTest::noBrowserOffersTheLinkToCopy_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("openerFails"); // false: the platform has no opener at all
    for (const char* type : {"github", "jira"}) {
        QTest::addRow("%s, no opener", type) << type << false;
        QTest::addRow("%s, the opener exits with an error", type) << type << true;
    }
}

void OAuthFlowTest::noBrowserOffersTheLinkToCopy()
{
    QFETCH(QString, type);
    QFETCH(bool, openerFails);
    const Tracker tracker = trackerFor(type);
    // Without it no URL handler: the offscreen platform has no browser to start.
    std::optional<BrokenBrowser> broken;
    if (openerFails) {
        broken.emplace();
    }
    std::unique_ptr<AdapterDialog> dialog = setupDialogs().create(type.toStdString(), nullptr);
    dialog->show();
    clientIdEdit(dialog.get())->setText(tracker.clientId);
    edit(dialog.get(), "Client Secret")->setText(tracker.clientSecret);
    button(dialog.get(), tracker.connectText)->click();
    // Shown with a Copy Link button beside it, which the checks below use.
    const QString noBrowser =
        "Could not open a web browser. Copy Link puts the address on the clipboard.";
    if (openerFails) {
        // Started, the opener has not answered yet.
        QCOMPARE(statusText(dialog.get()), QString("Please authenticate in your browser..."));
    }
    // With a failing opener, this text replaces the waiting status above only once the opener has
    // reported its error.
    QTRY_COMPARE(statusText(dialog.get()), noBrowser);
    QVERIFY(statusStyle(dialog.get()).contains("#f38ba8"));
    // Every wrapped line of it shows beside the button.
    const QLabel* status = dialog->findChild<QLabel*>("statusLabel");
    // The label must be at least as tall as its text needs at its width, so no wrapped line is cut
    // off.
    QTRY_VERIFY(status->height() >= status->heightForWidth(status->width()));
    // The flow keeps listening while the dialog offers the link.
    QVERIFY(busy(dialog.get()));
    QPushButton* copy = button(dialog.get(), "Copy Link");
    QVERIFY(copy->isVisible());
    copy->click();
    // Copy Link puts the authorize URL on the clipboard.
    const QUrl copied(QGuiApplication::clipboard()->text());
    QCOMPARE(copied.path(), tracker.authorizePath);
    // The status line never contains the word "state", so it does not show the URL's query.
    QVERIFY(!statusText(dialog.get()).contains("state"));

    // The link works by hand: the flow was listening all along.
    broken.reset();
    TestBrowser browser;
    // A TestBrowser made after the BrokenBrowser is gone follows the copied URL as a user would by
    // hand.
    const QUrl callback = browser.authorize(copied);
    QCOMPARE(TestBrowser::send({TestBrowser::requestFor(callback)}), replyWith(successPage));
    QTRY_COMPARE(statusText(dialog.get()), tracker.authenticated);
    // Copy Link is hidden once the sign-in has succeeded.
    QVERIFY(!copy->isVisible());
}

// The opener takes the page and shows nothing: while the dialog waits, the link is there to copy,
// and it is the page the browser was given.
void OAuthFlowTest::browserThatShowsNothingLeavesTheLinkToCopy()
{
    QFETCH(QString, type);
    const Tracker tracker = trackerFor(type);
    TestBrowser browser;
    std::unique_ptr<AdapterDialog> dialog = setupDialogs().create(type.toStdString(), nullptr);
    dialog->show();
    clientIdEdit(dialog.get())->setText(tracker.clientId);
    edit(dialog.get(), "Client Secret")->setText(tracker.clientSecret);
    button(dialog.get(), tracker.connectText)->click();
    // The TestBrowser takes the URL, but nothing comes back yet, so the flow keeps waiting and
    // busy.
    QCOMPARE(browser.opened.size(), 1);
    QCOMPARE(statusText(dialog.get()), QString("Please authenticate in your browser..."));
    QVERIFY(busy(dialog.get()));

    QPushButton* copy = button(dialog.get(), "Copy Link");
    QVERIFY(copy->isVisible());
    copy->click();
    const QUrl copied(QGuiApplication::clipboard()->text());
    // The clipboard holds exactly the URL handed to the browser.
    QCOMPARE(copied, browser.opened.last());
    QCOMPARE(copied.path(), tracker.authorizePath);

    const QUrl callback = browser.authorize(copied);
    QCOMPARE(TestBrowser::send({TestBrowser::requestFor(callback)}), replyWith(successPage));
    QTRY_COMPARE(statusText(dialog.get()), tracker.authenticated);
    QVERIFY(!copy->isVisible());
}

// Connect pressed from the keyboard: while it is off, the focus waits on the nearest control
// that is on and the fields stay where they were; once the work is done the focus is back on
// Connect, and the listing's outcome is in view.
void OAuthFlowTest::connectKeepsTheFocusAndTheScroll()
{
    QFETCH(QString, type);
    const Tracker tracker = trackerFor(type);
    TestBrowser browser;
    std::unique_ptr<AdapterDialog> dialog = setupDialogs().create(type.toStdString(), nullptr);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QApplication::setActiveWindow(dialog.get());
    clientIdEdit(dialog.get())->setText(tracker.clientId);
    edit(dialog.get(), "Client Secret")->setText(tracker.clientSecret);
    QPushButton* connectButton = button(dialog.get(), tracker.connectText);
    connectButton->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(connectButton));
    auto* area = dialog->findChild<QScrollArea*>();
    QVERIFY(area);
    // The scroll position before Connect; pressing it must not move the view.
    const int scrolled = area->verticalScrollBar()->value();

    // Space presses the focused button, as a keyboard user would.
    QTest::keyClick(connectButton, Qt::Key_Space);
    QCOMPARE(browser.opened.size(), 1);
    QVERIFY(!connectButton->isEnabled());
    QCOMPARE(area->verticalScrollBar()->value(), scrolled);
    // With Connect off, the focus cannot stay on it; it must rest on an enabled control that is
    // not a container and lies inside the viewport.
    QWidget* standIn = QApplication::focusWidget();
    QVERIFY2(standIn && standIn != connectButton && standIn->isEnabled() && !isContainer(standIn),
             qPrintable(describe(standIn)));
    QVERIFY(area->viewport()->rect().contains(
        QRect(standIn->mapTo(area->viewport(), QPoint(0, 0)), standIn->size())));

    QCOMPARE(browser.approveLast(), replyWith(successPage));
    QTRY_COMPARE(statusText(dialog.get()), tracker.authenticated);
    QTRY_VERIFY(connectButton->isEnabled());
    // Once Connect is on again, the focus must be back on it.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(connectButton));
    const QWidget* status = dialog->findChild<QLabel*>("statusLabel");
    // The status line that reports the listing's outcome must be in view.
    QVERIFY(area->viewport()->rect().contains(
        QRect(status->mapTo(area->viewport(), QPoint(0, 0)), status->size())));
}

QTEST_MAIN(OAuthFlowTest)
#include "OAuthFlowTest.moc"
