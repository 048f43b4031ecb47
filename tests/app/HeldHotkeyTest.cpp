// The controller's global hotkeys on a real X server while another client holds one of their
// combinations from before the start: the start says so once, the Shortcuts page marks that
// hotkey, and edits of the other shortcuts are saved and taken at once.
#include "app/Application.h"

#include "../capture/XTestClient.h"
#include "../gui/KeyScript.h"
#include "NoticeLog.h"

#include "config/ConfigManager.h"
#include "gui/GuiManager.h"
#include "gui/MainWindow.h"
#include "gui/ShortcutCaptureWidget.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <fstream>
#include <memory>

using namespace quorvex;
using namespace quorvex::test;

namespace {

constexpr std::uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
const QString unavailable =
    "2|Shortcut Unavailable|'Select Profile' cannot use Ctrl+Alt+P: another program holds this "
    "combination.";
const QString heldNote = "Not active: another program holds this combination.";

bool setLayout(const char* layout)
{
    return QProcess::execute("setxkbmap", {"-display", qEnvironmentVariable("DISPLAY"), layout}) ==
           0;
}

QStringList notes(gui::MainWindow& window)
{
    QStringList shown;
    for (auto* editor : window.findChildren<gui::ShortcutCaptureWidget*>()) {
        auto* note = editor->findChild<QLabel*>("infoLabel");
        shown << (note->isVisible() ? note->text() : QString());
    }
    return shown;
}

} // namespace

class HeldHotkeyTest : public QObject {
    Q_OBJECT

private:
    XTestClient other;

