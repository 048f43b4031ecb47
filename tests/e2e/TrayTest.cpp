// The real quorvex on a real X server (the test's private Xvfb) with trayer as the tray host: it
// starts, docks its icon in the tray and shows its notices there one after the other; the capture
// hotkey, typed with xdotool, reaches it with and without lock keys on; the tray menu's "Exit" ends
// it with code 0. Every wait polls against a deadline; whatever the test started is ended however
// it ends.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>

// After Qt's headers: it brings in Xlib's macros.
#include "E2ESupport.h"

using namespace quorvex::e2e;

namespace {

const QRegularExpression ConfigurationRequired(
    QStringLiteral(R"(^\[Debug\] Notification \(2\): Configuration Required: )"
                   R"(Please configure a provider to create issues\. \()"),
    QRegularExpression::MultilineOption);
const QRegularExpression
    ReadyWithShortcut(QStringLiteral(R"(^\[Debug\] Notification \(0\): Quorvex Ready: )"
                                     R"(Press Ctrl\+Alt\+S to capture a screenshot \()"),
                      QRegularExpression::MultilineOption);
// Written when a balloon actually goes up, which is later than the notice's request.
const QRegularExpression
    WarningBalloon(QStringLiteral(R"(^\[Debug\] Tray message shown: Configuration Required \()"),
                   QRegularExpression::MultilineOption);
const QRegularExpression
    ReadyBalloon(QStringLiteral(R"(^\[Debug\] Tray message shown: Quorvex Ready \()"),
                 QRegularExpression::MultilineOption);
const QRegularExpression CaptureRequested(QStringLiteral(R"(^\[Debug\] Capture requested \()"),
                                          QRegularExpression::MultilineOption);
const QByteArray TrayWarning = "System tray reported as unavailable";

} // namespace

class TrayTest : public QObject, private Desktop {
    Q_OBJECT

private:
    static QString trayerLog() { return QDir::temp().filePath("trayer.log"); }

    QByteArray diagnostics() const
    {
        QFile log(trayerLog());
        const QByteArray trayerErr = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        return "quorvex stderr:\n" + quorvex.stderrText() + "\ntrayer output:\n" + trayerErr;
    }

    // The icon's window: quorvex's, docked inside the tray host's window.
    Window dockedIcon() const
    {
        const QList<Window> hostWindows = x.windowsOf(trayer.processId());
        for (const Window window : x.windowsOf(quorvex.pid())) {
            if (!x.isViewable(window)) {
                continue;
            }
            for (const Window host : hostWindows) {
                if (x.isAncestor(host, window)) {
                    return window;
                }
            }
        }
        return 0;
    }

    // The capture overlay: a window of quorvex's over the whole screen.
    Window overlay() const { return x.overlayOf(quorvex.pid()); }

    // Escape on the overlay ends the capture; sent once the overlay has the keyboard focus, which
    // quorvex gives it itself (there is no window manager), and again should it get lost.
    bool cancelCapture()
    {
        const QDeadlineTimer deadline(StepTimeoutMs);
        while (overlay() != 0) {
            if (deadline.hasExpired()) {
                return false;
            }
            if (x.inputFocus() == overlay()) {
                xdotool({"key", "Escape"});
                waitUntil([this] { return overlay() == 0; }, 3000);
            } else {
                quorvex.pump(50);
            }
        }
        return true;
    }

