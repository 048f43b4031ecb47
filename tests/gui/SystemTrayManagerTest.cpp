/*
 * Exercises SystemTrayManager through its public calls: a menu built from TrayMenuAction entries
 * before or after show(), how a chosen entry is reported (exitRequested, actionTriggered or its
 * callback), the reaction to each activation reason, the drawn fallback icon, and the lifetimes of
 * the icon and the menu. The helpers build entries and look up menu actions by text. Wherever a
 * test makes the icon with show() or initialize(), expectNoTrayWarning() is called first so that
 * the warning on a trayless display is expected.
 */
#include "gui/SystemTrayManager.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMetaType>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace quorvex;
using namespace quorvex::gui;

// Lets QTest data columns and QFETCH carry ActivationReason through QVariant.
Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

namespace {

// With no callback the entry is expected to be reported through actionTriggered by its id.
TrayMenuAction entry(const QString& id, const QString& text, std::function<void()> callback = {})
{
    TrayMenuAction action;
    action.id = id;
    action.text = text;
    action.callback = std::move(callback);
    return action;
}

// Only isSeparator is set; text, id and the flags keep their defaults.
TrayMenuAction separator()
{
    TrayMenuAction action;
    action.isSeparator = true;
    return action;
}

// Offscreen there is never a tray, so the manager says so once while it initializes.
void expectNoTrayWarning()
{
    // ignoreMessage fails the test if the warning never comes, so this must run once before each
    // call that really creates the icon; lifecycle's second initialize gets no such call.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        QTest::ignoreMessage(
            QtWarningMsg,
            "System tray reported as unavailable, but attempting to initialize anyway...");
    }
}

// Returns the first action with that exact text, or nullptr; texts in these menus are unique.
QAction* actionWithText(QMenu* menu, const QString& text)
{
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

class SystemTrayManagerTest : public QObject {
    Q_OBJECT

private slots:
    void menuSetBeforeShowBecomesTheIconsMenu();
    void menuEntryReportsChoice_data();
    void menuEntryReportsChoice();
    void rebuildReplacesEntriesEvenFromInsideACallback();
    void activation_data();
    void activation();
    void fallbackIconWhenResourceMissing();
    void lifecycle();
    void balloonIconForEachType_data();
    void balloonIconForEachType();
    void menuItemConversion();
};

// The menu exists as soon as entries are set, but the icon is only created by show(), which then
// adopts that same menu.
void SystemTrayManagerTest::menuSetBeforeShowBecomesTheIconsMenu()
{
    SystemTrayManager tray;
    std::vector<TrayMenuAction> entries;
    entries.push_back(entry("capture", "Capture Screenshot"));
    entries.push_back(separator());
    TrayMenuAction disabled = entry("redo", "Redo Last Submission");
    disabled.enabled = false;
    entries.push_back(disabled);
    TrayMenuAction toggle = entry("keep", "Keep Local Copy");
    toggle.checkable = true;
    toggle.checked = true;
    entries.push_back(toggle);
    TrayMenuAction plain = entry("plain", "Unchecked Toggle");
    plain.checkable = true;
    entries.push_back(plain);
    entries.push_back(separator());
    entries.push_back(entry("exit", "Exit"));

    tray.setMenuActions(entries);
    QVERIFY(!tray.systemTrayIcon());
    QVERIFY(tray.trayMenu());

    expectNoTrayWarning();
    tray.show();
    QSystemTrayIcon* icon = tray.systemTrayIcon();
    QVERIFY(icon);
    QVERIFY(icon->isVisible());
    QCOMPARE(icon->toolTip(), QString("Quorvex"));
    QCOMPARE(icon->contextMenu(), tray.trayMenu());

    const QList<QAction*> actions = icon->contextMenu()->actions();
    // One QAction per entry, separators included, in the order given, so an index into the menu
    // pairs with an index into the entries.
    QCOMPARE(actions.size(), static_cast<qsizetype>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QAction* action = actions.at(static_cast<qsizetype>(i));
        const TrayMenuAction& expected = entries[i];
        QCOMPARE(action->isSeparator(), expected.isSeparator);
        if (expected.isSeparator) {
            continue;
        }
        QCOMPARE(action->text(), expected.text);
        QCOMPARE(action->isEnabled(), expected.enabled);
        QCOMPARE(action->isCheckable(), expected.checkable);
        QCOMPARE(action->isChecked(), expected.checked);
    }

    // After show() a new tooltip goes straight to the existing icon.
    tray.setToolTip("Quorvex - GitHub: octo/app");
    QCOMPARE(icon->toolTip(), QString("Quorvex - GitHub: octo/app"));
}

// A bare "exit" id requests exit instead of being reported, the match is case-sensitive, a
// callback replaces both reporting and exit, and a disabled entry does nothing.
void SystemTrayManagerTest::menuEntryReportsChoice_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("withCallback");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("exits");
    QTest::addColumn<QStringList>("reported");
    QTest::addColumn<int>("callbackCalls");

    QTest::newRow("exit") << "exit" << false << true << 1 << QStringList{} << 0;
    QTest::newRow("Exit is an ordinary id")
        << "Exit" << false << true << 0 << QStringList{"Exit"} << 0;
    QTest::newRow("by id") << "capture" << false << true << 0 << QStringList{"capture"} << 0;
    QTest::newRow("callback only") << "capture" << true << true << 0 << QStringList{} << 1;
    QTest::newRow("exit with callback") << "exit" << true << true << 0 << QStringList{} << 1;
    QTest::newRow("disabled") << "capture" << false << false << 0 << QStringList{} << 0;
}

