// Without the xcb platform there is no X connection to grab keys on.
#include "capture/ShortcutListener.h"

#include <QGuiApplication>
#include <QtTest>

using namespace quorvex;

class ShortcutListenerOffscreenTest : public QObject {
    Q_OBJECT

private slots:
    void startFails()
    {
        // The test holds only on the offscreen platform, so it fails here rather than running
        // where a start could succeed.
        QCOMPARE(QGuiApplication::platformName(), QString("offscreen"));
        auto listener = ShortcutListener::create();
        QVERIFY(listener);
        int calls = 0;
        // Registering is still accepted without a connection; only startListening reports the
        // failure.
        QVERIFY(listener->registerCaptureShortcut([&] { ++calls; }));
        QVERIFY(!listener->startListening());
        QVERIFY(!listener->isShortcutActive(static_cast<int>(ShortcutId::Capture)));
        // Stopping and unregistering after a failed start must both go through, and the callback
        // never runs.
        listener->stopListening();
        listener->unregisterShortcut(static_cast<int>(ShortcutId::Capture));
        QCOMPARE(calls, 0);
    }
};

QTEST_MAIN(ShortcutListenerOffscreenTest)
#include "ShortcutListenerOffscreenTest.moc"
