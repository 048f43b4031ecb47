// The application controller in-process: start-up over the configuration, the tray menu, the
// profile switch, the exit path and the single-instance dispatcher.

#include "app/Application.h"
#include "app/InstanceLock.h"

#include "config/ConfigManager.h"
#include "gui/GuiManager.h"
#include "gui/MainWindow.h"
#include "gui/NotificationManager.h"
#include "gui/ProfileSelectorDialog.h"
#include "gui/ScreenshotOverlay.h"
#include "gui/SystemTrayManager.h"
#include "gui/ToastNotification.h"
#include "providers/Provider.h"

#include "StreamCapture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/file.h>
#include <vector>

using namespace quorvex;
namespace fs = std::filesystem;

namespace {

// Every Qt message of the process while a test runs. The controller's triggers and notices show
// themselves only as debug lines, so this is how a test sees them arrive.
struct LoggedMessage {
    QtMsgType type;
    QString text;
    bool inQueuedCall; // logged while a queued call to the controller was being delivered
};

std::vector<LoggedMessage> messages;
int queuedCallDepth = 0;

void recordMessage(QtMsgType type, const QMessageLogContext& /*context*/, const QString& text)
{
    messages.push_back({type, text, queuedCallDepth > 0});
}

// The debug line each command slot writes first, so a test sees that a trigger arrived.
const QString CaptureLine = QStringLiteral("Capture requested");
const QString SelectorLine = QStringLiteral("Profile selector requested");
const QString RedoLine = QStringLiteral("Edit of the last submission requested");
const QString TestCaptureLine = QStringLiteral("Test capture requested");
// Not a message of the program: the test's note that the settings window appeared.
const QString WindowShownLine = QStringLiteral("<settings window shown>");

QStringList actionsSince(std::size_t mark, bool* allQueued = nullptr)
{
    QStringList out;
    if (allQueued) {
        *allQueued = true;
    }
    for (std::size_t i = mark; i < messages.size(); ++i) {
        const QString& text = messages[i].text;
        if (text == CaptureLine || text == SelectorLine || text == RedoLine ||
            text == TestCaptureLine || text == WindowShownLine) {
            out << text;
            if (allQueued && !messages[i].inQueuedCall) {
                *allQueued = false;
            }
        }
    }
    return out;
}

// "type|title|message" of each "Notification (...)" debug line since `mark`, in order.
QStringList noticeLinesSince(std::size_t mark)
{
    static const QRegularExpression line(QStringLiteral(R"(^Notification \((\d+)\): (.*?): (.*)$)"),
                                         QRegularExpression::DotMatchesEverythingOption);
    QStringList out;
    for (std::size_t i = mark; i < messages.size(); ++i) {
        const QRegularExpressionMatch match = line.match(messages[i].text);
        if (match.hasMatch()) {
            out << match.captured(1) + '|' + match.captured(2) + '|' + match.captured(3);
        }
    }
    return out;
}

// The toast's kind, told by the border colour it paints.
int toastType(const gui::ToastNotification* toast)
{
    const QString border = toast->palette().color(QPalette::Mid).name();
    if (border == QLatin1String("#a6e3a1")) {
        return int(NotificationType::Success);
    }
    if (border == QLatin1String("#f9e2af")) {
        return int(NotificationType::Warning);
    }
    if (border == QLatin1String("#f38ba8")) {
        return int(NotificationType::Error);
    }
    return int(NotificationType::Info);
}

// "type|title|message|duration" of each toast on screen that has not been seen before, oldest
// first; marks them seen. Without a system tray (always so offscreen) notices are toasts.
QStringList newToasts(gui::GuiManager* gui)
{
    QStringList out;
    if (!gui || !gui->getNotificationManager()) {
        return out;
    }
    for (gui::ToastNotification* toast : gui->getNotificationManager()->visibleNotifications()) {
        if (toast->property("seenByTest").toBool()) {
            continue;
        }
        toast->setProperty("seenByTest", true);
        const auto* title = toast->findChild<QLabel*>(QStringLiteral("notificationTitle"));
        const auto* message = toast->findChild<QLabel*>(QStringLiteral("notificationMessage"));
        const auto* timer = toast->findChild<QTimer*>();
        // The whole texts: what the labels show may be elided, or broken inside long words.
        const auto whole = [](const QLabel* label) {
            if (!label) {
                return QString();
            }
            return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
        };
        out << QString::number(toastType(toast)) + '|' + whole(title) + '|' + whole(message) + '|' +
                   QString::number(timer ? timer->interval() : -1);
    }
    return out;
}

QString notice(NotificationType type, const QString& title, const QString& message)
{
    return QString::number(int(type)) + '|' + title + '|' + message;
}

QString toast(NotificationType type, const QString& title, const QString& message, int duration)
{
    return notice(type, title, message) + '|' + QString::number(duration);
}

const QString ReadyTitle = QStringLiteral("Quorvex Ready");
const QString RequiredTitle = QStringLiteral("Configuration Required");
const QString RequiredText = QStringLiteral("Please configure a provider to create issues.");

// The offscreen platform has no global hotkeys, so the ready notice names none: the shortcut
// it names where they work is shown by the tray's own test on a real display.
const QString ReadyText = QStringLiteral("Capture a screenshot from the tray menu");

fs::path configFile()
{
    return ConfigManager::getConfigFilePath();
}

void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ProfileConfig githubProfile(const std::string& name, bool ready)
{
    ProfileConfig profile{name, "github", {{"owner", "octo"}, {"repo", "demo"}}, {}};
    if (ready) {
        profile.credentials["access_token"] = "gho_test_token";
    }
    return profile;
}

ProfileConfig trelloProfile(const std::string& name)
{
    return {name,
            "trello",
            {{"api_key", "key"}, {"token", "tok"}, {"board_id", "b1"}, {"list_id", "l1"}},
            {}};
}

// A ready GitHub profile "Work", active, and a ready Trello profile "Cards".
AppConfig workAndCards()
{
    AppConfig config;
    config.profiles["Work"] = githubProfile("Work", true);
    config.profiles["Cards"] = trelloProfile("Cards");
    config.activeProfile = "Work";
    return config;
}

// A token typed into config.json, which no text may show.
constexpr char Secret[] = "ghp_Secret123";

enum class ConfigCase {
    NoFile,
    InvalidJson,
    WrongType,      // a number where a string belongs
    CutToken,       // a token whose string the file never closes
    TokenAsSection, // a token where an object of credentials belongs
    FolderInPlace,  // config.json cannot be read: a folder stands where the file belongs
    ReadyProvider,
    ProfileNotReady,
    ActiveNameWithoutProfile,
    UnknownProviderType,
};

// A menu entry as one line: its text ("---" for a separator), marked when disabled.
QString describe(const QAction* action)
{
    return (action->isSeparator() ? QStringLiteral("---") : action->text()) +
           (action->isEnabled() ? QString() : QStringLiteral(" [disabled]"));
}

// Ids of the ten entries, in menu order.
const QStringList MenuIds = {"header",       "sep1",   "capture",   "editLast", "profileModal",
                             "generalModal", "images", "providers", "sep2",     "exit"};

QAction* menuAction(Application& app, const QString& id)
{
    const QList<QAction*> actions = app.getGuiManager()->getTrayManager()->trayMenu()->actions();
    const qsizetype index = MenuIds.indexOf(id);
    return index >= 0 && index < actions.size() ? actions.at(index) : nullptr;
}

QString currentPage(gui::MainWindow* window)
{
    const auto* list = window->findChild<QListWidget*>();
    const auto* title = window->findChild<QLabel*>(QStringLiteral("pageTitle"));
    const auto* stack = window->findChild<QStackedWidget*>();
    if (!list || !list->currentItem() || !title || !stack) {
        return QStringLiteral("<no page>");
    }
    // The list, the title and the stack must agree.
    return list->currentItem()->text() + '/' + title->text() + '/' +
           QString::number(stack->currentIndex());
}

// Delivers each queued call to the controller itself, so that the test knows what happened
// inside one and what happened anywhere else.
class QueuedCallWatch : public QObject {
public:
    QueuedCallWatch(Application* app) : app(app) { app->installEventFilter(this); }
    ~QueuedCallWatch() override
    {
        if (app) {
            app->removeEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != app || event->type() != QEvent::MetaCall) {
            return false;
        }
        gui::MainWindow* window =
            app->getGuiManager() ? app->getGuiManager()->getMainWindow() : nullptr;
        const bool wasVisible = window && window->isVisible();
        ++queuedCallDepth;
        watched->event(event);
        if (window && !wasVisible && window->isVisible()) {
            messages.push_back({QtDebugMsg, WindowShownLine, true});
        }
        --queuedCallDepth;
        return true;
    }

private:
    QPointer<Application> app;
};

// Plays the user who cancels what the controller opens: each capture waits in its overlays for
// a selection, and the profile selector waits for a choice; cancelled, the trigger comes back.
class UserStandIn : public QObject {
public:
    UserStandIn()
    {
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (!widget->isVisible()) {
                    continue;
                }
                if (auto* overlay = qobject_cast<gui::ScreenshotOverlay*>(widget)) {
                    ++overlays;
                    overlay->reject();
                } else if (auto* selector = qobject_cast<gui::ProfileSelectorDialog*>(widget);
                           selector && cancelSelectors) {
                    ++selectors;
                    selector->reject();
                }
            }
        });
        timer.start();
    }
    bool cancelSelectors = true;
    int overlays = 0;
    int selectors = 0;

private:
    QTimer timer;
};

QList<gui::ProfileSelectorDialog*> openSelectors()
{
    QList<gui::ProfileSelectorDialog*> out;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* selector = qobject_cast<gui::ProfileSelectorDialog*>(widget);
            selector && selector->isVisible()) {
            out << selector;
        }
    }
    return out;
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::System)
                   .size());
}

} // namespace

Q_DECLARE_METATYPE(ConfigCase)

class ApplicationTest : public QObject {
    Q_OBJECT

    QtMessageHandler previousHandler = nullptr;
    std::unique_ptr<UserStandIn> user;

    // Starts the controller; returns what start-up wrote to stdout and stderr.
    std::pair<std::string, std::string> start(Application& app, bool* ok)
    {
        StdoutCapture out;
        StderrCapture err;
        *ok = app.initialize();
        std::string outText = out.text();
        return {outText, err.text()};
    }

private slots:
    void initTestCase()
    {
        // As main does: the program lives in the tray.
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    }

    void init()
    {
        std::error_code ec;
        fs::remove_all(configFile(), ec);
        // A clean slate for the process-wide manager: the defaults of a missing file.
        QVERIFY(ConfigManager::instance().loadConfig().isSuccess());
        messages.clear();
        previousHandler = qInstallMessageHandler(recordMessage);
        user = std::make_unique<UserStandIn>();
    }

    void cleanup()
    {
        user.reset();
        // Nothing a test opened may stand in the way of the next one.
        for (gui::ProfileSelectorDialog* selector : openSelectors()) {
            selector->reject();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qInstallMessageHandler(previousHandler);
        if (QTest::currentTestFailed()) {
            for (const LoggedMessage& message : messages) {
                qInfo("logged: %s", qPrintable(message.text));
            }
        }
        messages.clear();
    }

    void startUp_data()
    {
        QTest::addColumn<ConfigCase>("config");
        QTest::addColumn<QByteArray>("expectedOut");
        QTest::addColumn<QStringList>("expectedToasts");
        QTest::addColumn<QString>("providerType");  // of the provider lent to the window
        QTest::addColumn<QStringList>("shortcuts"); // capture, edit-last, selector in the menu

        const QStringList defaults{"Ctrl+Alt+S", "Ctrl+Alt+Z", "Ctrl+Alt+P"};
        const QStringList unready{
            toast(NotificationType::Warning, RequiredTitle, RequiredText, 5000),
            toast(NotificationType::Info, ReadyTitle, ReadyText, 3000)};
        // A file that is there but cannot be read is named with its fault, not taken for a first
        // start.
        // The log names the file once.
        auto unreadable = [](const QString& reason) {
            const QString text = "config.json could not be read: " + reason;
            const QString path = QString::fromStdString(configFile().string());
            return QStringList{
                toast(NotificationType::Warning, "Configuration Unreadable",
                      text + "\nThe file was left unchanged: correct it, then start Quorvex again.",
                      10000),
                toast(NotificationType::Info, ReadyTitle, ReadyText, 3000),
                text.contains(path) ? text : text + " (" + path + ")"};
        };

        // A missing file is no error: the defaults apply without a word.
        QTest::newRow("no file") << ConfigCase::NoFile << QByteArray() << unready << QString()
                                 << defaults;
        QTest::newRow("invalid JSON")
            << ConfigCase::InvalidJson << QByteArray()
            << unreadable("parse error at line 1, column 40: syntax error while parsing object "
                          "key - unexpected end of input; expected string literal")
            << QString() << defaults;
        QTest::newRow("wrong type")
            << ConfigCase::WrongType << QByteArray()
            << unreadable("profiles.Work.credentials.owner: must be a string, not a number")
            << QString() << defaults;
        QTest::newRow("unterminated token")
            << ConfigCase::CutToken << QByteArray()
            << unreadable("parse error at line 2, column 0: syntax error while parsing value - "
                          "invalid string: control character U+000A (LF) must be escaped to "
                          "\\u000A or \\n")
            << QString() << defaults;
        QTest::newRow("token as the credentials")
            << ConfigCase::TokenAsSection << QByteArray()
            << unreadable("profiles.Work.credentials: must be an object, not a string") << QString()
            << defaults;
        QTest::newRow("unreadable file")
            << ConfigCase::FolderInPlace << QByteArray()
            << unreadable("Failed to open config file (" +
                          QString::fromStdString(configFile().string()) + ": not a regular file)")
            << QString() << defaults;
        QTest::newRow("ready provider, own shortcuts")
            << ConfigCase::ReadyProvider << QByteArray()
            << QStringList{toast(NotificationType::Info, ReadyTitle, ReadyText, 3000)} << "github"
            << QStringList{"Ctrl+Shift+X", "Alt+7", "Ctrl+Alt+Shift+E"};
        QTest::newRow("profile not ready")
            << ConfigCase::ProfileNotReady << QByteArray() << unready << "github" << defaults;
        QTest::newRow("active name without profile")
            << ConfigCase::ActiveNameWithoutProfile << QByteArray() << unready << QString()
            << defaults;
        QTest::newRow("unknown provider type")
            << ConfigCase::UnknownProviderType << QByteArray() << unready << QString() << defaults;
    }

    void startUp()
    {
        QFETCH(ConfigCase, config);
        QFETCH(QByteArray, expectedOut);
        QFETCH(QStringList, expectedToasts);
        QFETCH(QString, providerType);
        QFETCH(QStringList, shortcuts);

        AppConfig stored;
        switch (config) {
        case ConfigCase::NoFile:
            break;
        case ConfigCase::InvalidJson:
            writeText(configFile(), "{\"activeProfile\": \"Work\", \"profiles\": {");
            break;
        case ConfigCase::WrongType:
            writeText(configFile(), "{\"activeProfile\": \"Work\", \"profiles\": {\"Work\": "
                                    "{\"providerType\": \"github\", \"credentials\": "
                                    "{\"owner\": 5}}}}");
            break;
        case ConfigCase::CutToken:
            writeText(configFile(), "{\"activeProfile\": \"Work\", \"profiles\": {\"Work\": "
                                    "{\"credentials\": {\"access_token\": \"" +
                                        std::string(Secret) + "\n    }}}}");
            break;
        case ConfigCase::TokenAsSection:
            writeText(configFile(), "{\"activeProfile\": \"Work\", \"profiles\": {\"Work\": "
                                    "{\"providerType\": \"github\", \"credentials\": \"" +
                                        std::string(Secret) + "\"}}}");
            break;
        case ConfigCase::FolderInPlace:
            fs::create_directories(configFile());
            break;
        case ConfigCase::ReadyProvider:
            stored.profiles["Work"] = githubProfile("Work", true);
            stored.activeProfile = "Work";
            stored.captureShortcut = {true, false, true, false, 'X'};
            stored.profileSelectorShortcut = {true, true, true, false, 'E'};
            stored.editLastSubmissionShortcut = {false, true, false, false, '7'};
            break;
        case ConfigCase::ProfileNotReady:
            stored.profiles["Work"] = githubProfile("Work", false);
            stored.activeProfile = "Work";
            break;
        case ConfigCase::ActiveNameWithoutProfile:
            stored.profiles["Work"] = githubProfile("Work", true);
            stored.activeProfile = "Gone";
            break;
        case ConfigCase::UnknownProviderType:
            stored.profiles["Work"] = {"Work", "bugzilla", {{"token", "t"}}, {}};
            stored.activeProfile = "Work";
            break;
        }
        if (config >= ConfigCase::ReadyProvider) {
            QVERIFY(ConfigManager::instance().saveConfig(stored).isSuccess());
        }

        Application app;
        bool ok = false;
        const auto [out, err] = start(app, &ok);
        QVERIFY(ok);
        QCOMPARE(QByteArray::fromStdString(out), expectedOut);
        QCOMPARE(QByteArray::fromStdString(err), QByteArray());

        // The log's warning, which is not a notice, and the file as it was.
        if (config != ConfigCase::NoFile && config < ConfigCase::ReadyProvider) {
            const QString warning = expectedToasts.takeLast();
            QStringList warnings;
            for (const LoggedMessage& message : messages) {
                if (message.type == QtWarningMsg) {
                    warnings << message.text;
                }
            }
            QVERIFY2(warnings.contains(warning), qPrintable(warnings.join('\n')));
        }
        if (config == ConfigCase::WrongType) {
            QVERIFY(readFile(configFile()).find("\"owner\": 5") != std::string::npos);
        }

        // The notices, in order, as the debug lines tell them and as the toasts show them.
        QStringList expectedLines;
        for (const QString& entry : expectedToasts) {
            expectedLines << entry.section('|', 0, 2);
        }
        QCOMPARE(noticeLinesSince(0), expectedLines);
        gui::GuiManager* gui = app.getGuiManager();
        QVERIFY(gui);
        QCOMPARE(newToasts(gui), expectedToasts);
        for (const LoggedMessage& message : messages) {
            QVERIFY2(!message.text.contains(Secret), qPrintable(message.text));
        }

        // The menu: ten entries with the shortcut texts of the configuration.
        const gui::SystemTrayManager* tray = gui->getTrayManager();
        QVERIFY(tray && tray->trayMenu() && tray->systemTrayIcon());
        QStringList menu;
        for (const QAction* action : tray->trayMenu()->actions()) {
            menu << describe(action);
        }
        const QStringList expectedMenu{
            "Quorvex v1.0.0 [disabled]",
            "---",
            "Capture Screenshot (" + shortcuts[0] + ")",
            "Edit Last Submission (" + shortcuts[1] + ")",
            "Open Profile Selector (" + shortcuts[2] + ")",
            "Open General Settings",
            "Open Images",
            "Open Profiles",
            "---",
            "Exit",
        };
        QCOMPARE(menu, expectedMenu);
        QCOMPARE(tray->systemTrayIcon()->contextMenu(), tray->trayMenu());
        QCOMPARE(tray->systemTrayIcon()->toolTip(),
                 QStringLiteral("Quorvex - Screenshot & Issue Capture"));
        QVERIFY(tray->systemTrayIcon()->isVisible());

        // The provider of the active profile, lent to the settings window.
        Provider* provider = app.currentProvider();
        QCOMPARE(provider ? QString::fromStdString(provider->type()) : QString(), providerType);
        QVERIFY(gui->getMainWindow());
        QCOMPARE(gui->getMainWindow()->currentProvider(), provider);
        QVERIFY(!gui->getMainWindow()->isVisible());
    }

    void secondInitializeDoesNothing()
    {
        Application app;
        bool ok = false;
        start(app, &ok);
        QVERIFY(ok);
        gui::GuiManager* gui = app.getGuiManager();
        QMenu* menu = gui->getTrayManager()->trayMenu();
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(newToasts(gui).size(), 2);
        const std::size_t mark = messages.size();

        const auto [out, err] = start(app, &ok);
        QVERIFY(ok);
        QCOMPARE(out, std::string());
        QCOMPARE(err, std::string());
        QCOMPARE(noticeLinesSince(mark), QStringList());
        QCOMPARE(newToasts(gui), QStringList());
        QCOMPARE(app.getGuiManager(), gui);
        QCOMPARE(gui->getTrayManager()->trayMenu(), menu);
        QCOMPARE(menu->actions(), actions);
    }

    void trayEntries_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expectedAction");
        QTest::addColumn<QString>("expectedPage"); // empty: the window stays hidden

        QTest::newRow("capture") << "capture" << CaptureLine << QString();
        QTest::newRow("editLast") << "editLast" << RedoLine << QString();
        QTest::newRow("profileModal") << "profileModal" << SelectorLine << QString();
        QTest::newRow("generalModal") << "generalModal" << QString() << "General/General/0";
        QTest::newRow("images") << "images" << QString() << "Images/Images/1";
        QTest::newRow("providers") << "providers" << QString() << "Providers/Providers/2";
        // Disabled: choosing it does nothing.
        QTest::newRow("header") << "header" << QString() << QString();
    }

    void trayEntries()
    {
        QFETCH(QString, id);
        QFETCH(QString, expectedAction);
        QFETCH(QString, expectedPage);

        Application app;
        bool ok = false;
        start(app, &ok);
        QVERIFY(ok);
        gui::MainWindow* window = app.getGuiManager()->getMainWindow();
        // Start elsewhere, so that a page entry has to move the window.
        window->showPage(QStringLiteral("About"));
        QSignalSpy exits(app.getGuiManager(), &gui::GuiManager::exitRequested);
        QSignalSpy reported(app.getGuiManager(), &gui::GuiManager::trayActionTriggered);
        QAction* action = menuAction(app, id);
        QVERIFY(action);
        const std::size_t mark = messages.size();

        action->trigger();

        QCOMPARE(actionsSince(mark),
                 expectedAction.isEmpty() ? QStringList() : QStringList{expectedAction});
        // A capture really started: its overlay showed.
        QCOMPARE(user->overlays, expectedAction == CaptureLine ? 1 : 0);
        QTRY_COMPARE(user->selectors, expectedAction == SelectorLine ? 1 : 0);
        QCOMPARE(window->isVisible(), !expectedPage.isEmpty());
        QCOMPARE(currentPage(window),
                 expectedPage.isEmpty() ? QStringLiteral("About/About/4") : expectedPage);
        // Entries with an action of their own report nothing by id.
        QCOMPARE(exits.size(), 0);
        QCOMPARE(reported.size(), 0);
    }

    // What the GUI manager relays from the tray and the settings window.
    void relayedSignals_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QStringList>("expectedActions");
        QTest::addColumn<int>("captures"); // overlays shown

        QTest::newRow("tray activated")
            << "trayActivated" << QString() << QStringList{WindowShownLine} << 0;
        QTest::newRow("tray id settings") << "trayActionTriggered"
                                          << "settings" << QStringList{WindowShownLine} << 0;
        QTest::newRow("tray id capture") << "trayActionTriggered"
                                         << "capture" << QStringList{CaptureLine} << 1;
        QTest::newRow("tray id in another case") << "trayActionTriggered"
                                                 << "Capture" << QStringList() << 0;
        QTest::newRow("tray id unknown") << "trayActionTriggered"
                                         << "images" << QStringList() << 0;
        QTest::newRow("test capture")
            << "testScreenshotRequested" << QString() << QStringList{TestCaptureLine} << 1;
    }

    void relayedSignals()
    {
        QFETCH(QString, signal);
        QFETCH(QString, argument);
        QFETCH(QStringList, expectedActions);
        QFETCH(int, captures);

        Application app;
        bool ok = false;
        start(app, &ok);
        QVERIFY(ok);
        gui::GuiManager* gui = app.getGuiManager();
        gui::MainWindow* window = gui->getMainWindow();
        const std::size_t mark = messages.size();

        if (signal == QLatin1String("trayActivated")) {
            emit gui->getTrayManager()->activated();
        } else if (signal == QLatin1String("trayActionTriggered")) {
            emit gui->getTrayManager()->actionTriggered(argument);
        } else {
            emit window->testScreenshotRequested();
        }

        QStringList actions = actionsSince(mark);
        if (window->isVisible()) {
            actions << WindowShownLine;
        }
        QCOMPARE(actions, expectedActions);
        QCOMPARE(user->overlays, captures);
    }

    void exitEndsEventLoop_data()
    {
        QTest::addColumn<bool>("fromTray");
        QTest::newRow("tray Exit") << true;
        QTest::newRow("settings window Quit Application") << false;
    }

    void exitEndsEventLoop()
    {
        QFETCH(bool, fromTray);

        Application app;
        bool ok = false;
        start(app, &ok);
        QVERIFY(ok);
        QSignalSpy aboutToQuit(&app, &Application::aboutToQuit);
        QAction* exitAction = menuAction(app, QStringLiteral("exit"));
        QVERIFY(exitAction);
        auto* quitButton = app.getGuiManager()->getMainWindow()->findChild<QPushButton*>(
            QStringLiteral("quitButton"));
        QVERIFY(quitButton);

        QTimer::singleShot(0, &app, [&] {
            if (fromTray) {
                exitAction->trigger();
            } else {
                quitButton->click();
            }
        });
        // Ends the loop with another code should the exit never arrive.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &guard, [] { QCoreApplication::exit(42); });
        guard.start(60000);
        const int code = QApplication::exec();
        guard.stop();

        QCOMPARE(code, 0);
        QCOMPARE(aboutToQuit.size(), 1);
    }

    void profileSelected_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("windowVisible");
        QTest::addColumn<QString>("providerType");
        QTest::addColumn<QString>("expectedToast");

        const QString changed = toast(NotificationType::Info, QStringLiteral("Profile Changed"),
                                      QStringLiteral("Active provider switched to Cards"), 3000);
        const QString disabled =
            toast(NotificationType::Warning, QStringLiteral("Issue Creation Disabled"),
                  QStringLiteral("No profile selected. Screenshots will be saved locally."), 3000);
        QTest::newRow("another profile") << "Cards" << false << "trello" << changed;
        QTest::newRow("another profile, window open") << "Cards" << true << "trello" << changed;
        QTest::newRow("no profile") << "" << false << "" << disabled;
        QTest::newRow("no profile, window open") << "" << true << "" << disabled;
    }

    void profileSelected()
    {
        QFETCH(QString, name);
        QFETCH(bool, windowVisible);
        QFETCH(QString, providerType);
        QFETCH(QString, expectedToast);

        QVERIFY(ConfigManager::instance().saveConfig(workAndCards()).isSuccess());

        Application app;
        bool ok = false;
        start(app, &ok);
        QVERIFY(ok);
        QCOMPARE(newToasts(app.getGuiManager()).size(), 1);
        QCOMPARE(QString::fromStdString(app.currentProvider()->type()), QStringLiteral("github"));
        gui::MainWindow* window = app.getGuiManager()->getMainWindow();
        if (windowVisible) {
            app.onTrayActivated();
            QVERIFY(window->isVisible());
        }
        QSignalSpy profileChanged(window, &gui::MainWindow::activeProfileChanged);
        const std::size_t mark = messages.size();

        StdoutCapture out;
        StderrCapture err;
        app.onProfileSelected(name);
        const std::string outText = out.text();
        const std::string errText = err.text();

        QCOMPARE(outText, std::string());
        QCOMPARE(errText, std::string());
        QCOMPARE(noticeLinesSince(mark), QStringList{expectedToast.section('|', 0, 2)});
        QCOMPARE(newToasts(app.getGuiManager()), QStringList{expectedToast});
        Provider* provider = app.currentProvider();
        QCOMPARE(provider ? QString::fromStdString(provider->type()) : QString(), providerType);
        QCOMPARE(provider != nullptr && provider->isConfigured(), !providerType.isEmpty());
        QCOMPARE(window->currentProvider(), provider);
        // An open window hears of the change (and rebuilds the provider once more through it).
        QCOMPARE(profileChanged.size(), windowVisible ? 1 : 0);

        const auto saved = ConfigManager::instance().loadConfig();
        QVERIFY(saved.isSuccess());
        QCOMPARE(QString::fromStdString(saved.value().activeProfile), name);
    }

    // The selector is the user's way to onProfileSelected; while it is open (modal), asking for
    // it again makes no second one.
    void profileSelectorChoiceSwitchesProfile()
    {
        QVERIFY(ConfigManager::instance().saveConfig(workAndCards()).isSuccess());
        user->cancelSelectors = false;
        Application app;
        bool ok = false;
        start(app, &ok);
        QVERIFY(ok);
        newToasts(app.getGuiManager());

        app.showProfileSelector();
        const QList<gui::ProfileSelectorDialog*> open = openSelectors();
        QCOMPARE(open.size(), 1);
        QVERIFY(open.first()->isModal());
        app.showProfileSelector();
        QCOMPARE(openSelectors(), open);

        auto* list = open.first()->findChild<QListWidget*>();
        QVERIFY(list);
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->data(Qt::UserRole).toString() == QLatin1String("Cards")) {
                list->setCurrentRow(row);
            }
        }
        const std::size_t mark = messages.size();
        QTest::keyClick(open.first(), Qt::Key_Return);

        QTRY_VERIFY(openSelectors().isEmpty());
        const QString changed = toast(NotificationType::Info, QStringLiteral("Profile Changed"),
                                      QStringLiteral("Active provider switched to Cards"), 3000);
        QCOMPARE(noticeLinesSince(mark), QStringList{changed.section('|', 0, 2)});
        QCOMPARE(newToasts(app.getGuiManager()), QStringList{changed});
        QCOMPARE(QString::fromStdString(app.currentProvider()->type()), QStringLiteral("trello"));
    }

    void profileSwitchFailsWhenSaveFails()
    {
        QVERIFY(ConfigManager::instance().saveConfig(workAndCards()).isSuccess());

        Application app;
        bool ok = false;
        start(app, &ok);
        QVERIFY(ok);
        newToasts(app.getGuiManager());
        Provider* before = app.currentProvider();
        QVERIFY(before);
        gui::MainWindow* window = app.getGuiManager()->getMainWindow();
        app.onTrayActivated();
        QSignalSpy profileChanged(window, &gui::MainWindow::activeProfileChanged);

        // A file where the configuration folder must be: nothing can be saved.
        const fs::path folder = ConfigManager::getConfigDir();
        const fs::path aside = folder.string() + ".aside";
        fs::rename(folder, aside);
        writeText(folder, "not a folder");
        const std::size_t mark = messages.size();

        app.onProfileSelected(QStringLiteral("Cards"));

        fs::remove(folder);
        fs::rename(aside, folder);
        const QString failed = toast(NotificationType::Error, QStringLiteral("Error"),
                                     QStringLiteral("Failed to switch profile"), 5000);
        QCOMPARE(noticeLinesSince(mark), QStringList{failed.section('|', 0, 2)});
        QCOMPARE(newToasts(app.getGuiManager()), QStringList{failed});
        QCOMPARE(app.currentProvider(), before);
        QCOMPARE(window->currentProvider(), before);
        QCOMPARE(profileChanged.size(), 0);
        const auto saved = ConfigManager::instance().loadConfig();
        QVERIFY(saved.isSuccess());
        QCOMPARE(saved.value().activeProfile, std::string("Work"));
    }

    // A new shortcut takes effect through a new listener at once; the menu keeps the texts of
    // start-up until the next start.
    void reloadShortcutsKeepsWorking()
    {
        Application app;
        bool ok = false;
        start(app, &ok);
        QVERIFY(ok);
        gui::MainWindow* window = app.getGuiManager()->getMainWindow();
        QVERIFY(ConfigManager::instance()
                    .setShortcuts({true, false, true, false, 'K'}, {true, true, false, false, 'P'},
                                  {false, false, false, false, 0},
                                  {true, false, false, false, ShortcutConfig::TabKey})
                    .isSuccess());
        const std::size_t mark = messages.size();

        StdoutCapture out;
        StderrCapture err;
        emit window->shortcutsChanged();
        app.reloadShortcuts();
        emit window->shortcutsChanged();
        const std::string outText = out.text();
        const std::string errText = err.text();

        QCOMPARE(outText, std::string());
        QCOMPARE(errText, std::string());
        QCOMPARE(noticeLinesSince(mark), QStringList());
        QCOMPARE(menuAction(app, QStringLiteral("capture"))->text(),
                 QStringLiteral("Capture Screenshot (Ctrl+Alt+S)"));
        QCOMPARE(menuAction(app, QStringLiteral("editLast"))->text(),
                 QStringLiteral("Edit Last Submission (Ctrl+Alt+Z)"));

        // The controller still answers its triggers.
        menuAction(app, QStringLiteral("capture"))->trigger();
        app.onHotkeyPressed();
        app.onEditLastSubmissionHotkeyPressed();
        app.onProfileSelectorHotkeyPressed();
        QCOMPARE(actionsSince(mark),
                 (QStringList{CaptureLine, CaptureLine, RedoLine, SelectorLine}));
    }

    void windowCloseHides()
    {
        Application app;
        bool ok = false;
        start(app, &ok);
        QVERIFY(ok);
        QSignalSpy aboutToQuit(&app, &Application::aboutToQuit);
        QPointer<gui::MainWindow> window = app.getGuiManager()->getMainWindow();
        app.onTrayActivated();
        QVERIFY(window->isVisible());

        QVERIFY(!window->close());
        QVERIFY(window);
        QVERIFY(!window->isVisible());
        QCOMPARE(aboutToQuit.size(), 0);
        QCOMPARE(app.getGuiManager()->getMainWindow(), window.data());

        // And it opens again.
        app.onTrayActivated();
        QVERIFY(window->isVisible());
    }

    // The instance lock is released in the destructor; from then on the next instance may take it
    // and put its own socket in place. The instance that ends must not take that socket with it,
    // or the next one runs where no later start can reach it.
    void endingInstanceLeavesTheNextOnesSocket()
    {
        auto app = std::make_unique<Application>();
        bool ok = false;
        start(*app, &ok);
        QVERIFY(ok);
        QVERIFY(InstanceLock::isHeld());

        // The next instance, played by the test: its own hold on the lock file and its server.
        const QByteArray lockPath = QFile::encodeName(InstanceLock::lockFilePath());
        int nextLock = -1;
        std::unique_ptr<QLocalServer> next;
        auto takeOver = [&] {
            if (next) {
                return;
            }
            const int fd = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC);
            if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                if (fd >= 0) {
                    ::close(fd);
                }
                return; // still held: the next instance has to wait
            }
            nextLock = fd;
            next = std::make_unique<QLocalServer>();
            next->setSocketOptions(QLocalServer::UserAccessOption);
            QLocalServer::removeServer(InstanceLock::socketPath());
            next->listen(InstanceLock::socketPath());
        };
        // The last moment of the destructor a test can see from outside.
        connect(app->getGuiManager(), &QObject::destroyed, this, takeOver);
        app.reset();
        takeOver();

        QVERIFY(next && next->isListening());
        QLocalSocket client;
        client.connectToServer(InstanceLock::socketPath());
        const bool reached = client.waitForConnected(10000);
        next.reset();
        ::close(nextLock);
        QVERIFY2(reached, "the ending instance removed the socket of the next one");
    }

    void dispatcher_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces"); // written one after the other
        QTest::addColumn<QStringList>("expectedActions");

        QTest::newRow("capture") << QList<QByteArray>{"capture"} << QStringList{CaptureLine};
        QTest::newRow("select-profile")
            << QList<QByteArray>{"select-profile"} << QStringList{SelectorLine};
        QTest::newRow("settings") << QList<QByteArray>{"settings"} << QStringList{WindowShownLine};
        QTest::newRow("redo") << QList<QByteArray>{"redo"} << QStringList{RedoLine};
        QTest::newRow("line feed") << QList<QByteArray>{"capture\n"} << QStringList();
        QTest::newRow("upper case") << QList<QByteArray>{"CAPTURE"} << QStringList();
        QTest::newRow("two words") << QList<QByteArray>{"capturecapture"} << QStringList();
        QTest::newRow("terminating NUL")
            << QList<QByteArray>{QByteArray("capture", 8)} << QStringList();
        QTest::newRow("100 bytes")
            << QList<QByteArray>{QByteArray("capture").leftJustified(100)} << QStringList();
        QTest::newRow("nothing") << QList<QByteArray>{} << QStringList();
        QTest::newRow("split word") << QList<QByteArray>{"capt", "ure"} << QStringList();
    }

    void dispatcher()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QStringList, expectedActions);

        Application app;
        bool ok = false;
        start(app, &ok);
        QVERIFY(ok);
        auto* server = app.findChild<QLocalServer*>();
        QVERIFY(server && server->isListening());
        QCOMPARE(server->fullServerName(), InstanceLock::socketPath());
        QueuedCallWatch watch(&app);
        QSignalSpy accepted(server, &QLocalServer::newConnection);
        const std::size_t mark = messages.size();

        QLocalSocket client;
        client.connectToServer(InstanceLock::socketPath());
        QVERIFY(client.waitForConnected(10000));
        if (!pieces.isEmpty()) {
            client.write(pieces.first());
            QVERIFY(client.waitForBytesWritten(10000));
            // Nothing is acted on before the event loop has had its turn.
            QCOMPARE(actionsSince(mark), QStringList());
        }
        if (pieces.size() > 1) {
            // The pause: the controller reads the first piece alone and, one read per
            // connection, ends the connection, so the rest finds nobody listening.
            QTRY_COMPARE_WITH_TIMEOUT(client.state(), QLocalSocket::UnconnectedState, 10000);
            QCOMPARE(client.write(pieces.at(1)), qint64(-1));
        }
        client.disconnectFromServer();

        // Taken by the controller, then released by it.
        QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(server->findChildren<QLocalSocket*>().size(), 0, 10000);
        if (!expectedActions.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!actionsSince(mark).isEmpty(), 10000);
        }
        // Whatever the connection left queued has run by now.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        bool allQueued = false;
        QCOMPARE(actionsSince(mark, &allQueued), expectedActions);
        QVERIFY2(allQueued, "a word was acted on inside the socket's signal");
        QCOMPARE(user->overlays, int(expectedActions.count(CaptureLine)));
        QTRY_COMPARE(user->selectors, int(expectedActions.count(SelectorLine)));
    }

    // `quorvex --capture` bound to a desktop shortcut: connections come and go for as long as the
    // instance runs, and none of them may stay behind.
    void dispatcherReleasesConnections()
    {
        Application app;
        bool ok = false;
        start(app, &ok);
        QVERIFY(ok);
        auto* server = app.findChild<QLocalServer*>();
        QVERIFY(server);

        const QList<QByteArray> sent{"redo", "", "garbage", QByteArray(100, 'x'), "redo\n"};
        auto connectOnce = [&](const QByteArray& bytes) {
            QLocalSocket client;
            client.connectToServer(InstanceLock::socketPath());
            if (!client.waitForConnected(10000)) {
                return false;
            }
            if (!bytes.isEmpty()) {
                client.write(bytes);
                client.waitForBytesWritten(10000);
            }
            client.disconnectFromServer();
            return true;
        };
        // One round first, so that lazily opened descriptors are not counted as left behind.
        QVERIFY(connectOnce("redo"));
        QTRY_COMPARE_WITH_TIMEOUT(actionsSince(0), QStringList{RedoLine}, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(server->findChildren<QLocalSocket*>().size(), 0, 10000);
        const int descriptors = openDescriptors();
        QSignalSpy accepted(server, &QLocalServer::newConnection);
        const std::size_t mark = messages.size();

        for (int i = 0; i < 50; ++i) {
            QVERIFY(connectOnce(sent[i % sent.size()]));
            QCoreApplication::processEvents();
        }

        QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 50, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(server->findChildren<QLocalSocket*>().size(), 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(actionsSince(mark).size(), 10, 20000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(actionsSince(mark), QStringList(10, RedoLine));
        QCOMPARE(openDescriptors(), descriptors);
    }
};

QTEST_MAIN(ApplicationTest)
#include "ApplicationTest.moc"
