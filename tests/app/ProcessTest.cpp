// Starts the real quorvex binary and checks what it writes and how it ends.

#include "OddFiles.h"
#include "QuorvexProcess.h"

#include "config/ConfigManager.h"

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <csignal>
#include <filesystem>

using namespace quorvex::test;

namespace {

// The test compares help output byte for byte, so HelpHead must match the program's text exactly,
// including the blank lines before and after the usage line; any change in wording or spacing
// there has to be made here too.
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

// Only --help-all prints this block. It goes between head and tail, so plain help and full help
// differ by exactly these lines.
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

// Both help forms end with this shared tail, which closes with an empty line.
const QByteArray HelpTail = "\n"
                            "Default hotkey: Ctrl+Alt+S\n"
                            "\n"
                            "When triggered, Quorvex will:\n"
                            "  1. Allow you to select a screen region\n"
                            "  2. Prompt for an issue description\n"
                            "  3. Create an issue in your configured backlog (e.g., Trello)\n"
                            "\n";

// Help joins the head and the tail directly. HelpAll below puts GenericQtOptions between them, so
// a row expecting one can never pass with the other.
const QByteArray Help = HelpHead + HelpTail;
const QByteArray HelpAll = HelpHead + GenericQtOptions + HelpTail;
// This single line is the whole standard output for -v and --version. The rows below also expect
// it whenever a version flag comes before any help flag.
const QByteArray Version = "Quorvex version 1.0.0\n";

} // namespace

// Starts the binary named by quorvexBinary() as a child process with a chosen environment. It
// compares standard output after the session banner, standard error, exit status and exit code
// against exact expectations. Command-line rows are built once per display setting by
// addCommandLineRows.
class ProcessTest : public QObject {
    Q_OBJECT

private slots:
    // Every test starts the binary. Without a path each one would fail on start, so the run stops
    // here with the reason.
    void initTestCase() { QVERIFY2(!quorvexBinary().isEmpty(), "QUORVEX_BINARY is not set"); }

    // Every row twice: offscreen, and with no display at all, where nothing of this may need one.
    void commandLineOutput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("expectedOut");
        QTest::addColumn<QByteArray>("expectedErr");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("display");

