/*
 * Decides, before any Qt application object exists, whether the platform Qt will use can reach a
 * display. The constructor takes -platform and -display from the arguments, falling back to
 * QT_QPA_PLATFORM, and tries each candidate in order. It leaves problem empty at the first usable
 * candidate and otherwise keeps the first failure's text. For X11 it opens the connection itself
 * and holds it in connection until releaseConnection. When available() is false,
 * applicationArguments drops the display options and useOffscreenPlatformIfNeeded switches Qt to
 * offscreen.
 */
#include "app/DisplayCheck.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QtGlobal>

#include <xcb/xcb.h>

namespace quorvex {

namespace {

// Qt's platform options also come with two dashes.
QByteArray qtOption(const char* argument)
{
    // Example: "--platform" becomes "-platform"; single-dash and other arguments are returned
    // unchanged.
    QByteArray option(argument);
    if (option.startsWith("--")) {
        option.remove(0, 1);
    }
    return option;
}

bool isQtDisplayOption(const QByteArray& option)
{
    return option == "-platform" || option == "-display";
}

bool waylandNamed()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_SOCKET");
}

// Connects as Qt's xcb platform would; Qt ends the process where this fails. Empty when the
// display can be used.
QString x11Problem(const QByteArray& displayName, DisplayCheck::Connection& connection)
{
    // An empty -display value falls back to the DISPLAY variable.
    const QByteArray name = displayName.isEmpty() ? qgetenv("DISPLAY") : displayName;
    if (name.isEmpty()) {
        return QStringLiteral("no display is set (DISPLAY is empty)");
    }
    const QString cannot =
        QStringLiteral("display %1 cannot be opened").arg(QString::fromLocal8Bit(name));
    // xcb_connect fills in the screen number taken from the display name.
    int screen = 0;
    connection.reset(xcb_connect(name.constData(), &screen));
    const int error = xcb_connection_has_error(connection.get());
    // A screen counts as missing either when xcb reports it or when the number lies outside the
    // roots the server lists, for example screen 2 on a server listing one root.
    const bool noSuchScreen =
        error == XCB_CONN_CLOSED_INVALID_SCREEN ||
        (error == 0 &&
         (screen < 0 || screen >= xcb_setup_roots_length(xcb_get_setup(connection.get()))));
    // On success the connection stays open in connection for the caller.
    if (error == 0 && !noSuchScreen) {
        return {};
    }
    // A failed or screenless connection is closed before the message is returned.
    connection.reset();
    return noSuchScreen ? QStringLiteral("%1 (its server has no screen %2)").arg(cannot).arg(screen)
                        : cannot;
}

} // namespace

DisplayCheck::DisplayCheck(int argc, char** argv) : arguments(argv, argv + argc)
{
    QByteArray platform;
    QByteArray displayName;
    // The loop stops one short of the end, so an option given last without a value is ignored.
    // Each value is skipped after it is read, and a repeated option keeps its last value.
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray option = qtOption(argv[i]);
        if (option == "-platform") {
            platform = argv[++i];
        } else if (option == "-display") {
            displayName = argv[++i];
        }
    }
    // An option on the command line wins over the environment variable.
    if (platform.isEmpty()) {
        platform = qgetenv("QT_QPA_PLATFORM");
    }

    // Qt tries each platform of a list in turn; anything but X11 and Wayland needs no display
    // server (offscreen, minimal, vnc, the framebuffer ones).
    QByteArrayList candidates;
    // Example: "wayland;xcb:foo" yields the candidates wayland and then xcb; blank entries are
    // dropped.
    for (const QByteArray& entry : platform.split(';')) {
        // A platform may carry its own options after a colon.
        const qsizetype colon = entry.indexOf(':');
        const QByteArray name = (colon < 0 ? entry : entry.left(colon)).trimmed();
        if (!name.isEmpty()) {
            candidates << name;
        }
    }
    if (candidates.isEmpty()) {
        // Qt's default here: X11, or Wayland in a Wayland session.
        if (waylandNamed() && qgetenv("XDG_SESSION_TYPE") == "wayland") {
            // Returns with no problem recorded; a Wayland session is not probed any further.
            return;
        }
        candidates << "xcb";
    }
    // The first usable candidate clears any earlier problem and ends the check; if none is usable,
    // problem keeps the first failure's message.
    for (const QByteArray& name : candidates) {
        if (name == "xcb") {
            const QString xcb = x11Problem(displayName, connection);
            if (xcb.isEmpty()) {
                problem.clear();
                return;
            }
            if (problem.isEmpty()) {
                problem = xcb;
            }
        } else if (name.startsWith("wayland")) {
            if (waylandNamed()) {
                problem.clear();
                return;
            }
            if (problem.isEmpty()) {
                problem = QStringLiteral("no Wayland display is set (WAYLAND_DISPLAY is empty)");
            }
        } else {
            // Any other platform needs no display server and counts as usable.
            problem.clear();
            return;
        }
    }
}

std::vector<char*> DisplayCheck::applicationArguments() const
{
    std::vector<char*> result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // The option and its value are skipped together, and only when the display is unusable.
        // The end bound matches the constructor's, so a trailing option without a value is kept.
        if (!available() && i > 0 && i + 1 < arguments.size() &&
            isQtDisplayOption(qtOption(arguments[i]))) {
            ++i;
            continue;
        }
        result.push_back(arguments[i]);
    }
    // Ends the list with a null pointer, as argv is ended.
    result.push_back(nullptr);
    return result;
}

void DisplayCheck::XcbDisconnect::operator()(xcb_connection_t* connection) const
{
    // Deleter for connection, so resetting or destroying it disconnects from the server.
    xcb_disconnect(connection);
}

void DisplayCheck::releaseConnection()
{
    connection.reset();
}

void DisplayCheck::useOffscreenPlatformIfNeeded() const
{
    // This has to run before the application object reads QT_QPA_PLATFORM; with -platform dropped
    // by applicationArguments, this variable then decides the platform.
    if (!available()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

} // namespace quorvex
