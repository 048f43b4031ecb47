// The region capture under a real X server with two monitors, the primary one on the right, at
// scale factor 1, 1.5 and 2: the selection comes back as the server's pixels at full resolution.
#include "../capture/ScreenGrabSupport.h"

#include "gui/GuiManager.h"
#include "gui/ScreenshotOverlay.h"

#include "DescribeDialogPlacement.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QtMath>
#include <QtTest>

#include <functional>
#include <map>

using namespace quorvex::gui;
using namespace screen_grab_test;

namespace {

ScreenshotOverlay* overlayOn(const QScreen* screen)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* overlay = qobject_cast<ScreenshotOverlay*>(widget);
        if (overlay && overlay->isVisible() && overlay->geometry() == screen->geometry()) {
            return overlay;
        }
    }
    return nullptr;
}

// Paint events per overlay.
class PaintCounter : public QObject {
public:
    std::map<QObject*, int> paints;

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<ScreenshotOverlay*>(object)) {
            ++paints[object];
        }
        return false;
    }
};

// Mouse presses that reach the watched widget.
class PressWatcher : public QObject {
public:
    int presses = 0;

    bool eventFilter(QObject*, QEvent* event) override
    {
        presses += event->type() == QEvent::MouseButtonPress ? 1 : 0;
        return false;
    }
};

} // namespace

class ScreenshotOverlayXcbTest : public QObject {
    Q_OBJECT

private:
    GuiManager manager;
    QImage server;
    QScreen* right = nullptr;

