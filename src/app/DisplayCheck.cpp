#include "app/DisplayCheck.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

namespace quorvex {

namespace {

// Qt's platform options also come with two dashes.
QByteArray qtOption(const char* argument)
{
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

// Empty when an X server may be there. Nothing connects to find out: a bare X server resets
// once its last client leaves, and would turn away the real connection that follows at once.
// A local display is known by its listening socket; a remote one only a connection could tell.
QString x11Problem(const QByteArray& displayName)
{
    const QByteArray name = displayName.isEmpty() ? qgetenv("DISPLAY") : displayName;
    if (name.isEmpty()) {
        return QStringLiteral("no display is set (DISPLAY is empty)");
    }
    const qsizetype colon = name.lastIndexOf(':');
    const QByteArray host = colon < 0 ? QByteArray() : name.left(colon);
    const QByteArray number = name.mid(colon + 1).split('.').first();
    bool isNumber = false;
    number.toUInt(&isNumber);
    if (colon < 0 || !isNumber || (!host.isEmpty() && host != "unix")) {
        return {};
    }
    const QByteArray socket = "/tmp/.X11-unix/X" + number;
    if (QFileInfo::exists(QString::fromLatin1(socket))) {
        return {};
    }
    // Servers may listen on the abstract name only.
    QFile sockets(QStringLiteral("/proc/net/unix"));
    if (!sockets.open(QIODevice::ReadOnly)) {
        return {};
    }
    for (const QByteArray& line : sockets.readAll().split('\n')) {
        if (line.endsWith(" @" + socket)) {
            return {};
        }
    }
    return QStringLiteral("display %1 cannot be opened").arg(QString::fromLocal8Bit(name));
}

} // namespace

DisplayCheck::DisplayCheck(int argc, char** argv) : arguments(argv, argv + argc)
{
    QByteArray platform;
    QByteArray displayName;
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray option = qtOption(argv[i]);
        if (option == "-platform") {
            platform = argv[++i];
        } else if (option == "-display") {
            displayName = argv[++i];
        }
    }
    if (platform.isEmpty()) {
        platform = qgetenv("QT_QPA_PLATFORM");
    }

    // Qt tries each platform of a list in turn; anything but X11 and Wayland needs no display
    // server (offscreen, minimal, vnc, the framebuffer ones).
    QByteArrayList candidates;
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
            return;
        }
        candidates << "xcb";
    }
    for (const QByteArray& name : candidates) {
        if (name == "xcb") {
            const QString xcb = x11Problem(displayName);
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
            problem.clear();
            return;
        }
    }
}

std::vector<char*> DisplayCheck::applicationArguments() const
{
    std::vector<char*> result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!available() && i > 0 && i + 1 < arguments.size() &&
            isQtDisplayOption(qtOption(arguments[i]))) {
            ++i;
            continue;
        }
        result.push_back(arguments[i]);
    }
    result.push_back(nullptr);
    return result;
}

void DisplayCheck::useOffscreenPlatformIfNeeded() const
{
    if (!available()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

} // namespace quorvex
