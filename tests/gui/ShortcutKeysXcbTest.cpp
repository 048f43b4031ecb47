// The shortcut editor and the describe dialog on a real X server, with real key presses from
// xdotool under the keyboard layout the process starts with (QUORVEX_TEST_XKB_LAYOUT, set with
// setxkbmap before Qt connects, on a server started with -noreset): what the editor records is what
// steps the dialog's profiles, whatever Shift makes of the key, and on a layout whose digit row
// needs Shift for its digits.
#include "gui/InputDialog.h"
#include "gui/ShortcutCaptureWidget.h"

#include <QApplication>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

using namespace quorvex;
using namespace quorvex::gui;

namespace {

bool press(const QString& keys)
{
    return QProcess::execute("xdotool", {"key", keys}) == 0;
}

QByteArray layout()
{
    return qgetenv("QUORVEX_TEST_XKB_LAYOUT");
}

} // namespace

class ShortcutKeysXcbTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QVERIFY2(QProcess::execute("xdotool", {"version"}) == 0,
                 "xdotool is needed (scripts/install-deps.sh)");
    }

    void recordedShortcutStepsTheDialog_data()
    {
        QTest::addColumn<QString>("record");    // keys pressed while the editor records
        QTest::addColumn<QString>("recorded");  // what the editor then holds
        QTest::addColumn<QString>("forwards");  // keys that step the dialog forwards
        QTest::addColumn<QString>("backwards"); // keys that step it back; empty for none

        if (layout() == "fr") {
            // AZERTY: the digit row gives "&", "é", ... and its digits with Shift.
            QTest::newRow("digit row without Shift") << "ctrl+ampersand"
                                                     << "Ctrl+1"
                                                     << "ctrl+ampersand"
                                                     << "ctrl+shift+ampersand";
            QTest::newRow("digit row with Shift") << "ctrl+shift+eacute"
                                                  << "Ctrl+Shift+2"
                                                  << "ctrl+shift+eacute"
                                                  << "";
            QTest::newRow("letter") << "alt+a"
                                    << "Alt+A"
                                    << "alt+a"
                                    << "alt+shift+a";
        } else {
            QTest::newRow("Shift and a digit") << "ctrl+shift+1"
                                               << "Ctrl+Shift+1"
                                               << "ctrl+shift+1"
                                               << "";
            QTest::newRow("digit, stepped back with Shift") << "ctrl+3"
                                                            << "Ctrl+3"
                                                            << "ctrl+3"
                                                            << "ctrl+shift+3";
            QTest::newRow("Alt, Shift and a digit") << "alt+shift+7"
                                                    << "Alt+Shift+7"
                                                    << "alt+shift+7"
                                                    << "";
            QTest::newRow("letter with Shift") << "ctrl+shift+k"
                                               << "Ctrl+Shift+K"
                                               << "ctrl+shift+k"
                                               << "";
        }
    }

    void recordedShortcutStepsTheDialog()
    {
        QFETCH(QString, record);
        QFETCH(QString, recorded);
        QFETCH(QString, forwards);
        QFETCH(QString, backwards);

        QWidget host;
        auto* editor = new ShortcutCaptureWidget(&host);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        editor->onEditClicked();
        QVERIFY(press(record));
        QVERIFY(press("Return"));
        QTRY_VERIFY(!editor->isCapturing());
        QCOMPARE(QString::fromStdString(editor->shortcut().toString()), recorded);
        host.hide();

        InputDialog dialog;
        dialog.setCycleShortcut(editor->shortcut());
        dialog.setProfiles({{"", "Local Only"}, {"alpha", "alpha"}, {"beta", "beta"}});
        dialog.setCurrentProfile("alpha");
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget(), dialog.findChild<QWidget*>("inputField"));

        QVERIFY(press(forwards));
        QTRY_COMPARE(dialog.currentProfile(), QString("beta"));
        if (!backwards.isEmpty()) {
            QVERIFY(press(backwards));
            QTRY_COMPARE(dialog.currentProfile(), QString("alpha"));
        }
        // A step is no typing.
        QCOMPARE(dialog.text(), QString());
    }
};

int main(int argc, char** argv)
{
    // Before Qt reads the keymap, so that its key events and ours agree from the first press.
    if (const QByteArray wanted = layout(); !wanted.isEmpty()) {
        if (std::system(("setxkbmap " + wanted).constData()) != 0) {
            std::fprintf(stderr, "setxkbmap %s failed (x11-xkb-utils)\n", wanted.constData());
            return 1;
        }
    }
    QApplication app(argc, argv);
    ShortcutKeysXcbTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "ShortcutKeysXcbTest.moc"
