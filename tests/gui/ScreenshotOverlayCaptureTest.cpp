// The whole region capture offscreen across two screens: one overlay per screen, the first that
// accepts wins, Escape on any ends it, and the rectangle is counted from the desktop's left edge
// wherever the screens sit. QUORVEX_TEST_SCREENS gives the layout, "name@x,y,WxH|...".
#include "capture/QtScreenshotManager.h"
#include "gui/GuiManager.h"
#include "gui/ScreenshotOverlay.h"

#include "ScreenshotOverlayPixels.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

using namespace quorvex;
using namespace quorvex::gui;
using namespace overlay_pixels;

namespace {

// `tint` tells screens apart.
QColor pattern(int x, int y, int tint = 0)
{
    // Red follows x, green follows y, and blue is 90 for tint 0 or 170 for tint 1; with tint 1,
    // pixel (100, 60) is (44, 44, 170).
    return QColor((x * 3) % 256, (y * 5) % 256, 90 + tint * 80);
}

// A window of known pixels, for the grab to find.
class PatternWindow : public QWidget {
public:
    explicit PatternWindow(int tint = 0) : tint(tint)
    {
        // Frameless, so nothing but the pattern sits at the geometry the window is given.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        // `paintEvent` covers every pixel, so Qt need not clear the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The pattern is counted from the window's own top-left, not from the screen's; a window
        // placed at screen (100, 100) shows pattern(0, 0) there.
        QImage image(size(), QImage::Format_RGB32);
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) {
                image.setPixelColor(x, y, pattern(x, y, tint));
            }
        }
        QPainter(this).drawImage(0, 0, image);
    }

private:
    int tint = 0;
};

// Hidden overlays are left out, so an empty list after a capture means that every overlay has
// closed.
QList<ScreenshotOverlay*> visibleOverlays()
{
    QList<ScreenshotOverlay*> overlays;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* overlay = qobject_cast<ScreenshotOverlay*>(widget);
            overlay && overlay->isVisible()) {
            overlays << overlay;
        }
    }
    return overlays;
}

// Matches on exact geometry and returns nullptr when no overlay fits; some callers dereference the
// result unchecked.
ScreenshotOverlay* overlayOn(const QList<ScreenshotOverlay*>& overlays, const QScreen* screen)
{
    for (ScreenshotOverlay* overlay : overlays) {
        if (overlay->geometry() == screen->geometry()) {
            return overlay;
        }
    }
    return nullptr;
}

// The screen with the largest left edge wins, and a tie keeps the earlier one; `first()` needs at
// least one screen, which `initTestCase` checks.
QScreen* rightmostScreen()
{
    QScreen* right = QGuiApplication::screens().first();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().x() > right->geometry().x()) {
            right = screen;
        }
    }
    return right;
}

} // namespace

// Each slot runs a whole capture through the one shared `manager`, so any state a capture leaves
// behind carries into the next slot.
class ScreenshotOverlayCaptureTest : public QObject {
    Q_OBJECT

private:
    GuiManager manager;
    // Filled by the poll once every screen shows an overlay; afterwards only its size is read,
    // because the overlays are deleted when the capture returns.
    QList<ScreenshotOverlay*> seen;

    // Runs a capture and acts on its overlays once every screen shows one.
    RegionCaptureResult capture(const std::function<void(const QList<ScreenshotOverlay*>&)>& act)
    {
        seen.clear();
        // `captureScreenshot` returns only when the capture ends, so the acting runs from timers
        // that fire while it is waiting.
        auto* poll = new QTimer(this);
        poll->setInterval(10);
        connect(poll, &QTimer::timeout, this, [this, poll, act] {
            const QList<ScreenshotOverlay*> overlays = visibleOverlays();
            // Waits until the overlay count reaches the screen count, so `act` sees both overlays
            // shown.
            if (overlays.size() < QGuiApplication::screens().size()) {
                return;
            }
            // The poll stops before `act` so that `act` runs only once; `deleteLater` is used
            // because this code runs inside the timer's own slot.
            poll->stop();
            poll->deleteLater();
            seen = overlays;
            act(overlays);
        });
        poll->start();
        // A capture that never ends fails the test instead of hanging it.
        QTimer::singleShot(10000, this, [] {
            for (ScreenshotOverlay* overlay : visibleOverlays()) {
                overlay->reject();
            }
        });
        // Blocks until an overlay accepts or rejects.
        return manager.captureScreenshot();
    }

