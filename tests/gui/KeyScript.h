#pragma once

// Drives a shortcut editor with press and release events as a keyboard sends them, from a short
// script: "edit +ctrl +alt k -alt -ctrl enter". Words: edit, done, cancel, reset (the buttons);
// away (the focus moves to another widget), toDone (the focus moves to Done); +mod / -mod press
// and release a modifier key (ctrl, alt, shift, meta, caps, num); anything else taps a key (a
// letter or digit, f5, tab, backtab, enter, kpenter, esc) with the modifiers held.

#include "gui/ShortcutCaptureWidget.h"

#include <QApplication>
#include <QPushButton>
#include <QStringList>
#include <QtTest>

namespace quorvex::test {

inline void playKeys(gui::ShortcutCaptureWidget& editor, QWidget& elsewhere, const QString& script)
{
    struct Modifier {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifier flag;
    };
    const Modifier modifiers[] = {
        {"ctrl", Qt::Key_Control, Qt::ControlModifier}, {"alt", Qt::Key_Alt, Qt::AltModifier},
        {"shift", Qt::Key_Shift, Qt::ShiftModifier},    {"meta", Qt::Key_Meta, Qt::MetaModifier},
        {"caps", Qt::Key_CapsLock, Qt::NoModifier},     {"num", Qt::Key_NumLock, Qt::NoModifier},
    };
    const QMap<QString, Qt::Key> keys{
        {"f5", Qt::Key_F5},        {"tab", Qt::Key_Tab},       {"backtab", Qt::Key_Backtab},
        {"enter", Qt::Key_Return}, {"kpenter", Qt::Key_Enter}, {"esc", Qt::Key_Escape},
    };
    auto button = [&editor](const char* name) {
        return editor.findChild<QPushButton*>(QLatin1String(name));
    };
    Qt::KeyboardModifiers held;
    for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
        if (step == "edit" || step == "done" || step == "cancel" || step == "reset") {
            QTest::mouseClick(button(qPrintable(step + "Button")), Qt::LeftButton);
            continue;
        }
        if (step == "away") {
            elsewhere.setFocus(Qt::MouseFocusReason);
            continue;
        }
        if (step == "toDone") {
            button("doneButton")->setFocus(Qt::MouseFocusReason);
            continue;
        }
        if (step.startsWith('+') || step.startsWith('-')) {
            bool known = false;
            for (const Modifier& modifier : modifiers) {
                if (step.mid(1) != QLatin1String(modifier.name)) {
                    continue;
                }
                known = true;
                if (step.startsWith('+')) {
                    held |= modifier.flag;
                    QTest::keyPress(&editor, modifier.key, held);
                } else {
                    held &= ~Qt::KeyboardModifiers(modifier.flag);
                    QTest::keyRelease(&editor, modifier.key, held);
                }
            }
            QVERIFY2(known, qPrintable("unknown modifier " + step));
            continue;
        }
        Qt::Key key = keys.value(step, Qt::Key_unknown);
        if (key == Qt::Key_unknown && step.size() == 1 && step[0].isLetterOrNumber()) {
            const QChar c = step[0].toUpper();
            key = c.isDigit() ? Qt::Key(Qt::Key_0 + c.digitValue()) : Qt::Key(c.unicode());
        }
        QVERIFY2(key != Qt::Key_unknown, qPrintable("unknown key " + step));
        QTest::keyPress(&editor, key, held);
        QTest::keyRelease(&editor, key, held);
    }
}

} // namespace quorvex::test
