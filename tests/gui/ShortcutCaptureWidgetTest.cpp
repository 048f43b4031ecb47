// The shortcut editor driven by press and release sequences: what it records, what it refuses,
// how a capture ends, and the keyboard grab around it.
#include "KeyScript.h"

#include "gui/ShortcutCaptureWidget.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>
#include <QVBoxLayout>

using namespace quorvex;
using namespace quorvex::gui;

namespace {

// The value the editor holds before every script, shown as "Ctrl+Alt+X"; rows that emit nothing
// expect the editor to still hold exactly this value and to show this text again once the capture
// is over.
const ShortcutConfig inForce{true, true, false, false, 'X'};
// Only the "Reset" row reaches this value: reset emits it once, labelled "Ctrl+Alt+S", without any
// capture.
const ShortcutConfig defaultValue{true, true, false, false, 'S'};

// An editor in an active window, beside a field the focus can move to.
struct Stage {
    // Declared before the two children so it exists when they are created with it as parent; the
    // window owns and deletes both.
    QWidget window;
    ShortcutCaptureWidget* editor = new ShortcutCaptureWidget(&window);
    QLineEdit* elsewhere = new QLineEdit(&window);

    // The layout is parented to the window as well, and showing it here lets ready() wait for
    // activation before any key is played.
    Stage()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(editor);
        layout->addWidget(elsewhere);
        window.show();
    }

    // Every test verifies this before playing keys, because the presses need an active window to
    // reach the editor.
    bool ready() { return QTest::qWaitForWindowActive(&window); }
};

// Used to compare a held value with a row's expected label and to log reported values in the grab
// test.
QString text(const ShortcutConfig& shortcut)
{
    return QString::fromStdString(shortcut.toString());
}

} // namespace

class ShortcutCaptureWidgetTest : public QObject {
    Q_OBJECT

private slots:
    void recording_data();
    void recording();
    void grabAndPauseFollowTheCapture();
};

// Each row gives whether the editor is global, the script for test::playKeys, the expected label
// text, how many times shortcutChanged fires, whether capture is still on, and the start of the
// hint; an empty hint means the info label is hidden.
void ShortcutCaptureWidgetTest::recording_data()
{
    QTest::addColumn<bool>("global");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("emitted");
    QTest::addColumn<bool>("capturing");
    QTest::addColumn<QString>("hint");

    // Modifiers held at the key press are kept, whatever is let go before Enter or Done.
    QTest::newRow("released before Enter") << true << "edit +ctrl +alt k -alt -ctrl enter"
                                           << "Ctrl+Alt+K" << 1 << false << "";
    // The Done button ends a capture just as Enter does, with the same single emission.
    QTest::newRow("released before Done") << true << "edit +ctrl +alt k -alt -ctrl done"
                                          << "Ctrl+Alt+K" << 1 << false << "";
    QTest::newRow("keypad Enter") << true << "edit +alt 7 kpenter"
                                  << "Alt+7" << 1 << false << "";
    // Only modifiers already held when the key goes down count, so the Alt pressed after K is
    // dropped from "Ctrl+K".
    QTest::newRow("modifier pressed after the key") << true << "edit +ctrl k +alt enter"
                                                    << "Ctrl+K" << 1 << false << "";
    // CapsLock and NumLock neither end the capture nor show up in the label, even though CapsLock
    // is released before Enter.
    QTest::newRow("CapsLock and NumLock are modifier keys")
        << true << "edit +caps +ctrl k +num -caps enter"
        << "Ctrl+K" << 1 << false << "";
    // Only the last key with its modifiers is kept: Ctrl+K is overwritten by Alt+Shift+1, and one
    // change is emitted.
    QTest::newRow("a later key replaces the first")
        << true << "edit +ctrl k -ctrl +alt +shift 1 enter"
        << "Alt+Shift+1" << 1 << false << "";
    // A modifier alone records nothing, so the prompt stays and the capture goes on.
    QTest::newRow("Ctrl alone") << true << "edit +ctrl"
                                << "Press keys..." << 0 << true
                                << "Press Enter to finish, Esc to cancel";
    // Enter with nothing recorded ends the capture without emitting, and the label goes back to
    // the value in force.
    QTest::newRow("Ctrl alone, then Enter") << true << "edit +ctrl -ctrl enter"
                                            << "Ctrl+Alt+X" << 0 << false << "";
    QTest::newRow("F5 is not accepted")
        << true << "edit +ctrl f5"
        << "Press keys..." << 0 << true << "Press Enter to finish, Esc to cancel";
    QTest::newRow("F5, then Enter") << true << "edit +ctrl f5 -ctrl enter"
                                    << "Ctrl+Alt+X" << 0 << false << "";
    QTest::newRow("Enter without a key") << true << "edit enter"
                                         << "Ctrl+Alt+X" << 0 << false << "";
    // Escape and Cancel both drop the pending Ctrl+Alt+K without emitting.
    QTest::newRow("Escape") << true << "edit +ctrl +alt k esc"
                            << "Ctrl+Alt+X" << 0 << false << "";
    QTest::newRow("Cancel") << true << "edit +ctrl +alt k cancel"
                            << "Ctrl+Alt+X" << 0 << false << "";
    // Focus leaving the editor for another field cancels like Escape.
    QTest::newRow("focus moves away") << true << "edit +ctrl +alt k -alt -ctrl away"
                                      << "Ctrl+Alt+X" << 0 << false << "";
    // Focus moving to the editor's own Done button does not end the capture, and the pending value
    // stays on show.
    QTest::newRow("focus moves to Done")
        << true << "edit +ctrl +alt k -alt -ctrl toDone"
        << "Ctrl+Alt+K" << 0 << true << "Press Enter to finish, Esc to cancel";
    QTest::newRow("focus to Done, then Done") << true << "edit +ctrl +alt k -alt -ctrl toDone done"
                                              << "Ctrl+Alt+K" << 1 << false << "";
    // Tab is a key to record, never a focus move.
    QTest::newRow("Tab") << false << "edit tab enter"
                         << "Tab" << 1 << false << "";
    // The Shift+Tab press arrives as backtab but is recorded as "Shift+Tab".
    QTest::newRow("Shift+Tab") << false << "edit +shift backtab -shift enter"
                               << "Shift+Tab" << 1 << false << "";
    QTest::newRow("Ctrl+Tab") << false << "edit +ctrl tab -ctrl enter"
                              << "Ctrl+Tab" << 1 << false << "";
    QTest::newRow("Ctrl+Alt+Tab, global") << true << "edit +ctrl +alt tab enter"
                                          << "Ctrl+Alt+Tab" << 1 << false << "";
    // A global hotkey needs Ctrl or Alt; Meta cannot be stored at all. The value in force stays
    // and the capture goes on.
    QTest::newRow("bare key, global") << true << "edit k enter"
                                      << "K" << 0 << true << "A global shortcut needs Ctrl or Alt";
    // Shift alone does not satisfy the global rule: the pending "Shift+K" is shown but refused.
    QTest::newRow("Shift only, global")
        << true << "edit +shift k -shift done"
        << "Shift+K" << 0 << true << "A global shortcut needs Ctrl or Alt";
    QTest::newRow("bare Tab, global")
        << true << "edit tab enter"
        << "Tab" << 0 << true << "A global shortcut needs Ctrl or Alt";
    QTest::newRow("bare key, not global") << false << "edit k enter"
                                          << "K" << 1 << false << "";
    // A refused value is still shown as the label, while shortcut() keeps the value in force.
    QTest::newRow("Meta, global") << true << "edit +meta +ctrl k enter"
                                  << "Ctrl+Meta+K" << 0 << true << "The Meta key cannot be kept";
    QTest::newRow("Meta, not global") << false << "edit +meta k -meta enter"
                                      << "Meta+K" << 0 << true << "The Meta key cannot be kept";
    QTest::newRow("refused, then Escape") << true << "edit k enter esc"
                                          << "Ctrl+Alt+X" << 0 << false << "";
    // After a refusal the capture goes on, so the next good combination is accepted with a single
    // emission.
    QTest::newRow("refused, then a good one") << true << "edit k enter +ctrl k enter"
                                              << "Ctrl+K" << 1 << false << "";
    QTest::newRow("Reset") << true << "reset"
                           << "Ctrl+Alt+S" << 1 << false << "";
}

// Drives one row through a fresh editor and checks the label, capture state, emissions, held
// value, hint and buttons.
void ShortcutCaptureWidgetTest::recording()
{
    QFETCH(bool, global);
    QFETCH(QString, script);
    QFETCH(QString, label);
    QFETCH(int, emitted);
    QFETCH(bool, capturing);
    QFETCH(QString, hint);

    Stage stage;
    QVERIFY(stage.ready());
    ShortcutCaptureWidget* editor = stage.editor;
    QLineEdit* elsewhere = stage.elsewhere;
    editor->setShortcut(inForce);
    editor->setDefaultShortcut(defaultValue);
    editor->setGlobal(global);
    // The spy is made after the setup calls, so only emissions caused by the script are counted.
    QSignalSpy changed(editor, &ShortcutCaptureWidget::shortcutChanged);

    test::playKeys(*editor, *elsewhere, script);

    QCOMPARE(editor->findChild<QLabel*>("shortcutLabel")->text(), label);
    QCOMPARE(editor->isCapturing(), capturing);
    QCOMPARE(changed.count(), emitted);
    const ShortcutConfig held = editor->shortcut();
    // A successful capture must hold the value its label shows and must have reported that same
    // value last.
    if (emitted > 0) {
        QCOMPARE(text(held), label);
        QCOMPARE(changed.last().at(0).value<ShortcutConfig>(), held);
    } else {
        QCOMPARE(held, inForce);
    }
    auto* info = editor->findChild<QLabel*>("infoLabel");
    // Only a prefix is checked, so the hint may carry more text; on failure the full text is
    // printed.
    QCOMPARE(info->isVisible(), !hint.isEmpty());
    if (!hint.isEmpty()) {
        QVERIFY2(info->text().startsWith(hint), qPrintable(info->text()));
    }
    // Done and Edit swap visibility with the capture state.
    QCOMPARE(editor->findChild<QPushButton*>("doneButton")->isVisible(), capturing);
    QCOMPARE(editor->findChild<QPushButton*>("editButton")->isVisible(), !capturing);
}

// For each way of ending a capture, checks the keyboard grab, the capturingChanged order and the
// label's "capturing" property.
void ShortcutCaptureWidgetTest::grabAndPauseFollowTheCapture()
{
    Stage stage;
    QVERIFY(stage.ready());
    ShortcutCaptureWidget* editor = stage.editor;
    QLineEdit* elsewhere = stage.elsewhere;
    editor->setGlobal(true);
    QStringList events;
    // Checked at signal time: the editor already holds the grab when "paused" is reported and has
    // let it go before "resumed".
    connect(editor, &ShortcutCaptureWidget::capturingChanged, this, [&](bool on) {
        events << (on ? "paused" : "resumed");
        QCOMPARE(QWidget::keyboardGrabber() == editor, on);
    });
    connect(editor, &ShortcutCaptureWidget::shortcutChanged, this,
            [&](const ShortcutConfig& value) { events << text(value); });
    auto* label = editor->findChild<QLabel*>("shortcutLabel");

    // Only the Enter pass reports a value; Escape and moving focus away report just the pause and
    // resume.
    for (const char* end : {"enter", "esc", "away"}) {
        test::playKeys(*editor, *elsewhere, "edit");
        QCOMPARE(label->property("capturing").toBool(), true);
        test::playKeys(*editor, *elsewhere, QStringLiteral("+ctrl +alt k -alt -ctrl ") + end);
        QCOMPARE(label->property("capturing").toBool(), false);
        // No grab may remain between passes, otherwise the next "edit" would start with the
        // keyboard still held.
        QVERIFY(!QWidget::keyboardGrabber());
    }
    // The pause ends before the new value is reported, so the hotkeys are back when it is tried.
    QCOMPARE(events, (QStringList{"paused", "resumed", "Ctrl+Alt+K", "paused", "resumed", "paused",
                                  "resumed"}));
}

QTEST_MAIN(ShortcutCaptureWidgetTest)
#include "ShortcutCaptureWidgetTest.moc"
