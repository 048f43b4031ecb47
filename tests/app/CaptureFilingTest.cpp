// One run of the capture road without a whole controller: the user's selection and describe
// dialog are scripted answers, everything else is real (the configuration, a store in its own
// folder, providers filing over HTTPS at the fake tracker).

#include "app/CaptureFiling.h"
#include "app/FilingContext.h"
#include "FilingFixture.h"

#include "config/ConfigManager.h"
#include "providers/Provider.h"
#include "providers/ProviderFactory.h"
#include "storage/ScreenshotStore.h"
#include "util/FileUtil.h"

#include "FakeTracker.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace quorvex;
using namespace quorvex::test;
namespace fs = std::filesystem;

namespace {

// One answer of the describe dialog: "submit", "retake" or "cancel" with the profile chosen.
struct Answer {
    QString action;
    QString profile;
};

gui::InputDialogResult dialogResult(const Answer& answer, const std::string& text)
{
    gui::InputDialogResult result;
    if (answer.action == QLatin1String("cancel")) {
        return result;
    }
    result.dialogCode = 1;
    result.action = answer.action == QLatin1String("retake") ? gui::InputDialogAction::Retake
                                                             : gui::InputDialogAction::Submit;
    result.text = text;
    result.profileName = answer.profile.toStdString();
    return result;
}

// The controller's side of a filing with the screen scripted: each region capture gives a fresh
// image, each showing of the describe dialog takes the next answer. The profile switch is the
// real one: the configuration's active profile, and its provider rebuilt.
class ScriptedContext : public FilingContext {
public:
    explicit ScriptedContext(const fs::path& storeDir) : ownStore(storeDir) { rebuildProvider(); }

    gui::RegionCaptureResult captureRegion() override
    {
        ++regionsTaken;
        QPixmap image(120 + regionsTaken, 80);
        image.fill(Qt::darkCyan);
        lastRegion = image.size();
        return {true, QRect(QPoint(10, 10), image.size()), image, {}};
    }
    void beginFiling() override {}
    gui::InputDialogResult describe(const DescribeRequest& request) override
    {
        shown.push_back(request);
        if (answers.empty()) {
            return {};
        }
        const Answer next = answers.front();
        answers.pop_front();
        return dialogResult(next, "Words " + std::to_string(shown.size()));
    }
    MetadataCollector* collector() override { return nullptr; }
    std::shared_ptr<Provider> activeProvider() const override { return provider; }
    void switchActiveProfile(const std::string& profileName, bool announceToWindow) override
    {
        switches << QString::fromStdString(profileName) + (announceToWindow ? " (announced)" : "");
        QVERIFY(ConfigManager::instance().setActiveProfile(profileName).isSuccess());
        rebuildProvider();
    }
    ScreenshotStore& store() override { return ownStore; }
    void notify(const std::string& title, const std::string& message, NotificationType type,
                int) override
    {
        notices << notice(type, QString::fromStdString(title), QString::fromStdString(message));
    }
    void rememberSubmission(const LastSubmission& submission) override
    {
        remembered.push_back(submission);
    }
    std::set<std::string>& filingsInFlight() override { return inFlight; }
    void refreshImagesPage() override {}

    std::vector<ScreenshotRecord> records()
    {
        auto list = ownStore.listScreenshots();
        return list ? list.value() : std::vector<ScreenshotRecord>{};
    }

    std::deque<Answer> answers;
    std::vector<DescribeRequest> shown;
    QStringList switches;
    QStringList notices;
    std::vector<LastSubmission> remembered;
    QSize lastRegion;

private:
    void rebuildProvider()
    {
        provider.reset();
        const AppConfig config = ConfigManager::instance().getConfig().value();
        if (const auto it = config.profiles.find(config.activeProfile);
            it != config.profiles.end()) {
            provider = ProviderFactory::create(it->second.providerType);
            provider->configure(it->second.toProviderConfig());
        }
    }

