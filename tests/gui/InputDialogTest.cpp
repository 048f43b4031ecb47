/*
 * Exercises the Qt input dialog through its public methods, its named child widgets and
 * synthesized keyboard and mouse events. It checks character counting, which keys submit or break
 * a line, length limits, profile stepping and labelling, edit mode, image preview sizing,
 * placement, and the submit, cancel and retake outcomes. Most tests pair a _data slot, which
 * builds table rows, with a slot that fetches one row and drives a fresh dialog. Child widgets are
 * found by object name, so those names are part of what is tested. The last test goes through
 * GuiManager::showInputDialog and drives the modal dialog from a zero-delay timer.
 */
#include "gui/InputDialog.h"
#include "gui/GuiManager.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

using namespace quorvex;
using namespace quorvex::gui;

// Registers the key and modifier types so QTest::addColumn and QFETCH can carry them as row
// values.
Q_DECLARE_METATYPE(Qt::Key)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// Shared Ctrl+Tab cycle shortcut. The cycle rows treat the four flags as Ctrl, Alt, Shift and
// Meta, in that order. It is also the shortcut handed to showInputDialog in the last test.
const ShortcutConfig ctrlTab{true, false, false, false, ShortcutConfig::TabKey};

std::vector<ProfileChoice> threeChoices()
{
    // The empty profile name comes first with the display name "Local Only", so a dialog set to ""
    // starts at position 1 of 3.
    return {{"", "Local Only"}, {"alpha", "alpha"}, {"beta", "beta"}};
}

QWidget* field(InputDialog& dialog)
{
    // Returned as a plain QWidget because the field is a QLineEdit in single-line dialogs and a
    // text widget otherwise; callers only send events to it.
    return dialog.findChild<QWidget*>("inputField");
}

QString labelText(InputDialog& dialog, const char* name)
{
    return dialog.findChild<QLabel*>(name)->text();
}

QPushButton* button(InputDialog& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(name);
}

// Types text the way an input method delivers it: one key event that carries the whole text,
// which also works for characters outside ASCII.
void typeText(QWidget* widget, const QString& text)
{
    // Key code 0 with a non-empty text makes the widget insert the text as one unit. Sending press
    // then release keeps the pair balanced, and sendEvent delivers both before returning.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

QPixmap selection(int width, int height)
{
    // Only the size and, where set, the pixel ratio of this pixmap matter to the preview tests;
    // the fill just gives it content.
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::red);
    return pixmap;
}

} // namespace

// Each private slot runs as a test. A slot named with _data fills the table that its partner slot
// reads one row at a time.
class InputDialogTest : public QObject {
    Q_OBJECT

private slots:
    void counterCountsTrimmedUtf16Units_data();
    void counterCountsTrimmedUtf16Units();
    void returnSubmits_data();
    void returnSubmits();
    void shiftReturnBreaksTheLine_data();
    void shiftReturnBreaksTheLine();
    void returnInTheLineEditSubmitsOnce();
    void lengthBoundsHoldForReturnAndSubmit_data();
    void lengthBoundsHoldForReturnAndSubmit();
    void cycleShortcutStepsThroughProfiles_data();
    void cycleShortcutStepsThroughProfiles();
    void profileLabel_data();
    void profileLabel();
    void noProfileLabelWithoutChoices();
    void longProfileNamesKeepTheCounter_data();
    void longProfileNamesKeepTheCounter();
    void editMode_data();
    void editMode();
    void previewGrowsTheDialogOnce();
    void previewKeepsItsSizeWhateverThePixelRatio_data();
    void previewKeepsItsSizeWhateverThePixelRatio();
    void showCentresAndFocusesTheField();
    void escapeAndCancelReject_data();
    void escapeAndCancelReject();
    void retakeAcceptsWithRetake();
    void showInputDialogReportsTheOutcome_data();
    void showInputDialogReportsTheOutcome();
};

void InputDialogTest::counterCountsTrimmedUtf16Units_data()
{
    QTest::addColumn<bool>("multiLine");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("counter");

    // Every row is added once for each field kind, so both the multi-line and the line-edit fields
    // must count the same way.
    for (const bool multiLine : {true, false}) {
        const QByteArray kind = multiLine ? "multi-line: " : "single-line: ";
        QTest::newRow(kind + "empty") << multiLine << ""
                                      << "0 characters";
        QTest::newRow(kind + "blanks only") << multiLine << "   \t "
                                            << "0 characters";
        QTest::newRow(kind + "one") << multiLine << "a"
                                    << "1 character";
        QTest::newRow(kind + "one within blanks") << multiLine << "  a  "
                                                  << "1 character";
        QTest::newRow(kind + "two") << multiLine << "ab"
                                    << "2 characters";
        QTest::newRow(kind + "inner blanks count") << multiLine << " a b "
                                                   << "3 characters";
        // One emoji is two UTF-16 code units.
        QTest::newRow(kind + "surrogate pair")
            << multiLine << QString::fromUtf8("\U0001F4F7") << "2 characters";
    }
}

