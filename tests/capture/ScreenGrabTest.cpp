// The full-desktop grab against a real X server: whatever the monitor layout and scale factor,
// its pixels are the server's own, one for one. QUORVEX_TEST_XRANDR sets the layout (see
// ScreenGrabSupport.h), QUORVEX_TEST_SCREENS the number of screens Qt must then see.
#include "ScreenGrabSupport.h"

#include "capture/QtScreenshotManager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

using namespace quorvex;
using namespace screen_grab_test;

class ScreenGrabTest : public QObject {
    Q_OBJECT

private:
    QImage server;

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QCOMPARE(QGuiApplication::screens().size(),
                 qEnvironmentVariableIntValue("QUORVEX_TEST_SCREENS"));
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().x(),
                 qEnvironmentVariableIntValue("QUORVEX_TEST_PRIMARY_X"));
        QVERIFY(paintRootPattern());
        server = serverPixels();
        QVERIFY(!server.isNull());
        QCOMPARE(server.pixel(1000, 700) & 0xffffffu, rootPixel(1000, 700));
        for (const QScreen* screen : QGuiApplication::screens()) {
            qInfo() << screen->name() << screen->geometry() << screen->devicePixelRatio()
                    << (screen == QGuiApplication::primaryScreen() ? "primary" : "");
        }
    }

    void fullGrabIsTheServersPixels()
    {
        QtScreenshotManager manager;
        const QPixmap grab = manager.captureFullScreen();
        QCOMPARE(grab.size(), server.size());
        QCOMPARE(grab.devicePixelRatio(), 1.0);
        const QRect desktop = QtScreenshotManager::virtualDesktop(QGuiApplication::screens());
        QCOMPARE(desktop, QRect(QPoint(0, 0), server.size()));
        const QImage image = asRgb32(grab);
        // Compared whole; on a mismatch show where it starts.
        if (image != server) {
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    QVERIFY2(image.pixel(x, y) == server.pixel(x, y),
                             qPrintable(QStringLiteral("first difference at %1,%2").arg(x).arg(y)));
                }
            }
        }
    }

    void regionIsTheServersPixels()
    {
        QtScreenshotManager manager;
        // Across the monitors' seam where there is one, and partly outside the desktop.
        const QRect rect(server.width() / 2 - 75, 17, 150, 60);
        QCOMPARE(asRgb32(manager.captureRegion(rect)), server.copy(rect));
        const QRect corner(server.width() - 40, server.height() - 30, 100, 100);
        QCOMPARE(asRgb32(manager.captureRegion(corner)),
                 server.copy(corner.intersected(server.rect())));
        QVERIFY(manager.captureRegion(QRect(server.width(), 0, 50, 50)).isNull());
        QVERIFY(manager.captureRegion(QRect()).isNull());
    }

    void screensCoverTheDesktop()
    {
        // Every screen's device-pixel area is where the X server has it.
        int area = 0;
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect native = QtScreenshotManager::nativeGeometry(screen);
            QVERIFY(QRect(QPoint(0, 0), server.size()).contains(native));
            area += native.width() * native.height();
        }
        QCOMPARE(area, server.width() * server.height());
    }

    void aHeldGrabIsNeverOverwritten()
    {
        // The frame is reused between captures, but not while an earlier grab still shows it.
        QtScreenshotManager manager;
        QPixmap held = manager.captureFullScreen();
        QCOMPARE(asRgb32(held), server);
        fillRoot(0x00336699);
        const QPixmap next = manager.captureFullScreen();
        QCOMPARE(asRgb32(held), server);
        QCOMPARE(asRgb32(next).pixel(10, 10), 0xff336699u);
        QCOMPARE(asRgb32(next).pixel(next.width() - 1, next.height() - 1), 0xff336699u);

        // Once nothing holds it, the next grab shows the screen as it is now.
        held = QPixmap();
        QVERIFY(paintRootPattern());
        QCOMPARE(asRgb32(manager.captureFullScreen()), server);
        QCOMPARE(asRgb32(next).pixel(10, 10), 0xff336699u);
    }

private:
    static void fillRoot(std::uint32_t pixel)
    {
        xcb_connection_t* c = connection();
        const xcb_window_t root = rootScreen()->root;
        xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(c, 0, root, 0, 0, 0, 0);
        screen_grab_test::sync();
    }
};

int main(int argc, char** argv)
{
    if (!applyMonitorLayout()) {
        return 2;
    }
    QGuiApplication app(argc, argv);
    ScreenGrabTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ScreenGrabTest.moc"