void SystemTrayManagerTest::menuEntryReportsChoice()
{
    QFETCH(QString, id);
    QFETCH(bool, withCallback);
    QFETCH(bool, enabled);
    QFETCH(int, exits);
    QFETCH(QStringList, reported);
    QFETCH(int, callbackCalls);

    SystemTrayManager tray;
    int calls = 0;
    TrayMenuAction chosen = entry(id, "Chosen");
    if (withCallback) {
        chosen.callback = [&calls] { ++calls; };
    }
    chosen.enabled = enabled;
    // The chosen entry sits after another entry and a separator, so it is found by its text, not
    // by position.
    tray.setMenuActions({entry("other", "Other"), separator(), chosen});
    expectNoTrayWarning();
    tray.show();

    // Spies start after show(), so only the trigger below is counted.
    QSignalSpy exitSpy(&tray, &SystemTrayManager::exitRequested);
    QSignalSpy actionSpy(&tray, &SystemTrayManager::actionTriggered);
    QAction* action = actionWithText(tray.systemTrayIcon()->contextMenu(), "Chosen");
    QVERIFY(action);
    action->trigger();

    QCOMPARE(exitSpy.count(), exits);
    QStringList ids;
    for (const QList<QVariant>& arguments : actionSpy) {
        ids << arguments.at(0).toString();
    }
    QCOMPARE(ids, reported);
    QCOMPARE(calls, callbackCalls);
}

// A callback that replaces the menu while its own entry is being handled must leave only the new
// entries, and the old action must be deleted.
void SystemTrayManagerTest::rebuildReplacesEntriesEvenFromInsideACallback()
{
    SystemTrayManager tray;
    expectNoTrayWarning();
    tray.show();
    QSignalSpy actionSpy(&tray, &SystemTrayManager::actionTriggered);

    const std::vector<TrayMenuAction> second{entry("settings", "Settings")};
    // The callback captures tray and second by reference; both outlive the click.
    tray.setMenuActions({entry("profile", "Switch Profile", [&tray, &second] {
        // A profile switch rebuilds the menu while its own entry is being handled.
        tray.setMenuActions(second);
    })});
    QMenu* menu = tray.trayMenu();
    QPointer<QAction> first = actionWithText(menu, "Switch Profile");
    QVERIFY(first);
    // Chosen the way a user does: from the open menu, with the mouse.
    menu->popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(first).center());
    QCoreApplication::processEvents();
    // Runs pending deleteLater deletions, which processEvents alone does not run here, so the
    // QPointer can show whether the old action is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());

    const QList<QAction*> actions = tray.systemTrayIcon()->contextMenu()->actions();
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.first()->text(), QString("Settings"));
    actions.first()->trigger();
    // The earlier click reported nothing because its entry had a callback, so this trigger is the
    // only report.
    QCOMPARE(actionSpy.count(), 1);
    QCOMPARE(actionSpy.first().at(0).toString(), QString("settings"));
}

