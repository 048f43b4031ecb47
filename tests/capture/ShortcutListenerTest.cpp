// Global shortcuts against a real X server: real key presses from xdotool (XTEST), and a second
// client that competes for the same grabs.
#include "capture/ShortcutListener.h"

#include "XTestClient.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>
#include <QWindow>

#include <map>
#include <memory>

using namespace quorvex;

Q_DECLARE_METATYPE(quorvex::ShortcutProblem)

namespace {

constexpr std::uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr int sentinelId = 99;
const ShortcutConfig ctrlAltS{true, true, false, false, 'S'};
const ShortcutConfig ctrlAltG{true, true, false, false, 'G'};
// A combination nothing else in these tests uses; its press marks that every earlier key event
// has been through the listener.
const ShortcutConfig sentinel{true, true, true, false, 'Y'};

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute("xdotool", arguments) == 0;
}

bool press(const QString& keys)
{
    return xdotool({"key", keys});
}

// A keyboard layout as a user's layout switcher sets it, on the test's server.
bool setLayout(const QStringList& arguments)
{
    return QProcess::execute("setxkbmap", QStringList{"-display", qEnvironmentVariable("DISPLAY")} +
                                              arguments) == 0;
}

constexpr xcb_keysym_t keysymControl = 0xffe3;
constexpr xcb_keysym_t keysymAlt = 0xffe9;
constexpr xcb_keysym_t keysymShift = 0xffe1;

// The X modifier mask of a shortcut's flags, as a competing client grabs them.
std::uint16_t X11Mask(const ShortcutConfig& config)
{
    return std::uint16_t(
        (config.ctrl ? XCB_MOD_MASK_CONTROL : 0) | (config.alt ? XCB_MOD_MASK_1 : 0) |
        (config.shift ? XCB_MOD_MASK_SHIFT : 0) | (config.meta ? XCB_MOD_MASK_4 : 0));
}

// Counts the calls of each id's callback.
struct Recorder {
    std::map<int, int> counts;
    ShortcutListener::Callback callbackFor(int id)
    {
        return [this, id] { ++counts[id]; };
    }
};

// Counts the KeyPress events on a root window that arrive with the SendEvent bit.
class SyntheticKeyCounter : public QAbstractNativeEventFilter {
public:
    int count = 0;
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (type == "xcb_generic_event_t" && event->response_type == (XCB_KEY_PRESS | 0x80)) {
            ++count;
        }
        return false;
    }
};

} // namespace

class ShortcutListenerTest : public QObject {
    Q_OBJECT

private:
    // Presses the sentinel and waits for it, so that earlier presses have been handled too.
    bool settle(Recorder& recorder)
    {
        const int before = recorder.counts[sentinelId];
        if (!press("ctrl+alt+shift+y")) {
            return false;
        }
        return QTest::qWaitFor([&] { return recorder.counts[sentinelId] > before; }, 5000);
    }

    std::unique_ptr<ShortcutListener> startedListener(Recorder& recorder)
    {
        auto listener = ShortcutListener::create();
        listener->registerShortcut(sentinelId, sentinel, recorder.callbackFor(sentinelId));
        if (!listener->startListening()) {
            return nullptr;
        }
        return listener;
    }

    // Ctrl+Alt (and Shift) with a key given by its key code, whatever the layout makes of it.
    void pressCtrlAlt(xcb_keycode_t key, bool shift = false)
    {
        const xcb_keycode_t ctrl = other.keycode(keysymControl);
        const xcb_keycode_t alt = other.keycode(keysymAlt);
        if (shift) {
            other.pressKeys({ctrl, alt, other.keycode(keysymShift), key});
        } else {
            other.pressKeys({ctrl, alt, key});
        }
    }

    // settle() for a layout in which xdotool might pick the sentinel's key in another group.
    bool settleOn(Recorder& recorder, xcb_keycode_t sentinelKey)
    {
        const int before = recorder.counts[sentinelId];
        pressCtrlAlt(sentinelKey, true);
        return QTest::qWaitFor([&] { return recorder.counts[sentinelId] > before; }, 5000);
    }

