/*
 * Checks image_encoder by decoding what it writes. encodePng output must be detected as PNG from
 * its content, raise no decoder message, have alpha exactly when expected and match the source
 * pixel for pixel after conversion to 8-bit unpremultiplied form. Other tests check that 16-bit
 * channels and pixel density survive, that encode picks its writer from a format name regardless
 * of case, and that a null image or an unknown or empty format name yields no bytes. decode
 * gathers Qt's log messages through a temporary handler, and firstDifference turns a pixel
 * mismatch into a readable failure text.
 */
#include "SampleImages.h"

#include "storage/ImageEncoder.h"

#include <QBuffer>
#include <QImageReader>
#include <QtTest>

using namespace quorvex;

namespace {

// The libpng diagnostics Qt passes on (CRC errors, bad chunks, extra data) while decoding.
QStringList& decoderWarnings()
{
    // A message handler is a plain function pointer with no context, so the handler and decode
    // share this static list.
    static QStringList warnings;
    return warnings;
}

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Every message type but debug counts, so info, warning and critical messages all fail the
    // empty-warnings check.
    if (type != QtDebugMsg) {
        decoderWarnings() << message;
    }
}

struct Decoded {
    QImage image;
    QByteArray format;
    QStringList warnings;
};

Decoded decode(const QByteArray& bytes)
{
    // The list is cleared and the handler installed before the reader touches the buffer, so only
    // this decode's messages are kept; the previous handler is put back before the copy so later
    // test output reaches it again.
    decoderWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The buffer carries no file name, so the format can only come from the leading bytes; a PNG
    // must therefore be recognisable by content alone.
    reader.setDecideFormatFromContent(true);
    Decoded decoded;
    decoded.format = reader.format();
    decoded.image = reader.read();
    qInstallMessageHandler(previous);
    decoded.warnings = decoderWarnings();
    return decoded;
}

// Where two images first differ, or an empty text when they hold the same pixels.
QString firstDifference(const QImage& expected, const QImage& actual)
{
    // Sizes are compared first so the pixel loop never reads past the smaller image.
    if (expected.size() != actual.size()) {
        return QStringLiteral("size %1x%2 instead of %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    }
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb want = expected.pixel(x, y);
            const QRgb got = actual.pixel(x, y);
            if (want != got) {
                // Colours print as eight zero-padded hex digits, alpha first, so a failure shows
                // which channel differs.
                return QStringLiteral("pixel (%1, %2) is %3 instead of %4")
                    .arg(x)
                    .arg(y)
                    .arg(got, 8, 16, QLatin1Char('0'))
                    .arg(want, 8, 16, QLatin1Char('0'));
            }
        }
    }
    return {};
}

QImage noise(QSize size, QImage::Format format, quint32 seed)
{
    // Each generated 32-bit value fills a whole ARGB32 pixel, alpha included, and the fixed seed
    // makes every run build the same image before it is converted to the wanted format.
    QImage image(size, QImage::Format_ARGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            line[x] = random.generate();
        }
    }
    return image.convertToFormat(format);
}

// Alpha from fully transparent to opaque over colours that matter even where nothing shows.
QImage translucent(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixel(
                x, y, qRgba((x * 7) & 0xff, (y * 13) & 0xff, (x * y) & 0xff, (x + y * 3) & 0xff));
        }
    }
    return image;
}

// What the decoded file must show: the source's pixels in 8-bit form, unpremultiplied.
QImage expectedPixels(const QImage& source)
{
    return source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32
                                                           : QImage::Format_RGB32);
}

} // namespace

class ImageEncoderTest : public QObject {
    Q_OBJECT

private slots:
    void pngDecodesToTheSourcePixels_data();
    void pngDecodesToTheSourcePixels();
    void deepImagesKeepTheirPrecision();
    void pngKeepsThePixelDensity();
    void formatsChooseTheirWriter_data();
    void formatsChooseTheirWriter();
    void nothingToEncodeGivesNoBytes();
};

void ImageEncoderTest::pngDecodesToTheSourcePixels_data()
{
    QTest::addColumn<QImage>("source");
    // The alpha column states whether the decoded image must report an alpha channel; opaque
    // formats must not gain one.
    QTest::addColumn<bool>("alpha");
    // Large enough for several strips, so the joins between them are decoded too.
    QTest::newRow("busy desktop") << sample_images::busyDesktop({1920, 1080}) << false;
    QTest::newRow("photo") << sample_images::photoLike({1280, 1024}) << false;
    QTest::newRow("noise, nothing to compress")
        << noise({1500, 900}, QImage::Format_RGB32, 3) << false;
    QTest::newRow("1x1") << noise({1, 1}, QImage::Format_RGB32, 4) << false;
    QTest::newRow("1x1 with alpha") << noise({1, 1}, QImage::Format_ARGB32, 5) << true;
    QTest::newRow("one column") << noise({1, 700}, QImage::Format_RGB32, 6) << false;
    QTest::newRow("odd width 333") << sample_images::photoLike({333, 97}) << false;
    QTest::newRow("odd width 1001, three rows")
        << noise({1001, 3}, QImage::Format_RGB32, 7) << false;
    QTest::newRow("very wide, a few rows per strip")
        << noise({70001, 17}, QImage::Format_RGB32, 8) << false;
    QTest::newRow("alpha, odd width") << translucent({517, 613}) << true;
    QTest::newRow("premultiplied alpha")
        << translucent({300, 200}).convertToFormat(QImage::Format_ARGB32_Premultiplied) << true;
    QTest::newRow("RGBA8888 noise") << noise({211, 1301}, QImage::Format_RGBA8888, 9) << true;
    QTest::newRow("RGB888")
        << sample_images::photoLike({641, 480}).convertToFormat(QImage::Format_RGB888) << false;
    QTest::newRow("RGB16") << noise({99, 101}, QImage::Format_RGB16, 10) << false;
    QTest::newRow("grayscale") << noise({257, 255}, QImage::Format_Grayscale8, 11) << false;
    QTest::newRow("indexed")
        << sample_images::busyDesktop({640, 400}).convertToFormat(QImage::Format_Indexed8) << false;
}

