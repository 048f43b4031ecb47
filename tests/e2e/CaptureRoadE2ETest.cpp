// The whole capture road of the real quorvex on the test's private Xvfb, with trayer as the tray
// host and a profile pointed at the fake tracker: xdotool presses the capture hotkey, drags a
// rectangle over windows of known colours, types a description and presses Return; the tracker
// must receive the issue with the system information and exactly the selected pixels, and the
// store must hold the record naming the profile. Then the redo hotkey reopens that submission
// on the same profile: the issue is updated where the tracker can update one, else a new one is
// filed beside it, and the same record names the outcome.

#include "config/ConfigManager.h"
#include "gui/GalleryModel.h"
#include "storage/ScreenshotStore.h"

#include "Diagnostics.h"
#include "FakeTracker.h"

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>
#include <QTest>
#include <QUrlQuery>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/types.h>

// After Qt's headers: it brings in Xlib's macros.
#include "E2ESupport.h"

using namespace quorvex;
using namespace quorvex::e2e;
using quorvex::test::FakeDefaults;
using quorvex::test::FakeTracker;
using quorvex::test::RecordedRequest;
namespace fs = std::filesystem;

namespace {

// A filing's notice: its title and the remote id its message names.
const QRegularExpression
    FiledNotice(QStringLiteral(R"(^\[Debug\] Notification \(\d+\): (Issue (?:Created|Updated)): )"
                               R"(Issue (?:created|updated): (\S+) \()"),
                QRegularExpression::MultilineOption);
const QRegularExpression ErrorNotice(QStringLiteral(R"(^\[Debug\] Notification \(\d+\): Error: )"),
                                     QRegularExpression::MultilineOption);

// The known picture under the drag: four areas of distinct colours meeting at Seam.
// Low on the screen: quorvex may open its 900x600 main window at the top-left corner.
const QRect Pattern(100, 640, 400, 300);
const QPoint Seam(300, 790);
const QList<QColor> Colours{QColor(0xd0, 0x20, 0x20), QColor(0x20, 0xb0, 0x30),
                            QColor(0x30, 0x40, 0xe0), QColor(0xf0, 0xe0, 0x10)};
// Across the seam, so the image must be cut from the right place and not only be the right size.
const QPoint DragFrom(220, 730);
const QPoint DragTo(410, 870);

QColor expectedAt(const QPoint& screenPoint)
{
    const int column = screenPoint.x() < Seam.x() ? 0 : 1;
    const int row = screenPoint.y() < Seam.y() ? 0 : 1;
    return Colours[row * 2 + column];
}

// Everything a request carries as text, decoded: its body, its query and a form body's fields.
QString textOf(const RecordedRequest& request)
{
    QString text = QString::fromUtf8(request.body);
    for (const auto& [key, value] : request.queryItems) {
        text += QLatin1Char('\n') + value;
    }
    if (request.header("Content-Type").startsWith("application/x-www-form-urlencoded")) {
        const QUrlQuery form(QString::fromUtf8(request.body));
        for (const auto& [key, value] : form.queryItems(QUrl::FullyDecoded)) {
            text += QLatin1Char('\n') + value;
        }
    }
    for (const auto& part : request.parts) {
        if (part.fileName.isEmpty()) {
            text += QLatin1Char('\n') + QString::fromUtf8(part.body);
        }
    }
    return text;
}

// The image file the tracker received: a GitHub contents PUT carries it in base64, the others as
// the multipart part "file".
QImage receivedImage(const RecordedRequest& request)
{
    if (request.parts.isEmpty()) {
        const QByteArray content = request.json().object().value("content").toString().toLatin1();
        return QImage::fromData(QByteArray::fromBase64(content));
    }
    for (const auto& part : request.parts) {
        if (part.name == QLatin1String("file")) {
            return QImage::fromData(part.body);
        }
    }
    return {};
}

std::vector<ScreenshotRecord> storedRecords()
{
    // A store of its own, opened now: it reads what quorvex wrote, never an earlier cache.
    ScreenshotStore store(ConfigManager::getScreenshotsDir());
    auto list = store.listScreenshots();
    return list ? list.value() : std::vector<ScreenshotRecord>{};
}

// Empty when `image` is exactly the pixels of the screen rectangle `selected`.
QString mismatchWith(const QImage& image, const QRect& selected)
{
    if (image.size() != selected.size()) {
        return QStringLiteral("the image is %1x%2, not %3x%4")
            .arg(image.width())
            .arg(image.height())
            .arg(selected.width())
            .arg(selected.height());
    }
    for (int yy = 0; yy < image.height(); ++yy) {
        for (int xx = 0; xx < image.width(); ++xx) {
            const QColor expected = expectedAt(selected.topLeft() + QPoint(xx, yy));
            if (image.pixelColor(xx, yy) != expected) {
                return QStringLiteral("pixel %1,%2 is %3, not %4")
                    .arg(xx)
                    .arg(yy)
                    .arg(image.pixelColor(xx, yy).name(), expected.name());
            }
        }
    }
    return {};
}

// The titles of the open issues (or cards) the tracker holds, in the order it made them.
QStringList openTitles(const QJsonObject& state, const QString& provider)
{
    QStringList titles;
    if (provider == "github") {
        for (const QJsonValue repo : state["github"]["repos"].toArray()) {
            for (const QJsonValue issue : repo["issues"].toArray()) {
                if (issue["state"].toString() == QLatin1String("open")) {
                    titles << issue["title"].toString();
                }
            }
        }
    } else if (provider == "jira") {
        // Jira issues cannot be closed through this road: every one held counts.
        for (const QJsonValue site : state["atlassian"]["sites"].toArray()) {
            for (const QJsonValue issue : site["issues"].toArray()) {
                titles << issue["summary"].toString();
            }
        }
    } else {
        for (const QJsonValue card : state["trello"]["cards"].toArray()) {
            if (!card["closed"].toBool()) {
                titles << card["name"].toString();
            }
        }
    }
    return titles;
}

// What a restarted gallery's Select All and Upload Selected would file.
std::vector<std::string> offeredForUpload()
{
    gui::GalleryModel gallery;
    gallery.setEntries(storedRecords());
    gallery.selectAll();
    return gallery.selectedToUpload();
}

QStringList temporaryScreenshots()
{
    const QDir dir(QString::fromStdString(ConfigManager::getScreenshotsDir().string()));
    return dir.entryList({QStringLiteral("temp_screenshot_*")}, QDir::Files);
}

// The profile "e2e-<provider>" at the fake tracker, active, in this storage mode.
AppConfig configFor(const QString& provider, StorageMode mode)
{
    const std::string profileName = "e2e-" + provider.toStdString();
    StringMap credentials;
    if (provider == "github") {
        credentials = {{"access_token", FakeDefaults::githubToken},
                       {"owner", FakeDefaults::githubOwner},
                       {"repo", FakeDefaults::githubRepo}};
    } else if (provider == "jira") {
        credentials = {{"access_token", FakeDefaults::jiraToken},
                       {"cloud_id", FakeDefaults::jiraCloudId},
                       {"project_id", FakeDefaults::jiraProjectId},
                       {"issue_type_id", FakeDefaults::jiraTaskTypeId}};
    } else {
        credentials = {{"api_key", FakeDefaults::trelloKey},
                       {"token", FakeDefaults::trelloToken},
                       {"board_id", FakeDefaults::trelloBoardId},
                       {"list_id", FakeDefaults::trelloListId}};
    }
    AppConfig config;
    config.profiles[profileName] = {profileName, provider.toStdString(), credentials, {}};
    config.activeProfile = profileName;
    config.storageMode = mode;
    return config;
}

} // namespace