    ScreenshotStore ownStore;
    std::shared_ptr<Provider> provider;
    std::set<std::string> inFlight;
    int regionsTaken = 0;
};

// Holds a file where a folder is expected, for as long as it lives.
class FileInPlaceOfFolder {
public:
    explicit FileInPlaceOfFolder(fs::path path) : path(std::move(path))
    {
        std::error_code ec;
        fs::remove_all(this->path, ec);
        std::ofstream(this->path) << "not a folder";
    }
    ~FileInPlaceOfFolder()
    {
        std::error_code ec;
        fs::remove(path, ec);
    }
    FileInPlaceOfFolder(const FileInPlaceOfFolder&) = delete;
    FileInPlaceOfFolder& operator=(const FileInPlaceOfFolder&) = delete;

private:
    fs::path path;
};

} // namespace

Q_DECLARE_METATYPE(QList<Answer>)

class CaptureFilingTest : public QObject {
    Q_OBJECT

    FakeTracker fake;
    std::unique_ptr<QTemporaryDir> storeDir;

    // The GitHub profile "gh", the Trello profile "board", "no-token", a GitHub profile whose
    // token could not be read, and one profile of each tracker named after its type; `active` is
    // the active one (empty: none).
    static void configure(StorageMode mode, const std::string& active)
    {
        AppConfig config;
        config.profiles["gh"] = githubProfile("gh");
        config.profiles["board"] = trelloProfile("board");
        for (const char* tracker : {"github", "jira", "trello"}) {
            config.profiles[tracker] = profileOf(tracker);
        }
        ProfileConfig noToken = githubProfile("no-token");
        noToken.credentials["access_token"].clear();
        config.profiles["no-token"] = noToken;
        config.activeProfile = active;
        config.storageMode = mode;
        QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());
    }

    fs::path storePath() const { return fs::path(storeDir->path().toStdString()) / "store"; }

    int filings() const
    {
        return int(fake.requests("POST", IssuesPath).size() +
                   fake.requests("POST", CardsPath).size());
    }

