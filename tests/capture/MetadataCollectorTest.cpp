// System information against a real X server. Built twice: on the xcb platform the collector reads
// through Qt's connection, offscreen through a connection of its own to $DISPLAY. Xvfb runs no
// window manager, so the tests set _NET_ACTIVE_WINDOW and the input focus themselves.
#include "capture/linux/LinuxMetadataCollector.h"

#include "XTestClient.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <QWindow>

#include <unistd.h>

using namespace quorvex;

namespace {

// How each data row makes its window count as active. Cleanup removes _NET_ACTIVE_WINDOW and
// resets the focus after each row, so a row sees only the state it sets itself.
enum class Activation {
    NetActive,       // _NET_ACTIVE_WINDOW names the window
    FocusOnChild,    // no _NET_ACTIVE_WINDOW; the focus is on an untitled child of the window
    NothingActive,   // _NET_ACTIVE_WINDOW is None and the focus is None
    DestroyedWindow, // _NET_ACTIVE_WINDOW names a window that no longer exists
};

// Which _NET_WM_PID the test window carries. None leaves the property unset.
enum class Pid {
    None,
    Self,
    Child,    // a running `sleep`
    OddChild, // a running copy of `sleep` named with an escape and a bidirectional override
    Missing,  // no such process
    Zero,
};

// The running executable's file name. A "=" in the process column stands for this name.
QString selfName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// Round-trips the bytes through QString. Invalid sequences decode to U+FFFD and re-encode
// differently, so the comparison fails. For example "\xff" comes back as EF BF BD. Valid UTF-8
// comes back byte for byte.
bool isValidUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8() ==
           QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

// QTest data columns and QFETCH need these enums registered as metatypes.
Q_DECLARE_METATYPE(Activation)
Q_DECLARE_METATYPE(Pid)

class MetadataCollectorTest : public QObject {
    Q_OBJECT

private:
    // The test's own X connection, used to create windows, set properties and move the focus.
    XTestClient x;
    // Windows made by the current row. Cleanup destroys them in reverse, so a child pushed after
    // its parent goes first, before the parent's destruction takes it along.
    std::vector<xcb_window_t> windows;
    // The sleep process for the Child and OddChild rows. Cleanup kills it so the next row can
    // start it again.
    QProcess child;
    // Holds the renamed copy of sleep for the OddChild row. It lives as long as the test object.
    QTemporaryDir programs;

    bool onQtConnection() const { return QGuiApplication::platformName() == "xcb"; }

private slots:
    // Without an X connection no test here can run, so the whole case fails at once.
    void initTestCase() { QVERIFY(x.ok()); }

    // Runs after every test function and every data row.
    void cleanup()
    {
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            x.destroyWindow(*it);
        }
        windows.clear();
        // Without this, a later row would still find the previous row's window named as active.
        x.deleteProperty(x.root(), "_NET_ACTIVE_WINDOW");
        // Undoes the NothingActive row, which set the focus to None.
        x.focus(XCB_INPUT_FOCUS_POINTER_ROOT);
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
    }

