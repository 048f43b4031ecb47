#include "ApplicationIdentity.h"
#include "CommandLine.h"
#include "Resources.h"

#include <QApplication>
#include <QFile>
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
        QCOMPARE(info.compressionAlgorithm(), QResource::NoCompression);

        QFile embedded(resource);
        QVERIFY(embedded.open(QIODevice::ReadOnly));
        QFile original(qEnvironmentVariable("QUORVEX_SOURCE_DIR") + QLatin1Char('/') + sourceFile);
        QVERIFY2(original.open(QIODevice::ReadOnly), qPrintable(original.fileName()));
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
        QCOMPARE(qAlpha(image.pixel(size.width() - 1, size.height() - 1)), 0);
    }

    void identity()
    {
        quorvex::applyApplicationIdentity();

        QCOMPARE(QApplication::applicationName(), QStringLiteral("Quorvex"));
        QCOMPARE(QApplication::applicationVersion(), quorvex::getVersion());
        QCOMPARE(QApplication::organizationName(), QStringLiteral("Quorvex"));
        QCOMPARE(QApplication::organizationDomain(), QStringLiteral("quorvex.app"));
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.actualSize(QSize(256, 256)), QSize(256, 256));
    }

    void applicationFont()
    {
        QVERIFY(quorvex::installApplicationFont());

        const QFont font = QApplication::font();
        QCOMPARE(font.family(), QStringLiteral("Lexend"));
        QCOMPARE(font.pixelSize(), 14);
    }
};

QTEST_MAIN(ApplicationIdentityTest)
#include "ApplicationIdentityTest.moc"