// The counter must read "0 characters" before any input, then match the row. text() must return
// the trimmed string, so "  a  " gives "a" and a count of 1, while " a b " keeps its inner blank
// and counts 3.
void InputDialogTest::counterCountsTrimmedUtf16Units()
{
    QFETCH(bool, multiLine);
    QFETCH(QString, text);
    QFETCH(QString, counter);

    InputDialog dialog(nullptr, multiLine);
    QCOMPARE(labelText(dialog, "charCountLabel"), QString("0 characters"));
    typeText(field(dialog), text);
    QCOMPARE(labelText(dialog, "charCountLabel"), counter);
    QCOMPARE(dialog.text(), text.trimmed());

    // Text set from outside goes through the same count.
    dialog.setText("xyz");
    QCOMPARE(labelText(dialog, "charCountLabel"), QString("3 characters"));
}

namespace {

// Types "first", the key, then "second" into the dialog's field; the field.
QWidget* typeAroundKey(InputDialog& dialog, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // The same three-step sequence serves both the submitting and the line-breaking tests, so only
    // the key in the middle differs.
    QWidget* input = field(dialog);
    QTest::keyClicks(input, "first");
    QTest::keyClick(input, key, modifiers);
    QTest::keyClicks(input, "second");
    return input;
}

} // namespace

void InputDialogTest::returnSubmits_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    // Plain Return, keypad Enter and Ctrl+Return are all expected to submit, whatever the field
    // kind of the default dialog.
    QTest::newRow("Return") << Qt::Key_Return << Qt::KeyboardModifiers();
    QTest::newRow("keypad Enter") << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier);
    QTest::newRow("Ctrl+Return") << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ControlModifier);
}

void InputDialogTest::returnSubmits()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    InputDialog dialog;
    dialog.show();
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    // Once the key has submitted and hidden the dialog, "second" is still sent to the field. An
    // accepted count of exactly one shows those later keys cause no second accept.
    typeAroundKey(dialog, key, modifiers);

    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.action(), InputDialogAction::Submit);
    QVERIFY(!dialog.isVisible());
}

void InputDialogTest::shiftReturnBreaksTheLine_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    // Shift with either Return key must insert a newline rather than submit, including when the
    // keypad flag is also set.
    QTest::newRow("Shift+Return") << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("Shift+Enter") << Qt::Key_Enter
                                 << Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::KeypadModifier);
}

void InputDialogTest::shiftReturnBreaksTheLine()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    InputDialog dialog;
    dialog.show();
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QWidget* input = typeAroundKey(dialog, key, modifiers);

    QCOMPARE(accepted.count(), 0);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.text(), QString("first\nsecond"));
    // "first", the newline and "second" give 5 + 1 + 6 = 12 UTF-16 units, so the newline counts as
    // a character.
    QCOMPARE(labelText(dialog, "charCountLabel"), QString("12 characters"));

    // Return alone then submits the two lines.
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dialog.action(), InputDialogAction::Submit);
    QCOMPARE(dialog.text(), QString("first\nsecond"));
}

void InputDialogTest::returnInTheLineEditSubmitsOnce()
{
    // Passing false as the second constructor argument yields a line edit, as the cast below
    // requires.
    InputDialog dialog(nullptr, false);
    QVERIFY(qobject_cast<QLineEdit*>(field(dialog)));
    // A single-line dialog starts at 500x220; previewGrowsTheDialogOnce expects 500x300 for the
    // default dialog.
    QCOMPARE(dialog.size(), QSize(500, 220));
    dialog.show();
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QTest::keyClicks(field(dialog), "one line");
    QTest::keyClick(field(dialog), Qt::Key_Return);
    // Both the line edit and the dialog's default button could react to Return, so the count is
    // pinned at exactly one.
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dialog.action(), InputDialogAction::Submit);
    QCOMPARE(dialog.text(), QString("one line"));
}

