// The region capture on a display of two X screens (":N.0" and ":N.1"), each with a root window
// and coordinates of its own, of different sizes: every overlay shows its own X screen's pixels,
// the grab holds both, and only the overlay under the pointer draws the crosshair and magnifier.
#include "../capture/ScreenGrabSupport.h"

#include "capture/QtScreenshotManager.h"
#include "gui/GuiManager.h"
#include "gui/ScreenshotOverlay.h"

#include "DescribeDialogPlacement.h"
#include "ScreenshotOverlayPixels.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <array>
#include <cstdlib>
#include <functional>

using namespace quorvex;
using namespace quorvex::gui;
using namespace screen_grab_test;
using namespace overlay_pixels;

namespace {

// XORed into the second X screen's pattern, so that no pixel matches the first one's.
constexpr std::uint32_t secondTint = 0x808080;

QList<ScreenshotOverlay*> visibleOverlays()
{
    QList<ScreenshotOverlay*> overlays;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* overlay = qobject_cast<ScreenshotOverlay*>(widget);
            overlay && overlay->isVisible() && overlay->windowHandle()->isExposed()) {
            overlays << overlay;
        }
    }
    return overlays;
}

// The X screen a window is on, as the server has it.
int xScreenOf(const QWidget* window)
{
    xcb_connection_t* c = connection();
    xcb_get_geometry_reply_t* reply =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_drawable_t(window->winId())), nullptr);
    int number = -1;
    for (int i = 0; reply && rootScreen(i); ++i) {
        if (rootScreen(i)->root == reply->root) {
            number = i;
        }
    }
    std::free(reply);
    return number;
}

void warpPointer(int xScreen, QPoint to)
{
    xcb_warp_pointer(connection(), XCB_NONE, rootScreen(xScreen)->root, 0, 0, 0, 0,
                     std::int16_t(to.x()), std::int16_t(to.y()));
    screen_grab_test::sync();
}

} // namespace

class ScreenshotOverlayXScreensTest : public QObject {
    Q_OBJECT

private:
    GuiManager manager;
    std::array<QImage, 2> server;

    // Runs a capture and acts on its overlays, indexed by X screen, once both are shown.
    RegionCaptureResult
    capture(const std::function<void(const std::array<ScreenshotOverlay*, 2>&)>& act)
    {
        auto* poll = new QTimer(this);
        poll->setInterval(10);
        connect(poll, &QTimer::timeout, this, [poll, act] {
            const QList<ScreenshotOverlay*> overlays = visibleOverlays();
            if (overlays.size() < 2) {
                return;
            }
            poll->stop();
            poll->deleteLater();
            std::array<ScreenshotOverlay*, 2> byScreen{};
            for (ScreenshotOverlay* overlay : overlays) {
                const int number = xScreenOf(overlay);
                QVERIFY(number == 0 || number == 1);
                byScreen.at(std::size_t(number)) = overlay;
            }
            QVERIFY(byScreen[0] && byScreen[1]);
            act(byScreen);
        });
        poll->start();
        // A capture that never ends fails the test instead of hanging it.
        QTimer::singleShot(10000, this, [] {
            for (ScreenshotOverlay* overlay : visibleOverlays()) {
                overlay->reject();
            }
        });
        RegionCaptureResult result = manager.captureScreenshot();
        // A failed check above leaves the overlays open.
        for (ScreenshotOverlay* overlay : visibleOverlays()) {
            overlay->reject();
        }
        return result;
    }

    // How many pixels of `row` (or of a column, with `vertical`) differ from the dimmed screen:
    // the dashes of a crosshair there.
    int marksOn(const QImage& shown, int xScreen, int line, bool vertical) const
    {
        const QImage& own = server.at(std::size_t(xScreen));
        int count = 0;
        const int length = vertical ? shown.height() - 60 : shown.width();
        for (int i = 0; i < length; ++i) {
            const QPoint p = vertical ? QPoint(line, i) : QPoint(i, line);
            count += !near(shown.pixelColor(p), dimmed(own.pixelColor(p)));
        }
        return count;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(rootScreen(1));
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QVERIFY(paintRootPattern(0));
        QVERIFY(paintRootPattern(1, secondTint));
        server = {serverPixels(0), serverPixels(1)};
        QCOMPARE(server[0].size(), QSize(1280, 720));
        QCOMPARE(server[1].size(), QSize(1024, 768));
        warpPointer(0, QPoint(300, 200));
    }