// A helper's failed check ends the test function at once, not after the next long wait.
#define STOP_IF_FAILED()                                                                           \
    do {                                                                                           \
        if (QTest::currentTestFailed()) {                                                          \
            return;                                                                                \
        }                                                                                          \
    } while (false)

class CaptureRoadE2ETest : public QObject, private Desktop {
    Q_OBJECT

private:
    FakeTracker fake;
    QProcessEnvironment env;
    QList<Window> patternWindows;

    // The title and the message of every filing notice, in order.
    QList<QStringList> filedNotices() const
    {
        QList<QStringList> notices;
        for (auto it = FiledNotice.globalMatch(QString::fromUtf8(quorvex.stderrText()));
             it.hasNext();) {
            const auto match = it.next();
            notices << QStringList{match.captured(1), match.captured(2)};
        }
        return notices;
    }

    QByteArray diagnostics() const { return diagnosticsOf(quorvex, fake); }

    // The number of the last request the fake has recorded: what arrives later comes after it.
    int lastSeq() const
    {
        const auto all = fake.requests();
        return all.isEmpty() ? 0 : all.last().seq;
    }

    QList<RecordedRequest> requestsAfter(int seq, const QByteArray& method,
                                         const QString& pathPattern) const
    {
        QList<RecordedRequest> found = fake.requests(method, pathPattern);
        found.removeIf([seq](const RecordedRequest& request) { return request.seq <= seq; });
        return found;
    }

