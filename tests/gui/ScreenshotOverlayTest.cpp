// The region overlay on its own, offscreen, with a known image: drags, keys, and what it paints,
// sampled from a grab of the widget.
#include "gui/ScreenshotOverlay.h"

#include "gui/Palette.h"
#include "ScreenshotOverlayPixels.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace quorvex::gui;
using namespace overlay_pixels;

namespace {

const QColor accent(quorvex::gui::palette::accent);
const QColor magnifierCross(quorvex::gui::palette::danger);
const QColor offScreen(quorvex::gui::palette::backdrop);

// No red at all, so that the accent and the magnifier's cross stand out; the other channels tell
// positions apart.
QColor pattern(int x, int y)
{
    return QColor(0, 100 + (x % 7) * 20, 100 + (y % 5) * 25);
}

// A colour of its own for every pixel of a screen up to 4096x4096.
QImage uniqueImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixel(x, y, qRgb(x & 0xff, y & 0xff, (x >> 8) | ((y >> 8) << 4)));
        }
    }
    return image;
}

QPixmap knownImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixelColor(x, y, pattern(x, y));
        }
    }
    return QPixmap::fromImage(image);
}

QColor blend(const QColor& over, int alpha, const QColor& under)
{
    const auto mix = [&](int a, int b) { return (a * alpha + b * (255 - alpha)) / 255; };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()),
                  mix(over.blue(), under.blue()));
}

QString describe(const QColor& c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Counts the paint events an overlay receives.
class PaintCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        return false;
    }
};

// Collects the regions an overlay is asked to paint.
class PaintRegions : public QObject {
public:
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

qint64 area(const QRegion& region)
{
    qint64 sum = 0;
    for (const QRect& rect : region) {
        sum += qint64(rect.width()) * rect.height();
    }
    return sum;
}

} // namespace

class ScreenshotOverlayTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ScreenshotOverlay> overlay;
    QSize size;

    QImage shot() { return overlay->grab().toImage(); }

    // A move event of its own: QTest takes (0, 0) for the widget's centre.
    void moveTo(QPoint p, Qt::MouseButtons buttons = Qt::NoButton)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(p), overlay->mapToGlobal(QPointF(p)),
                          Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(overlay.get(), &event);
    }

    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(overlay.get(), Qt::LeftButton, {}, from);
        moveTo((from + to) / 2, Qt::LeftButton);
        moveTo(to, Qt::LeftButton);
        QTest::mouseRelease(overlay.get(), Qt::LeftButton, {}, to);
    }