    RegionCaptureResult capture(const std::function<void(ScreenshotOverlay*)>& act)
    {
        auto* poll = new QTimer(this);
        poll->setInterval(10);
        connect(poll, &QTimer::timeout, this, [this, poll, act] {
            for (QScreen* screen : QGuiApplication::screens()) {
                ScreenshotOverlay* overlay = overlayOn(screen);
                if (!overlay || !overlay->windowHandle()->isExposed()) {
                    return;
                }
            }
            poll->stop();
            poll->deleteLater();
            act(overlayOn(right));
        });
        poll->start();
        QTimer::singleShot(10000, this, [this] {
            if (ScreenshotOverlay* overlay = overlayOn(right)) {
                overlay->reject();
            }
        });
        return manager.captureScreenshot();
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::screens().size(), 2);
        right = QGuiApplication::primaryScreen();
        QCOMPARE(right->geometry().x(), 1920);
        QVERIFY(paintRootPattern());
        server = serverPixels();
        QVERIFY(!server.isNull());
    }

    void wholeRightScreen()
    {
        const RegionCaptureResult result =
            capture([](ScreenshotOverlay* overlay) { QTest::keyClick(overlay, Qt::Key_F); });
        QVERIFY(result.valid);
        QCOMPARE(result.rect, QRect(1920, 0, 1920, 1080));
        QCOMPARE(asRgb32(result.pixmap), server.copy(result.rect));
    }

    void dragOnTheRightScreen()
    {
        const RegionCaptureResult result = capture([](ScreenshotOverlay* overlay) {
            QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(100, 100));
            QMouseEvent move(QEvent::MouseMove, QPointF(300, 250),
                             overlay->mapToGlobal(QPointF(300, 250)), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(overlay, &move);
            QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(300, 250));
        });
        QVERIFY(result.valid);
        // Logical (100, 100) to (300, 250) on the right-hand screen, in device pixels.
        const qreal f = right->devicePixelRatio();
        QCOMPARE(result.rect, QRect(QPoint(1920 + qFloor(100 * f), qFloor(100 * f)),
                                    QSize(qFloor(200 * f), qFloor(150 * f))));
        QCOMPARE(result.pixmap.devicePixelRatio(), right->devicePixelRatio());
        QCOMPARE(asRgb32(result.pixmap), server.copy(result.rect));
    }

    // Drags with the real pointer, given in the server's (device) pixels: the rectangle stored is
    // the one between the pointer's device pixels at any scale, and the pointer, which stops on
    // the screen's last column and row, takes them there.
    void dragWithThePointer_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("taken");

        QTest::newRow("to the bottom right corner")
            << QPoint(3620, 900) << QPoint(3839, 1079) << QRect(3620, 900, 220, 180);
        QTest::newRow("past the bottom right corner")
            << QPoint(3620, 900) << QPoint(5000, 2000) << QRect(3620, 900, 220, 180);
        QTest::newRow("from the bottom right corner")
            << QPoint(3839, 1079) << QPoint(3620, 900) << QRect(3620, 900, 220, 180);
        QTest::newRow("from the left edge")
            << QPoint(1920, 500) << QPoint(2140, 680) << QRect(1920, 500, 220, 180);
        // Between logical pixels at 1.5 and 2: odd device pixels at both ends.
        QTest::newRow("odd pixels")
            << QPoint(2221, 201) << QPoint(2621, 555) << QRect(2221, 201, 400, 354);
        QTest::newRow("reversed, odd pixels")
            << QPoint(2621, 555) << QPoint(2223, 203) << QRect(2223, 203, 398, 352);
    }

    void dragWithThePointer()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRect, taken);
        const auto at = [](const QPoint& p) {
            return QStringList{"mousemove", QString::number(p.x()), QString::number(p.y())};
        };
        const RegionCaptureResult result = capture([&](ScreenshotOverlay* overlay) {
            // The press is handled before the pointer goes on, as under a hand.
            PressWatcher pressed;
            overlay->installEventFilter(&pressed);
            QProcess::execute("xdotool", at(from) + QStringList{"mousedown", "1"});
            (void)QTest::qWaitFor([&] { return pressed.presses > 0; }, 10000);
            overlay->removeEventFilter(&pressed);
            QProcess::execute("xdotool", at(to) + QStringList{"mouseup", "1"});
        });
        QVERIFY(result.valid);
        QCOMPARE(result.rect, taken);
        QCOMPARE(asRgb32(result.pixmap), server.copy(taken));
    }

    // Each overlay sends its screen's pixels to the display once: the one that takes the keyboard
    // is not painted again for that.
    void eachOverlayPaintedOnce()
    {
        PaintCounter counter;
        qApp->installEventFilter(&counter);
        bool activated = false;
        std::map<QObject*, int> paints;
        const RegionCaptureResult result = capture([&](ScreenshotOverlay* overlay) {
            activated = QTest::qWaitFor(
                [] { return qobject_cast<ScreenshotOverlay*>(QApplication::activeWindow()); });
            // A repaint asked for on the way in is delivered here.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            paints = counter.paints;
            QTest::keyClick(overlay, Qt::Key_Escape);
        });
        qApp->removeEventFilter(&counter);
        QVERIFY(!result.valid);
        QVERIFY(activated);
        QCOMPARE(int(paints.size()), int(QGuiApplication::screens().size()));
        for (const auto& [overlay, count] : paints) {
            QCOMPARE(count, 1);
        }
    }

    void describeDialogOnTheRegionsMonitor_data()
    {
        QTest::addColumn<bool>("onPrimary");
        QTest::newRow("right, primary monitor") << true;
        QTest::newRow("left monitor") << false;
    }

    // The dialog that follows a capture opens on the monitor the region was drawn on, over the
    // region and inside that monitor's area.
    void describeDialogOnTheRegionsMonitor()
    {
        QFETCH(bool, onPrimary);
        QScreen* drawnOn = right;
        for (QScreen* screen : QGuiApplication::screens()) {
            if (screen != right && !onPrimary) {
                drawnOn = screen;
            }
        }
        // Near the monitor's bottom-right corner, in its own logical pixels.
        const QRect local(QPoint(500, 300), QPoint(800, 450));
        const RegionCaptureResult region = capture([&](ScreenshotOverlay*) {
            describe_placement::drawRegion(overlayOn(drawnOn), local.topLeft(),
                                           local.bottomRight());
        });
        QVERIFY(region.valid);
        QCOMPARE(region.place.screen.data(), drawnOn);

        const describe_placement::Opened opened = describe_placement::openFor(manager, region);
        QVERIFY(opened.shown);
        QCOMPARE(opened.screen, drawnOn->name());
        const QRect monitor = drawnOn->availableGeometry();
        QVERIFY2(monitor.contains(opened.frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                .arg(opened.frame.x())
                                                                .arg(opened.frame.y())
                                                                .arg(opened.frame.width())
                                                                .arg(opened.frame.height())));
        QVERIFY(opened.frame.intersects(region.place.area));
    }

    void escapeEndsIt()
    {
        const RegionCaptureResult result =
            capture([](ScreenshotOverlay* overlay) { QTest::keyClick(overlay, Qt::Key_Escape); });
        QVERIFY(!result.valid);
        QVERIFY(!overlayOn(right));
    }
};

int main(int argc, char** argv)
{
    if (!applyMonitorLayout()) {
        return 2;
    }
    QApplication app(argc, argv);
    ScreenshotOverlayXcbTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ScreenshotOverlayXcbTest.moc"
