/*
 * Starts a private dbus-daemon as the session bus, reads its address from the daemon's first
 * output line, and passes that address to the process under test with accessibility forced on.
 * Lookups use two named connections. "quorvex-session" reaches the private bus and is used only to
 * ask org.a11y.Bus for the accessibility bus's address. "quorvex-a11y" reaches that accessibility
 * bus, and every AT-SPI call goes through it. waitFor polls a depth-first walk below the registry
 * root's children, matching name, role, the showing state and an optional test on screen extents;
 * start must succeed first, because connectAccessibility connects to the address it stored.
 */
#pragma once

// The accessibility bus as a test's eyes: a private session bus for quorvex, on which the
// accessibility bus is started on demand, and the widgets quorvex shows there, found by role
// and name with their place on the screen, for xdotool to press.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QThread>

#include "QuorvexProcess.h"

#include <functional>
#include <optional>

namespace quorvex::e2e {

// One accessible object: the bus name of its application and its object path.
struct AccessibleRef {
    QString service;
    QDBusObjectPath path;
};

// Written as one D-Bus struct of a string and an object path, the (so) pair AT-SPI uses for
// references; the constructor's metatype registration relies on both operators.
inline QDBusArgument& operator<<(QDBusArgument& argument, const AccessibleRef& ref)
{
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, AccessibleRef& ref)
{
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}

} // namespace quorvex::e2e

Q_DECLARE_METATYPE(quorvex::e2e::AccessibleRef)

namespace quorvex::e2e {

class AccessibilityBus {
public:
    // children() decodes GetChildren replies with qdbus_cast to QList<AccessibleRef>, which needs
    // this registration before the first call.
    AccessibilityBus() { qDBusRegisterMetaType<QList<AccessibleRef>>(); }
    ~AccessibilityBus() { stop(); }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // A session bus of the test's own; quorvex gets its address.
    bool start(const QProcessEnvironment& environment)
    {
        // Keeping the channels separate keeps the daemon's stderr out of the line read below, so
        // only the address that --print-address=1 writes to stdout is read.
        daemon.setProcessChannelMode(QProcess::SeparateChannels);
        test::startChild(daemon, test::tool("dbus-daemon"),
                         {"--session", "--nofork", "--nopidfile", "--print-address=1"},
                         environment);
        if (!daemon.waitForStarted(test::StartTimeoutMs)) {
            return false;
        }
        const QDeadlineTimer deadline(test::StartTimeoutMs);
        // Polls in 100 ms steps until a whole line is readable or StartTimeoutMs passes; if the
        // deadline comes first, readLine yields nothing and start returns false.
        while (!daemon.canReadLine() && !deadline.hasExpired()) {
            daemon.waitForReadyRead(100);
        }
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }

    void stop()
    {
        // Qt keeps named connections under their names, so both are dropped here; a later start
        // then connects anew rather than finding the old connection still held.
        QDBusConnection::disconnectFromBus(QStringLiteral("quorvex-a11y"));
        QDBusConnection::disconnectFromBus(QStringLiteral("quorvex-session"));
        test::stopChild(daemon);
    }

    QString sessionAddress() const { return address; }

    // What quorvex needs to show itself on the bus.
    QProcessEnvironment environmentFor(QProcessEnvironment environment) const
    {
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
        // Forces Qt's accessibility bridge on without a screen reader; the environment is taken by
        // value, so the caller's copy is unchanged.
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        environment.remove("NO_AT_BRIDGE");
        return environment;
    }

