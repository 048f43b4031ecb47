// The Trello setup dialog of the real quorvex on the test's private Xvfb, left while Trello holds
// its answer: "+ Add Adapter" on the Providers page of `quorvex --configure`, Trello in the
// chooser, the fake's key and token typed, "Test Connection"; the board listing that follows the
// probe is held, and the user leaves with Escape, Cancel or the window's close button, as real X
// input that reaches quorvex while it waits. Widgets are found on the accessibility bus and pressed
// with xdotool.

#include "Diagnostics.h"
#include "FakeTracker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

#include <functional>

#include "AtSpi.h"
// After Qt's headers: it brings in Xlib's macros.
#include "E2ESupport.h"

using namespace quorvex::e2e;
using quorvex::test::FakeDefaults;
using quorvex::test::FakeTracker;

namespace {

const QString BoardsPath = QStringLiteral("^/1/members/me/boards$");
const QString DialogTitle = QStringLiteral("Configure Trello Adapter");

} // namespace

class TrelloDialogE2ETest : public QObject, private Desktop {
    Q_OBJECT

private:
    FakeTracker fake;
    AccessibilityBus a11y;
    QProcessEnvironment env;

    QByteArray diagnostics() const { return diagnosticsOf(quorvex, fake); }

    // Presses the showing widget of this role and name where the accessibility bus places it.
    QRect press(const QString& role, const QString& name,
                const std::function<bool(const QRect&)>& accept = {})
    {
        const QRect where = a11y.waitForExtents(role, name, StepTimeoutMs, accept);
        return !where.isNull() && click(where.center()) ? where : QRect();
    }

private slots:
    void initTestCase()
    {
        const QString missing = missingPrerequisite(x);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY2(!tool("dbus-daemon").isEmpty(),
                 "dbus-daemon is missing: run scripts/install-deps.sh");
        QVERIFY2(fake.start(), qPrintable(fake.errorString()));
        env = withoutSessionBus(fake.processEnvironment());
        QVERIFY2(a11y.start(env), "the session bus did not start");
        env = a11y.environmentFor(env);
        QVERIFY(startTray(QDir::temp().filePath("trayer-trello-dialog.log"), env));
    }

    void cleanupTestCase()
    {
        stopAll();
        a11y.stop();
    }

    void init()
    {
        quorvex.stop();
        fake.reset();
    }

    void leftDuringAHeldListing_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("Cancel") << "Cancel";
        QTest::newRow("close button") << "close";
    }

    // The dialog goes at once, and nothing more reaches Trello: not the lists and labels of the
    // board listing, nor the listing again.
    void leftDuringAHeldListing()
    {
        QFETCH(QString, leave);

        QVERIFY2(quorvex.start(env, {"--configure"}), qPrintable(quorvex.errorString()));
        QVERIFY2(quorvex.waitForReady(ReadyNotice), diagnostics().constData());
        QVERIFY2(!press("list item", "Providers").isNull(), diagnostics().constData());
        QVERIFY2(!press("push button", "+ Add Adapter").isNull(), diagnostics().constData());
        QVERIFY2(!press("list item", "Trello").isNull(), diagnostics().constData());
        QVERIFY2(!press("push button", "Next").isNull(), diagnostics().constData());
        const Window dialog = waitForWindow(DialogTitle);
        QVERIFY2(dialog != 0, diagnostics().constData());
        QVERIFY(focus(dialog));

        // Each field is named after its own label.
        QVERIFY2(!press("text", QStringLiteral("API Key")).isNull(), diagnostics().constData());
        QVERIFY(type(FakeDefaults::trelloKey));
        QVERIFY2(!press("text", QStringLiteral("Token")).isNull(), diagnostics().constData());
        QVERIFY(type(FakeDefaults::trelloToken));

        // The probe goes through; the board listing after it is held.
        fake.holdNext("GET", BoardsPath, 1);
        fake.holdNext("GET", BoardsPath, 60000);
        QVERIFY2(!press("push button", "Test Connection").isNull(), diagnostics().constData());
        QVERIFY2(
            waitUntil([&] { return fake.requests("GET", BoardsPath).size() == 2; }, StepTimeoutMs),
            diagnostics().constData());
        const qsizetype sent = fake.requests().size();

        QElapsedTimer left;
        left.start();
        if (leave == "Escape") {
            QVERIFY(xdotool({"key", "Escape"}));
        } else if (leave == "close") {
            QVERIFY(x.askToClose(dialog));
        } else {
            const QRect frame = x.geometry(dialog);
            QVERIFY2(!press("push button", "Cancel",
                            [&](const QRect& r) { return frame.contains(r.center()); })
                          .isNull(),
                     diagnostics().constData());
        }
        // Well before the held answer would have come.
        QVERIFY2(waitUntil([&] { return titled(DialogTitle) == 0; }, StepTimeoutMs),
                 diagnostics().constData());
        qInfo("the dialog went %lld ms after it was left", left.elapsed());
        QVERIFY2(left.elapsed() < 30000, diagnostics().constData());

        // The held answer goes out now; a cascade still alive would go on at once.
        fake.clearFailures();
        QVERIFY2(waitUntil([&] { return fake.requests("GET", BoardsPath)[1].status != 0; },
                           StepTimeoutMs),
                 diagnostics().constData());
        QVERIFY2(!waitUntil([&] { return fake.requests().size() > sent; }, 3000),
                 diagnostics().constData());
        QVERIFY2(quorvex.isRunning(), diagnostics().constData());
    }
};

QTEST_MAIN(TrelloDialogE2ETest)
#include "TrelloDialogE2ETest.moc"
