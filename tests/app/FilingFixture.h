#pragma once

// What the in-process tests of the capture road, the background upload and the exit during
// either share: profiles pointed at the fake tracker, a clean configuration and store for each
// test function, the notice log, and a script that plays the user on the overlay and the
// describe dialog.

#include "app/Application.h"
#include "NoticeLog.h"

#include "config/ConfigManager.h"
#include "gui/GalleryModel.h"
#include "gui/GuiManager.h"
#include "gui/InputDialog.h"
#include "gui/ScreenshotOverlay.h"
#include "gui/SystemTrayManager.h"
#include "storage/ScreenshotStore.h"

#include "FakeTracker.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::test {

inline const QString IssuesPath = QStringLiteral("^/repos/quorvex-tester/screenshots/issues$");
inline const QString IssuePath = QStringLiteral("^/repos/quorvex-tester/screenshots/issues/\\d+$");
inline const QString CardsPath = QStringLiteral("^/1/cards$");
inline const QString JiraIssuePath = QStringLiteral("^/ex/jira/[^/]+/rest/api/3/issue$");

inline ProfileConfig githubProfile(const std::string& name)
{
    return {name,
            "github",
            {{"access_token", FakeDefaults::githubToken},
             {"owner", FakeDefaults::githubOwner},
             {"repo", FakeDefaults::githubRepo}},
            {}};
}

inline ProfileConfig trelloProfile(const std::string& name)
{
    return {name,
            "trello",
            {{"api_key", FakeDefaults::trelloKey},
             {"token", FakeDefaults::trelloToken},
             {"board_id", FakeDefaults::trelloBoardId},
             {"list_id", FakeDefaults::trelloListId}},
            {}};
}

inline ProfileConfig jiraProfile(const std::string& name)
{
    return {name,
            "jira",
            {{"access_token", FakeDefaults::jiraToken},
             {"cloud_id", FakeDefaults::jiraCloudId},
             {"project_id", FakeDefaults::jiraProjectId},
             {"issue_type_id", FakeDefaults::jiraTaskTypeId}},
            {}};
}

// A tracker that files the issue but refuses its screenshot, each in its own way: GitHub's
// contents API for a token without Contents permission, Jira's attachment size limit, a Trello
// upload it cannot take. `tracker` is a provider type; the profile of it is named after it.
inline ProfileConfig profileOf(const QString& tracker)
{
    const std::string name = tracker.toStdString();
    return tracker == QLatin1String("github") ? githubProfile(name)
           : tracker == QLatin1String("jira") ? jiraProfile(name)
                                              : trelloProfile(name);
}

// How a tracker fails to take a screenshot: with its own refusal; with a refusal in Latin-1, as a
// proxy's error page or an old server words it; or with an answer that is no attachment: a
// sign-in proxy's redirect, a cache's 304, Jira's empty list.
enum class Refusal { Own, Latin1, LoginRedirect, NotModified, EmptyList };