        // Every row is added twice, once as "offscreen: --help" and once as "no display: --help",
        // for example. The prefix keeps the row names unique, and the expectations are identical
        // in both passes.
        for (const bool display : {true, false}) {
            addCommandLineRows(display ? "offscreen: " : "no display: ", display);
        }
    }

    void commandLineOutput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, expectedOut);
        QFETCH(QByteArray, expectedErr);
        QFETCH(int, exitCode);
        QFETCH(bool, display);

        QProcess process;
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With display false, withoutDisplay strips the display settings from a copy of the
        // environment. Identical expectations then show that help, version and option errors never
        // need a display.
        process.setProcessEnvironment(display ? environment : withoutDisplay(environment));
        process.start(quorvexBinary(), arguments);
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
        // The 30-second bound makes a child stuck in its event loop fail the row instead of
        // hanging the run.
        QVERIFY(process.waitForFinished(30000));

        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // afterSessionBanner drops the banner printed at start, so only what follows it counts.
        // Standard error is compared whole.
        QCOMPARE(afterSessionBanner(process.readAllStandardOutput()), expectedOut);
        QCOMPARE(process.readAllStandardError(), expectedErr);
        QCOMPARE(process.exitCode(), exitCode);
    }

    // Only the GUI needs a display; a start that would show it says why it cannot, and a
    // platform named on the command line counts as Qt counts it.
    void guiStartWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // A null QString leaves DISPLAY unset, while QString("") sets it to an empty value. Both
        // rows expect the same "DISPLAY is empty" reason.
        QTest::addColumn<QString>("display"); // the DISPLAY variable; null: unset
        QTest::addColumn<QByteArray>("reason");

        const QByteArray unset = "no display is set (DISPLAY is empty)";
        QTest::newRow("no options") << QStringList{} << QString() << unset;
        QTest::newRow("a command") << QStringList{"--capture"} << QString() << unset;
        QTest::newRow("empty DISPLAY") << QStringList{"-p"} << QString("") << unset;
        QTest::newRow("dead DISPLAY")
            << QStringList{} << QString(":4093") << QByteArray("display :4093 cannot be opened");
        // The command-line -display beats the environment's DISPLAY, so the reason names :4094,
        // not :4093.
        QTest::newRow("dead -display over a dead DISPLAY")
            << QStringList{"-display", ":4094", "--redo"} << QString(":4093")
            << QByteArray("display :4094 cannot be opened");
        // Naming xcb explicitly does not skip the check. With DISPLAY unset, the reason is the
        // same as with no options at all.
        QTest::newRow("-platform xcb") << QStringList{"-platform", "xcb"} << QString() << unset;
        // Set, but no X server could take them: Qt's platform would end the process.
        QTest::newRow("garbage DISPLAY") << QStringList{} << QString("garbage")
                                         << QByteArray("display garbage cannot be opened");
        QTest::newRow("DISPLAY without a number")
            << QStringList{} << QString(":abc") << QByteArray("display :abc cannot be opened");
        // The blank value is quoted as it stands, which leaves three spaces between "display" and
        // "cannot".
        QTest::newRow("blank DISPLAY")
            << QStringList{} << QString(" ") << QByteArray("display   cannot be opened");
    }

    void guiStartWithoutDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, display);
        QFETCH(QByteArray, reason);

        // DISPLAY is always removed first and put back only for non-null rows. This way the row
        // alone decides what the child sees, whatever the test's own environment holds.
        QProcessEnvironment environment = withoutDisplay(QProcessEnvironment::systemEnvironment());
        if (!display.isNull()) {
            environment.insert(QStringLiteral("DISPLAY"), display);
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(quorvexBinary(), arguments);
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
        QVERIFY(process.waitForFinished(30000));

        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(afterSessionBanner(process.readAllStandardOutput()), QByteArray());
        // The message wraps the row's reason in a fixed lead-in and tail. A normal exit with code
        // 1 means the program chose to stop; it did not crash.
        QCOMPARE(process.readAllStandardError(),
                 "Quorvex needs a display: " + reason +
                     ". Without one, --console configures a profile.\n");
        QCOMPARE(process.exitCode(), 1);
    }

    // A live server with one screen: a display naming another screen of it cannot be used.
    void screenBeyondTheServer()
    {
        // The script under QUORVEX_SOURCE_DIR must set DISPLAY for the inner sh. That shell
        // appends ".5" to it and execs the binary passed as $0, so the program sees screen 5 of a
        // live server.
        const QString withXvfb = qEnvironmentVariable("QUORVEX_SOURCE_DIR") +
                                 QStringLiteral("/tests/support/with-xvfb.sh");
        QProcess process;
        process.setProcessEnvironment(withoutDisplay(QProcessEnvironment::systemEnvironment()));
        process.start(withXvfb,
                      {QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("DISPLAY=\"$DISPLAY.5\" exec \"$0\""), quorvexBinary()});
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
        QVERIFY(process.waitForFinished(60000));

        const QString err = QString::fromUtf8(process.readAllStandardError());
        // The server number is not fixed, hence \d+. \A and \z anchor the whole of standard error,
        // so any extra line fails the match.
        const QRegularExpression expected(
            QStringLiteral("\\AQuorvex needs a display: display :\\d+\\.5 cannot be opened \\(its "
                           "server has no screen 5\\)\\. Without one, --console configures a "
                           "profile\\.\n\\z"));
        QVERIFY2(expected.match(err).hasMatch(), qPrintable(err));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
    }

    // A platform that needs no display server is taken as it is named.
    void offscreenNamedOnTheCommandLine()
    {
        QProcess process;
        process.setProcessEnvironment(withoutDisplay(QProcessEnvironment::systemEnvironment()));
        // offscreen needs no display server, so the start passes the display check and reaches the
        // parser. The parser rejects --bogus with the usual unknown-option text and exit code 1.
        process.start(quorvexBinary(), {"-platform", "offscreen", "--bogus"});
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.readAllStandardError(),
                 QByteArray("Unknown option 'bogus'.\nUse --help for usage information.\n"));
        QCOMPARE(process.exitCode(), 1);
    }

