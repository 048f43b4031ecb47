/*
 * Tests three ways of reading the command line. findInfoRequest scans a raw argv for help or
 * version requests. parseCommandLine turns the arguments into CommandLineOptions, or into an error
 * message. findHandOverOptions reads options from a raw argv before any application object exists.
 * The Argv helper builds the argc/argv pair that main receives, so the two raw-argv functions are
 * called exactly as main would call them. handOverOptions checks each early read it accepts
 * against the full parser, and the last test pins the version string.
 */
#include "app/CommandLine.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTest>

#include <optional>
#include <vector>

using quorvex::CommandLineOptions;
using quorvex::InfoRequest;

// Registers InfoRequest with Qt's metatype system, so it can serve as a QTest data column and
// QFETCH can read it back.
Q_DECLARE_METATYPE(quorvex::InfoRequest)

namespace {

// A command line as main is handed it, program name first.
class Argv {
public:
    // Encodes each argument as UTF-8 into storage, then collects a pointer to each one and ends
    // the list with a null pointer; for {"quorvex", "-s"}, count() is 2 and values() holds two
    // pointers and a null, as a real argv has argv[argc] == nullptr.
    explicit Argv(const QStringList& arguments)
    {
        for (const QString& argument : arguments) {
            storage.push_back(argument.toUtf8());
        }
        for (const QByteArray& argument : storage) {
            pointers.push_back(argument.constData());
        }
        pointers.push_back(nullptr);
    }
    // Not copyable: values() hands out pointers tied to this object's storage, so each Argv stays
    // where it was built while those pointers are in use.
    Argv(const Argv&) = delete;
    Argv& operator=(const Argv&) = delete;

    int count() const { return static_cast<int>(storage.size()); }
    // The pointers stay valid only as long as this Argv and its storage live.
    const char* const* values() const { return pointers.data(); }

private:
    std::vector<QByteArray> storage;
    std::vector<const char*> pointers;
};

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void findInfoRequest_data()
    {
        // The whole argv, program name first.
        QTest::addColumn<QStringList>("argv");
        QTest::addColumn<InfoRequest>("expected");

        QTest::newRow("no arguments") << QStringList{"quorvex"} << InfoRequest::None;
        QTest::newRow("commands only")
            << QStringList{"quorvex", "--capture", "-p"} << InfoRequest::None;
        // -v comes before --help-all, so the result is Version: the first help or version argument
        // decides, not the broadest one.
        QTest::newRow("first of several decides")
            << QStringList{"quorvex", "--capture", "-v", "--help-all"} << InfoRequest::Version;
        QTest::newRow("help-all") << QStringList{"quorvex", "--help-all"} << InfoRequest::HelpAll;
        QTest::newRow("-?") << QStringList{"quorvex", "-?"} << InfoRequest::Help;
        QTest::newRow("case matters")
            << QStringList{"quorvex", "--Help", "-V"} << InfoRequest::None;
        // Each entry only resembles a help or version option: it has a value, an extra word, a
        // trailing space or an unknown letter, or it is a letter group behind two dashes, so none
        // of them counts.
        QTest::newRow("whole argument only")
            << QStringList{"quorvex", "--help=yes", "--versions", "-h ", "-vx", "--hv"}
            << InfoRequest::None;
        // A group of short options as the parser reads it: its first help or version letter.
        QTest::newRow("-vh") << QStringList{"quorvex", "-vh"} << InfoRequest::Version;
        // The same two letters as the row above, in the other order; h comes first here, so the
        // result is Help.
        QTest::newRow("-hv") << QStringList{"quorvex", "-hv"} << InfoRequest::Help;
        QTest::newRow("help inside commands")
            << QStringList{"quorvex", "-sp?c"} << InfoRequest::Help;
        // A lone command before the group does not stop the scan; the v in the later group -rv
        // still counts.
        QTest::newRow("group after a lone command")
            << QStringList{"quorvex", "-s", "-rv"} << InfoRequest::Version;
        QTest::newRow("commands only in a group")
            << QStringList{"quorvex", "-sprc"} << InfoRequest::None;
        // Qt's own single-dash options hold these letters but are no group.
        QTest::newRow("Qt's options")
            << QStringList{"quorvex", "-stylesheet", "x.qss", "-visual", "-platformpluginpath"}
            << InfoRequest::None;
        // The single element is argv[0], the program name, so "--help" there is skipped and
        // nothing is found.
        QTest::newRow("program name is no argument") << QStringList{"--help"} << InfoRequest::None;
    }

    void findInfoRequest()
    {
        QFETCH(QStringList, argv);
        QFETCH(InfoRequest, expected);

        const Argv args(argv);

        QCOMPARE(quorvex::findInfoRequest(args.count(), args.values()), expected);
    }

    void parseCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Set options as letters: c configure, k console, s capture, p select-profile, r redo.
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("hasCommand");
        QTest::addColumn<QString>("word");

        QTest::newRow("nothing") << QStringList{} << "" << false << "settings";
        QTest::newRow("configure") << QStringList{"-c"} << "c" << true << "settings";
        QTest::newRow("console is no command")
            << QStringList{"--console"} << "k" << false << "settings";
        // The rows fix the priority behind commandWord regardless of argument order: capture over
        // select-profile, select-profile over settings, and settings over redo.
        QTest::newRow("capture wins over redo")
            << QStringList{"--redo", "--capture"} << "sr" << true << "capture";
        QTest::newRow("select-profile before configure")
            << QStringList{"--configure", "-p"} << "cp" << true << "select-profile";
        QTest::newRow("configure before redo")
            << QStringList{"-r", "--configure"} << "cr" << true << "settings";
        QTest::newRow("redo") << QStringList{"-r"} << "r" << true << "redo";
        QTest::newRow("compacted short options") << QStringList{"-sp"} << "sp" << true << "capture";
        QTest::newRow("all of them")
            << QStringList{"-c", "--console", "-s", "--select-profile", "--redo"} << "ckspr" << true
            << "capture";
    }

    // Prepends a program name, because the parser takes the whole command line. It then builds the
    // flag letters in the fixed order c, k, s, p, r, so a row's string does not depend on argument
    // order; {"--redo", "--capture"} gives "sr".
    void parseCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, options);
        QFETCH(bool, hasCommand);
        QFETCH(QString, word);

        const auto result =
            quorvex::parseCommandLine(QStringList{QStringLiteral("quorvex")} + arguments);
        QVERIFY2(result.isSuccess(), qPrintable(result.isError() ? result.error() : QString()));
        const quorvex::CommandLineOptions& parsed = result.value();

        QString set;
        set += parsed.configure ? QStringLiteral("c") : QString();
        set += parsed.console ? QStringLiteral("k") : QString();
        set += parsed.capture ? QStringLiteral("s") : QString();
        set += parsed.selectProfile ? QStringLiteral("p") : QString();
        set += parsed.redo ? QStringLiteral("r") : QString();
        QCOMPARE(set, options);
        // --console sets a flag but is no command, so hasCommand is false while the word falls
        // back to "settings".
        QCOMPARE(parsed.hasCommand(), hasCommand);
        QCOMPARE(quorvex::commandWord(parsed), word);
    }

    void parseErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");

        QTest::newRow("unknown long") << QStringList{"--bogus"} << "Unknown option 'bogus'.";
        QTest::newRow("unknown inside compacted") << QStringList{"-sz"} << "Unknown option 'z'.";
        // --redo takes no value, so "=1" makes the parse fail with this message.
        QTest::newRow("value on a flag")
            << QStringList{"--redo=1"} << "Unexpected value after '--redo'.";
    }

    void parseErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);

        const auto parsed =
            quorvex::parseCommandLine(QStringList{QStringLiteral("quorvex")} + arguments);
        QVERIFY(parsed.isError());
        QCOMPARE(parsed.error(), error);
    }

    // Read before any application object exists: where it takes a command line, the parser must
    // read the very same options from it; anything it cannot be sure of is left to the parser.
    void handOverOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("taken");

        QTest::newRow("capture") << QStringList{"--capture"} << true;
        QTest::newRow("every short one") << QStringList{"-s", "-p", "-c", "-r"} << true;
        QTest::newRow("every long one")
            << QStringList{"--redo", "--configure", "--select-profile"} << true;
        QTest::newRow("compacted") << QStringList{"-rpc"} << true;
        QTest::newRow("repeated") << QStringList{"-r", "--redo", "-rr"} << true;
        // Two dashes before a one-letter name are still accepted by the early read, and the parser
        // must read it as -p.
        QTest::newRow("short name after two dashes") << QStringList{"--p"} << true;

        QTest::newRow("no arguments") << QStringList{} << false;
        QTest::newRow("console") << QStringList{"--console"} << false;
        // --console next to -s makes the early read decline the whole line, even though a command
        // is present.
        QTest::newRow("console beside a command") << QStringList{"-s", "--console"} << false;
        // Qt's own options, with or without a value, make the early read decline and leave the
        // line to the parser.
        QTest::newRow("Qt's platform") << QStringList{"-platform", "offscreen", "-s"} << false;
        QTest::newRow("Qt's display, two dashes") << QStringList{"--display", ":0", "-p"} << false;
        QTest::newRow("positional") << QStringList{"-s", "picture.png"} << false;
        QTest::newRow("end of options") << QStringList{"-s", "--"} << false;
        QTest::newRow("lone dash") << QStringList{"-", "-s"} << false;
        QTest::newRow("empty argument") << QStringList{"-s", ""} << false;
        QTest::newRow("value on a flag") << QStringList{"--capture=now"} << false;
        QTest::newRow("unknown inside compacted") << QStringList{"-sz"} << false;
        QTest::newRow("long name after one dash") << QStringList{"-capture"} << false;
        QTest::newRow("upper case") << QStringList{"-S"} << false;
        QTest::newRow("trailing space") << QStringList{"--redo "} << false;
    }

    // Runs the early read on the raw argv first. Rows it declines end after the has_value check.
    // For the rows it accepts, the parser must succeed on the same line and agree on every flag,
    // and the early options must hold a command.
    void handOverOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, taken);

        const QStringList argv = QStringList{QStringLiteral("quorvex")} + arguments;
        const Argv args(argv);

        const std::optional<CommandLineOptions> early =
            quorvex::findHandOverOptions(args.count(), args.values());
        QCOMPARE(early.has_value(), taken);
        if (!taken) {
            return;
        }
        const auto parsed = quorvex::parseCommandLine(argv);
        QVERIFY2(parsed.isSuccess(), qPrintable(parsed.isError() ? parsed.error() : QString()));
        QCOMPARE(early->configure, parsed.value().configure);
        QCOMPARE(early->console, parsed.value().console);
        QCOMPARE(early->capture, parsed.value().capture);
        QCOMPARE(early->selectProfile, parsed.value().selectProfile);
        QCOMPARE(early->redo, parsed.value().redo);
        QVERIFY(early->hasCommand());
    }

    // Pins the exact version string returned by getVersion.
    void version() { QCOMPARE(quorvex::getVersion(), QStringLiteral("1.0.0")); }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