    // Whether this process holds Ctrl+Alt with the key: the server refuses it to anyone else.
    bool heldByUs(xcb_keysym_t keysym)
    {
        const xcb_keycode_t code = other.keycode(keysym);
        if (other.grabKey(code, ctrlAlt)) {
            other.ungrabKey(code, ctrlAlt);
            return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QVERIFY(other.ok());
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        QVERIFY(ConfigManager::instance().saveConfig(AppConfig()).isSuccess());
        loggedNotices.clear();
        previousHandler = qInstallMessageHandler(recordMessage);
    }

    void cleanup() { qInstallMessageHandler(previousHandler); }

    // Stored shortcuts that cannot be taken for three different reasons: the start names each
    // reason, and so does the Shortcuts page.
    void startTellsWhyEachHotkeyIsMissing()
    {
        const xcb_keycode_t p = other.keycode('p');
        QVERIFY(other.grabKey(p, ctrlAlt));
        auto release = qScopeGuard([&] { other.ungrabKey(p, ctrlAlt); });
        {
            // "é" has no key code on the server's keymap; a bare Z would take the key from typing.
            std::ofstream file(ConfigManager::getConfigFilePath(), std::ios::binary);
            file << "{\"shortcuts\": {"
                    "\"capture\": {\"ctrl\": true, \"alt\": true, \"key\": \"\xC3\xA9\"},"
                    "\"editLastSubmission\": {\"ctrl\": false, \"alt\": false, \"key\": \"Z\"}}}";
        }

        Application app;
        QVERIFY(app.initialize());
        QCOMPARE(
            loggedNotices.filter("Shortcut Unavailable"),
            QStringList{"2|Shortcut Unavailable|'Capture Screenshot' cannot use "
                        "Ctrl+Alt+(unknown key): this key cannot be used as a global shortcut.\n"
                        "'Select Profile' cannot use Ctrl+Alt+P: another program holds this "
                        "combination.\n"
                        "'Edit Last Submission' cannot use Z: a global shortcut needs Ctrl "
                        "or Alt."});
        // Nothing was taken for the bare key.
        const xcb_keycode_t z = other.keycode('z');
        QVERIFY(other.grabKey(z, 0));
        other.ungrabKey(z, 0);

        gui::MainWindow* window = app.getGuiManager()->getMainWindow();
        window->showPage("Shortcuts");
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(notes(*window),
                 (QStringList{"Not active: this key cannot be used as a global shortcut.", heldNote,
                              "Not active: a global shortcut needs Ctrl or Alt.", ""}));
        window->hide();
    }

    void editsGoOnBesideTheHeldHotkey_data()
    {
        QTest::addColumn<int>("editor");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("saved"); // what the configuration then holds for that editor
        QTest::addColumn<QList<xcb_keysym_t>>("heldAfter"); // Ctrl+Alt keys this process holds

        QTest::newRow("capture") << 0 << "edit +ctrl +alt k enter"
                                 << "Ctrl+Alt+K" << QList<xcb_keysym_t>{'k', 'z'};
        QTest::newRow("cycle shortcut") << 3 << "edit +alt tab enter"
                                        << "Alt+Tab" << QList<xcb_keysym_t>{'s', 'z'};
        QTest::newRow("the held one, to a free combination")
            << 1 << "edit +ctrl +alt o enter"
            << "Ctrl+Alt+O" << QList<xcb_keysym_t>{'s', 'o', 'z'};
    }

    void editsGoOnBesideTheHeldHotkey()
    {
        QFETCH(int, editor);
        QFETCH(QString, script);
        QFETCH(QString, saved);
        QFETCH(QList<xcb_keysym_t>, heldAfter);

        const xcb_keycode_t p = other.keycode('p');
        QVERIFY(other.grabKey(p, ctrlAlt));
        auto release = qScopeGuard([&] { other.ungrabKey(p, ctrlAlt); });

        Application app;
        QVERIFY(app.initialize());
        QCOMPARE(loggedNotices.filter("Shortcut Unavailable"), QStringList{unavailable});
        QVERIFY(heldByUs('s') && heldByUs('z'));

        gui::MainWindow* window = app.getGuiManager()->getMainWindow();
        window->showPage("Shortcuts");
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCOMPARE(notes(*window), (QStringList{"", heldNote, "", ""}));

        QStringList boxes;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->text();
                box->accept();
            }
        });
        watch.start(10);
        QLineEdit elsewhere;
        const auto editors = window->findChildren<gui::ShortcutCaptureWidget*>();
        playKeys(*editors[editor], elsewhere, script);
        QCoreApplication::processEvents();

        QCOMPARE(boxes, QStringList());
        QCOMPARE(QString::fromStdString(editors[editor]->shortcut().toString()), saved);
        const AppConfig stored = ConfigManager::instance().loadConfig().value();
        const ShortcutConfig values[] = {stored.captureShortcut, stored.profileSelectorShortcut,
                                         stored.editLastSubmissionShortcut,
                                         stored.dialogProfileCycleShortcut};
        QCOMPARE(QString::fromStdString(values[editor].toString()), saved);
        QCOMPARE(loggedNotices.filter("Shortcuts Saved").size(), 1);
        // Told once, at the start.
        QCOMPARE(loggedNotices.filter("Shortcut Unavailable"), QStringList{unavailable});
        for (const xcb_keysym_t key : QList<xcb_keysym_t>{'s', 'o', 'k', 'z'}) {
            QVERIFY2(heldByUs(key) == heldAfter.contains(key), qPrintable(QString(QChar(key))));
        }
        QCOMPARE(notes(*window), (QStringList{"", editor == 1 ? QString() : heldNote, "", ""}));
        window->hide();
    }

    // The program that held Ctrl+Alt+P at the start has gone: the next opening of the settings
    // window takes the hotkey, and its page shows it working.
    void settingsWindowTakesFreedHotkey()
    {
        const xcb_keycode_t p = other.keycode('p');
        auto holder = std::make_unique<XTestClient>();
        QVERIFY(holder->grabKey(p, ctrlAlt));

        Application app;
        QVERIFY(app.initialize());
        QCOMPARE(loggedNotices.filter("Shortcut Unavailable"), QStringList{unavailable});
        gui::MainWindow* window = app.getGuiManager()->getMainWindow();
        window->showPage("Shortcuts");
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(notes(*window), (QStringList{"", heldNote, "", ""}));
        window->hide();

        holder.reset();
        // Its grab is gone once another client can take the combination.
        QTRY_VERIFY(!heldByUs('p'));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(heldByUs('p'));
        QCOMPARE(notes(*window), (QStringList{"", "", "", ""}));
        QCOMPARE(loggedNotices.filter("Shortcut Unavailable").size(), 1);
        window->hide();
    }

    // A layout switch puts Z on the key another program holds with Ctrl+Alt (us Y): the hotkey
    // says so as at the start, once; back on us it works again.
    void layoutSwitchOntoHeldKeyIsTold()
    {
        const xcb_keycode_t y = other.keycode('y');
        QVERIFY(other.grabKey(y, ctrlAlt));
        auto release = qScopeGuard([&] {
            other.ungrabKey(y, ctrlAlt);
            setLayout("us");
        });

        Application app;
        QVERIFY(app.initialize());
        QVERIFY(loggedNotices.filter("Shortcut Unavailable").isEmpty());
        gui::MainWindow* window = app.getGuiManager()->getMainWindow();
        window->showPage("Shortcuts");
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        QVERIFY(setLayout("de"));
        const QString moved = "2|Shortcut Unavailable|'Edit Last Submission' cannot use "
                              "Ctrl+Alt+Z: another program holds this combination.";
        QTRY_COMPARE(loggedNotices.filter("Shortcut Unavailable"), QStringList{moved});
        QCOMPARE(notes(*window), (QStringList{"", "", heldNote, ""}));

        QVERIFY(setLayout("us"));
        QTRY_COMPARE(notes(*window), (QStringList{"", "", "", ""}));
        QVERIFY(heldByUs('z'));
        QCOMPARE(loggedNotices.filter("Shortcut Unavailable"), QStringList{moved});
        window->hide();
    }
};

QTEST_MAIN(HeldHotkeyTest)
#include "HeldHotkeyTest.moc"