void InputDialogTest::lengthBoundsHoldForReturnAndSubmit_data()
{
    QTest::addColumn<bool>("multiLine");
    QTest::addColumn<int>("minLength"); // -1: the default
    QTest::addColumn<int>("maxLength"); // -1: the default
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");

    // The default rows show an upper bound of 10000 trimmed characters and no lower bound: empty
    // and 10000 pass, while 10001 fails.
    const QString tenThousand(10000, QChar('x'));
    for (const bool multiLine : {true, false}) {
        const QByteArray kind = multiLine ? "multi-line: " : "single-line: ";
        QTest::newRow(kind + "default bounds, empty") << multiLine << -1 << -1 << "" << true;
        QTest::newRow(kind + "default bounds, 10000")
            << multiLine << -1 << -1 << tenThousand << true;
        QTest::newRow(kind + "default bounds, 10001")
            << multiLine << -1 << -1 << tenThousand + "x" << false;
        // Blanks around the text are trimmed before the limit is checked, so 10004 raw characters
        // still pass.
        QTest::newRow(kind + "10000 within blanks")
            << multiLine << -1 << -1 << "  " + tenThousand + "  " << true;
        QTest::newRow(kind + "below min") << multiLine << 3 << -1 << "ab" << false;
        QTest::newRow(kind + "at min") << multiLine << 3 << -1 << "abc" << true;
        // Four spaces trim to an empty string, so the length is 0, which is below the minimum of
        // 1.
        QTest::newRow(kind + "blanks below min") << multiLine << 1 << -1 << "    " << false;
        QTest::newRow(kind + "at max") << multiLine << -1 << 5 << "abcde" << true;
        QTest::newRow(kind + "above max") << multiLine << -1 << 5 << "abcdef" << false;
    }
}

void InputDialogTest::lengthBoundsHoldForReturnAndSubmit()
{
    QFETCH(bool, multiLine);
    QFETCH(int, minLength);
    QFETCH(int, maxLength);
    QFETCH(QString, text);
    QFETCH(bool, accepted);

    // Each way of submitting on a dialog of its own: Return in the field, Return reaching the
    // dialog itself (the default button), and a click on Submit.
    for (const QString via : {"field", "dialog", "button"}) {
        // Each route gets a new dialog because a successful submit hides the previous one.
        InputDialog dialog(nullptr, multiLine);
        if (minLength >= 0) {
            dialog.setMinLength(minLength);
        }
        if (maxLength >= 0) {
            dialog.setMaxLength(maxLength);
        }
        dialog.setText(text);
        dialog.show();
        QSignalSpy acceptedSpy(&dialog, &QDialog::accepted);
        // The submit button's enabled state must already reflect the bounds after setText, before
        // any attempt to submit.
        QCOMPARE(button(dialog, "submitButton")->isEnabled(), accepted);

        if (via == "field") {
            QTest::keyClick(field(dialog), Qt::Key_Return);
        } else if (via == "dialog") {
            // Return sent to the dialog itself goes through QDialog's default-button handling
            // rather than the field.
            QTest::keyClick(&dialog, Qt::Key_Return);
        } else {
            QTest::mouseClick(button(dialog, "submitButton"), Qt::LeftButton);
        }

        if (accepted) {
            QVERIFY2(acceptedSpy.count() == 1, qPrintable(via));
            QCOMPARE(dialog.action(), InputDialogAction::Submit);
            QCOMPARE(dialog.text(), text.trimmed());
        } else {
            QVERIFY2(acceptedSpy.count() == 0, qPrintable(via));
            QVERIFY(dialog.isVisible());
            // A refused submit leaves the action at Cancel, the value the dialog reports before
            // any outcome, and keeps the text unchanged.
            QCOMPARE(dialog.action(), InputDialogAction::Cancel);
            QCOMPARE(dialog.text(), text.trimmed());
        }
    }
}