void ImageEncoderTest::pngDecodesToTheSourcePixels()
{
    QFETCH(QImage, source);
    QFETCH(bool, alpha);
    QVERIFY(!source.isNull());

    const std::optional<QByteArray> bytes = image_encoder::encodePng(source);
    QVERIFY(bytes);
    const Decoded decoded = decode(*bytes);
    QCOMPARE(decoded.format, QByteArray("png"));
    QCOMPARE(decoded.warnings, QStringList());
    QVERIFY(!decoded.image.isNull());
    QCOMPARE(decoded.image.hasAlphaChannel(), alpha);
    // Comparison is against the 8-bit unpremultiplied form, so premultiplied, 16-bit colour, grey
    // and indexed sources all count as right when the visible colours match.
    const QString difference = firstDifference(expectedPixels(source), decoded.image);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void ImageEncoderTest::deepImagesKeepTheirPrecision()
{
    QImage source(64, 48, QImage::Format_RGBA64);
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            source.setPixelColor(
                x, y,
                QColor(QRgba64::fromRgba64(quint16(x * 1021 + 1), quint16(y * 1361 + 3),
                                           quint16(x * y * 17 + 5), quint16(65535 - x * 7))));
        }
    }
    const auto bytes = image_encoder::encodePng(source);
    QVERIFY(bytes);
    const QImage decoded = decode(*bytes).image.convertToFormat(QImage::Format_RGBA64);
    QCOMPARE(decoded.size(), source.size());
    for (int y = 0; y < source.height(); ++y) {
        // Each row compares width*8 bytes, four 16-bit channels per pixel, line by line so any
        // padding after a row is ignored; any rounding to 8 bits would change these bytes.
        QCOMPARE(std::memcmp(decoded.constScanLine(y), source.constScanLine(y),
                             std::size_t(source.width()) * 8),
                 0);
    }
}

void ImageEncoderTest::pngKeepsThePixelDensity()
{
    QImage source = noise({40, 30}, QImage::Format_RGB32, 12);
    // The two axes get different values, so swapping them would be caught.
    source.setDotsPerMeterX(5669);
    source.setDotsPerMeterY(2835);
    const auto bytes = image_encoder::encodePng(source);
    QVERIFY(bytes);
    const QImage decoded = decode(*bytes).image;
    QCOMPARE(decoded.dotsPerMeterX(), 5669);
    QCOMPARE(decoded.dotsPerMeterY(), 2835);
}

void ImageEncoderTest::formatsChooseTheirWriter_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("decodedAs");
    QTest::addColumn<bool>("lossless");
    QTest::newRow("png") << "png" << QByteArray("png") << true;
    QTest::newRow("PNG") << "PNG" << QByteArray("png") << true;
    // JPEG is lossy, so for these rows only the detected format and the size are checked.
    QTest::newRow("jpg") << "jpg" << QByteArray("jpeg") << false;
    QTest::newRow("jpeg") << "jpeg" << QByteArray("jpeg") << false;
    QTest::newRow("bmp") << "bmp" << QByteArray("bmp") << true;
}

void ImageEncoderTest::formatsChooseTheirWriter()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, decodedAs);
    QFETCH(bool, lossless);
    const QImage source = sample_images::busyDesktop({320, 200});
    const auto bytes = image_encoder::encode(source, format.toStdString());
    QVERIFY(bytes);
    const Decoded decoded = decode(*bytes);
    QCOMPARE(decoded.format, decodedAs);
    QCOMPARE(decoded.image.size(), source.size());
    if (lossless) {
        const QString difference = firstDifference(expectedPixels(source), decoded.image);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
}

void ImageEncoderTest::nothingToEncodeGivesNoBytes()
{
    QVERIFY(!image_encoder::encodePng(QImage()));
    QVERIFY(!image_encoder::encode(QImage(), "png"));
    QVERIFY(!image_encoder::encode(QImage(), "jpg"));
    // A usable image with an unknown or empty format name must still give no bytes, so the failure
    // comes from the name rather than the image.
    QVERIFY(!image_encoder::encode(noise({8, 8}, QImage::Format_RGB32, 13), "no-such-format"));
    QVERIFY(!image_encoder::encode(noise({8, 8}, QImage::Format_RGB32, 13), ""));
}

QTEST_MAIN(ImageEncoderTest)
#include "ImageEncoderTest.moc"