// The next screenshot sent to `tracker` is refused as `how` says; returns the path pattern of
// that upload.
inline QString refuseNextScreenshot(FakeTracker& fake, const QString& tracker,
                                    Refusal how = Refusal::Own)
{
    using Kind = FakeTracker::FailKind;
    if (tracker == QLatin1String("github")) {
        QString contents = QStringLiteral("^/repos/quorvex-tester/screenshots/contents/");
        if (how == Refusal::Latin1) {
            fake.answerNext("PUT", contents, 403, "Acc\xE8s refus\xE9",
                            "text/plain; charset=iso-8859-1");
            return contents;
        }
        fake.failNext("PUT", contents, Kind::Status, 403,
                      "{\"message\":\"Resource not accessible by personal access token\","
                      "\"documentation_url\":\"https://docs.github.com/rest/repos/contents"
                      "#create-or-update-file-contents\",\"status\":\"403\"}");
        return contents;
    }
    if (tracker == QLatin1String("jira")) {
        QString attachments = QStringLiteral("^/ex/jira/[^/]+/rest/api/3/issue/[^/]+/attachments$");
        if (how == Refusal::Latin1) {
            fake.answerNext("POST", attachments, 500,
                            "<html><head><title>Erreur</title></head><body>"
                            "<h1>Le serveur a rencontr\xE9 une erreur</h1></body></html>",
                            "text/html; charset=iso-8859-1");
        } else if (how == Refusal::EmptyList) {
            fake.answerNext("POST", attachments, 200, "[]");
        } else {
            fake.failNext("POST", attachments, Kind::Status, 413,
                          R"({"errorMessages":["The file exceeds the maximum attachment size."],)"
                          R"("errors":{}})");
        }
        return attachments;
    }
    QString attachments = QStringLiteral("^/1/cards/[^/]+/attachments$");
    if (how == Refusal::Latin1) {
        fake.answerNext("POST", attachments, 400, "invalid value for file \xFF");
    } else if (how == Refusal::LoginRedirect) {
        fake.answerNext("POST", attachments, 302, "<html><body>Sign in</body></html>", "text/html",
                        QStringLiteral("https://sso.example.invalid/login"));
    } else if (how == Refusal::NotModified) {
        fake.answerNext("POST", attachments, 304, {});
    } else {
        fake.failNext("POST", attachments, Kind::Status, 400, "invalid value for file");
    }
    return attachments;
}

// The request that files an issue at `tracker`, and the one that sends its screenshot, as
// (method, path pattern).
inline QPair<QByteArray, QString> createOf(const QString& tracker)
{
    return tracker == QLatin1String("github") ? qMakePair(QByteArray("POST"), IssuesPath)
           : tracker == QLatin1String("jira") ? qMakePair(QByteArray("POST"), JiraIssuePath)
                                              : qMakePair(QByteArray("POST"), CardsPath);
}
inline QPair<QByteArray, QString> screenshotSendOf(const QString& tracker)
{
    if (tracker == QLatin1String("github")) {
        return {"PUT", QStringLiteral("^/repos/quorvex-tester/screenshots/contents/")};
    }
    if (tracker == QLatin1String("jira")) {
        return {"POST", QStringLiteral("^/ex/jira/[^/]+/rest/api/3/issue/[^/]+/attachments$")};
    }
    return {"POST", QStringLiteral("^/1/cards/[^/]+/attachments$")};
}

// The refusals each tracker is tried with beyond its own, by name.
inline QList<QPair<const char*, Refusal>> oddRefusals(const QString& tracker)
{
    QList<QPair<const char*, Refusal>> refusals{{"Latin-1 refusal", Refusal::Latin1}};
    if (tracker == QLatin1String("jira")) {
        refusals.append({"200 with no attachment", Refusal::EmptyList});
    } else if (tracker == QLatin1String("trello")) {
        refusals.append({"302 to a login page", Refusal::LoginRedirect});
        refusals.append({"304", Refusal::NotModified});
    }
    return refusals;
}

// What the gallery offers after a restart: a store that reads the records from disk again,
// and the ids its Upload would file.
inline std::vector<std::string> uploadOfferedAfterRestart(const std::filesystem::path& storeDir)
{
    ScreenshotStore restarted(storeDir);
    auto listed = restarted.listScreenshots();
    if (!listed) {
        return {"<the store cannot be listed>"};
    }
    gui::GalleryModel gallery;
    gallery.setEntries(std::move(listed).value());
    gallery.selectAll();
    return gallery.selectedToUpload();
}

// What a restart finds in the store: the records read from disk again.
inline std::vector<ScreenshotRecord> recordsAfterRestart(const std::filesystem::path& storeDir)
{
    ScreenshotStore restarted(storeDir);
    auto listed = restarted.listScreenshots();
    return listed ? std::move(listed).value() : std::vector<ScreenshotRecord>{};
}

