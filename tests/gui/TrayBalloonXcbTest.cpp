// The tray's balloon notices as Qt draws them on a real X server with trayer as the tray host,
// under the installed theme, measured on the screen's pixels.
#include "gui/ApplicationTheme.h"
#include "gui/SystemTrayManager.h"

#include "Contrast.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>

using namespace quorvex::gui;
using quorvex::test::contrast;
using quorvex::test::keepPicture;
using quorvex::test::mostCommon;

namespace {

// Returns the first visible top-level widget whose class inherits QBalloonTip, the window Qt draws
// a tray notice in, or null when no notice is shown; the class is found by its name through the
// meta-object.
QWidget* shownBalloon()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QBalloonTip") && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

// The contrast of the pixel in `area` of `image` that stands out most from `background`.
double mostAgainst(const QImage& image, const QRect& area, QRgb background)
{
    // Starts at 1:1, a colour against itself, so an area with no pixels inside the image gives 1.0
    // and fails any threshold above it.
    double most = 1.0;
    // Clipped to the image so that pixel() is only asked for points inside it.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            most = std::max(most, contrast(image.pixel(x, y), background));
        }
    }
    return most;
}

} // namespace

// The trayer process and the tray icon live for the whole run: initTestCase starts the host and
// shows the icon once, every data row reuses them, and cleanupTestCase stops the host.
class TrayBalloonXcbTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void balloonIsReadable_data();
    void balloonIsReadable();
    void cleanupTestCase();

private:
    QProcess trayer;
    SystemTrayManager tray;
};

void TrayBalloonXcbTest::initTestCase()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (program.isEmpty()) {
        QSKIP("trayer is missing: run scripts/install-deps.sh");
    }
    // Installed before the icon is created and shown, so the balloon is drawn under the installed
    // theme.
    installApplicationTheme();
    trayer.start(program, {"--edge", "bottom", "--align", "right", "--widthtype", "request",
                           "--height", "32", "--SetDockType", "true"});
    QVERIFY(trayer.waitForStarted());
    // Qt reports a tray only once the started host has claimed it, which can take a while after
    // the process starts; the icon is initialised only after that.
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 20000);
    QVERIFY(tray.initialize(QStringLiteral("Quorvex")));
    tray.show();
}

void TrayBalloonXcbTest::cleanupTestCase()
{
    // Stopped only if it is still running, so a host that already exited is not signalled.
    if (trayer.state() != QProcess::NotRunning) {
        trayer.terminate();
        trayer.waitForFinished();
    }
}

void TrayBalloonXcbTest::balloonIsReadable_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("icon");
    QTest::newRow("warning") << "Configuration Required"
                             << "Please configure a provider to create issues."
                             << int(QSystemTrayIcon::Warning);
    QTest::newRow("information") << "Issue Created"
                                 << "https://github.com/owner/repo/issues/42"
                                 << int(QSystemTrayIcon::Information);
    QTest::newRow("critical") << "Upload Failed"
                              << "The tracker refused the screenshot."
                              << int(QSystemTrayIcon::Critical);
}

void TrayBalloonXcbTest::balloonIsReadable()
{
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(int, icon);
    // Shown for 8 s, long enough for the grab below to find it on screen.
    tray.showMessage(title, message, static_cast<QSystemTrayIcon::MessageIcon>(icon), 8000);
    QTRY_VERIFY_WITH_TIMEOUT(shownBalloon() != nullptr, 30000);
    QWidget* balloon = shownBalloon();
    QVERIFY(QTest::qWaitForWindowExposed(balloon));
    QLabel* titleLabel = nullptr;
    QLabel* messageLabel = nullptr;
    QLabel* iconLabel = nullptr;
    // Labels are told apart by content: the title's text, the message's text, and the one holding
    // a pixmap but neither text is the icon.
    for (QLabel* label : balloon->findChildren<QLabel*>()) {
        if (label->text() == title) {
            titleLabel = label;
        } else if (label->text() == message) {
            messageLabel = label;
        } else if (!label->pixmap().isNull()) {
            iconLabel = label;
        }
    }
    auto* closeButton = balloon->findChild<QPushButton*>();
    QVERIFY(titleLabel != nullptr && messageLabel != nullptr && iconLabel != nullptr);
    QVERIFY(closeButton != nullptr);

    // What the X server shows, once the balloon has painted what it holds.
    QImage screen;
    // A part's rectangle in balloon coordinates, which match the screen grab's because the grab
    // starts at the balloon's own x and y.
    const auto labelArea = [balloon](QWidget* part) {
        return QRect(part->mapTo(balloon, QPoint(0, 0)), part->size());
    };
    // The comma operator grabs the screen and then tests it; grabbing repeats until the title's
    // area has some pixel above 1.2:1 against the grab's most common colour, that is, until the
    // text has been painted rather than only the balloon's fill.
    QTRY_VERIFY_WITH_TIMEOUT((screen = balloon->screen()
                                           ->grabWindow(0, balloon->x(), balloon->y(),
                                                        balloon->width(), balloon->height())
                                           .toImage()
                                           .convertToFormat(QImage::Format_RGB32),
                              mostAgainst(screen, labelArea(titleLabel), mostCommon(screen)) > 1.2),
                             10000);
    keepPicture(screen, QStringLiteral("balloon-") + QTest::currentDataTag());
    // Taken again from the final grab, the one the measures below are made on.
    const QRgb background = mostCommon(screen);
    const double titleContrast = mostAgainst(screen, labelArea(titleLabel), background);
    const double messageContrast = mostAgainst(screen, labelArea(messageLabel), background);
    qInfo("%s: title %.2f:1, message %.2f:1 on %s", QTest::currentDataTag(), titleContrast,
          messageContrast, qPrintable(QColor(background).name()));
    QVERIFY2(titleContrast >= 4.5, qPrintable(QString::number(titleContrast)));
    QVERIFY2(messageContrast >= 4.5, qPrintable(QString::number(messageContrast)));
    // Marks that are no text need 3:1 to be seen.
    QVERIFY(mostAgainst(screen, labelArea(iconLabel), background) >= 3.0);
    QVERIFY(mostAgainst(screen, labelArea(closeButton), background) >= 3.0);
    // Closed and waited out, so that the next row's search cannot find this balloon.
    balloon->close();
    QTRY_VERIFY(shownBalloon() == nullptr);
}

QTEST_MAIN(TrayBalloonXcbTest)
#include "TrayBalloonXcbTest.moc"