    Window overlay() const { return x.overlayOf(quorvex.pid()); }

    // The describe dialog has a fixed width of 500 (the notices are narrower).
    Window describeDialog() const
    {
        return x.topLevelOf(quorvex.pid(), [](const QRect& r) { return r.width() == 500; });
    }

    // There is no window manager: should the dialog not take the keyboard itself, give it.
    bool awaitKeyboard(Window window)
    {
        const QDeadlineTimer deadline(StepTimeoutMs);
        while (x.inputFocus() != window) {
            if (deadline.hasExpired()) {
                return false;
            }
            if (!waitUntil([&] { return x.inputFocus() == window; }, 1000)) {
                xdotool({"windowfocus", QString::number(window)});
            }
        }
        return true;
    }

    void drag(const QPoint& from, const QPoint& to)
    {
        const QPoint middle = (from + to) / 2;
        QVERIFY(
            xdotool({"mousemove", "--sync", QString::number(from.x()), QString::number(from.y())}));
        QVERIFY(xdotool({"mousedown", "1"}));
        QVERIFY(xdotool(
            {"mousemove", "--sync", QString::number(middle.x()), QString::number(middle.y())}));
        QVERIFY(xdotool({"mousemove", "--sync", QString::number(to.x()), QString::number(to.y())}));
        QVERIFY(xdotool({"mouseup", "1"}));
    }

    // Waits for the dialog, then types into it as a user does: the keys (to move in the
    // text, or none), the text, Return.
    void describe(const QStringList& keys, const QString& text)
    {
        Window dialog = 0;
        QVERIFY2(waitUntil([&] { return (dialog = describeDialog()) != 0; }, StepTimeoutMs),
                 "no describe dialog appeared\n" + diagnostics());
        QVERIFY2(awaitKeyboard(dialog), "the describe dialog never got the keyboard");
        for (const QString& key : keys) {
            QVERIFY(xdotool({"key", key}));
        }
        QVERIFY(xdotool({"type", "--delay", "20", text}));
        QVERIFY(xdotool({"key", "Return"}));
        QVERIFY2(waitUntil([this] { return describeDialog() == 0; }, StepTimeoutMs),
                 "Return did not close the dialog\n" + diagnostics());
    }

    // quorvex started, the pattern in view, and a capture of it described with `text`.
    void startAndCapture(const QString& text)
    {
        QVERIFY2(quorvex.start(env), qPrintable(quorvex.errorString()));
        QVERIFY2(quorvex.waitForReady(ReadyNotice), diagnostics().constData());
        // Nothing of quorvex's covers the pattern before the capture.
        QVERIFY2(waitUntil(
                     [this] {
                         return x.pixelAt(DragFrom) == expectedAt(DragFrom) &&
                                x.pixelAt(DragTo - QPoint(1, 1)) == expectedAt(DragTo);
                     },
                     StartTimeoutMs),
                 "something covers the pattern\n" + diagnostics());
        QVERIFY(xdotool({"key", "ctrl+alt+s"}));
        QVERIFY2(waitUntil([this] { return overlay() != 0; }, StepTimeoutMs),
                 "the hotkey showed no overlay\n" + diagnostics());
        drag(DragFrom, DragTo);
        STOP_IF_FAILED();
        describe({}, text);
    }

    // Until the expected number of filing notices, or an error notice, has appeared.
    void waitForFiled(int expected)
    {
        QVERIFY2(waitUntil(
                     [&] {
                         return filedNotices().size() >= expected || count(ErrorNotice) > 0 ||
                                !quorvex.isRunning();
                     },
                     StartTimeoutMs),
                 "no filing notice\n" + diagnostics());
        QVERIFY2(filedNotices().size() == expected && count(ErrorNotice) == 0,
                 diagnostics().constData());
    }

private slots:
    void initTestCase()
    {
        const QString missing = missingPrerequisite(x);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY2(fake.start(), qPrintable(fake.errorString()));

        env = withoutSessionBus(fake.processEnvironment());
        QVERIFY(startTray(QDir::temp().filePath("trayer-capture.log"), env));

        const int left = Seam.x() - Pattern.left();
        const int top = Seam.y() - Pattern.top();
        const int right = Pattern.right() + 1 - Seam.x();
        const int bottom = Pattern.bottom() + 1 - Seam.y();
        patternWindows << x.showArea({Pattern.left(), Pattern.top(), left, top}, Colours[0])
                       << x.showArea({Seam.x(), Pattern.top(), right, top}, Colours[1])
                       << x.showArea({Pattern.left(), Seam.y(), left, bottom}, Colours[2])
                       << x.showArea({Seam.x(), Seam.y(), right, bottom}, Colours[3]);
        for (const QPoint& p : {DragFrom, DragTo - QPoint(1, 1)}) {
            QVERIFY2(waitUntil([&] { return x.pixelAt(p) == expectedAt(p); }, StepTimeoutMs),
                     "the pattern is not on screen");
        }
    }

