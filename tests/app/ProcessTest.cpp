// Starts the real quorvex binary and checks what it writes and how it ends.

#include "QuorvexProcess.h"

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

using namespace quorvex::test;

namespace {

const QByteArray HelpHead =
    "\n"
    "Quorvex - Cross-Platform Screenshot & Issue Capture Tool\n"
    "\n"
    "Usage: Quorvex.exe [options]\n"
    "\n"
    "Options:\n"
    "  -?, -h, --help         Displays help on commandline options.\n"
    "  --help-all             Displays help, including generic Qt options.\n"
    "  -v, --version          Displays version information.\n"
    "  -c, --configure        Open the configuration window\n"
    "  --console              Run configuration in console mode (CLI)\n"
    "  -s, --capture          Trigger a screenshot capture\n";

const QByteArray GenericQtOptions =
    "\n"
    "Generic Qt Options:\n"
    "  -platform <name>     Set the platform plugin (e.g., windows, xcb, wayland)\n"
    "  -platformpluginpath <path>  Path to platform plugins\n"
    "  -plugin <path>        Load a plugin\n"
    "  -qmljsdebugger <port> Enable QML/JS debugger on specified port\n"
    "  -reverse              Use right-to-left layout\n"
    "  -session <name>       Restore from previous session\n"
    "  -style <style>        Set the application style (e.g., fusion, windows)\n"
    "  -stylesheet <file>    Apply a stylesheet to the application\n"
    "  -widgetcount          Print debug message about number of widgets\n"
    "  -qwindowgeometry <geometry>  Set window geometry\n"
    "  -qwindowicon <icon>   Set window icon\n"
    "  -qwindowtitle <title> Set window title\n"
    "  -display <display>    Set X display (X11 only)\n"
    "  -geometry <geometry>  Set window geometry (X11 only)\n"
    "  -font <font>          Set default font (X11 only)\n"
    "  -fn <font>            Set default font (X11 only)\n"
    "  -bg <color>          Set default background color (X11 only)\n"
    "  -fg <color>          Set default foreground color (X11 only)\n"
    "  -button <color>      Set default button color (X11 only)\n"
    "  -name <name>         Set application name (X11 only)\n"
    "  -title <title>       Set application title (X11 only)\n"
    "  -visual <visual>     Force use of a specific X visual (X11 only)\n"
    "  -ncols <count>       Limit number of colors in color cube (X11 only)\n"
    "  -cmap                Use private color map (X11 only)\n"
    "  -im <inputmethod>    Set input method (X11 only)\n"
    "  -inputstyle <style>   Set input method style (X11 only)\n"
    "  -nograb               Don't grab mouse/keyboard (X11 only)\n"
    "  -dograb               Grab mouse/keyboard (X11 only)\n"
    "  -sync                 Run in synchronous mode (X11 only)\n";

const QByteArray HelpTail = "\n"
                            "Default hotkey: Ctrl+Alt+S\n"
                            "\n"
                            "When triggered, Quorvex will:\n"
                            "  1. Allow you to select a screen region\n"
                            "  2. Prompt for an issue description\n"
                            "  3. Create an issue in your configured backlog (e.g., Trello)\n"
                            "\n";

const QByteArray Help = HelpHead + HelpTail;
const QByteArray HelpAll = HelpHead + GenericQtOptions + HelpTail;
const QByteArray Version = "Quorvex version 1.0.0\n";

} // namespace

class ProcessTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(!quorvexBinary().isEmpty(), "QUORVEX_BINARY is not set"); }

    void commandLineOutput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("expectedOut");
        QTest::addColumn<QByteArray>("expectedErr");
        QTest::addColumn<int>("exitCode");

        const QByteArray unknown = "Unknown option 'bogus'.\nUse --help for usage information.\n";

        QTest::newRow("--help") << QStringList{"--help"} << Help << QByteArray() << 0;
        QTest::newRow("-h") << QStringList{"-h"} << Help << QByteArray() << 0;
        QTest::newRow("-?") << QStringList{"-?"} << Help << QByteArray() << 0;
        QTest::newRow("--help-all") << QStringList{"--help-all"} << HelpAll << QByteArray() << 0;
        QTest::newRow("-v") << QStringList{"-v"} << Version << QByteArray() << 0;
        QTest::newRow("--version") << QStringList{"--version"} << Version << QByteArray() << 0;
        QTest::newRow("version first")
            << QStringList{"--version", "--help"} << Version << QByteArray() << 0;
        QTest::newRow("help first")
            << QStringList{"--help", "--version"} << Help << QByteArray() << 0;
        QTest::newRow("help with a command")
            << QStringList{"--help", "--capture"} << Help << QByteArray() << 0;
        // The help path makes no parser, so nothing else on the line can fail it.
        QTest::newRow("help after an unknown option")
            << QStringList{"--bogus", "-h"} << Help << QByteArray() << 0;
        QTest::newRow("help-all after options")
            << QStringList{"-s", "--help-all", "-v"} << HelpAll << QByteArray() << 0;
        QTest::newRow("unknown long option")
            << QStringList{"--bogus"} << QByteArray() << unknown << 1;
        QTest::newRow("unknown short option")
            << QStringList{"-x"} << QByteArray()
            << QByteArray("Unknown option 'x'.\nUse --help for usage information.\n") << 1;
        QTest::newRow("unknown option beside a command")
            << QStringList{"--capture", "--bogus"} << QByteArray() << unknown << 1;
        QTest::newRow("value on a flag") << QStringList{"--capture=now"} << QByteArray()
                                         << QByteArray("Unexpected value after '--capture'.\n"
                                                       "Use --help for usage information.\n")
                                         << 1;
        // Only the exact, case-sensitive argument is a help request.
        QTest::newRow("help in upper case")
            << QStringList{"--HELP"} << QByteArray()
            << QByteArray("Unknown option 'HELP'.\nUse --help for usage information.\n") << 1;
    }

    void commandLineOutput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, expectedOut);
        QFETCH(QByteArray, expectedErr);
        QFETCH(int, exitCode);

        QProcess process;
        process.start(quorvexBinary(), arguments);
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
        QVERIFY(process.waitForFinished(30000));

        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(afterSessionBanner(process.readAllStandardOutput()), expectedOut);
        QCOMPARE(process.readAllStandardError(), expectedErr);
        QCOMPARE(process.exitCode(), exitCode);
    }

    // A start that gets past the command line sits in its event loop (there is nothing to show
    // yet) until it is told to end; the queued commands run without harm.
    void startRunsEventLoop_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no options") << QStringList{};
        QTest::newRow("every command") << QStringList{"--configure", "-s", "-p", "--redo"};
    }

    void startRunsEventLoop()
    {
        QFETCH(QStringList, arguments);

        QProcess process;
        process.start(quorvexBinary(), arguments);
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));

        QByteArray out;
        while (!SessionBanner.match(QString::fromUtf8(out)).hasMatch()) {
            QVERIFY2(process.waitForReadyRead(30000), "no session banner");
            out += process.readAllStandardOutput();
        }
        // Still there a second later: it neither failed start-up nor left its loop.
        const bool finished = process.waitForFinished(1000);
        QByteArray err = process.readAllStandardError();
        QVERIFY2(!finished, err.constData());

        process.terminate();
        QVERIFY(process.waitForFinished(30000));
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        QCOMPARE(afterSessionBanner(out), QByteArray());
        // Start-up went through: the ready notice was shown, and nothing failed on the way.
        QVERIFY2(err.contains("Notification (0): Quorvex Ready: Press Ctrl+Alt+S to capture a "
                              "screenshot"),
                 err.constData());
        QVERIFY2(!err.contains("[Critical]") && !err.contains("[Fatal]") &&
                     !err.contains("Failed to"),
                 err.constData());
    }
};

QTEST_GUILESS_MAIN(ProcessTest)
#include "ProcessTest.moc"