private slots:
    void init()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        size = screen->geometry().size();
        overlay = std::make_unique<ScreenshotOverlay>(knownImage(size), screen);
        overlay->show();
        QVERIFY(QTest::qWaitForWindowExposed(overlay.get()));
        QCOMPARE(overlay->size(), size);
    }

    void cleanup() { overlay.reset(); }

    void window()
    {
        QCOMPARE(overlay->windowTitle(), QStringLiteral("Quorvex Overlay"));
        const Qt::WindowFlags flags = overlay->windowFlags();
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(overlay->cursor().shape(), Qt::CrossCursor);
        QVERIFY(overlay->hasMouseTracking());
        QVERIFY(overlay->getSelection().isNull());
    }

    void drags_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("selection"); // null: the drag is dropped

        QTest::newRow("10x10 is enough")
            << QPoint(100, 100) << QPoint(110, 110) << QRect(100, 100, 10, 10);
        QTest::newRow("9 wide is dropped") << QPoint(100, 100) << QPoint(109, 150) << QRect();
        QTest::newRow("9 high is dropped") << QPoint(100, 100) << QPoint(150, 109) << QRect();
        QTest::newRow("reversed") << QPoint(300, 200) << QPoint(100, 150)
                                  << QRect(100, 150, 200, 50);
        // The pointer stops on the last column and row; there it takes them.
        QTest::newRow("to the bottom right corner")
            << QPoint(700, 500) << QPoint(799, 599) << QRect(700, 500, 100, 100);
        QTest::newRow("from the bottom right corner")
            << QPoint(799, 599) << QPoint(700, 500) << QRect(700, 500, 100, 100);
        QTest::newRow("past the bottom right is clipped")
            << QPoint(700, 500) << QPoint(950, 780) << QRect(700, 500, 100, 100);
        QTest::newRow("past the top left is clipped")
            << QPoint(50, 40) << QPoint(-100, -100) << QRect(0, 0, 50, 40);
        QTest::newRow("clipped below 10 is dropped")
            << QPoint(795, 100) << QPoint(900, 200) << QRect();
    }

    void drags()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRect, selection);
        QSignalSpy accepted(overlay.get(), &QDialog::accepted);
        QSignalSpy rejected(overlay.get(), &QDialog::rejected);

        drag(from, to);
        QCOMPARE(overlay->getSelection(), selection);
        if (selection.isNull()) {
            // Back to the crosshair: nothing ends, and the next drag counts.
            QCOMPARE(accepted.count(), 0);
            QVERIFY(overlay->isVisible());
            drag(QPoint(20, 20), QPoint(60, 70));
            QCOMPARE(overlay->getSelection(), QRect(20, 20, 40, 50));
        }
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(rejected.count(), 0);
        QCOMPARE(overlay->result(), int(QDialog::Accepted));
    }

    void otherButtonsDoNotSelect()
    {
        QSignalSpy accepted(overlay.get(), &QDialog::accepted);
        QTest::mousePress(overlay.get(), Qt::RightButton, {}, QPoint(10, 10));
        moveTo(QPoint(200, 200), Qt::RightButton);
        QTest::mouseRelease(overlay.get(), Qt::RightButton, {}, QPoint(200, 200));
        QCOMPARE(accepted.count(), 0);
        QVERIFY(overlay->getSelection().isNull());
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("outcome"); // -1: the overlay stays open
        QTest::addColumn<bool>("wholeScreen");

        QTest::newRow("F takes the whole screen")
            << int(Qt::Key_F) << int(QDialog::Accepted) << true;
        QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << int(QDialog::Rejected) << false;
        QTest::newRow("Enter without a selection") << int(Qt::Key_Return) << -1 << false;
        QTest::newRow("keypad Enter without a selection") << int(Qt::Key_Enter) << -1 << false;
        QTest::newRow("other keys") << int(Qt::Key_A) << -1 << false;
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, outcome);
        QFETCH(bool, wholeScreen);
        QSignalSpy accepted(overlay.get(), &QDialog::accepted);
        QSignalSpy rejected(overlay.get(), &QDialog::rejected);

        QTest::keyClick(overlay.get(), Qt::Key(key));
        QCOMPARE(accepted.count(), outcome == QDialog::Accepted ? 1 : 0);
        QCOMPARE(rejected.count(), outcome == QDialog::Rejected ? 1 : 0);
        QCOMPARE(overlay->getSelection(), wholeScreen ? QRect(QPoint(0, 0), size) : QRect());
        if (outcome == -1) {
            QVERIFY(overlay->isVisible());
            return;
        }
        // Finished: every further key and release is swallowed.
        QTest::keyClick(overlay.get(), Qt::Key_Escape);
        QTest::keyClick(overlay.get(), Qt::Key_F);
        drag(QPoint(10, 10), QPoint(100, 100));
        QCOMPARE(accepted.count() + rejected.count(), 1);
        QCOMPARE(overlay->result(), outcome);
    }

    void dimsAndShowsTheInstructionBar()
    {
        moveTo(QPoint(100, 100));
        const QImage image = shot();
        const int h = size.height();
        for (const QPoint p : {QPoint(400, 300), QPoint(3, 3), QPoint(size.width() - 1, 200)}) {
            QVERIFY2(near(image.pixelColor(p), dimmed(pattern(p.x(), p.y()))),
                     qPrintable(describe(image.pixelColor(p))));
        }
        // The bar spans rows h-55 to h-16 and the whole width.
        const QColor bar(0x1e, 0x1e, 0x2e);
        for (const QPoint p :
             {QPoint(2, h - 55), QPoint(size.width() - 1, h - 16), QPoint(2, h - 30)}) {
            QVERIFY2(near(image.pixelColor(p), blend(bar, 200, dimmed(pattern(p.x(), p.y())))),
                     qPrintable(describe(image.pixelColor(p))));
        }
        for (const QPoint p : {QPoint(2, h - 56), QPoint(2, h - 15)}) {
            QVERIFY(near(image.pixelColor(p), dimmed(pattern(p.x(), p.y()))));
        }
    }

    void idleCrosshair()
    {
        moveTo(QPoint(300, 200));
        const QImage image = shot();
        // Dashed: along the lines some pixels carry the accent's red, and between the dashes some
        // do not; everything here has no red of its own.
        int onRow = 0;
        int onColumn = 0;
        for (int x = 0; x < 280; ++x) {
            onRow += image.pixelColor(x, 200).red() > 20;
        }
        for (int y = 0; y < 180; ++y) {
            onColumn += image.pixelColor(300, y).red() > 20;
        }
        QVERIFY2(onRow > 60 && onRow < 260, qPrintable(QString::number(onRow)));
        QVERIFY2(onColumn > 40 && onColumn < 170, qPrintable(QString::number(onColumn)));
        QCOMPARE(image.pixelColor(250, 150).red(), 0);
    }

    // The lens sits just below and right of the pointer, flipped to the other side near the
    // right and bottom edges and kept clear of the instruction bar; its zoom is the same
    // everywhere, and the pointer's pixel is the block at the centre cross, at the edges and in
    // the corners too, with what lies beyond the screen filled.
    void magnifier_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QPoint>("lens"); // its top-left corner

        const QSize small(800, 600);
        QTest::newRow("middle") << small << QPoint(400, 300) << QPoint(424, 324);
        QTest::newRow("lower right quarter") << small << QPoint(600, 450) << QPoint(624, 306);
        QTest::newRow("top left corner") << small << QPoint(0, 0) << QPoint(24, 24);
        QTest::newRow("top edge") << small << QPoint(400, 0) << QPoint(424, 24);
        QTest::newRow("top right corner") << small << QPoint(799, 0) << QPoint(655, 24);
        QTest::newRow("left edge") << small << QPoint(0, 300) << QPoint(24, 324);
        QTest::newRow("right edge") << small << QPoint(799, 300) << QPoint(655, 324);
        QTest::newRow("bottom left corner") << small << QPoint(0, 599) << QPoint(24, 405);
        QTest::newRow("bottom edge") << small << QPoint(400, 599) << QPoint(424, 405);
        QTest::newRow("bottom right corner") << small << QPoint(799, 599) << QPoint(655, 405);
        QTest::newRow("on the bar") << small << QPoint(300, 570) << QPoint(324, 405);
        const QSize uhd(3840, 2160);
        QTest::newRow("4K middle") << uhd << QPoint(1920, 1080) << QPoint(1944, 1104);
        QTest::newRow("4K top right corner") << uhd << QPoint(3839, 0) << QPoint(3695, 24);
        QTest::newRow("4K bottom left corner") << uhd << QPoint(0, 2159) << QPoint(24, 1965);
        QTest::newRow("4K bottom right corner") << uhd << QPoint(3839, 2159) << QPoint(3695, 1965);
    }

    void magnifier()
    {
        QFETCH(QSize, screen);
        QFETCH(QPoint, cursor);
        QFETCH(QPoint, lens);

        const QImage source = uniqueImage(screen);
        overlay = std::make_unique<ScreenshotOverlay>(QPixmap::fromImage(source), nullptr);
        overlay->resize(screen);
        overlay->show();
        QVERIFY(QTest::qWaitForWindowExposed(overlay.get()));
        moveTo(cursor);
        const QImage image = shot();

        // Near the pointer, not over it, whole, and clear of the bar.
        const QRect square(lens, QSize(120, 120));
        const QRect bar(0, screen.height() - 55, screen.width(), 40);
        QVERIFY(!square.contains(cursor));
        const int dx = std::max({square.left() - cursor.x(), cursor.x() - square.right(), 0});
        const int dy = std::max({square.top() - cursor.y(), cursor.y() - square.bottom(), 0});
        QVERIFY2(dx <= 80 && dy <= 80, qPrintable(QStringLiteral("%1, %2").arg(dx).arg(dy)));
        QVERIFY(overlay->rect().contains(square.adjusted(-2, -2, 2, 2)));
        QVERIFY(!square.adjusted(-2, -2, 2, 2).intersects(bar));

        // The 2-px accent outline on all four sides.
        for (const QPoint side : {QPoint(0, 60), QPoint(119, 60), QPoint(60, 0), QPoint(60, 119)}) {
            QVERIFY2(near(image.pixelColor(lens + side), accent, 8),
                     qPrintable(describe(image.pixelColor(lens + side))));
        }
        // The cross at (left + right) / 2 covers one row and one column of the pointer's block,
        // whose other pixels show the pointer's own pixel; each neighbour two lens pixels on.
        const QPoint centre = lens + QPoint(59, 59);
        for (const QPoint arm : {QPoint(-8, 0), QPoint(8, 0), QPoint(0, -8), QPoint(0, 8)}) {
            QVERIFY2(near(image.pixelColor(centre + arm), magnifierCross, 8),
                     qPrintable(describe(image.pixelColor(centre + arm))));
        }
        for (const QPoint step : {QPoint(0, 0), QPoint(-29, -29), QPoint(28, -29), QPoint(-29, 15),
                                  QPoint(-20, -6), QPoint(10, -25), QPoint(25, 5), QPoint(-5, 20),
                                  QPoint(5, 0), QPoint(0, 5), QPoint(-1, -1)}) {
            const QPoint at = centre + step * 2 + QPoint(1, 1);
            const QPoint pixel = cursor + step;
            const QColor want =
                QRect(QPoint(0, 0), screen).contains(pixel) ? source.pixelColor(pixel) : offScreen;
            QVERIFY2(image.pixelColor(at) == want,
                     qPrintable(QStringLiteral("pixel %1,%2 at %3,%4: %5, want %6")
                                    .arg(pixel.x())
                                    .arg(pixel.y())
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(describe(image.pixelColor(at)), describe(want))));
        }
        // The coordinates in the lens's bottom right in full text colour; neither the image's
        // blue nor the bar over them comes near it.
        int brightest = 0;
        for (int y = 95; y < 116; ++y) {
            for (int x = 60; x < 116; ++x) {
                brightest = std::max(brightest, image.pixelColor(lens + QPoint(x, y)).blue());
            }
        }
        QVERIFY2(brightest > 180, qPrintable(QString::number(brightest)));
    }

    // Only the screen under the pointer shows the crosshair and the magnifier: they go when the
    // pointer leaves for another screen and come back where it enters.
    void crosshairFollowsThePointerAcrossScreens()
    {
        // Left of where either lens or vertical line lies.
        const auto crosshairPixels = [](const QImage& image, int row) {
            int count = 0;
            for (int x = 0; x < 90; ++x) {
                count += image.pixelColor(x, row).red() > 20;
            }
            return count;
        };
        moveTo(QPoint(300, 200));
        QVERIFY(crosshairPixels(shot(), 200) > 30);

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(overlay.get(), &leave);
        QImage image = shot();
        QCOMPARE(crosshairPixels(image, 200), 0);
        // Where the lens was, the dimmed image.
        QVERIFY(near(image.pixelColor(400, 300), dimmed(pattern(400, 300))));

        QEnterEvent enter(QPointF(100, 120), QPointF(100, 120),
                          overlay->mapToGlobal(QPointF(100, 120)));
        QApplication::sendEvent(overlay.get(), &enter);
        image = shot();
        QCOMPARE(crosshairPixels(image, 200), 0);
        QVERIFY(crosshairPixels(image, 120) > 30);
        QVERIFY(near(image.pixelColor(QPoint(124, 144)), accent, 8));
    }

    void selectionWhileDragging()
    {
        QTest::mousePress(overlay.get(), Qt::LeftButton, {}, QPoint(200, 150));
        moveTo(QPoint(400, 300), Qt::LeftButton);
        const QImage image = shot();
        // Inside undimmed, outside dimmed.
        for (const QPoint p : {QPoint(300, 225), QPoint(205, 155), QPoint(390, 290)}) {
            QCOMPARE(image.pixelColor(p), pattern(p.x(), p.y()));
        }
        for (const QPoint p : {QPoint(150, 225), QPoint(300, 320), QPoint(420, 200)}) {
            QVERIFY(near(image.pixelColor(p), dimmed(pattern(p.x(), p.y()))));
        }
        // Outline, and 8x8 handles spanning corner-4 .. corner+3 on the inclusive corners.
        QVERIFY(near(image.pixelColor(200, 225), accent, 8));
        QVERIFY(near(image.pixelColor(300, 150), accent, 8));
        const QPoint corners[] = {{200, 150}, {399, 150}, {200, 299}, {399, 299}};
        const QPoint outward[] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i) {
            const QPoint corner = corners[i];
            QVERIFY(near(image.pixelColor(corner + QPoint(-3, -3)), accent, 8));
            QVERIFY(near(image.pixelColor(corner + QPoint(2, 2)), accent, 8));
            QCOMPARE(image.pixelColor(corner + outward[i] * 7).red(), 0);
        }
        // No crosshair or magnifier while dragging: where the idle lens would be, the dimmed image.
        QVERIFY(near(image.pixelColor(480, 380), dimmed(pattern(480, 380))));
        QVERIFY(near(image.pixelColor(700, 200), dimmed(pattern(700, 200))));
    }

    void sizeLabel_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<bool>("above");
        QTest::addColumn<QString>("text");

        QTest::newRow("above the selection")
            << QPoint(200, 150) << QPoint(400, 300) << true << QStringLiteral("200 \u00D7 150");
        // Too close to the top edge for the label: it goes below.
        QTest::newRow("near the top edge")
            << QPoint(200, 20) << QPoint(330, 120) << false << QStringLiteral("130 \u00D7 100");
        QTest::newRow("clipped size")
            << QPoint(600, 400) << QPoint(900, 700) << true << QStringLiteral("200 \u00D7 200");
    }

    void sizeLabel()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(bool, above);
        QFETCH(QString, text);

        QTest::mousePress(overlay.get(), Qt::LeftButton, {}, from);
        moveTo(to, Qt::LeftButton);
        const QImage image = shot();
        const QRect region = QRect(from, to).normalized().intersected(QRect(QPoint(), size));
        const int centreX = (region.left() + region.right()) / 2;
        // Rows inside the label's box, below its text: the label is 8 px from the selection.
        const int insideRow = above ? region.top() - 10 : region.bottom() + 10;
        const int otherRow = above ? region.bottom() + 10 : region.top() - 10;
        const QColor background(0x1e, 0x1e, 0x2e);
        const auto isLabel = [&](int x, int y) {
            return near(image.pixelColor(x, y), blend(background, 230, dimmed(pattern(x, y))), 4);
        };
        QVERIFY(isLabel(centreX, insideRow));
        if (otherRow >= 0 && otherRow < size.height() - 60) {
            QVERIFY(!isLabel(centreX, otherRow));
        }
        // Its width is the text's advance + 16, centred on the selection.
        QFont font = overlay->font();
        font.setPointSize(11);
        font.setWeight(QFont::Bold);
        const int boxWidth = QFontMetrics(font).horizontalAdvance(text) + 16;
        int left = centreX;
        while (left > 0 && isLabel(left - 1, insideRow)) {
            --left;
        }
        int right = centreX;
        while (right < size.width() - 1 && isLabel(right + 1, insideRow)) {
            ++right;
        }
        // The 1-px border takes the outermost columns.
        QVERIFY2(std::abs((right - left + 1) - (boxWidth - 2)) <= 2,
                 qPrintable(QStringLiteral("%1 wide, box %2").arg(right - left + 1).arg(boxWidth)));
        QVERIFY(std::abs((left - 1) - (centreX - boxWidth / 2)) <= 2);
    }

    // What reaches the screen after a series of partial repaints must equal a full repaint of the
    // same state: a part left out of a repaint would show stale crosshairs, lenses or dimming.
    // Steps: m = move, d = move with the button held, p = press, r = release, each at x,y.
    void partialRepaintsMatchAFullOne_data()
    {
        QTest::addColumn<QString>("steps");

        QTest::newRow("idle through every quarter")
            << "m100,100 m700,100 m700,500 m100,500 m400,300 m401,301";
        QTest::newRow("drag that grows, shrinks and turns over its start")
            << "m200,150 p200,150 d260,200 d400,300 d300,250 d150,100 d120,90";
        QTest::newRow("label moving below the selection and back")
            << "p200,60 d330,120 d330,20 d331,100";
        QTest::newRow("drag past the edges") << "p700,500 d900,700 d780,590 d799,599";
        QTest::newRow("dropped drag, back to the crosshair")
            << "p100,100 d105,150 r105,150 m300,300 m310,290";
    }

    void partialRepaintsMatchAFullOne()
    {
        QFETCH(QString, steps);
        QScreen* screen = overlay->screen();
        const auto settle = [] {
            for (int i = 0; i < 3; ++i) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
        };
        settle();
        PaintRegions regions;
        overlay->installEventFilter(&regions);
        for (const QString& step : steps.split(u' ')) {
            const QStringList xy = step.mid(1).split(u',');
            const QPoint at(xy.at(0).toInt(), xy.at(1).toInt());
            switch (step.at(0).toLatin1()) {
            case 'm':
                moveTo(at);
                break;
            case 'd':
                moveTo(at, Qt::LeftButton);
                break;
            case 'p':
                QTest::mousePress(overlay.get(), Qt::LeftButton, {}, at);
                break;
            case 'r':
                QTest::mouseRelease(overlay.get(), Qt::LeftButton, {}, at);
                break;
            default:
                QFAIL(qPrintable(step));
            }
            regions.painted = QRegion();
            settle();
            // Never the whole window for one pointer step.
            QVERIFY2(area(regions.painted) < qint64(size.width()) * size.height() / 4,
                     qPrintable(
                         QStringLiteral("%1 painted %2 px").arg(step).arg(area(regions.painted))));
            // What the window shows, against the same state painted afresh.
            const QImage shown = screen->grabWindow(overlay->winId())
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            const QImage full = shot().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(shown.size(), full.size());
            if (shown != full) {
                QRegion stale;
                for (int y = 0; y < full.height(); ++y) {
                    for (int x = 0; x < full.width(); ++x) {
                        if (shown.pixel(x, y) != full.pixel(x, y)) {
                            stale += QRect(x, y, 1, 1);
                        }
                    }
                }
                QFAIL(qPrintable(QStringLiteral("after %1 stale pixels within (%2, %3, %4x%5)")
                                     .arg(step)
                                     .arg(stale.boundingRect().x())
                                     .arg(stale.boundingRect().y())
                                     .arg(stale.boundingRect().width())
                                     .arg(stale.boundingRect().height())));
            }
        }
        overlay->removeEventFilter(&regions);
    }

    // An overlay may show one screen's part of a grab of the whole desktop, without a copy.
    void showsItsPartOfALargerGrab()
    {
        const QPoint offset(800, 3);
        QScreen* screen = QGuiApplication::primaryScreen();
        overlay = std::make_unique<ScreenshotOverlay>(knownImage(QSize(1600, 603)),
                                                      QRect(offset, size), 1.0, screen);
        overlay->show();
        QVERIFY(QTest::qWaitForWindowExposed(overlay.get()));
        const auto at = [&offset](QPoint p) {
            return pattern(p.x() + offset.x(), p.y() + offset.y());
        };

        moveTo(QPoint(100, 100));
        QImage image = shot();
        for (const QPoint p : {QPoint(400, 300), QPoint(3, 3), QPoint(size.width() - 1, 200)}) {
            QVERIFY2(near(image.pixelColor(p), dimmed(at(p))),
                     qPrintable(describe(image.pixelColor(p))));
        }
        // The lens below and right of the cursor zooms the area's pixels around it.
        QCOMPARE(image.pixelColor(QPoint(124, 124) + QPoint(9, 25)),
                 at(QPoint(100 - 25, 100 - 17)));

        QTest::mousePress(overlay.get(), Qt::LeftButton, {}, QPoint(200, 150));
        moveTo(QPoint(400, 300), Qt::LeftButton);
        image = shot();
        for (const QPoint p : {QPoint(300, 225), QPoint(205, 155), QPoint(390, 290)}) {
            QCOMPARE(image.pixelColor(p), at(p));
        }
        QTest::mouseRelease(overlay.get(), Qt::LeftButton, {}, QPoint(400, 300));
        QCOMPARE(overlay->getSelection(), QRect(200, 150, 200, 150));
        QCOMPARE(overlay->getDeviceSelection(), QRect(200, 150, 200, 150));
    }

    void mouseMovesScheduleOnePaint()
    {
        QTest::qWait(50);
        PaintCounter counter;
        overlay->installEventFilter(&counter);
        for (int i = 0; i < 20; ++i) {
            moveTo(QPoint(100 + i * 5, 100 + i * 3));
        }
        // Nothing painted inside the move handlers: a repaint() per move would show here.
        QCOMPARE(counter.count, 0);
        QTRY_VERIFY(counter.count >= 1);
        QVERIFY2(counter.count < 5, qPrintable(QString::number(counter.count)));
        overlay->removeEventFilter(&counter);
    }
};

int main(int argc, char** argv)
{
    // One screen of a known size.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(R"({"screens": [{"name": "only", "x": 0, "y": 0, "width": 800,
                   "height": 600, "dpi": 96, "dpr": 1}]})") < 0) {
        return 2;
    }
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    QApplication app(argc, argv);
    ScreenshotOverlayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ScreenshotOverlayTest.moc"