    // Each system field is checked against an independent source: Qt, the id command, and the
    // collector's own call time.
    void systemFields()
    {
        // Bracketing the call with two clock readings means the reported timestamp must fall
        // between them.
        const auto before = currentTime();
        const SystemMetadata info = LinuxMetadataCollector().gatherSystemInfo();
        const auto after = currentTime();

        QCOMPARE(QString::fromStdString(info.hostname), QSysInfo::machineHostName());
        QProcess id;
        id.start("id", {"-un"});
        QVERIFY(id.waitForFinished());
        QCOMPARE(QString::fromStdString(info.username), QString(id.readAll()).trimmed());
        QCOMPARE(info.osName, std::string("Linux"));
        const QString version = QString::fromStdString(info.osVersion);
        // The expected osVersion is the distribution's pretty name followed by " (Kernel
        // <release>)".
        QVERIFY2(version.endsWith(" (Kernel " + QSysInfo::kernelVersion() + ")"),
                 qPrintable(version));
        QVERIFY2(version.startsWith(QSysInfo::prettyProductName()), qPrintable(version));
        QVERIFY(info.timestamp >= before && info.timestamp <= after);

        // The comparison expects exactly these seven keys, in this sorted order.
        const auto map = LinuxMetadataCollector().collect();
        QStringList keys;
        for (const auto& [key, value] : map) {
            keys << QString::fromStdString(key);
        }
        QCOMPARE(keys, QStringList({"active_process", "active_window", "hostname", "os_name",
                                    "os_version", "timestamp", "username"}));
        // The map's timestamp must be text of the form YYYY-MM-DD HH:MM:SS, with no zone or
        // fraction.
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(QString::fromStdString(map.at("timestamp")))
                    .hasMatch());
    }

    void activeWindow_data()
    {
        QTest::addColumn<QByteArray>("netWmName"); // null: not set
        QTest::addColumn<QByteArray>("wmName");    // null: not set
        QTest::addColumn<QByteArray>("wmNameType");
        QTest::addColumn<Pid>("pid");
        QTest::addColumn<QByteArray>("clientMachine"); // null: not set; "=" this host
        QTest::addColumn<Activation>("activation");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("process"); // "=" this test's own executable

        // A null QByteArray means the property is left unset, which differs from setting it to an
        // empty value.
        const QByteArray none;
        const QByteArray string = "STRING";
        QTest::newRow("EWMH title in UTF-8, own process")
            << QByteArray("Grüße – 報告 ✓") << none << string << Pid::Self << none
            << Activation::NetActive << QString("Grüße – 報告 ✓") << QString("=");
        QTest::newRow("_NET_WM_NAME wins over WM_NAME")
            << QByteArray("Modern") << QByteArray("Legacy") << string << Pid::None << none
            << Activation::NetActive << QString("Modern") << QString();
        // Latin-1 bytes e9 and e8 must come out as é and è in UTF-8.
        QTest::newRow("WM_NAME in Latin-1")
            << none << QByteArray("Caf\xe9 cr\xe8me") << string << Pid::None << none
            << Activation::NetActive << QString("Café crème") << QString();
        QTest::newRow("WM_NAME as UTF8_STRING")
            << none << QByteArray("Ünïcødé") << QByteArray("UTF8_STRING") << Pid::None << none
            << Activation::NetActive << QString("Ünïcødé") << QString();
        // COMPOUND_TEXT with no escape sequences is expected to read as Latin-1. Bytes fc and df
        // become ü and ß.
        QTest::newRow("WM_NAME as plain COMPOUND_TEXT")
            << none << QByteArray("Gr\xfc\xdf") << QByteArray("COMPOUND_TEXT") << Pid::None << none
            << Activation::NetActive << QString("Grüß") << QString();
        // \xff is never valid, and \xc3 is a lead byte with nothing after it. Each becomes one
        // U+FFFD.
        QTest::newRow("invalid UTF-8 replaced")
            << QByteArray("ab\xff\xc3") << none << string << Pid::None << none
            << Activation::NetActive << QString("ab\uFFFD\uFFFD") << QString();
        // Any page's title: what could disguise it or break its line goes.
        QTest::newRow("controls and bidirectional controls dropped")
            << QByteArray("in\x1B[31mvoice\x01 \xE2\x80\xAE"
                          "fdp.exe\xE2\x81\xA6"
                          "x\xE2\x81\xA9\xC2\x9B"
                          "\0end",
                          37)
            << none << string << Pid::None << none << Activation::NetActive
            << QString("in[31mvoice fdp.exexend") << QString();
        // \n, \r\n, \t and U+0085 each become a single space. \r\n counts as one break.
        QTest::newRow("line breaks and tabs a space each")
            << QByteArray("one\ntwo\r\nthree\tfour\xC2\x85"
                          "five")
            << none << string << Pid::None << none << Activation::NetActive
            << QString("one two three four five") << QString();
        // In Latin-1, \x85 is a line break and becomes a space. The controls \x9B and \x1B are
        // dropped, which gives "a bc".
        QTest::newRow("C1 controls in a Latin-1 WM_NAME")
            << none
            << QByteArray("a\x85"
                          "b\x9B"
                          "c\x1B")
            << string << Pid::None << none << Activation::NetActive << QString("a bc") << QString();
        QTest::newRow("long title cut to 255 bytes")
            << QByteArray(300, 'x') << none << string << Pid::None << none << Activation::NetActive
            << QString(255, 'x') << QString();
        // ä takes two bytes, so 127 of them fill 254 bytes. Cutting at 255 bytes would split the
        // 128th character, so that character goes whole.
        QTest::newRow("multi-byte title cut on a character boundary")
            << QByteArray("ä").repeated(200) << none << string << Pid::None << none
            << Activation::NetActive << QString("ä").repeated(127) << QString();
        // The 200 Latin-1 bytes become 400 UTF-8 bytes, and these are cut to 127 characters. The
        // limit therefore applies to the converted text, not to the raw property.
        QTest::newRow("Latin-1 title cut after conversion")
            << none << QByteArray(200, '\xe9') << string << Pid::None << none
            << Activation::NetActive << QString("é").repeated(127) << QString();
        QTest::newRow("untitled window, process known")
            << none << none << string << Pid::Self << none << Activation::NetActive << QString()
            << QString("=");
        // A WM_CLIENT_MACHINE of "=" is replaced with this host's name, so the pid is read as a
        // local process.
        QTest::newRow("another process on this host")
            << QByteArray("Timer") << none << string << Pid::Child << QByteArray("=")
            << Activation::NetActive << QString("Timer") << QString("sleep");
        // The ESC and the U+202E in the executable's name are dropped, leaving "sleepgnp.exe".
        QTest::newRow("process named with controls")
            << QByteArray("Odd") << none << string << Pid::OddChild << QByteArray("=")
            << Activation::NetActive << QString("Odd") << QString("sleepgnp.exe");
        // This pid is above 2^22, the highest pid_max Linux allows, so no process can have it.
        QTest::newRow("process that does not exist")
            << QByteArray("Gone") << none << string << Pid::Missing << none << Activation::NetActive
            << QString("Gone") << QString();
        QTest::newRow("pid 0") << QByteArray("Zero") << none << string << Pid::Zero << none
                               << Activation::NetActive << QString("Zero") << QString();
        // The pid is this test's own, but the client names another host. The expected process is
        // therefore empty, while the title is still reported.
        QTest::newRow("client on another machine")
            << QByteArray("Remote") << none << string << Pid::Self
            << QByteArray("elsewhere.example.org") << Activation::NetActive << QString("Remote")
            << QString();
        // The focused child has no title, so the expected title and process are those of its
        // top-level parent.
        QTest::newRow("input focus on an untitled child")
            << QByteArray("Editor – Fokus") << none << string << Pid::Self << none
            << Activation::FocusOnChild << QString("Editor – Fokus") << QString("=");
        // With neither _NET_ACTIVE_WINDOW nor the focus naming a window, the title and pid that
        // are set must not appear.
        QTest::newRow("nothing active") << QByteArray("Idle") << none << string << Pid::Self << none
                                        << Activation::NothingActive << QString() << QString();
        // The property still names the window's id after it is gone. The expected result is empty,
        // not an error.
        QTest::newRow("active window destroyed")
            << QByteArray("Closed") << none << string << Pid::Self << none
            << Activation::DestroyedWindow << QString() << QString();
    }

    void activeWindow()
    {
        QFETCH(QByteArray, netWmName);
        QFETCH(QByteArray, wmName);
        QFETCH(QByteArray, wmNameType);
        QFETCH(Pid, pid);
        QFETCH(QByteArray, clientMachine);
        QFETCH(Activation, activation);
        QFETCH(QString, title);
        QFETCH(QString, process);

        // Recorded at once, so cleanup destroys the window even if a later QVERIFY returns early.
        const xcb_window_t window = x.createWindow();
        windows.push_back(window);
        if (!netWmName.isNull()) {
            x.setText(window, "_NET_WM_NAME", "UTF8_STRING", netWmName.toStdString());
        }
        if (!wmName.isNull()) {
            // The row's type atom (STRING, UTF8_STRING or COMPOUND_TEXT) decides how the collector
            // must read these bytes.
            x.setText(window, "WM_NAME", wmNameType.constData(), wmName.toStdString());
        }
        switch (pid) {
        case Pid::None:
            break;
        case Pid::Self:
            x.setCardinal(window, "_NET_WM_PID", std::uint32_t(::getpid()));
            break;
        case Pid::Child:
            child.start("sleep", {"30"});
            QVERIFY(child.waitForStarted());
            x.setCardinal(window, "_NET_WM_PID", std::uint32_t(child.processId()));
            break;
        case Pid::OddChild: {
            // The name holds an ESC and U+202E, so the process name the collector reads contains
            // both.
            const QString copy = programs.filePath(QString::fromUtf8("sl\x1B"
                                                                     "eep\xE2\x80\xAE"
                                                                     "gnp.exe"));
            QVERIFY(QFile::copy(QStandardPaths::findExecutable("sleep"), copy));
            // Owner read and execute permissions are enough to start the copy.
            QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner));
            child.start(copy, {"30"});
            QVERIFY(child.waitForStarted());
            x.setCardinal(window, "_NET_WM_PID", std::uint32_t(child.processId()));
            break;
        }
        case Pid::Missing:
            x.setCardinal(window, "_NET_WM_PID", 0x7ffffffeu);
            break;
        case Pid::Zero:
            x.setCardinal(window, "_NET_WM_PID", 0);
            break;
        }
        if (!clientMachine.isNull()) {
            // Example: the Child row's "=" becomes QSysInfo::machineHostName(), while the remote
            // row passes its other host name through unchanged.
            const QByteArray machine =
                clientMachine == "=" ? QSysInfo::machineHostName().toUtf8() : clientMachine;
            x.setText(window, "WM_CLIENT_MACHINE", "STRING", machine.toStdString());
        }
        switch (activation) {
        case Activation::NetActive:
            x.setActiveWindow(window);
            break;
        case Activation::FocusOnChild: {
            // This child gets the focus. _NET_ACTIVE_WINDOW stays absent, as cleanup left it.
            const xcb_window_t inner = x.createWindow(window);
            windows.push_back(inner);
            x.focus(inner);
            break;
        }
        case Activation::NothingActive:
            x.setActiveWindow(XCB_WINDOW_NONE);
            x.focus(XCB_WINDOW_NONE);
            break;
        case Activation::DestroyedWindow:
            // Destroying the window after naming it leaves the property pointing at a dead id.
            // pop_back then keeps cleanup from destroying the window a second time.
            x.setActiveWindow(window);
            x.destroyWindow(window);
            windows.pop_back();
            break;
        }

        const SystemMetadata info = LinuxMetadataCollector().gatherSystemInfo();
        // QString::fromStdString would itself replace invalid bytes, so the raw bytes are checked
        // first.
        QVERIFY(isValidUtf8(info.activeWindow));
        QCOMPARE(QString::fromStdString(info.activeWindow), title);
        QCOMPARE(QString::fromStdString(info.activeProcess), process == "=" ? selfName() : process);
        QVERIFY(!info.hostname.empty());
    }

    // Qt's own top-level window is reported through both routes: first named by
    // _NET_ACTIVE_WINDOW, then through the input focus alone.
    void qtWindowIsReported()
    {
        if (!onQtConnection()) {
            QSKIP("needs the xcb platform");
        }
        const QString title = "Quorvex – Prüfung 報告";
        QWindow window;
        window.setTitle(title);
        window.resize(200, 100);
        window.show();
        // The window must be exposed before its winId is a mapped window on the server.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // On the xcb platform, winId is the X window id.
        x.setActiveWindow(xcb_window_t(window.winId()));
        SystemMetadata info = LinuxMetadataCollector().gatherSystemInfo();
        QCOMPARE(QString::fromStdString(info.activeWindow), title);
        QCOMPARE(QString::fromStdString(info.activeProcess), selfName());

        // With the property removed, only the input focus can identify the window.
        x.deleteProperty(x.root(), "_NET_ACTIVE_WINDOW");
        window.requestActivate();
        // The focus change arrives asynchronously, so this polls the server until it reports the
        // window focused.
        QTRY_COMPARE(x.focusedWindow(), xcb_window_t(window.winId()));
        info = LinuxMetadataCollector().gatherSystemInfo();
        QCOMPARE(QString::fromStdString(info.activeWindow), title);
        QCOMPARE(QString::fromStdString(info.activeProcess), selfName());
    }

    // Offscreen the collector opens its own connection from $DISPLAY. Changing the variable
    // therefore decides whether it reaches a server at all.
    void withoutXServer()
    {
        if (onQtConnection()) {
            QSKIP("Qt's own connection stays open");
        }
        const xcb_window_t window = x.createWindow();
        windows.push_back(window);
        x.setText(window, "_NET_WM_NAME", "UTF8_STRING", "Unseen");
        x.setActiveWindow(window);

        const QByteArray display = qgetenv("DISPLAY");
        // The guard puts DISPLAY back even if a QVERIFY below returns early.
        auto restore = qScopeGuard([&] { qputenv("DISPLAY", display); });
        qunsetenv("DISPLAY");
        // With no display, the window fields are empty, but the fields not read from X are still
        // filled.
        SystemMetadata info = LinuxMetadataCollector().gatherSystemInfo();
        QVERIFY(info.activeWindow.empty());
        QVERIFY(info.activeProcess.empty());
        QVERIFY(!info.hostname.empty());
        QCOMPARE(info.osName, std::string("Linux"));
        QVERIFY(!info.osVersion.empty());

        // The test expects no server to answer at :65000, so the connection fails.
        qputenv("DISPLAY", ":65000");
        info = LinuxMetadataCollector().gatherSystemInfo();
        QVERIFY(info.activeWindow.empty());

        qputenv("DISPLAY", display);
        // A new collector on the restored DISPLAY reads the window. This shows the empty results
        // above came only from the missing server.
        info = LinuxMetadataCollector().gatherSystemInfo();
        QCOMPARE(info.activeWindow, std::string("Unseen"));
    }

    // osVersionFrom takes the os-release text and the kernel release as plain strings, so these
    // rows need no files.
    void osVersionFrom_data()
    {
        QTest::addColumn<QByteArray>("osRelease");
        QTest::addColumn<QByteArray>("kernel");
        QTest::addColumn<QString>("version");

        const QByteArray debian = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                  "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n";
        QTest::newRow("Debian") << debian << QByteArray("6.1.0-18-amd64")
                                << QString(
                                       "Debian GNU/Linux 12 (bookworm) (Kernel 6.1.0-18-amd64)");
        // An empty kernel release drops the whole " (Kernel …)" suffix.
        QTest::newRow("no kernel release")
            << debian << QByteArray() << QString("Debian GNU/Linux 12 (bookworm)");
        // Inside single quotes, double quotes are kept literally.
        QTest::newRow("single quotes")
            << QByteArray("PRETTY_NAME='Arch \"Linux\"'\n") << QByteArray("6.9")
            << QString("Arch \"Linux\" (Kernel 6.9)");
        QTest::newRow("bare word") << QByteArray("PRETTY_NAME=Gentoo") << QByteArray("6.9")
                                   << QString("Gentoo (Kernel 6.9)");
        QTest::newRow("escapes") << QByteArray(
                                        "PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME \\\\ \\`x\\`\"")
                                 << QByteArray("6.9")
                                 << QString("Say \"hi\" $HOME \\ `x` (Kernel 6.9)");
        // The commented line is ignored and the CRs are stripped. Leading spaces and a trailing
        // comment are allowed. PRETTY_NAME_EXTRA is a different key, so "Two" is the last
        // assignment that counts.
        QTest::newRow("comments, CR LF, the last assignment wins")
            << QByteArray("# PRETTY_NAME=\"Commented\"\r\nPRETTY_NAME=\"One\"\r\n"
                          "  PRETTY_NAME=\"Two\" # note\r\nPRETTY_NAME_EXTRA=\"Three\"\r\n")
            << QByteArray("6.9") << QString("Two (Kernel 6.9)");
        // Without a usable PRETTY_NAME, the name falls back to "Linux".
        QTest::newRow("no PRETTY_NAME") << QByteArray("NAME=Foo\nID=foo\n") << QByteArray("6.9")
                                        << QString("Linux (Kernel 6.9)");
        QTest::newRow("empty PRETTY_NAME")
            << QByteArray("PRETTY_NAME=\"\"") << QByteArray("6.9") << QString("Linux (Kernel 6.9)");
        QTest::newRow("no file, no kernel") << QByteArray() << QByteArray() << QString("Linux");
        QTest::newRow("invalid UTF-8 replaced")
            << QByteArray("PRETTY_NAME=\"Linux \xff\"") << QByteArray("6.9\xc3")
            << QString("Linux \uFFFD (Kernel 6.9\uFFFD)");
        // The ESC, U+202E and \x01 are dropped, while the printable "[2J" stays.
        QTest::newRow("controls and an override dropped")
            << QByteArray("PRETTY_NAME=\"Deb\x1B[2Jian\xE2\x80\xAE"
                          "21\"")
            << QByteArray("6.9\x01") << QString("Deb[2Jian21 (Kernel 6.9)");
        // The name is cut to 127 é (254 bytes) and the kernel to 63 characters, each on a
        // character boundary.
        QTest::newRow("long name cut on a character boundary")
            << "PRETTY_NAME=\"" + QByteArray("é").repeated(200) + "\"" << QByteArray(100, 'k')
            << QString("é").repeated(127) + " (Kernel " + QString(63, 'k') + ")";
    }

    void osVersionFrom()
    {
        QFETCH(QByteArray, osRelease);
        QFETCH(QByteArray, kernel);
        QFETCH(QString, version);
        // Passing string_views with explicit sizes hands over every byte, including invalid and
        // control bytes.
        const std::string text = LinuxMetadataCollector::osVersionFrom(
            std::string_view(osRelease.constData(), std::size_t(osRelease.size())),
            std::string_view(kernel.constData(), std::size_t(kernel.size())));
        QVERIFY(isValidUtf8(text));
        QCOMPARE(QString::fromStdString(text), version);
    }
};

QTEST_MAIN(MetadataCollectorTest)
#include "MetadataCollectorTest.moc"
