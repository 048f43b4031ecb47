// Setting up a GitHub profile in the real quorvex on the test's private Xvfb, as a user does:
// `--configure`, Providers, "+ Add Adapter", GitHub in the chooser, the OAuth app's client ID and
// secret typed, Connect; a browser script named by $BROWSER approves at the fake tracker and
// follows the redirect to the loopback listener; a repository is chosen and saved. Then
// `quorvex --capture` files an issue with the token the tracker issued, and neither the secret
// nor the token ever reaches quorvex's output.

#include "FakeTracker.h"

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

// After Qt's headers: it brings in Xlib's macros.
#include "E2ESupport.h"

using namespace quorvex::e2e;
using quorvex::test::FakeDefaults;
using quorvex::test::FakeTracker;

namespace {

const QRegularExpression
    FiledNotice(QStringLiteral(R"(^\[Debug\] Notification \(\d+\): Issue Created: )"),
                QRegularExpression::MultilineOption);

// The accent of primary buttons and of the chooser's current row.
const QColor Accent(0x89, 0xb4, 0xfa);

} // namespace

class SetupDialogsE2ETest : public QObject, private Desktop {
    Q_OBJECT

private:
    FakeTracker fake;
    QProcessEnvironment env;
    QString browserPage;

    QByteArray diagnostics() const
    {
        QString requests;
        for (const auto& request : fake.requests()) {
            requests += QStringLiteral("%1 %2 -> %3\n")
                            .arg(QString::fromLatin1(request.method), request.path)
                            .arg(request.status);
        }
        return "quorvex stderr:\n" + quorvex.stderrText() + "\nrequests:\n" + requests.toUtf8();
    }

    // The middle of the first run of `colour` at least 10 pixels high down the vertical line at
    // `column` of the window, from `fromY` on: the accent of a primary button or the chooser's
    // current row, or the background of a field (never a border line of the same colour).
    std::optional<QPoint> runBelow(Window window, int column, int fromY,
                                   const QColor& colour = Accent) const
    {
        const QRect frame = x.geometry(window);
        int top = -1;
        for (int y = frame.top() + fromY; y <= frame.bottom(); y += 2) {
            const bool accent = x.pixelAt({frame.left() + column, y}) == colour;
            if (accent && top < 0) {
                top = y;
            } else if (!accent && top >= 0) {
                if (y - top >= 10) {
                    return QPoint(frame.left() + column, (top + y) / 2);
                }
                top = -1;
            }
        }
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        const QString missing = missingPrerequisite(x);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY2(!tool("curl").isEmpty(), "curl is not installed");
        QVERIFY2(fake.start(), qPrintable(fake.errorString()));
        browserPage = QDir::temp().filePath("oauth-browser-page.html");
        env = withoutSessionBus(fake.processEnvironment());
        env.insert("BROWSER",
                   qEnvironmentVariable("QUORVEX_SOURCE_DIR") + "/tests/e2e/oauth-browser.sh");
        env.insert("QUORVEX_TEST_BROWSER_PAGE", browserPage);
        QVERIFY(startTray(QDir::temp().filePath("trayer-setup.log"), env));
        QVERIFY2(quorvex.start(env, {"--configure"}), qPrintable(quorvex.errorString()));
        QVERIFY2(quorvex.waitForReady(ReadyNotice), diagnostics().constData());
    }

    void cleanupTestCase() { stopAll(); }

