// Requests that reach the controller while a capture runs, on a real X server: the global hotkeys
// pressed with xdotool (XTEST) and the words a second start hands over. While the overlay or the
// describe dialog is open nothing else opens over it; while the screenshot is filed, which takes
// as long as the tracker does (the fake holds its answer), a request is answered once instead of
// being dropped in silence, and the filing then ends as usual.

#include "app/Application.h"
#include "app/HandOver.h"
#include "FilingFixture.h"

#include "gui/MainWindow.h"
#include "gui/ProfileSelectorDialog.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <QtTest>

using namespace quorvex;
using namespace quorvex::test;

namespace {

// Far beyond the test's own bound: only the test lets the answer go.
constexpr int HoldMs = 600000;
constexpr int WaitMs = 30000;

// The debug line each kind of request leaves as it reaches the controller (the settings window's
// only when it is kept off a capture), so that the test knows when every one was handled.
const QStringList RequestLines = {"Capture requested", "Edit of the last submission requested",
                                  "Profile selector requested",
                                  "Settings window not shown over the open capture"};
int requestsSeen = 0;

void countRequests(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtDebugMsg && RequestLines.contains(text)) {
        ++requestsSeen;
    }
    recordMessage(type, context, text);
}

// "key:<keys>" presses a global hotkey, "word:<word>" hands a word over as a second start does.
bool makeRequest(const QString& request)
{
    const QString what = request.section(':', 1);
    if (request.startsWith(QLatin1String("key:"))) {
        return QProcess::execute("xdotool", {"key", what}) == 0;
    }
    return handOverCommandWord(what.toLatin1());
}

QStringList visibleKinds()
{
    QStringList kinds;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible()) {
            continue;
        }
        if (qobject_cast<gui::ProfileSelectorDialog*>(widget)) {
            kinds << "profile selector";
        } else if (qobject_cast<gui::MainWindow*>(widget)) {
            kinds << "settings window";
        } else if (qobject_cast<gui::ScreenshotOverlay*>(widget)) {
            kinds << "overlay";
        }
    }
    return kinds;
}

} // namespace

class CaptureRequestsTest : public QObject {
    Q_OBJECT

    FakeTracker fake;

    static void configure()
    {
        AppConfig config;
        config.profiles["gh"] = githubProfile("gh");
        config.activeProfile = "gh";
        config.storageMode = StorageMode::both;
        QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());
    }

    // Makes the requests, then waits until the controller has handled each of them.
    static bool requestAll(const QStringList& requests)
    {
        const int expected = requestsSeen + int(requests.size());
        for (const QString& request : requests) {
            if (!makeRequest(request)) {
                qWarning("could not make the request %s", qPrintable(request));
                return false;
            }
        }
        return QTest::qWaitFor([expected] { return requestsSeen >= expected; }, WaitMs);
    }

    // The one filing the fake received is recorded as this capture's upload.
    static void expectFiledOnce(const FakeTracker& fake, const QString& description)
    {
        QCOMPARE(int(fake.requests("POST", IssuesPath).size()), 1);
        const auto stored = storedRecords();
        QCOMPARE(int(stored.size()), 1);
        QCOMPARE(QString::fromStdString(stored.front().description), description);
        QVERIFY(stored.front().isUploaded);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QVERIFY2(QProcess::execute("xdotool", {"version"}) == 0,
                 "xdotool is needed (scripts/install-deps.sh)");
        startFake(fake);
    }

    void init()
    {
        beginCleanRun(fake);
        requestsSeen = 0;
        qInstallMessageHandler(countRequests);
    }

    void cleanup()
    {
        fake.clearFailures();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<gui::ProfileSelectorDialog*>(widget)) {
                widget->close();
            }
        }
        endCleanRun();
    }

    // Several capture requests while the screenshot is filed: one notice says why nothing
    // opens, no overlay opens, and the held filing then ends with its own notice.
    void requestsWhileFiling_data()
    {
        QTest::addColumn<QStringList>("requests");
        QTest::newRow("capture hotkey, three presses")
            << QStringList{"key:ctrl+alt+s", "key:ctrl+alt+s", "key:ctrl+alt+s"};
        QTest::newRow("word capture, three times")
            << QStringList{"word:capture", "word:capture", "word:capture"};
        QTest::newRow("hotkeys and words, capture and redo")
            << QStringList{"key:ctrl+alt+s", "word:capture", "key:ctrl+alt+z", "word:redo"};
    }

    void requestsWhileFiling()
    {
        QFETCH(QStringList, requests);
        configure();
        Application app;
        QVERIFY(app.initialize());
        loggedNotices.clear();
        fake.holdNext("POST", IssuesPath, HoldMs);

        bool handled = false;
        QStringList noticesWhileHeld;
        QStringList openedWhileHeld;
        QTimer whileHeld;
        whileHeld.setInterval(20);
        connect(&whileHeld, &QTimer::timeout, &whileHeld, [&] {
            if (fake.requests("POST", IssuesPath).isEmpty()) {
                return;
            }
            whileHeld.stop();
            handled = requestAll(requests);
            noticesWhileHeld = noticesOf(loggedNotices);
            openedWhileHeld = visibleKinds();
            fake.clearFailures();
        });
        whileHeld.start();
        UiScript script;
        script.drag({20, 20}, {220, 160});
        script.dialog(QStringLiteral("Filed slowly"), QStringLiteral("submitButton"));
        app.captureScreenshot();
        QVERIFY(script.finished());

        QVERIFY(handled);
        QCOMPARE(noticesWhileHeld,
                 QStringList{notice(NotificationType::Info, "Filing In Progress",
                                    "A screenshot is still being filed. Try again once it is "
                                    "done.")});
        QCOMPARE(openedWhileHeld, QStringList());
        const QStringList notices = noticesOf(loggedNotices);
        QCOMPARE(notices.size(), 2);
        QVERIFY2(notices[1].startsWith(
                     notice(NotificationType::Success, "Issue Created", "Issue created: ")),
                 qPrintable(notices[1]));
        expectFiledOnce(fake, QStringLiteral("Filed slowly"));
    }

    // The profile selector, the redo and the settings window, asked for by hotkey and by word
    // while the overlay and then the describe dialog are open: nothing opens over them and no
    // notice is shown; the capture then goes on as if nothing had been asked.
    void requestsWhileOpen()
    {
        configure();
        Application app;
        QVERIFY(app.initialize());
        loggedNotices.clear();
        const QStringList requests{"key:ctrl+alt+p", "key:ctrl+alt+z", "word:select-profile",
                                   "word:redo", "word:settings"};
        struct Seen {
            bool handled = false;
            QStringList opened;
            QStringList notices;
        };
        Seen onOverlay;
        Seen onDialog;
        const auto askAll = [&](Seen& seen) {
            seen.handled = requestAll(requests);
            seen.opened = visibleKinds();
            seen.notices = noticesOf(loggedNotices);
        };

        UiScript script;
        script.beforeOverlayStep = [&] { askAll(onOverlay); };
        script.beforeDialogStep = [&] { askAll(onDialog); };
        script.drag({20, 20}, {220, 160});
        script.dialog(QStringLiteral("Asked over the capture"), QStringLiteral("submitButton"));
        app.captureScreenshot();
        QVERIFY(script.finished());

        QVERIFY(onOverlay.handled);
        QCOMPARE(onOverlay.opened, QStringList{"overlay"});
        QCOMPARE(onOverlay.notices, QStringList());
        QVERIFY(onDialog.handled);
        QCOMPARE(onDialog.opened, QStringList());
        QCOMPARE(onDialog.notices, QStringList());
        const QStringList notices = noticesOf(loggedNotices);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].startsWith(
                     notice(NotificationType::Success, "Issue Created", "Issue created: ")),
                 qPrintable(notices[0]));
        expectFiledOnce(fake, QStringLiteral("Asked over the capture"));
    }
};

QTEST_MAIN(CaptureRequestsTest)
#include "CaptureRequestsTest.moc"