    // The first accessible of any application on the bus with this role and name that is
    // showing and passes `accept`, waiting for it up to timeoutMs.
    std::optional<AccessibleRef> waitFor(const QString& roleName, const QString& name,
                                         int timeoutMs,
                                         const std::function<bool(const QRect&)>& accept = {})
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            // A failed connection is not final: the accessibility bus may not be up yet, so the
            // loop retries every 200 ms, and even with a timeoutMs of 0 the search runs once.
            if (connectAccessibility()) {
                for (const AccessibleRef& app : children(registryRoot())) {
                    if (auto found = search(app, roleName, name, accept, 0)) {
                        return found;
                    }
                }
            }
            if (deadline.hasExpired()) {
                return std::nullopt;
            }
            QThread::msleep(200);
        }
    }

    // Where the first showing accessible of this role and name that passes `accept` is, waiting
    // for it up to timeoutMs; empty, with a warning, when none shows.
    QRect waitForExtents(const QString& roleName, const QString& name, int timeoutMs,
                         const std::function<bool(const QRect&)>& accept = {})
    {
        const auto found = waitFor(roleName, name, timeoutMs, accept);
        if (!found) {
            qWarning("no %s \"%s\" showing", qPrintable(roleName), qPrintable(name));
            return {};
        }
        return extents(*found);
    }

    QRect extents(const AccessibleRef& ref)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            ref.service, ref.path.path(), "org.a11y.atspi.Component", "GetExtents");
        call << quint32(0); // screen coordinates
        const QDBusMessage reply = bus().call(call, QDBus::Block, 5000);
        // An error reply or an empty one yields a null QRect (0,0,0,0), which waitForExtents also
        // returns when nothing matches.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return {};
        }
        const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
        int x = 0;
        int y = 0;
        int w = 0;
        int h = 0;
        // GetExtents answers one struct of four int32 values, x, y, width and height; for example,
        // (100, 640, 200, 150) becomes a QRect at 100,640 of size 200x150.
        argument.beginStructure();
        argument >> x >> y >> w >> h;
        argument.endStructure();
        return {x, y, w, h};
    }

    QString name(const AccessibleRef& ref)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            ref.service, ref.path.path(), "org.freedesktop.DBus.Properties", "Get");
        call << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
        const QDBusMessage reply = bus().call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return {};
        }
        // Properties.Get wraps the value in a variant, which is unwrapped to reach the string; a
        // missing name reads as an empty string.
        return reply.arguments().first().value<QDBusVariant>().variant().toString();
    }

private:
    QDBusConnection bus() const { return QDBusConnection(QStringLiteral("quorvex-a11y")); }

    static AccessibleRef registryRoot()
    {
        return {QStringLiteral("org.a11y.atspi.Registry"),
                QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    }

    // The accessibility bus's address comes from the session bus, which starts it on demand.
    bool connectAccessibility()
    {
        // Once the accessibility connection is up it is reused, so the session call below happens
        // only until a pass succeeds.
        if (bus().isConnected()) {
            return true;
        }
        QDBusConnection session =
            QDBusConnection::connectToBus(address, QStringLiteral("quorvex-session"));
        if (!session.isConnected()) {
            return false;
        }
        QDBusMessage call = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                           "org.a11y.Bus", "GetAddress");
        // Asking org.a11y.Bus on the private session bus makes that bus start the accessibility
        // service on demand; the 10 s timeout leaves room for that start.
        const QDBusMessage reply = session.call(call, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return false;
        }
        const QString a11y = reply.arguments().first().toString();
        return QDBusConnection::connectToBus(a11y, QStringLiteral("quorvex-a11y")).isConnected();
    }

    QList<AccessibleRef> children(const AccessibleRef& ref)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            ref.service, ref.path.path(), "org.a11y.atspi.Accessible", "GetChildren");
        const QDBusMessage reply = bus().call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return {};
        }
        // Each child comes back as a (so) pair; on the registry root these are the applications on
        // the bus.
        return qdbus_cast<QList<AccessibleRef>>(reply.arguments().first());
    }

    QString roleName(const AccessibleRef& ref)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            ref.service, ref.path.path(), "org.a11y.atspi.Accessible", "GetRoleName");
        const QDBusMessage reply = bus().call(call, QDBus::Block, 5000);
        return reply.arguments().isEmpty() ? QString() : reply.arguments().first().toString();
    }

    bool isShowing(const AccessibleRef& ref)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(ref.service, ref.path.path(),
                                                           "org.a11y.atspi.Accessible", "GetState");
        const QDBusMessage reply = bus().call(call, QDBus::Block, 5000);
        if (reply.arguments().isEmpty()) {
            return false;
        }
        const auto states = qdbus_cast<QList<quint32>>(reply.arguments().first());
        // Only the first 32-bit word of the state set is read, and bit 25 of it is taken as
        // showing; an empty set counts as not showing.
        constexpr quint32 Showing = 1u << 25;
        return !states.isEmpty() && (states.first() & Showing) != 0;
    }

    std::optional<AccessibleRef> search(const AccessibleRef& node, const QString& role,
                                        const QString& wanted,
                                        const std::function<bool(const QRect&)>& accept, int depth)
    {
        // A walk deeper than 40 levels stops on that branch, which bounds recursion on a deep or
        // looping tree.
        if (depth > 40) {
            return std::nullopt;
        }
        // The && chain stops at the first failed test, so extents are fetched only for a node that
        // already matches and only when accept is given. A node that fails is still searched
        // below, so the result is the first match in depth-first pre-order.
        if (name(node) == wanted && roleName(node) == role && isShowing(node) &&
            (!accept || accept(extents(node)))) {
            return node;
        }
        for (const AccessibleRef& child : children(node)) {
            if (auto found = search(child, role, wanted, accept, depth + 1)) {
                return found;
            }
        }
        return std::nullopt;
    }

    QProcess daemon;
    QString address;
};

} // namespace quorvex::e2e