    void setUpGithubThenCapture()
    {
        // Providers page, then "+ Add Adapter", the only primary button right of the list.
        const Window settings = waitForWindow("Quorvex Settings");
        QVERIFY2(focus(settings), diagnostics().constData());
        const QRect frame = x.geometry(settings);
        QVERIFY(click({frame.x() + 100, frame.y() + 120}));
        QVERIFY(keys({"Home", "Down", "Down"}));
        quorvex.pump(300);
        std::optional<QPoint> add;
        QVERIFY2(waitUntil([&] { return (add = runBelow(settings, 550, 40)).has_value(); },
                           StepTimeoutMs),
                 "no Add button on the Providers page");
        QVERIFY(click(*add));

        // The chooser opens with GitHub current: a double click on it goes on.
        const Window chooser = waitForWindow("Select Adapter Type");
        QVERIFY2(chooser != 0, diagnostics().constData());
        std::optional<QPoint> row;
        QVERIFY(waitUntil([&] { return (row = runBelow(chooser, 120, 60)).has_value(); },
                          StepTimeoutMs));
        QVERIFY(click(*row, "2"));

        const Window dialog = waitForWindow("Configure GitHub Adapter");
        QVERIFY2(dialog != 0, diagnostics().constData());
        QVERIFY(focus(dialog));
        // From the profile name: the instructions toggle, the client ID, "Get ID", the secret,
        // Connect.
        QVERIFY(type("Work GitHub"));
        QVERIFY(keys({"Tab", "Tab"}));
        QVERIFY(type(FakeDefaults::githubClientId));
        QVERIFY(keys({"Tab", "Tab"}));
        QVERIFY(type(FakeDefaults::githubClientSecret));
        QVERIFY(keys({"Tab", "space"}));

        // The browser script approves; the repositories are listed with the new token.
        QVERIFY2(waitUntil([&] { return !fake.requests("GET", "^/user/repos$").isEmpty(); },
                           StartTimeoutMs),
                 diagnostics().constData());
        QFile page(browserPage);
        QVERIFY(page.open(QIODevice::ReadOnly));
        QVERIFY(page.readAll().contains("Authorization Successful"));
        const QByteArray authorization =
            fake.requests("GET", "^/user/repos$").first().header("authorization");
        QVERIFY(authorization.startsWith("Bearer gho_"));
        const QByteArray token = authorization.mid(7);
        QVERIFY(token != FakeDefaults::githubToken);
        quorvex.pump(500);

        // The focus is back on Connect and the fields have not moved. The repository: Tab to
        // the field after Connect, which scrolls it into view, the full name typed and taken
        // with Return; then "Save Profile", the primary button under Connect at the right.
        const std::optional<QPoint> connectButton = runBelow(dialog, 250, 10);
        QVERIFY(connectButton);
        const int belowConnect = connectButton->y() - x.geometry(dialog).y() + 30;
        QVERIFY(keys({"Tab"}));
        QVERIFY(type("quorvex-tester/screenshots"));
        QVERIFY(keys({"Return"}));
        const std::optional<QPoint> save = runBelow(dialog, 400, belowConnect);
        QVERIFY(save);
        QVERIFY(click(*save));
        QVERIFY2(waitUntil([&] { return titled("Configure GitHub Adapter") == 0; }, StepTimeoutMs),
                 diagnostics().constData());
        QFile config(qEnvironmentVariable("XDG_DATA_HOME") + "/quorvex/config.json");
        QVERIFY2(waitUntil([&] { return config.exists(); }, StepTimeoutMs), "nothing saved");
        QVERIFY(config.open(QIODevice::ReadOnly));
        const QByteArray stored = config.readAll();
        QVERIFY2(stored.contains(R"("activeProfile": "Work GitHub")"), stored.constData());
        QVERIFY(!stored.contains(token));

        // A capture through a second start files with the issued token.
        QProcess second;
        startChild(second, quorvexBinary(), {"--capture"}, env);
        QVERIFY(second.waitForFinished(StartTimeoutMs));
        QCOMPARE(second.exitCode(), 0);
        Window overlay = 0;
        QVERIFY2(
            waitUntil([&] { return (overlay = x.overlayOf(quorvex.pid())) != 0; }, StepTimeoutMs),
            diagnostics().constData());
        QVERIFY(xdotool({"mousemove", "--sync", "200", "700"}));
        QVERIFY(xdotool({"mousedown", "1"}));
        QVERIFY(xdotool({"mousemove", "--sync", "300", "760"}));
        QVERIFY(xdotool({"mousemove", "--sync", "400", "820"}));
        QVERIFY(xdotool({"mouseup", "1"}));
        Window describe = 0;
        QVERIFY2(waitUntil(
                     [&] {
                         describe = x.topLevelOf(quorvex.pid(),
                                                 [](const QRect& r) { return r.width() == 500; });
                         return describe != 0;
                     },
                     StepTimeoutMs),
                 diagnostics().constData());
        QVERIFY(focus(describe));
        QVERIFY(type("Set up in the window"));
        QVERIFY(keys({"Return"}));
        QVERIFY2(waitUntil([&] { return quorvex.count(FiledNotice) == 1; }, StartTimeoutMs),
                 diagnostics().constData());

        const auto created = fake.requests("POST", "^/repos/quorvex-tester/screenshots/issues$");
        QCOMPARE(created.size(), 1);
        QCOMPARE(created.first().header("authorization"), "Bearer " + token);
        QCOMPARE(created.first().json().object()["title"].toString(),
                 QString("Set up in the window"));

        const QByteArray output = quorvex.stderrText();
        QVERIFY(!output.contains(token));
        QVERIFY(!output.contains(FakeDefaults::githubClientSecret));
    }
};

QTEST_GUILESS_MAIN(SetupDialogsE2ETest)
#include "SetupDialogsE2ETest.moc"