// Left and double click both emit activated and never doubleClicked; only the Context reason opens
// the menu.
void SystemTrayManagerTest::activation_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<int>("activations");
    QTest::addColumn<bool>("menuOpens");

    QTest::newRow("left click") << QSystemTrayIcon::Trigger << 1 << false;
    QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << 1 << false;
    QTest::newRow("right click") << QSystemTrayIcon::Context << 0 << true;
    QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << 0 << false;
    QTest::newRow("unknown") << QSystemTrayIcon::Unknown << 0 << false;
}

void SystemTrayManagerTest::activation()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(int, activations);
    QFETCH(bool, menuOpens);

    SystemTrayManager tray;
    tray.setMenuActions({entry("capture", "Capture Screenshot")});
    expectNoTrayWarning();
    tray.show();
    QSignalSpy activatedSpy(&tray, &SystemTrayManager::activated);
    QSignalSpy doubleSpy(&tray, &SystemTrayManager::doubleClicked);

    // Emits the icon's own signal directly, as the platform does when the icon is clicked.
    emit tray.systemTrayIcon()->activated(reason);

    QCOMPARE(activatedSpy.count(), activations);
    QCOMPARE(doubleSpy.count(), 0);
    QCOMPARE(tray.trayMenu()->isVisible(), menuOpens);
    if (menuOpens) {
        // Another Context report while the menu is open leaves it open where it is.
        const QPoint where = tray.trayMenu()->pos();
        emit tray.systemTrayIcon()->activated(reason);
        QVERIFY(tray.trayMenu()->isVisible());
        QCOMPARE(tray.trayMenu()->pos(), where);
        tray.trayMenu()->hide();
    }
}

// With the icon resource absent, the manager draws its own icon: a filled square with a black edge
// on a transparent 64x64 image.
void SystemTrayManagerTest::fallbackIconWhenResourceMissing()
{
    if (QFile::exists(":/icons/app_icon.png")) {
        QSKIP("the embedded icon is linked into this test");
    }
    SystemTrayManager tray;
    expectNoTrayWarning();
    QVERIFY(tray.initialize("Quorvex"));
    const QIcon icon = tray.systemTrayIcon()->icon();
    QVERIFY(!icon.isNull());
    // Converted to ARGB32 so that pixel colours and alpha read the same whatever format the pixmap
    // had.
    const QImage image = icon.pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(64, 64));

    // Points from 11 to 52 lie in the fill, the lines at 10 and 53 are black, and points at 9 or
    // less and 54 or more are transparent.
    QCOMPARE(image.pixelColor(30, 30), QColor(0x41, 0x69, 0xe1));
    QCOMPARE(image.pixelColor(11, 11), QColor(0x41, 0x69, 0xe1));
    QCOMPARE(image.pixelColor(52, 52), QColor(0x41, 0x69, 0xe1));
    QCOMPARE(image.pixelColor(10, 30), QColor(Qt::black));
    QCOMPARE(image.pixelColor(53, 53), QColor(Qt::black));
    for (const QPoint outside : {QPoint(0, 0), QPoint(9, 9), QPoint(54, 54), QPoint(63, 10)}) {
        QCOMPARE(image.pixelColor(outside).alpha(), 0);
    }
}

