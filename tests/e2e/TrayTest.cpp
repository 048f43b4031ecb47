// The real quorvex on a real X server (the test's private Xvfb) with trayer as the tray host: it
// starts, docks its icon in the tray and says it is ready; the capture hotkey, typed with
// xdotool, reaches it with and without lock keys on; the tray menu's "Exit" ends it with code 0.
// Every wait polls against a deadline; whatever the test started is ended however it ends.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <X11/keysym.h>
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>
#include <sys/prctl.h>

namespace {

// Generous: CI may be a loaded machine with two cores.
constexpr int StartTimeoutMs = 60000;
constexpr int StepTimeoutMs = 30000;

const QRegularExpression ConfigurationRequired(
    QStringLiteral(R"(^\[Debug\] Notification \(2\): Configuration Required: )"
                   R"(Please configure a provider to create issues\. \()"),
    QRegularExpression::MultilineOption);
const QRegularExpression
    ReadyNotice(QStringLiteral(R"(^\[Debug\] Notification \(0\): Quorvex Ready: )"
                               R"(Press Ctrl\+Alt\+S to capture a screenshot \()"),
                QRegularExpression::MultilineOption);
const QRegularExpression CaptureRequested(QStringLiteral(R"(^\[Debug\] Capture requested \()"),
                                          QRegularExpression::MultilineOption);
const QByteArray TrayWarning = "System tray reported as unavailable";

// Read-only questions to the X server, asked as a third client beside trayer and quorvex.
class XDisplay {
public:
    XDisplay()
    {
        XSetErrorHandler(&XDisplay::ignoreError);
        display = XOpenDisplay(nullptr);
    }
    ~XDisplay()
    {
        if (display) {
            XCloseDisplay(display);
        }
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool isOpen() const { return display != nullptr; }
    Window root() const { return DefaultRootWindow(display); }

    // The window holding the tray selection of the default screen: a tray host serves.
    Window trayOwner() const
    {
        const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
        return XGetSelectionOwner(display, XInternAtom(display, name.constData(), False));
    }

    // Every window on the screen, parents before their children.
    QList<Window> windows() const
    {
        QList<Window> all{root()};
        for (qsizetype i = 0; i < all.size(); ++i) {
            Window rootReturn = 0;
            Window parentReturn = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, all[i], &rootReturn, &parentReturn, &children, &count) &&
                children) {
                for (unsigned int c = 0; c < count; ++c) {
                    all.append(children[c]);
                }
                XFree(children);
            }
        }
        return all;
    }

    std::optional<qint64> pidOf(Window window) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
        std::optional<qint64> pid;
        if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data && format == 32 && items == 1) {
            pid = static_cast<qint64>(*reinterpret_cast<unsigned long*>(data));
        }
        if (data) {
            XFree(data);
        }
        return pid;
    }

    QList<Window> windowsOf(qint64 pid) const
    {
        QList<Window> found;
        for (const Window window : windows()) {
            if (pidOf(window) == pid) {
                found.append(window);
            }
        }
        return found;
    }

    Window parentOf(Window window) const
    {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) {
            return 0;
        }
        if (children) {
            XFree(children);
        }
        return parent;
    }

    bool isAncestor(Window ancestor, Window window) const
    {
        for (Window w = parentOf(window); w != 0; w = parentOf(w)) {
            if (w == ancestor) {
                return true;
            }
        }
        return false;
    }

    bool isViewable(Window window) const
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, window, &attributes) &&
               attributes.map_state == IsViewable;
    }

    bool isOverrideRedirect(Window window) const
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, window, &attributes) && attributes.override_redirect;
    }

    // In root coordinates.
    QRect geometry(Window window) const
    {
        XWindowAttributes attributes{};
        int x = 0;
        int y = 0;
        Window child = 0;
        if (!XGetWindowAttributes(display, window, &attributes) ||
            !XTranslateCoordinates(display, window, root(), 0, 0, &x, &y, &child)) {
            return {};
        }
        return {x, y, attributes.width, attributes.height};
    }

    // The innermost mapped window at a point of the screen: the one a click there reaches.
    Window windowAt(const QPoint& point) const
    {
        Window current = root();
        for (;;) {
            int x = 0;
            int y = 0;
            Window child = 0;
            if (!XTranslateCoordinates(display, root(), current, point.x(), point.y(), &x, &y,
                                       &child) ||
                child == 0) {
                return current;
            }
            current = child;
        }
    }

    // The modifier bit that a lock key sets while it is on (LockMask, or NumLock's ModN).
    unsigned int modifierOf(KeySym keysym) const
    {
        const KeyCode code = XKeysymToKeycode(display, keysym);
        XModifierKeymap* map = XGetModifierMapping(display);
        unsigned int mask = 0;
        for (int modifier = 0; map && modifier < 8 && mask == 0; ++modifier) {
            for (int k = 0; k < map->max_keypermod; ++k) {
                if (code != 0 && map->modifiermap[modifier * map->max_keypermod + k] == code) {
                    mask = 1u << modifier;
                }
            }
        }
        if (map) {
            XFreeModifiermap(map);
        }
        return mask;
    }

    Window inputFocus() const
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    }

    QRect screen() const
    {
        return {0, 0, DisplayWidth(display, DefaultScreen(display)),
                DisplayHeight(display, DefaultScreen(display))};
    }

    unsigned int modifierState() const
    {
        XkbStateRec state{};
        XkbGetState(display, XkbUseCoreKbd, &state);
        return state.mods;
    }

private:
    // Windows come and go while the tree is walked; a vanished one is simply skipped.
    static int ignoreError(Display*, XErrorEvent*) { return 0; }

    Display* display = nullptr;
};

QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QLatin1String(name));
}

// Children die with the test process, even when it is killed: nothing is left on the display.
void startChild(QProcess& process, const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment)
{
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(program, arguments);
}

void stopChild(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

class TrayTest : public QObject {
    Q_OBJECT

private:
    XDisplay x;
    QProcess trayer;
    QProcess quorvex;
    QByteArray quorvexErr;
    qint64 quorvexPid = 0;

    static QString trayerLog() { return QDir::temp().filePath("trayer.log"); }

    // Reads what quorvex wrote so far.
    void pump(int waitMs)
    {
        if (quorvex.state() != QProcess::NotRunning) {
            quorvex.waitForReadyRead(waitMs);
        } else if (waitMs > 0) {
            QThread::msleep(static_cast<unsigned long>(waitMs));
        }
        if (quorvexPid != 0) {
            quorvexErr += quorvex.readAllStandardError();
            quorvex.readAllStandardOutput();
        }
    }

    bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!condition()) {
            if (deadline.hasExpired()) {
                return false;
            }
            pump(50);
        }
        return true;
    }

    int count(const QRegularExpression& line) const
    {
        int n = 0;
        for (auto it = line.globalMatch(QString::fromUtf8(quorvexErr)); it.hasNext(); it.next()) {
            ++n;
        }
        return n;
    }

    QByteArray diagnostics() const
    {
        QFile log(trayerLog());
        const QByteArray trayerErr = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        return "quorvex stderr:\n" + quorvexErr + "\ntrayer output:\n" + trayerErr;
    }

    bool xdotool(const QStringList& arguments)
    {
        QProcess process;
        process.start(tool("xdotool"), arguments);
        const bool ok = process.waitForFinished(StepTimeoutMs) &&
                        process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!ok) {
            qWarning("xdotool %s failed: %s", qPrintable(arguments.join(' ')),
                     process.readAllStandardError().constData());
            process.kill();
            process.waitForFinished(5000);
        }
        return ok;
    }

    // The icon's window: quorvex's, docked inside the tray host's window.
    Window dockedIcon() const
    {
        const QList<Window> hostWindows = x.windowsOf(trayer.processId());
        for (const Window window : x.windowsOf(quorvex.processId())) {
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
    Window overlay() const
    {
        for (const Window window : x.windowsOf(quorvex.processId())) {
            if (x.parentOf(window) == x.root() && x.isViewable(window) &&
                x.geometry(window) == x.screen()) {
                return window;
            }
        }
        return 0;
    }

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
                pump(50);
            }
        }
        return true;
    }

    // A popup of quorvex's other than the icon: the tray menu once it is open.
    Window popupOtherThan(const QList<Window>& known) const
    {
        for (const Window window : x.windowsOf(quorvex.processId())) {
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
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "no X server: run under with-xvfb.sh");
        QVERIFY2(!qEnvironmentVariableIsEmpty("QUORVEX_BINARY"), "QUORVEX_BINARY is not set");
        for (const char* name : {"trayer", "xdotool"}) {
            QVERIFY2(!tool(name).isEmpty(),
                     qPrintable(QStringLiteral("%1 is missing: run scripts/install-deps.sh")
                                    .arg(QLatin1String(name))));
        }
        QVERIFY2(x.isOpen(), "cannot open the display");
        QVERIFY2(x.trayOwner() == 0, "another tray host serves this display");

        // No session bus: the icon must dock through XEmbed in this display's tray, never in a
        // StatusNotifier host of the developer's own desktop.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS",
                   "unix:path=" + QDir::temp().filePath("no-session-bus"));
        env.insert("NO_AT_BRIDGE", "1");

        trayer.setStandardOutputFile(trayerLog());
        trayer.setProcessChannelMode(QProcess::MergedChannels);
        startChild(trayer, tool("trayer"),
                   {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height",
                    "32", "--SetDockType", "true"},
                   env);
        QVERIFY2(trayer.waitForStarted(StartTimeoutMs), qPrintable(trayer.errorString()));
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
        quorvex.setReadChannel(QProcess::StandardError);
        startChild(quorvex, qEnvironmentVariable("QUORVEX_BINARY"), {}, env);
        QVERIFY2(quorvex.waitForStarted(StartTimeoutMs), qPrintable(quorvex.errorString()));
        quorvexPid = quorvex.processId();
        QVERIFY2(waitUntil(
                     [this] {
                         return count(ReadyNotice) > 0 || quorvex.state() == QProcess::NotRunning;
                     },
                     StartTimeoutMs),
                 diagnostics().constData());
        QVERIFY2(count(ReadyNotice) > 0, diagnostics().constData());
    }

    void cleanupTestCase()
    {
        stopChild(quorvex);
        stopChild(trayer);
    }

    void startsInTheTray()
    {
        QCOMPARE(quorvex.state(), QProcess::Running);
        // Without a provider it warns first, then says it is ready, each once.
        QCOMPARE(count(ConfigurationRequired), 1);
        QCOMPARE(count(ReadyNotice), 1);
        QVERIFY(ConfigurationRequired.match(QString::fromUtf8(quorvexErr)).capturedStart() <
                ReadyNotice.match(QString::fromUtf8(quorvexErr)).capturedStart());

        QVERIFY2(waitUntil([this] { return dockedIcon() != 0; }, StepTimeoutMs),
                 "quorvex has no window docked in trayer\n" + diagnostics());
        const QRect icon = x.geometry(dockedIcon());
        QVERIFY2(!icon.isEmpty(), "the docked icon has no size");
        QVERIFY2(!quorvexErr.contains(TrayWarning), diagnostics().constData());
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
        QCOMPARE(quorvex.state(), QProcess::Running);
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
        QCOMPARE(quorvex.state(), QProcess::Running);
    }

    // What a user does: right-click the icon in the tray, choose the menu's last entry "Exit".
    void trayExitEndsProcess()
    {
        QCOMPARE(quorvex.state(), QProcess::Running);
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

        const QList<Window> before = x.windowsOf(quorvex.processId());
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
        QVERIFY2(quorvex.waitForFinished(StartTimeoutMs),
                 "\"Exit\" was chosen, but quorvex still runs\n" + diagnostics());
        pump(0);
        QCOMPARE(quorvex.exitStatus(), QProcess::NormalExit);
        QCOMPARE(quorvex.exitCode(), 0);
        QVERIFY2(x.windowsOf(quorvexPid).isEmpty(), "quorvex left windows behind");
    }
};

QTEST_GUILESS_MAIN(TrayTest)
#include "TrayTest.moc"