// A filing's notice of an issue whose screenshot was refused: a warning that names the issue
// and the reason. None when `text` is no such notice.
struct NotAttachedNotice {
    QString title;
    QString issue;
    QString reason;
};
inline std::optional<NotAttachedNotice> notAttachedNotice(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^%1\\|(Issue Created|Issue Updated)\\|Issue (?:created|updated): "
                       "([^\\n]+)\\nThe screenshot could not be attached: ([\\s\\S]+)$")
            .arg(int(NotificationType::Warning)));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return NotAttachedNotice{match.captured(1), match.captured(2), match.captured(3)};
}

// The tray menu's Exit, as a user picks it.
inline QAction* trayExitAction(Application& app)
{
    for (QAction* action : app.getGuiManager()->getTrayManager()->trayMenu()->actions()) {
        if (action->text() == QLatin1String("Exit")) {
            return action;
        }
    }
    return nullptr;
}

inline std::vector<ScreenshotRecord> storedRecords()
{
    auto list = ScreenshotStore::instance().listScreenshots();
    return list ? list.value() : std::vector<ScreenshotRecord>{};
}

inline QStringList temporaryFiles()
{
    const QDir dir(QString::fromStdString(ConfigManager::getScreenshotsDir().string()));
    return dir.entryList({QStringLiteral("temp_screenshot_*")}, QDir::Files);
}

// The notices since start-up ("Configuration Required", "Quorvex Ready") dropped.
inline QStringList noticesOf(const QStringList& all)
{
    QStringList out;
    for (const QString& entry : all) {
        if (!entry.contains(QLatin1String("|Quorvex Ready|")) &&
            !entry.contains(QLatin1String("|Configuration Required|"))) {
            out << entry;
        }
    }
    return out;
}

// After a filing whose record could not be updated (the disk was full): the store holds the upload
// through "gh" for the rest of the run while the sidecar on disk stays as it was, and the one
// notice names the issue (after `filedText`) and why its record was not updated.
inline void expectFiledWithoutRecord(const ScreenshotRecord& record, const QStringList& notices,
                                     const QString& title, const QString& filedText)
{
    QVERIFY(record.isUploaded && record.uploadInfo);
    QCOMPARE(record.uploadInfo->profileName, std::string("gh"));
    const QString filed = QString::fromStdString(record.uploadInfo->remoteId);
    QVERIFY(filed.startsWith(QLatin1String("https://")));
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices[0].startsWith(notice(
                 NotificationType::Warning, title,
                 filedText + filed +
                     "\nThe screenshot's record could not be updated: Failed to save metadata")),
             qPrintable(notices[0]));
    QVERIFY2(notices[0].contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
             qPrintable(notices[0]));
    const auto onDisk =
        ScreenshotStore::loadMetadata(ScreenshotStore::instance().getMetadataPath(record.filename));
    QVERIFY(onDisk && !onDisk.value().isUploaded);
}

// For initTestCase: the fake serves, and the providers of this process go to it.
inline void startFake(FakeTracker& fake)
{
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY2(fake.start(), qPrintable(fake.errorString()));
    fake.applyEnvironment();
}

// For init: the fake's default data, no configuration file, an empty store, and the notices
// recorded from here on.
inline void beginCleanRun(FakeTracker& fake)
{
    namespace fs = std::filesystem;
    fake.reset();
    std::error_code ec;
    fs::remove(ConfigManager::getConfigFilePath(), ec);
    QVERIFY(ConfigManager::instance().loadConfig().isSuccess());
    for (const ScreenshotRecord& record : storedRecords()) {
        QVERIFY(ScreenshotStore::instance().deleteScreenshot(record.id).isSuccess());
    }
    for (const QString& name : temporaryFiles()) {
        fs::remove(ConfigManager::getScreenshotsDir() / name.toStdString(), ec);
    }
    loggedNotices.clear();
    previousHandler = qInstallMessageHandler(recordMessage);
}

