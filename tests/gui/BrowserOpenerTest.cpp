// The browser opener behind QDesktopServices::openUrl, with real opener programs: xdg-open on the
// PATH, or the browser $BROWSER names, as small scripts that keep the page they were given and
// exit as told.
#include "gui/BrowserOpener.h"
#include "EnvOverride.h"

#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorvex::gui;

class BrowserOpenerTest : public QObject {
    Q_OBJECT

private slots:
    void init() { BrowserOpener::install(); }
    void cleanup()
    {
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
    }
    void opensOrSaysItCouldNot_data();
    void opensOrSaysItCouldNot();
};

void BrowserOpenerTest::opensOrSaysItCouldNot_data()
{
    QTest::addColumn<QString>("program"); // the script's name: xdg-open on the PATH, or $BROWSER
    QTest::addColumn<int>("exitCode");    // -1: no script at all
    QTest::newRow("xdg-open opens") << "xdg-open" << 0;
    QTest::newRow("xdg-open finds no browser") << "xdg-open" << 3;
    QTest::newRow("$BROWSER opens") << "browser" << 0;
    QTest::newRow("$BROWSER fails") << "browser" << 1;
    QTest::newRow("no opener") << "xdg-open" << -1;
}

void BrowserOpenerTest::opensOrSaysItCouldNot()
{
    QFETCH(QString, program);
    QFETCH(int, exitCode);
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString given = bin.filePath("given");
    const QString script = bin.filePath(program);
    if (exitCode >= 0) {
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n")
                       .arg(given)
                       .arg(exitCode)
                       .toUtf8());
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // Only the script's folder: no xdg-open of the machine's is found.
    const EnvOverride path("PATH", bin.path().toLocal8Bit());
    const EnvOverride browser("BROWSER", program == "browser" ? script.toLocal8Bit() : "");

    QSignalSpy failed(BrowserOpener::instance(), &BrowserOpener::openFailed);
    const QUrl page("https://tracker.test/login/oauth/authorize?client_id=a%20b&state=x&y=%26");
    // The page is taken: the caller learns of a failure only from the signal.
    QVERIFY(QDesktopServices::openUrl(page));
    QVERIFY(failed.isEmpty());

    if (exitCode != 0) {
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toUrl(), page);
    } else {
        QTRY_VERIFY(BrowserOpener::instance()->findChildren<QProcess*>().isEmpty());
        QCoreApplication::processEvents();
        QVERIFY(failed.isEmpty());
    }
    if (exitCode >= 0) {
        // Given as the address it is, not decoded on the way.
        QFile file(given);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QUrl::fromEncoded(file.readAll(), QUrl::StrictMode), page);
    }
}

QTEST_MAIN(BrowserOpenerTest)
#include "BrowserOpenerTest.moc"
