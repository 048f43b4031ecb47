// The real quorvex on the test's private Xvfb, ended by termination signals: idle, with the
// overlay of a capture open, and while a filing waits for the fake tracker, which holds its
// answer. A clean end is status 0 through the exit path, the single-instance socket taken
// away, no success reported and nothing half-written in the store.

#include "app/InstanceLock.h"

#include "config/ConfigManager.h"
#include "storage/ScreenshotStore.h"

#include "FakeTracker.h"
#include "QuorvexProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <functional>

using namespace quorvex;
using quorvex::test::FakeDefaults;
using quorvex::test::FakeTracker;
using quorvex::test::QuorvexProcess;
using quorvex::test::StartTimeoutMs;
using quorvex::test::StepTimeoutMs;
using quorvex::test::tool;
using quorvex::test::withoutSessionBus;
namespace fs = std::filesystem;

namespace {

// Far beyond any wait of the test: only the exit ends the filing.
constexpr int HoldMs = 600000;

// Anchored pattern for the fake tracker's issue-creation path; the same pattern holds the POST in
// filingWaits and later counts the requests that reached it.
const QString IssuesPath = QStringLiteral("^/repos/quorvex-tester/screenshots/issues$");
// The drag runs from here to DragTo, so the stored image must be 420-200 = 220 by 330-150 = 180
// pixels.
const QPoint DragFrom(200, 150);
const QPoint DragTo(420, 330);

// MultilineOption lets ^ match at any line start in quorvex's accumulated stderr; start() waits
// for this line before any test acts.
const QRegularExpression
    ReadyLine(QStringLiteral(R"(^\[Debug\] Notification \(0\): Quorvex Ready: )"),
              QRegularExpression::MultilineOption);
// Only quorvex's own exit path writes this line, so finding it tells a handled signal apart from
// the default action ending the process.
const QRegularExpression ExitLine(QStringLiteral(R"(^\[Debug\] Exit requested )"),
                                  QRegularExpression::MultilineOption);
// After a held filing this line must be absent: an unanswered request may never be reported as
// done.
const QRegularExpression SuccessLine(QStringLiteral(R"(^\[Debug\] Notification \(1\): )"),
                                     QRegularExpression::MultilineOption);
// Expected once the exit cuts off the held POST: the filing ends as a reported failure, not
// silently.
const QRegularExpression
    FailedLine(QStringLiteral(R"(^\[Debug\] Notification \(3\): Error: Failed to create issue: )"),
               QRegularExpression::MultilineOption);

QRegularExpression receivedLine(const QString& name)
{
    // The name is inserted unescaped, which suits plain signal names: "SIGHUP" gives ^\[Debug\]
    // Received SIGHUP followed by a space.
    return QRegularExpression(QStringLiteral(R"(^\[Debug\] Received %1 )").arg(name),
                              QRegularExpression::MultilineOption);
}

// False when xdotool failed or did not end in time; its output goes to `output`.
bool xdotool(const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.start(tool("xdotool"), arguments);
    // On timeout the child is killed and reaped, so a hung xdotool is not left running into later
    // steps.
    if (!process.waitForFinished(StepTimeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    // Output is filled whenever the process finished, even with a non-zero exit.
    if (output) {
        *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A failed listing counts as no records, so callers compare sizes against zero or one.
std::vector<ScreenshotRecord> storedRecords()
{
    // Opened now: it reads what quorvex wrote, never an earlier cache.
    ScreenshotStore store(ConfigManager::getScreenshotsDir());
    auto list = store.listScreenshots();
    return list ? list.value() : std::vector<ScreenshotRecord>{};
}

// Hidden is included so dot-files left behind are counted too; subdirectories are not listed.
QStringList screenshotFolderEntries()
{
    return QDir(QString::fromStdString(ConfigManager::getScreenshotsDir().string()))
        .entryList(QDir::Files | QDir::Hidden);
}

} // namespace

// One fake tracker serves every test: it is started once in initTestCase and reset in init. One
// QuorvexProcess is reused, started anew by each test.
class SignalExitProcessTest : public QObject {
    Q_OBJECT

    FakeTracker fake;
    QuorvexProcess quorvex;

    // Each request becomes a line like "POST /path -> 201"; a held request that was never answered
    // shows status 0.
    QByteArray diagnostics() const
    {
        QByteArray requests;
        for (const auto& request : fake.requests()) {
            requests += request.method + ' ' + request.path.toUtf8() + " -> " +
                        QByteArray::number(request.status) + '\n';
        }
        return "quorvex stderr:\n" + quorvex.stderrText() + "\nrequests:\n" + requests;
    }

    // Starts quorvex and waits until it is up; `hangupIgnored` starts it as nohup would.
    void start(const QStringList& arguments, bool hangupIgnored = false)
    {
        // Runs in the child before exec; an ignored disposition survives exec, which is how nohup
        // leaves SIGHUP ignored.
        std::function<void()> inChild;
        if (hangupIgnored) {
            inChild = [] { ::signal(SIGHUP, SIG_IGN); };
        }
        QVERIFY2(quorvex.start(withoutSessionBus(fake.processEnvironment()), arguments, inChild),
                 qPrintable(quorvex.errorString()));
        // A failing QVERIFY here only returns from start(), which is why callers check
        // QTest::currentTestFailed() right after it.
        QVERIFY2(quorvex.waitForReady(ReadyLine), diagnostics().constData());
    }

    // The signal goes straight to quorvex's pid, not to a wrapper.
    void signal(int number) { ::kill(static_cast<pid_t>(quorvex.pid()), number); }

    // Waits for the end; true when quorvex ended by itself with status 0.
    bool endsCleanly()
    {
        // The wait's result is ignored; the state checked below decides, so a timeout yields false
        // instead of failing here.
        quorvex.waitUntil([this] { return !quorvex.isRunning(); }, StepTimeoutMs);
        quorvex.pump(0);
        const QProcess& child = quorvex.child();
        // A death by the default signal action gives CrashExit, so only a handled exit with status
        // 0 passes.
        return child.state() == QProcess::NotRunning &&
               child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    }

    // A visible window of quorvex with this title; empty when none appeared in time.
    QString waitForWindow(const QString& title)
    {
        QString found;
        quorvex.waitUntil(
            [&] {
                QString output;
                // Searched by pid and exact title, only visible windows; the escaped, anchored
                // title keeps similar names from matching.
                xdotool({"search", "--all", "--onlyvisible", "--pid",
                         QString::number(quorvex.pid()), "--name",
                         '^' + QRegularExpression::escape(title) + '$'},
                        &output);
                // When several windows match, the first id is taken.
                found = output.section('\n', 0, 0);
                return !found.isEmpty();
            },
            StepTimeoutMs);
        return found;
    }

    // There is no window manager: should the window not take the keyboard itself, give it.
    bool focus(const QString& window)
    {
        // Each poll checks the focus and, if it is elsewhere, asks for it and polls again until
        // StepTimeoutMs runs out.
        return quorvex.waitUntil(
            [&] {
                QString focused;
                if (xdotool({"getwindowfocus"}, &focused) && focused == window) {
                    return true;
                }
                xdotool({"windowfocus", window});
                return false;
            },
            StepTimeoutMs);
    }

    void configure(StorageMode mode)
    {
        AppConfig config;
        // A single "gh" profile of kind github, filled with the fake's defaults; it is saved
        // before start so quorvex reads it when it comes up.
        config.profiles["gh"] = {"gh",
                                 "github",
                                 {{"access_token", FakeDefaults::githubToken},
                                  {"owner", FakeDefaults::githubOwner},
                                  {"repo", FakeDefaults::githubRepo}},
                                 {}};
        config.activeProfile = "gh";
        config.storageMode = mode;
        QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "no X server: run under with-xvfb.sh");
        QVERIFY2(!qEnvironmentVariableIsEmpty("QUORVEX_BINARY"), "QUORVEX_BINARY is not set");
        QVERIFY2(!tool("xdotool").isEmpty(), "xdotool is missing: run scripts/install-deps.sh");
        // Started once; requests and holds are cleared per test in init and cleanup.
        QVERIFY2(fake.start(), qPrintable(fake.errorString()));
    }

    void init()
    {
        fake.reset();
        std::error_code ec;
        // The error_code overloads keep already-missing paths from throwing, so each test begins
        // with an empty store and no config.
        fs::remove_all(ConfigManager::getScreenshotsDir(), ec);
        fs::remove(ConfigManager::getConfigFilePath(), ec);
    }

    void cleanup()
    {
        // A test that failed midway must not leave quorvex running into the next one.
        if (quorvex.isRunning()) {
            quorvex.child().kill();
            quorvex.child().waitForFinished(5000);
        }
        fake.clearFailures();
        // The stderr and request log are printed only for failed tests.
        if (QTest::currentTestFailed()) {
            qInfo("%s", diagnostics().constData());
        }
    }

    void idle_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hangupIgnored"); // started as nohup starts it

        QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM" << false;
        QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT" << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << "SIGHUP" << false;
        // Hangup is ignored in this row, so the test later switches to SIGTERM.
        QTest::newRow("SIGHUP under nohup, then SIGTERM") << int(SIGHUP) << "SIGHUP" << true;
    }

    void idle()
    {
        QFETCH(int, number);
        QFETCH(QString, name);
        QFETCH(bool, hangupIgnored);

        start({}, hangupIgnored);
        if (QTest::currentTestFailed()) {
            return;
        }
        // Taken before the signal so its removal can be checked afterwards.
        const QString socket = InstanceLock::socketPath();
        QVERIFY(QFileInfo::exists(socket));

        signal(number);
        if (hangupIgnored) {
            // An ignored signal stays ignored: quorvex carries on, and still ends on SIGTERM.
            QVERIFY(!quorvex.waitUntil([this] { return !quorvex.isRunning(); }, 1000));
            QVERIFY(!quorvex.logged(receivedLine(name)));
            signal(SIGTERM);
            name = QStringLiteral("SIGTERM");
        }
        QVERIFY2(endsCleanly(), diagnostics().constData());
        QVERIFY2(quorvex.logged(receivedLine(name)), diagnostics().constData());
        QVERIFY2(quorvex.logged(ExitLine), diagnostics().constData());
        // A clean shutdown closes the single-instance server; a killed process leaves its socket.
        QVERIFY(!QFileInfo::exists(socket));
    }

    // Ending while the capture overlay is open must leave no record, no file and no request.
    void overlayOpen()
    {
        configure(StorageMode::both);
        start({"--capture"});
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY2(!waitForWindow("Quorvex Overlay").isEmpty(), diagnostics().constData());

        signal(SIGTERM);
        QVERIFY2(endsCleanly(), diagnostics().constData());
        QVERIFY(quorvex.logged(ExitLine));
        QCOMPARE(int(storedRecords().size()), 0);
        QCOMPARE(screenshotFolderEntries(), QStringList());
        QCOMPARE(int(fake.requests().size()), 0);
    }

    void filingWaits_data()
    {
        // Stored as int and cast back in the test.
        QTest::addColumn<int>("mode");
        QTest::newRow("saved and filed") << int(StorageMode::both);
        QTest::newRow("online only") << int(StorageMode::onlineOnly);
    }

    void filingWaits()
    {
        QFETCH(int, mode);

        configure(StorageMode(mode));
        // Set before start so the first issue POST is held far longer than any wait here.
        fake.holdNext("POST", IssuesPath, HoldMs);
        start({"--capture"});
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY2(!waitForWindow("Quorvex Overlay").isEmpty(), diagnostics().constData());
        // (200,150) and (420,330) give (310,240); the move through it makes the drag a real
        // motion.
        const QPoint middle = (DragFrom + DragTo) / 2;
        // --sync makes each mousemove wait until the pointer has arrived before the next step.
        for (const QStringList& step :
             {QStringList{"mousemove", "--sync", QString::number(DragFrom.x()),
                          QString::number(DragFrom.y())},
              QStringList{"mousedown", "1"},
              QStringList{"mousemove", "--sync", QString::number(middle.x()),
                          QString::number(middle.y())},
              QStringList{"mousemove", "--sync", QString::number(DragTo.x()),
                          QString::number(DragTo.y())},
              QStringList{"mouseup", "1"}}) {
            QVERIFY2(xdotool(step), qPrintable(step.join(' ')));
        }
        const QString dialog = waitForWindow("Quorvex - Describe Issue");
        QVERIFY2(!dialog.isEmpty(), diagnostics().constData());
        QVERIFY2(focus(dialog), "the describe dialog never got the keyboard");
        QVERIFY(xdotool({"type", "--delay", "20", "Stopped while filing"}));
        QVERIFY(xdotool({"key", "Return"}));
        // SIGTERM is sent only once the POST has reached the fake, so the exit hits a filing in
        // flight.
        QVERIFY2(quorvex.waitUntil([this] { return !fake.requests("POST", IssuesPath).isEmpty(); },
                                   StepTimeoutMs),
                 diagnostics().constData());

        signal(SIGTERM);
        QVERIFY2(endsCleanly(), diagnostics().constData());
        QVERIFY(quorvex.logged(ExitLine));
        // Never answered, never reported as filed.
        const auto held = fake.requests("POST", IssuesPath);
        // Exactly one POST arrived, and status 0 shows it was never answered.
        QCOMPARE(held.size(), 1);
        QCOMPARE(held[0].status, 0);
        QVERIFY2(!quorvex.logged(SuccessLine), diagnostics().constData());
        QVERIFY2(quorvex.logged(FailedLine), diagnostics().constData());

        // The screenshot is whole on disk, in a record not marked uploaded, and no temporary
        // file is left beside it.
        const auto records = storedRecords();
        // One record is expected in both storage modes, online only included.
        QCOMPARE(int(records.size()), 1);
        QCOMPARE(records[0].description, std::string("Stopped while filing"));
        QVERIFY(!records[0].isUploaded);
        QVERIFY(!records[0].uploadInfo);
        const QImage image(QString::fromStdString(
            (ConfigManager::getScreenshotsDir() / records[0].filename).string()));
        // Compared against the drag size, 220 by 180, to show the file was written whole.
        QCOMPARE(image.size(), QSize(DragTo.x() - DragFrom.x(), DragTo.y() - DragFrom.y()));
        for (const QString& entry : screenshotFolderEntries()) {
            // Files with this prefix are partial writes; none may remain.
            QVERIFY2(!entry.startsWith(QLatin1String("temp_screenshot_")), qPrintable(entry));
        }
    }
};

QTEST_MAIN(SignalExitProcessTest)
#include "SignalExitProcessTest.moc"
