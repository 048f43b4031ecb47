// One instance per user, with the real binary: a second start hands its word to the first and
// ends; a first instance that died leaves nothing in the way of the next start.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include "QuorvexProcess.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

using namespace quorvex::test;

namespace {

// Generous: a loaded two-core CI machine starts a Qt process in seconds, not milliseconds.
constexpr int TimeoutMs = 60000;

// What the first instance writes when a word reaches it. The capture, profile selector and redo
// slots say so in a debug line; "settings" shows the settings window, which the offscreen
// platform answers with a warning about raise().
const QByteArray CaptureLine = "[Debug] Capture requested (";
const QByteArray SelectorLine = "[Debug] Profile selector requested (";
const QByteArray RedoLine = "[Debug] Edit of the last submission requested (";
const QByteArray WindowLine = "[Warning] This plugin does not support raise() (";
// "settings" during an open capture shows nothing and says so.
const QByteArray KeptOffLine = "[Debug] Settings window not shown over the open capture (";
const QByteArray NoticeLine = "[Debug] Notification (";
const QByteArray SizeHintsLine = "[Warning] This plugin does not support propagateSizeHints() (";

// The socket in the program's own folder inside a runtime folder of the user.
QString socketPath(const QString& runtimeDir, const QString& ownFolder = QStringLiteral("quorvex"))
{
    return runtimeDir + QLatin1Char('/') + ownFolder + QStringLiteral("/QuorvexSingleInstance");
}

// The lines of `log` that tell of a word acted on, as the names of the words, in order. A notice
// shows a toast and the profile selector a dialog, each of which warns about raise() as well,
// right after its own line (or after a warning about its size hints); those are not the settings
// window. During start-up the overlays of a capture warn too, so there `settings` is not told
// apart.
QStringList actionsIn(const QByteArray& log, bool withSettings = true)
{
    QStringList out;
    bool afterOwnWindow = false;
    for (const QByteArray& line : log.split('\n')) {
        if (line.startsWith(CaptureLine)) {
            out << "capture";
        } else if (line.startsWith(SelectorLine)) {
            out << "select-profile";
        } else if (line.startsWith(RedoLine)) {
            out << "redo";
        } else if (withSettings && (line.startsWith(KeptOffLine) ||
                                    (!afterOwnWindow && line.startsWith(WindowLine)))) {
            out << "settings";
        }
        // A dialog fitted to its screen first warns that its size hints stay unsent.
        if (!line.startsWith(SizeHintsLine)) {
            afterOwnWindow = line.startsWith(NoticeLine) || line.startsWith(SelectorLine);
        }
    }
    return out;
}

// Compares the words told in `log` with `expected`, showing the log when they differ.
#define COMPARE_ACTIONS(log, withSettings, expected)                                               \
    do {                                                                                           \
        const QByteArray logText = (log);                                                          \
        const QStringList actions = actionsIn(logText, withSettings);                              \
        QVERIFY2(actions == (expected), qPrintable(actions.join(',') + QStringLiteral(" in:\n") +  \
                                                   QString::fromUtf8(logText)));                   \
    } while (false)

// A quorvex process that the test keeps running, with everything it wrote so far.
class Instance {
public:
    explicit Instance(
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
        : environment(environment)
    {
    }
    ~Instance()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(TimeoutMs);
        }
    }

    // `inChild` runs in the new process before quorvex does.
    bool start(const QStringList& arguments, const std::function<void()>& inChild = {})
    {
        return quorvex.start(environment, arguments, inChild);
    }

    // Reads what arrived; false once the process has ended.
    bool poll(int waitMs = 50)
    {
        const bool running = process.state() == QProcess::Running;
        quorvex.pump(running ? waitMs : 0);
        return running && process.state() == QProcess::Running;
    }

    // Waits until the error stream holds `count` lines that tell of a word acted on.
    bool waitForActions(qsizetype count, qsizetype since = 0)
    {
        QDeadlineTimer deadline(TimeoutMs);
        while (actionsIn(err.mid(since)).size() < count) {
            if (!poll() || deadline.hasExpired()) {
                return false;
            }
        }
        return true;
    }