    void cleanup() { quorvex.stop(); }

    void cleanupTestCase() { stopChild(trayer); }

    // A capture filed through the hotkey, then the redo hotkey on the same profile: the tracker's
    // answer to an update decides whether the issue is updated or a new one is filed.
    void filesCaptureThenRedo_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("createMethod"); // the request that files the issue
        QTest::addColumn<QString>("createPath");
        QTest::addColumn<QString>("imagePath");  // the request that carries the screenshot
        QTest::addColumn<QString>("redoMethod"); // the request the redo files with
        QTest::addColumn<QString>("redoPath");
        QTest::addColumn<QString>("redoNotice");
        // Whether the redo's request carries the stored screenshot as the new image of the
        // issue; on GitHub that file is committed already, under the same name.
        QTest::addColumn<bool>("redoSendsImage");
        QTest::addColumn<bool>("earlierStays"); // the tracker holds both issues afterwards

        QTest::newRow("GitHub") << "github"
                                << "POST"
                                << "^/repos/quorvex-tester/screenshots/issues$"
                                << "^/repos/quorvex-tester/screenshots/contents/"
                                << "PATCH"
                                << "^/repos/quorvex-tester/screenshots/issues/1$"
                                << "Issue Updated" << false << false;
        // Jira issues cannot be updated: a new issue is filed and the earlier one stays.
        QTest::newRow("Jira") << "jira"
                              << "POST"
                              << "^/ex/jira/[^/]+/rest/api/3/issue$"
                              << "/rest/api/3/issue/[^/]+/attachments$"
                              << "POST"
                              << "^/ex/jira/[^/]+/rest/api/3/issue$"
                              << "Issue Created" << true << true;
        QTest::newRow("Trello") << "trello"
                                << "POST"
                                << "^/1/cards$"
                                << "^/1/cards/[^/]+/attachments$"
                                << "PUT"
                                << "^/1/cards/[^/]+$"
                                << "Issue Updated" << true << false;
    }

    void filesCaptureThenRedo()
    {
        QFETCH(QString, provider);
        QFETCH(QString, createMethod);
        QFETCH(QString, createPath);
        QFETCH(QString, imagePath);
        QFETCH(QString, redoMethod);
        QFETCH(QString, redoPath);
        QFETCH(QString, redoNotice);
        QFETCH(bool, redoSendsImage);
        QFETCH(bool, earlierStays);

        fake.reset();
        std::error_code ec;
        fs::remove_all(ConfigManager::getScreenshotsDir(), ec);

        const std::string profileName = "e2e-" + provider.toStdString();
        const AppConfig config = configFor(provider, StorageMode::both);
        QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());
        // The redo below is pressed with the default shortcut.
        QCOMPARE(config.editLastSubmissionShortcut.toString(), std::string("Ctrl+Alt+Z"));

        // The capture: hotkey, drag, describe.
        const QString firstText = QStringLiteral("Save button hidden behind the footer");
        startAndCapture(firstText);
        STOP_IF_FAILED();
        waitForFiled(1);
        STOP_IF_FAILED();
        QCOMPARE(filedNotices()[0][0], QStringLiteral("Issue Created"));

        const auto created = fake.requests(createMethod.toLatin1(), createPath);
        QVERIFY2(created.size() == 1, diagnostics().constData());
        const QString createdText = textOf(created.first());
        QVERIFY2(createdText.contains(firstText), qPrintable(createdText));
        QVERIFY2(createdText.contains(QSysInfo::machineHostName()), qPrintable(createdText));

        // The screenshot reached the tracker, and it is exactly the selected pixels.
        const QByteArray imageMethod = provider == "github" ? "PUT" : "POST";
        const auto images = fake.requests(imageMethod, imagePath);
        QVERIFY2(images.size() == 1, diagnostics().constData());
        const QRect selected = QRect(DragFrom, DragTo - QPoint(1, 1));
        const QString wrongImage = mismatchWith(receivedImage(images.first()), selected);
        QVERIFY2(wrongImage.isEmpty(), qPrintable(wrongImage));

        // The record learns its upload information once the filing has ended.
        std::vector<ScreenshotRecord> records;
        QVERIFY2(waitUntil(
                     [&] {
                         records = storedRecords();
                         return records.size() == 1 && records[0].uploadInfo.has_value();
                     },
                     StepTimeoutMs),
                 diagnostics().constData());
        QCOMPARE(records.size(), size_t(1));
        QCOMPARE(records[0].description, firstText.toStdString());
        QVERIFY(records[0].uploadInfo.has_value());
        QCOMPARE(records[0].uploadInfo->profileName, profileName);
        QCOMPARE(records[0].uploadInfo->providerType, provider.toStdString());
        QVERIFY(!records[0].uploadInfo->remoteId.empty());
        QCOMPARE(records[0].uploadInfo->remoteId, filedNotices()[0][1].toStdString());
        const ScreenshotRecord first = records[0];

        // The redo: the dialog reopens with the earlier words, which the user extends.
        // Requests are told apart by their place in the log, not by clearing it.
        const int beforeRedo = lastSeq();
        QVERIFY(xdotool({"key", "ctrl+alt+z"}));
        const QString addedText = QStringLiteral(", also on the settings page");
        describe({"ctrl+End"}, addedText);
        STOP_IF_FAILED();
        const QString secondText = firstText + addedText;
        waitForFiled(2);
        STOP_IF_FAILED();
        QCOMPARE(filedNotices()[1][0], redoNotice);

        const auto filings = requestsAfter(beforeRedo, redoMethod.toLatin1(), redoPath);
        QVERIFY2(filings.size() == 1, diagnostics().constData());
        QVERIFY2(filings[0].status >= 200 && filings[0].status < 300, diagnostics().constData());
        const QString filedText = textOf(filings.first());
        QVERIFY2(filedText.contains(secondText), qPrintable(filedText));
        QVERIFY2(filedText.contains(QSysInfo::machineHostName()), qPrintable(filedText));
        if (redoPath != createPath) {
            QVERIFY2(requestsAfter(beforeRedo, "POST", createPath).isEmpty(),
                     diagnostics().constData());
        }
        // Nothing is deleted, and nothing else is edited (a GitHub close is an edit too).
        QVERIFY2(requestsAfter(beforeRedo, "DELETE", ".").isEmpty(), diagnostics().constData());
        QVERIFY2(requestsAfter(beforeRedo, "PATCH", ".").size() == (redoMethod == "PATCH" ? 1 : 0),
                 diagnostics().constData());
        if (redoSendsImage) {
            const auto redoImages = requestsAfter(beforeRedo, imageMethod, imagePath);
            QVERIFY2(redoImages.size() == 1, diagnostics().constData());
            QVERIFY(redoImages[0].seq > filings[0].seq);
            const QString wrongRedoImage = mismatchWith(receivedImage(redoImages[0]), selected);
            QVERIFY2(wrongRedoImage.isEmpty(), qPrintable(wrongRedoImage));
        }

        const QStringList expectedTitles =
            earlierStays ? QStringList{firstText, secondText} : QStringList{secondText};
        QCOMPARE(openTitles(fake.state(), provider), expectedTitles);

        // The same record, with the new words and upload information naming the issue that
        // the redo filed or updated.
        const std::string redoneId = filedNotices()[1][1].toStdString();
        QVERIFY2(waitUntil(
                     [&] {
                         records = storedRecords();
                         return records.size() == 1 && records[0].uploadInfo &&
                                records[0].uploadInfo->uploadedAt > first.uploadInfo->uploadedAt;
                     },
                     StepTimeoutMs),
                 diagnostics().constData());
        const ScreenshotRecord& redone = records[0];
        QCOMPARE(redone.id, first.id);
        QCOMPARE(redone.filename, first.filename);
        QCOMPARE(redone.description, secondText.toStdString());
        QVERIFY(redone.isUploaded);
        QCOMPARE(redone.uploadInfo->profileName, profileName);
        QCOMPARE(redone.uploadInfo->providerType, provider.toStdString());
        QCOMPARE(redone.uploadInfo->remoteId, redoneId);
        QCOMPARE(redone.uploadInfo->remoteId == first.uploadInfo->remoteId,
                 redoNotice == QLatin1String("Issue Updated"));
    }

    // The program ends while the tracker holds the screenshot back, after it created the issue:
    // killed outright, or asked to end by SIGTERM. The record on disk names the issue; online
    // only, it stands for the temporary file, which the next start removes. After the restart the
    // gallery offers nothing to upload, and the tracker holds one issue, never two.
    void endedWhileScreenshotIsSent_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("createPath");
        QTest::addColumn<QString>("imageMethod");
        QTest::addColumn<QString>("imagePath");

        const struct {
            const char* provider;
            const char* createPath;
            const char* imageMethod;
            const char* imagePath;
        } trackers[] = {
            {"github", "^/repos/quorvex-tester/screenshots/issues$", "PUT",
             "^/repos/quorvex-tester/screenshots/contents/"},
            {"jira", "^/ex/jira/[^/]+/rest/api/3/issue$", "POST",
             "/rest/api/3/issue/[^/]+/attachments$"},
            {"trello", "^/1/cards$", "POST", "^/1/cards/[^/]+/attachments$"},
        };
        for (const auto& t : trackers) {
            for (const auto& [modeName, mode] :
                 {std::pair{"both", StorageMode::both}, {"online only", StorageMode::onlineOnly}}) {
                for (const auto& [signalName, number] :
                     {std::pair{"SIGKILL", SIGKILL}, {"SIGTERM", SIGTERM}}) {
                    QTest::addRow("%s, %s, %s", t.provider, modeName, signalName)
                        << t.provider << int(mode) << number << t.createPath << t.imageMethod
                        << t.imagePath;
                }
            }
        }
    }

    void endedWhileScreenshotIsSent()
    {
        QFETCH(QString, provider);
        QFETCH(int, mode);
        QFETCH(int, signalNumber);
        QFETCH(QString, createPath);
        QFETCH(QString, imageMethod);
        QFETCH(QString, imagePath);
        const bool online = StorageMode(mode) == StorageMode::onlineOnly;

        fake.reset();
        std::error_code ec;
        fs::remove_all(ConfigManager::getScreenshotsDir(), ec);
        QVERIFY(ConfigManager::instance()
                    .saveConfig(configFor(provider, StorageMode(mode)))
                    .isSuccess());
        fake.holdNext(imageMethod.toLatin1(), imagePath, 600000);
        const QString text = QStringLiteral("Filed once, whatever happens");
        startAndCapture(text);
        STOP_IF_FAILED();
        QVERIFY2(
            waitUntil([&] { return !fake.requests(imageMethod.toLatin1(), imagePath).isEmpty(); },
                      StartTimeoutMs),
            "the screenshot was never sent\n" + diagnostics());

        ::kill(static_cast<pid_t>(quorvex.pid()), signalNumber);
        QVERIFY2(waitUntil([this] { return !quorvex.isRunning(); }, StartTimeoutMs),
                 diagnostics().constData());
        fake.clearFailures();
        if (signalNumber == SIGTERM) {
            QCOMPARE(quorvex.child().exitStatus(), QProcess::NormalExit);
        }
        QCOMPARE(int(fake.requests("POST", createPath).size()), 1);

        const auto records = storedRecords();
        QVERIFY2(records.size() == 1, diagnostics().constData());
        const ScreenshotRecord& kept = records.front();
        QVERIFY2(kept.isUploaded && kept.uploadInfo, diagnostics().constData());
        QVERIFY(!kept.uploadInfo->remoteId.empty());
        QCOMPARE(kept.uploadInfo->profileName, "e2e-" + provider.toStdString());
        QCOMPARE(kept.description, text.toStdString());
        // Not known to have reached the issue: the record does not say it did.
        QVERIFY(!kept.uploadInfo->attachmentFailure.empty());
        if (online && signalNumber == SIGKILL) {
            QCOMPARE(temporaryScreenshots().size(), 1);
        }

        QVERIFY2(quorvex.start(env), qPrintable(quorvex.errorString()));
        QVERIFY2(quorvex.waitForReady(ReadyNotice), diagnostics().constData());
        QCOMPARE(temporaryScreenshots(), QStringList());
        QCOMPARE(int(storedRecords().size()), 1);
        QCOMPARE(offeredForUpload(), std::vector<std::string>());
        QCOMPARE(openTitles(fake.state(), provider), QStringList{text});
        quorvex.stop();
    }
};

QTEST_GUILESS_MAIN(CaptureRoadE2ETest)
#include "CaptureRoadE2ETest.moc"
