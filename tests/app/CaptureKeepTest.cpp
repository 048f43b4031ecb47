// How one capture is kept before it is filed, in-process with the real overlay, describe dialog,
// store and providers: the profile chosen before a Retake, a save that fails, and the name of the
// temporary file an online-only filing sends.

#include "app/Application.h"
#include "FilingFixture.h"

#include "config/ConfigManager.h"
#include "providers/Provider.h"

#include "FakeTracker.h"
#include "FileSizeLimit.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

using namespace quorvex;
using namespace quorvex::test;

namespace {

const QPoint DragFrom(20, 30);
const QPoint DragTo(220, 180);

const QString ContentsPath = QStringLiteral("^/repos/[^/]+/[^/]+/contents/quorvex/screenshots/");

} // namespace

class CaptureKeepTest : public QObject {
    Q_OBJECT

    FakeTracker fake;

    // The GitHub profile "gh" (active) and the Trello profile "board".
    static void configure(StorageMode mode, const std::string& format = "png")
    {
        AppConfig config;
        config.profiles["gh"] = githubProfile("gh");
        config.profiles["board"] = trelloProfile("board");
        config.activeProfile = "gh";
        config.storageMode = mode;
        config.screenshotFormat = format;
        QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());
    }

    static std::string activeProfile()
    {
        const auto config = ConfigManager::instance().getConfig();
        return config ? config.value().activeProfile : std::string("<no configuration>");
    }

private slots:
    void initTestCase() { startFake(fake); }

    void init() { beginCleanRun(fake); }

    void cleanup() { endCleanRun(); }

    // The profile chosen in the dialog before a Retake is the active one from then on, even
    // when the capture is then abandoned.
    void profileChosenBeforeARetakeBecomesActive()
    {
        configure(StorageMode::both);
        Application app;
        QVERIFY(app.initialize());
        loggedNotices.clear();

        UiScript script;
        script.drag(DragFrom, DragTo);
        script.dialog(QStringLiteral("Another tracker"), QStringLiteral("retakeButton"),
                      QStringLiteral("board"));
        script.escapeOverlay();
        app.captureScreenshot();
        QVERIFY(script.finished());

        QCOMPARE(activeProfile(), std::string("board"));
        QVERIFY(app.currentProvider());
        QCOMPARE(app.currentProvider()->type(), std::string("trello"));
        QCOMPARE(int(storedRecords().size()), 0);
        QCOMPARE(int(fake.requests().size()), 0);
        QCOMPARE(noticesOf(loggedNotices), QStringList());
    }

    // A capture that cannot be written (the disk is full) is reported with the system's cause
    // and filed nowhere, whether it goes to the store or to a temporary file for an online-only
    // filing; what was typed is not lost: the next capture's dialog starts with it.
    void failedSaveIsReported_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("message"); // a prefix
        QTest::newRow("in the store")
            << int(StorageMode::both) << QStringLiteral("Failed to save screenshot: ");
        QTest::newRow("temporary file") << int(StorageMode::onlineOnly)
                                        << QStringLiteral("Failed to save temporary screenshot");
    }

    void failedSaveIsReported()
    {
        QFETCH(int, mode);
        QFETCH(QString, message);
        configure(StorageMode(mode));
        Application app;
        QVERIFY(app.initialize());
        loggedNotices.clear();

        std::unique_ptr<FileSizeLimit> full;
        UiScript script;
        script.drag(DragFrom, DragTo);
        script.onDialog([&full](QWidget* dialog) {
            full = std::make_unique<FileSizeLimit>(1);
            auto* field = dialog->findChild<QTextEdit*>(QStringLiteral("inputField"));
            auto* submit = dialog->findChild<QPushButton*>(QStringLiteral("submitButton"));
            if (!field || !submit) {
                static_cast<QDialog*>(dialog)->reject();
                return;
            }
            QTest::keyClicks(field, QStringLiteral("Nowhere to keep it"));
            QTest::mouseClick(submit, Qt::LeftButton);
        });
        app.captureScreenshot();
        full.reset();
        QVERIFY(script.finished());

        const QStringList notices = noticesOf(loggedNotices);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].startsWith(notice(NotificationType::Error, "Error", message)) &&
                     notices[0].contains(QString::fromLocal8Bit(std::strerror(EFBIG))) &&
                     notices[0].endsWith("\nThe description is kept for the next capture."),
                 qPrintable(notices[0]));
        QCOMPARE(int(storedRecords().size()), 0);
        QCOMPARE(temporaryFiles(), QStringList());
        QCOMPARE(int(fake.requests().size()), 0);

        UiScript again;
        again.drag(DragFrom, DragTo);
        again.dialog(QStringLiteral("Kept after all"), QStringLiteral("submitButton"));
        app.captureScreenshot();
        QVERIFY(again.finished());
        QCOMPARE(again.seen.front().text, QStringLiteral("Nowhere to keep it"));
        // Kept, the screenshot takes its description along: the one after starts empty.
        UiScript third;
        third.drag(DragFrom, DragTo);
        third.onDialog([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
        app.captureScreenshot();
        QVERIFY(third.finished());
        QCOMPARE(third.seen.front().text, QString());
    }

    // The format "jpeg" names its temporary file ".jpg", the name the tracker then shows.
    void jpegTemporaryFileIsNamedJpg()
    {
        configure(StorageMode::onlineOnly, "jpeg");
        Application app;
        QVERIFY(app.initialize());

        UiScript script;
        script.drag(DragFrom, DragTo);
        script.dialog(QStringLiteral("As a JPEG"), QStringLiteral("submitButton"));
        app.captureScreenshot();
        QVERIFY(script.finished());

        const auto uploads = fake.requests("PUT", ContentsPath);
        QCOMPARE(uploads.size(), 1);
        QVERIFY2(QRegularExpression(ContentsPath + R"(temp_screenshot_\d{8}_\d{6}\.jpg$)")
                     .match(uploads[0].path)
                     .hasMatch(),
                 qPrintable(uploads[0].path));
        const QByteArray image =
            QByteArray::fromBase64(uploads[0].json()["content"].toString().toLatin1());
        QVERIFY(image.startsWith("\xFF\xD8\xFF"));
        QCOMPARE(QImage::fromData(image).size(), QSize(200, 150));
        QCOMPARE(int(storedRecords().size()), 0);
        QCOMPARE(temporaryFiles(), QStringList());
    }
};

QTEST_MAIN(CaptureKeepTest)
#include "CaptureKeepTest.moc"
