// The Shortcuts page: the four editors, the clash check, and saving only what the hotkeys took,
// with the editors put back to the values in force whenever a change is refused.
#include "KeyScript.h"
#include "SettingsWindowSupport.h"

#include "gui/HotkeyControl.h"
#include "gui/ShortcutCaptureWidget.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

using namespace quorvex;
using namespace quorvex::gui;
using quorvex::test::ModalHand;
using quorvex::test::Notices;
using quorvex::test::storeConfig;
using quorvex::test::storedConfig;

// Registers ShortcutProblem with Qt's meta-type system, so it can be a QTest data column in
// notActiveTellsWhy_data and be read back by QFETCH.
Q_DECLARE_METATYPE(quorvex::ShortcutProblem)

namespace {

// Gives a combination in its displayed form, such as "Ctrl+Alt+S". Combinations are then compared
// as strings and used as keys into TestHotkeys::taken.
QString text(const ShortcutConfig& shortcut)
{
    return QString::fromStdString(shortcut.toString());
}

// The application's side as the window sees it: combinations in `taken` cannot be had, for the
// reason given, and every call is written down. Like the application, it tries only values that
// changed; one in force that cannot be had is not refused again, only reported.
class TestHotkeys : public HotkeyControl {
public:
    // Maps a combination's text to the problem reported for it. When this is empty, every
    // combination can be had.
    QMap<QString, ShortcutProblem> taken;
    // Log in call order: "pause", "resume", or "apply " followed by the tried values joined by
    // commas.
    QStringList calls;
    // The three global hotkeys last accepted, in capture, selector and edit-last order. The cycle
    // shortcut is never among them, so every apply lists three values.
    Hotkeys inForce;

    // Reads the stored config, so a test that stores its own config must do it before building
    // this object, as changing() does.
    TestHotkeys()
    {
        const AppConfig config = storedConfig();
        inForce = {config.captureShortcut, config.profileSelectorShortcut,
                   config.editLastSubmissionShortcut};
    }

    // Logs every value. A value is refused only when it differs from the one in force at the same
    // index and appears in taken. Example: in force Ctrl+Alt+S, tried Ctrl+Alt+K with Ctrl+Alt+K
    // taken, gives one refusal for id 1, and inForce keeps Ctrl+Alt+S.
    std::vector<Unavailable> applyHotkeys(const Hotkeys& values) override
    {
        QStringList shown;
        std::vector<Unavailable> refused;
        for (std::size_t i = 0; i < values.size(); ++i) {
            shown << text(values[i]);
            if (values[i] != inForce[i] && taken.contains(text(values[i]))) {
                // Index i is reported as ShortcutId i + 1, so index 0, the capture value, becomes
                // the first id.
                refused.push_back({static_cast<ShortcutId>(i + 1), taken[text(values[i])]});
            }
        }
        calls << "apply " + shown.join(',');
        // Nothing is taken unless all values pass. This lets the window's follow-up apply of the
        // old values succeed, which is the second apply that recordingPausesTheHotkeys expects.
        if (refused.empty()) {
            inForce = values;
        }
        return refused;
    }
    // Only logs. Pausing has no effect on what applyHotkeys refuses.
    void setHotkeysPaused(bool paused) override { calls << (paused ? "pause" : "resume"); }
    // Reports each in-force value found in taken, without the changed-value check that
    // applyHotkeys makes. This is how a combination held before start becomes a note on the page.
    std::vector<Unavailable> unavailableHotkeys() const override
    {
        std::vector<Unavailable> held;
        for (std::size_t i = 0; i < inForce.size(); ++i) {
            if (taken.contains(text(inForce[i]))) {
                held.push_back({static_cast<ShortcutId>(i + 1), taken[text(inForce[i])]});
            }
        }
        return held;
    }
};

// The note under each editor; empty where none shows.
QStringList notes(MainWindow& window)
{
    QStringList shown;
    // Editors come in child order, which these tests read as capture, selector, edit last, cycle.
    // A hidden note counts as an empty string, so the list always has one entry per editor.
    for (auto* editor : window.findChildren<ShortcutCaptureWidget*>()) {
        auto* note = editor->findChild<QLabel*>("infoLabel");
        shown << (note->isVisible() ? note->text() : QString());
    }
    return shown;
}

QStringList shownValues(MainWindow& window)
{
    QStringList values;
    for (auto* editor : window.findChildren<ShortcutCaptureWidget*>()) {
        // The text each editor shows, for example "Not Set" when its key is cleared.
        values << editor->findChild<QLabel*>("shortcutLabel")->text();
    }
    return values;
}

QStringList storedValues()
{
    // Reads back what was saved, in the same order as shownValues, including the cycle shortcut,
    // which the hotkeys never receive.
    const AppConfig config = storedConfig();
    return {text(config.captureShortcut), text(config.profileSelectorShortcut),
            text(config.editLastSubmissionShortcut), text(config.dialogProfileCycleShortcut)};
}

// How a default AppConfig shows. init stores one before every test, so this is also what each test
// starts from.
const QStringList defaults{"Ctrl+Alt+S", "Ctrl+Alt+P", "Ctrl+Alt+Z", "Ctrl+Tab"};

} // namespace