// For cleanup: the notices stop being recorded; after a failure they are printed.
inline void endCleanRun()
{
    qInstallMessageHandler(previousHandler);
    if (QTest::currentTestFailed()) {
        for (const QString& entry : loggedNotices) {
            qInfo("notice: %s", qPrintable(entry));
        }
    }
}

// What a person does on screen, one step at a time: each step waits for its window (an overlay
// or a describe dialog that no earlier step handled) and then acts on it.
class UiScript : public QObject {
public:
    struct Seen {
        QString text;    // the dialog's description when it appeared
        QString profile; // its preselected profile
    };

    UiScript()
    {
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, &UiScript::tick);
        timer.start();
    }

    // A drag on the overlay from `from` to `to`.
    void drag(QPoint from, QPoint to)
    {
        onOverlay([from, to](QWidget* overlay) {
            QTest::mousePress(overlay, Qt::LeftButton, {}, from);
            QTest::mouseMove(overlay, (from + to) / 2);
            QTest::mouseMove(overlay, to);
            QTest::mouseRelease(overlay, Qt::LeftButton, {}, to);
        });
    }
    void escapeOverlay()
    {
        onOverlay([](QWidget* overlay) { QTest::keyClick(overlay, Qt::Key_Escape); });
    }
    // Replaces the description by `text`, chooses `profile` (unless null) and presses `button`
    // ("submitButton", "retakeButton", "cancelButton").
    void dialog(const QString& text, const QString& button, const QString& profile = QString())
    {
        onDialog([text, button, profile](QWidget* widget) {
            auto* dialog = static_cast<gui::InputDialog*>(widget);
            if (!profile.isNull()) {
                dialog->setCurrentProfile(profile);
            }
            auto* field = dialog->findChild<QTextEdit*>(QStringLiteral("inputField"));
            auto* target = dialog->findChild<QPushButton*>(button);
            if (!field || !target) {
                // Closed first, so that the road goes on instead of waiting for an answer.
                dialog->reject();
                QFAIL(qPrintable("the describe dialog has no inputField or " + button));
            }
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Delete);
            QTest::keyClicks(field, text);
            QTest::mouseClick(target, Qt::LeftButton);
        });
    }
    // Any other act on the next overlay or describe dialog.
    void onOverlay(std::function<void(QWidget*)> step)
    {
        steps.push_back(std::move(step));
        kinds.push_back(Overlay);
    }
    void onDialog(std::function<void(QWidget*)> step)
    {
        steps.push_back([this, step = std::move(step)](QWidget* widget) {
            auto* dialog = static_cast<gui::InputDialog*>(widget);
            seen.push_back({dialog->text(), dialog->currentProfile()});
            step(widget);
        });
        kinds.push_back(Dialog);
    }

    bool finished() const { return steps.empty(); }
    std::vector<Seen> seen;
    // Run whenever an overlay or a dialog step finds its window, before acting on it.
    std::function<void()> beforeOverlayStep;
    std::function<void()> beforeDialogStep;

private:
    enum Kind { Overlay, Dialog };

    void tick()
    {
        if (steps.empty()) {
            return;
        }
        QWidget* target = nullptr;
        if (kinds.front() == Overlay) {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (qobject_cast<gui::ScreenshotOverlay*>(widget) && widget->isVisible() &&
                    !widget->property("handledByTest").toBool()) {
                    target = widget;
                }
            }
        } else if (auto* dialog =
                       qobject_cast<gui::InputDialog*>(QApplication::activeModalWidget());
                   dialog && dialog->isVisible() && !dialog->property("handledByTest").toBool()) {
            target = dialog;
        }
        if (!target) {
            return;
        }
        target->setProperty("handledByTest", true);
        if (const auto& before = kinds.front() == Overlay ? beforeOverlayStep : beforeDialogStep) {
            before();
        }
        auto step = std::move(steps.front());
        steps.pop_front();
        kinds.pop_front();
        step(target);
    }

    QTimer timer;
    std::deque<std::function<void(QWidget*)>> steps;
    std::deque<Kind> kinds;
};

} // namespace quorvex::test