private slots:
    void initTestCase() { startFake(fake); }

    void init()
    {
        beginCleanRun(fake);
        storeDir = std::make_unique<QTemporaryDir>();
        QVERIFY(storeDir->isValid());
    }

    void cleanup() { endCleanRun(); }

    // The profile chosen in the dialog becomes the active one, before a Retake too (the next
    // dialog preselects it, the settings window is told only at Submit), and the screenshot is
    // filed through it.
    void profileChosenInDialog_data()
    {
        QTest::addColumn<QList<Answer>>("answers");
        QTest::addColumn<QStringList>("switches");    // the context's profile switches, in order
        QTest::addColumn<QString>("preselectedLast"); // in the dialog of the Submit
        QTest::addColumn<QString>("filedAt");         // path of the filing; empty: none

        QTest::newRow("chosen at Submit") << QList<Answer>{{"submit", "board"}}
                                          << QStringList{"board (announced)"} << "gh" << CardsPath;
        QTest::newRow("chosen before a Retake")
            << QList<Answer>{{"retake", "board"}, {"submit", "board"}} << QStringList{"board"}
            << "board" << CardsPath;
        QTest::newRow("chosen before a Retake, changed back at Submit")
            << QList<Answer>{{"retake", "board"}, {"submit", "gh"}}
            << QStringList{"board", "gh (announced)"} << "board" << IssuesPath;
        QTest::newRow("Local Only before a Retake")
            << QList<Answer>{{"retake", ""}, {"submit", ""}} << QStringList{""} << "" << QString();
        QTest::newRow("kept through a Retake") << QList<Answer>{{"retake", "gh"}, {"submit", "gh"}}
                                               << QStringList{} << "gh" << IssuesPath;
    }

    void profileChosenInDialog()
    {
        QFETCH(QList<Answer>, answers);
        QFETCH(QStringList, switches);
        QFETCH(QString, preselectedLast);
        QFETCH(QString, filedAt);

        configure(StorageMode::both, "gh");
        ScriptedContext context(storePath());
        context.answers.assign(answers.begin(), answers.end());
        CaptureFiling(context, {}, {}, {}).run();

        QCOMPARE(context.switches, switches);
        QCOMPARE(int(context.shown.size()), int(answers.size()));
        QCOMPARE(QString::fromStdString(context.shown.back().preselected), preselectedLast);
        const QString chosen = answers.back().profile;
        QCOMPARE(
            QString::fromStdString(ConfigManager::instance().getConfig().value().activeProfile),
            chosen);

        QCOMPARE(filings(), filedAt.isEmpty() ? 0 : 1);
        if (!filedAt.isEmpty()) {
            QCOMPARE(int(fake.requests("POST", filedAt).size()), 1);
        }
        const auto records = context.records();
        QCOMPARE(int(records.size()), 1);
        QCOMPARE(records.front().isUploaded, !filedAt.isEmpty());
        if (records.front().uploadInfo) {
            QCOMPARE(QString::fromStdString(records.front().uploadInfo->profileName), chosen);
        }
        QCOMPARE(int(context.remembered.size()), 1);
        QCOMPARE(QString::fromStdString(context.remembered.back().profileName), chosen);
        QCOMPARE(context.remembered.back().screenshotId, records.front().id);
    }

    // A profile whose provider is not configured (its token could not be read) files nothing,
    // as no profile would: the screenshot is kept in the store, online only too, and the notice
    // says why.
    void unconfiguredProfile_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("expectedNotice");

        QTest::newRow("online only")
            << int(StorageMode::onlineOnly)
            << notice(NotificationType::Warning, "Screenshot Saved",
                      "No profile selected - saved locally instead of online only.");
        QTest::newRow("both") << int(StorageMode::both)
                              << notice(NotificationType::Info, "Screenshot Saved",
                                        "No profile selected - screenshot saved locally only.");
    }

    void unconfiguredProfile()
    {
        QFETCH(int, mode);
        QFETCH(QString, expectedNotice);

        configure(StorageMode(mode), "no-token");
        ScriptedContext context(storePath());
        QVERIFY(context.activeProvider() && !context.activeProvider()->isConfigured());
        context.answers = {{"submit", "no-token"}};
        CaptureFiling(context, {}, {}, {}).run();

        QCOMPARE(context.notices, QStringList{expectedNotice});
        QCOMPARE(int(fake.requests().size()), 0);
        QCOMPARE(int(context.records().size()), 1);
        QVERIFY(!context.records().front().isUploaded);
        QCOMPARE(temporaryFiles(), QStringList());
        QCOMPARE(int(context.remembered.size()), 1);
    }

    // A screenshot that cannot be kept is neither filed nor remembered: the previous submission
    // stays the one a redo reopens.
    void keepFails_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("expectedNotice"); // matched by its beginning

        QTest::newRow("store folder is a file")
            << int(StorageMode::both)
            << notice(NotificationType::Error, "Error", "Failed to save screenshot: ");
        QTest::newRow("screenshots folder is a file, online only")
            << int(StorageMode::onlineOnly)
            << notice(NotificationType::Error, "Error", "Failed to save temporary screenshot");
    }

    void keepFails()
    {
        QFETCH(int, mode);
        QFETCH(QString, expectedNotice);

        configure(StorageMode(mode), "gh");
        const bool online = StorageMode(mode) == StorageMode::onlineOnly;
        const FileInPlaceOfFolder broken(online ? ConfigManager::getScreenshotsDir() : storePath());
        ScriptedContext context(storePath());
        context.answers = {{"submit", "gh"}};
        CaptureFiling(context, {}, {}, {}).run();

        QCOMPARE(context.notices.size(), 1);
        QVERIFY2(context.notices.front().startsWith(expectedNotice),
                 qPrintable(context.notices.front()));
        QVERIFY(context.remembered.empty());
        QCOMPARE(int(fake.requests().size()), 0);
    }

    // The tracker files the issue but refuses its screenshot: the notice is a warning that names
    // the issue and the tracker's reason, and in every storage mode the screenshot stays on disk
    // in a record that names the issue and that it lacks its screenshot, so that it is neither
    // lost nor filed again.
    void screenshotRefused_data()
    {
        QTest::addColumn<QString>("tracker");
        QTest::addColumn<QString>("road"); // "capture", "redo" or "retake" (a redo with a Retake)
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("title"); // of the filing's notice
        QTest::addColumn<int>("refusal");

        const QString created = QStringLiteral("Issue Created");
        for (const QString tracker : {"github", "jira", "trello"}) {
            // Jira cannot update an issue: a redo on its profile files a new one.
            const QString redone = tracker == "jira" ? created : QStringLiteral("Issue Updated");
            const auto row = [&](const char* road, StorageMode mode, const char* modeName,
                                 const QString& title) {
                QTest::addRow("%s, %s, %s", qPrintable(tracker), road, modeName)
                    << tracker << road << int(mode) << title << int(Refusal::Own);
            };
            row("capture", StorageMode::both, "both", created);
            row("capture", StorageMode::onlineOnly, "online only", created);
            row("redo", StorageMode::both, "both", redone);
            row("redo", StorageMode::onlineOnly, "online only", redone);
            row("retake", StorageMode::onlineOnly, "online only", created);
            for (const auto& [name, refusal] : oddRefusals(tracker)) {
                QTest::addRow("%s, %s, both", qPrintable(tracker), name)
                    << tracker << "capture" << int(StorageMode::both) << created << int(refusal);
                QTest::addRow("%s, %s, online only", qPrintable(tracker), name)
                    << tracker << "capture" << int(StorageMode::onlineOnly) << created
                    << int(refusal);
            }
        }
    }

    void screenshotRefused()
    {
        QFETCH(QString, tracker);
        QFETCH(QString, road);
        QFETCH(int, mode);
        QFETCH(QString, title);
        QFETCH(int, refusal);
        const std::string profile = tracker.toStdString();

        configure(StorageMode::both, profile);
        ScriptedContext context(storePath());
        std::string redoneId;
        if (road != "capture") {
            context.answers = {{"submit", tracker}};
            CaptureFiling(context, {}, {}, {}).run();
            QCOMPARE(int(context.records().size()), 1);
            QVERIFY(context.records().front().isUploaded);
            redoneId = context.records().front().id;
            configure(StorageMode(mode), profile);
            context.notices.clear();
        } else {
            configure(StorageMode(mode), profile);
        }
        const QString refused = refuseNextScreenshot(fake, tracker, Refusal(refusal));
        if (road == "retake") {
            context.answers.push_back({"retake", tracker});
        }
        context.answers.push_back({"submit", tracker});
        CaptureFiling(context, redoneId.empty() ? std::string() : "Words 1", redoneId,
                      redoneId.empty() ? std::string() : profile)
            .run();

        QCOMPARE(int(fake.requests({}, refused).size()), road == "capture" ? 1 : 2);
        QStringList filed = context.notices;
        filed.removeIf([](const QString& n) { return n.contains("|Old Issue Deleted|"); });
        QCOMPARE(filed.size(), 1);
        const auto shown = notAttachedNotice(filed.front());
        QVERIFY2(shown, qPrintable(filed.front()));
        QCOMPARE(shown->title, title);
        QVERIFY(context.activeProvider()->attachmentFailure());
        QCOMPARE(shown->reason, QString::fromStdString(
                                    context.activeProvider()->attachmentFailure()->withDetails()));

        const auto records = context.records();
        QCOMPARE(int(records.size()), 1);
        const ScreenshotRecord& kept = records.front();
        QVERIFY(kept.isUploaded && kept.uploadInfo);
        QCOMPARE(QString::fromStdString(kept.uploadInfo->remoteId), shown->issue);
        QCOMPARE(QString::fromStdString(kept.uploadInfo->profileName), tracker);
        QCOMPARE(QString::fromStdString(kept.uploadInfo->attachmentFailure), shown->reason);
        QCOMPARE(kept.description, "Words " + std::to_string(context.shown.size()));
        const QImage image(
            QString::fromStdString(file_util::pathToUtf8(storePath() / kept.filename)));
        QCOMPARE(image.size(), context.lastRegion);
        QCOMPARE(temporaryFiles(), QStringList());
        QCOMPARE(context.remembered.back().screenshotId, kept.id);
        if (road == "redo") {
            QCOMPARE(kept.id, redoneId);
        }
        // The record on disk says so too: after a restart the gallery does not file it again.
        QCOMPARE(uploadOfferedAfterRestart(storePath()), std::vector<std::string>());
    }

    // Online only, the screenshot refused and the store unable to take it: the temporary file
    // is then the only copy, and it stays where the notice says.
    void screenshotRefusedStoreBroken()
    {
        configure(StorageMode::onlineOnly, "github");
        const FileInPlaceOfFolder broken(storePath());
        ScriptedContext context(storePath());
        refuseNextScreenshot(fake, "github");
        context.answers = {{"submit", "github"}};
        CaptureFiling(context, {}, {}, {}).run();

        QCOMPARE(temporaryFiles().size(), 1);
        const std::string kept = file_util::pathToUtf8(ConfigManager::getScreenshotsDir() /
                                                       temporaryFiles().front().toStdString());
        QCOMPARE(context.notices.size(), 1);
        const QString& shown = context.notices.front();
        QVERIFY2(
            shown.startsWith(notice(NotificationType::Warning, "Issue Created", "Issue created: ")),
            qPrintable(shown));
        QVERIFY2(shown.contains("\nThe screenshot could not be attached: "), qPrintable(shown));
        QVERIFY2(shown.contains("\nIt could not be stored (") &&
                     shown.endsWith(") and stays in " + QString::fromStdString(kept)),
                 qPrintable(shown));
        QVERIFY(!QImage(QString::fromStdString(kept)).isNull());
        std::error_code ec;
        fs::remove(fs::path(kept), ec);
    }

    // From the moment the tracker has created the issue, while its screenshot is still on its
    // way, the record on disk names the issue, so that a filing cut off then (a kill, a power
    // cut) leaves nothing that a restarted gallery would file again. Online only, that record
    // stands for the temporary file, and goes once the screenshot is attached.
    void recordNamesIssueWhileScreenshotIsSent_data()
    {
        QTest::addColumn<QString>("tracker");
        QTest::addColumn<int>("mode");
        for (const QString tracker : {"github", "jira", "trello"}) {
            QTest::addRow("%s, both", qPrintable(tracker)) << tracker << int(StorageMode::both);
            QTest::addRow("%s, online only", qPrintable(tracker))
                << tracker << int(StorageMode::onlineOnly);
        }
    }

    void recordNamesIssueWhileScreenshotIsSent()
    {
        QFETCH(QString, tracker);
        QFETCH(int, mode);
        const bool online = StorageMode(mode) == StorageMode::onlineOnly;

        configure(StorageMode(mode), tracker.toStdString());
        ScriptedContext context(storePath());
        const QByteArray method = screenshotSendOf(tracker).first;
        const QString sendPath = screenshotSendOf(tracker).second;
        fake.holdNext(method, sendPath, 120000);
        // Looked at while the tracker holds the screenshot back, then let go.
        bool held = false;
        std::vector<ScreenshotRecord> duringSend;
        std::vector<std::string> offeredDuringSend;
        QStringList temporaryDuringSend;
        QTimer probe;
        probe.setInterval(10);
        connect(&probe, &QTimer::timeout, this, [&] {
            if (held || fake.requests(method, sendPath).isEmpty()) {
                return;
            }
            held = true;
            duringSend = recordsAfterRestart(storePath());
            offeredDuringSend = uploadOfferedAfterRestart(storePath());
            temporaryDuringSend = temporaryFiles();
            fake.clearFailures();
        });
        probe.start();
        context.answers = {{"submit", tracker}};
        CaptureFiling(context, {}, {}, {}).run();
        probe.stop();

        QVERIFY(held);
        const QByteArray createMethod = createOf(tracker).first;
        const QString createPath = createOf(tracker).second;
        QCOMPARE(int(fake.requests(createMethod, createPath).size()), 1);
        QCOMPARE(context.notices.size(), 1);
        QVERIFY2(context.notices.front().startsWith(
                     notice(NotificationType::Success, "Issue Created", "Issue created: ")),
                 qPrintable(context.notices.front()));
        const std::string issue =
            context.notices.front().section(QStringLiteral("Issue created: "), 1).toStdString();

        QCOMPARE(int(duringSend.size()), 1);
        const ScreenshotRecord& sending = duringSend.front();
        QVERIFY(sending.isUploaded && sending.uploadInfo);
        QCOMPARE(sending.uploadInfo->remoteId, issue);
        QCOMPARE(QString::fromStdString(sending.uploadInfo->profileName), tracker);
        QCOMPARE(sending.uploadInfo->attachmentFailure,
                 std::string(FilingContext::AttachmentUnconfirmed));
        QCOMPARE(sending.description, std::string("Words 1"));
        QCOMPARE(offeredDuringSend, std::vector<std::string>());
        if (online) {
            QCOMPARE(temporaryDuringSend.size(), 1);
            QCOMPARE(QString::fromStdString(sending.customData.at(filing::TemporaryFileKey)),
                     temporaryDuringSend.front());
        } else {
            QCOMPARE(temporaryDuringSend, QStringList());
        }

        // Once the screenshot is attached: kept and marked whole, or online only not kept.
        const auto after = recordsAfterRestart(storePath());
        QCOMPARE(temporaryFiles(), QStringList());
        if (online) {
            QCOMPARE(int(after.size()), 0);
            QVERIFY(context.remembered.back().screenshotId.empty());
        } else {
            QCOMPARE(int(after.size()), 1);
            QVERIFY(after.front().isUploaded && after.front().uploadInfo);
            QCOMPARE(after.front().uploadInfo->remoteId, issue);
            QCOMPARE(after.front().uploadInfo->attachmentFailure, std::string());
        }
    }

    // The tracker answers the create with success but with nothing usable in the answer: the
    // issue exists all the same, so the record says it is filed, under an unknown reference, and
    // nothing files it again; the notice is a warning in plain words, never the parser's.
    void createAnswerUnreadable_data()
    {
        QTest::addColumn<QString>("tracker");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const struct {
            const char* name;
            const char* tracker;
            int status;
            QByteArray body;
        } answers[] = {
            {"GitHub, wrong types", "github", 201, R"({"number":"x","html_url":5})"},
            {"GitHub, invalid UTF-8", "github", 201, "{\"number\":\"\xFF\",\"html_url\":\"\xFF\"}"},
            {"GitHub, no JSON", "github", 201, "<html>created</html>"},
            {"Jira, invalid UTF-8 key", "jira", 201, "{\"key\":\"\xFF\"}"},
            {"Trello, invalid UTF-8", "trello", 200, "{\"id\":\"\xFF\",\"url\":\"\xFF\"}"},
        };
        for (const auto& answer : answers) {
            QTest::addRow("%s, both", answer.name)
                << answer.tracker << int(StorageMode::both) << answer.status << answer.body;
            QTest::addRow("%s, online only", answer.name)
                << answer.tracker << int(StorageMode::onlineOnly) << answer.status << answer.body;
        }
    }

    void createAnswerUnreadable()
    {
        QFETCH(QString, tracker);
        QFETCH(int, mode);
        QFETCH(int, status);
        QFETCH(QByteArray, body);

        configure(StorageMode(mode), tracker.toStdString());
        ScriptedContext context(storePath());
        const QByteArray method = createOf(tracker).first;
        const QString createPath = createOf(tracker).second;
        fake.answerNext(method, createPath, status, body, "application/json");
        context.answers = {{"submit", tracker}};
        CaptureFiling(context, {}, {}, {}).run();

        QCOMPARE(int(fake.requests(method, createPath).size()), 1);
        QCOMPARE(context.notices.size(), 1);
        const QString& shown = context.notices.front();
        QVERIFY2(shown.startsWith(notice(NotificationType::Warning, "Issue Created",
                                         "The tracker answered that it created the issue, but "
                                         "its answer could not be read\n")),
                 qPrintable(shown));
        for (const char* parserText : {"json.exception", "parse_error", "last read"}) {
            QVERIFY2(!shown.contains(QLatin1String(parserText)), qPrintable(shown));
        }
        const auto records = recordsAfterRestart(storePath());
        QCOMPARE(int(records.size()), 1);
        QVERIFY(records.front().isUploaded && records.front().uploadInfo);
        QCOMPARE(records.front().uploadInfo->remoteId, std::string());
        QCOMPARE(QString::fromStdString(records.front().uploadInfo->profileName), tracker);
        QCOMPARE(uploadOfferedAfterRestart(storePath()), std::vector<std::string>());
        QCOMPARE(temporaryFiles(), QStringList());
    }

    // At the start, a temporary screenshot that a filing cut short left behind is never left
    // unseen: one that a record stands for goes, any other becomes a record the gallery shows
    // and may file; what cannot be read as an image stays where it is.
    void leftoverScreenshotsAtStart()
    {
        const fs::path folder = ConfigManager::getScreenshotsDir();
        QVERIFY(file_util::makePrivateDirectories(folder).isSuccess());
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        const auto leave = [&folder, &image](const std::string& name) {
            QVERIFY(image.save(QString::fromStdString(file_util::pathToUtf8(folder / name))));
        };
        leave("temp_screenshot_20260101_100000.png"); // filed: a record stands for it
        leave("temp_screenshot_20260101_100001.png"); // cut short before the tracker answered
        {
            std::ofstream(folder / "temp_screenshot_20260101_100002.png") << "not an image";
        }
        ScreenshotStore store(storePath());
        UploadInfo filed{"gh", "github", "https://example.invalid/issues/5", "", currentTime()};
        filed.attachmentFailure = FilingContext::AttachmentUnconfirmed;
        const auto standing = store.saveScreenshot(
            QPixmap::fromImage(image), "Filed", {}, ScreenshotStore::ImageWork::OnCaller, filed,
            {{filing::TemporaryFileKey, "temp_screenshot_20260101_100000.png"}});
        QVERIFY(standing);

        QCOMPARE(filing::adoptLeftoverScreenshots(store, folder), 1);

        QCOMPARE(temporaryFiles(), QStringList{"temp_screenshot_20260101_100002.png"});
        const auto records = recordsAfterRestart(storePath());
        QCOMPARE(int(records.size()), 2);
        const auto adopted =
            std::find_if(records.begin(), records.end(),
                         [&](const ScreenshotRecord& r) { return r.id != standing.value().id; });
        QVERIFY(!adopted->isUploaded);
        QCOMPARE(
            QImage(QString::fromStdString(file_util::pathToUtf8(storePath() / adopted->filename)))
                .size(),
            image.size());
        QCOMPARE(uploadOfferedAfterRestart(storePath()), std::vector<std::string>{adopted->id});
        // A second start finds nothing more to take in.
        QCOMPARE(filing::adoptLeftoverScreenshots(store, folder), 0);
        QCOMPARE(int(recordsAfterRestart(storePath()).size()), 2);
    }

    // A filing the tracker refuses shows all the provider says of it: the tracker's own words
    // and the transport's cause are in the error's details, not only in its message.
    void filingFailureShowsTheDetails()
    {
        configure(StorageMode::both, "gh");
        ScriptedContext context(storePath());
        const auto refuse = [this] {
            fake.failNext("POST", IssuesPath, FakeTracker::FailKind::Status, 422,
                          "{\"message\":\"Validation Failed\",\"errors\":[{\"resource\":"
                          "\"Issue\",\"field\":\"title\",\"code\":\"custom\"}],"
                          "\"documentation_url\":\"https://docs.github.com/rest/issues/issues"
                          "#create-an-issue\",\"status\":\"422\"}");
        };
        refuse();
        context.answers = {{"submit", "gh"}};
        CaptureFiling(context, {}, {}, {}).run();
        // What the same refusal gives the provider directly.
        refuse();
        IssueRequest request;
        request.description = "Words 1";
        const auto refused = context.activeProvider()->createIssue(request);
        QVERIFY(refused.isError() && !refused.error().details.empty());

        QCOMPARE(context.notices,
                 QStringList{notice(NotificationType::Error, "Error",
                                    QString::fromStdString("Failed to create issue: " +
                                                           refused.error().withDetails()))});
        QCOMPARE(int(context.records().size()), 1);
        QVERIFY(!context.records().front().isUploaded);
    }

    // A redo of a filed Trello card without a Retake on its own profile updates that card, and
    // a failed update creates no card in its place; either way the record stays the one redone.
    void redoUpdatesCard_data()
    {
        QTest::addColumn<bool>("updateFails");
        QTest::newRow("updated") << false;
        QTest::newRow("update fails") << true;
    }

    void redoUpdatesCard()
    {
        QFETCH(bool, updateFails);

        configure(StorageMode::both, "board");
        ScriptedContext context(storePath());
        context.answers = {{"submit", "board"}};
        CaptureFiling(context, {}, {}, {}).run();
        const auto before = context.records();
        QCOMPARE(int(before.size()), 1);
        QVERIFY(before.front().isUploaded && before.front().uploadInfo);
        const UploadInfo earlier = *before.front().uploadInfo;
        const QString cardPath = QStringLiteral("^/1/cards/[^/]+$");
        if (updateFails) {
            fake.failNext("PUT", cardPath, FakeTracker::FailKind::Status, 500, "Server Error");
        }
        fake.clearRequests();
        context.notices.clear();

        context.answers = {{"submit", "board"}};
        CaptureFiling(context, "Words 1", before.front().id, "board").run();

        QCOMPARE(QString::fromStdString(context.shown.back().preselected), QStringLiteral("board"));
        QVERIFY(context.shown.back().editMode);
        QCOMPARE(context.notices.size(), 1);
        const QString expected =
            updateFails ? notice(NotificationType::Error, "Error", "Failed to update issue: ")
                        : notice(NotificationType::Success, "Issue Updated",
                                 "Issue updated: " + QString::fromStdString(earlier.remoteId));
        QVERIFY2(context.notices.front().startsWith(expected), qPrintable(context.notices.front()));
        QCOMPARE(int(fake.requests("POST", CardsPath).size()), 0);
        QCOMPARE(int(fake.requests("DELETE", cardPath).size()), 0);
        const auto updates = fake.requests("PUT", cardPath);
        QCOMPARE(int(updates.size()), 1);
        QVERIFY(updates.front().path.endsWith(QString::fromStdString(earlier.remoteId)
                                                  .section(QStringLiteral("/c/"), 1)
                                                  .section('/', 0, 0)));

        const auto after = context.records();
        QCOMPARE(int(after.size()), 1);
        QCOMPARE(after.front().id, before.front().id);
        QCOMPARE(after.front().description, std::string("Words 2"));
        QCOMPARE(after.front().uploadInfo->remoteId, earlier.remoteId);
        QCOMPARE(context.remembered.back().screenshotId, before.front().id);
    }
};

QTEST_MAIN(CaptureFilingTest)
#include "CaptureFilingTest.moc"