    // A popup of quorvex's other than the icon: the tray menu once it is open.
    Window popupOtherThan(const QList<Window>& known) const
    {
        for (const Window window : x.windowsOf(quorvex.pid())) {
            if (!known.contains(window) && x.isViewable(window) && x.isOverrideRedirect(window) &&
                x.parentOf(window) == x.root()) {
                return window;
            }
        }
        return 0;
    }

private slots:
    void initTestCase()
    {
        const QString missing = missingPrerequisite(x);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY2(x.trayOwner() == 0, "another tray host serves this display");

        const QProcessEnvironment env = withoutSessionBus(QProcessEnvironment::systemEnvironment());
        QVERIFY2(startTrayer(trayer, trayerLog(), env), qPrintable(trayer.errorString()));
        // Serving once it holds the tray selection and has mapped its panel.
        QVERIFY2(waitUntil(
                     [this] {
                         if (trayer.state() != QProcess::Running || x.trayOwner() == 0) {
                             return false;
                         }
                         const QList<Window> own = x.windowsOf(trayer.processId());
                         return std::any_of(own.begin(), own.end(),
                                            [this](Window w) { return x.isViewable(w); });
                     },
                     StartTimeoutMs),
                 diagnostics().constData());

        // Its debug lines on stderr are what the test reads.
        QVERIFY2(quorvex.start(env), qPrintable(quorvex.errorString()));
        QVERIFY2(quorvex.waitForReady(ReadyWithShortcut), diagnostics().constData());
    }

    void cleanupTestCase() { stopAll(); }

    void startsInTheTray()
    {
        QVERIFY(quorvex.isRunning());
        // Without a provider it warns first, then says it is ready, each once.
        QCOMPARE(count(ConfigurationRequired), 1);
        QCOMPARE(count(ReadyWithShortcut), 1);
        const QString err = QString::fromUtf8(quorvex.stderrText());
        QVERIFY(ConfigurationRequired.match(err).capturedStart() <
                ReadyWithShortcut.match(err).capturedStart());

        QVERIFY2(waitUntil([this] { return dockedIcon() != 0; }, StepTimeoutMs),
                 "quorvex has no window docked in trayer\n" + diagnostics());
        const QRect icon = x.geometry(dockedIcon());
        QVERIFY2(!icon.isEmpty(), "the docked icon has no size");
        QVERIFY2(!quorvex.stderrText().contains(TrayWarning), diagnostics().constData());
    }

    // The notices of a start are requested before the tray host has taken the icon in: they wait
    // for it and then show beside the icon one after the other, the warning first, so that a
    // later one does not replace the earlier unseen.
    void startNoticesShowOneAfterTheOther()
    {
        QVERIFY2(waitUntil([this] { return count(WarningBalloon) == 1; }, StepTimeoutMs),
                 "the warning never went up as a balloon\n" + diagnostics());
        const Window icon = dockedIcon();
        QVERIFY(icon != 0);
        Window warning = 0;
        QVERIFY2(waitUntil([&] { return (warning = popupOtherThan({})) != 0; }, StepTimeoutMs),
                 "no balloon window\n" + diagnostics());
        const QRect iconRect = x.geometry(icon);
        QVERIFY2(x.geometry(warning).adjusted(-40, -40, 40, 40).intersects(iconRect),
                 "the balloon is not beside the icon");

        QVERIFY2(waitUntil([this] { return count(ReadyBalloon) == 1; }, StepTimeoutMs),
                 "the ready notice never went up as a balloon\n" + diagnostics());
        const QString err = QString::fromUtf8(quorvex.stderrText());
        QVERIFY(WarningBalloon.match(err).capturedStart() <
                ReadyBalloon.match(err).capturedStart());
        Window ready = 0;
        QVERIFY2(waitUntil([&] { return (ready = popupOtherThan({warning})) != 0; }, StepTimeoutMs),
                 "the ready notice has no balloon of its own\n" + diagnostics());
        QVERIFY(x.geometry(ready).adjusted(-40, -40, 40, 40).intersects(iconRect));
        QCOMPARE(count(WarningBalloon), 1);
    }

    // The capture hotkey is grabbed on the root window, so it arrives whichever window has the
    // focus, and with NumLock or CapsLock on as well: the capture slot runs and its overlay covers
    // the screen.
    void hotkeyStartsCapture_data()
    {
        QTest::addColumn<QString>("lockKey"); // empty: no lock key on
        QTest::addColumn<qulonglong>("lockKeysym");

        QTest::newRow("no lock key") << QString() << qulonglong(NoSymbol);
        QTest::newRow("NumLock on") << QStringLiteral("Num_Lock") << qulonglong(XK_Num_Lock);
        QTest::newRow("CapsLock on") << QStringLiteral("Caps_Lock") << qulonglong(XK_Caps_Lock);
    }