class MainWindowShortcutsTest : public QObject {
    Q_OBJECT

private slots:
    // Stores the defaults before each test, so a save in one test or data row cannot leak into the
    // next.
    void init() { storeConfig(AppConfig()); }
    void pageShowsTheStoredShortcuts();
    void changing_data();
    void changing();
    void recordingPausesTheHotkeys();
    void heldAtStartBlocksNoOtherEdit_data();
    void heldAtStartBlocksNoOtherEdit();
    void notActiveTellsWhy_data();
    void notActiveTellsWhy();
    void unavailableNamesTheKey_data();
    void unavailableNamesTheKey();
};

void MainWindowShortcutsTest::pageShowsTheStoredShortcuts()
{
    AppConfig config;
    // The expected "Alt+Shift+5" means the first four fields are Ctrl, Alt, Shift and Meta,
    // followed by the key. The Ctrl+Meta+Space row further down agrees.
    config.captureShortcut = {false, true, true, false, '5'};
    storeConfig(config);
    MainWindow window;
    QCOMPARE(shownValues(window),
             (QStringList{"Alt+Shift+5", "Ctrl+Alt+P", "Ctrl+Alt+Z", "Ctrl+Tab"}));
    // The form is reached through the first editor's parent, so the labels checked are the ones
    // beside the editors, each given with its tool tip.
    auto* form =
        window.findChild<ShortcutCaptureWidget*>()->parentWidget()->findChild<QFormLayout*>();
    QStringList labels;
    for (int row = 0; row < form->rowCount(); ++row) {
        auto* label = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget());
        labels << label->text() + " (" + label->toolTip() + ")";
    }
    QCOMPARE(labels,
             (QStringList{"Capture Screenshot: (Trigger screenshot capture and issue creation)",
                          "Select Profile: (Open the quick profile selector popup)",
                          "Edit Last Submission: (Re-open the last screenshot submission for "
                          "editing)",
                          "Cycle Submit Profile: (Cycle profile in the submit dialog)"}));
    bool noteFound = false;
    // The page-wide note also has the object name infoLabel, so every such label is scanned. The
    // note must exist and must not mention restarting.
    for (auto* label : window.findChildren<QLabel*>("infoLabel")) {
        if (label->text().startsWith("Note: Shortcuts are global")) {
            noteFound = true;
            QVERIFY(!label->text().contains("restart"));
        }
    }
    QVERIFY(noteFound);
}

void MainWindowShortcutsTest::changing_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("editor");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("failure"); // "", "taken", "no key code" or "save"
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("box");

    // Each row lists the stored values before, the editor's index in child order, the keys played,
    // the forced failure, what the editors show afterwards, and the expected box as "title|text",
    // or empty for none.
    QTest::newRow("new capture combination")
        << defaults << 0 << "edit +ctrl +alt k -alt -ctrl enter"
        << "" << QStringList{"Ctrl+Alt+K", "Ctrl+Alt+P", "Ctrl+Alt+Z", "Ctrl+Tab"} << "";
    // Reset to a value the editor already holds still saves once and shows no box.
    QTest::newRow("Reset to the value it holds") << defaults << 2 << "reset"
                                                 << "" << defaults << "";
    // Giving the selector the capture combination is a clash. A warning box names both shortcuts,
    // and every editor goes back to its default.
    QTest::newRow("selector onto capture")
        << defaults << 1 << "edit +ctrl +alt s enter"
        << "" << defaults
        << "Shortcut Conflict|'Capture Screenshot' and 'Select Profile' cannot have the same "
           "shortcut. Please choose different shortcuts.";
    QTest::newRow("cycle onto edit last submission")
        << defaults << 3 << "edit +ctrl +alt z enter"
        << "" << defaults
        << "Shortcut Conflict|'Edit Last Submission' and 'Cycle Submit Profile' cannot have the "
           "same shortcut. Please choose different shortcuts.";
    // The same key with Shift added is a different combination, so it does not clash.
    QTest::newRow("same key, other modifiers")
        << defaults << 1 << "edit +ctrl +alt +shift s enter"
        << "" << QStringList{"Ctrl+Alt+S", "Ctrl+Alt+Shift+S", "Ctrl+Alt+Z", "Ctrl+Tab"} << "";
    // Two unset shortcuts are not a clash with each other, so the capture change saves.
    QTest::newRow("two unset never clash")
        << QStringList{"Ctrl+Alt+S", "Not Set", "Not Set", "Ctrl+Tab"} << 0
        << "edit +ctrl +alt q enter"
        << "" << QStringList{"Ctrl+Alt+Q", "Not Set", "Not Set", "Ctrl+Tab"} << "";
    // The failure column makes only Ctrl+Alt+K unavailable, with a different problem in each of
    // these two rows.
    QTest::newRow("held by another program")
        << defaults << 0 << "edit +ctrl +alt k enter"
        << "taken" << defaults
        << "Shortcut Unavailable|'Capture Screenshot' cannot use Ctrl+Alt+K: another program "
           "holds this combination.";
    QTest::newRow("no key code on this keyboard")
        << defaults << 0 << "edit +ctrl +alt k enter"
        << "no key code" << defaults
        << "Shortcut Unavailable|'Capture Screenshot' cannot use Ctrl+Alt+K: this key cannot be "
           "used as a global shortcut.";
    // The failure here happens only when saving, after the hotkeys have accepted the change, yet
    // the editors still return to the defaults.
    QTest::newRow("failed save") << defaults << 3 << "edit +alt tab enter"
                                 << "save" << defaults << "Error|Failed to save shortcuts.";
}

