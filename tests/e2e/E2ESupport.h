#pragma once

// What the whole-program tests share: questions to the test's private X server, trayer as the
// tray host and xdotool as the user's hands; quorvex itself and the other children come from
// QuorvexProcess.h. Every wait polls against a deadline. Include it after Qt's headers: it brings
// in Xlib's macros (None, Bool, Status, ...), which would break those that follow.

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "QuorvexProcess.h"

#include <X11/keysym.h>
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <optional>

namespace quorvex::e2e {

// The log line of the start-up notice: Quorvex has its tray icon and takes commands.
inline const QRegularExpression
    ReadyNotice(QStringLiteral(R"(^\[Debug\] Notification \(0\): Quorvex Ready: )"),
                QRegularExpression::MultilineOption);

using test::quorvexBinary;
using test::QuorvexProcess;
using test::startChild;
using test::StartTimeoutMs;
using test::StepTimeoutMs;
using test::stopChild;
using test::tool;
using test::withoutSessionBus;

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

    // What a window manager sends when the window's close button is pressed.
    bool askToClose(Window window) const
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
        XFlush(display);
        return sent;
    }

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

    // The window's title (_NET_WM_NAME, else WM_NAME); empty without one.
    QString nameOf(Window window) const
    {
        for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            QString text;
            if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1024,
                                   False, AnyPropertyType, &type, &format, &items, &after,
                                   &data) == Success &&
                data && format == 8) {
                text = QString::fromUtf8(reinterpret_cast<const char*>(data),
                                         static_cast<qsizetype>(items));
            }
            if (data) {
                XFree(data);
            }
            if (!text.isEmpty()) {
                return text;
            }
        }
        return {};
    }

    // A viewable top-level window of the process `pid` titled `title`.
    Window titledTopLevelOf(qint64 pid, const QString& title) const
    {
        for (const Window window : windowsOf(pid)) {
            if (parentOf(window) == root() && isViewable(window) && nameOf(window) == title) {
                return window;
            }
        }
        return 0;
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

// What every end-to-end test needs before it starts: an X server, the binary, the tools that
// play the tray host and the user. Empty when all is there, else what is missing.
inline QString missingPrerequisite(const XDisplay& x)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        return QStringLiteral("no X server: run under with-xvfb.sh");
    }
    if (quorvexBinary().isEmpty()) {
        return QStringLiteral("QUORVEX_BINARY is not set");
    }
    for (const char* name : {"trayer", "xdotool"}) {
        if (tool(name).isEmpty()) {
            return QStringLiteral("%1 is missing: run scripts/install-deps.sh")
                .arg(QLatin1String(name));
        }
    }
    if (!x.isOpen()) {
        return QStringLiteral("cannot open the display");
    }
    return {};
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

// The scene every whole-program test plays on: the X server seen from outside, trayer as the
// tray host and the quorvex under test, with the waits and the user's hands they all use. A test
// class derives from QObject first, then from this.
class Desktop {
protected:
    XDisplay x;
    QProcess trayer;
    QuorvexProcess quorvex;

    bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
    {
        return quorvex.waitUntil(condition, timeoutMs);
    }
    int count(const QRegularExpression& line) const { return quorvex.count(line); }

    // trayer started with its output in `logFile`, until it holds the tray selection.
    bool startTray(const QString& logFile, const QProcessEnvironment& environment)
    {
        if (!startTrayer(trayer, logFile, environment)) {
            qWarning("trayer did not start: %s", qPrintable(trayer.errorString()));
            return false;
        }
        if (!waitUntil([this] { return x.trayOwner() != 0; }, StartTimeoutMs)) {
            qWarning("trayer took no tray selection");
            return false;
        }
        return true;
    }

    void stopAll()
    {
        quorvex.stop();
        stopChild(trayer);
    }

    Window titled(const QString& title) const { return x.titledTopLevelOf(quorvex.pid(), title); }

    Window waitForWindow(const QString& title)
    {
        Window window = 0;
        waitUntil([&] { return (window = titled(title)) != 0; }, StepTimeoutMs);
        return window;
    }

    // Gives the window the keyboard (there is no window manager to do it).
    bool focus(Window window)
    {
        return window != 0 && xdotool({"windowfocus", "--sync", QString::number(window)}) &&
               waitUntil([&] { return x.inputFocus() == window; }, StepTimeoutMs);
    }

    bool click(const QPoint& point, const QString& clicks = "1")
    {
        return xdotool({"mousemove", "--sync", QString::number(point.x()),
                        QString::number(point.y())}) &&
               xdotool({"click", "--repeat", clicks, "--delay", "80", "1"});
    }

    // Each key pressed and let go, with a moment for quorvex to act on it.
    bool keys(const QStringList& names)
    {
        for (const QString& name : names) {
            if (!xdotool({"key", name})) {
                return false;
            }
            quorvex.pump(50);
        }
        return true;
    }

    bool type(const QString& text) { return xdotool({"type", "--delay", "20", text}); }
};

} // namespace quorvex::e2e