    // The hand-built move holds the left button, so the overlay sees a drag. From (300, 250) to
    // (100, 100) gives a 200x150 selection at (100, 100).
    static void dragOn(ScreenshotOverlay* overlay, QPoint from, QPoint to)
    {
        QTest::mousePress(overlay, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), overlay->mapToGlobal(QPointF(to)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(overlay, &move);
        QTest::mouseRelease(overlay, Qt::LeftButton, {}, to);
    }

private slots:
    // Every slot assumes exactly two screens, so QUORVEX_TEST_SCREENS must list two entries.
    void initTestCase() { QCOMPARE(QGuiApplication::screens().size(), 2); }

    void oneOverlayPerScreen()
    {
        const RegionCaptureResult result = capture([](const QList<ScreenshotOverlay*>& overlays) {
            for (QScreen* screen : QGuiApplication::screens()) {
                ScreenshotOverlay* overlay = overlayOn(overlays, screen);
                QVERIFY(overlay);
                QCOMPARE(overlay->screen(), screen);
            }
            QTest::keyClick(overlays.first(), Qt::Key_Escape);
        });
        // Both overlays were up before Escape, and Escape gives no valid result.
        QCOMPARE(seen.size(), 2);
        QVERIFY(!result.valid);
    }

    void fullScreen_data()
    {
        QTest::addColumn<int>("screenIndex");
        QTest::newRow("first screen") << 0;
        QTest::newRow("second screen") << 1;
    }

    void fullScreen()
    {
        QFETCH(int, screenIndex);
        QScreen* screen = QGuiApplication::screens().at(screenIndex);
        const RegionCaptureResult result =
            capture([screen](const QList<ScreenshotOverlay*>& overlays) {
                QTest::keyClick(overlayOn(overlays, screen), Qt::Key_F);
            });
        QVERIFY(result.valid);
        const QRect desktop = QtScreenshotManager::virtualDesktop(QGuiApplication::screens());
        // With screens at (-1920, 0) and (0, 0), the desktop starts at (-1920, 0), so the second
        // screen comes back as (1920, 0) at its own size.
        QCOMPARE(result.rect, screen->geometry().translated(-desktop.topLeft()));
        QCOMPARE(result.pixmap.size(), screen->geometry().size());
        // Accepting on one screen closes the other screen's overlay too.
        QVERIFY(visibleOverlays().isEmpty());
    }

    // Each overlay shows its own screen, wherever the screens sit and whatever their sizes, and
    // only the one under the pointer draws the crosshair and the magnifier: a line at the
    // pointer's height or column must not run on across the neighbour.
    void eachOverlayShowsItsOwnScreen_data()
    {
        QTest::addColumn<int>("pointerScreen");
        QTest::newRow("pointer on the first") << 0;
        QTest::newRow("pointer on the second") << 1;
    }

    void eachOverlayShowsItsOwnScreen()
    {
        QFETCH(int, pointerScreen);
        const QList<QScreen*> screens = QGuiApplication::screens();
        std::vector<std::unique_ptr<PatternWindow>> windows;
        for (int i = 0; i < screens.size(); ++i) {
            // Each window's tint is its screen index, so a screen showing its neighbour's pixels
            // would fail the comparison below.
            auto& window = windows.emplace_back(std::make_unique<PatternWindow>(i));
            window->setScreen(screens.at(i));
            window->setGeometry(screens.at(i)->geometry());
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        }
        // (300, 200) from the chosen screen's corner keeps the crosshair and the lens well inside
        // that screen.
        QCursor::setPos(screens.at(pointerScreen)->geometry().topLeft() + QPoint(300, 200));

        capture([&screens, pointerScreen](const QList<ScreenshotOverlay*>& overlays) {
            for (int i = 0; i < screens.size(); ++i) {
                const QImage shown = overlayOn(overlays, screens.at(i))
                                         ->grab()
                                         .toImage()
                                         .convertToFormat(QImage::Format_RGB32);
                // All but the instruction bar: the screen's own pixels, dimmed, apart from the
                // pointer's marks.
                int marks = 0;
                // The last 60 rows hold the instruction bar, which lies between h-55 and h-16.
                for (int y = 0; y < shown.height() - 60; ++y) {
                    for (int x = 0; x < shown.width(); ++x) {
                        // The overlay's local coordinates match the window's, since both cover the
                        // whole screen, so pattern(x, y, i) is the pixel expected before dimming.
                        marks += !near(shown.pixelColor(x, y), dimmed(pattern(x, y, i)));
                    }
                }
                if (i == pointerScreen) {
                    // The crosshair and the lens account for the marks on the pointer's screen; on
                    // the other screen, a single stray pixel fails the test.
                    QVERIFY2(marks > 1000, qPrintable(QString::number(marks)));
                } else {
                    QCOMPARE(marks, 0);
                }
            }
            QTest::keyClick(overlays.first(), Qt::Key_Escape);
        });
    }

    // Wherever the screens sit, a selection at (100, 100) on the rightmost one is counted from the
    // desktop's top-left corner (x = 2020 for two 1920-pixel screens side by side, whether the
    // left one starts at 0 or at -1920), and holds that screen's pixels.
    void dragOnTheRightScreen()
    {
        QScreen* right = rightmostScreen();
        PatternWindow window;
        window.setScreen(right);
        // A 300x200 window at (100, 100) inside the right screen, so the whole selection falls on
        // its pattern.
        window.setGeometry(QRect(right->geometry().topLeft() + QPoint(100, 100), QSize(300, 200)));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const RegionCaptureResult result =
            capture([right](const QList<ScreenshotOverlay*>& overlays) {
                dragOn(overlayOn(overlays, right), QPoint(300, 250), QPoint(100, 100));
            });
        QVERIFY(result.valid);
        // Built here from the screen geometries rather than from `virtualDesktop`, so the expected
        // value does not depend on the code under test.
        QRect desktop;
        for (const QScreen* screen : QGuiApplication::screens()) {
            desktop |= screen->geometry();
        }
        // The y coordinate is counted in the same way, from the top of the highest screen.
        QCOMPARE(result.rect,
                 QRect(right->geometry().topLeft() - desktop.topLeft() + QPoint(100, 100),
                       QSize(200, 150)));
        const QImage image = result.pixmap.toImage();
        QCOMPARE(image.size(), QSize(200, 150));
        // The selection starts at the window's corner, so result pixel (x, y) is the undimmed
        // pattern(x, y) with tint 0; (199, 149) is the last pixel.
        for (const QPoint p : {QPoint(0, 0), QPoint(199, 149), QPoint(57, 91), QPoint(150, 20)}) {
            QCOMPARE(image.pixelColor(p), pattern(p.x(), p.y()));
        }
    }

    void escapeOnEitherEndsTheCapture_data()
    {
        QTest::addColumn<int>("screenIndex");
        QTest::newRow("first screen") << 0;
        QTest::newRow("second screen") << 1;
    }

    void escapeOnEitherEndsTheCapture()
    {
        QFETCH(int, screenIndex);
        QScreen* screen = QGuiApplication::screens().at(screenIndex);
        int rejections = 0;
        const RegionCaptureResult result =
            capture([&rejections, screen](const QList<ScreenshotOverlay*>& overlays) {
                for (ScreenshotOverlay* overlay : overlays) {
                    // Each overlay is the context of its own connection; the count lives in this
                    // frame, which outlasts `capture`.
                    connect(overlay, &QDialog::rejected, overlay, [&rejections] { ++rejections; });
                }
                QTest::keyClick(overlayOn(overlays, screen), Qt::Key_Escape);
            });
        QVERIFY(!result.valid);
        // A cancelled capture returns a null rectangle and a null pixmap.
        QVERIFY(result.rect.isNull());
        QVERIFY(result.pixmap.isNull());
        // Two rejections show that Escape on one overlay also rejects the other.
        QCOMPARE(rejections, 2);
        QVERIFY(visibleOverlays().isEmpty());
    }

    void firstAcceptWins()
    {
        QScreen* first = QGuiApplication::screens().at(0);
        QScreen* second = QGuiApplication::screens().at(1);
        const RegionCaptureResult result =
            capture([first, second](const QList<ScreenshotOverlay*>& overlays) {
                ScreenshotOverlay* winner = overlayOn(overlays, second);
                ScreenshotOverlay* late = overlayOn(overlays, first);
                // From (10, 10) to (60, 40) gives a 50x30 selection, above the 10-pixel minimum
                // that is enforced per axis.
                dragOn(winner, QPoint(10, 10), QPoint(60, 40));
                // F arrives after the drag has already accepted, so the result must still be the
                // drag's 50x30 rectangle, not the first screen.
                QTest::keyClick(late, Qt::Key_F);
            });
        QVERIFY(result.valid);
        const QRect desktop = QtScreenshotManager::virtualDesktop(QGuiApplication::screens());
        QCOMPARE(result.rect,
                 QRect(second->geometry().topLeft() - desktop.topLeft() + QPoint(10, 10),
                       QSize(50, 30)));
    }

    // The overlays live only inside the call.
    void overlaysAreDeleted()
    {
        // `QPointer` clears itself when its object is destroyed, so a null pointer shows the
        // overlay was deleted rather than only hidden.
        QPointer<ScreenshotOverlay> kept;
        capture([&kept](const QList<ScreenshotOverlay*>& overlays) {
            kept = overlays.first();
            QTest::keyClick(overlays.first(), Qt::Key_Escape);
        });
        QVERIFY(kept.isNull());
    }
};

int main(int argc, char** argv)
{
    QByteArray screens;
    // An unset variable splits into one empty entry, which fails the check below, so the test
    // exits with code 2.
    for (const QByteArray& entry : qgetenv("QUORVEX_TEST_SCREENS").split('|')) {
        // name@x,y,WxH
        const QList<QByteArray> parts = entry.split('@');
        // `value(1)` yields an empty array when there is no '@'. For "left@-1920,0,1920x1080",
        // replacing 'x' gives "-1920,0,1920,1080", which splits into four numbers.
        const QList<QByteArray> numbers = parts.value(1).replace('x', ',').split(',');
        if (parts.size() != 2 || numbers.size() != 4) {
            qCritical("QUORVEX_TEST_SCREENS: bad screen \"%s\"", entry.constData());
            return 2;
        }
        // The numbers are pasted into the JSON text as they stand; every screen gets dpi 96 and
        // dpr 1.
        screens += (screens.isEmpty() ? "" : ",") +
                   QStringLiteral(R"({"name": "%1", "x": %2, "y": %3, "width": %4, "height": %5,)"
                                  R"( "dpi": 96, "dpr": 1})")
                       .arg(QString::fromUtf8(parts[0]), QString::fromUtf8(numbers[0]),
                            QString::fromUtf8(numbers[1]), QString::fromUtf8(numbers[2]),
                            QString::fromUtf8(numbers[3]))
                       .toUtf8();
    }
    // The directory and the file inside it are removed when `main` returns, after the platform has
    // read the file.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write("{\"screens\": [" + screens + "]}") < 0) {
        return 2;
    }
    file.close();
    // Must be set before `QApplication` is constructed, since the platform plugin is chosen and
    // configured there.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    QApplication app(argc, argv);
    ScreenshotOverlayCaptureTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ScreenshotOverlayCaptureTest.moc"