// Before initialize, messages and tooltips are dropped; initialize makes one hidden icon owned by
// the manager; deleting the manager takes the icon and the parentless menu with it.
void SystemTrayManagerTest::lifecycle()
{
    auto tray = std::make_unique<SystemTrayManager>();
    QVERIFY(!tray->isInitialized());

    // Nothing to show a balloon on yet: dropped, and no icon is made for it.
    tray->showMessage("Quorvex Ready", "Press Ctrl+Alt+S to capture a screenshot",
                      QSystemTrayIcon::Information, 3000);
    tray->setToolTip("ignored");
    QVERIFY(!tray->systemTrayIcon());
    QVERIFY(!tray->isInitialized());

    expectNoTrayWarning();
    QVERIFY(tray->initialize("First"));
    QPointer<QSystemTrayIcon> icon = tray->systemTrayIcon();
    QVERIFY(icon);
    QCOMPARE(icon->parent(), tray.get());
    QVERIFY(!icon->isVisible());
    // A second initialize still returns true but keeps the first icon and its tooltip, and gives
    // no second warning.
    QVERIFY(tray->initialize("Second"));
    QCOMPARE(tray->systemTrayIcon(), icon.data());
    QCOMPARE(icon->toolTip(), QString("First"));

    tray->show();
    QVERIFY(icon->isVisible());
    QCOMPARE(icon->toolTip(), QString("First"));
    // Once the icon is shown a balloon is accepted; the test only requires that this call returns.
    tray->showMessage("Quorvex Ready", "shown", QSystemTrayIcon::Information, 100);

    QPointer<QMenu> menu = tray->trayMenu();
    QVERIFY(menu);
    QVERIFY(!menu->parent());
    // The menu has no parent, yet it must be deleted together with the manager.
    tray.reset();
    QVERIFY(icon.isNull());
    QVERIFY(menu.isNull());
}

void SystemTrayManagerTest::balloonIconForEachType_data()
{
    QTest::addColumn<NotificationType>("type");
    QTest::addColumn<QSystemTrayIcon::MessageIcon>("icon");

    QTest::newRow("info") << NotificationType::Info << QSystemTrayIcon::Information;
    QTest::newRow("success") << NotificationType::Success << QSystemTrayIcon::Information;
    QTest::newRow("warning") << NotificationType::Warning << QSystemTrayIcon::Warning;
    QTest::newRow("error") << NotificationType::Error << QSystemTrayIcon::Critical;
    // Success shares Information, and a value outside the enum also falls back to Information.
    QTest::newRow("out of range") << static_cast<NotificationType>(7)
                                  << QSystemTrayIcon::Information;
}

void SystemTrayManagerTest::balloonIconForEachType()
{
    QFETCH(NotificationType, type);
    QFETCH(QSystemTrayIcon::MessageIcon, icon);
    QCOMPARE(trayMessageIcon(type), icon);
}

// Also pins the registered type name that the settings window's queued notificationRequested
// relies on.
void SystemTrayManagerTest::menuItemConversion()
{
    // The settings window's queued notificationRequested finds the type by this name.
    QCOMPARE(QByteArray(QMetaType::fromType<NotificationType>().name()),
             QByteArray("quorvex::NotificationType"));

    int calls = 0;
    TrayMenuItem item;
    // UTF-8 bytes in the item must come out as the same characters in the QString fields checked
    // below.
    item.id = "profile:\xc3\xa9quipe";
    item.text = "\xc3\x89quipe \xe2\x80\x94 Jira";
    item.action = [&calls] { ++calls; };
    item.enabled = false;
    item.checkable = true;
    item.checked = true;
    // The callback and every flag are carried over, and a converted item is never a separator.
    const TrayMenuAction action = toTrayMenuAction(item);
    QCOMPARE(action.id, QString::fromUtf8("profile:\u00e9quipe"));
    QCOMPARE(action.text, QString::fromUtf8("\u00c9quipe \u2014 Jira"));
    QVERIFY(action.callback);
    action.callback();
    QCOMPARE(calls, 1);
    QVERIFY(!action.isSeparator);
    QVERIFY(!action.enabled);
    QVERIFY(action.checkable);
    QVERIFY(action.checked);
}

QTEST_MAIN(SystemTrayManagerTest)
#include "SystemTrayManagerTest.moc"
