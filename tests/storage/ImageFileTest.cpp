// The one reader of stored images: what it reads back, what it refuses at once (nothing that is
// no regular file of sane size is opened for long or read), and the bound on what a decode may
// allocate.

#include "OddFiles.h"
#include "StoreTestUtil.h"

#include "storage/ImageEncoder.h"
#include "storage/ImageFile.h"

#include <QByteArray>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <fstream>

using namespace quorvex;
using namespace storage_test;
using file_util::FileRead;
using quorvex::test::OddFile;

Q_DECLARE_METATYPE(FileRead::Status)

namespace {

QByteArray bigEndian(std::uint32_t value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>(value >> (24 - 8 * i));
    }
    return out;
}

// A PNG chunk: length, type, data and the CRC-32 of type and data.
QByteArray chunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    std::uint32_t crc = 0xffffffffu;
    for (const char c : typed) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return bigEndian(static_cast<std::uint32_t>(data.size())) + typed +
           bigEndian(crc ^ 0xffffffffu);
}

// A PNG that claims width x height RGBA pixels and holds the first `rows` of them, all zero: with
// few rows, a few hundred bytes.
QByteArray claimingPng(std::uint32_t width, std::uint32_t height, std::uint32_t rows = 1)
{
    const QByteArray header = bigEndian(width) + bigEndian(height) +
                              QByteArray("\x08\x06\0\0\0", 5); // 8 bits, RGBA, the usual rest
    // Each row is a filter byte and four bytes a pixel; qCompress puts the length in front of
    // the zlib stream.
    const QByteArray data =
        qCompress(QByteArray(qsizetype(rows) * (1 + qsizetype(width) * 4), '\0')).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", data) +
           chunk("IEND", {});
}

void writeBytes(const fs::path& path, const QByteArray& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.constData(), bytes.size());
}

} // namespace

class ImageFileTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    fs::path at(const char* name) const { return fs::path(dir.path().toStdString()) / name; }

private slots:
    void readsWhatWasWritten_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("png") << "png";
        QTest::newRow("jpg") << "jpg";
        QTest::newRow("bmp") << "bmp";
    }
    void readsWhatWasWritten()
    {
        QFETCH(QString, format);
        const QImage image = makeImage(320, 180).toImage();
        const auto bytes = image_encoder::encode(image, format.toStdString());
        QVERIFY(bytes);
        // Named as a PNG whatever it holds: the content decides.
        const fs::path path = at("shot.png");
        writeBytes(path, *bytes);

        const FileRead file = image_file::readBytes(path);
        QCOMPARE(file.status, FileRead::Status::Ok);
        QCOMPARE(QByteArray::fromStdString(file.content), *bytes);
        const QImage read = image_file::read(path);
        QCOMPARE(read.size(), image.size());
        if (format == "png") {
            QCOMPARE(read.convertToFormat(image.format()), image);
        }
        // A format named up front is the only one tried.
        QCOMPARE(image_file::read(path, "png").isNull(), format != "png");
    }

    // Each answered at once: a FIFO must not wait for a writer, a huge file must not be read.
    void refusesWhatIsNoImageFile_data()
    {
        QTest::addColumn<int>("kind"); // an OddFile, or -1 for a plain file holding `content`
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<FileRead::Status>("status");

        for (const auto& odd : test::OddFileKinds) {
            const FileRead::Status status = odd.kind == OddFile::HugeSparse
                                                ? FileRead::Status::TooLarge
                                                : FileRead::Status::NotRegular;
            QTest::newRow(odd.name) << int(odd.kind) << QByteArray() << status;
        }
        QTest::newRow("missing") << -2 << QByteArray() << FileRead::Status::OpenFailed;
        // A link is not followed, not even to a good image: it could lend any file of the user's.
        QTest::newRow("link to an image elsewhere")
            << -4 << QByteArray() << FileRead::Status::NotRegular;
        QTest::newRow("one byte over the limit")
            << -3 << QByteArray() << FileRead::Status::TooLarge;
        QTest::newRow("empty") << -1 << QByteArray() << FileRead::Status::Ok;
        QTest::newRow("text") << -1 << QByteArray("not a picture") << FileRead::Status::Ok;
        QTest::newRow("PNG cut short")
            << -1 << claimingPng(64, 64).left(40) << FileRead::Status::Ok;
    }
    void refusesWhatIsNoImageFile()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, content);
        QFETCH(FileRead::Status, status);

        const fs::path path = at("odd.png");
        std::error_code ec;
        fs::remove(path, ec);
        if (kind >= 0) {
            QVERIFY(test::plantOddFile(path, OddFile(kind)));
        } else if (kind == -1) {
            writeBytes(path, content);
        } else if (kind == -3) {
            writeBytes(path, QByteArray("\x89PNG\r\n\x1a\n", 8));
            fs::resize_file(path, image_file::MaxFileSize + 1);
        } else if (kind == -4) {
            const fs::path elsewhere = at("elsewhere.png");
            QVERIFY(makeImage(32, 24).save(QString::fromStdString(elsewhere.string()), "PNG"));
            QVERIFY(!image_file::read(elsewhere).isNull());
            fs::create_symlink(elsewhere, path);
        }
        QCOMPARE(image_file::readBytes(path).status, status);
        QVERIFY(image_file::read(path).isNull());
        QVERIFY(image_file::read(path, "png").isNull());
        fs::remove(path, ec);
    }

    // A small file that claims more pixels than the limit is refused before they are allocated;
    // one within it decodes.
    void boundsTheDecodedPixels_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("4K desktop") << 3840 << 2160 << true;
        QTest::newRow("just over the limit") << 8193 << 8192 << false;
        QTest::newRow("100000 x 100000") << 100000 << 100000 << false;
    }
    void boundsTheDecodedPixels()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, decodes);
        // Only an image the reader may decode holds all its rows.
        const QByteArray bytes = claimingPng(std::uint32_t(width), std::uint32_t(height),
                                             decodes ? std::uint32_t(height) : 1);
        QVERIFY(bytes.size() < 1 << 20);
        const QImage image = image_file::decode(std::string_view(bytes.constData(), bytes.size()));
        QCOMPARE(!image.isNull(), decodes);
        if (decodes) {
            QCOMPARE(image.size(), QSize(width, height));
        }
    }
};

QTEST_MAIN(ImageFileTest)
#include "ImageFileTest.moc"