void InputDialogTest::cycleShortcutStepsThroughProfiles_data()
{
    QTest::addColumn<ShortcutConfig>("shortcut");
    QTest::addColumn<bool>("fromField");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("presses");
    QTest::addColumn<QStringList>("reported");
    QTest::addColumn<QString>("label");

    const Qt::KeyboardModifiers ctrl(Qt::ControlModifier);
    const Qt::KeyboardModifiers ctrlShift(Qt::ControlModifier | Qt::ShiftModifier);
    // 'N' with Ctrl and Shift; rows built from it require Shift to be held.
    const ShortcutConfig ctrlShiftN{true, false, true, false, 'N'};
    const ShortcutConfig alt2{false, true, false, false, '2'};
    const ShortcutConfig ctrlTabWithMeta{true, false, false, true, ShortcutConfig::TabKey};
    // A key of 0 means no shortcut at all, even with Ctrl set.
    const ShortcutConfig unset{true, false, false, false, 0};
    // A letter with no modifiers; whether it steps depends on which widget has focus.
    const ShortcutConfig bareP{false, false, false, false, 'P'};

    for (const bool fromField : {true, false}) {
        const QByteArray where = fromField ? " (field)" : " (button)";
        // Starting at "" (1/3), three forward steps go to alpha, then beta, then wrap back to "",
        // so the label ends at "Local Only (1/3)".
        QTest::newRow("Ctrl+Tab forwards, wrapping" + where)
            << ctrlTab << fromField << Qt::Key_Tab << ctrl << 3 << QStringList{"alpha", "beta", ""}
            << "Local Only (1/3)";
        // Backwards from "" wraps first to the last choice, beta, then alpha, then returns to "".
        QTest::newRow("Ctrl+Shift+Tab backwards, wrapping" + where)
            << ctrlTab << fromField << Qt::Key_Backtab << ctrlShift << 3
            << QStringList{"beta", "alpha", ""} << "Local Only (1/3)";
        QTest::newRow("shortcut with Shift only forwards" + where)
            << ctrlShiftN << fromField << Qt::Key_N << ctrlShift << 2
            << QStringList{"alpha", "beta"} << "beta (3/3)";
        // Ctrl+N without Shift must not match a Ctrl+Shift+N shortcut, so no profileChanged signal
        // is emitted.
        QTest::newRow("shortcut with Shift needs Shift" + where)
            << ctrlShiftN << fromField << Qt::Key_N << ctrl << 1 << QStringList{}
            << "Local Only (1/3)";
        QTest::newRow("Alt and a digit" + where)
            << alt2 << fromField << Qt::Key_2 << Qt::KeyboardModifiers(Qt::AltModifier) << 1
            << QStringList{"alpha"} << "alpha (2/3)";
        // An extra modifier that the shortcut lacks blocks the step, even though Ctrl and Tab
        // match.
        QTest::newRow("extra Alt is no step" + where)
            << ctrlTab << fromField << Qt::Key_Tab
            << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier) << 1 << QStringList{}
            << "Local Only (1/3)";
        // A shortcut that asks for Meta still fires on plain Ctrl+Tab, so the Meta flag takes no
        // part in the match.
        QTest::newRow("meta is not compared" + where)
            << ctrlTabWithMeta << fromField << Qt::Key_Tab << ctrl << 1 << QStringList{"alpha"}
            << "alpha (2/3)";
        QTest::newRow("unset key never steps" + where) << unset << fromField << Qt::Key_Tab << ctrl
                                                       << 1 << QStringList{} << "Local Only (1/3)";
    }
    // A bare letter typed into the field is text; elsewhere in the dialog it steps.
    QTest::newRow("bare letter (field)") << bareP << true << Qt::Key_P << Qt::KeyboardModifiers()
                                         << 1 << QStringList{} << "Local Only (1/3)";
    QTest::newRow("bare letter (button)") << bareP << false << Qt::Key_P << Qt::KeyboardModifiers()
                                          << 1 << QStringList{"alpha"} << "alpha (2/3)";
}

void InputDialogTest::cycleShortcutStepsThroughProfiles()
{
    QFETCH(ShortcutConfig, shortcut);
    QFETCH(bool, fromField);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, presses);
    QFETCH(QStringList, reported);
    QFETCH(QString, label);

    InputDialog dialog;
    dialog.setCycleShortcut(shortcut);
    dialog.setProfiles(threeChoices());
    // Starting from "" puts the dialog on the first of the three choices, which every row's
    // expectations assume.
    dialog.setCurrentProfile("");
    dialog.show();
    QSignalSpy changes(&dialog, &InputDialog::profileChanged);

    // The cancel button stands in for any focus outside the text field; key presses there must
    // neither cancel nor type.
    QWidget* target = fromField ? field(dialog) : button(dialog, "cancelButton");
    for (int i = 0; i < presses; ++i) {
        QTest::keyClick(target, key, modifiers);
    }

    QStringList seen;
    // Each profileChanged emission carries the new profile name as its first argument.
    for (const QList<QVariant>& change : changes) {
        seen << change.at(0).toString();
    }
    QCOMPARE(seen, reported);
    QCOMPARE(labelText(dialog, "profileLabel"), label);
    // With no step, currentProfile() is expected to be empty. Otherwise it is the last name
    // signalled.
    QCOMPARE(dialog.currentProfile(), reported.isEmpty() ? QString() : reported.last());
    QVERIFY(dialog.isVisible());
    // A step never leaks into the text; typing stays typing.
    const bool typing = fromField && shortcut.key == 'P';
    QCOMPARE(dialog.text(), QString(typing ? "p" : ""));
}

