/*
 * Checks that the program's resources and identity reach the running application as the build
 * means them to. Embedded fonts and icons must be stored uncompressed and match the source tree
 * byte for byte. Images must have fixed sizes with transparent corners, and provider icons must be
 * copied beside the binary. Applying the identity and installing the font must change the global
 * QApplication state. The source tree and the binary are found through the QUORVEX_SOURCE_DIR and
 * QUORVEX_BINARY environment variables.
 */
#include "app/ApplicationIdentity.h"
#include "app/CommandLine.h"
#include "app/Resources.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QResource>
#include <QSize>
#include <QTest>

class ApplicationIdentityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Already registered during static initialisation; once more must change nothing.
        quorvex::registerResources();
    }

    // Each resource is the committed file, stored as it is.
    void embeddedResources_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("sourceFile");

        QTest::newRow("font") << ":/fonts/Lexend-VariableFont_wght.ttf"
                              << "resources/fonts/Lexend-VariableFont_wght.ttf";
        QTest::newRow("app icon") << ":/icons/app_icon.png"
                                  << "resources/icons/app_icon.png";
        QTest::newRow("chevron") << ":/icons/chevron.png"
                                 << "resources/icons/chevron.png";
    }

    void embeddedResources()
    {
        QFETCH(QString, resource);
        QFETCH(QString, sourceFile);

        const QResource info(resource);
        QVERIFY2(info.isValid(), qPrintable(resource));
        // Any other algorithm fails the row even though QFile would still read the decompressed
        // bytes and the comparison below could pass.
        QCOMPARE(info.compressionAlgorithm(), QResource::NoCompression);

        QFile embedded(resource);
        QVERIFY(embedded.open(QIODevice::ReadOnly));
        // If QUORVEX_SOURCE_DIR is unset, the path becomes "/resources/...", and the next check
        // fails with that name printed.
        QFile original(qEnvironmentVariable("QUORVEX_SOURCE_DIR") + QLatin1Char('/') + sourceFile);
        QVERIFY2(original.open(QIODevice::ReadOnly), qPrintable(original.fileName()));
        // Whole-content equality, so a missing trailing byte fails just as a changed one does.
        QVERIFY(embedded.readAll() == original.readAll());
    }

    void images_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QSize>("size");

        QTest::newRow("app icon") << ":/icons/app_icon.png" << QSize(256, 256);
        QTest::newRow("chevron") << ":/icons/chevron.png" << QSize(16, 16);
    }

    void images()
    {
        QFETCH(QString, resource);
        QFETCH(QSize, size);

        const QImage image(resource);
        QVERIFY2(!image.isNull(), qPrintable(resource));
        QCOMPARE(image.size(), size);
        QVERIFY(image.hasAlphaChannel());
        // Transparent corners: both are drawn on a clear background.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        // The opposite corner: (255, 255) for the 256 px icon and (15, 15) for the 16 px chevron.
        QCOMPARE(qAlpha(image.pixel(size.width() - 1, size.height() - 1)), 0);
    }

    // The build puts one icon per provider type beside the program, where the type chooser
    // and the profile rows look for it.
    void providerIconsBesideTheProgram_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("github") << "github";
        QTest::newRow("jira") << "jira";
        QTest::newRow("trello") << "trello";
    }

    void providerIconsBesideTheProgram()
    {
        QFETCH(QString, type);

        const QString binary = qEnvironmentVariable("QUORVEX_BINARY");
        QVERIFY(!binary.isEmpty());
        // The directory of the binary, not the working directory: a binary at /b/quorvex gives
        // /b/assets/icons/github.png.
        const QString installed = QFileInfo(binary).dir().filePath("assets/icons/" + type + ".png");
        QFile copy(installed);
        QVERIFY2(copy.open(QIODevice::ReadOnly), qPrintable(installed));
        QFile original(qEnvironmentVariable("QUORVEX_SOURCE_DIR") + "/assets/icons/" + type +
                       ".png");
        QVERIFY2(original.open(QIODevice::ReadOnly), qPrintable(original.fileName()));
        const QByteArray bytes = copy.readAll();
        QVERIFY(bytes == original.readAll());

        // Decodes the bytes just shown to equal the source, so the size and alpha checks cover the
        // installed copy too.
        const QImage image = QImage::fromData(bytes, "PNG");
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(64, 64));
        // A tile on a clear background, opaque in the middle, so it reads at 24 px on any row.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        // The centre of the 64 px tile must be fully opaque, while the corner above is fully
        // clear.
        QCOMPARE(qAlpha(image.pixel(32, 32)), 255);
    }

    void identity()
    {
        quorvex::applyApplicationIdentity();

        QCOMPARE(QApplication::applicationName(), QStringLiteral("Quorvex"));
        // Compared with getVersion rather than a literal, so a version bump needs no test change.
        QCOMPARE(QApplication::applicationVersion(), quorvex::getVersion());
        QCOMPARE(QApplication::organizationName(), QStringLiteral("Quorvex"));
        QCOMPARE(QApplication::organizationDomain(), QStringLiteral("quorvex.app"));
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        // actualSize never exceeds the request, so equality means the icon offers at least 256 px.
        QCOMPARE(icon.actualSize(QSize(256, 256)), QSize(256, 256));
    }

    void applicationFont()
    {
        // Must succeed before the family check, or the default font would be compared instead.
        QVERIFY(quorvex::installApplicationFont());

        const QFont font = QApplication::font();
        QCOMPARE(font.family(), QStringLiteral("Lexend"));
        // Pixel size, not point size, so the check does not depend on screen DPI.
        QCOMPARE(font.pixelSize(), 14);
    }
};

// QTEST_MAIN builds a QApplication, which QIcon, QFont and the application name setters need.
QTEST_MAIN(ApplicationIdentityTest)
#include "ApplicationIdentityTest.moc"
