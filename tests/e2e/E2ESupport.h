#pragma once

// What the whole-program tests share: questions to the test's private X server, the child
// processes (trayer, quorvex) that must not outlive the test, and xdotool as the user's hands.
// Every wait polls against a deadline. Include it after Qt's headers: it brings in Xlib's
// macros (None, Bool, Status, ...), which would break those that follow.

#include <QByteArray>
#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <QThread>

#include <X11/keysym.h>
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <functional>
#include <optional>
#include <sys/prctl.h>

namespace quorvex::e2e {

// Generous: CI may be a loaded machine with two cores.
constexpr int StartTimeoutMs = 60000;
constexpr int StepTimeoutMs = 30000;

// Questions to the X server, asked as a client beside trayer and quorvex, and the test's own
// windows of known colours.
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

    // The first top-level window of the process `pid` on screen whose geometry passes `fits`.
    Window topLevelOf(qint64 pid, const std::function<bool(const QRect&)>& fits) const
    {
        for (const Window window : windowsOf(pid)) {
            if (parentOf(window) == root() && isViewable(window) && fits(geometry(window))) {
                return window;
            }
        }
        return 0;
    }

    // The capture overlay: a window of the process over the whole screen.
    Window overlayOf(qint64 pid) const
    {
        return topLevelOf(pid, [this](const QRect& r) { return r == screen(); });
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

    unsigned int modifierState() const
    {
        XkbStateRec state{};
        XkbGetState(display, XkbUseCoreKbd, &state);
        return state.mods;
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

    // An override-redirect window whose background the server itself paints in `colour`: no
    // expose handling is needed for it to stay on screen.
    Window showArea(const QRect& rect, const QColor& colour)
    {
        XColor exact{};
        exact.red = static_cast<unsigned short>(colour.red() * 257);
        exact.green = static_cast<unsigned short>(colour.green() * 257);
        exact.blue = static_cast<unsigned short>(colour.blue() * 257);
        exact.flags = DoRed | DoGreen | DoBlue;
        XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &exact);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = exact.pixel;
        const Window window = XCreateWindow(
            display, root(), rect.x(), rect.y(), static_cast<unsigned int>(rect.width()),
            static_cast<unsigned int>(rect.height()), 0, CopyFromParent, InputOutput,
            CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display, window);
        XSync(display, False);
        return window;
    }

    // The colour the server shows at a point of the screen.
    QColor pixelAt(const QPoint& point) const
    {
        XImage* image = XGetImage(display, root(), point.x(), point.y(), 1, 1, AllPlanes, ZPixmap);
        if (!image) {
            return {};
        }
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return QColor(static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                      static_cast<int>(pixel & 0xff));
    }

private:
    // Windows come and go while the tree is walked; a vanished one is simply skipped.
    static int ignoreError(Display*, XErrorEvent*) { return 0; }

    Display* display = nullptr;
};

inline QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QLatin1String(name));
}

// Children die with the test process, even when it is killed: nothing is left on the display.
inline void startChild(QProcess& process, const QString& program, const QStringList& arguments,
                       const QProcessEnvironment& environment)
{
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(program, arguments);
}

inline void stopChild(QProcess& process)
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

// No session bus: the icon must dock through XEmbed in this display's tray, never in a
// StatusNotifier host of the developer's own desktop.
inline QProcessEnvironment withoutSessionBus(QProcessEnvironment environment)
{
    environment.insert("DBUS_SESSION_BUS_ADDRESS",
                       "unix:path=" + QDir::temp().filePath("no-session-bus"));
    environment.insert("NO_AT_BRIDGE", "1");
    return environment;
}

// trayer as the tray host, its output in `logFile`; true once the process runs.
inline bool startTrayer(QProcess& trayer, const QString& logFile,
                        const QProcessEnvironment& environment)
{
    trayer.setStandardOutputFile(logFile);
    trayer.setProcessChannelMode(QProcess::MergedChannels);
    startChild(trayer, tool("trayer"),
               {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "32",
                "--SetDockType", "true"},
               environment);
    return trayer.waitForStarted(StartTimeoutMs);
}

// One xdotool command, as the user's keyboard or mouse.
inline bool xdotool(const QStringList& arguments)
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

// The real quorvex, with everything it writes to stderr (its debug lines) kept for the test.
class QuorvexProcess {
public:
    QuorvexProcess() { process.setReadChannel(QProcess::StandardError); }
    QuorvexProcess(const QuorvexProcess&) = delete;
    QuorvexProcess& operator=(const QuorvexProcess&) = delete;
    ~QuorvexProcess() { stop(); }

    bool start(const QProcessEnvironment& environment, const QStringList& arguments = {})
    {
        err.clear();
        startChild(process, qEnvironmentVariable("QUORVEX_BINARY"), arguments, environment);
        if (!process.waitForStarted(StartTimeoutMs)) {
            return false;
        }
        startedPid = process.processId();
        return true;
    }

    void stop() { stopChild(process); }

    bool isRunning() const { return process.state() != QProcess::NotRunning; }
    // Still known once the process has ended, for what it may have left behind.
    qint64 pid() const { return startedPid; }
    QString errorString() const { return process.errorString(); }
    QProcess& child() { return process; }

    // Reads what quorvex wrote so far, waiting up to waitMs for more.
    void pump(int waitMs)
    {
        if (isRunning()) {
            process.waitForReadyRead(waitMs);
        } else if (waitMs > 0) {
            QThread::msleep(static_cast<unsigned long>(waitMs));
        }
        if (startedPid != 0) {
            err += process.readAllStandardError();
            process.readAllStandardOutput();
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

    // Lines of its stderr that match.
    int count(const QRegularExpression& line) const
    {
        int n = 0;
        for (auto it = line.globalMatch(QString::fromUtf8(err)); it.hasNext(); it.next()) {
            ++n;
        }
        return n;
    }

    // Started, and says it is ready; false too when it ended first.
    bool waitForReady(const QRegularExpression& readyLine)
    {
        waitUntil([&] { return count(readyLine) > 0 || !isRunning(); }, StartTimeoutMs);
        return count(readyLine) > 0;
    }

    const QByteArray& stderrText() const { return err; }

private:
    QProcess process;
    QByteArray err;
    qint64 startedPid = 0;
};

} // namespace quorvex::e2e
