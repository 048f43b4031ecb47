#include "storage/ImageFile.h"

#include "storage/StorageLog.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QSize>

#include <cerrno>
#include <exception>

namespace quorvex::image_file {

file_util::FileRead readBytes(const std::filesystem::path& path)
{
    try {
        // A link in a screenshot's place could lend it any file of the user's.
        return file_util::readRegularFile(path, MaxFileSize, file_util::Links::Refuse);
    } catch (const std::exception& e) {
        // Memory for the bytes could not be had.
        qCWarning(lcStorage, "Failed to read %s: %s", file_util::pathToUtf8(path).c_str(),
                  e.what());
        file_util::FileRead failed;
        failed.status = file_util::FileRead::Status::ReadFailed;
        failed.errorNumber = ENOMEM;
        return failed;
    }
}

QImage decode(std::string_view bytes, const char* format)
{
    try {
        // The bytes are only read: the buffer shares them without a copy.
        const QByteArray data =
            QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
        QBuffer buffer;
        buffer.setData(data);
        if (!buffer.open(QIODevice::ReadOnly)) {
            return {};
        }
        QImageReader reader(&buffer, format);
        reader.setDecideFormatFromContent(format == nullptr);
        // Four bytes a pixel, what a decoded screenshot takes; deeper formats meet the library's
        // own limit.
        if (const QSize claimed = reader.size();
            claimed.isValid() && qint64{claimed.width()} * claimed.height() * 4 > MaxDecodeBytes) {
            return {};
        }
        return reader.read();
    } catch (const std::exception& e) {
        qCWarning(lcStorage, "Failed to decode an image: %s", e.what());
        return {};
    }
}

QImage read(const std::filesystem::path& path, const char* format)
{
    const file_util::FileRead file = readBytes(path);
    if (file.status != file_util::FileRead::Status::Ok) {
        return {};
    }
    return decode(file.content, format);
}

} // namespace quorvex::image_file