void MainWindowShortcutsTest::changing()
{
    QFETCH(QStringList, before);
    QFETCH(int, editor);
    QFETCH(QString, script);
    QFETCH(QString, failure);
    QFETCH(QStringList, after);
    QFETCH(QString, box);
    AppConfig config;
    ShortcutConfig* fields[] = {&config.captureShortcut, &config.profileSelectorShortcut,
                                &config.editLastSubmissionShortcut,
                                &config.dialogProfileCycleShortcut};
    // A "Not Set" entry clears that key to 0. Any other entry keeps its default, so "before" can
    // hold only defaults or "Not Set".
    for (int i = 0; i < 4; ++i) {
        if (before[i] == "Not Set") {
            fields[i]->key = 0;
        }
    }
    storeConfig(config);

    MainWindow window;
    TestHotkeys hotkeys;
    if (failure == "taken") {
        hotkeys.taken["Ctrl+Alt+K"] = ShortcutProblem::HeldElsewhere;
    } else if (failure == "no key code") {
        hotkeys.taken["Ctrl+Alt+K"] = ShortcutProblem::NoKeyCode;
    }
    // The hotkey control is set before the page is shown, so the first state check already uses
    // this object.
    window.setHotkeyControl(&hotkeys);
    window.showPage("Shortcuts");
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    Notices notices(window);
    QSignalSpy saved(&window, &MainWindow::shortcutsChanged);
    // A widget outside the page that playKeys is given alongside the editor.
    QLineEdit elsewhere;
    if (failure == "save") {
        // Saves are broken before any key is played, so the first save attempt fails.
        test::breakConfigSaves();
    }
    // Created before the keys are played so it catches each message box with its title, text and
    // icon.
    ModalHand hand;
    auto editors = window.findChildren<ShortcutCaptureWidget*>();
    test::playKeys(*editors[editor], elsewhere, script);
    // Lets queued events finish before the page is checked.
    QCoreApplication::processEvents();

    QCOMPARE(shownValues(window), after);
    QCOMPARE(hand.boxes.size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty()) {
        QVERIFY2((hand.boxes[0].title + "|" + hand.boxes[0].text).startsWith(box),
                 qPrintable(hand.boxes[0].text));
        QCOMPARE(hand.boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(saved.count(), 0);
        QVERIFY(notices.seen.isEmpty());
        // Writes the manager's current config back to the store before comparing. The check then
        // proves the config in memory was also put back to "before", not only the file.
        test::storeConfig(ConfigManager::instance().getConfig().value());
        QCOMPARE(storedValues(), before);
        return;
    }
    QCOMPARE(storedValues(), after);
    QCOMPARE(saved.count(), 1);
    // The notice names only the capture value, taken from the first shown entry.
    QCOMPARE(notices.seen,
             QStringList{"Shortcuts Saved|Shortcuts updated successfully.\nCapture: " + after[0]});
    // What the hotkeys were given is what got saved.
    QCOMPARE(hotkeys.calls.filter("apply"), QStringList{"apply " + after.mid(0, 3).join(',')});
}

void MainWindowShortcutsTest::recordingPausesTheHotkeys()
{
    MainWindow window;
    TestHotkeys hotkeys;
    window.setHotkeyControl(&hotkeys);
    window.showPage("Shortcuts");
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QLineEdit elsewhere;
    auto* capture = window.findChildren<ShortcutCaptureWidget*>()[0];
    // The combination in force is recorded, not acted on; the new value is tried after the pause.
    test::playKeys(*capture, elsewhere, "edit");
    // Starting an edit pauses the hotkeys before any key arrives, so pressing Ctrl+Alt+S, the
    // capture combination in force, only records it.
    QCOMPARE(hotkeys.calls, QStringList{"pause"});
    test::playKeys(*capture, elsewhere, "+ctrl +alt s -alt -ctrl +ctrl +alt j enter");
    QCOMPARE(hotkeys.calls,
             (QStringList{"pause", "resume", "apply Ctrl+Alt+J,Ctrl+Alt+P,Ctrl+Alt+Z"}));

    // A refusal gives the hotkeys back the values in force after the failed save too.
    hotkeys.calls.clear();
    // Ctrl+Alt+L passes applyHotkeys but the save fails. The window then applies the Ctrl+Alt+J
    // values again, and that call succeeds because inForce still holds them.
    test::breakConfigSaves();
    ModalHand hand;
    test::playKeys(*capture, elsewhere, "edit +ctrl +alt l enter");
    QCOMPARE(hotkeys.calls,
             (QStringList{"pause", "resume", "apply Ctrl+Alt+L,Ctrl+Alt+P,Ctrl+Alt+Z",
                          "apply Ctrl+Alt+J,Ctrl+Alt+P,Ctrl+Alt+Z"}));
    // The editor is put back to the last value that was saved.
    QCOMPARE(capture->shortcut().toString(), std::string("Ctrl+Alt+J"));
}

void MainWindowShortcutsTest::heldAtStartBlocksNoOtherEdit_data()
{
    QTest::addColumn<int>("editor");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("notesAfter");

    const QString held = "Not active: another program holds this combination.";
    // Each row edits one editor while the selector's Ctrl+Alt+P is held, listing what is shown and
    // stored afterwards and the notes that remain.
    QTest::newRow("another global hotkey")
        << 0 << "edit +ctrl +alt k enter"
        << QStringList{"Ctrl+Alt+K", "Ctrl+Alt+P", "Ctrl+Alt+Z", "Ctrl+Tab"}
        << QStringList{"", held, "", ""};
    QTest::newRow("the cycle shortcut")
        << 3 << "edit +alt tab enter"
        << QStringList{"Ctrl+Alt+S", "Ctrl+Alt+P", "Ctrl+Alt+Z", "Alt+Tab"}
        << QStringList{"", held, "", ""};
    QTest::newRow("Reset of another hotkey")
        << 2 << "reset" << defaults << QStringList{"", held, "", ""};
    // Once the selector moves to a free combination, unavailableHotkeys no longer finds it, so its
    // note clears.
    QTest::newRow("the held one, to a free combination")
        << 1 << "edit +ctrl +alt o enter"
        << QStringList{"Ctrl+Alt+S", "Ctrl+Alt+O", "Ctrl+Alt+Z", "Ctrl+Tab"}
        << QStringList{"", "", "", ""};
}

// Another program held the selector's combination before the start: the page marks it and
// every other change saves as usual.
void MainWindowShortcutsTest::heldAtStartBlocksNoOtherEdit()
{
    QFETCH(int, editor);
    QFETCH(QString, script);
    QFETCH(QStringList, after);
    QFETCH(QStringList, notesAfter);

    MainWindow window;
    TestHotkeys hotkeys;
    // Set before setHotkeyControl so the note is already there when the page first shows.
    hotkeys.taken["Ctrl+Alt+P"] = ShortcutProblem::HeldElsewhere;
    window.setHotkeyControl(&hotkeys);
    window.showPage("Shortcuts");
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QString held = "Not active: another program holds this combination.";
    QCOMPARE(notes(window), (QStringList{"", held, "", ""}));
    Notices notices(window);
    QSignalSpy saved(&window, &MainWindow::shortcutsChanged);
    ModalHand hand;
    QLineEdit elsewhere;

    auto editors = window.findChildren<ShortcutCaptureWidget*>();
    test::playKeys(*editors[editor], elsewhere, script);
    QCoreApplication::processEvents();

    // No box, because applyHotkeys never refuses a value that is unchanged from the one in force,
    // held or not.
    QCOMPARE(hand.boxes.size(), 0);
    QCOMPARE(shownValues(window), after);
    QCOMPARE(storedValues(), after);
    QCOMPARE(saved.count(), 1);
    // One "Shortcuts Saved" notice, as in a plain change.
    QCOMPARE(notices.seen.size(), 1);
    QCOMPARE(notes(window), notesAfter);
}

void MainWindowShortcutsTest::notActiveTellsWhy_data()
{
    QTest::addColumn<ShortcutProblem>("problem");
    QTest::addColumn<QString>("reason");
    QTest::newRow("held elsewhere")
        << ShortcutProblem::HeldElsewhere << "another program holds this combination";
    QTest::newRow("no key code") << ShortcutProblem::NoKeyCode
                                 << "this key cannot be used as a global shortcut";
    QTest::newRow("no modifier") << ShortcutProblem::NoModifier
                                 << "a global shortcut needs Ctrl or Alt";
    // A clash with another of the application's own shortcuts gets a reason of its own.
    QTest::newRow("held by another of ours")
        << ShortcutProblem::HeldByOwnShortcut << "another Quorvex shortcut uses this combination";
}

// The note under a hotkey that is not in force, and its editor's tool tip, say what is wrong.
void MainWindowShortcutsTest::notActiveTellsWhy()
{
    QFETCH(ShortcutProblem, problem);
    QFETCH(QString, reason);

    MainWindow window;
    TestHotkeys hotkeys;
    // Ctrl+Alt+Z is the default edit-last combination, so only the third editor is affected.
    hotkeys.taken["Ctrl+Alt+Z"] = problem;
    window.setHotkeyControl(&hotkeys);
    window.showPage("Shortcuts");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(notes(window), (QStringList{"", "", "Not active: " + reason + ".", ""}));
    const auto editors = window.findChildren<ShortcutCaptureWidget*>();
    QCOMPARE(editors[2]->toolTip(),
             "'Edit Last Submission' cannot use Ctrl+Alt+Z: " + reason + ".");
    // Only the affected editor gets a tool tip.
    QCOMPARE(editors[0]->toolTip(), QString());

    // Once it is in force again, neither is left behind.
    hotkeys.taken.clear();
    // Asks the window to read unavailableHotkeys again. With taken empty, nothing is held.
    window.showHotkeyStates();
    QCOMPARE(notes(window), (QStringList{"", "", "", ""}));
    QCOMPARE(editors[2]->toolTip(), QString());
}

// Builds main, which runs each private slot in order, once per data row where a _data slot exists.
QTEST_MAIN(MainWindowShortcutsTest)
// A key from a hand-edited file is named as the keyboard shows it, not by its byte value.
void MainWindowShortcutsTest::unavailableNamesTheKey_data()
{
    QTest::addColumn<ShortcutConfig>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("capital") << ShortcutConfig{true, true, false, false, 'S'} << "Ctrl+Alt+S";
    QTest::newRow("lower case") << ShortcutConfig{true, true, false, false, 's'} << "Ctrl+Alt+S";
    QTest::newRow("sign") << ShortcutConfig{false, true, true, false, '-'} << "Alt+Shift+-";
    QTest::newRow("space") << ShortcutConfig{true, false, false, true, ' '} << "Ctrl+Meta+Space";
    // The tab constant shows as the word "Tab", not as a character.
    QTest::newRow("tab") << ShortcutConfig{true, false, false, false, ShortcutConfig::TabKey}
                         << "Ctrl+Tab";
    // Bytes with no printable key name show as "(unknown key)", not as a number.
    QTest::newRow("first byte of a letter beyond ASCII")
        << ShortcutConfig{true, true, false, false, char(0xC3)} << "Ctrl+Alt+(unknown key)";
    QTest::newRow("control character")
        << ShortcutConfig{true, true, false, false, char(0x1B)} << "Ctrl+Alt+(unknown key)";
}

void MainWindowShortcutsTest::unavailableNamesTheKey()
{
    QFETCH(ShortcutConfig, value);
    QFETCH(QString, shown);
    // Calls the text builder directly, with no window, for every row using the capture id and the
    // no-key-code reason.
    QCOMPARE(unavailableHotkeyText(ShortcutId::Capture, value, ShortcutProblem::NoKeyCode),
             "'Capture Screenshot' cannot use " + shown +
                 ": this key cannot be used as a global shortcut.");
}

#include "MainWindowShortcutsTest.moc"
