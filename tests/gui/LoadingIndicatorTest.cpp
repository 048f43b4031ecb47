#include "gui/LoadingIndicator.h"

#include <QImage>
#include <QtTest>

using namespace quorvex::gui;

namespace {

QImage picture(LoadingIndicator& indicator)
{
    return indicator.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class LoadingIndicatorTest : public QObject {
    Q_OBJECT

private slots:
    void stillArcStartsAtThreeOClock();
    void startTurnsStopHidesAndStartBeginsAgain();
};

void LoadingIndicatorTest::stillArcStartsAtThreeOClock()
{
    LoadingIndicator indicator;
    QCOMPARE(indicator.size(), QSize(24, 24));
    const QImage image = picture(indicator);

    // The arc has radius 8 around (12, 12). It starts opaque in the accent colour just above
    // three o'clock, fades as it runs 270 degrees counter-clockwise, and leaves the quarter
    // from six to three o'clock empty.
    const QColor head = image.pixelColor(19, 10);
    QCOMPARE(head.rgb(), QColor("#89b4fa").rgb());
    QVERIFY(head.alpha() > 240);
    const int twelve = image.pixelColor(12, 4).alpha();
    const int nine = image.pixelColor(4, 12).alpha();
    const int six = image.pixelColor(12, 19).alpha();
    QVERIFY(head.alpha() > twelve && twelve > nine && nine > six && six > 0);
    QCOMPARE(image.pixelColor(17, 17).alpha(), 0); // the gap
    QCOMPARE(image.pixelColor(12, 12).alpha(), 0); // the centre
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
}

void LoadingIndicatorTest::startTurnsStopHidesAndStartBeginsAgain()
{
    QWidget window;
    auto* indicator = new LoadingIndicator(&window);
    window.show();
    indicator->hide();
    const QImage still = picture(*indicator);

    indicator->start();
    QVERIFY(indicator->isVisible());
    QTRY_VERIFY(picture(*indicator) != still);
    indicator->stop();
    QVERIFY(!indicator->isVisible());
    const QImage stopped = picture(*indicator);
    QTest::qWait(80);
    QCOMPARE(picture(*indicator), stopped);

    indicator->start();
    QCOMPARE(picture(*indicator), still);
    indicator->stop();
}

QTEST_MAIN(LoadingIndicatorTest)
#include "LoadingIndicatorTest.moc"
