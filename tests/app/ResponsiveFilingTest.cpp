// The GUI thread keeps answering while a capture is saved and filed: a timer of the test measures
// its gaps and checks where in the capture's run it fired. The real controller, overlay and
// describe dialog on a 4K offscreen screen that shows a photo-like window (the slowest kind of
// image to encode), the real store, and real providers filing at the fake tracker, which can hold
// its answer.

#include "app/Application.h"
#include "FilingFixture.h"

#include "SampleImages.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <QWidget>

#include <algorithm>

using namespace quorvex;
using namespace quorvex::test;

namespace {

const QSize Screen(3840, 2160);
// All of the screen but its first column and row: QTest reads the point (0, 0) as "the middle".
// The drag ends beyond the last column and row, and so takes them.
const QRect Selection(1, 1, Screen.width() - 1, Screen.height() - 1);
// Far beyond the test's own bound: only the test's timer ends the hold.
constexpr int HoldMs = 600000;

// A window over the whole screen, so that the desktop grab is a photo.
class Wallpaper : public QWidget {
public:
    explicit Wallpaper(QImage image) : picture(std::move(image))
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(QRect(QPoint(0, 0), picture.size()));
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, picture); }

private:
    QImage picture;
};

// Ticks of a GUI-thread timer: how many fired while `inside` held, and the longest gap that ended
// in such a tick.
class Heartbeat : public QObject {
public:
    explicit Heartbeat(std::function<bool()> inside) : inside(std::move(inside))
    {
        timer.setInterval(2);
        connect(&timer, &QTimer::timeout, this, [this] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 gap = last >= 0 ? now - last : 0;
            last = now;
            if (this->inside()) {
                longestGapNs = std::max(longestGapNs, gap);
                ++ticksInside;
                if (onInside) {
                    onInside(ticksInside);
                }
            }
        });
        clock.start();
        timer.start();
    }
    ~Heartbeat() override
    {
        qInfo("%d ticks inside, longest gap %.1f ms", ticksInside, double(longestGapNs) / 1e6);
    }

    int ticksInside = 0;
    qint64 longestGapNs = 0;
    std::function<void(int)> onInside;

private:
    std::function<bool()> inside;
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = -1;
};

QStringList sidecars()
{
    const QDir dir(QString::fromStdString(ScreenshotStore::instance().getStorageDir().string()));
    return dir.entryList({QStringLiteral("*.json")}, QDir::Files);
}

} // namespace

class ResponsiveFilingTest : public QObject {
    Q_OBJECT

    FakeTracker fake;
    QImage photo;
    std::unique_ptr<Wallpaper> wallpaper;

    void configure(StorageMode mode, const std::string& active)
    {
        AppConfig config;
        config.profiles["gh"] = githubProfile("gh");
        config.profiles["board"] = trelloProfile("board");
        config.activeProfile = active;
        config.storageMode = mode;
        QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());
    }

    // Drags over the screen and submits `text`.
    static void scriptCapture(UiScript& script, const QString& text)
    {
        script.drag(Selection.topLeft(), Selection.bottomRight() + QPoint(1, 1));
        script.dialog(text, QStringLiteral("submitButton"));
    }

    // The stored screenshot is the whole selection, pixel for pixel.
    void verifyWholeRecord(const std::string& description)
    {
        const auto stored = storedRecords();
        QCOMPARE(int(stored.size()), 1);
        QCOMPARE(stored.front().description, description);
        const QImage image =
            ScreenshotStore::instance().getScreenshotImage(stored.front().id).toImage();
        QCOMPARE(image.size(), Selection.size());
        QVERIFY(image.convertToFormat(QImage::Format_RGB32) == photo.copy(Selection));
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->size(), Screen);
        startFake(fake);
        photo = sample_images::photoLike(Screen);
        wallpaper = std::make_unique<Wallpaper>(photo);
        wallpaper->show();
        QVERIFY(QTest::qWaitForWindowExposed(wallpaper.get()));
    }

    void cleanupTestCase() { wallpaper.reset(); }

    void init() { beginCleanRun(fake); }

    void cleanup()
    {
        fake.clearFailures();
        endCleanRun();
    }

    // Trello's transport blocks its thread: while the card's request is held, the GUI thread
    // still runs its timers, and it is one of them that lets the answer go. A gallery upload of
    // the record asked for meanwhile is refused: it would file a second card.
    void trelloFilingKeepsAnswering()
    {
        configure(StorageMode::both, "board");
        // The test screen's capture is larger than a free workspace's 10 MB: a paid one's limit.
        fake.seed(QJsonObject{{"trello", QJsonObject{{"attachmentLimit", 250 * 1024 * 1024}}}});
        Application app;
        QVERIFY(app.initialize());
        loggedNotices.clear();
        fake.holdNext("POST", CardsPath, HoldMs);
        bool released = false;
        Heartbeat heartbeat(
            [&] { return !released && !fake.requests("POST", CardsPath).isEmpty(); });
        QSignalSpy uploadFinished(&app, &Application::screenshotUploadFinished);
        QString uploadAsked;
        heartbeat.onInside = [&](int) {
            QVERIFY(noticesOf(loggedNotices).isEmpty());
            const auto stored = storedRecords();
            QCOMPARE(int(stored.size()), 1);
            uploadAsked = QString::fromStdString(stored.front().id);
            app.onScreenshotUploadRequested(uploadAsked);
            released = true;
            fake.clearFailures();
        };
        UiScript script;
        scriptCapture(script, QStringLiteral("Card while the GUI answers"));
        app.captureScreenshot();
        QVERIFY(script.finished());

        QCOMPARE(heartbeat.ticksInside, 1);
        QVERIFY(app.waitForUploads(60000));
        QCOMPARE(uploadFinished.size(), 1);
        QCOMPARE(uploadFinished[0][0].toString(), uploadAsked);
        QCOMPARE(uploadFinished[0][1].toBool(), false);
        const QStringList notices = noticesOf(loggedNotices);
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices[0], notice(NotificationType::Warning, "Upload In Progress",
                                    "This screenshot is already being uploaded"));
        QVERIFY2(notices[1].startsWith(
                     notice(NotificationType::Success, "Issue Created", "Issue created: ")),
                 qPrintable(notices[1]));
        QCOMPARE(fake.requests("POST", CardsPath).size(), 1);
        const auto stored = storedRecords();
        QCOMPARE(int(stored.size()), 1);
        QVERIFY(stored.front().isUploaded);
    }

    // Encoding and writing a 4K photo takes a good many timer intervals; the timer fires while
    // the capture is inside the save: the dialog is gone, and neither a record, a request to the
    // tracker nor a notice has come yet. (One tick may still fall in the dialog's last pass.)
    void largeSaveKeepsAnswering_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("outcome");

        QTest::newRow("into the store") << int(StorageMode::localOnly) << QString()
                                        << notice(NotificationType::Info, "Screenshot Saved",
                                                  "Screenshot saved locally (upload disabled)");
        QTest::newRow("online only: the temporary file")
            << int(StorageMode::onlineOnly) << "gh"
            << notice(NotificationType::Success, "Issue Created", "Issue created: ");
    }

    void largeSaveKeepsAnswering()
    {
        QFETCH(int, mode);
        QFETCH(QString, profile);
        QFETCH(QString, outcome);
        configure(StorageMode(mode), profile.toStdString());
        Application app;
        QVERIFY(app.initialize());
        loggedNotices.clear();
        UiScript script;
        scriptCapture(script, QStringLiteral("Large save"));
        Heartbeat heartbeat([&] {
            return script.finished() && sidecars().isEmpty() && temporaryFiles().isEmpty() &&
                   fake.requests().isEmpty() && noticesOf(loggedNotices).isEmpty();
        });
        app.captureScreenshot();
        QVERIFY(script.finished());

        QVERIFY2(heartbeat.ticksInside >= 2, qPrintable(QString::number(heartbeat.ticksInside)));
        const QStringList notices = noticesOf(loggedNotices);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].startsWith(outcome), qPrintable(notices[0]));
        if (profile.isEmpty()) {
            verifyWholeRecord("Large save");
        } else {
            QCOMPARE(int(storedRecords().size()), 0);
            QCOMPARE(temporaryFiles(), QStringList());
            QCOMPARE(fake.requests("POST", IssuesPath).size(), 1);
        }
    }

    // A redo reads its stored 4K photo back on a worker: the timer fires before the describe
    // dialog opens, and the redo then goes on with that image and the stored words.
    void redoReadsTheStoredImageAnswering()
    {
        configure(StorageMode::localOnly, std::string());
        const auto kept = ScreenshotStore::instance().saveScreenshot(QPixmap::fromImage(photo),
                                                                     "Stored photo", {});
        QVERIFY(kept.isSuccess());
        Application app;
        QVERIFY(app.initialize());
        loggedNotices.clear();
        UiScript script;
        script.dialog(QStringLiteral("Redone photo"), QStringLiteral("submitButton"));
        Heartbeat heartbeat([] { return QApplication::activeModalWidget() == nullptr; });
        app.captureAndSubmit(kept.value().description, kept.value().id, std::string());
        QVERIFY(script.finished());

        QVERIFY2(heartbeat.ticksInside >= 2, qPrintable(QString::number(heartbeat.ticksInside)));
        QCOMPARE(script.seen.front().text, QStringLiteral("Stored photo"));
        const auto stored = storedRecords();
        QCOMPARE(int(stored.size()), 1);
        QCOMPARE(stored.front().id, kept.value().id);
        QCOMPARE(stored.front().description, std::string("Redone photo"));
    }

    // What the save's wait lets in: a second capture request (and a test capture) is refused
    // with one notice that says why, an exit lets the save end whole, and either way the run
    // reports its outcome once.
    void arrivingDuringTheSave_data()
    {
        QTest::addColumn<QString>("arrival"); // "capture" or "exit"
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("outcome");

        const QString saved = notice(NotificationType::Info, "Screenshot Saved",
                                     "Screenshot saved locally (upload disabled)");
        QTest::newRow("second capture, local only")
            << "capture" << int(StorageMode::localOnly) << QString() << saved;
        QTest::newRow("second capture, filed")
            << "capture" << int(StorageMode::both) << "gh"
            << notice(NotificationType::Success, "Issue Created", "Issue created: ");
        QTest::newRow("tray Exit, local only")
            << "exit" << int(StorageMode::localOnly) << QString() << saved;
        // The filing after the save is broken off by the exit; the record stays, not uploaded.
        QTest::newRow("tray Exit, GitHub")
            << "exit" << int(StorageMode::both) << "gh"
            << notice(NotificationType::Error, "Error", "Failed to create issue: ");
        QTest::newRow("tray Exit, Trello")
            << "exit" << int(StorageMode::both) << "board"
            << notice(NotificationType::Error, "Error", "Failed to create issue: ");
    }

    void arrivingDuringTheSave()
    {
        QFETCH(QString, arrival);
        QFETCH(int, mode);
        QFETCH(QString, profile);
        QFETCH(QString, outcome);
        configure(StorageMode(mode), profile.toStdString());
        Application app;
        QVERIFY(app.initialize());
        QAction* exitAction = trayExitAction(app);
        QVERIFY(exitAction);
        loggedNotices.clear();
        UiScript script;
        scriptCapture(script, QStringLiteral("Arrival during the save"));
        bool arrived = false;
        Heartbeat heartbeat([&] {
            return script.finished() && sidecars().isEmpty() && fake.requests().isEmpty() &&
                   noticesOf(loggedNotices).isEmpty();
        });
        heartbeat.onInside = [&](int tick) {
            // The first tick may still belong to the dialog's last pass.
            if (tick != 2) {
                return;
            }
            arrived = true;
            if (arrival == "exit") {
                exitAction->trigger();
                return;
            }
            app.captureScreenshot();
            app.testCapture();
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                QVERIFY(!(qobject_cast<gui::ScreenshotOverlay*>(widget) && widget->isVisible()));
            }
        };

        QTimer::singleShot(0, &app, &Application::captureScreenshot);
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &guard, [] { QCoreApplication::exit(42); });
        // Ends the loop once the capture is over (its outcome shown), unless the exit did.
        QTimer over;
        over.setInterval(20);
        connect(&over, &QTimer::timeout, &over, [&] {
            if (arrival != "exit" && script.finished() &&
                !noticesOf(loggedNotices)
                     .filter(QRegularExpression("\\|Issue Created\\||\\|Screenshot Saved\\|"))
                     .isEmpty()) {
                QCoreApplication::exit(1);
            }
        });
        guard.start(120000);
        over.start();
        const int code = QApplication::exec();
        QCOMPARE(code, arrival == "exit" ? 0 : 1);
        QVERIFY(arrived);
        QVERIFY(script.finished());

        QStringList notices = noticesOf(loggedNotices);
        if (arrival == "capture") {
            QVERIFY(!notices.isEmpty());
            QCOMPARE(notices.takeFirst(),
                     notice(NotificationType::Info, "Filing In Progress",
                            "A screenshot is still being filed. Try again once it is done."));
        }
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].startsWith(outcome), qPrintable(notices[0]));
        verifyWholeRecord("Arrival during the save");
        QCOMPARE(storedRecords().front().isUploaded,
                 outcome.startsWith(QString::number(int(NotificationType::Success))));
        QCOMPARE(temporaryFiles(), QStringList());
    }
};

QTEST_MAIN(ResponsiveFilingTest)
#include "ResponsiveFilingTest.moc"