private:
    static void addCommandLineRows(const QByteArray& prefix, bool display)
    {
        const QByteArray unknown = "Unknown option 'bogus'.\nUse --help for usage information.\n";
        // The prefixed name is a temporary QByteArray. Its constData stays valid only until the
        // end of the full expression that calls newRow.
        auto newRow = [&](const char* name) -> QTestData& {
            return QTest::newRow((prefix + name).constData());
        };

        newRow("--help") << QStringList{"--help"} << Help << QByteArray() << 0 << display;
        newRow("-h") << QStringList{"-h"} << Help << QByteArray() << 0 << display;
        newRow("-?") << QStringList{"-?"} << Help << QByteArray() << 0 << display;
        newRow("--help-all") << QStringList{"--help-all"} << HelpAll << QByteArray() << 0
                             << display;
        newRow("-v") << QStringList{"-v"} << Version << QByteArray() << 0 << display;
        newRow("--version") << QStringList{"--version"} << Version << QByteArray() << 0 << display;
        // When both help and version appear, the one that comes first decides. This holds for
        // separate arguments and inside a short-option group: "-vh" prints the version, "-hv" and
        // "-sh" print help.
        newRow("version first") << QStringList{"--version", "--help"} << Version << QByteArray()
                                << 0 << display;
        newRow("-vh") << QStringList{"-vh"} << Version << QByteArray() << 0 << display;
        newRow("-hv") << QStringList{"-hv"} << Help << QByteArray() << 0 << display;
        newRow("help inside a group of commands")
            << QStringList{"-sh"} << Help << QByteArray() << 0 << display;
        newRow("help first") << QStringList{"--help", "--version"} << Help << QByteArray() << 0
                             << display;
        newRow("help with a command")
            << QStringList{"--help", "--capture"} << Help << QByteArray() << 0 << display;
        // The help path makes no parser, so nothing else on the line can fail it.
        newRow("help after an unknown option")
            << QStringList{"--bogus", "-h"} << Help << QByteArray() << 0 << display;
        // -s before --help-all does not stop full help, and the -v after it has no effect because
        // a help flag came first.
        newRow("help-all after options")
            << QStringList{"-s", "--help-all", "-v"} << HelpAll << QByteArray() << 0 << display;
        // For an unknown option, standard output stays empty, standard error names the option
        // without its dashes, and the exit code is 1.
        newRow("unknown long option")
            << QStringList{"--bogus"} << QByteArray() << unknown << 1 << display;
        newRow("unknown short option")
            << QStringList{"-x"} << QByteArray()
            << QByteArray("Unknown option 'x'.\nUse --help for usage information.\n") << 1
            << display;
        newRow("unknown option beside a command")
            << QStringList{"--capture", "--bogus"} << QByteArray() << unknown << 1 << display;
        // A value attached to a flag that takes none is its own error, with its own message.
        newRow("value on a flag") << QStringList{"--capture=now"} << QByteArray()
                                  << QByteArray("Unexpected value after '--capture'.\n"
                                                "Use --help for usage information.\n")
                                  << 1 << display;
        // Only the exact, case-sensitive argument is a help request.
        newRow("help in upper case")
            << QStringList{"--HELP"} << QByteArray()
            << QByteArray("Unknown option 'HELP'.\nUse --help for usage information.\n") << 1
            << display;
    }