    void hotkeyStartsCapture()
    {
        QFETCH(QString, lockKey);
        QFETCH(qulonglong, lockKeysym);
        QVERIFY(quorvex.isRunning());
        QCOMPARE(overlay(), Window(0));

        const unsigned int lockMask =
            lockKey.isEmpty() ? 0 : x.modifierOf(static_cast<KeySym>(lockKeysym));
        QVERIFY2(lockKey.isEmpty() || lockMask != 0, "the lock key sets no modifier");
        QCOMPARE(x.modifierState() & lockMask, 0u);
        // Whatever happens below, the next case starts with no lock key on and no capture open.
        auto restore = qScopeGuard([&] {
            cancelCapture();
            if (lockMask != 0 && (x.modifierState() & lockMask)) {
                xdotool({"key", lockKey});
            }
        });
        if (!lockKey.isEmpty()) {
            QVERIFY(xdotool({"key", lockKey}));
            QVERIFY2(waitUntil([&] { return (x.modifierState() & lockMask) != 0; }, StepTimeoutMs),
                     "the lock key did not turn on");
        }

        const int before = count(CaptureRequested);
        QVERIFY(xdotool({"key", "ctrl+alt+s"}));
        QVERIFY2(waitUntil([&] { return count(CaptureRequested) > before; }, StepTimeoutMs),
                 "the hotkey did not reach the capture slot\n" + diagnostics());
        QCOMPARE(count(CaptureRequested), before + 1);
        QVERIFY2(waitUntil([this] { return overlay() != 0; }, StepTimeoutMs),
                 "the capture showed no overlay\n" + diagnostics());
        QVERIFY2(cancelCapture(), "Escape did not end the capture");
        QVERIFY(quorvex.isRunning());
    }

    // What a user does: right-click the icon in the tray, choose the menu's last entry "Exit".
    void trayExitEndsProcess()
    {
        QVERIFY(quorvex.isRunning());
        const Window icon = dockedIcon();
        QVERIFY(icon != 0);
        const QPoint centre = x.geometry(icon).center();
        // A notice balloon may still cover the icon for a few seconds.
        QVERIFY2(waitUntil(
                     [&] {
                         const Window hit = x.windowAt(centre);
                         return hit == icon || x.isAncestor(icon, hit);
                     },
                     StepTimeoutMs),
                 "something covers the tray icon");

        const QList<Window> before = x.windowsOf(quorvex.pid());
        QVERIFY(xdotool(
            {"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y())}));
        QVERIFY(xdotool({"click", "3"}));
        Window menu = 0;
        QVERIFY2(waitUntil([&] { return (menu = popupOtherThan(before)) != 0; }, StepTimeoutMs),
                 "a right click on the icon opened no menu\n" + diagnostics());

        // Up from no selection goes to the last entry, "Exit".
        QVERIFY(xdotool({"key", "--delay", "100", "Up", "Return"}));
        QVERIFY2(waitUntil([&] { return !x.isViewable(menu); }, StepTimeoutMs),
                 "the menu did not close");
        QVERIFY2(quorvex.child().waitForFinished(StartTimeoutMs),
                 "\"Exit\" was chosen, but quorvex still runs\n" + diagnostics());
        quorvex.pump(0);
        QCOMPARE(quorvex.child().exitStatus(), QProcess::NormalExit);
        QCOMPARE(quorvex.child().exitCode(), 0);
        QVERIFY2(x.windowsOf(quorvex.pid()).isEmpty(), "quorvex left windows behind");
    }
};

QTEST_GUILESS_MAIN(TrayTest)
#include "TrayTest.moc"