    XTestClient other;

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QVERIFY(other.ok());
        QVERIFY2(xdotool({"version"}), "xdotool is needed (scripts/install-deps.sh)");
    }

    void firesOnKeyPress_data()
    {
        QTest::addColumn<ShortcutConfig>("config");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("locks");
        QTest::addColumn<std::uint16_t>("lockMask");

        QTest::newRow("Ctrl+Alt+S")
            << ctrlAltS << "ctrl+alt+s" << QStringList{} << std::uint16_t(0);
        QTest::newRow("Ctrl+Alt+S with NumLock")
            << ctrlAltS << "ctrl+alt+s" << QStringList{"Num_Lock"} << std::uint16_t(XCB_MOD_MASK_2);
        QTest::newRow("Ctrl+Alt+S with CapsLock")
            << ctrlAltS << "ctrl+alt+s" << QStringList{"Caps_Lock"}
            << std::uint16_t(XCB_MOD_MASK_LOCK);
        QTest::newRow("Ctrl+Alt+S with NumLock and CapsLock")
            << ctrlAltS << "ctrl+alt+s" << QStringList{"Num_Lock", "Caps_Lock"}
            << std::uint16_t(XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK);
        QTest::newRow("Meta+Shift+5") << ShortcutConfig{false, false, true, true, '5'}
                                      << "super+shift+5" << QStringList{} << std::uint16_t(0);
        QTest::newRow("Ctrl+Tab") << ShortcutConfig{true, false, false, false,
                                                    ShortcutConfig::TabKey}
                                  << "ctrl+Tab" << QStringList{} << std::uint16_t(0);
        QTest::newRow("Alt+Space") << ShortcutConfig{false, true, false, false, ' '} << "alt+space"
                                   << QStringList{} << std::uint16_t(0);
    }

    void firesOnKeyPress()
    {
        QFETCH(ShortcutConfig, config);
        QFETCH(QString, keys);
        QFETCH(QStringList, locks);
        QFETCH(std::uint16_t, lockMask);

        Recorder recorder;
        auto listener = ShortcutListener::create();
        QVERIFY(listener->registerShortcut(1, config, recorder.callbackFor(1)));
        QVERIFY(listener->registerShortcut(2, ShortcutConfig{true, true, false, false, 'P'},
                                           recorder.callbackFor(2)));
        QVERIFY(listener->startListening());
        QVERIFY(listener->isShortcutActive(1));

        auto unlock = qScopeGuard([&] {
            for (const QString& lock : locks) {
                press(lock);
            }
        });
        for (const QString& lock : locks) {
            QVERIFY(press(lock));
        }
        QCOMPARE(other.modifierState() & (XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK), lockMask);

        QVERIFY(press(keys));
        QTRY_COMPARE(recorder.counts[1], 1);
        QVERIFY(press(keys));
        QTRY_COMPARE(recorder.counts[1], 2);
        QCOMPARE(recorder.counts[2], 0);
    }

    void firesWhileOwnWindowHasFocus()
    {
        Recorder recorder;
        auto listener = startedListener(recorder);
        QVERIFY(listener);
        QVERIFY(listener->registerShortcut(1, ctrlAltS, recorder.callbackFor(1)));

        QWindow window;
        window.resize(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.requestActivate();
        QTRY_COMPARE(other.focusedWindow(), xcb_window_t(window.winId()));

        QVERIFY(press("ctrl+alt+s"));
        QTRY_COMPARE(recorder.counts[1], 1);

        // Holding the keys repeats the shortcut; the repeats come while the grab is active, and
        // must be reported on the root as well.
        QVERIFY(xdotool({"keydown", "ctrl+alt+s"}));
        auto up = qScopeGuard([] { xdotool({"keyup", "ctrl+alt+s"}); });
        QTRY_VERIFY(recorder.counts[1] >= 4);
    }

    void grabHeldElsewhereFails_data()
    {
        QTest::addColumn<std::uint16_t>("heldLocks");
        QTest::addColumn<bool>("registerWhileListening");

        QTest::newRow("plain, registered while listening") << std::uint16_t(0) << true;
        QTest::newRow("plain, registered before start") << std::uint16_t(0) << false;
        QTest::newRow("NumLock variant only") << std::uint16_t(XCB_MOD_MASK_2) << true;
        QTest::newRow("NumLock and CapsLock variant only")
            << std::uint16_t(XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK) << true;
    }

    void grabHeldElsewhereFails()
    {
        QFETCH(std::uint16_t, heldLocks);
        QFETCH(bool, registerWhileListening);

        const xcb_keycode_t g = other.keycode('g');
        QVERIFY(g != 0);
        QVERIFY(other.grabKey(g, ctrlAlt | heldLocks));
        auto release = qScopeGuard([&] { other.ungrabKey(g, ctrlAlt | heldLocks); });

        Recorder recorder;
        auto listener = ShortcutListener::create();
        listener->registerShortcut(sentinelId, sentinel, recorder.callbackFor(sentinelId));
        if (registerWhileListening) {
            QVERIFY(listener->startListening());
            QVERIFY(!listener->registerShortcut(1, ctrlAltG, recorder.callbackFor(1)));
        } else {
            QVERIFY(listener->registerShortcut(1, ctrlAltG, recorder.callbackFor(1)));
            QVERIFY(listener->startListening());
        }
        QVERIFY(!listener->isShortcutActive(1));
        QVERIFY(listener->isShortcutActive(sentinelId));

        // Nothing of the refused shortcut stays held: every other lock variant is free.
        XTestClient third;
        for (int locks : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2),
                          int(XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK)}) {
            if (locks != heldLocks) {
                const auto mask = std::uint16_t(ctrlAlt | locks);
                QVERIFY2(third.grabKey(g, mask), qPrintable(QString::number(locks)));
                third.ungrabKey(g, mask);
            }
        }
        QVERIFY(press("ctrl+alt+g"));
        QVERIFY(settle(recorder));
        QCOMPARE(recorder.counts[1], 0);

        // Once the other program lets go, registering again takes the combination.
        release.dismiss();
        other.ungrabKey(g, ctrlAlt | heldLocks);
        QVERIFY(listener->registerShortcut(1, ctrlAltG, recorder.callbackFor(1)));
        QVERIFY(press("ctrl+alt+g"));
        QTRY_COMPARE(recorder.counts[1], 1);
    }

    // Each reason a shortcut is not taken sends the user somewhere else, so the listener tells
    // them apart, whether the shortcut came before the start or while listening.
    void refusalTellsWhy_data()
    {
        QTest::addColumn<ShortcutConfig>("config");
        QTest::addColumn<bool>("heldElsewhere");
        QTest::addColumn<bool>("registerWhileListening");
        QTest::addColumn<ShortcutProblem>("problem");

        const ShortcutConfig eAcute{true, true, false, false, char(0xC3)}; // "é" from the file
        const ShortcutConfig bareG{false, false, false, false, 'G'};
        const ShortcutConfig shiftG{false, false, true, false, 'G'};
        for (const bool whileListening : {false, true}) {
            const char* when = whileListening ? ", while listening" : ", before start";
            QTest::addRow("held by another program%s", when)
                << ctrlAltG << true << whileListening << ShortcutProblem::HeldElsewhere;
            QTest::addRow("no key code%s", when)
                << eAcute << false << whileListening << ShortcutProblem::NoKeyCode;
            QTest::addRow("no modifier%s", when)
                << bareG << false << whileListening << ShortcutProblem::NoModifier;
            QTest::addRow("Shift only%s", when)
                << shiftG << false << whileListening << ShortcutProblem::NoModifier;
        }
    }

    void refusalTellsWhy()
    {
        QFETCH(ShortcutConfig, config);
        QFETCH(bool, heldElsewhere);
        QFETCH(bool, registerWhileListening);
        QFETCH(ShortcutProblem, problem);

        const xcb_keycode_t g = other.keycode('g');
        const std::uint16_t mask = X11Mask(config);
        if (heldElsewhere) {
            QVERIFY(other.grabKey(g, mask));
        }
        auto release = qScopeGuard([&] {
            if (heldElsewhere) {
                other.ungrabKey(g, mask);
            }
        });

        Recorder recorder;
        auto listener = ShortcutListener::create();
        listener->registerShortcut(sentinelId, sentinel, recorder.callbackFor(sentinelId));
        if (registerWhileListening) {
            QVERIFY(listener->startListening());
            QCOMPARE(listener->registerShortcut(1, config, recorder.callbackFor(1)).problem,
                     problem);
        } else {
            // Whether another program holds it shows only once the server is asked.
            QCOMPARE(listener->registerShortcut(1, config, recorder.callbackFor(1)).problem,
                     heldElsewhere ? ShortcutProblem::None : problem);
            QVERIFY(listener->startListening());
        }
        QVERIFY(!listener->isShortcutActive(1));
        QCOMPARE(listener->shortcutProblem(1), problem);
        QCOMPARE(listener->shortcutProblem(sentinelId), ShortcutProblem::None);

        // Nothing of it is held: another client can take the key with those modifiers.
        if (!heldElsewhere) {
            XTestClient third;
            QVERIFY(third.grabKey(g, mask));
            third.ungrabKey(g, mask);
        }
        listener->unregisterShortcut(1);
        QCOMPARE(listener->shortcutProblem(1), ShortcutProblem::None);
    }

    void unmappableKeyIsNeverGrabbed_data()
    {
        QTest::addColumn<char>("key");
        QTest::newRow("not set") << char(0);
        QTest::newRow("lower-case letter") << 'q';
        QTest::newRow("punctuation") << '#';
        QTest::newRow("DEL") << char(127);
        QTest::newRow("negative byte") << char(-61);
    }

    void unmappableKeyIsNeverGrabbed()
    {
        QFETCH(char, key);
        const ShortcutConfig config{true, true, false, false, key};

        Recorder recorder;
        auto listener = ShortcutListener::create();
        QVERIFY(!listener->registerShortcut(1, config, recorder.callbackFor(1)));
        listener->registerShortcut(sentinelId, sentinel, recorder.callbackFor(sentinelId));
        QVERIFY(listener->startListening());
        QVERIFY(!listener->isShortcutActive(1));
        QCOMPARE(listener->registerShortcut(1, config, recorder.callbackFor(1)).problem,
                 ShortcutProblem::NoKeyCode);

        // Keycode 0 would be AnyKey: every Ctrl+Alt combination would be taken from the user.
        QVERIFY(press("ctrl+alt+q"));
        QVERIFY(press("ctrl+alt+3"));
        QVERIFY(settle(recorder));
        QCOMPARE(recorder.counts[1], 0);
        XTestClient third;
        QVERIFY(third.grabKey(XCB_GRAB_ANY, ctrlAlt));
        third.ungrabKey(XCB_GRAB_ANY, ctrlAlt);
    }

    // What the shortcut editor records for a hardware key: its unshifted symbol, so Shift+1 is 1.
    void keyOfScanCode_data()
    {
        QTest::addColumn<unsigned>("keysym");
        QTest::addColumn<char>("key");
        QTest::newRow("letter") << 0x6bu << 'K';
        QTest::newRow("digit under !") << 0x31u << '1';
        QTest::newRow("Tab") << 0xff09u << char(ShortcutConfig::TabKey);
        QTest::newRow("F5") << 0xffc2u << char(0);
        QTest::newRow("Escape") << 0xff1bu << char(0);
    }

    void keyOfScanCode()
    {
        QFETCH(unsigned, keysym);
        QFETCH(char, key);
        const xcb_keycode_t code = other.keycode(keysym);
        QVERIFY(code != 0);
        QCOMPARE(ShortcutListener::keyOfScanCode(code), key);
        // The exclamation mark sits on the 1 key's shifted level.
        if (keysym == 0x31u) {
            QCOMPARE(other.keycode(0x21u), code);
        }
        QCOMPARE(ShortcutListener::keyOfScanCode(0), char(0));
        QCOMPARE(ShortcutListener::keyOfScanCode(300), char(0));
    }

    // What the editor records follows the active layout: in the de group of us,de the key marked
    // Z is Z, and in a Cyrillic group a key keeps the Latin letter of the first.
    void keyOfScanCodeInActiveLayout_data()
    {
        QTest::addColumn<QString>("layouts");
        QTest::addColumn<char>("usZ"); // what the us Z key records in the second group
        QTest::addColumn<char>("usY");
        QTest::newRow("us,de") << "us,de" << 'Y' << 'Z';
        QTest::newRow("us,fr") << "us,fr" << 'W' << 'Y';
        QTest::newRow("us,ru") << "us,ru" << 'Z' << 'Y';
    }

    void keyOfScanCodeInActiveLayout()
    {
        QFETCH(QString, layouts);
        QFETCH(char, usZ);
        QFETCH(char, usY);
        const xcb_keycode_t z = other.keycode('z');
        const xcb_keycode_t y = other.keycode('y');
        auto restore = qScopeGuard([&] {
            other.lockGroup(0);
            setLayout({"-layout", "us"});
        });
        QVERIFY(setLayout({"-layout", layouts}));
        QVERIFY(other.lockGroup(0));
        QCOMPARE(ShortcutListener::keyOfScanCode(z), 'Z');
        QVERIFY(other.lockGroup(1));
        QCOMPARE(ShortcutListener::keyOfScanCode(z), usZ);
        QCOMPARE(ShortcutListener::keyOfScanCode(y), usY);
    }

    void unregisterAndStopRelease()
    {
        Recorder recorder;
        auto listener = startedListener(recorder);
        QVERIFY(listener);
        const xcb_keycode_t s = other.keycode('s');

        QVERIFY(listener->registerShortcut(1, ctrlAltS, recorder.callbackFor(1)));
        QVERIFY(press("ctrl+alt+s"));
        QTRY_COMPARE(recorder.counts[1], 1);

        listener->unregisterShortcut(1);
        QVERIFY(!listener->isShortcutActive(1));
        QVERIFY(press("ctrl+alt+s"));
        QVERIFY(settle(recorder));
        QCOMPARE(recorder.counts[1], 1);
        QVERIFY(other.grabKey(s, ctrlAlt));
        other.ungrabKey(s, ctrlAlt);

        // Stopping releases every key but keeps the entries for the next start.
        QVERIFY(listener->registerShortcut(1, ctrlAltS, recorder.callbackFor(1)));
        listener->stopListening();
        QVERIFY(!listener->isShortcutActive(1));
        QVERIFY(other.grabKey(s, ctrlAlt | XCB_MOD_MASK_2));
        other.ungrabKey(s, ctrlAlt | XCB_MOD_MASK_2);
        QVERIFY(listener->startListening());
        QVERIFY(listener->isShortcutActive(1));
        QVERIFY(press("ctrl+alt+s"));
        QTRY_COMPARE(recorder.counts[1], 2);
    }

    void replacingReleasesOldCombination()
    {
        Recorder recorder;
        auto listener = startedListener(recorder);
        QVERIFY(listener);
        QVERIFY(listener->registerShortcut(1, ctrlAltS, recorder.callbackFor(1)));
        QVERIFY(listener->registerShortcut(1, ctrlAltG, recorder.callbackFor(1)));

        const xcb_keycode_t s = other.keycode('s');
        QVERIFY(other.grabKey(s, ctrlAlt));
        other.ungrabKey(s, ctrlAlt);
        QVERIFY(press("ctrl+alt+s"));
        QVERIFY(press("ctrl+alt+g"));
        QTRY_COMPARE(recorder.counts[1], 1);
        QVERIFY(settle(recorder));
        QCOMPARE(recorder.counts[1], 1);
    }

    void sameCombinationTwice_data()
    {
        QTest::addColumn<bool>("registerWhileListening");
        QTest::newRow("while listening") << true;
        QTest::newRow("before start") << false;
    }

    void sameCombinationTwice()
    {
        QFETCH(bool, registerWhileListening);
        Recorder recorder;
        auto listener = ShortcutListener::create();
        listener->registerShortcut(sentinelId, sentinel, recorder.callbackFor(sentinelId));
        if (registerWhileListening) {
            QVERIFY(listener->startListening());
        }
        QVERIFY(listener->registerShortcut(1, ctrlAltS, recorder.callbackFor(1)));
        const bool second = bool(listener->registerShortcut(2, ctrlAltS, recorder.callbackFor(2)));
        if (registerWhileListening) {
            QVERIFY(!second);
        } else {
            QVERIFY(listener->startListening());
        }
        QVERIFY(listener->isShortcutActive(1));
        QVERIFY(!listener->isShortcutActive(2));
        // Named as our own clash, not as another program's hold.
        QCOMPARE(listener->shortcutProblem(2), ShortcutProblem::HeldByOwnShortcut);

        QVERIFY(press("ctrl+alt+s"));
        QTRY_COMPARE(recorder.counts[1], 1);
        // Removing the refused twin must not release the grab the first id holds.
        listener->unregisterShortcut(2);
        QVERIFY(press("ctrl+alt+s"));
        QTRY_COMPARE(recorder.counts[1], 2);
        QCOMPARE(recorder.counts[2], 0);
    }

    void syntheticPressIsIgnored()
    {
        Recorder recorder;
        auto listener = startedListener(recorder);
        QVERIFY(listener);
        QVERIFY(listener->registerShortcut(1, ctrlAltS, recorder.callbackFor(1)));

        SyntheticKeyCounter synthetic;
        qApp->installNativeEventFilter(&synthetic);
        auto remove = qScopeGuard([&] { qApp->removeNativeEventFilter(&synthetic); });
        // SendEvent with an empty mask reaches the client that made the window: this process.
        QWindow window;
        window.resize(50, 50);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        other.sendKeyPress(xcb_window_t(window.winId()), other.keycode('s'), ctrlAlt);

        QTRY_COMPARE(synthetic.count, 1);
        QVERIFY(settle(recorder));
        QCOMPARE(recorder.counts[1], 0);
    }

    // A layout switch moves letters to other keys: each hotkey follows its letter, within one
    // layout (setxkbmap de) or between the groups of one keymap, and a key without a Latin letter
    // in the active layout keeps the letter of the first.
    void followsLetterToItsNewKey_data()
    {
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<int>("group");  // the layout (XKB group) locked after the change
        QTest::addColumn<int>("column"); // the core mapping's group that names the keys then

        QTest::newRow("de") << QStringList{"de"} << 0 << 0;
        QTest::newRow("fr") << QStringList{"fr"} << 0 << 0;
        QTest::newRow("us,de in the de group") << QStringList{"-layout", "us,de"} << 1 << 1;
        QTest::newRow("us,ru in the ru group") << QStringList{"-layout", "us,ru"} << 1 << 0;
    }

    void followsLetterToItsNewKey()
    {
        QFETCH(QStringList, layout);
        QFETCH(int, group);
        QFETCH(int, column);

        const xcb_keycode_t usZ = other.keycode('z');
        auto restore = qScopeGuard([&] {
            other.lockGroup(0);
            setLayout({"-layout", "us"});
        });
        Recorder recorder;
        auto listener = startedListener(recorder);
        QVERIFY(listener);
        const ShortcutConfig ctrlAltZ{true, true, false, false, 'Z'};
        QVERIFY(listener->registerShortcut(1, ctrlAltZ, recorder.callbackFor(1)));
        pressCtrlAlt(usZ);
        QTRY_COMPARE(recorder.counts[1], 1);

        QVERIFY(setLayout(layout));
        QVERIFY(other.lockGroup(group));
        const xcb_keycode_t z = other.keycodeInGroup('z', column);
        const xcb_keycode_t y = other.keycodeInGroup('y', column);
        QVERIFY(z != 0 && y != 0);
        // The press that fires is the sign that the listener has followed.
        QVERIFY(QTest::qWaitFor(
            [&] {
                pressCtrlAlt(z);
                return QTest::qWaitFor([&] { return recorder.counts[1] > 1; }, 200);
            },
            10000));
        QVERIFY(listener->isShortcutActive(1));
        const int fired = recorder.counts[1];
        if (z != usZ) {
            // The key Z was on gives another letter now, and is free for other programs.
            pressCtrlAlt(usZ);
            QVERIFY(settleOn(recorder, y));
            QCOMPARE(recorder.counts[1], fired);
            QVERIFY(other.grabKey(usZ, ctrlAlt));
            other.ungrabKey(usZ, ctrlAlt);
        }
        pressCtrlAlt(z);
        QTRY_COMPARE(recorder.counts[1], fired + 1);
    }

    // A letter that moves onto a key another program holds with those modifiers is refused as at
    // the start, and the change is told.
    void moveOntoHeldKeyIsTold()
    {
        auto restore = qScopeGuard([&] { setLayout({"-layout", "us"}); });
        const xcb_keycode_t usY = other.keycode('y');
        QVERIFY(other.grabKey(usY, ctrlAlt));
        auto release = qScopeGuard([&] { other.ungrabKey(usY, ctrlAlt); });

        Recorder recorder;
        auto listener = startedListener(recorder);
        QVERIFY(listener);
        int changes = 0;
        listener->setStatesChangedCallback([&] { ++changes; });
        QVERIFY(listener->registerShortcut(1, ShortcutConfig{true, true, false, false, 'Z'},
                                           recorder.callbackFor(1)));

        // de puts Z on the us Y key.
        QVERIFY(setLayout({"de"}));
        QTRY_COMPARE(changes, 1);
        QVERIFY(!listener->isShortcutActive(1));
        QCOMPARE(listener->shortcutProblem(1), ShortcutProblem::HeldElsewhere);
        const xcb_keycode_t usZ = other.keycode('z');
        QVERIFY(other.grabKey(usZ, ctrlAlt));
        other.ungrabKey(usZ, ctrlAlt);

        // Back on us, Z has its key again.
        QVERIFY(setLayout({"-layout", "us"}));
        QTRY_COMPARE(changes, 2);
        QVERIFY(listener->isShortcutActive(1));
    }

    // A combination another program held at the start is taken once that program has gone, at
    // the next retry (the settings window opens) or keyboard change.
    void freedCombinationIsTakenAgain_data()
    {
        QTest::addColumn<bool>("byRetry");
        QTest::newRow("retry") << true;
        QTest::newRow("keyboard mapping change") << false;
    }

    void freedCombinationIsTakenAgain()
    {
        QFETCH(bool, byRetry);
        const xcb_keycode_t g = other.keycode('g');
        auto holder = std::make_unique<XTestClient>();
        QVERIFY(holder->grabKey(g, ctrlAlt));

        Recorder recorder;
        auto listener = ShortcutListener::create();
        listener->registerShortcut(sentinelId, sentinel, recorder.callbackFor(sentinelId));
        listener->registerShortcut(1, ctrlAltG, recorder.callbackFor(1));
        QVERIFY(listener->startListening());
        QCOMPARE(listener->shortcutProblem(1), ShortcutProblem::HeldElsewhere);
        int changes = 0;
        listener->setStatesChangedCallback([&] { ++changes; });
        // Nothing has changed yet: a retry keeps it refused and tells nothing.
        listener->retry();
        QCOMPARE(changes, 0);
        QVERIFY(!listener->isShortcutActive(1));

        holder.reset();
        // The server has dropped the closed connection's grabs once another client gets one.
        {
            XTestClient third;
            QTRY_VERIFY(third.grabKey(g, ctrlAlt));
            third.ungrabKey(g, ctrlAlt);
        }
        if (byRetry) {
            listener->retry();
            QCOMPARE(changes, 1);
        } else {
            QVERIFY(setLayout({"-layout", "us"}));
            QTRY_COMPARE(changes, 1);
        }
        QVERIFY(listener->isShortcutActive(1));
        QCOMPARE(listener->shortcutProblem(1), ShortcutProblem::None);
        pressCtrlAlt(g);
        QTRY_COMPARE(recorder.counts[1], 1);
    }

    void callbackMayDestroyListener()
    {
        std::unique_ptr<ShortcutListener> listener = ShortcutListener::create();
        int calls = 0;
        QVERIFY(listener->registerShortcut(1, ctrlAltS, [&] {
            ++calls;
            listener.reset();
        }));
        QVERIFY(listener->startListening());
        QVERIFY(press("ctrl+alt+s"));
        QTRY_VERIFY(listener == nullptr);
        QCOMPARE(calls, 1);

        // The destroyed listener gave its keys back.
        const xcb_keycode_t s = other.keycode('s');
        QVERIFY(other.grabKey(s, ctrlAlt));
        other.ungrabKey(s, ctrlAlt);
    }
};

QTEST_MAIN(ShortcutListenerTest)
#include "ShortcutListenerTest.moc"