void InputDialogTest::profileLabel_data()
{
    QTest::addColumn<QList<QStringList>>("choices"); // {profileName, displayName}
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("afterStep");

    // Each inner list is {profileName, displayName}; the display names here differ from the
    // profile names, so the label must show the display name.
    const QList<QStringList> three{{"", "Local Only"}, {"alpha", "Alpha"}, {"beta", "Beta"}};
    QTest::newRow("second of three") << three << "alpha"
                                     << "Alpha (2/3)"
                                     << "Beta (3/3)";
    // A name not in the list shows "No Profile" at position 0. One step moves to the first choice,
    // giving 1/3.
    QTest::newRow("unknown name") << three << "gone"
                                  << "No Profile (0/3)"
                                  << "Local Only (1/3)";
    // With only one choice, the label has no "(n/m)" suffix, and stepping keeps the same choice.
    QTest::newRow("single choice has no suffix")
        << QList<QStringList>{{"alpha", "Alpha"}} << "alpha"
        << "Alpha"
        << "Alpha";
    // An empty display name falls back to the profile name. The empty profile name with an empty
    // display name still shows "Local Only".
    QTest::newRow("display name falls back to the profile name")
        << QList<QStringList>{{"", ""}, {"alpha", ""}} << "alpha"
        << "alpha (2/2)"
        << "Local Only (1/2)";
    // The label's plain-text format is checked below, so the tags appear literally instead of
    // making the text bold.
    QTest::newRow("markup is shown as text") << QList<QStringList>{{"<b>x</b>", ""}} << "<b>x</b>"
                                             << "<b>x</b>"
                                             << "<b>x</b>";
}