    bool waitForOutput(const QByteArray& text)
    {
        QDeadlineTimer deadline(TimeoutMs);
        while (!out.contains(text)) {
            if (!poll() || deadline.hasExpired()) {
                return false;
            }
        }
        return true;
    }

    // Shows that the instance is alive in its event loop with its server listening at `socket`:
    // a word from a client of the test's own reaches it. Everything it wrote before is in `err`
    // afterwards.
    bool fence(const QString& socket)
    {
        const qsizetype before = err.count(SelectorLine);
        QDeadlineTimer deadline(TimeoutMs);
        for (;;) {
            QLocalSocket client;
            client.connectToServer(socket);
            if (client.waitForConnected(1000)) {
                client.write("select-profile");
                client.waitForBytesWritten(TimeoutMs);
                break;
            }
            // Not listening yet: still starting.
            if (!poll(100) || deadline.hasExpired()) {
                return false;
            }
        }
        while (err.count(SelectorLine) <= before) {
            if (!poll() || deadline.hasExpired()) {
                return false;
            }
        }
        fenceAt = err.lastIndexOf(SelectorLine);
        return true;
    }

private:
    const QProcessEnvironment environment;
    QuorvexProcess quorvex;

public:
    // The tests read these directly; they stay bound to what `quorvex` holds.
    QProcess& process = quorvex.child();
    const QByteArray& out = quorvex.stdoutText();
    const QByteArray& err = quorvex.stderrText();
    // Where the line of the last fence starts. What the fence's word opened may still be on its
    // way, so a look at what came after a fence starts here and finds that word first.
    qsizetype fenceAt = 0;
};

struct Finished {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a start to its end.
Finished run(const QStringList& arguments,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(quorvexBinary(), arguments);
    Finished result;
    if (!process.waitForStarted(TimeoutMs) || !process.waitForFinished(TimeoutMs)) {
        process.kill();
        process.waitForFinished(TimeoutMs);
        result.err = "<did not end: " + process.readAllStandardError() + ">";
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// An X server that takes connections and never answers them, at a display number nobody else
// uses (an abstract socket, which X clients on Linux try first). A client that connects stays
// in the backlog, where the test sees it.
class SilentDisplay {
public:
    SilentDisplay()
    {
        for (int number = 700 + int(::getpid() % 200); number < 1000 && fd < 0; ++number) {
            const int candidate = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
            std::memcpy(address.sun_path + 1, path.constData(), size_t(path.size()));
            const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (::bind(candidate, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                ::listen(candidate, 8) == 0) {
                fd = candidate;
                name = ":" + QByteArray::number(number);
            } else {
                ::close(candidate);
            }
        }
    }
    ~SilentDisplay()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    bool isListening() const { return fd >= 0; }
    int descriptor() const { return fd; }
    // The environment of a desktop session on this display: Qt's default platform, X11.
    QProcessEnvironment environment(QProcessEnvironment base) const
    {
        base = withoutDisplay(base);
        base.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(name));
        return base;
    }
    bool wasConnectedTo() const
    {
        pollfd waiting{fd, POLLIN, 0};
        return ::poll(&waiting, 1, 0) > 0;
    }

private:
    int fd = -1;
    QByteArray name;
};

// Runs a start on `display` to its end, or until it connects there, where it would wait for ever.
Finished runOn(const SilentDisplay& display, const QStringList& arguments,
               const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(display.environment(environment));
    QEventLoop loop;
    QSocketNotifier knock(display.descriptor(), QSocketNotifier::Read);
    QObject::connect(&knock, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(TimeoutMs, &loop, &QEventLoop::quit);
    process.start(quorvexBinary(), arguments);
    loop.exec();
    Finished result;
    if (display.wasConnectedTo() || process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(TimeoutMs);
        result.err = display.wasConnectedTo()
                         ? "<connected to the X display>"
                         : "<did not end: " + process.readAllStandardError() + ">";
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

constexpr uid_t NobodyId = 65534;

// In a child before the program: from here on it is the user nobody.
void becomeNobody()
{
    const gid_t nogroup = 65534;
    if (::setgroups(1, &nogroup) != 0 || ::setgid(nogroup) != 0 || ::setuid(NobodyId) != 0) {
        ::_exit(99);
    }
}

// Runs a program to its end as the user nobody.
Finished runAsNobody(const QString& program, const QStringList& arguments,
                     const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier(becomeNobody);
    process.start(program, arguments);
    Finished result;
    if (!process.waitForStarted(TimeoutMs) || !process.waitForFinished(TimeoutMs)) {
        process.kill();
        process.waitForFinished(TimeoutMs);
        result.err = "<did not end>";
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QString runtimeDir()
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR");
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!quorvexBinary().isEmpty(), "QUORVEX_BINARY is not set");
        QVERIFY2(QFileInfo(runtimeDir()).isDir(), "XDG_RUNTIME_DIR is not a folder");
        QCOMPARE(qEnvironmentVariable("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    // What an instance of the test before left behind (a killed one leaves its socket).
    void init()
    {
        QDir(runtimeDir()).removeRecursively();
        QVERIFY(QDir().mkpath(runtimeDir()));
        QVERIFY(QFile::setPermissions(runtimeDir(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void firstStartStaysRunning()
    {
        Instance first;
        QVERIFY(first.start({}));
        QVERIFY2(first.fence(socketPath(runtimeDir())), first.err.constData());

        QCOMPARE(first.process.state(), QProcess::Running);
        QCOMPARE(afterSessionBanner(first.out), QByteArray());
        COMPARE_ACTIONS(first.err, false, QStringList{"select-profile"});
        // Nothing says that it failed to listen or to start.
        QVERIFY2(!first.err.contains("Failed"), first.err.constData());
        // The offscreen platform has no global hotkeys, so the notice names none.
        QVERIFY(first.err.contains("[Debug] Notification (0): Quorvex Ready: Capture a screenshot "
                                   "from the tray menu"));
        // Only this user may connect.
        QFileInfo socket(socketPath(runtimeDir()));
        QVERIFY(socket.exists());
        QCOMPARE(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
    }

    void secondStart_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("expectedErr");
        QTest::addColumn<QString>("word"); // what the first instance acts on
        // What the second start sees: the test's own (offscreen) platform, no display at all, or
        // an X display that takes connections and never answers.
        QTest::addColumn<QString>("display");

        const QByteArray running = "Quorvex is already running.\n";
        QTest::newRow("--capture") << QStringList{"--capture"} << 0 << QByteArray() << "capture"
                                   << "own";
        QTest::newRow("-s") << QStringList{"-s"} << 0 << QByteArray() << "capture"
                            << "own";
        QTest::newRow("--select-profile")
            << QStringList{"--select-profile"} << 0 << QByteArray() << "select-profile"
            << "own";
        QTest::newRow("-p") << QStringList{"-p"} << 0 << QByteArray() << "select-profile"
                            << "own";
        QTest::newRow("--configure")
            << QStringList{"--configure"} << 0 << QByteArray() << "settings"
            << "own";
        QTest::newRow("-c") << QStringList{"-c"} << 0 << QByteArray() << "settings"
                            << "own";
        QTest::newRow("--redo") << QStringList{"--redo"} << 0 << QByteArray() << "redo"
                                << "own";
        QTest::newRow("-r") << QStringList{"-r"} << 0 << QByteArray() << "redo"
                            << "own";
        QTest::newRow("--redo --capture")
            << QStringList{"--redo", "--capture"} << 0 << QByteArray() << "capture"
            << "own";
        QTest::newRow("-r -p -c") << QStringList{"-r", "-p", "-c"} << 0 << QByteArray()
                                  << "select-profile"
                                  << "own";
        QTest::newRow("no options") << QStringList{} << 1 << running << "settings"
                                    << "own";
        QTest::newRow("--console") << QStringList{"--console"} << 1 << running << "settings"
                                   << "own";
        // Handing a command over needs no display of its own, e.g. over ssh.
        QTest::newRow("--capture without a display")
            << QStringList{"--capture"} << 0 << QByteArray() << "capture"
            << "none";
        QTest::newRow("no options without a display") << QStringList{} << 1 << running << "settings"
                                                      << "none";
        // A command handed over opens no display: it is done before any GUI exists.
        const std::pair<const char*, const char*> handedOver[] = {
            {"--capture", "capture"}, {"-p", "select-profile"}, {"--configure", "settings"},
            {"--redo", "redo"},       {"-rsc", "capture"},
        };
        for (const auto& [option, word] : handedOver) {
            QTest::addRow("%s on a silent display", option)
                << QStringList{QLatin1String(option)} << 0 << QByteArray() << QString(word)
                << "silent";
        }
        // Whatever the early hand-over leaves to the whole start is handed over there.
        QTest::newRow("Qt's platform option on a silent display")
            << QStringList{"-platform", "offscreen", "--redo"} << 0 << QByteArray() << "redo"
            << "silent";
        QTest::newRow("--console --capture")
            << QStringList{"--console", "--capture"} << 0 << QByteArray() << "capture"
            << "own";
    }

    void secondStart()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, expectedErr);
        QFETCH(QString, word);
        QFETCH(QString, display);

        // Started with --capture, the first instance opens no settings window; it sits in that
        // capture's overlays from then on. Later words arrive in those nested event loops; the
        // captures, selectors and settings window they ask for are turned away and show nothing.
        Instance first;
        QVERIFY(first.start({"--capture"}));
        QVERIFY2(first.fence(socketPath(runtimeDir())), first.err.constData());
        COMPARE_ACTIONS(first.err, false, (QStringList{"capture", "select-profile"}));
        const qsizetype mark = first.fenceAt;

        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        SilentDisplay silent;
        if (display == "silent") {
            QVERIFY2(silent.isListening(), "no free display number for the silent display");
        }
        const Finished second = display == "silent" ? runOn(silent, arguments, environment)
                                : display == "none" ? run(arguments, withoutDisplay(environment))
                                                    : run(arguments, environment);

        QCOMPARE(second.err, expectedErr);
        QCOMPARE(second.exitCode, exitCode);
        QCOMPARE(afterSessionBanner(second.out), QByteArray());
        // The word, once, and nothing else until the test's own word behind it.
        QVERIFY2(first.waitForActions(2, mark), first.err.mid(mark).constData());
        QVERIFY2(first.fence(socketPath(runtimeDir())), first.err.mid(mark).constData());
        COMPARE_ACTIONS(first.err.mid(mark), true,
                        (QStringList{"select-profile", word, "select-profile"}));
        QCOMPARE(first.process.state(), QProcess::Running);
    }

    // The kernel drops the lock of a process that dies, and the socket it leaves behind answers
    // nobody; the next start must become the first instance. The console wizard holds the lock
    // without a socket.
    void deadFirstInstanceDoesNotBlock_data()
    {
        QTest::addColumn<QStringList>("firstArguments");
        QTest::newRow("running its event loop") << QStringList{};
        QTest::newRow("in the console wizard") << QStringList{"--console"};
    }

    void deadFirstInstanceDoesNotBlock()
    {
        QFETCH(QStringList, firstArguments);
        const bool console = firstArguments.contains(QStringLiteral("--console"));

        Instance first;
        QVERIFY(first.start(firstArguments));
        if (console) {
            // Waits for an answer on its standard input, holding the instance lock.
            QVERIFY2(first.waitForOutput("Enter selection (1-3): "), first.out.constData());
            const Finished blocked = run({});
            QCOMPARE(blocked.err, QByteArray("Quorvex is already running.\n"));
            QCOMPARE(blocked.exitCode, 1);
            const Finished lost = run({"--capture"});
            QCOMPARE(lost.err, QByteArray());
            QCOMPARE(lost.exitCode, 0);
        } else {
            QVERIFY2(first.fence(socketPath(runtimeDir())), first.err.constData());
        }
        first.process.kill();
        QVERIFY(first.process.waitForFinished(TimeoutMs));
        QCOMPARE(first.process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(QFileInfo::exists(socketPath(runtimeDir())), !console);

        Instance next;
        QVERIFY(next.start({"--capture"}));
        QVERIFY2(next.fence(socketPath(runtimeDir())), next.err.constData());
        COMPARE_ACTIONS(next.err, false, (QStringList{"capture", "select-profile"}));
        QVERIFY2(!next.err.contains("Failed"), next.err.constData());
        QCOMPARE(next.process.state(), QProcess::Running);

        // And it is the one the starts after it talk to.
        const qsizetype mark = next.fenceAt;
        const Finished third = run({"--redo"});
        QCOMPARE(third.exitCode, 0);
        QCOMPARE(third.err, QByteArray());
        QVERIFY2(next.waitForActions(2, mark), next.err.mid(mark).constData());
        COMPARE_ACTIONS(next.err.mid(mark), true, (QStringList{"select-profile", "redo"}));
    }

    // Another user's start must not steer this user's instance, even one started under a umask
    // that would leave the socket open to all.
    void otherUserCannotReachTheSocket()
    {
        if (::geteuid() != 0) {
            QSKIP("needs root to start a process as another user");
        }
        // A runtime folder the other user may pass through (but not list), under a test root
        // that is traversable too; the test's own folders stay private.
        const QString root = qEnvironmentVariable("QUORVEX_TEST_ROOT");
        QVERIFY(!root.isEmpty());
        const QString shared = root + QStringLiteral("/shared-runtime");
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0711) == 0);
        struct stat rootStat {};
        QVERIFY(::stat(QFile::encodeName(root).constData(), &rootStat) == 0);
        QVERIFY(::chmod(QFile::encodeName(root).constData(), 0711) == 0);
        auto restoreRoot = qScopeGuard(
            [&] { ::chmod(QFile::encodeName(root).constData(), rootStat.st_mode & 07777); });

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), shared);
        Instance first(environment);
        QVERIFY(first.start({"--capture"}, [] { ::umask(0); }));
        QVERIFY2(first.fence(socketPath(shared)), first.err.constData());
        const qsizetype mark = first.fenceAt;

        QProcessEnvironment strangerEnvironment = environment;
        strangerEnvironment.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
        // Without a way to the folder the test would prove nothing (a TMPDIR of its own).
        const Finished reachable = runAsNobody("test", {"-x", shared}, strangerEnvironment);
        if (reachable.exitCode != 0) {
            QSKIP("the test's folder cannot be reached by another user");
        }

        const Finished stranger = runAsNobody(quorvexBinary(), {"--capture"}, strangerEnvironment);
        // It ran as far as the instance check and ended without crashing.
        QVERIFY2(stranger.exitCode == 0 || stranger.exitCode == 1, stranger.err.constData());
        QCOMPARE(afterSessionBanner(stranger.out), QByteArray());

        // Behind the test's own word nothing has arrived from the stranger.
        QVERIFY2(first.fence(socketPath(shared)), first.err.mid(mark).constData());
        COMPARE_ACTIONS(first.err.mid(mark), true,
                        (QStringList{"select-profile", "select-profile"}));
        struct stat socketStat {};
        QVERIFY(::stat(QFile::encodeName(socketPath(shared)).constData(), &socketStat) == 0);
        QCOMPARE(socketStat.st_mode & 077, mode_t(0));
    }

    // Without XDG_RUNTIME_DIR the folders are made in the shared temporary folder, where another
    // local user may take a name first: neither what sits at the name Qt would fall back to nor
    // what sits at the program's own name may keep it from starting, pass for another instance,
    // or get its lock and socket. The user starting it is nobody; root plays the other user.
    void plantedRuntimeFolder_data()
    {
        QTest::addColumn<QString>("name"); // in the temporary folder
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("expected"); // folder used, under the user's base; empty: none

        const QString qtName = QStringLiteral("runtime-nobody");
        const QString ownName = QStringLiteral("quorvex-%1").arg(NobodyId);
        const QString inTmp = QStringLiteral("tmp/") + ownName;
        const QString inCache = QStringLiteral("home/.cache/quorvex-runtime");
        QTest::newRow("folder at Qt's name") << qtName << "folder" << inTmp;
        QTest::newRow("open folder at Qt's name") << qtName << "open folder" << inTmp;
        QTest::newRow("link at Qt's name") << qtName << "link" << inTmp;
        QTest::newRow("file at Qt's name") << qtName << "file" << inTmp;
        QTest::newRow("folder at the own name") << ownName << "folder" << inCache;
        QTest::newRow("link at the own name") << ownName << "link" << inCache;
        // The user's own folder, left open to others: closed again and used.
        QTest::newRow("own open folder") << ownName << "own open folder" << inTmp;
        QTest::newRow("folder at the own name, no home") << ownName << "folder" << QString();
    }

    void plantedRuntimeFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, planted);
        QFETCH(QString, expected);
        if (::geteuid() != 0) {
            QSKIP("needs root to play another user");
        }

        // The user's own base, reachable through the test root for as long as the test runs.
        const QString root = qEnvironmentVariable("QUORVEX_TEST_ROOT");
        QVERIFY(!root.isEmpty());
        struct stat rootStat {};
        QVERIFY(::stat(QFile::encodeName(root).constData(), &rootStat) == 0);
        QVERIFY(::chmod(QFile::encodeName(root).constData(), 0711) == 0);
        auto restoreRoot = qScopeGuard(
            [&] { ::chmod(QFile::encodeName(root).constData(), rootStat.st_mode & 07777); });
        const QString base = root + QStringLiteral("/planted-") +
                             QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        for (const char* folder : {"", "/tmp", "/home", "/data", "/config"}) {
            const QByteArray path = QFile::encodeName(base + QLatin1String(folder));
            QVERIFY(::mkdir(path.constData(), 0700) == 0);
            QVERIFY(::chown(path.constData(), NobodyId, NobodyId) == 0);
        }

        // What the other user put there; `trap` is where anything of ours would end up.
        const QString at = base + QStringLiteral("/tmp/") + name;
        QString trap = at;
        const QByteArray atName = QFile::encodeName(at);
        if (planted == "folder" || planted == "open folder" || planted == "own open folder") {
            QVERIFY(::mkdir(atName.constData(), 0700) == 0);
            QVERIFY(::chmod(atName.constData(), planted == "folder" ? 0700 : 0777) == 0);
            if (planted == "own open folder") {
                QVERIFY(::chown(atName.constData(), NobodyId, NobodyId) == 0);
                trap.clear();
            }
        } else if (planted == "link") {
            trap = base + QStringLiteral("/elsewhere");
            QVERIFY(::mkdir(QFile::encodeName(trap).constData(), 0777) == 0);
            QVERIFY(::chmod(QFile::encodeName(trap).constData(), 0777) == 0);
            QVERIFY(::symlink(QFile::encodeName(trap).constData(), atName.constData()) == 0);
        } else {
            QFile file(at);
            QVERIFY(file.open(QIODevice::WriteOnly));
            trap.clear();
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.remove(QStringLiteral("XDG_CACHE_HOME"));
        environment.insert(QStringLiteral("TMPDIR"), base + QStringLiteral("/tmp"));
        environment.insert(QStringLiteral("HOME"), expected.isEmpty()
                                                       ? QStringLiteral("/nonexistent")
                                                       : base + QStringLiteral("/home"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));

        if (expected.isEmpty()) {
            // Nowhere private is left: the start says so, and not that Quorvex already runs.
            const Finished start = runAsNobody(quorvexBinary(), {}, environment);
            QCOMPARE(start.exitCode, 1);
            const QByteArray reason = "Quorvex cannot check for another instance: no private "
                                      "runtime folder can be had (" +
                                      atName + " belongs to another user (uid 0); ";
            QVERIFY2(start.err.contains(reason), start.err.constData());
            QVERIFY2(!start.err.contains("already running"), start.err.constData());
            return;
        }

        Instance first(environment);
        QVERIFY(first.start({"--capture"}, becomeNobody));
        const QString folder = base + QLatin1Char('/') + expected;
        const QString socket = folder + QStringLiteral("/QuorvexSingleInstance");
        QVERIFY2(first.fence(socket), first.err.constData());
        COMPARE_ACTIONS(first.err, false, (QStringList{"capture", "select-profile"}));
        QVERIFY2(!first.err.contains("Failed"), first.err.constData());
        const qsizetype mark = first.fenceAt;

        struct stat folderStat {};
        QVERIFY(::lstat(QFile::encodeName(folder).constData(), &folderStat) == 0);
        QVERIFY(S_ISDIR(folderStat.st_mode));
        QCOMPARE(folderStat.st_uid, NobodyId);
        QCOMPARE(folderStat.st_mode & 07777, mode_t(0700));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/QuorvexSingleInstance.lock")));
        if (!trap.isEmpty()) {
            QCOMPARE(QDir(trap).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System |
                                          QDir::Hidden),
                     QStringList());
        }

        // And the next start finds it there.
        const Finished next = runAsNobody(quorvexBinary(), {"--redo"}, environment);
        QCOMPARE(next.exitCode, 0);
        QVERIFY2(!next.err.contains("already running"), next.err.constData());
        QVERIFY2(first.waitForActions(2, mark), first.err.mid(mark).constData());
        COMPARE_ACTIONS(first.err.mid(mark), true, (QStringList{"select-profile", "redo"}));
    }

    // What sits at the lock file's name and is not a file of this user (a link planted there,
    // another user's file, a pipe) is neither followed nor locked: the start says why and ends,
    // and nothing appears where a planted link points.
    void plantedLockFile_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QByteArray>("reason"); // what follows the lock file's path
        const QByteArray notOurs = " is not a file of this user";
        QTest::newRow("link") << "link"
                              << ": " + QByteArray(std::strerror(ELOOP));
        QTest::newRow("another user's file") << "file of nobody" << notOurs;
        QTest::newRow("pipe") << "pipe" << notOurs;
    }

    void plantedLockFile()
    {
        QFETCH(QString, planted);
        QFETCH(QByteArray, reason);
        const QByteArray folder = QFile::encodeName(runtimeDir() + QStringLiteral("/quorvex"));
        QVERIFY(::mkdir(folder.constData(), 0700) == 0);
        const QByteArray lock = folder + "/QuorvexSingleInstance.lock";
        const QByteArray trap = QFile::encodeName(runtimeDir()) + "/trap";
        if (planted == "link") {
            QVERIFY(::symlink(trap.constData(), lock.constData()) == 0);
        } else if (planted == "pipe") {
            QVERIFY(::mkfifo(lock.constData(), 0600) == 0);
        } else {
            if (::geteuid() != 0) {
                QSKIP("needs root to give a file to another user");
            }
            QFile file(QFile::decodeName(lock));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QVERIFY(::chown(lock.constData(), NobodyId, NobodyId) == 0);
        }

        const Finished start = run({});
        QCOMPARE(start.exitCode, 1);
        QVERIFY2(start.err.contains("Quorvex cannot check for another instance: " + lock + reason),
                 start.err.constData());
        QVERIFY2(!start.err.contains("already running"), start.err.constData());
        QVERIFY(!QFileInfo::exists(QFile::decodeName(trap)));
        QVERIFY(!QFileInfo::exists(socketPath(runtimeDir())));
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