private slots:
    // A start that gets past the command line sits in its event loop (there is nothing to show
    // yet) until it is told to end; the queued commands run without harm.
    void startRunsEventLoop_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no options") << QStringList{};
        // All commands at once must still reach the event loop and run harmlessly while the
        // process waits to be ended.
        QTest::newRow("every command") << QStringList{"--configure", "-s", "-p", "--redo"};
    }

    void startRunsEventLoop()
    {
        QFETCH(QStringList, arguments);

        QProcess process;
        process.start(quorvexBinary(), arguments);
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));

        QByteArray out;
        // Standard output is gathered until the banner matches. Each wait is bounded, so a silent
        // child fails with "no session banner" instead of hanging.
        while (!SessionBanner.match(QString::fromUtf8(out)).hasMatch()) {
            QVERIFY2(process.waitForReadyRead(30000), "no session banner");
            out += process.readAllStandardOutput();
        }
        // Still there a second later: it neither failed start-up nor left its loop.
        const bool finished = process.waitForFinished(1000);
        QByteArray err = process.readAllStandardError();
        QVERIFY2(!finished, err.constData());

        // terminate sends SIGTERM on Unix. Output written up to the exit is then added to what was
        // already read.
        process.terminate();
        QVERIFY(process.waitForFinished(30000));
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        QCOMPARE(afterSessionBanner(out), QByteArray());
        // Start-up went through: the ready notice was shown, and nothing failed on the way.
        // The offscreen platform has no global hotkeys, so the notice names none.
        QVERIFY2(err.contains("Notification (0): Quorvex Ready: Capture a screenshot from the "
                              "tray menu"),
                 err.constData());
        // Any critical or fatal log line, or any "Failed to" message, means a start-up step failed
        // even though the process kept running.
        QVERIFY2(!err.contains("[Critical]") && !err.contains("[Fatal]") &&
                     !err.contains("Failed to"),
                 err.constData());
    }

    // A huge one ended every start with "Failed to initialize GUI: std::bad_alloc". Whatever
    // stands in its place, the start goes through on the defaults, says why once (a link to
    // nothing is no file at all), and SIGTERM still ends the program.
    void startWithAnOddBehaviorFile_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("cause");
        for (const auto& odd : OddFileKinds) {
            // An empty cause marks the dangling link: no warning is expected, and the count below
            // must be 0. A huge sparse file reports the 4096-byte limit, and every other kind
            // reports "not a regular file".
            const char* cause = odd.kind == OddFile::DanglingLink ? ""
                                : odd.kind == OddFile::HugeSparse
                                    ? "larger than the limit of 4096 bytes"
                                    : "not a regular file";
            QTest::newRow(odd.name) << int(odd.kind) << QString::fromLatin1(cause);
        }
    }

    void startWithAnOddBehaviorFile()
    {
        QFETCH(int, kind);
        QFETCH(QString, cause);
        const std::filesystem::path behavior =
            quorvex::ConfigManager::getConfigDir() / "behavior.json";
        QVERIFY(plantOddFile(behavior, OddFile(kind)));

        QuorvexProcess quorvex;
        QVERIFY2(quorvex.start(QProcessEnvironment::systemEnvironment()),
                 qPrintable(quorvex.errorString()));
        const QRegularExpression ready(QStringLiteral(R"(Notification \(0\): Quorvex Ready: )"));
        QVERIFY2(quorvex.waitForReady(ready), quorvex.stderrText().constData());
        // The cause is escaped and goes at the end of the pattern. MultilineOption lets ^ match
        // the start of each warning line in standard error.
        const QRegularExpression ignored(
            QStringLiteral(R"(^\[Warning\] Ignoring unreadable .*/behavior\.json: .*%1)")
                .arg(QRegularExpression::escape(cause)),
            QRegularExpression::MultilineOption);
        QCOMPARE(quorvex.count(ignored), cause.isEmpty() ? 0 : 1);
        QVERIFY2(!quorvex.stderrText().contains("Failed to"), quorvex.stderrText().constData());

        ::kill(static_cast<pid_t>(quorvex.pid()), SIGTERM);
        QVERIFY(quorvex.waitUntil([&] { return !quorvex.isRunning(); }, StepTimeoutMs));
        QCOMPARE(quorvex.child().exitStatus(), QProcess::NormalExit);
        QCOMPARE(quorvex.child().exitCode(), 0);
        // The error_code overload of remove does not throw if the file is already gone. For a
        // link, it removes the link itself.
        std::error_code ec;
        std::filesystem::remove(behavior, ec);
    }
};

// QTEST_GUILESS_MAIN runs the test under a QCoreApplication, so the test process itself needs no
// display, and the no-display rows are not affected by it.
QTEST_GUILESS_MAIN(ProcessTest)
#include "ProcessTest.moc"