void InputDialogTest::profileLabel()
{
    QFETCH(QList<QStringList>, choices);
    QFETCH(QString, current);
    QFETCH(QString, label);
    QFETCH(QString, afterStep);

    InputDialog dialog;
    std::vector<ProfileChoice> list;
    for (const QStringList& choice : choices) {
        list.push_back({choice.at(0), choice.at(1)});
    }
    dialog.setProfiles(list);
    dialog.setCurrentProfile(current);
    dialog.show();

    auto* profileLabel = dialog.findChild<QLabel*>("profileLabel");
    QVERIFY(profileLabel->isVisible());
    QCOMPARE(profileLabel->textFormat(), Qt::PlainText);
    QCOMPARE(profileLabel->text(), label);
    // No cycle shortcut is set in this test, so Ctrl+Tab stepping here is the dialog's own
    // default.
    QTest::keyClick(field(dialog), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(profileLabel->text(), afterStep);
}

// Without choices there is no label, and the profile shortcut changes nothing.
void InputDialogTest::noProfileLabelWithoutChoices()
{
    InputDialog dialog;
    dialog.setProfiles({});
    dialog.setCurrentProfile(QString());
    dialog.show();

    auto* profileLabel = dialog.findChild<QLabel*>("profileLabel");
    QVERIFY(!profileLabel->isVisible());
    QCOMPARE(profileLabel->textFormat(), Qt::PlainText);
    QSignalSpy changes(&dialog, &InputDialog::profileChanged);
    QTest::keyClick(field(dialog), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(changes.count(), 0);
    QVERIFY(!profileLabel->isVisible());
    QVERIFY(dialog.isVisible());
}

void InputDialogTest::longProfileNamesKeepTheCounter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("multiLine");

    QTest::newRow("one long word") << QString("x").repeated(120) << false;
    QTest::newRow("words") << QString("Customer portal backend team ").repeated(4) << false;
    QTest::newRow("words, multi-line dialog")
        << QString("Customer portal backend team ").repeated(4) << true;
    QTest::newRow("wide characters")
        << QString::fromUtf8("\u6d4b\u8bd5\u9879\u76ee").repeated(12) << false;
}

// However long the name, the label keeps to the header beside the title and ends in the
// counter; the name gives way with "...".
void InputDialogTest::longProfileNamesKeepTheCounter()
{
    QFETCH(QString, name);
    QFETCH(bool, multiLine);

    InputDialog dialog(nullptr, multiLine);
    // "long" is the third of five choices, so its suffix is "(3/5)", and the next step lands on
    // "x" at 4/5.
    dialog.setProfiles({{"", "Local Only"}, {"a", "a"}, {"long", name}, {"x", "x"}, {"y", "y"}});
    dialog.setCurrentProfile("long");
    dialog.show();
    // Waiting for the window to be exposed makes the layout settle, so elision and the geometry
    // checks use real widths.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    auto* label = dialog.findChild<QLabel*>("profileLabel");
    auto* title = dialog.findChild<QLabel*>("dialogTitle");
    const QString shown = label->text();
    // The name is cut and followed by "...", but the counter suffix is always kept whole.
    QVERIFY2(shown.endsWith("... (3/5)"), qPrintable(shown));
    // Removing "... (3/5)" from the shown text must leave a prefix of the full name, so cutting
    // only ever drops the tail.
    QVERIFY(name.startsWith(shown.chopped(QString("... (3/5)").size())));
    // The elided text must fit the label's content width. The label must sit right of the title
    // and stay inside its parent.
    QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
    QVERIFY(label->geometry().left() > title->geometry().right());
    QVERIFY(label->parentWidget()->rect().contains(label->geometry()));
    QCOMPARE(title->text(), QString("Quorvex"));
    // Assistive tools get the full, uncut name with the counter.
    QCOMPARE(label->accessibleName(), name + " (3/5)");

    // The next, short name shows whole.
    QTest::keyClick(field(dialog), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(label->text(), QString("x (4/5)"));
}

void InputDialogTest::editMode_data()
{
    QTest::addColumn<bool>("editMode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("submit");
    QTest::addColumn<QColor>("titleColour");

    // Each mode sets the title text, the submit button's caption and the title colour together;
    // bold is checked for both.
    QTest::newRow("fresh capture") << false << "Quorvex"
                                   << "Submit" << QColor("#cdd6f4");
    QTest::newRow("redo") << true << "Redo Submission"
                          << "Update" << QColor("#fab387");
}

void InputDialogTest::editMode()
{
    QFETCH(bool, editMode);
    QFETCH(QString, title);
    QFETCH(QString, submit);
    QFETCH(QColor, titleColour);

    InputDialog dialog;
    dialog.setEditMode(editMode);
    dialog.show();
    auto* dialogTitle = dialog.findChild<QLabel*>("dialogTitle");
    QCOMPARE(dialogTitle->text(), title);
    QCOMPARE(button(dialog, "submitButton")->text(), submit);
    QCOMPARE(dialogTitle->palette().color(QPalette::WindowText), titleColour);
    QVERIFY(dialogTitle->font().bold());
}

void InputDialogTest::previewGrowsTheDialogOnce()
{
    InputDialog dialog;
    QCOMPARE(dialog.size(), QSize(500, 300));
    // A null pixmap counts as no image and leaves the size at 500x300.
    dialog.setImage(QPixmap());
    QCOMPARE(dialog.size(), QSize(500, 300));

    dialog.setImage(selection(300, 240));
    // A 300x240 selection is scaled to a strip 120 high, so 240 becomes 120 and 300 becomes 150.
    // The dialog grows by 130 pixels, from 300 to 430.
    QCOMPARE(dialog.size(), QSize(500, 430));
    dialog.show();
    QLabel* preview = nullptr;
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    // The preview is found as the label that holds a pixmap, since it is not looked up by object
    // name here.
    for (QLabel* label : labels) {
        if (!label->pixmap().isNull()) {
            preview = label;
        }
    }
    QVERIFY(preview);
    QVERIFY(preview->isVisible());
    QCOMPARE(preview->pixmap().size(), QSize(150, 120));
    // Between the header and the prompt.
    const auto* prompt = dialog.findChild<QLabel*>("promptLabel");
    const auto* title = dialog.findChild<QLabel*>("dialogTitle");
    QVERIFY(preview->geometry().top() > title->geometry().bottom());
    QVERIFY(preview->geometry().bottom() < prompt->geometry().top());

    // A second image replaces the first without growing again; no image takes the room back.
    dialog.setImage(selection(120, 60));
    QCOMPARE(dialog.size(), QSize(500, 430));
    // A 120x60 image is scaled up by a factor of 2 to 240x120. The height stays 120, and the
    // dialog does not grow a second time.
    QCOMPARE(preview->pixmap().size(), QSize(240, 120));
    dialog.setImage(QPixmap());
    // Clearing the image gives back exactly the 130 pixels and hides the preview.
    QCOMPARE(dialog.size(), QSize(500, 300));
    QVERIFY(!preview->isVisible());
}

void InputDialogTest::previewKeepsItsSizeWhateverThePixelRatio_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("100 %") << qreal(1);
    QTest::newRow("150 %") << qreal(1.5);
    QTest::newRow("200 %") << qreal(2);
}

// A capture at a scale carries its pixel ratio; the strip stays 120 pixels high on the screen.
void InputDialogTest::previewKeepsItsSizeWhateverThePixelRatio()
{
    QFETCH(qreal, ratio);
    // At ratio 1.5, the capture is 450x360 device pixels. Setting the ratio makes its logical size
    // 300x240, the same as at ratio 1.
    QPixmap capture = selection(qRound(300 * ratio), qRound(240 * ratio));
    capture.setDevicePixelRatio(ratio);
    InputDialog dialog;
    dialog.setImage(capture);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLabel* preview = nullptr;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (!label->pixmap().isNull()) {
            preview = label;
        }
    }
    if (!preview) {
        QFAIL("the dialog shows no preview");
    }
    const QPixmap shown = preview->pixmap();
    // The size is compared in device-independent units, so the shown strip is 150x120 logical
    // pixels at every ratio.
    QCOMPARE(shown.deviceIndependentSize().toSize(), QSize(150, 120));
    QVERIFY2(preview->height() >= 120, qPrintable(QString::number(preview->height())));
    QCOMPARE(dialog.size(), QSize(500, 430));
}

void InputDialogTest::showCentresAndFocusesTheField()
{
    InputDialog dialog;
    dialog.move(3, 4);
    dialog.show();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The dialog is centred on the primary screen's available area. For example, an area of
    // 1920x1040 at (0,0) gives (710, 370).
    const QPoint centred(available.left() + (available.width() - 500) / 2,
                         available.top() + (available.height() - 300) / 2);
    // The earlier move(3, 4) is overridden by show(), and focus must land in the text field.
    QCOMPARE(dialog.pos(), centred);
    QCOMPARE(dialog.focusWidget(), field(dialog));
    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // Every show centres again.
    dialog.hide();
    // A hidden dialog moved elsewhere must be centred again on the next show.
    dialog.move(0, 0);
    dialog.show();
    QCOMPARE(dialog.pos(), centred);
}

void InputDialogTest::escapeAndCancelReject_data()
{
    QTest::addColumn<bool>("escape");
    QTest::addColumn<bool>("fromField");
    QTest::newRow("Escape in the field") << true << true;
    QTest::newRow("Escape on a button") << true << false;
    QTest::newRow("Cancel") << false << false;
}

void InputDialogTest::escapeAndCancelReject()
{
    QFETCH(bool, escape);
    QFETCH(bool, fromField);

    InputDialog dialog;
    dialog.setText("kept out");
    dialog.show();
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    if (escape) {
        // Escape from the field or from a button must reject in the same way as a click on Cancel.
        QTest::keyClick(fromField ? field(dialog) : button(dialog, "submitButton"), Qt::Key_Escape);
    } else {
        QTest::mouseClick(button(dialog, "cancelButton"), Qt::LeftButton);
    }
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.action(), InputDialogAction::Cancel);
}

