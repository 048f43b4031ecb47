#include "CommandLine.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTest>

#include <vector>

using quorvex::CommandLineOptions;
using quorvex::InfoRequest;

Q_DECLARE_METATYPE(quorvex::InfoRequest)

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
        QTest::newRow("first of several decides")
            << QStringList{"quorvex", "--capture", "-v", "--help-all"} << InfoRequest::Version;
        QTest::newRow("help-all") << QStringList{"quorvex", "--help-all"} << InfoRequest::HelpAll;
        QTest::newRow("-?") << QStringList{"quorvex", "-?"} << InfoRequest::Help;
        QTest::newRow("case matters")
            << QStringList{"quorvex", "--Help", "-V"} << InfoRequest::None;
        QTest::newRow("whole argument only")
            << QStringList{"quorvex", "--help=yes", "--versions", "-hv", "-h "}
            << InfoRequest::None;
        QTest::newRow("program name is no argument") << QStringList{"--help"} << InfoRequest::None;
    }

    void findInfoRequest()
    {
        QFETCH(QStringList, argv);
        QFETCH(InfoRequest, expected);

        std::vector<QByteArray> storage;
        for (const QString& argument : argv) {
            storage.push_back(argument.toUtf8());
        }
        std::vector<const char*> pointers;
        pointers.reserve(storage.size() + 1);
        for (const QByteArray& argument : storage) {
            pointers.push_back(argument.constData());
        }
        pointers.push_back(nullptr);

        QCOMPARE(quorvex::findInfoRequest(static_cast<int>(storage.size()), pointers.data()),
                 expected);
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
        QCOMPARE(parsed.hasCommand(), hasCommand);
        QCOMPARE(quorvex::commandWord(parsed), word);
    }

    void parseErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");

        QTest::newRow("unknown long") << QStringList{"--bogus"} << "Unknown option 'bogus'.";
        QTest::newRow("unknown inside compacted") << QStringList{"-sz"} << "Unknown option 'z'.";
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

    void version() { QCOMPARE(quorvex::getVersion(), QStringLiteral("1.0.0")); }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
