// scripts/run-quorvex.sh with real X servers: its own private Xvfb when there is no usable
// display, the given display otherwise; nothing it starts outlives it, a session bus included.

#include "QuorvexProcess.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvex::test;

namespace {

const QByteArray UnknownOption = "Unknown option 'bogus'.\nUse --help for usage information.\n";

QString script()
{
    return qEnvironmentVariable("QUORVEX_SOURCE_DIR") + QStringLiteral("/scripts/run-quorvex.sh");
}

// Processes whose environment points into `folder`: the script hands its private Xvfb and
// quorvex an authority file there, so these are the ones it started.
QStringList processesUsing(const QString& folder)
{
    QStringList found;
    const QByteArray marker = "XAUTHORITY=" + folder.toLocal8Bit() + '/';
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QList<QByteArray> entries = environ.readAll().split('\0');
        for (const QByteArray& entry : entries) {
            if (entry.startsWith(marker)) {
                found << pid;
                break;
            }
        }
    }
    return found;
}

} // namespace

class RunScriptTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir scratch;

    QProcessEnvironment environment(const QString& display) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), scratch.path());
        env.remove(QStringLiteral("XAUTHORITY"));
        // No session bus, where dbus-x11 would autolaunch one for quorvex's display.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (display.isNull()) {
            env.remove(QStringLiteral("DISPLAY"));
        } else {
            env.insert(QStringLiteral("DISPLAY"), display);
        }
        return env;
    }

    void verifyNothingLeft()
    {
        QVERIFY2(processesUsing(scratch.path()).isEmpty(),
                 qPrintable(processesUsing(scratch.path()).join(QLatin1Char(' '))));
        QCOMPARE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        QVERIFY2(!quorvexBinary().isEmpty(), "QUORVEX_BINARY is not set");
        QVERIFY2(QFile::exists(script()), qPrintable(script()));
    }

    void privateXvfbWithoutDisplay_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("reason");

        QTest::newRow("no DISPLAY") << QString() << "No display found";
        QTest::newRow("empty DISPLAY") << QString("") << "No display found";
        QTest::newRow("dead DISPLAY") << QString(":4093") << "Display :4093 cannot be opened";
    }

    // quorvex gets as far as connecting to the private server (its parser runs after the
    // QApplication exists), then fails on the option; the script passes that failure on.
    void privateXvfbWithoutDisplay()
    {
        QFETCH(QString, display);
        QFETCH(QString, reason);

        QProcess process;
        process.setProcessEnvironment(environment(display));
        process.start(script(), {quorvexBinary(), QStringLiteral("--bogus")});
        QVERIFY(process.waitForFinished(60000));

        const QByteArray err = process.readAllStandardError();
        const QRegularExpression note(QStringLiteral("\\A%1: starting Quorvex inside a private "
                                                     "Xvfb on :(\\d+)\n")
                                          .arg(QRegularExpression::escape(reason)));
        const QRegularExpressionMatch match = note.match(QString::fromUtf8(err));
        QVERIFY2(match.hasMatch(), err.constData());
        QCOMPARE(err.mid(match.capturedLength()), UnknownOption);
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        verifyNothingLeft();
    }

    // A running quorvex is ended with the script, and its Xvfb after it. Right after the
    // banner the signal may come before quorvex has its handler: then the default action ends
    // it, and the script passes that on; once it is ready, it leaves through its exit path.
    void terminateEndsQuorvexAndXvfb_data()
    {
        QTest::addColumn<QByteArray>("waitFor"); // on quorvex's output before the signal
        QTest::newRow("right after the banner") << QByteArray("=== Quorvex Session Started");
        QTest::newRow("once ready") << QByteArray("Notification (0): Quorvex Ready");
    }

    void terminateEndsQuorvexAndXvfb()
    {
        QFETCH(QByteArray, waitFor);
        const bool ready = waitFor.contains("Ready");

        QProcess process;
        process.setProcessEnvironment(environment(QString()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(script(), {quorvexBinary()});
        QVERIFY(process.waitForStarted());
        // A failed wait must not leave quorvex and its Xvfb running.
        auto stop = qScopeGuard([&] {
            process.terminate();
            process.waitForFinished(30000);
        });

        QByteArray output;
        while (!output.contains(waitFor)) {
            QVERIFY2(process.waitForReadyRead(60000), output.constData());
            output += process.readAll();
        }
        QVERIFY(!processesUsing(scratch.path()).isEmpty());

        process.terminate();
        QVERIFY(process.waitForFinished(30000));
        output += process.readAll();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        const bool exitPath = process.exitCode() == 0 && output.contains("Received SIGTERM");
        if (ready) {
            QVERIFY2(exitPath, output.constData());
        } else {
            QVERIFY2(exitPath || process.exitCode() == 128 + 15, output.constData());
        }
        verifyNothingLeft();
    }

    void usableDisplayIsUsedDirectly()
    {
        QProcess xvfb;
        xvfb.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("640x480x24")});
        QVERIFY2(xvfb.waitForStarted(), qPrintable(xvfb.errorString()));
        QByteArray number;
        while (!number.endsWith('\n')) {
            QVERIFY2(xvfb.waitForReadyRead(30000), xvfb.readAllStandardError().constData());
            number += xvfb.readAllStandardOutput();
        }
        const QString display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

        QProcess process;
        // A desktop brings its own session bus; this display has none for quorvex to autolaunch.
        process.setProcessEnvironment(withoutSessionBus(environment(display)));
        process.start(script(), {quorvexBinary(), QStringLiteral("--bogus")});
        const bool finished = process.waitForFinished(60000);
        xvfb.terminate();
        xvfb.waitForFinished(30000);

        QVERIFY(finished);
        QCOMPARE(process.readAllStandardError(), UnknownOption);
        QCOMPARE(process.exitCode(), 1);
        verifyNothingLeft();
    }

    void missingBinaryIsReported()
    {
        QProcess process;
        process.setProcessEnvironment(environment(QString()));
        process.start(script(), {QStringLiteral("/nonexistent/quorvex"), QStringLiteral("-s")});
        QVERIFY(process.waitForFinished(30000));

        QCOMPARE(process.readAllStandardError(),
                 QByteArray("Quorvex binary not found or not executable: /nonexistent/quorvex "
                            "(build it first)\n"));
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
        QCOMPARE(process.exitCode(), 1);
        verifyNothingLeft();
    }

    // scripts/run-sanitized-tests.sh against a stub ctest: a first run whose results the table
    // gives (name, then "pass", "fail" or "crash": failed with LeakSanitizer's tracer crash in its
    // own output), then at most one second run of exactly the crashed tests, which decides for
    // them alone.
    void sanitizedTestsRerunOnlyTracerCrashes_data()
    {
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<int>("rerunCode");
        QTest::addColumn<QString>("rerun"); // the -R pattern; empty: no second run
        QTest::addColumn<bool>("passes");

        QTest::newRow("all pass") << QStringList{"a", "pass", "b", "pass"} << 0 << "" << true;
        QTest::newRow("a tracer crash, then a pass")
            << QStringList{"a", "pass", "b", "crash"} << 0 << "^(b)$" << true;
        QTest::newRow("a tracer crash, then a failure")
            << QStringList{"a", "crash"} << 8 << "^(a)$" << false;
        QTest::newRow("two tracer crashes")
            << QStringList{"a", "crash", "b.c", "crash"} << 0 << "^(a|b\\.c)$" << true;
        QTest::newRow("an own failure beside another test's tracer crash")
            << QStringList{"a", "fail", "b", "crash"} << 0 << "" << false;
        QTest::newRow("an own failure, the crash text in a passed test")
            << QStringList{"a", "fail", "b", "pass-with-crash-text"} << 0 << "" << false;
        QTest::newRow("an own failure alone") << QStringList{"a", "fail"} << 0 << "" << false;
    }

    void sanitizedTestsRerunOnlyTracerCrashes()
    {
        QFETCH(QStringList, results);
        QFETCH(int, rerunCode);
        QFETCH(QString, rerun);
        QFETCH(bool, passes);

        QTemporaryDir stub;
        QVERIFY(stub.isValid());
        const QDir dir(stub.path());
        QVERIFY(dir.mkdir(QStringLiteral("build")));

        QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite>\n");
        bool anyFailed = false;
        for (qsizetype i = 0; i + 1 < results.size(); i += 2) {
            const QString& kind = results[i + 1];
            const bool failed = kind == "fail" || kind == "crash";
            anyFailed = anyFailed || failed;
            const QString output =
                kind == "fail"   ? QStringLiteral("FAIL!  : Test::case() Compared values differ\n")
                : kind == "pass" ? QStringLiteral("PASS   : Test::case()\n")
                                 : QStringLiteral("Totals: 3 passed, 0 failed\nTracer caught "
                                                  "signal 11\n==7==LeakSanitizer has encountered "
                                                  "a fatal error.\n");
            xml += QStringLiteral("<testcase name=\"%1\" status=\"%2\">%3<system-out>%4"
                                  "</system-out></testcase>\n")
                       .arg(results[i], failed ? "fail" : "run",
                            failed ? "<failure message=\"\"/>" : "", output);
        }
        xml += QStringLiteral("</testsuite>\n");

        // The first run writes the results and fails when any test did; a run with -R is the
        // second. Every call is noted.
        const QString script =
            QStringLiteral("#!/bin/sh\n"
                           "echo \"$*\" >>'%1/calls'\n"
                           "case \" $* \" in *' -R '*) exit %2;; esac\n"
                           "while [ $# -gt 0 ]; do\n"
                           "    [ \"$1\" = --output-junit ] && cp '%1/results.xml' \"$2\"\n"
                           "    shift\n"
                           "done\n"
                           "exit %3\n")
                .arg(stub.path())
                .arg(rerunCode)
                .arg(anyFailed ? 8 : 0);
        QFile ctest(dir.filePath(QStringLiteral("ctest")));
        QVERIFY(ctest.open(QIODevice::WriteOnly));
        ctest.write(script.toUtf8());
        ctest.close();
        QVERIFY(ctest.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QFile file(dir.filePath(QStringLiteral("results.xml")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(xml.toUtf8());
        file.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), stub.path() + QLatin1Char(':') + env.value("PATH"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("sh"),
                      {qEnvironmentVariable("QUORVEX_SOURCE_DIR") +
                           QStringLiteral("/scripts/run-sanitized-tests.sh"),
                       dir.filePath(QStringLiteral("build")), QStringLiteral("2")});
        QVERIFY(process.waitForFinished(30000));
        const QByteArray output = process.readAll();

        QFile calls(dir.filePath(QStringLiteral("calls")));
        QVERIFY(calls.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(calls.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty() && lines[0].contains(QStringLiteral("--output-junit")),
                 output.constData());
        if (rerun.isEmpty()) {
            QVERIFY2(lines.size() == 1, output.constData());
        } else {
            QVERIFY2(lines.size() == 2, output.constData());
            QVERIFY2(lines[1].endsWith(QStringLiteral(" -R ") + rerun), qPrintable(lines[1]));
        }
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2((process.exitCode() == 0) == passes, output.constData());
    }
};

QTEST_GUILESS_MAIN(RunScriptTest)
#include "RunScriptTest.moc"