void InputDialogTest::retakeAcceptsWithRetake()
{
    InputDialog dialog;
    dialog.show();
    QSignalSpy retake(&dialog, &InputDialog::retakeRequested);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    // Retake is an accepting outcome: it emits retakeRequested and accepted once each, and sets
    // the action to Retake.
    QTest::mouseClick(button(dialog, "retakeButton"), Qt::LeftButton);
    QCOMPARE(retake.count(), 1);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dialog.action(), InputDialogAction::Retake);

    InputDialog hidden;
    // Hiding the retake button must survive show(), which would otherwise make every child
    // visible.
    hidden.setRetakeVisible(false);
    hidden.show();
    QVERIFY(!button(hidden, "retakeButton")->isVisible());
}

void InputDialogTest::showInputDialogReportsTheOutcome_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("editMode");
    QTest::addColumn<int>("dialogCode");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("profile");

    // A string outside ASCII with a surrogate pair checks that text survives the round trip
    // through std::string.
    const QString typed = QString::fromUtf8("Größe \U0001F4F7 falsch");
    // In these rows, the dialogCode column uses 1 for accepted and 0 for rejected. The action
    // column pairs 0 with submitting, 1 with cancel or Escape, and 2 with retake.
    QTest::newRow("Return submits") << "return" << false << 1 << 0 << typed << "alpha";
    QTest::newRow("step, then Update") << "step+click" << true << 1 << 0 << typed << "beta";
    QTest::newRow("Retake") << "retake" << false << 1 << 2 << typed << "alpha";
    QTest::newRow("step to Local Only, submit") << "back+return" << false << 1 << 0 << typed << "";
    QTest::newRow("Cancel") << "cancel" << false << 0 << 1 << ""
                            << "";
    QTest::newRow("Escape after a step") << "step+escape" << true << 0 << 1 << ""
                                         << "";
}

