// An exit asked for while a capture or a filing runs, in-process: the real controller in its
// event loop, the real overlay and describe dialog, real providers waiting on the fake tracker,
// which holds its answer; the exit comes from the tray's Exit or a termination signal caught
// the way main catches it.

#include "app/Application.h"
#include "app/SignalExit.h"
#include "FilingFixture.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <functional>
#include <sys/types.h>
#include <unistd.h>

using namespace quorvex;
using namespace quorvex::test;

namespace {

const QPoint DragFrom(20, 30);
const QPoint DragTo(220, 180);

// Far beyond the test's own bound: only the exit can end the wait.
constexpr int HoldMs = 600000;

} // namespace

class CleanExitTest : public QObject {
    Q_OBJECT

    FakeTracker fake;

    // The profiles "gh", "jira" and "trello", `profile` the active one.
    static void configure(const QString& profile, StorageMode mode = StorageMode::both)
    {
        AppConfig config;
        config.profiles["gh"] = githubProfile("gh");
        config.profiles["jira"] = jiraProfile("jira");
        config.profiles["trello"] = trelloProfile("trello");
        config.activeProfile = profile.toStdString();
        config.storageMode = mode;
        QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());
    }

    // A stored screenshot that was never filed; empty when it cannot be stored.
    static std::string storeUnfiled(const std::string& description)
    {
        QImage pixels(64, 48, QImage::Format_RGB32);
        pixels.fill(QColor(30, 120, 200));
        const auto saved =
            ScreenshotStore::instance().saveScreenshot(QPixmap::fromImage(pixels), description, {});
        return saved ? saved.value().id : std::string();
    }

    // Asks for the upload of `id`, has `askExit` called once the fake holds its request at
    // `heldPath`, and runs the event loop until the exit ends it; the loop's code, 42 should
    // the exit never come.
    int uploadThenExit(Application& app, const std::string& id, const QString& heldPath,
                       const std::function<void()>& askExit)
    {
        fake.holdNext("POST", heldPath, HoldMs);
        app.onScreenshotUploadRequested(QString::fromStdString(id));
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!fake.requests("POST", heldPath).isEmpty()) {
                watch.stop();
                askExit();
            }
        });
        watch.start();
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &guard, [] { QCoreApplication::exit(42); });
        guard.start(120000);
        return QApplication::exec();
    }

private slots:
    void initTestCase() { startFake(fake); }

    void init() { beginCleanRun(fake); }

    void cleanup()
    {
        // A held answer must not linger into the next test function.
        fake.clearFailures();
        endCleanRun();
    }

    void exitDuringCapture_data()
    {
        QTest::addColumn<QString>("stage");    // "overlay", "dialog" or "filing"
        QTest::addColumn<int>("signal");       // 0: the tray's Exit
        QTest::addColumn<int>("mode");         // storage mode
        QTest::addColumn<QString>("profile");  // the active profile
        QTest::addColumn<QString>("heldPath"); // the filing request the fake holds

        const int both = int(StorageMode::both);
        const int online = int(StorageMode::onlineOnly);
        QTest::newRow("overlay open, tray Exit") << "overlay" << 0 << both << "gh" << QString();
        QTest::newRow("overlay open, SIGTERM")
            << "overlay" << int(SIGTERM) << both << "gh" << QString();
        QTest::newRow("describe dialog open, SIGINT")
            << "dialog" << int(SIGINT) << both << "gh" << QString();
        QTest::newRow("GitHub filing waits, tray Exit")
            << "filing" << 0 << both << "gh" << IssuesPath;
        QTest::newRow("GitHub filing waits, SIGTERM")
            << "filing" << int(SIGTERM) << both << "gh" << IssuesPath;
        QTest::newRow("GitHub filing waits, online only, SIGHUP")
            << "filing" << int(SIGHUP) << online << "gh" << IssuesPath;
        QTest::newRow("Jira filing waits, SIGTERM")
            << "filing" << int(SIGTERM) << both << "jira" << JiraIssuePath;
        // Trello's transport blocks its thread, which is not the GUI thread: the tray stays live,
        // and the exit breaks the request off.
        QTest::newRow("Trello filing waits, SIGTERM")
            << "filing" << int(SIGTERM) << both << "trello" << CardsPath;
        QTest::newRow("Trello filing waits, tray Exit")
            << "filing" << 0 << both << "trello" << CardsPath;
    }

    void exitDuringCapture()
    {
        QFETCH(QString, stage);
        QFETCH(int, signal);
        QFETCH(int, mode);
        QFETCH(QString, profile);
        QFETCH(QString, heldPath);

        configure(profile, StorageMode(mode));

        Application app;
        QVERIFY(app.initialize());
        // As main wires it.
        SignalExit signalExit;
        const auto installed = signalExit.install();
        QVERIFY2(installed.isSuccess(), qPrintable(installed.isError() ? installed.error() : ""));
        connect(&signalExit, &SignalExit::received, &app, &Application::onExitRequested);
        QAction* exitAction = trayExitAction(app);
        QVERIFY(exitAction);
        QSignalSpy aboutToQuit(&app, &Application::aboutToQuit);
        loggedNotices.clear();

        bool exitAsked = false;
        auto askExit = [&] {
            exitAsked = true;
            if (signal) {
                ::kill(::getpid(), signal);
            } else {
                exitAction->trigger();
            }
        };

        UiScript script;
        if (stage == "overlay") {
            script.onOverlay([&](QWidget*) { askExit(); });
        } else {
            script.drag(DragFrom, DragTo);
            if (stage == "dialog") {
                script.onDialog([&](QWidget*) { askExit(); });
            } else {
                fake.holdNext("POST", heldPath, HoldMs);
                script.dialog(QStringLiteral("Exit while filing"), QStringLiteral("submitButton"));
            }
        }
        // The filing is under way once the fake holds its request.
        QTimer filingWatch;
        filingWatch.setInterval(20);
        connect(&filingWatch, &QTimer::timeout, this, [&] {
            if (!exitAsked && !fake.requests("POST", heldPath).isEmpty()) {
                askExit();
            }
        });
        if (stage == "filing") {
            filingWatch.start();
        }

        QTimer::singleShot(0, &app, &Application::captureScreenshot);
        // Ends the loop with another code should the exit never arrive.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &guard, [] { QCoreApplication::exit(42); });
        guard.start(120000);
        const int code = QApplication::exec();
        guard.stop();
        filingWatch.stop();

        QVERIFY(exitAsked);
        QCOMPARE(code, 0);
        QCOMPARE(aboutToQuit.size(), 1);
        QVERIFY(script.finished());

        const QStringList notices = noticesOf(loggedNotices);
        for (const QString& entry : notices) {
            QVERIFY2(!entry.startsWith(QString::number(int(NotificationType::Success)) + '|'),
                     qPrintable(entry));
        }
        const auto stored = storedRecords();
        QCOMPARE(temporaryFiles(), QStringList());
        if (stage != "filing") {
            QCOMPARE(notices, QStringList());
            QCOMPARE(int(stored.size()), 0);
            QCOMPARE(int(fake.requests().size()), 0);
            return;
        }

        // The request went out and was never answered: the filing is reported as failed ...
        const auto held = fake.requests("POST", heldPath);
        QCOMPARE(held.size(), 1);
        QCOMPARE(held[0].status, 0);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].startsWith(
                     notice(NotificationType::Error, "Error", "Failed to create issue: ")),
                 qPrintable(notices[0]));
        // ... and the screenshot is kept whole, as a record not uploaded (in online-only mode
        // too, so that the gallery can file it later).
        QCOMPARE(int(stored.size()), 1);
        QVERIFY(!stored.front().isUploaded);
        QVERIFY(!stored.front().uploadInfo);
        QCOMPARE(stored.front().description, std::string("Exit while filing"));
        const QPixmap image = ScreenshotStore::instance().getScreenshotImage(stored.front().id);
        QCOMPARE(image.size(), QSize(DragTo.x() - DragFrom.x(), DragTo.y() - DragFrom.y()));
    }

    // A gallery upload still waiting for the tracker at exit: main's bounded wait gives up, and
    // the outcome that comes later reaches nothing, so no success is reported after the end.
    void uploadOutlivesTheWait()
    {
        configure("gh");
        const std::string id = storeUnfiled("Upload at exit");
        QVERIFY(!id.empty());

        Application app;
        QVERIFY(app.initialize());
        QAction* exitAction = trayExitAction(app);
        QVERIFY(exitAction);
        QSignalSpy finished(&app, &Application::screenshotUploadFinished);
        loggedNotices.clear();
        QCOMPARE(uploadThenExit(app, id, IssuesPath, [exitAction] { exitAction->trigger(); }), 0);

        QVERIFY(!app.waitForUploads(300));
        // The tracker answers only now; the worker ends, and its outcome goes nowhere.
        fake.clearFailures();
        QVERIFY(app.waitForUploads(60000));
        QTest::qWait(200);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(noticesOf(loggedNotices), QStringList());
        QVERIFY(!ScreenshotStore::instance().getScreenshot(id).value().isUploaded);
    }

    void uploadAnsweredDuringTheWait_data()
    {
        QTest::addColumn<int>("signal");       // 0: the tray's Exit
        QTest::addColumn<QString>("profile");  // the active profile
        QTest::addColumn<QString>("heldPath"); // the filing request the fake holds

        QTest::newRow("GitHub, tray Exit") << 0 << "gh" << IssuesPath;
        QTest::newRow("GitHub, SIGTERM") << int(SIGTERM) << "gh" << IssuesPath;
        QTest::newRow("Jira, SIGINT") << int(SIGINT) << "jira" << JiraIssuePath;
        // The exit breaks off blocking requests on the GUI thread, but not a background upload.
        QTest::newRow("Trello, SIGTERM") << int(SIGTERM) << "trello" << CardsPath;
        QTest::newRow("Trello, tray Exit") << 0 << "trello" << CardsPath;
    }

    // A gallery upload whose tracker answers only once the event loop has ended, while main
    // waits for the uploads: the issue it filed is recorded, so the next request files nothing.
    void uploadAnsweredDuringTheWait()
    {
        QFETCH(int, signal);
        QFETCH(QString, profile);
        QFETCH(QString, heldPath);

        configure(profile);
        const std::string id = storeUnfiled("Filed while exiting");
        QVERIFY(!id.empty());

        {
            Application app;
            QVERIFY(app.initialize());
            SignalExit signalExit;
            QVERIFY(signalExit.install().isSuccess());
            connect(&signalExit, &SignalExit::received, &app, &Application::onExitRequested);
            QAction* exitAction = trayExitAction(app);
            QVERIFY(exitAction);
            QSignalSpy finished(&app, &Application::screenshotUploadFinished);
            loggedNotices.clear();
            QCOMPARE(uploadThenExit(app, id, heldPath,
                                    [&] {
                                        if (signal) {
                                            ::kill(::getpid(), signal);
                                        } else {
                                            exitAction->trigger();
                                        }
                                    }),
                     0);
            QCOMPARE(finished.size(), 0);

            // The loop has ended; the tracker answers now, within the wait as main bounds it.
            fake.clearFailures();
            QVERIFY(app.waitForUploads(60000));
            // Acted on inside the wait: nothing runs the event loop any more.
            QCOMPARE(finished.size(), 1);
            QCOMPARE(finished[0][1].toBool(), true);
            QCOMPARE(noticesOf(loggedNotices).size(), 1);
            QVERIFY2(noticesOf(loggedNotices)[0].startsWith(
                         notice(NotificationType::Success, "Uploaded", "Screenshot uploaded: ")),
                     qPrintable(noticesOf(loggedNotices)[0]));
        }
        QCOMPARE(int(fake.requests("POST", heldPath).size()), 1);

        // The sidecar on disk, read afresh, names the issue.
        ScreenshotStore onDisk(ConfigManager::getScreenshotsDir());
        const auto record = onDisk.getScreenshot(id);
        QVERIFY(record);
        QVERIFY(record.value().isUploaded);
        QVERIFY(record.value().uploadInfo);
        QCOMPARE(record.value().uploadInfo->profileName, profile.toStdString());
        QCOMPARE(QString::fromStdString(record.value().uploadInfo->providerType),
                 profile == "gh" ? QStringLiteral("github") : profile);
        QVERIFY(!record.value().uploadInfo->remoteId.empty());
        QVERIFY(loggedNotices.contains(
            notice(NotificationType::Success, "Uploaded",
                   "Screenshot uploaded: " +
                       QString::fromStdString(record.value().uploadInfo->remoteId))));

        // The next start's upload of it files nothing.
        Application again;
        QVERIFY(again.initialize());
        QSignalSpy finished(&again, &Application::screenshotUploadFinished);
        again.onScreenshotUploadRequested(QString::fromStdString(id));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(finished[0][1].toBool(), true);
        QVERIFY(loggedNotices.contains(
            notice(NotificationType::Info, "Info", "Screenshot is already uploaded")));
        QVERIFY(again.waitForUploads(60000));
        QCOMPARE(int(fake.requests("POST", heldPath).size()), 1);
    }

    // The handler's path itself: each caught signal arrives once on the event loop, and the
    // earlier handling is back once the object goes.
    void signalsReachTheLoop()
    {
        struct sigaction before {};
        QCOMPARE(::sigaction(SIGTERM, nullptr, &before), 0);
        {
            SignalExit signalExit;
            QVERIFY(signalExit.install().isSuccess());
            SignalExit second;
            const auto refused = second.install();
            QVERIFY(refused.isError());
            QVERIFY(!refused.error().isEmpty());

            QSignalSpy received(&signalExit, &SignalExit::received);
            ::kill(::getpid(), SIGTERM);
            ::kill(::getpid(), SIGHUP);
            QTRY_COMPARE(received.size(), 2);
            QCOMPARE(received[0][0].toInt(), int(SIGTERM));
            QCOMPARE(received[1][0].toInt(), int(SIGHUP));
            QTest::qWait(100);
            QCOMPARE(received.size(), 2);
        }
        struct sigaction after {};
        QCOMPARE(::sigaction(SIGTERM, nullptr, &after), 0);
        QVERIFY(after.sa_handler == before.sa_handler);

        // Free again for the next one.
        SignalExit again;
        QVERIFY(again.install({SIGUSR1}).isSuccess());
        QSignalSpy received(&again, &SignalExit::received);
        ::kill(::getpid(), SIGUSR1);
        QTRY_COMPARE(received.size(), 1);
    }
};

QTEST_MAIN(CleanExitTest)
#include "CleanExitTest.moc"
