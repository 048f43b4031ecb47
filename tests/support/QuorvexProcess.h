#pragma once

// The real quorvex binary (and other programs) as child processes of a test: started so that
// they die with the test, stopped at its end, with what quorvex writes kept for the test to read.
// Every wait polls against a deadline.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <QThread>

#include <csignal>
#include <functional>
#include <sys/prctl.h>

namespace quorvex::test {

// Generous: CI may be a loaded machine with two cores.
constexpr int StartTimeoutMs = 60000;
constexpr int StepTimeoutMs = 30000;

inline QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QLatin1String(name));
}

// The binary under test, as CMake hands it to every test.
inline QString quorvexBinary()
{
    return qEnvironmentVariable("QUORVEX_BINARY");
}

// The line each session starts its standard output with. Qt's text date: weekday, month, day,
// time, year.
inline const QRegularExpression
    SessionBanner(QStringLiteral(R"(\A\n=== Quorvex Session Started: [A-Z][a-z]{2} [A-Z][a-z]{2} )"
                                 R"(\d{1,2} \d{2}:\d{2}:\d{2} \d{4} ===\n)"));

// The output after the session banner; a text that fails any comparison when the banner is not
// where it belongs.
inline QByteArray afterSessionBanner(const QByteArray& out)
{
    const QRegularExpressionMatch match = SessionBanner.match(QString::fromUtf8(out));
    if (!match.hasMatch()) {
        return "<no session banner in: " + out + ">";
    }
    return out.mid(match.capturedLength());
}

// Children die with the test process, even when it is killed: nothing is left running.
// `inChild` runs in the child before the program, e.g. to ignore a signal as nohup does.
inline void startChild(QProcess& process, const QString& program, const QStringList& arguments,
                       const QProcessEnvironment& environment,
                       const std::function<void()>& inChild = {})
{
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([inChild] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (inChild) {
            inChild();
        }
    });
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

// No session bus: nothing outside the test's own display is involved (an icon docks through
// XEmbed in that display's tray, never in a StatusNotifier host of the developer's desktop).
inline QProcessEnvironment withoutSessionBus(QProcessEnvironment environment)
{
    environment.insert("DBUS_SESSION_BUS_ADDRESS",
                       "unix:path=" + QDir::temp().filePath("no-session-bus"));
    environment.insert("NO_AT_BRIDGE", "1");
    return environment;
}

// No display of any kind, and no platform named: what a start over ssh or from a service sees.
inline QProcessEnvironment withoutDisplay(QProcessEnvironment environment)
{
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) {
        environment.remove(QLatin1String(name));
    }
    return environment;
}

// The real quorvex, with everything it writes kept for the test: its stderr carries the debug
// lines, its stdout the session banner and the console wizard.
class QuorvexProcess {
public:
    QuorvexProcess() { process.setReadChannel(QProcess::StandardError); }
    QuorvexProcess(const QuorvexProcess&) = delete;
    QuorvexProcess& operator=(const QuorvexProcess&) = delete;
    ~QuorvexProcess() { stop(); }

    bool start(const QProcessEnvironment& environment, const QStringList& arguments = {},
               const std::function<void()>& inChild = {})
    {
        out.clear();
        err.clear();
        startChild(process, quorvexBinary(), arguments, environment, inChild);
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
            out += process.readAllStandardOutput();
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

    bool logged(const QRegularExpression& line) const
    {
        return line.match(QString::fromUtf8(err)).hasMatch();
    }

    // Started, and says it is ready; false too when it ended first.
    bool waitForReady(const QRegularExpression& readyLine)
    {
        waitUntil([&] { return logged(readyLine) || !isRunning(); }, StartTimeoutMs);
        return logged(readyLine);
    }

    const QByteArray& stderrText() const { return err; }
    const QByteArray& stdoutText() const { return out; }

private:
    QProcess process;
    QByteArray out;
    QByteArray err;
    qint64 startedPid = 0;
};

} // namespace quorvex::test
