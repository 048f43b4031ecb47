#pragma once

// Drives a shortcut editor with press and release events as a keyboard sends them, from a short
// script: "edit +ctrl +alt k -alt -ctrl enter". Words: edit, done, cancel, reset (the buttons);
// away (the focus moves to another widget), toDone (the focus moves to Done); +mod / -mod press
// and release a modifier key (ctrl, alt, shift, meta, caps, num); anything else taps a key (a
// letter or digit, f5, tab, backtab, enter, kpenter, esc) with the modifiers held.
// Also a walk through a window's Tab stops that reports each stop a keyboard user could not see.

#include "Contrast.h"
#include "gui/ApplicationTheme.h"
#include "gui/ShortcutCaptureWidget.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPushButton>
#include <QStringList>
#include <QtTest>

#include <functional>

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

// The theme as the program installs it, for one test; the line edits' cursor does not blink, so
// that only a move of the focus changes what is drawn.
struct InstalledTheme {
    QPalette palette = QApplication::palette();
    QString sheet = qApp->styleSheet();
    int flashTime = QApplication::cursorFlashTime();

    InstalledTheme()
    {
        gui::installApplicationTheme();
        QApplication::setCursorFlashTime(0);
    }
    ~InstalledTheme()
    {
        qApp->setStyleSheet(sheet);
        QApplication::setPalette(palette);
        QApplication::setCursorFlashTime(flashTime);
    }
    InstalledTheme(const InstalledTheme&) = delete;
    InstalledTheme& operator=(const InstalledTheme&) = delete;
};

// A widget that holds others and shows nothing of its own when it has the focus.
inline bool isContainer(const QWidget* widget)
{
    static const QStringList holders{"QWidget", "QFrame", "QScrollArea", "QGroupBox",
                                     "QStackedWidget"};
    return widget->isWindow() || holders.contains(QLatin1String(widget->metaObject()->className()));
}

inline QString describe(const QWidget* widget)
{
    if (!widget) {
        return QStringLiteral("nothing");
    }
    const QString text = widget->accessibleName().isEmpty() ? widget->property("text").toString()
                                                            : widget->accessibleName();
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QLatin1String(widget->metaObject()->className()), widget->objectName(), text);
}

// Presses `key` (Tab or Backtab) `presses` times on whatever has the focus in `window`, grabbing
// the window before and after each press. Returns what a keyboard user would miss: a stop on a
// container, on nothing, or one where nothing drawn changed. `seen` gets every stop in order.
inline QStringList tabStopsThatShowNothing(QWidget& window, int presses, Qt::Key key = Qt::Key_Tab,
                                           QList<QWidget*>* seen = nullptr,
                                           const std::function<void(int, const QImage&)>& shot = {})
{
    QStringList problems;
    QImage before = window.grab().toImage();
    for (int press = 0; press < presses; ++press) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from ? from : &window, key);
        QWidget* to = QApplication::focusWidget();
        const QImage after = window.grab().toImage();
        if (shot) {
            shot(press, after);
        }
        if (seen) {
            seen->append(to);
        }
        const QString where =
            QStringLiteral("stop %1 (%2 -> %3)").arg(press + 1).arg(describe(from), describe(to));
        if (!to || isContainer(to)) {
            problems << where + QStringLiteral(": the focus is on no control");
        } else if (after == before) {
            problems << where + QStringLiteral(": nothing drawn changed");
        }
        before = after;
    }
    return problems;
}

} // namespace quorvex::test