void InputDialogTest::showInputDialogReportsTheOutcome()
{
    QFETCH(QString, how);
    QFETCH(bool, editMode);
    QFETCH(int, dialogCode);
    QFETCH(int, action);
    QFETCH(QString, text);
    QFETCH(QString, profile);

    struct Seen {
        bool found = false;
        QString title, prompt, field, label, submit;
        QSize size;
        bool retakeVisible = false;
    } seen;

    // The timer fires once the modal dialog's event loop is running inside showInputDialog. It
    // records what the dialog shows, then ends it as the row asks.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<InputDialog*>(QApplication::activeModalWidget());
        // Any other modal widget is closed so the loop cannot block. found stays false and the
        // test then fails.
        if (!dialog) {
            if (QWidget* other = QApplication::activeModalWidget()) {
                other->close();
            }
            return;
        }
        seen.found = true;
        seen.title = dialog->windowTitle();
        seen.prompt = labelText(*dialog, "promptLabel");
        seen.field = dialog->text();
        seen.label = labelText(*dialog, "profileLabel");
        seen.submit = button(*dialog, "submitButton")->text();
        seen.size = dialog->size();
        seen.retakeVisible = button(*dialog, "retakeButton")->isVisible();

        QWidget* input = field(*dialog);
        // The prefix picks an optional profile step; the suffix or whole string picks how the
        // dialog ends. "step+escape" falls through to Escape.
        if (how.startsWith("step")) {
            QTest::keyClick(input, Qt::Key_Tab, Qt::ControlModifier);
        }
        if (how.startsWith("back")) {
            QTest::keyClick(input, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        }
        if (how.endsWith("return")) {
            QTest::keyClick(input, Qt::Key_Return);
        } else if (how.endsWith("click")) {
            QTest::mouseClick(button(*dialog, "submitButton"), Qt::LeftButton);
        } else if (how == "retake") {
            QTest::mouseClick(button(*dialog, "retakeButton"), Qt::LeftButton);
        } else if (how == "cancel") {
            QTest::mouseClick(button(*dialog, "cancelButton"), Qt::LeftButton);
        } else {
            QTest::keyClick(input, Qt::Key_Escape);
        }
    });

    GuiManager manager;
    // The initial text carries leading blanks and a trailing newline. The dialog is expected to
    // show it trimmed.
    const std::string initial =
        "  " + QString::fromUtf8("Größe \U0001F4F7 falsch").toStdString() + "\n ";
    // The profile starts at "alpha", the second of three, and the image makes the dialog grow to
    // 430.
    const InputDialogResult result = manager.showInputDialog(
        "Quorvex - Describe Issue", "Enter a brief description (Ctrl+Tab to switch profile)",
        initial, {{"", "Local Only"}, {"alpha", "Alpha"}, {"beta", "beta"}}, "alpha", true,
        editMode, selection(400, 200), ctrlTab);

    // found proves the timer reached the dialog. Without it, every later check of seen would
    // compare default values.
    QVERIFY(seen.found);
    QCOMPARE(seen.title, QString("Quorvex - Describe Issue"));
    QCOMPARE(seen.prompt, QString("Enter a brief description (Ctrl+Tab to switch profile)"));
    QCOMPARE(seen.field, QString::fromUtf8("Größe \U0001F4F7 falsch"));
    QCOMPARE(seen.label, QString("Alpha (2/3)"));
    QCOMPARE(seen.submit, QString(editMode ? "Update" : "Submit"));
    // A dialog with a preview is 500 by 430, so a dialog at that size shows the preview strip.
    QCOMPARE(seen.size, QSize(500, 430));
    QVERIFY(seen.retakeVisible);

    QCOMPARE(result.dialogCode, dialogCode);
    QCOMPARE(static_cast<int>(result.action), action);
    // Rejected rows expect empty text and an empty profile in the result, even though the field
    // held text and a profile was selected.
    QCOMPARE(QString::fromStdString(result.text), text);
    QCOMPARE(QString::fromStdString(result.profileName), profile);
}

// QTEST_MAIN creates the QApplication and runs every test slot. The moc include is needed because
// the Q_OBJECT class is declared in this file.
QTEST_MAIN(InputDialogTest)
#include "InputDialogTest.moc"