    void eachOverlayShowsItsOwnScreen()
    {
        capture([this](const std::array<ScreenshotOverlay*, 2>& overlays) {
            for (int number = 0; number < 2; ++number) {
                ScreenshotOverlay* overlay = overlays.at(std::size_t(number));
                const QImage& own = server.at(std::size_t(number));
                QCOMPARE(overlay->size(), own.size());
                const QImage shown =
                    overlay->grab().toImage().convertToFormat(QImage::Format_RGB32);
                // Away from the pointer's crosshair and lens and from the instruction bar.
                const int w = own.width();
                const int h = own.height();
                for (const QPoint p : {QPoint(5, 5), QPoint(w - 6, 7), QPoint(w / 3, h / 2 + 37),
                                       QPoint(w - 30, h - 80), QPoint(17, h - 70), QPoint(900, 100),
                                       QPoint(150, 600)}) {
                    QVERIFY2(near(shown.pixelColor(p), dimmed(own.pixelColor(p))),
                             qPrintable(QStringLiteral("X screen %1 at %2,%3: %4, want %5")
                                            .arg(number)
                                            .arg(p.x())
                                            .arg(p.y())
                                            .arg(shown.pixel(p), 0, 16)
                                            .arg(dimmed(own.pixelColor(p)).rgb(), 0, 16)));
                }
            }
            QTest::keyClick(overlays[0], Qt::Key_Escape);
        });
    }

    void wholeScreen_data()
    {
        QTest::addColumn<int>("xScreen");
        QTest::newRow(":N.0") << 0;
        QTest::newRow(":N.1") << 1;
    }

    // F takes the whole of its own X screen, as the server holds it.
    void wholeScreen()
    {
        QFETCH(int, xScreen);
        const RegionCaptureResult result =
            capture([xScreen](const std::array<ScreenshotOverlay*, 2>& overlays) {
                QTest::keyClick(overlays.at(std::size_t(xScreen)), Qt::Key_F);
            });
        QVERIFY(result.valid);
        QCOMPARE(asRgb32(result.pixmap), server.at(std::size_t(xScreen)));
    }

    // The grab puts the X screens side by side, each screen's area its own pixels.
    void grabHoldsEveryScreen()
    {
        QtScreenshotManager grabber;
        const QImage grab = asRgb32(grabber.captureFullScreen());
        QCOMPARE(grab.size(), QSize(1280 + 1024, 768));
        capture([&](const std::array<ScreenshotOverlay*, 2>& overlays) {
            for (int number = 0; number < 2; ++number) {
                const QRect area =
                    QtScreenshotManager::nativeGeometry(overlays.at(std::size_t(number))->screen());
                QCOMPARE(grab.copy(area), server.at(std::size_t(number)));
            }
            QTest::keyClick(overlays[0], Qt::Key_Escape);
        });
    }

    void describeDialogOnTheRegionsScreen_data()
    {
        QTest::addColumn<int>("xScreen");
        QTest::newRow(":N.0") << 0;
        QTest::newRow(":N.1") << 1;
    }

    // The dialog that follows a capture opens on the X screen the region was drawn on, over the
    // region and inside that screen's area.
    void describeDialogOnTheRegionsScreen()
    {
        QFETCH(int, xScreen);
        const QRect drawn(600, 380, 300, 220);
        const QPoint end = drawn.topLeft() + QPoint(drawn.width(), drawn.height());
        const RegionCaptureResult region =
            capture([xScreen, drawn, end](const std::array<ScreenshotOverlay*, 2>& overlays) {
                describe_placement::drawRegion(overlays.at(std::size_t(xScreen)), drawn.topLeft(),
                                               end);
            });
        QVERIFY(region.valid);
        QVERIFY(region.place.screen);
        QCOMPARE(region.place.area, drawn);

        const describe_placement::Opened opened = describe_placement::openFor(
            manager, region, [](QWidget* dialog) { return xScreenOf(dialog); });
        QVERIFY(opened.shown);
        QCOMPARE(opened.extra, xScreen);
        QVERIFY2(opened.available.contains(opened.frame),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(opened.frame.x())
                                .arg(opened.frame.y())
                                .arg(opened.frame.width())
                                .arg(opened.frame.height())));
        QVERIFY(opened.frame.intersects(drawn));
    }

    void crosshairOnlyUnderThePointer()
    {
        capture([this](const std::array<ScreenshotOverlay*, 2>& overlays) {
            const auto shot = [&overlays](int number) {
                return overlays.at(std::size_t(number))
                    ->grab()
                    .toImage()
                    .convertToFormat(QImage::Format_RGB32);
            };
            // The pointer is at 300, 200 on the first X screen; the second shows neither a
            // crosshair nor a lens at the same coordinates of its own.
            QVERIFY(marksOn(shot(0), 0, 200, false) > 100);
            QVERIFY(marksOn(shot(0), 0, 300, true) > 100);
            QCOMPARE(marksOn(shot(1), 1, 200, false), 0);
            QCOMPARE(marksOn(shot(1), 1, 300, true), 0);
            QCOMPARE(marksOn(shot(1), 1, 260, false), 0);

            // Over to the second: the crosshair goes with the pointer.
            warpPointer(1, QPoint(500, 400));
            QTRY_VERIFY(marksOn(shot(1), 1, 400, false) > 100);
            QVERIFY(marksOn(shot(1), 1, 500, true) > 100);
            QTRY_COMPARE(marksOn(shot(0), 0, 200, false), 0);
            QCOMPARE(marksOn(shot(0), 0, 300, true), 0);
            warpPointer(0, QPoint(300, 200));
            QTest::keyClick(overlays[0], Qt::Key_Escape);
        });
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ScreenshotOverlayXScreensTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ScreenshotOverlayXScreensTest.moc"
