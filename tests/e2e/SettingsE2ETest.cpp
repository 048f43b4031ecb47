// The settings window of the real quorvex on the test's private Xvfb, with trayer as the tray
// host: `--configure` shows it; the capture shortcut changed there by keyboard works at once and
// the old one stops; while the editor records, the combination in force is recorded rather than
// acted on; a combination another X client holds is refused with a warning and the shortcut in
// force keeps working.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

// After Qt's headers: it brings in Xlib's macros.
#include "E2ESupport.h"

using namespace quorvex::e2e;

namespace {

const QRegularExpression CaptureRequested(QStringLiteral(R"(^\[Debug\] Capture requested \()"),
                                          QRegularExpression::MultilineOption);
const QRegularExpression
    ShortcutsSaved(QStringLiteral(R"(^\[Debug\] Notification \(0\): Shortcuts Saved: )"),
                   QRegularExpression::MultilineOption);
const QRegularExpression
    HeldElsewhere(QStringLiteral(R"(^\[Warning\] Shortcut Unavailable: 'Capture Screenshot' )"
                                 R"(cannot use Ctrl\+Alt\+J: another program holds this )"),
                  QRegularExpression::MultilineOption);

// Tab stops from the navigation list to the capture editor's Edit button on the Shortcuts page:
// the Quit button, the editor itself, then its Edit button.
constexpr int tabsToCaptureEdit = 3;

} // namespace

class SettingsE2ETest : public QObject, private Desktop {
    Q_OBJECT

private:
    QByteArray diagnostics() const { return "quorvex stderr:\n" + quorvex.stderrText(); }

    Window settingsWindow() const { return titled(QStringLiteral("Quorvex Settings")); }

    Window overlay() const { return x.overlayOf(quorvex.pid()); }

    QByteArray storedConfig() const
    {
        QFile file(qEnvironmentVariable("XDG_DATA_HOME") + "/quorvex/config.json");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // From the navigation list, by keyboard only: the Shortcuts page, then Edit on the capture
    // editor, then the combination and Enter, each key let go before the next.
    bool recordCaptureShortcut(const QString& combination)
    {
        const Window window = settingsWindow();
        const QRect frame = x.geometry(window);
        // A click into the navigation list gives it the focus; Home puts it on General.
        if (!focus(window) ||
            !xdotool({"mousemove", "--sync", QString::number(frame.x() + 100),
                      QString::number(frame.y() + 120)}) ||
            !xdotool({"click", "1"}) || !xdotool({"key", "Home", "Down", "Down", "Down"})) {
            return false;
        }
        quorvex.pump(300);
        for (int i = 0; i < tabsToCaptureEdit; ++i) {
            if (!xdotool({"key", "Tab"})) {
                return false;
            }
        }
        quorvex.pump(100);
        return xdotool({"key", "space"}) && xdotool({"key", combination}) &&
               xdotool({"key", "Return"});
    }

    // Whether the combination opens the overlay; an opened one is closed again with Escape.
    bool capturesWith(const QString& combination, int waitMs)
    {
        const int before = quorvex.count(CaptureRequested);
        if (!xdotool({"key", combination})) {
            return false;
        }
        const bool opened = waitUntil([this] { return overlay() != 0; }, waitMs);
        if (opened) {
            waitUntil([this] { return x.inputFocus() == overlay(); }, StepTimeoutMs);
            xdotool({"key", "Escape"});
            waitUntil([this] { return overlay() == 0; }, StepTimeoutMs);
        }
        // The capture's own line, read once it has arrived.
        const bool requested = waitUntil([&] { return quorvex.count(CaptureRequested) > before; },
                                         opened ? StepTimeoutMs : 0);
        return opened && requested && quorvex.count(CaptureRequested) == before + 1;
    }

private slots:
    void initTestCase()
    {
        const QString missing = missingPrerequisite(x);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        const QProcessEnvironment env = withoutSessionBus(QProcessEnvironment::systemEnvironment());
        QVERIFY(startTray(QDir::temp().filePath("trayer.log"), env));
        QVERIFY2(quorvex.start(env, {"--configure"}), qPrintable(quorvex.errorString()));
        QVERIFY2(quorvex.waitForReady(ReadyNotice), diagnostics().constData());
    }

    void cleanupTestCase() { stopAll(); }

    void configureShowsTheWindow()
    {
        QVERIFY2(waitUntil([this] { return settingsWindow() != 0; }, StepTimeoutMs),
                 diagnostics().constData());
        QVERIFY(x.geometry(settingsWindow()).width() >= 800);
    }

    // Ctrl+Shift+1 is recorded as 1 (not "!"), with the modifiers held at its press although
    // every key is up again before Enter; the new combination captures at once, the old no more.
    void changedCaptureShortcutWorksAtOnce()
    {
        QVERIFY(settingsWindow() != 0);
        QVERIFY2(capturesWith("ctrl+alt+s", StepTimeoutMs), diagnostics().constData());
        QVERIFY(recordCaptureShortcut("ctrl+shift+1"));
        QVERIFY2(waitUntil([this] { return quorvex.count(ShortcutsSaved) == 1; }, StepTimeoutMs),
                 diagnostics().constData());
        QVERIFY2(storedConfig().contains(R"("capture": {)"), storedConfig().constData());
        const QByteArray config = storedConfig();
        const qsizetype at = config.indexOf(R"("capture": {)");
        const QByteArray capture = config.mid(at, config.indexOf('}', at) - at);
        QVERIFY2(capture.contains(R"("key": "1")") && capture.contains(R"("shift": true)") &&
                     capture.contains(R"("ctrl": true)") && capture.contains(R"("alt": false)"),
                 capture.constData());

        QVERIFY2(capturesWith("ctrl+shift+1", StepTimeoutMs), diagnostics().constData());
        QVERIFY(!capturesWith("ctrl+alt+s", 1500));
    }

    // While the editor records, the hotkeys rest: the combination in force is recorded (and
    // saved again) instead of starting a capture.
    void recordingTakesTheCombinationInForce()
    {
        const int captures = quorvex.count(CaptureRequested);
        QVERIFY(recordCaptureShortcut("ctrl+shift+1"));
        QVERIFY2(waitUntil([this] { return quorvex.count(ShortcutsSaved) == 2; }, StepTimeoutMs),
                 diagnostics().constData());
        QCOMPARE(quorvex.count(CaptureRequested), captures);
        QCOMPARE(overlay(), Window(0));
        QVERIFY2(capturesWith("ctrl+shift+1", StepTimeoutMs), diagnostics().constData());
    }

    // Another client holds Ctrl+Alt+J: the change is refused with a warning, nothing is saved,
    // and the shortcut in force still captures.
    void combinationHeldElsewhereIsRefused()
    {
        Display* other = XOpenDisplay(nullptr);
        QVERIFY(other);
        auto closeOther = qScopeGuard([other] { XCloseDisplay(other); });
        XGrabKey(other, XKeysymToKeycode(other, XK_j), ControlMask | Mod1Mask,
                 DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
        XSync(other, False);

        const QByteArray before = storedConfig();
        QVERIFY(recordCaptureShortcut("ctrl+alt+j"));
        QVERIFY2(waitUntil([this] { return quorvex.count(HeldElsewhere) == 1; }, StepTimeoutMs),
                 diagnostics().constData());
        Window box = 0;
        QVERIFY(waitUntil(
            [&] {
                box = x.titledTopLevelOf(quorvex.pid(), QStringLiteral("Shortcut Unavailable"));
                return box != 0;
            },
            StepTimeoutMs));
        QVERIFY(focus(box));
        QVERIFY(xdotool({"key", "Return"}));
        QVERIFY(waitUntil([&] { return !x.isViewable(box); }, StepTimeoutMs));

        QCOMPARE(quorvex.count(ShortcutsSaved), 2);
        QCOMPARE(storedConfig(), before);
        QVERIFY2(capturesWith("ctrl+shift+1", StepTimeoutMs), diagnostics().constData());
    }
};

QTEST_GUILESS_MAIN(SettingsE2ETest)
#include "SettingsE2ETest.moc"
